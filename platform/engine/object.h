#pragma once
// Scene objects and components. Objects own their children and their components through
// shared pointers; everything else refers to them through Weak<T>, which tests as absent
// once the target is destroyed. Destruction (Destroy) is deferred to the end of the frame,
// as the Player's frame order says; IsDestroyed() is true from the call on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/routine.h"


namespace engine {

class SceneObject;
class Component;
namespace detail { struct World; }

template <class T>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(const std::shared_ptr<T>& p) : ptr_(p) {}
    template <class U>
    Weak(const Weak<U>& o) : ptr_(o.ptr_) {}
    // Absent after destruction, and from the moment Destroy() was called on it.
    T* get() const;
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    std::shared_ptr<T> lock() const { return get() ? ptr_.lock() : nullptr; }
    void reset() { ptr_.reset(); }
private:
    std::weak_ptr<T> ptr_;
    template <class> friend class Weak;
};

// A handle to a routine started on a component, for StopCoroutine.
struct RoutineHandle { std::uint64_t id = 0; explicit operator bool() const { return id != 0; } };

class Component : public std::enable_shared_from_this<Component> {
public:
    virtual ~Component();
    Component() = default;
    Component(const Component&);             // copies editor-set state, not the attachment
    Component& operator=(const Component&) = delete;

    // Life cycle, called by the engine on the main thread.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    // Editor-set fields from a scene file ("fields" object of the component). Unknown keys
    // are ignored. The default reads nothing.
    virtual void ReadFields(const nlohmann::ordered_json& /*fields*/) {}

    SceneObject* gameObject() const { return owner_; }
    Weak<SceneObject> gameObjectWeak() const;
    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;
    bool IsDestroyed() const { return destroyed_; }

    // Starts the routine at once (up to its first wait) and resumes it once a frame until it
    // ends. Routines end when the component is destroyed or its object deactivated (disabling
    // the component alone does not stop them). On an inactive object nothing starts: an
    // error is logged and the handle is empty.
    RoutineHandle StartCoroutine(Routine routine);
    void StopCoroutine(RoutineHandle handle);
    void StopAllCoroutines();

    template <class T> T* GetComponent() const;
    template <class T> Weak<T> WeakSelf() { return Weak<T>(std::static_pointer_cast<T>(shared_from_this())); }

    // Messages by method name with one text (as the SDK answers). Register in Awake (a
    // copy made by Instantiate runs Awake again; handlers are not copied).
    using MessageHandler = std::function<void(const std::string&)>;
    void RegisterMessage(std::string method, MessageHandler handler);
    // Returns false when this component has no handler for the method.
    bool ReceiveMessage(const std::string& method, const std::string& text);

    virtual std::string TypeName() const;   // registry name when registered, else the C++ type
private:
    friend class SceneObject;
    friend class Player;
    friend struct detail::World;
    friend class SceneManager;
    SceneObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyed_ = false;
    bool enabledActive_ = false;      // OnEnable ran and OnDisable has not yet
    std::size_t liveIndex_ = SIZE_MAX; // slot in the frame loop's component list
    int routineCount_ = 0;            // routines started here and not yet released
    std::unordered_map<std::string, MessageHandler> messages_;
};

class SceneObject : public std::enable_shared_from_this<SceneObject> {
public:
    // Creates a root object in the active scene.
    static std::shared_ptr<SceneObject> Create(std::string name);
    // Creates an object as the last child of parent (a root when parent is null).
    static std::shared_ptr<SceneObject> Create(std::string name, SceneObject* parent);
    ~SceneObject();

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);   // calls OnEnable/OnDisable of components as the hierarchy changes
    int layer = 0;
    std::string tag = "Untagged";

    // Hierarchy.
    SceneObject* parent() const { return parent_; }
    void SetParent(SceneObject* parent);           // nullptr makes it a root
    const std::vector<std::shared_ptr<SceneObject>>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    // "a/b/c" relative to this object; includes inactive children.
    SceneObject* FindChild(std::string_view path) const;
    // A reference path as scene fields write it: "/root/a/b" from the roots (FindFromRoot),
    // any other path relative to this object (FindChild), "" this object itself.
    SceneObject* FindByPath(std::string_view path) const;

    // Finds an active object by name in all loaded scenes (also "a/b" paths from a root).
    static SceneObject* Find(std::string_view nameOrPath);
    // "root/a/b" (a leading '/' is the same) from the roots of all loaded scenes, inactive
    // objects included; the first root of that name that has the rest of the path wins.
    static SceneObject* FindFromRoot(std::string_view path);
    // All root objects, in order.
    static std::vector<SceneObject*> Roots();
    // The same into a caller's vector (cleared first; its storage is reused).
    static void Roots(std::vector<SceneObject*>& out);

    // Components.
    template <class T, class... A> T* AddComponent(A&&... args) {
        auto c = std::make_shared<T>(std::forward<A>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    // Attaches a component made elsewhere (the registry); Awake/OnEnable run when active.
    Component* Attach(std::shared_ptr<Component> component);
    template <class T> T* GetComponent() const {
        for (auto& c : components_) if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
        return nullptr;
    }
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    // Copies the subtree with its components (through the registry's copy of each
    // registered component type; others are left out with a warning) under parent
    // (nullptr: a root). The copy's top object is named after the original plus "(Clone)".
    static SceneObject* Instantiate(const SceneObject& original, SceneObject* parent);

    // Deferred to the end of the frame: OnDisable/OnDestroy, then the subtree is released.
    static void Destroy(SceneObject* object);
    static void Destroy(Component* component);
    bool IsDestroyed() const { return destroyed_; }

    // Survives the next scene loads (a root object only, as the engine requires).
    static void DontDestroyOnLoad(SceneObject* object);
    bool survivesSceneLoad() const { return dontDestroy_; }

    // Delivers a message to every component of the object that has a handler for the
    // method; returns how many handled it.
    int SendMessage(const std::string& method, const std::string& text);

private:
    friend class Component;
    friend class Player;
    friend class SceneManager;
    friend struct detail::World;
    SceneObject(std::string name) : name_(std::move(name)) {}
    std::string name_;
    bool active_ = true;
    bool activeInHierarchy_ = true;   // cached: active_ here and in every ancestor
    bool destroyed_ = false;
    bool dontDestroy_ = false;
    SceneObject* parent_ = nullptr;
    std::vector<std::shared_ptr<SceneObject>> children_;
    std::vector<std::shared_ptr<Component>> components_;
};

// Finds the object by name and delivers the message on the main thread at the next frame
// start; logs a warning when no object or no receiver exists. Thread-safe.
void SendMessageByName(std::string objectName, std::string method, std::string text);

// ----- templates -----
template <class T>
T* Weak<T>::get() const {
    auto p = ptr_.lock();
    if (!p) return nullptr;
    if (p->IsDestroyed()) return nullptr;
    return p.get();   // the owner (scene tree) keeps it alive until deferred destruction
}

template <class T> T* Component::GetComponent() const { return owner_ ? owner_->GetComponent<T>() : nullptr; }

template <class T> T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& c : children_) if (auto* t = c->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

}  // namespace engine
