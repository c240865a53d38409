/*
 * Keeps listeners in two tables, one by message type for delivery and one from id to type, so that
 * removal needs only the id; adding, removing and Destroy change both. A send walks a snapshot of
 * shared listener records, and the removed flag on a record is how a removal reaches a send
 * already under way.
 */
#include "events/events.h"

#include <unordered_map>

#include "core/type_name.h"

namespace events {

namespace {

struct Listener {
    ListenerId id;
    Handler handler;
    bool removed = false;
};

struct Bus {
    bool initialized = false;
    // The last id given out. Destroy does not reset it, so an old id still held by an EventGroup
    // cannot match a newer listener.
    ListenerId nextId = 0;
    std::unordered_map<std::type_index, std::vector<std::shared_ptr<Listener>>> byType;
    std::unordered_map<ListenerId, std::type_index> typeOf;
};

Bus& TheBus() {
    static Bus bus;
    return bus;
}

}  // namespace

std::string TypeName(const std::type_info& type) { return core::TypeName(type); }

std::string ShortTypeName(const std::type_info& type) {
    std::string full = TypeName(type);
    // Template arguments may hold "::" too; the name proper ends before the first '<'.
    std::size_t end = full.find('<');
    // The search starts no later than the '<': for "A::Box<B::C>" it finds the "::" at 1 and gives
    // "Box<B::C>", not "C>".
    std::size_t sep = full.rfind("::", end == std::string::npos ? std::string::npos : end);
    return sep == std::string::npos ? full : full.substr(sep + 2);
}

void UniEvent::Initialize() { TheBus().initialized = true; }
bool UniEvent::IsInitialized() { return TheBus().initialized; }

void UniEvent::Destroy() {
    auto& bus = TheBus();
    // Clearing the tables does not touch a running send's snapshot; the flags make it skip the
    // rest.
    for (auto& [type, list] : bus.byType)
        for (auto& l : list) l->removed = true;
    bus.byType.clear();
    bus.typeOf.clear();
    bus.initialized = false;
}

ListenerId UniEvent::AddListener(std::type_index type, Handler handler) {
    auto& bus = TheBus();
    const ListenerId id = ++bus.nextId;
    bus.byType[type].push_back(std::make_shared<Listener>(Listener{id, std::move(handler)}));
    bus.typeOf.emplace(id, type);
    return id;
}

bool UniEvent::RemoveListener(ListenerId id) {
    auto& bus = TheBus();
    auto it = bus.typeOf.find(id);
    if (it == bus.typeOf.end()) return false;
    auto& list = bus.byType[it->second];
    for (auto l = list.begin(); l != list.end(); ++l) {
        if ((*l)->id == id) {
            (*l)->removed = true;
            list.erase(l);
            break;
        }
    }
    bus.typeOf.erase(it);
    return true;
}

void UniEvent::SendMessage(const IEventMessage& message) {
    auto& bus = TheBus();
    auto it = bus.byType.find(std::type_index(typeid(message)));
    if (it == bus.byType.end() || it->second.empty()) return;
    // A copy: listeners may add or remove listeners while this send runs.
    const std::vector<std::shared_ptr<Listener>> snapshot = it->second;
    // Ids 1, 2, 3 run as 3, 2, 1. The snapshot shares ownership, so a handler that removes itself
    // stays alive until it returns. An exception from a handler ends the send.
    for (auto l = snapshot.rbegin(); l != snapshot.rend(); ++l)
        if (!(*l)->removed) (*l)->handler(message);
}

std::size_t UniEvent::ListenerCount(std::type_index type) {
    auto& bus = TheBus();
    auto it = bus.byType.find(type);
    return it == bus.byType.end() ? 0 : it->second.size();
}

void EventGroup::RemoveAllListener() {
    for (ListenerId id : ids_) UniEvent::RemoveListener(id);
    ids_.clear();
}

}  // namespace events
