/*
 * Hands out and takes back reusable objects by class, through calls typed at compile time or given
 * a descriptor at run time. Typed calls get their descriptor from ReferenceClass::Of<T>() and let
 * the concepts reject unsuitable classes; descriptor calls go through InternalCheckReferenceType
 * instead. Both reach the same collection, because descriptors are interned by type, and they meet
 * there in AcquireWith and AddWith, where only the factory passed in differs. ReferencePoolInfo
 * carries the counters out as a copy.
 */
#pragma once
// A process-wide pool of reusable objects, one collection of free objects and counters per
// class. Any thread may call it. Two levels of locks: the table's (the map of collections)
// and each collection's (its queue); when both are held the table's is taken first.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <type_traits>
#include <vector>

#include "Scripts/RKGameKit/ResLoadDefine.h"

namespace RKGameKit {

// Errors the pool raises to its caller, with fixed messages.
class ReferencePoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A class named at run time: ReferenceClass::Of<T>() is the one descriptor of T. It knows what
// the strict check asks (class type, abstract, IReference) and how to make an instance with
// the parameterless constructor.
class ReferenceClass {
public:
    template <class T>
    static const ReferenceClass* Of();
    // The descriptor of an object's actual class; a class never named through Of<T>() gets
    // one that cannot construct.
    static const ReferenceClass* OfObject(const IReference& object);

    // These getters need no lock: the name and the flags stay as constructed, while Intern
    // replaces only make_ and makeError_.
    const std::string& FullName() const { return fullName_; }
    bool IsClass() const { return isClass_; }
    bool IsAbstract() const { return isAbstract_; }
    bool ImplementsIReference() const { return isReference_; }
    // A new instance by the parameterless constructor; ReferencePoolError when the class has
    // none or is not an IReference.
    std::shared_ptr<IReference> CreateInstance() const;

private:
    using Factory = std::function<std::shared_ptr<IReference>()>;
    // Private, so that descriptors come from Of<T>() and OfObject(), which both go through Intern.
    // One built elsewhere would break the rule that equal classes have equal pointers.
    ReferenceClass(std::string fullName, bool isClass, bool isAbstract, bool isReference, Factory make,
                   std::string makeError)
        : fullName_(std::move(fullName)), isClass_(isClass), isAbstract_(isAbstract), isReference_(isReference),
          make_(std::move(make)), makeError_(std::move(makeError)) {}
    static const ReferenceClass* Intern(std::type_index type, const std::function<ReferenceClass*()>& build);
    static std::string NameOf(std::type_index type);

    std::string fullName_;
    bool isClass_;
    bool isAbstract_;
    bool isReference_;
    // Empty when the class cannot be constructed; makeError_ then holds the text that
    // CreateInstance throws. Both may change after the descriptor is in use, when a class first
    // met through OfObject() is later named through Of<T>(), so they are accessed under the
    // registry lock.
    Factory make_;
    std::string makeError_;
};

using ReferenceType = const ReferenceClass*;

// std::derived_from asks for a public, unambiguous base, which the conversion to an IReference
// pointer needs. Abstract classes pass here and fail CreatableReference.
template <class T>
concept ReferenceObject = std::is_class_v<T> && std::derived_from<T, IReference>;
template <class T>
concept CreatableReference = ReferenceObject<T> && !std::is_abstract_v<T> && std::default_initializable<T>;

// One class's counters, copied when the row is built; later pool calls do not alter it. Its type
// pointer stays valid after ClearAll, because descriptors are not removed with the collections.
class ReferencePoolInfo {
public:
    ReferencePoolInfo(ReferenceType type, std::int32_t unusedReferenceCount, std::int32_t usingReferenceCount,
                      std::int32_t acquireReferenceCount, std::int32_t releaseReferenceCount,
                      std::int32_t addReferenceCount, std::int32_t removeReferenceCount)
        : m_Type(type), m_UnusedReferenceCount(unusedReferenceCount), m_UsingReferenceCount(usingReferenceCount),
          m_AcquireReferenceCount(acquireReferenceCount), m_ReleaseReferenceCount(releaseReferenceCount),
          m_AddReferenceCount(addReferenceCount), m_RemoveReferenceCount(removeReferenceCount) {}
    ReferenceType Type() const { return m_Type; }
    std::int32_t UnusedReferenceCount() const { return m_UnusedReferenceCount; }
    std::int32_t UsingReferenceCount() const { return m_UsingReferenceCount; }
    std::int32_t AcquireReferenceCount() const { return m_AcquireReferenceCount; }
    std::int32_t ReleaseReferenceCount() const { return m_ReleaseReferenceCount; }
    std::int32_t AddReferenceCount() const { return m_AddReferenceCount; }
    std::int32_t RemoveReferenceCount() const { return m_RemoveReferenceCount; }

private:
    ReferenceType m_Type;
    std::int32_t m_UnusedReferenceCount;
    std::int32_t m_UsingReferenceCount;
    std::int32_t m_AcquireReferenceCount;
    std::int32_t m_ReleaseReferenceCount;
    std::int32_t m_AddReferenceCount;
    std::int32_t m_RemoveReferenceCount;
};

class ReferencePool {
public:
    ReferencePool() = delete;

    static bool EnableStrictCheck();
    static void EnableStrictCheck(bool value);
    // The number of classes that have a collection, not the number of objects.
    static int Count();
    static std::vector<ReferencePoolInfo> GetAllReferencePoolInfos();
    static void ClearAll();

    // The constraint settles at compile time what the strict check asks at run time, so
    // InternalCheckReferenceType is not called on this path.
    template <CreatableReference T>
    static std::shared_ptr<T> Acquire() {
        return GetReferenceCollection(ReferenceClass::Of<T>())->template Acquire<T>();
    }
    static std::shared_ptr<IReference> Acquire(ReferenceType referenceType);
    // Throws on null whether or not the strict check is on. After the call the caller must stop
    // using the object, even though its own shared_ptr still points to it: the next acquire may
    // hand the same object to someone else.
    static void Release(const std::shared_ptr<IReference>& reference);

    template <CreatableReference T>
    static void Add(std::int32_t count) {
        GetReferenceCollection(ReferenceClass::Of<T>())->template Add<T>(count);
    }
    static void Add(ReferenceType referenceType, std::int32_t count);

    // Asks for less than Add does, because nothing is constructed: a class without a default
    // constructor can still have released objects to drop.
    template <ReferenceObject T>
    static void Remove(std::int32_t count) {
        GetReferenceCollection(ReferenceClass::Of<T>())->Remove(count);
    }
    static void Remove(ReferenceType referenceType, std::int32_t count);

    template <ReferenceObject T>
    static void RemoveAll() {
        GetReferenceCollection(ReferenceClass::Of<T>())->RemoveAll();
    }
    static void RemoveAll(ReferenceType referenceType);

private:
    // Only declared at this point. The member templates above can call into it because those calls
    // depend on T and are resolved when instantiated, after the full definition below.
    class ReferenceCollection;
    static void InternalCheckReferenceType(ReferenceType referenceType);
    static std::shared_ptr<ReferenceCollection> GetReferenceCollection(ReferenceType referenceType);
};

// One class's free objects and counters. Not used outside the pool.
class ReferencePool::ReferenceCollection {
public:
    explicit ReferenceCollection(ReferenceType referenceType) : m_ReferenceType(referenceType) {}

    ReferenceType ReferenceTypeOf() const { return m_ReferenceType; }
    std::int32_t UnusedReferenceCount() const;
    std::int32_t UsingReferenceCount() const { return m_UsingReferenceCount.load(); }
    std::int32_t AcquireReferenceCount() const { return m_AcquireReferenceCount.load(); }
    std::int32_t ReleaseReferenceCount() const { return m_ReleaseReferenceCount.load(); }
    std::int32_t AddReferenceCount() const { return m_AddReferenceCount.load(); }
    std::int32_t RemoveReferenceCount() const { return m_RemoveReferenceCount.load(); }

    template <class T>
    std::shared_ptr<T> Acquire() {
        // Protects the static cast below, which does no check of its own: a collection of another
        // class would yield a pointer of the wrong type.
        if (ReferenceClass::Of<T>() != m_ReferenceType) throw ReferencePoolError("Type is invalid.");
        // Only objects of exactly this class are ever queued here.
        return std::static_pointer_cast<T>(AcquireWith([] { return std::make_shared<T>(); }));
    }
    std::shared_ptr<IReference> Acquire();
    void Release(const std::shared_ptr<IReference>& reference);
    template <class T>
    void Add(std::int32_t count) {
        if (ReferenceClass::Of<T>() != m_ReferenceType) throw ReferencePoolError("Type is invalid.");
        AddWith(count, [] { return std::make_shared<T>(); });
    }
    void Add(std::int32_t count);
    void Remove(std::int32_t count);
    void RemoveAll();

private:
    std::shared_ptr<IReference> AcquireWith(const std::function<std::shared_ptr<IReference>()>& make);
    void AddWith(std::int32_t count, const std::function<std::shared_ptr<IReference>()>& make);

    // Guards the queue. The counters are atomic because AcquireWith and Release change them
    // outside this lock and the getters read them without it, so queue size and counters need not
    // agree at every instant.
    mutable std::mutex m_Lock;
    std::deque<std::shared_ptr<IReference>> m_References;  // oldest released first
    ReferenceType m_ReferenceType;
    // Acquires minus releases, so it can be negative: if the first call for a class releases an
    // object made outside the pool, this becomes -1.
    std::atomic<std::int32_t> m_UsingReferenceCount{0};
    std::atomic<std::int32_t> m_AcquireReferenceCount{0};
    std::atomic<std::int32_t> m_ReleaseReferenceCount{0};
    // Counts objects made by Add and also those made by an acquire that found the queue empty.
    // Objects made outside and then released are not included.
    std::atomic<std::int32_t> m_AddReferenceCount{0};
    std::atomic<std::int32_t> m_RemoveReferenceCount{0};
};

template <class T>
const ReferenceClass* ReferenceClass::Of() {
    // The static is initialised once per T, also when threads race; later calls return the pointer
    // without touching the registry lock. The lambda itself runs with that lock held.
    static const ReferenceClass* const descriptor = Intern(typeid(T), [] {
        Factory make;
        std::string makeError;
        // A concrete, default-constructible IReference class gets a factory. A class that lacks
        // only the interface gets the first message; abstract classes, classes without a usable
        // constructor and non-class types such as int get the second.
        if constexpr (CreatableReference<T>) {
            make = [] { return std::shared_ptr<IReference>(std::make_shared<T>()); };
        } else if constexpr (std::is_class_v<T> && !std::is_abstract_v<T> && std::default_initializable<T>) {
            makeError = "Type '" + NameOf(typeid(T)) + "' does not implement IReference.";
        } else {
            makeError = "Type '" + NameOf(typeid(T)) + "' has no public parameterless constructor.";
        }
        return new ReferenceClass(NameOf(typeid(T)), std::is_class_v<T>, std::is_abstract_v<T>,
                                  std::is_base_of_v<IReference, T>, std::move(make), std::move(makeError));
    });
    return descriptor;
}

}  // namespace RKGameKit
