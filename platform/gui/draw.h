#pragma once
// The immediate-mode GUI, drawn: a recorded pass (gui::GuiFrame) into the UI pass's list, in
// call order, so a later window is drawn over an earlier one.
//   Window         a dark panel with a title bar and its title; what it holds is cut to it
//   Label          its text, wrapped in its rectangle
//   TextField      a box with its text on one line; when focused, a lighter border, the
//                  selection and the cursor
//   scroll views   what they hold is cut to the view; an always-shown vertical bar with a
//                  thumb for the part in view
// Sizes follow the pass's transformation: a font size of 0 (the skin's default) is 14 pixels
// before it. Main thread only.
#include "engine/graphics.h"
#include "gui/gui.h"
#include "ui/text.h"

namespace gui {

void DrawFrame(const GuiFrame& frame, engine::DrawList2D& list, int screenWidth, int screenHeight, ui::FontAtlas& atlas);

// Adds the drawing of this frame's pass with the default font atlas as a screen-space
// producer (at engine::ScreenSpaceProducers::kGuiOrder, over the widgets), once per process.
// The first GUI pass calls it.
void InstallScreenProducer();

}  // namespace gui
