/*
 * Turns JSON scene descriptions into live object trees and keeps the registry that makes
 * components by type name. A load checks the whole document, builds the objects under an inactive
 * holder, destroys the old roots when the mode is Single, then moves the new objects to the roots
 * and wakes them. LoadScene only queues; World::RunSceneLoads later carries the queue out, while
 * LoadFirstScene and Instantiate act at once. The active name, queue and listeners share one
 * static state, and the registry's two maps share a mutex.
 */
#include "engine/scene.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/file.h"
#include "core/log.h"
#include "engine/internal.h"
#include "json/jsonmap.h"

namespace engine {

using detail::World;
using Json = nlohmann::ordered_json;

namespace {

struct Entry {
    std::type_index type;
    ComponentRegistry::Factory make;
    ComponentRegistry::Copier copy;
};

// Two maps kept in step under one mutex: byName serves creation from JSON, byType leads from a
// live component back to its name. Each name in byType must have an entry in byName, since Copy
// looks it up with at().
struct RegistryState {
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> byName;
    std::unordered_map<std::type_index, std::string> byType;
};
RegistryState& R() {
    static RegistryState state;
    return state;
}

struct SceneState {
    std::string activeName;
    std::vector<detail::PendingLoad> pending;
    std::vector<std::pair<int, std::function<void(const std::string&)>>> listeners;
    int nextToken = 1;
};
SceneState& S() {
    static SceneState state;
    return state;
}

constexpr int kMaxDepth = 200;

std::string Describe(const Json& j) { return std::string(j.type_name()); }

// The deepest nesting of containers in a JSON text, counted over its brackets outside strings
// (exact for valid JSON; the parser refuses the rest anyway).
int NestingDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it are not counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // For {"a":[1,"[["]} the depth reaches 2, as the brackets inside the string do not
            // count.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Reads a scene's text; discarded when it is not JSON or nests deeper than kMaxDepth anywhere
// (component fields included), since building and copying a scene walks it recursively. The
// depth is counted before the parse, which would otherwise build the whole depth first. The
// document reader keeps an object of n keys at n log n (the library's ordered reader searches
// its keys once per key).
Json ParseScene(const std::string& text) {
    if (NestingDepth(text) > kMaxDepth) return Json(Json::value_t::discarded);
    try {
        return jsonmap::ParseDocument(text, kMaxDepth);
    } catch (const jsonmap::Error&) {
        return Json(Json::value_t::discarded);
    }
}

// Checks the whole document before anything is created.
void ValidateObject(const Json& o, const std::string& where, int depth) {
    // In a scene text an object at depth n sits at JSON nesting 3 + 2n (scene, \"objects\", then
    // an object and a \"children\" array per level), so the text limit of 200 already stops at
    // depth 98. This test is for scenes handed over as ready Json values.
    if (depth > kMaxDepth) throw std::runtime_error(where + ": objects nested too deeply");
    if (!o.is_object()) throw std::runtime_error(where + ": an object must be a JSON object, not " + Describe(o));
    if (auto it = o.find("name"); it != o.end() && !it->is_string())
        throw std::runtime_error(where + ": \"name\" must be a text");
    // The path grows with each level, as in scene/Root/Child, so an error names the object it is
    // about. The type of \"name\" has to be checked first, because value() throws its own error on
    // a mismatch.
    const std::string here = where + "/" + o.value("name", std::string("GameObject"));
    if (auto it = o.find("active"); it != o.end() && !it->is_boolean())
        throw std::runtime_error(here + ": \"active\" must be true or false");
    if (auto it = o.find("layer"); it != o.end() && !it->is_number_integer())
        throw std::runtime_error(here + ": \"layer\" must be an integer");
    if (auto it = o.find("tag"); it != o.end() && !it->is_string())
        throw std::runtime_error(here + ": \"tag\" must be a text");
    if (auto it = o.find("components"); it != o.end()) {
        if (!it->is_array()) throw std::runtime_error(here + ": \"components\" must be an array");
        auto& registry = ComponentRegistry::Instance();
        for (auto& c : *it) {
            if (!c.is_object()) throw std::runtime_error(here + ": a component must be a JSON object");
            auto type = c.find("type");
            if (type == c.end() || !type->is_string()) throw std::runtime_error(here + ": a component needs a \"type\" text");
            // Refused here, so that a misspelt type in the last object does not surface after the
            // earlier ones have been built.
            if (!registry.Has(type->get<std::string>()))
                throw std::runtime_error("unknown component type: " + type->get<std::string>());
            if (auto f = c.find("fields"); f != c.end() && !f->is_object())
                throw std::runtime_error(here + ": \"fields\" of " + type->get<std::string>() + " must be a JSON object");
        }
    }
    if (auto it = o.find("children"); it != o.end()) {
        if (!it->is_array()) throw std::runtime_error(here + ": \"children\" must be an array");
        for (auto& child : *it) ValidateObject(child, here, depth + 1);
    }
}

void Validate(const Json& scene) {
    if (!scene.is_object()) throw std::runtime_error("a scene must be a JSON object, not " + Describe(scene));
    if (auto it = scene.find("name"); it != scene.end() && !it->is_string())
        throw std::runtime_error("scene: \"name\" must be a text");
    auto it = scene.find("objects");
    // A scene without \"objects\" is valid and simply empty.
    if (it == scene.end()) return;
    if (!it->is_array()) throw std::runtime_error("scene: \"objects\" must be an array");
    for (auto& o : *it) ValidateObject(o, "scene", 0);
}

// Relies on Validate having run: it indexes and converts without checking types again. Children
// are made after their parent's components, depth first, in document order.
void BuildObject(const Json& j, SceneObject* parent, const std::string& where) {
    auto o = SceneObject::Create(j.value("name", std::string("GameObject")), parent);
    const std::string here = where + "/" + o->name();
    o->SetActive(j.value("active", true));
    o->layer = j.value("layer", 0);
    o->tag = j.value("tag", std::string("Untagged"));
    if (auto it = j.find("components"); it != j.end()) {
        static const Json kNoFields = Json::object();
        for (auto& c : *it) {
            const std::string type = c["type"].get<std::string>();
            auto component = ComponentRegistry::Instance().Create(type);
            auto f = c.find("fields");
            try {
                // Fields are read before Attach, so the component is already configured when it
                // joins its object. Missing fields are passed as an empty object, so ReadFields
                // runs in either case.
                component->ReadFields(f != c.end() ? *f : kNoFields);
            } catch (const std::exception& e) {
                throw std::runtime_error(here + ": fields of " + type + ": " + e.what());
            }
            o->Attach(std::move(component));
        }
    }
    if (auto it = j.find("children"); it != j.end())
        for (auto& child : *it) BuildObject(child, o.get(), here);
}

}  // namespace

namespace {
void DropRoot(const std::shared_ptr<SceneObject>& o) {
    auto& roots = World::Roots();
    roots.erase(std::remove(roots.begin(), roots.end(), o), roots.end());
}
}  // namespace

// Builds every object under an inactive holder, out of the scene; no callback runs.
std::shared_ptr<SceneObject> SceneManager::Build(const Json& scene) {
    Validate(scene);
    // The inactive holder keeps everything below it inactive while it is built. Create lists a
    // parentless object among the roots, so the holder is taken out again and the scene never
    // shows it.
    auto holder = SceneObject::Create("(scene)");
    holder->SetActive(false);
    DropRoot(holder);
    if (auto it = scene.find("objects"); it != scene.end())
        for (auto& o : *it) BuildObject(o, holder.get(), "scene");
    return holder;
}

// Moves the built objects to the roots, then wakes them, so that each Awake finds the
// whole scene in place.
std::vector<SceneObject*> SceneManager::Wake(const std::shared_ptr<SceneObject>& holder) {
    // These shared pointers keep each object alive through both loops, even if the Awake of one
    // destroys another.
    std::vector<std::shared_ptr<SceneObject>> made = std::move(holder->children_);
    holder->children_.clear();
    std::vector<SceneObject*> out;
    for (auto& o : made) {
        o->parent_ = nullptr;
        World::Roots().push_back(o);
        // The objects were inactive only through the holder; with the parent gone their effective
        // state has to be worked out anew.
        World::RecomputeActive(o.get());
        out.push_back(o.get());
    }
    for (auto& o : made)
        if (!o->IsDestroyed()) World::SyncTree(o.get());
    return out;
}

// Adds objects to the current scene: the active name stays as it is and no listener is called.
std::vector<SceneObject*> SceneManager::Instantiate(const Json& scene) { return Wake(Build(scene)); }

std::vector<SceneObject*> SceneManager::InstantiateText(const std::string& text) {
    Json scene = ParseScene(text);
    if (scene.is_discarded()) throw std::runtime_error("a scene must be valid JSON, nested at most 200 levels");
    return Instantiate(scene);
}

// Nothing is checked here. A broken scene shows up when the queue runs, as a log entry and not as
// an exception to this caller.
void SceneManager::LoadScene(std::string name, Json scene, LoadSceneMode mode) {
    S().pending.push_back({std::move(name), std::move(scene), mode});
}

// The order matters: build, remove the old, wake the new, set the name, tell the listeners. An
// Awake in the new scene therefore still reads the previous active name, while listeners read the
// new one.
void SceneManager::LoadNow(const std::string& name, const Json& scene, LoadSceneMode mode) {
    auto built = Build(scene);   // a broken scene throws here and leaves the current one in place
    if (mode == LoadSceneMode::Single) {
        for (SceneObject* r : SceneObject::Roots())
            if (!r->survivesSceneLoad()) SceneObject::Destroy(r);
        // Destruction is carried out here, not left to its usual point in the frame, so that the
        // old objects are gone before the new ones wake.
        World::RunDestruction();
    }
    Wake(built);
    S().activeName = name;
    // Works on a copy, since a listener may add or remove listeners. One added in this round is
    // first called at the next load, and one removed in it may still be called now.
    auto listeners = S().listeners;
    for (auto& [token, fn] : listeners) {
        try {
            fn(name);
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        }
    }
}

void SceneManager::LoadFirstScene(const std::string& path) {
    const std::optional<std::string> text = core::ReadWholeFile(path);
    if (!text) throw std::runtime_error("cannot open the scene file " + path);
    Json scene = ParseScene(*text);
    if (scene.is_discarded())
        throw std::runtime_error("the scene file " + path + " is not valid JSON nested at most 200 levels");
    // The file name without its extension is the fallback: levels/intro.json gives intro unless
    // the document has a \"name\" text.
    std::string name = std::filesystem::path(path).stem().string();
    // Wrong types are only passed over here; Validate, reached through LoadNow, rejects them with
    // a proper message.
    if (scene.is_object() && scene.contains("name") && scene["name"].is_string()) name = scene["name"].get<std::string>();
    LoadNow(name, scene, LoadSceneMode::Single);
}

void SceneManager::LoadFirstScene(const std::string& name, const Json& scene) {
    LoadNow(name, scene, LoadSceneMode::Single);
}

const std::string& SceneManager::activeSceneName() { return S().activeName; }

int SceneManager::OnSceneLoaded(std::function<void(const std::string&)> listener) {
    // Tokens start at 1 and are not reused, even after ClearSceneListeners, so a stale token
    // cannot remove a later listener.
    const int token = S().nextToken++;
    S().listeners.emplace_back(token, std::move(listener));
    return token;
}

void SceneManager::RemoveSceneLoaded(int token) {
    auto& l = S().listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [&](auto& p) { return p.first == token; }), l.end());
}

namespace detail {

void World::RunSceneLoads() {
    // The queue is taken out first, so a scene requested while these load waits for the next call
    // instead of changing the vector being walked.
    auto pending = std::move(S().pending);
    S().pending.clear();
    for (auto& load : pending) {
        try {
            SceneManager::LoadNow(load.name, load.scene, load.mode);
        } catch (const std::exception& e) {
            // A failed load does not stop those queued after it.
            core::Log::Error("cannot load the scene '" + load.name + "': " + e.what());
        }
    }
}

void ClearSceneListeners() {
    S().listeners.clear();
    S().pending.clear();
    S().activeName.clear();
}

}  // namespace detail

// ----- registry -----

ComponentRegistry& ComponentRegistry::Instance() {
    static ComponentRegistry registry;
    return registry;
}

// Registering a name again replaces its entry. A type registered under two names is known by the
// later one in Copy and NameOf, though both names can create it. The copier may be empty; Copy
// then returns null.
void ComponentRegistry::Register(const std::string& typeName, std::type_index type, Factory make, Copier copy) {
    if (typeName.empty() || !make) throw std::invalid_argument("a component type needs a name and a factory");
    auto& r = R();
    std::lock_guard lock(r.mutex);
    // Drops the old type's link to this name. Otherwise, after a name moves from type X to type Y,
    // components of type X would be copied with Y's copier.
    if (auto it = r.byName.find(typeName); it != r.byName.end()) r.byType.erase(it->second.type);
    r.byName.insert_or_assign(typeName, Entry{type, std::move(make), std::move(copy)});
    r.byType.insert_or_assign(type, typeName);
}

void ComponentRegistry::Unregister(const std::string& typeName) {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(typeName);
    if (it == r.byName.end()) return;
    // The link is removed only if it still leads to this name, so a type since registered under
    // another name keeps that one.
    if (auto t = r.byType.find(it->second.type); t != r.byType.end() && t->second == typeName) r.byType.erase(t);
    r.byName.erase(it);
}

bool ComponentRegistry::Has(const std::string& typeName) const {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    return r.byName.count(typeName) != 0;
}

std::shared_ptr<Component> ComponentRegistry::Create(const std::string& typeName) const {
    Factory make;
    {
        auto& r = R();
        std::lock_guard lock(r.mutex);
        auto it = r.byName.find(typeName);
        if (it == r.byName.end()) throw std::runtime_error("unknown component type: " + typeName);
        // The factory is copied and then called outside the lock, because the mutex is not
        // recursive and a factory that used the registry would block on itself. It also stays
        // usable if the type is unregistered meanwhile.
        make = it->second.make;
    }
    auto c = make();
    if (!c) throw std::runtime_error("the factory of " + typeName + " made nothing");
    return c;
}

// Null means the exact type is not registered or has no copier; a registered base class does not
// stand in for it. As in Create, the copier runs outside the lock.
std::shared_ptr<Component> ComponentRegistry::Copy(const Component& c) const {
    Copier copy;
    {
        auto& r = R();
        std::lock_guard lock(r.mutex);
        auto t = r.byType.find(std::type_index(typeid(c)));
        if (t == r.byType.end()) return nullptr;
        copy = r.byName.at(t->second).copy;
    }
    return copy ? copy(c) : nullptr;
}

// An unregistered type gives an empty text, which cannot be mistaken for a name because Register
// refuses empty ones.
std::string ComponentRegistry::NameOf(const Component& c) const {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    auto t = r.byType.find(std::type_index(typeid(c)));
    return t == r.byType.end() ? std::string() : t->second;
}

}  // namespace engine
