/*
 * Recycles objects per class at run time. For acquire, release, add and remove, a class
 * descriptor, or on release the object's own dynamic type, is turned into that class's collection
 * under the table lock; that lock is let go and the work goes on under the collection's lock.
 * Descriptors are interned by std::type_index in a separate registry with its own lock, so
 * comparing two descriptor pointers compares two classes. One process-wide strict flag adds type
 * checks to the calls made with a descriptor and a duplicate search on release.
 */
#include "Scripts/RKGameKit/ReferencePool.h"

#include <algorithm>
#include <unordered_map>

#include "core/type_name.h"

namespace RKGameKit {

namespace {

// Descriptors live for the whole process: the pool's table and callers keep their addresses.
struct ClassRegistry {
    std::mutex lock;
    std::unordered_map<std::type_index, const ReferenceClass*> classes;
};

// Allocated once and not deleted, so no destructor runs at exit and descriptor pointers stay
// usable by code that runs late.
ClassRegistry& Classes() {
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

std::atomic<bool> g_StrictCheck{false};

// ReferenceCollection is a private nested class of ReferencePool and cannot be named here, hence
// shared_ptr<void>: the stored deleter still destroys the real type, and readers cast back. order
// and byClass hold the same collections and must change together under the lock.
struct Table {
    std::mutex lock;
    std::vector<std::shared_ptr<void>> order;  // collections in the order they were made
    std::unordered_map<ReferenceType, std::shared_ptr<void>> byClass;
};

Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

// ---- classes ------------------------------------------------------------------------------

std::string ReferenceClass::NameOf(std::type_index type) {
    const std::string name = core::TypeName(type);
    // Written with '.' between namespace and class, as class names travel in messages.
    std::string out;
    out.reserve(name.size());
    // Only a pair of colons is replaced, and the extra step of i skips its second half: "A::B::C"
    // becomes "A.B.C", while a lone ':' is copied unchanged.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            out.push_back('.');
            ++i;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// Lookup and insertion share one lock, so racing threads get the same descriptor. build runs with
// that lock held and the mutex is not recursive: build must not reach Intern, Of or OfObject.
// NameOf, which the builders call, does not take it.
const ReferenceClass* ReferenceClass::Intern(std::type_index type, const std::function<ReferenceClass*()>& build) {
    auto& registry = Classes();
    std::lock_guard guard(registry.lock);
    auto it = registry.classes.find(type);
    if (it != registry.classes.end()) {
        // A class first met as an object's actual class gains its constructor once named.
        auto* known = const_cast<ReferenceClass*>(it->second);
        if (!known->make_) {
            // Only the factory and its message move over, and the temporary descriptor is deleted.
            // The known pointer has to stay, because the pool's table is keyed by it.
            std::unique_ptr<ReferenceClass> named(build());
            known->make_ = std::move(named->make_);
            known->makeError_ = std::move(named->makeError_);
        }
        return known;
    }
    const ReferenceClass* made = build();
    registry.classes.emplace(type, made);
    return made;
}

const ReferenceClass* ReferenceClass::OfObject(const IReference& object) {
    const std::type_index type(typeid(object));
    {
        // This scope ends before Intern is called, since Intern locks the same mutex. If another
        // thread adds the type in between, Intern finds that entry.
        auto& registry = Classes();
        std::lock_guard guard(registry.lock);
        auto it = registry.classes.find(type);
        if (it != registry.classes.end()) return it->second;
    }
    // Made outside the pool and never named: it can be queued, not constructed.
    const std::string name = NameOf(type);
    return Intern(type, [&] {
        return new ReferenceClass(name, true, false, true, Factory{},
                                  "Type '" + name + "' has no public parameterless constructor.");
    });
}

std::shared_ptr<IReference> ReferenceClass::CreateInstance() const {
    Factory make;
    std::string error;
    {
        // Intern may fill in make_ from another thread, so both fields are copied under the lock.
        // The constructor runs after unlocking and may therefore use descriptors or the pool
        // itself.
        std::lock_guard guard(Classes().lock);
        make = make_;
        error = makeError_;
    }
    if (!make) throw ReferencePoolError(error);
    return make();
}

// ---- pool ---------------------------------------------------------------------------------

bool ReferencePool::EnableStrictCheck() { return g_StrictCheck.load(); }
void ReferencePool::EnableStrictCheck(bool value) { g_StrictCheck.store(value); }

int ReferencePool::Count() {
    auto& table = TheTable();
    std::lock_guard guard(table.lock);
    return static_cast<int>(table.order.size());
}

std::vector<ReferencePoolInfo> ReferencePool::GetAllReferencePoolInfos() {
    auto& table = TheTable();
    // Each collection's lock is taken inside the table's, through UnusedReferenceCount. The
    // counters are read one after another, so a row may mix values from before and after a
    // concurrent acquire.
    std::lock_guard guard(table.lock);
    std::vector<ReferencePoolInfo> infos;
    infos.reserve(table.order.size());
    for (const auto& entry : table.order) {
        const auto* c = static_cast<const ReferenceCollection*>(entry.get());
        infos.emplace_back(c->ReferenceTypeOf(), c->UnusedReferenceCount(), c->UsingReferenceCount(),
                           c->AcquireReferenceCount(), c->ReleaseReferenceCount(), c->AddReferenceCount(),
                           c->RemoveReferenceCount());
    }
    return infos;
}

// Objects in use are untouched, and the next use of a class makes a new collection with its
// counters at zero. Queued objects that have no other owner are destroyed with both locks held, so
// their destructors must not come back for either lock.
void ReferencePool::ClearAll() {
    auto& table = TheTable();
    std::lock_guard guard(table.lock);
    for (const auto& entry : table.order) static_cast<ReferenceCollection*>(entry.get())->RemoveAll();
    table.order.clear();
    table.byClass.clear();
}

void ReferencePool::InternalCheckReferenceType(ReferenceType referenceType) {
    // With the flag off, a null descriptor is caught by GetReferenceCollection and a class without
    // a factory by CreateInstance.
    if (!g_StrictCheck.load()) return;
    if (!referenceType) throw ReferencePoolError("Reference type is invalid.");
    if (!referenceType->IsClass() || referenceType->IsAbstract())
        throw ReferencePoolError("Reference type is not a non-abstract class type.");
    if (!referenceType->ImplementsIReference())
        throw ReferencePoolError("Reference type '" + referenceType->FullName() + "' is invalid.");
}

// Finding and creating under one lock keeps two threads from making two collections for a class.
// Remove on a class not met before also creates one, and Count() then includes it. The returned
// shared_ptr keeps the collection alive if ClearAll drops it meanwhile.
std::shared_ptr<ReferencePool::ReferenceCollection> ReferencePool::GetReferenceCollection(ReferenceType referenceType) {
    if (!referenceType) throw ReferencePoolError("ReferenceType is invalid.");
    auto& table = TheTable();
    std::lock_guard guard(table.lock);
    auto it = table.byClass.find(referenceType);
    if (it != table.byClass.end()) return std::static_pointer_cast<ReferenceCollection>(it->second);
    auto made = std::make_shared<ReferenceCollection>(referenceType);
    table.byClass.emplace(referenceType, made);
    table.order.push_back(made);
    return made;
}

std::shared_ptr<IReference> ReferencePool::Acquire(ReferenceType referenceType) {
    InternalCheckReferenceType(referenceType);
    return GetReferenceCollection(referenceType)->Acquire();
}

void ReferencePool::Release(const std::shared_ptr<IReference>& reference) {
    if (!reference) throw ReferencePoolError("Reference is invalid.");
    // The actual class picks the queue: a derived object held as IReference goes to the derived
    // class's collection. The cast in the typed Acquire depends on this.
    const ReferenceType referenceType = ReferenceClass::OfObject(*reference);
    InternalCheckReferenceType(referenceType);
    GetReferenceCollection(referenceType)->Release(reference);
}

void ReferencePool::Add(ReferenceType referenceType, std::int32_t count) {
    InternalCheckReferenceType(referenceType);
    GetReferenceCollection(referenceType)->Add(count);
}

void ReferencePool::Remove(ReferenceType referenceType, std::int32_t count) {
    InternalCheckReferenceType(referenceType);
    GetReferenceCollection(referenceType)->Remove(count);
}

void ReferencePool::RemoveAll(ReferenceType referenceType) {
    InternalCheckReferenceType(referenceType);
    GetReferenceCollection(referenceType)->RemoveAll();
}

// ---- collection ---------------------------------------------------------------------------

std::int32_t ReferencePool::ReferenceCollection::UnusedReferenceCount() const {
    std::lock_guard guard(m_Lock);
    return static_cast<std::int32_t>(m_References.size());
}

// Example: after Add(3) on a new collection, four acquires leave using 4, acquired 4 and added 4.
// Three objects come from the queue; the fourth is made here, after unlocking, and counts as
// added.
std::shared_ptr<IReference> ReferencePool::ReferenceCollection::AcquireWith(
    const std::function<std::shared_ptr<IReference>()>& make) {
    m_UsingReferenceCount.fetch_add(1);
    m_AcquireReferenceCount.fetch_add(1);
    {
        std::lock_guard guard(m_Lock);
        if (!m_References.empty()) {
            auto reference = std::move(m_References.front());
            m_References.pop_front();
            return reference;
        }
    }
    m_AddReferenceCount.fetch_add(1);
    return make();
}

// The factory is needed only when the queue is empty, so a class that cannot be constructed can
// still be acquired while released objects wait; after that CreateInstance throws.
std::shared_ptr<IReference> ReferencePool::ReferenceCollection::Acquire() {
    return AcquireWith([this] { return m_ReferenceType->CreateInstance(); });
}

void ReferencePool::ReferenceCollection::Release(const std::shared_ptr<IReference>& reference) {
    // Runs before the lock is taken, so Clear() may release other pooled objects, and before
    // queueing, so no other thread can acquire the object half reset.
    reference->Clear();
    {
        std::lock_guard guard(m_Lock);
        // The search walks the whole queue, so it is made only under the strict check; a hit
        // throws before the queue or the counters change. With the flag off, the caller must see
        // to it that an object is released once per acquire.
        if (g_StrictCheck.load() && std::find(m_References.begin(), m_References.end(), reference) != m_References.end())
            throw ReferencePoolError("The reference has been released.");
        m_References.push_back(reference);
    }
    m_ReleaseReferenceCount.fetch_add(1);
    m_UsingReferenceCount.fetch_sub(1);
}

void ReferencePool::ReferenceCollection::AddWith(std::int32_t count,
                                                 const std::function<std::shared_ptr<IReference>()>& make) {
    // The constructors run under this lock, so they must not use the collection of their own
    // class.
    std::lock_guard guard(m_Lock);
    m_AddReferenceCount.fetch_add(count);
    for (std::int32_t i = 0; i < count; ++i) m_References.push_back(make());
}

void ReferencePool::ReferenceCollection::Add(std::int32_t count) {
    AddWith(count, [this] { return m_ReferenceType->CreateInstance(); });
}

void ReferencePool::ReferenceCollection::Remove(std::int32_t count) {
    std::lock_guard guard(m_Lock);
    // A negative count changes the counter by that much and drops nothing, as Add does.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(m_References.size())));
    m_RemoveReferenceCount.fetch_add(n);
    if (n > 0) m_References.erase(m_References.begin(), m_References.begin() + n);
}

void ReferencePool::ReferenceCollection::RemoveAll() {
    std::lock_guard guard(m_Lock);
    m_RemoveReferenceCount.fetch_add(static_cast<std::int32_t>(m_References.size()));
    m_References.clear();
}

}  // namespace RKGameKit
