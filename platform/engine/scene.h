#pragma once
// Scene files and the component registry.
//
// A scene file is JSON:
//   {"name": "Start", "objects": [
//      {"name": "Boot", "active": true, "components": [{"type": "Boot", "fields": {"PlayMode": 2}}],
//       "children": [ ...objects... ]}]}
// Components are created by type name through the registry; a game module registers its
// own types when it is loaded.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace engine {

class ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<Component>()>;
    using Copier = std::function<std::shared_ptr<Component>(const Component&)>;
    static ComponentRegistry& Instance();

    template <class T>
    void Register(const std::string& typeName) {
        Register(typeName, typeid(T), [] { return std::make_shared<T>(); },
                 [](const Component& c) { return std::make_shared<T>(static_cast<const T&>(c)); });
    }
    void Register(const std::string& typeName, std::type_index type, Factory make, Copier copy);
    void Unregister(const std::string& typeName);
    bool Has(const std::string& typeName) const;
    // Throws std::runtime_error "unknown component type: X".
    std::shared_ptr<Component> Create(const std::string& typeName) const;
    // Copy of a registered component; nullptr when its type is not registered.
    std::shared_ptr<Component> Copy(const Component& c) const;
    // Registry name of a component's type, or "" when not registered.
    std::string NameOf(const Component& c) const;
};

enum class LoadSceneMode { Single, Additive };

class SceneManager {
public:
    // Instantiates a scene from its JSON text now: objects, components (ReadFields, Awake,
    // OnEnable). Throws std::runtime_error with a clear message for a malformed document,
    // an unknown component type or fields a component refuses; nothing is instantiated then.
    // Every object exists before the first Awake runs.
    static std::vector<SceneObject*> Instantiate(const nlohmann::ordered_json& scene);
    static std::vector<SceneObject*> InstantiateText(const std::string& text);

    // Deferred to the end of the frame: in Single mode every root object that does not
    // survive scene loads is destroyed first. `name` becomes activeSceneName(). A scene that
    // cannot be instantiated is logged as an error and changes nothing.
    static void LoadScene(std::string name, nlohmann::ordered_json scene, LoadSceneMode mode = LoadSceneMode::Single);
    // Reads a scene file from disk and loads it now (the first scene).
    static void LoadFirstScene(const std::string& path);
    // Loads an already read first scene now, under the given name.
    static void LoadFirstScene(const std::string& name, const nlohmann::ordered_json& scene);
    static const std::string& activeSceneName();
    // Called after each completed scene load, with the scene name.
    static int OnSceneLoaded(std::function<void(const std::string&)> listener);
    static void RemoveSceneLoaded(int token);

private:
    friend struct detail::World;
    static std::shared_ptr<SceneObject> Build(const nlohmann::ordered_json& scene);
    static std::vector<SceneObject*> Wake(const std::shared_ptr<SceneObject>& holder);
    static void LoadNow(const std::string& name, const nlohmann::ordered_json& scene, LoadSceneMode mode);
};

}  // namespace engine
