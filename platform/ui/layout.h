#pragma once
// Layout pieces of the retained-mode UI: the rectangle every UI object has (size and
// scale), a picture drawn from a whole texture, and the screen scaler of a canvas.
// Like the widgets, they hold state that the presentation and tests read; nothing draws.
//
// Scene files name them "LayoutRect", "TextureImage" and "ScreenScaler";
// RegisterLayoutComponents() makes those names known to the component registry.
#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace ui {

// The rectangle of a UI object: its size in reference pixels and its scale.
class LayoutRect : public engine::Component {
public:
    std::array<float, 2> sizeDelta{0.0f, 0.0f};
    std::array<float, 3> localScale{1.0f, 1.0f, 1.0f};
    // Content fitting: when above 0, a rebuild sizes the width to the captions of the
    // object's own text and its direct children's texts (code points × glyphWidth, widest
    // caption) plus padding on both sides. 0 leaves the size as set.
    float glyphWidth = 0.0f;
    float padding = 0.0f;
    // Rebuilds so far, and the global order number of the last one (0: never).
    int rebuildCount = 0;
    std::uint64_t lastRebuildOrder = 0;

    void SetScale(float uniform) { localScale = {uniform, uniform, uniform}; }

    // The rectangle of the object. Every UI object has one: an object that the scene gave
    // none gets a zero-sized one on first use. Null for a null object.
    static LayoutRect* Of(engine::SceneObject* object);
    // Lays the rectangle out again now (content fitting), instead of at the end of the frame.
    static void RebuildNow(LayoutRect* rect);

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// A picture showing one whole texture; the texture's own pixel size is its native size.
class TextureImage : public engine::Component {
public:
    std::string texture;
    int textureWidth = 0;
    int textureHeight = 0;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};

    // Gives the object's rectangle the texture's pixel size.
    void UseNativeSize();

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// How a canvas maps its reference resolution onto the screen.
class ScreenScaler : public engine::Component {
public:
    std::array<float, 2> referenceResolution{1920.0f, 1080.0f};
    float matchWidthOrHeight = 0.0f;   // 0: follow the width, 1: follow the height

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// Registers the layout types with engine::ComponentRegistry. Safe to call more than once.
void RegisterLayoutComponents();

}  // namespace ui
