/*
 * Reads object paths from component fields and looks them up in the scene, keeping a reference
 * that was left out apart from one that is wrong. A field that is not text throws, while a path
 * that leads nowhere is logged under its owner's name and yields null.
 */
#include "Plugins/Console/Scripts/ConsoleSceneRef.h"

#include <stdexcept>

#include "core/log.h"

namespace ConsoleScene {

std::string ReadPath(const nlohmann::ordered_json& fields, const char* field, const char* owner) {
    if (!fields.is_object()) return {};
    auto it = fields.find(field);
    if (it == fields.end() || it->is_null()) return {};
    if (!it->is_string())
        throw std::runtime_error(std::string(owner) + ": field \"" + field + "\" must be an object path");
    return it->get<std::string>();
}

engine::SceneObject* Resolve(const engine::SceneObject* self, const std::string& path, const char* owner) {
    // An empty path counts as unset, so it returns null without logging an error.
    if (path.empty() || !self) return nullptr;
    engine::SceneObject* target = self->FindByPath(path);
    if (!target) core::Log::Error(std::string(owner) + ": \"" + path + "\" not found");
    return target;
}

void LogMissingComponent(const std::string& path, const char* owner) {
    core::Log::Error(std::string(owner) + ": \"" + path + "\" has no component of the referenced kind");
}

}  // namespace ConsoleScene
