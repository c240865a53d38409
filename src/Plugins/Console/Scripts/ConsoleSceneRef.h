#pragma once
// Editor-set references of the console's components: a field holds an object path, relative
// to the component's own object ("Console/Window") or from a root ("/Canvas/Console"); it is
// resolved when the component wakes, once every object of the scene exists.
#include <string>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace ConsoleScene {

// The path of a reference field; "" when absent. Throws std::runtime_error for a field that
// is not a text.
std::string ReadPath(const nlohmann::ordered_json& fields, const char* field, const char* owner);

// The object a path names; nullptr (and an error logged) when there is none.
engine::SceneObject* Resolve(const engine::SceneObject* self, const std::string& path, const char* owner);

// A component of type T on the object a path names; empty (and an error logged) when
// there is none.
template <class T>
engine::Weak<T> ResolveComponent(const engine::SceneObject* self, const std::string& path, const char* owner);

void LogMissingComponent(const std::string& path, const char* owner);

template <class T>
engine::Weak<T> ResolveComponent(const engine::SceneObject* self, const std::string& path, const char* owner) {
    auto* target = Resolve(self, path, owner);
    if (!target) return {};
    auto* c = target->GetComponent<T>();
    if (!c) {
        LogMissingComponent(path, owner);
        return {};
    }
    return c->template WeakSelf<T>();
}

}  // namespace ConsoleScene
