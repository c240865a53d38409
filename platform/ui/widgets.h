#pragma once
// Retained-mode widgets: components whose state is the picture. Whoever presents the
// screen reads that state: the terminal renderer, tests, and the UI pass (ui/draw.h), which
// draws each one into its object's rectangle (ui/layout.h).
//
// Scene files name them "Slider", "Text", "Button", "Image" and "RawImage";
// RegisterComponents() makes those names known to the component registry, which is also
// what lets a copy of a scene object (engine::SceneObject::Instantiate) carry its widgets
// along.
//
// Colours are RGBA, each channel 0..1. Scene files give them as four numbers.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/graphics.h"
#include "engine/object.h"

namespace ui {

using Color = std::array<float, 4>;

// Where content sits inside a rectangle: text inside its rectangle, children inside a layout
// group. Scene files give the name ("MiddleCenter") or the number.
enum class TextAnchor {
    UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
    MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
    LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};
const char* TextAnchorName(TextAnchor anchor);
// 0 left/top, 0.5 centre, 1 right/bottom.
float HorizontalFraction(TextAnchor anchor);
float VerticalFraction(TextAnchor anchor);
// Reads an alignment field of a scene file into out; false when the field is absent. Throws
// std::runtime_error for a value that is not an alignment.
bool ReadTextAnchor(const nlohmann::ordered_json& fields, const char* owner, const char* key, TextAnchor& out);

// A bar. The value is what the owner set: it is not clamped to 0..1 (drawing clamps the
// filled part to the bar).
class Slider : public engine::Component {
public:
    float value = 0.0f;
    Color backgroundColor{0.12f, 0.12f, 0.14f, 0.9f};
    Color fillColor{0.25f, 0.65f, 0.95f, 1.0f};

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// A label. Lines break at "\n" and, when the rectangle has a width and wordWrap is on, at
// the last blank (or between two characters) before the text would pass the right edge.
// Text is not clipped: what does not fit the rectangle's height runs over it.
class Text : public engine::Component {
public:
    std::string text;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    int fontSize = 14;                          // reference pixels; below 1 draws nothing
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wordWrap = true;

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// A picture by sprite name, tinted with an RGBA colour.
class Image : public engine::Component {
public:
    std::string sprite;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// A picture showing a texture made by code (a graph, a render target read back), tinted.
// The texture is shared: the one who made it keeps it, and a copy of the object shows the
// same texture. Without a texture the rectangle is filled with the colour. uvRect is the part
// of the texture shown: x, y, width, height in texture coordinates (y = 0 the bottom row).
class RawImage : public engine::Component {
public:
    std::shared_ptr<engine::Texture2D> texture;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> uvRect{0.0f, 0.0f, 1.0f, 1.0f};

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// The actions a button runs when pressed, in the order they were added.
class ClickEvent {
public:
    using Action = std::function<void()>;
    // Returns an id for RemoveListener.
    std::uint64_t AddListener(Action action);
    void RemoveListener(std::uint64_t id);
    void RemoveAllListeners();
    std::size_t Count() const { return actions_.size(); }
    // Runs every action added before the call. An action that throws is logged and the
    // next one still runs: a press is an edge of the system.
    void Invoke();
private:
    std::vector<std::pair<std::uint64_t, Action>> actions_;
    std::uint64_t nextId_ = 1;
};

class Button : public engine::Component {
public:
    Button() = default;
    // A copy keeps the editor-set state only: actions added from code belong to whoever
    // added them, not to the copy.
    Button(const Button& other) : engine::Component(other), interactable(other.interactable) {}

    bool interactable = true;
    ClickEvent onClick;

    // A press, as the player makes it: runs the click actions when the button is shown,
    // enabled and interactable. Returns whether the press was taken.
    bool Click();

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// Registers the widget types with engine::ComponentRegistry. Safe to call more than once.
void RegisterComponents();

// Copies a template object with its subtree under the template's own parent (a root when
// the template is one) and returns the copy.
engine::SceneObject* CloneUnderParent(const engine::SceneObject& original);

// Copies a template object with its subtree as the last child of parent (a root when parent
// is null). The copy keeps the template's active flag and is named after it plus "(Clone)".
engine::SceneObject* CloneAsLastChild(const engine::SceneObject& original, engine::SceneObject* parent);

// The direct child of that exact name (the first one in sibling order, active or not), or
// null. Unlike SceneObject::FindChild, "/" in the name is not a path. Destroyed children are
// passed over.
engine::SceneObject* DirectChild(const engine::SceneObject& parent, std::string_view name);

}  // namespace ui
