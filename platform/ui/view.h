#pragma once
// What a player would see: the widgets that are shown, in drawing order (a later entry is
// drawn over an earlier one). For the presentation and for tests.
#include <string>
#include <vector>

#include "engine/object.h"
#include "ui/widgets.h"

namespace ui {

enum class WidgetKind { Slider, Text, Button, Image, RawImage };

struct WidgetView {
    WidgetKind kind = WidgetKind::Text;
    std::string path;       // object path from its root, e.g. "PatchWindow/UIWindow/Slider"
    float value = 0.0f;     // Slider: its value
    std::string text;       // Text: its text; Image: the sprite name; RawImage: the texture's name
    bool interactable = false;   // Button: whether a press is taken
    engine::Weak<engine::Component> widget;   // to press a button, or read more
};

// Walks the tree below root (every root object of the loaded scenes when null), depth
// first in sibling order, and lists the enabled widgets of the objects that are active in
// the hierarchy. An inactive object hides its whole subtree.
std::vector<WidgetView> VisibleWidgets(const engine::SceneObject* root = nullptr);

// "a/b/c" from the object's root down to the object.
std::string PathOf(const engine::SceneObject& object);

}  // namespace ui
