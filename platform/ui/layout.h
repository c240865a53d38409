#pragma once
// Layout of the retained-mode UI: the rectangle every UI object has, pictures drawn from a
// whole texture, the screen scaler of a canvas, layout groups, and the rebuilds that place
// children.
//
// Scene files name them "LayoutRect", "TextureImage", "ScreenScaler",
// "HorizontalLayoutGroup", "VerticalLayoutGroup" and "GridLayoutGroup";
// RegisterLayoutComponents() makes those names known to the component registry.
//
// Geometry. A rectangle is placed in its parent's rectangle, in reference pixels with y up:
//   - anchorMin/anchorMax are fractions of the parent's rectangle, (0, 0) its bottom left;
//   - its size is (anchorMax − anchorMin) × the parent's size + sizeDelta, so with equal
//     anchors (the default, the parent's centre) sizeDelta is the size;
//   - pivot is a fraction of its own rectangle: the point that anchoredPosition places, at
//     anchoredPosition from the anchors' point lerp(anchorMin, anchorMax, pivot), and the
//     point that localScale scales it and its subtree about.
// A canvas is an object with a ScreenScaler, or else a root object. Its rectangle is the
// whole screen, whatever its own LayoutRect says, at a scale factor of
// 2^lerp(log2(screenWidth / refWidth), log2(screenHeight / refHeight), matchWidthOrHeight)
// screen pixels per reference pixel (1 for a root without a scaler); so its size in reference
// pixels is the screen's size divided by that factor. The screen rectangle of an object is
// its rectangle mapped through that chain into pixels, origin top left, y down
// (ScreenRectOf). An object without a LayoutRect is placed as a default one (parent's centre,
// size 0); LayoutRect::Of gives it a real one.
//
// Rebuilds. A rebuild of a rectangle fits its width to its captions (glyphWidth) and, when
// the object carries an enabled layout group, places its active direct children. Marked
// rebuilds (LayoutRebuilder::MarkLayoutForRebuild) run once each at the end of the frame,
// before the UI is drawn; a layout group marks its own rectangle when it is enabled and when
// its set of active children changed since its last rebuild.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/object.h"
#include "ui/widgets.h"

namespace ui {

// The rectangle of a UI object (see Geometry above).
class LayoutRect : public engine::Component {
public:
    std::array<float, 2> anchorMin{0.5f, 0.5f};
    std::array<float, 2> anchorMax{0.5f, 0.5f};
    std::array<float, 2> pivot{0.5f, 0.5f};
    std::array<float, 2> anchoredPosition{0.0f, 0.0f};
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
    // Lays the rectangle out again now (content fitting, then its layout group), instead of
    // at the end of the frame.
    static void RebuildNow(LayoutRect* rect);

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// A picture showing one whole texture; the texture's own pixel size is its native size.
// Textures by name are not loaded here: it draws as a rectangle of its colour.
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

    // Screen pixels per reference pixel on a screen of that size (1 for unusable sizes).
    float ScaleFactor(int screenWidth, int screenHeight) const;

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// Space kept free inside a layout group's rectangle, in reference pixels.
struct RectOffset {
    float left = 0, right = 0, top = 0, bottom = 0;
};

// Places the active direct children of its object when the object's rectangle is rebuilt.
// A placed child keeps its size (sizeDelta; a grid gives it the cell size) and its pivot;
// its anchors become the parent's top left, and anchoredPosition is set so that the child
// sits where the group puts it. The block of children is aligned inside the rectangle less
// the padding by childAlignment (also when it is larger than the room).
// Scene fields: "padding" [left, right, top, bottom], "childAlignment" (a TextAnchor),
// and the fields of each kind below.
class LayoutGroup : public engine::Component {
public:
    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    // Places the children of the object by the rectangle's current size.
    virtual void SetLayout(LayoutRect& own) = 0;

    void OnEnable() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;

    // What the last rebuild placed, to see a changed set of children.
    std::uint64_t placedSignature = 0;
};

// Children side by side from left to right ("HorizontalLayoutGroup"), or one under the other
// from the top ("VerticalLayoutGroup"), "spacing" apart.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0.0f;
    void ReadFields(const nlohmann::ordered_json& fields) override;
protected:
    void Place(LayoutRect& own, bool horizontal);
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    void SetLayout(LayoutRect& own) override { Place(own, true); }
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    void SetLayout(LayoutRect& own) override { Place(own, false); }
};

// Children in cells of cellSize, rows from the top filled from the left, "spacing" [x, y]
// apart. The number of columns: as many as fit the room (Flexible, at least 1), or
// constraintCount columns (FixedColumnCount), or as many as constraintCount rows need
// (FixedRowCount). Scene fields: "cellSize", "spacing", "constraint" (name or 0..2),
// "constraintCount" (at least 1).
class GridLayoutGroup : public LayoutGroup {
public:
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
    std::array<float, 2> cellSize{100.0f, 100.0f};
    std::array<float, 2> spacing{0.0f, 0.0f};
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;

    void SetLayout(LayoutRect& own) override;
    void ReadFields(const nlohmann::ordered_json& fields) override;
};

class LayoutRebuilder {
public:
    // Marks the rectangle for a rebuild at the end of this frame; a rectangle marked twice
    // is rebuilt once. A null or destroyed rectangle is ignored.
    static void MarkLayoutForRebuild(LayoutRect* rect);
    // The rebuild at once (LayoutRect::RebuildNow).
    static void ForceRebuildLayoutImmediate(LayoutRect* rect) { LayoutRect::RebuildNow(rect); }
    // Runs the marked rebuilds now, in marking order (after marking the layout groups whose
    // children changed). What a rebuild marks again waits for the next run. The frame's end
    // and the UI drawing call it; a test may.
    static void RebuildPending();
    static std::size_t PendingCount();
};

// A rectangle on the screen in pixels: origin top left, y down.
struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
    // Screen pixels per reference pixel along each axis (canvas factor × local scales).
    float scaleX = 1, scaleY = 1;
};

// Where an object's rectangle is on a screen of that size (see Geometry above).
ScreenRect ScreenRectOf(const engine::SceneObject& object, int screenWidth, int screenHeight);

// The size of an object's rectangle in reference pixels, on the current screen
// (engine::Screen). What a layout group lays its children out in.
std::array<float, 2> RectSize(const engine::SceneObject& object);

// Registers the layout types with engine::ComponentRegistry. Safe to call more than once.
void RegisterLayoutComponents();

}  // namespace ui
