#pragma once
// The retained-mode widgets, drawn: what the UI pass shows of them.
//
// DrawWidgets walks every root object in order (each a canvas, see ui/layout.h), depth first
// in sibling order, skipping inactive objects with their subtrees and disabled components,
// and adds each widget in its object's screen rectangle; an object's components draw in
// their order, then its children over it:
//   Image, TextureImage   the rectangle filled with the colour (sprites and named textures
//                         are not loaded: the colour stands for the picture)
//   RawImage              its texture's uvRect part, tinted; the colour alone without one
//   Slider                the bar in backgroundColor, its left part to value (clamped to
//                         0..1) in fillColor
//   Text                  the text (ui/text.h) at fontSize × the rectangle's vertical scale,
//                         aligned in the rectangle, in its colour
//   Button                nothing of itself (its image and caption are other widgets)
// Layout rebuilds that are due run first. Main thread only.
#include "engine/graphics.h"
#include "ui/text.h"

namespace ui {

void DrawWidgets(engine::DrawList2D& list, int screenWidth, int screenHeight, FontAtlas& atlas);

// Adds DrawWidgets with the default font atlas as a screen-space producer (at
// engine::ScreenSpaceProducers::kWidgetsOrder), once per process. RegisterComponents calls it.
void InstallScreenProducer();

}  // namespace ui
