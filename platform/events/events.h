#pragma once
// The process-wide event bus: typed messages sent at once to the listeners of their type.
//
//   struct StepChanged : events::IEventMessage { std::string Tips; };
//   events::EventGroup group;
//   group.AddListener<StepChanged>([](const events::IEventMessage& m) { ... });
//   StepChanged msg; msg.Tips = "..."; events::UniEvent::SendMessage(msg);
//
// Listeners are keyed by the message's exact (dynamic) type. A send runs every listener of
// that type before it returns, the most recently registered first. A send with no listener
// for its type does nothing; nothing is queued. Main thread only.
//
// During a send the listeners registered at its start are called; one removed meanwhile (by
// an earlier listener of the same send) is skipped, one added meanwhile waits for the next
// send. Listeners may send further messages from inside a listener.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace events {

// Marker base of every message.
class IEventMessage {
public:
    virtual ~IEventMessage() = default;
};

using Handler = std::function<void(const IEventMessage&)>;
using ListenerId = std::uint64_t;

// A type's full name as written in code, namespaces included ("StartBoot::Foo::Bar").
std::string TypeName(const std::type_info& type);
template <class T> std::string TypeName() { return TypeName(typeid(T)); }
// The dynamic type of a message.
inline std::string TypeName(const IEventMessage& message) { return TypeName(typeid(message)); }
// The last part of the full name ("Bar").
std::string ShortTypeName(const std::type_info& type);

class UniEvent {
public:
    // Brings the bus up; calling it again does nothing. Listeners and sends also work
    // before it (the bus is plain process-wide tables).
    static void Initialize();
    static bool IsInitialized();
    // Removes every listener and marks the bus as not initialised.
    static void Destroy();

    static ListenerId AddListener(std::type_index type, Handler handler);
    template <class T>
    static ListenerId AddListener(Handler handler) {
        static_assert(std::is_base_of_v<IEventMessage, T>, "messages derive from events::IEventMessage");
        return AddListener(std::type_index(typeid(T)), std::move(handler));
    }
    // Returns false when no such listener is registered.
    static bool RemoveListener(ListenerId id);

    // Immediate delivery to the listeners of the message's dynamic type.
    static void SendMessage(const IEventMessage& message);

    static std::size_t ListenerCount(std::type_index type);
    template <class T> static std::size_t ListenerCount() { return ListenerCount(std::type_index(typeid(T))); }
};

// A set of registrations removed together (RemoveAllListener, or when the group ends, so that
// no listener outlives the object whose handler it calls).
class EventGroup {
public:
    EventGroup() = default;
    ~EventGroup() { RemoveAllListener(); }
    EventGroup(const EventGroup&) = delete;
    EventGroup& operator=(const EventGroup&) = delete;

    // The handler takes the message as `const IEventMessage&` or as `const T&`.
    template <class T, class F>
    void AddListener(F&& handler) {
        static_assert(std::is_base_of_v<IEventMessage, T>, "messages derive from events::IEventMessage");
        if constexpr (std::is_invocable_v<F&, const IEventMessage&>) {
            ids_.push_back(UniEvent::AddListener<T>(Handler(std::forward<F>(handler))));
        } else {
            static_assert(std::is_invocable_v<F&, const T&>, "handler must take const IEventMessage& or const T&");
            ids_.push_back(UniEvent::AddListener<T>(
                [h = std::forward<F>(handler)](const IEventMessage& m) mutable { h(static_cast<const T&>(m)); }));
        }
    }
    void RemoveAllListener();
    std::size_t Count() const { return ids_.size(); }

private:
    std::vector<ListenerId> ids_;
};

}  // namespace events
