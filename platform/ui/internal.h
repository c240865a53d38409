#pragma once
// Geometry shared by the layout and the drawing of the UI: the frame of one object, the
// chain from a canvas down. Pixel space with y up and the origin at the screen's bottom left.
#include "engine/object.h"
#include "ui/layout.h"

namespace ui::detail {

struct Frame {
    float ox = 0, oy = 0;             // the pivot, in pixels
    float sx = 1, sy = 1;             // pixels per local unit
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // own rectangle in local units, about the pivot
};

// Whether the object starts a canvas: it carries a ScreenScaler, or it is a root.
bool IsCanvas(const engine::SceneObject& object);
// The whole screen at the canvas's scale factor.
Frame CanvasFrame(const engine::SceneObject& canvas, int screenWidth, int screenHeight);
// A child's frame inside its parent's; a null rect places it as a default LayoutRect.
Frame ChildFrame(const Frame& parent, const LayoutRect* rect);
// The frame of any object, walking up to its canvas.
Frame FrameOf(const engine::SceneObject& object, int screenWidth, int screenHeight);
ScreenRect ToScreen(const Frame& frame, int screenHeight);

}  // namespace ui::detail
