/*
 * Turns the recorded calls of a pass into clipped rectangles and text, in one forward walk over
 * them. DrawFrame keeps a stack of clips that starts with the whole screen: the begin of a window
 * or scroll view pushes its rectangle cut to the current clip, and an end pops one. Positions come
 * ready in screen pixels from each call's screenRect, while sizes such as the title height are
 * scaled here by the factor that ScaleOf recovers from the call. The atlas frame must begin before
 * text is measured or drawn, and ApplyPending follows the walk.
 */
#include "gui/draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/utf8.h"
#include "engine/player.h"

namespace gui {

namespace {

// The sizes the recorder places controls with (gui.cpp), in GUI units.
constexpr float kTitleHeight = 20.0f;
constexpr float kScrollBarWidth = 16.0f;
constexpr int kDefaultFontSize = 14;
constexpr float kFieldPadding = 3.0f;

constexpr engine::Color32 kWindowColor{20, 22, 28, 224};
constexpr engine::Color32 kTitleColor{52, 58, 74, 242};
constexpr engine::Color32 kTextColor{235, 235, 235, 255};
constexpr engine::Color32 kFieldColor{6, 6, 8, 235};
constexpr engine::Color32 kBorderColor{90, 94, 106, 255};
constexpr engine::Color32 kFocusColor{120, 170, 240, 255};
constexpr engine::Color32 kSelectionColor{60, 100, 170, 200};
constexpr engine::Color32 kTrackColor{38, 40, 46, 230};
constexpr engine::Color32 kThumbColor{110, 114, 126, 255};

// The pass's matrix is not recorded, so its scale is read back from how much the rectangle grew: a
// height of 20 recorded as 40 pixels gives 2. A zero height falls back to the width, and an empty
// rectangle to 1, which avoids a division by zero.
float ScaleOf(const GuiCall& c) {
    if (c.rect.height > 0) return c.screenRect.height / c.rect.height;
    if (c.rect.width > 0) return c.screenRect.width / c.rect.width;
    return 1.0f;
}

ui::Clip ClipOf(const Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

ui::TextStyle StyleOf(const GuiCall& c, float scale) {
    ui::TextStyle style;
    // Rounded to whole pixels, halves away from zero: the default 14 at scale 1.25 is 17.5 and
    // becomes 18.
    style.pixelSize = static_cast<int>(std::lround(static_cast<float>(c.fontSize > 0 ? c.fontSize : kDefaultFontSize) * scale));
    style.color = c.textColor.value_or(kTextColor);
    return style;
}

// The edges lie inside the rectangle and are drawn after the fill, so the border does not enlarge
// the box.
void Box(engine::DrawList2D& list, const Rect& r, engine::Color32 fill, engine::Color32 border, float line, const ui::Clip& clip) {
    ui::AddClipped(list, nullptr, r.x, r.y, r.width, r.height, 0, 0, 0, 0, fill, clip);
    if (line <= 0) return;
    ui::AddClipped(list, nullptr, r.x, r.y, r.width, line, 0, 0, 0, 0, border, clip);
    ui::AddClipped(list, nullptr, r.x, r.y + r.height - line, r.width, line, 0, 0, 0, 0, border, clip);
    ui::AddClipped(list, nullptr, r.x, r.y, line, r.height, 0, 0, 0, 0, border, clip);
    ui::AddClipped(list, nullptr, r.x + r.width - line, r.y, line, r.height, 0, 0, 0, 0, border, clip);
}

// The lowest screen edge of what a scroll view opened at `begin` holds.
float ContentBottom(const std::vector<GuiCall>& calls, std::size_t begin) {
    float bottom = calls[begin].screenRect.y;
    int open = 0;
    for (std::size_t i = begin + 1; i < calls.size(); ++i) {
        const auto& c = calls[i];
        if (c.kind == CallKind::BeginScrollView || c.kind == CallKind::Window) ++open;
        if (c.kind == CallKind::EndScrollView || c.kind == CallKind::EndWindow) {
            // With nothing nested open, this end closes the view itself. A view that was left open
            // stops at the EndWindow around it or at the end of the record.
            if (open == 0) break;
            --open;
            continue;
        }
        bottom = std::max(bottom, c.screenRect.y + c.screenRect.height);
    }
    return bottom;
}

void ScrollBar(engine::DrawList2D& list, const std::vector<GuiCall>& calls, std::size_t i, const ui::Clip& clip) {
    const GuiCall& c = calls[i];
    const float s = ScaleOf(c);
    const Rect& v = c.screenRect;
    const float w = std::min(kScrollBarWidth * s, v.width);
    const Rect track{v.x + v.width - w, v.y, w, v.height};
    ui::AddClipped(list, nullptr, track.x, track.y, track.width, track.height, 0, 0, 0, 0, kTrackColor, clip);
    const float scroll = c.scrollPosition.y * s;
    // The contents were recorded already moved up by the scroll, so it is added back. With the
    // view at y 100 and 200 high, a scroll of 50 and the lowest edge at 450, this gives 450 + 50 -
    // 100 = 400. The thumb is then 200 * 200 / 400 = 100 high and sits 50 / 200 * 100 = 25 below
    // the top.
    const float content = ContentBottom(calls, i) + scroll - v.y;   // the content's height
    // Past this return the content is taller than the view, so neither division below can be by
    // zero.
    if (content <= v.height || v.height <= 0) return;
    const float thumb = std::max(std::min(10.0f * s, v.height), v.height * v.height / content);
    const float at = std::clamp(scroll / (content - v.height), 0.0f, 1.0f) * (v.height - thumb);
    ui::AddClipped(list, nullptr, track.x + 2 * s, track.y + at, std::max(0.0f, track.width - 4 * s), thumb, 0, 0, 0, 0,
                   kThumbColor, clip);
}

void Field(engine::DrawList2D& list, ui::FontAtlas& atlas, const GuiCall& c, const ui::Clip& clip) {
    const float s = ScaleOf(c);
    const Rect& r = c.screenRect;
    Box(list, r, kFieldColor, c.focused ? kFocusColor : kBorderColor, std::max(1.0f, std::round(s)), clip);
    const ui::Clip inner = clip.Intersect(ClipOf(r));
    ui::TextStyle style = StyleOf(c, s);
    style.alignment = ui::TextAnchor::MiddleLeft;
    style.wrap = false;
    const float pad = kFieldPadding * s;
    const float x = r.x + pad;
    if (c.focused) {
        const int len = static_cast<int>(core::utf8::Length(c.text));
        const int cursor = std::clamp(c.cursorIndex, 0, len), select = std::clamp(c.selectIndex, 0, len);
        // Cursor positions count code points, so the x of one is the width of the text before it,
        // measured in the same style as the text drawn below.
        auto offset = [&](int index) {
            return index == 0 ? 0.0f
                              : ui::MeasureText(atlas, core::utf8::Substring(c.text, 0, static_cast<std::size_t>(index)), 0, style).width;
        };
        const float cx = x + offset(cursor);
        const float lineHeight = atlas.Metrics(style.pixelSize).lineHeight;
        const float top = r.y + (r.height - lineHeight) * 0.5f;
        // Drawn before the text, so the text stays on top of the selection.
        if (select != cursor) {
            const float sx = x + offset(select);
            ui::AddClipped(list, nullptr, std::min(cx, sx), top, std::abs(cx - sx), lineHeight, 0, 0, 0, 0, kSelectionColor, inner);
        }
        ui::DrawText(list, atlas, c.text, x, r.y, std::max(0.0f, r.width - 2 * pad), r.height, style, inner);
        ui::AddClipped(list, nullptr, std::round(cx), top, std::max(1.0f, std::round(s)), lineHeight, 0, 0, 0, 0, style.color, inner);
    } else {
        ui::DrawText(list, atlas, c.text, x, r.y, std::max(0.0f, r.width - 2 * pad), r.height, style, inner);
    }
}

}  // namespace

void DrawFrame(const GuiFrame& frame, engine::DrawList2D& list, int screenWidth, int screenHeight, ui::FontAtlas& atlas) {
    if (screenWidth < 1 || screenHeight < 1 || frame.calls.empty()) return;
    atlas.BeginFrame(engine::Time::frameCount());
    static std::vector<ui::Clip> clips;   // main thread only; reused each frame
    clips.assign(1, ui::Clip{0, 0, static_cast<float>(screenWidth), static_cast<float>(screenHeight)});
    const auto& calls = frame.calls;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const GuiCall& c = calls[i];
        // Refers into the stack, and a push may move its elements: a case that pushes must do so
        // after its last use of clip.
        const ui::Clip& clip = clips.back();
        const Rect& r = c.screenRect;
        switch (c.kind) {
            case CallKind::Window: {
                const float s = ScaleOf(c);
                ui::AddClipped(list, nullptr, r.x, r.y, r.width, r.height, 0, 0, 0, 0, kWindowColor, clip);
                const float title = std::min(kTitleHeight * s, r.height);
                ui::AddClipped(list, nullptr, r.x, r.y, r.width, title, 0, 0, 0, 0, kTitleColor, clip);
                ui::TextStyle style = StyleOf(c, s);
                style.alignment = ui::TextAnchor::MiddleCenter;
                style.wrap = false;
                ui::DrawText(list, atlas, c.text, r.x, r.y, r.width, title, style, clip.Intersect(ClipOf(r)));
                clips.push_back(clip.Intersect(ClipOf(r)));
                break;
            }
            case CallKind::BeginScrollView:
                if (c.alwaysShowVertical) ScrollBar(list, calls, i, clip);
                clips.push_back(clip.Intersect(ClipOf(r)));
                break;
            case CallKind::EndWindow:
            case CallKind::EndScrollView:
                // The screen's clip stays at the bottom, so back() is valid even with more ends
                // than begins.
                if (clips.size() > 1) clips.pop_back();
                break;
            case CallKind::Label:
                ui::DrawText(list, atlas, c.text, r.x, r.y, r.width, r.height, StyleOf(c, ScaleOf(c)), clip);
                break;
            case CallKind::TextField:
                Field(list, atlas, c, clip);
                break;
        }
    }
    atlas.ApplyPending();
}

}  // namespace gui
