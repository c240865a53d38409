#include "ui/widgets.h"

#include <exception>
#include <stdexcept>

#include "core/log.h"
#include "engine/scene.h"

namespace ui {

namespace {

// A field of the wrong type makes the scene malformed; the scene loader reports it.
const nlohmann::ordered_json* Field(const nlohmann::ordered_json& fields, const char* owner,
                                    const char* key, bool (nlohmann::ordered_json::*isKind)() const noexcept,
                                    const char* kindName) {
    if (!fields.is_object()) return nullptr;
    auto it = fields.find(key);
    if (it == fields.end()) return nullptr;
    if (!((*it).*isKind)())
        throw std::runtime_error(std::string(owner) + ": field \"" + key + "\" must be " + kindName);
    return &*it;
}

}  // namespace

void Slider::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Slider", "value", &nlohmann::ordered_json::is_number, "a number"))
        value = v->get<float>();
}

void Text::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Text", "text", &nlohmann::ordered_json::is_string, "a text"))
        text = v->get<std::string>();
}

void Image::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Image", "sprite", &nlohmann::ordered_json::is_string, "a text"))
        sprite = v->get<std::string>();
    if (auto* v = Field(fields, "Image", "color", &nlohmann::ordered_json::is_array, "four numbers")) {
        if (v->size() != 4) throw std::runtime_error("Image: field \"color\" must be four numbers");
        for (std::size_t i = 0; i < 4; ++i) {
            if (!(*v)[i].is_number()) throw std::runtime_error("Image: field \"color\" must be four numbers");
            color[i] = (*v)[i].get<float>();
        }
    }
}

void Button::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Button", "interactable", &nlohmann::ordered_json::is_boolean, "true or false"))
        interactable = v->get<bool>();
}

std::uint64_t ClickEvent::AddListener(Action action) {
    std::uint64_t id = nextId_++;
    actions_.emplace_back(id, std::move(action));
    return id;
}

void ClickEvent::RemoveListener(std::uint64_t id) {
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        if (it->first == id) { actions_.erase(it); return; }
    }
}

void ClickEvent::RemoveAllListeners() { actions_.clear(); }

void ClickEvent::Invoke() {
    // An action may add or remove listeners (or destroy the button): run a snapshot.
    auto snapshot = actions_;
    for (auto& [id, action] : snapshot) {
        if (!action) continue;
        try {
            action();
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        }
    }
}

bool Button::Click() {
    if (IsDestroyed() || !interactable || !isActiveAndEnabled()) return false;
    onClick.Invoke();
    return true;
}

void RegisterComponents() {
    auto& registry = engine::ComponentRegistry::Instance();
    if (!registry.Has("Slider")) registry.Register<Slider>("Slider");
    if (!registry.Has("Text")) registry.Register<Text>("Text");
    if (!registry.Has("Button")) registry.Register<Button>("Button");
    if (!registry.Has("Image")) registry.Register<Image>("Image");
}

engine::SceneObject* CloneUnderParent(const engine::SceneObject& original) {
    return engine::SceneObject::Instantiate(original, original.parent());
}

}  // namespace ui
