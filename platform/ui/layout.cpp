#include "ui/layout.h"

#include <algorithm>
#include <stdexcept>

#include "core/utf8.h"
#include "engine/scene.h"
#include "ui/widgets.h"

namespace ui {

namespace {

std::uint64_t& RebuildOrder() {
    static std::uint64_t order = 0;
    return order;
}

// A field of the wrong type makes the scene malformed; the scene loader reports it.
const nlohmann::ordered_json* Field(const nlohmann::ordered_json& fields, const char* key) {
    if (!fields.is_object()) return nullptr;
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &*it;
}

float Number(const nlohmann::ordered_json& v, const char* owner, const char* key) {
    if (!v.is_number()) throw std::runtime_error(std::string(owner) + ": field \"" + key + "\" must be a number");
    return v.get<float>();
}

template <std::size_t N>
void Numbers(const nlohmann::ordered_json& fields, const char* owner, const char* key, std::array<float, N>& out) {
    auto* v = Field(fields, key);
    if (!v) return;
    const std::string message = std::string(owner) + ": field \"" + key + "\" must be " + std::to_string(N) + " numbers";
    if (!v->is_array() || v->size() != N) throw std::runtime_error(message);
    for (std::size_t i = 0; i < N; ++i) {
        if (!(*v)[i].is_number()) throw std::runtime_error(message);
        out[i] = (*v)[i].get<float>();
    }
}

void ReadNumber(const nlohmann::ordered_json& fields, const char* owner, const char* key, float& out) {
    if (auto* v = Field(fields, key)) out = Number(*v, owner, key);
}

std::size_t CaptionLength(const engine::SceneObject& object) {
    auto* text = object.GetComponent<Text>();
    return text ? core::utf8::Length(text->text) : 0;
}

}  // namespace

LayoutRect* LayoutRect::Of(engine::SceneObject* object) {
    if (!object) return nullptr;
    if (auto* rect = object->GetComponent<LayoutRect>()) return rect;
    return object->AddComponent<LayoutRect>();
}

void LayoutRect::RebuildNow(LayoutRect* rect) {
    if (!rect || rect->IsDestroyed()) return;
    ++rect->rebuildCount;
    rect->lastRebuildOrder = ++RebuildOrder();
    auto* object = rect->gameObject();
    if (rect->glyphWidth <= 0.0f || !object) return;
    std::size_t widest = CaptionLength(*object);
    for (auto& child : object->children()) widest = std::max(widest, CaptionLength(*child));
    rect->sizeDelta[0] = static_cast<float>(widest) * rect->glyphWidth + 2.0f * rect->padding;
}

void LayoutRect::ReadFields(const nlohmann::ordered_json& fields) {
    Numbers(fields, "LayoutRect", "sizeDelta", sizeDelta);
    Numbers(fields, "LayoutRect", "localScale", localScale);
    ReadNumber(fields, "LayoutRect", "glyphWidth", glyphWidth);
    ReadNumber(fields, "LayoutRect", "padding", padding);
}

void TextureImage::UseNativeSize() {
    if (auto* rect = LayoutRect::Of(gameObject()))
        rect->sizeDelta = {static_cast<float>(textureWidth), static_cast<float>(textureHeight)};
}

void TextureImage::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "texture")) {
        if (!v->is_string()) throw std::runtime_error("TextureImage: field \"texture\" must be a text");
        texture = v->get<std::string>();
    }
    for (auto [key, out] : {std::pair{"textureWidth", &textureWidth}, std::pair{"textureHeight", &textureHeight}}) {
        auto* v = Field(fields, key);
        if (!v) continue;
        if (!v->is_number_integer() || v->get<long long>() < 0 || v->get<long long>() > 1 << 24)
            throw std::runtime_error(std::string("TextureImage: field \"") + key + "\" must be a pixel count");
        *out = v->get<int>();
    }
    Numbers(fields, "TextureImage", "color", color);
}

void ScreenScaler::ReadFields(const nlohmann::ordered_json& fields) {
    Numbers(fields, "ScreenScaler", "referenceResolution", referenceResolution);
    ReadNumber(fields, "ScreenScaler", "matchWidthOrHeight", matchWidthOrHeight);
}

void RegisterLayoutComponents() {
    auto& registry = engine::ComponentRegistry::Instance();
    if (!registry.Has("LayoutRect")) registry.Register<LayoutRect>("LayoutRect");
    if (!registry.Has("TextureImage")) registry.Register<TextureImage>("TextureImage");
    if (!registry.Has("ScreenScaler")) registry.Register<ScreenScaler>("ScreenScaler");
}

}  // namespace ui
