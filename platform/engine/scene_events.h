#pragma once
// Events bound in the scene: a list of parameterless callbacks that a designer binds in a
// scene file and the owning component invokes.
//
// A binding names a target as data: (object path, component type name, method name).
//   "onAlertTriggered": [{"object": "/Game/Audio", "component": "AlertSound", "method": "Play"}]
// The object path is relative to the object of the component that owns the event
// ("Child/Grandchild", "" for that object itself), or from a root when it starts with "/"
// ("/Canvas/Panel"). The component type name is its registry name (ComponentRegistry).
//
// Components expose methods to bindings through SceneMethods, keyed by the same registry
// type name:
//   engine::SceneMethods::Register<AlertSound>("AlertSound", "Play", &AlertSound::Play);
//
// Targets are looked up when the event is invoked, so a binding may name an object that is
// created or replaced after the scene loaded. A binding whose object, component or method is
// not found is logged as a warning once (until it resolves again) and skipped; a callback that
// throws is logged and the next one still runs: an invocation is an edge of the system.
// Callbacks added from code (AddListener) run after the bound ones, in the order they were
// added. A copy of an event keeps its bindings (editor-set state) but not the callbacks that
// code added. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace engine {

// The table of methods that bindings may call, by component type name and method name.
class SceneMethods {
public:
    using Method = std::function<void(Component&)>;

    // Adds or replaces the method of a type; an empty name or an empty method is ignored.
    static void Register(const std::string& typeName, const std::string& methodName, Method method);
    template <class T>
    static void Register(const std::string& typeName, const std::string& methodName, void (T::*fn)()) {
        Register(typeName, methodName, [fn](Component& c) {
            if (auto* t = dynamic_cast<T*>(&c)) (t->*fn)();
        });
    }
    static void Unregister(const std::string& typeName, const std::string& methodName);
    // Null when the type has no such method.
    static const Method* Find(const std::string& typeName, const std::string& methodName);
};

struct SceneEventBinding {
    std::string object;      // path, as described above
    std::string component;   // registry type name
    std::string method;
    bool operator==(const SceneEventBinding&) const = default;
};

class SceneEvent {
public:
    using Callback = std::function<void()>;

    SceneEvent() = default;
    SceneEvent(const SceneEvent& other) : bindings_(other.bindings_), unresolved_(other.bindings_.size(), false) {}
    SceneEvent& operator=(const SceneEvent& other);
    SceneEvent(SceneEvent&&) noexcept = default;
    SceneEvent& operator=(SceneEvent&&) noexcept = default;

    // Reads the bindings from a scene field: an array of {"object", "component", "method"}
    // texts ("object" may be left out: the owner's own object). Replaces earlier bindings.
    // Throws std::runtime_error, naming the field, when the value is not such an array;
    // nothing is changed then.
    void ReadField(const nlohmann::ordered_json& value, const std::string& fieldName);

    void AddBinding(SceneEventBinding binding);
    const std::vector<SceneEventBinding>& bindings() const { return bindings_; }

    // Returns an id for RemoveListener.
    std::uint64_t AddListener(Callback callback);
    void RemoveListener(std::uint64_t id);
    void RemoveAllListeners();

    // Bindings plus listeners.
    std::size_t Count() const { return bindings_.size() + listeners_.size(); }

    // Calls every bound method (resolved from owner's object), then every listener added
    // before the call. owner may be null: then only root paths resolve.
    void Invoke(const Component* owner);

private:
    Component* Resolve(std::size_t index, const Component* owner, const SceneMethods::Method** method, std::string* why) const;

    std::vector<SceneEventBinding> bindings_;
    std::vector<bool> unresolved_;   // a warning was logged for this binding and it has not resolved since
    std::vector<std::pair<std::uint64_t, Callback>> listeners_;
    std::uint64_t nextId_ = 1;
};

}  // namespace engine
