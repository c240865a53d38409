/*
 * Turns the scene's live widgets into draw-list commands, in one pass per call. DrawWidgets first
 * runs the layout rebuilds that are due, so the walk reads settled rectangles, then readies the
 * atlas and gives each active root a canvas frame. Walker carries the frame down the tree,
 * converting it to a screen rectangle for the object's components and deriving the children's
 * frames from it. InstallScreenProducer hooks this into the screen-space producers.
 */
#include "ui/draw.h"

#include <algorithm>
#include <cmath>

#include "engine/player.h"
#include "engine/scene.h"
#include "ui/internal.h"
#include "ui/layout.h"
#include "ui/widgets.h"

namespace ui {

namespace {

struct Walker {
    engine::DrawList2D& list;
    FontAtlas& atlas;
    int screenWidth, screenHeight;

    void Draw(const engine::Component& c, const ScreenRect& r) {
        // The first matching type wins, and a component of another kind adds nothing.
        if (auto* image = dynamic_cast<const Image*>(&c)) {
            list.AddRect(r.x, r.y, r.width, r.height, ToColor32(image->color));
        } else if (auto* picture = dynamic_cast<const TextureImage*>(&c)) {
            list.AddRect(r.x, r.y, r.width, r.height, ToColor32(picture->color));
        } else if (auto* raw = dynamic_cast<const RawImage*>(&c)) {
            const auto& uv = raw->uvRect;
            // The vertical pair goes in upper edge first: a uvRect of (0, 0, 1, 1) is passed as 0,
            // 1, 1, 0.
            if (raw->texture)
                list.AddImage(raw->texture.get(), r.x, r.y, r.width, r.height, uv[0], uv[1] + uv[3], uv[0] + uv[2], uv[1],
                              ToColor32(raw->color));
            else
                list.AddRect(r.x, r.y, r.width, r.height, ToColor32(raw->color));
        } else if (auto* slider = dynamic_cast<const Slider*>(&c)) {
            list.AddRect(r.x, r.y, r.width, r.height, ToColor32(slider->backgroundColor));
            // A NaN would pass through clamp, so a value that is not finite counts as 0, infinity
            // included. On a bar 200 wide, 0.25 fills 50.
            const float v = std::isfinite(slider->value) ? std::clamp(slider->value, 0.0f, 1.0f) : 0.0f;
            if (v > 0) list.AddRect(r.x, r.y, r.width * v, r.height, ToColor32(slider->fillColor));
        } else if (auto* text = dynamic_cast<const Text*>(&c)) {
            if (text->text.empty() || text->fontSize < 1) return;
            TextStyle style;
            // Size 20 at a vertical scale of 1.5 gives 30 pixels.
            style.pixelSize = static_cast<int>(std::lround(static_cast<float>(text->fontSize) * r.scaleY));
            style.color = ToColor32(text->color);
            style.alignment = text->alignment;
            style.wrap = text->wordWrap;
            DrawText(list, atlas, text->text, r.x, r.y, r.width, r.height, style);
        }
    }

    void Walk(const engine::SceneObject& object, const detail::Frame& frame) {
        const ScreenRect rect = detail::ToScreen(frame, screenHeight);
        // A zero scale hides the subtree (a panel closed by scaling it to 0).
        if (rect.scaleX <= 0 || rect.scaleY <= 0) return;
        for (const auto& c : object.components())
            if (c && !c->IsDestroyed() && c->enabled()) Draw(*c, rect);
        for (const auto& child : object.children()) {
            if (!child || child->IsDestroyed() || !child->activeSelf()) continue;
            // A nested canvas restarts from the whole screen and ignores its parent's frame,
            // though a hidden or inactive parent still hides it.
            const detail::Frame f = detail::IsCanvas(*child) ? detail::CanvasFrame(*child, screenWidth, screenHeight)
                                                             : detail::ChildFrame(frame, child->GetComponent<LayoutRect>());
            Walk(*child, f);
        }
    }
};

}  // namespace

void DrawWidgets(engine::DrawList2D& list, int screenWidth, int screenHeight, FontAtlas& atlas) {
    if (screenWidth < 1 || screenHeight < 1) return;
    LayoutRebuilder::RebuildPending();
    atlas.BeginFrame(engine::Time::frameCount());
    Walker walker{list, atlas, screenWidth, screenHeight};
    static std::vector<engine::SceneObject*> roots;   // kept: a frame allocates nothing for it
    engine::SceneObject::Roots(roots);
    for (engine::SceneObject* root : roots) {
        if (!root || root->IsDestroyed() || !root->activeSelf()) continue;
        walker.Walk(*root, detail::CanvasFrame(*root, screenWidth, screenHeight));
    }
    atlas.ApplyPending();
}

void InstallScreenProducer() {
    // The static's initialiser runs once, so later calls add no second producer.
    static const bool installed = [] {
        engine::ScreenSpaceProducers::Add(
            [](engine::DrawList2D& list, int w, int h) { DrawWidgets(list, w, h, FontAtlas::Default()); },
            engine::ScreenSpaceProducers::kWidgetsOrder);
        return true;
    }();
    (void)installed;
}

}  // namespace ui
