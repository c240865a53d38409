/*
 * Turns the object, component and method names of a scene binding into calls at run time.
 * Component types put their methods into one process-wide table, and an event keeps its bindings
 * as plain names. Invoke passes each binding through Resolve, and no target pointer is kept
 * between invocations. bindings_ and unresolved_ are parallel vectors, so a change to the length
 * of one must be matched in the other.
 */
#include "engine/scene_events.h"

#include <exception>
#include <map>
#include <stdexcept>

#include "core/log.h"

namespace engine {

namespace {

// A function-local static is built on first use, so static initialisers in other source files can
// already register methods.
std::map<std::pair<std::string, std::string>, SceneMethods::Method>& MethodTable() {
    static std::map<std::pair<std::string, std::string>, SceneMethods::Method> table;
    return table;
}

std::string Describe(const SceneEventBinding& b) {
    return "'" + b.object + "' " + b.component + "." + b.method;
}

}  // namespace

void SceneMethods::Register(const std::string& typeName, const std::string& methodName, Method method) {
    if (typeName.empty() || methodName.empty() || !method) return;
    MethodTable()[{typeName, methodName}] = std::move(method);
}

void SceneMethods::Unregister(const std::string& typeName, const std::string& methodName) {
    MethodTable().erase({typeName, methodName});
}

// The pointer leads into the table's map: registering other methods leaves it valid, unregistering
// this pair ends it, and registering the pair again replaces the function behind it.
const SceneMethods::Method* SceneMethods::Find(const std::string& typeName, const std::string& methodName) {
    auto& table = MethodTable();
    auto it = table.find({typeName, methodName});
    return it == table.end() ? nullptr : &it->second;
}

// The assigned-to event keeps its own listeners and nextId_, so ids it handed out earlier still
// work. Warnings start afresh for the new bindings.
SceneEvent& SceneEvent::operator=(const SceneEvent& other) {
    if (this != &other) {
        bindings_ = other.bindings_;
        unresolved_.assign(bindings_.size(), false);
    }
    return *this;
}

void SceneEvent::ReadField(const nlohmann::ordered_json& value, const std::string& fieldName) {
    const std::string bad = "field \"" + fieldName + "\" must be a list of {\"object\", \"component\", \"method\"} bindings";
    if (!value.is_array()) throw std::runtime_error(bad);
    // Entries gather in a local list, so a throw at the third entry does not leave the first two
    // in bindings_.
    std::vector<SceneEventBinding> read;
    for (const auto& entry : value) {
        if (!entry.is_object()) throw std::runtime_error(bad);
        SceneEventBinding b;
        auto text = [&](const char* key, std::string& out, bool required) {
            auto it = entry.find(key);
            if (it == entry.end()) {
                if (required) throw std::runtime_error(bad + ": \"" + key + "\" is missing");
                return;
            }
            if (!it->is_string()) throw std::runtime_error(bad + ": \"" + key + "\" must be a text");
            out = it->get<std::string>();
        };
        // A missing "object" leaves the path empty, which Resolve takes as the owner's own object.
        text("object", b.object, false);
        text("component", b.component, true);
        text("method", b.method, true);
        read.push_back(std::move(b));
    }
    bindings_ = std::move(read);
    unresolved_.assign(bindings_.size(), false);
}

void SceneEvent::AddBinding(SceneEventBinding binding) {
    bindings_.push_back(std::move(binding));
    unresolved_.push_back(false);
}

std::uint64_t SceneEvent::AddListener(Callback callback) {
    const std::uint64_t id = nextId_++;
    // An empty callback is not stored, yet its id is used up; removing that id later finds
    // nothing.
    if (callback) listeners_.emplace_back(id, std::move(callback));
    return id;
}

void SceneEvent::RemoveListener(std::uint64_t id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void SceneEvent::RemoveAllListeners() { listeners_.clear(); }

// Looks for the object, then the method, then the component, and `why` names the first of these
// that failed. The result is a plain pointer, so Invoke takes shared ownership before calling it.
Component* SceneEvent::Resolve(std::size_t index, const Component* owner, const SceneMethods::Method** method,
                               std::string* why) const {
    const SceneEventBinding& b = bindings_[index];
    SceneObject* object = nullptr;
    if (!b.object.empty() && b.object.front() == '/') {
        object = SceneObject::FindFromRoot(b.object);
    } else if (owner && owner->gameObject() && !owner->gameObject()->IsDestroyed()) {
        object = b.object.empty() ? owner->gameObject() : owner->gameObject()->FindChild(b.object);
        if (object && object->IsDestroyed()) object = nullptr;
    }
    if (!object) {
        *why = "no object";
        return nullptr;
    }
    *method = SceneMethods::Find(b.component, b.method);
    if (!*method) {
        *why = "no such method of " + b.component;
        return nullptr;
    }
    // With several live components of this type on the object, the first in its list is the
    // target.
    for (const auto& c : object->components()) {
        if (c && !c->IsDestroyed() && c->TypeName() == b.component) return c.get();
    }
    *why = "no " + b.component + " component on the object";
    return nullptr;
}

void SceneEvent::Invoke(const Component* owner) {
    // Snapshots: a callback may change this event (or destroy its owner).
    const std::size_t boundCount = bindings_.size();
    std::vector<Callback> listeners;
    listeners.reserve(listeners_.size());
    for (const auto& l : listeners_) listeners.push_back(l.second);

    // Bindings added by a callback wait for the next invocation. The second test stops the loop
    // when the list shrinks: with 3 bindings cut to 1 during the first call, i = 1 ends it.
    for (std::size_t i = 0; i < boundCount && i < bindings_.size(); ++i) {
        const SceneMethods::Method* method = nullptr;
        std::string why;
        Component* target = Resolve(i, owner, &method, &why);
        if (!target) {
            if (!unresolved_[i]) {
                unresolved_[i] = true;
                core::Log::Warning("Scene event binding " + Describe(bindings_[i]) + " is skipped: " + why);
            }
            continue;
        }
        // Finding the target re-arms the warning, so a later loss is logged once more.
        unresolved_[i] = false;
        // Keeps the target alive through the call even if it destroys itself.
        auto keep = target->shared_from_this();
        const SceneMethods::Method call = *method;   // the table may change during the call
        try {
            call(*keep);
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        } catch (...) {
            core::Log::Error("Scene event binding " + Describe(bindings_[i]) + " threw a non-standard exception");
        }
    }
    // Runs from the copy taken at the start, so a listener removed during this invocation is still
    // called.
    for (auto& callback : listeners) {
        try {
            callback();
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        } catch (...) {
            core::Log::Error("A scene event listener threw a non-standard exception");
        }
    }
}

}  // namespace engine
