/*
 * Computes where UI objects lie on screen and keeps the children of layout groups in place.
 * Geometry runs from a canvas down: CanvasFrame starts a frame, ChildFrame nests a LayoutRect in
 * its parent's, and ToScreen turns the result into pixels with y down. Placement is deferred: a
 * mark adds a LayoutRect to a shared list, and RebuildPending, called by a frame hook and before
 * drawing, first marks groups whose children changed, then lets the marked rectangles' enabled
 * groups write their children's anchors, sizes and positions. The shared lists hold weak
 * references, so destroyed objects drop out.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/utf8.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "ui/internal.h"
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

// ----- marked rebuilds -----
struct Pending {
    // Held without duplicates in the order of marking. A rectangle destroyed before its turn comes
    // back null, which RebuildNow ignores.
    std::vector<engine::Weak<LayoutRect>> rects;
    std::vector<engine::Weak<LayoutGroup>> groups;   // every enabled group seen, to notice changed children
};

Pending& Marks() {
    static Pending pending;
    return pending;
}

// The rebuilds run at the end of every frame of the current Player (a new Player gets a new
// hook); the UI drawing runs them too, before it reads the rectangles.
void EnsureFrameHook() {
    // After this returns, the hook's closure holds the one strong reference to the token, so no
    // second hook is added while it lives. Without a current Player nothing is installed, and a
    // later mark tries again.
    static std::weak_ptr<int> alive;
    if (!alive.expired()) return;
    auto* player = engine::Player::Current();
    if (!player) return;
    auto token = std::make_shared<int>(0);
    alive = token;
    player->AddHook(engine::FramePhase::Gui, [token] { LayoutRebuilder::RebuildPending(); });
}

// The active, live direct children: the ones a group places.
std::vector<engine::SceneObject*> PlacedChildren(const engine::SceneObject& object) {
    std::vector<engine::SceneObject*> out;
    for (const auto& child : object.children())
        if (child && !child->IsDestroyed() && child->activeSelf()) out.push_back(child.get());
    return out;
}

// An order-sensitive hash of the children's addresses, with the same filter as PlacedChildren.
// Adding, removing, switching or reordering a child gives another value, barring a collision; a
// mere change of size does not, so that needs a call to MarkLayoutForRebuild.
std::uint64_t Signature(const engine::SceneObject& object) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& child : object.children()) {
        if (!child || child->IsDestroyed() || !child->activeSelf()) continue;
        h = (h ^ reinterpret_cast<std::uintptr_t>(child.get())) * 1099511628211ull;
    }
    return h;
}

// Puts a child's top-left corner at (left, top) below the parent's top-left corner.
void PlaceChild(LayoutRect& child, float left, float top, float width, float height) {
    // Equal anchors leave no stretch between them, so sizeDelta below is the child's full size.
    // The child's own anchors are overwritten.
    child.anchorMin = {0.0f, 1.0f};
    child.anchorMax = {0.0f, 1.0f};
    child.sizeDelta = {width, height};
    // The position is that of the pivot, with y up: left 10, width 100 and pivot 0.5 give x = 60;
    // top 20, height 40 and pivot 0.5 give y = -40.
    child.anchoredPosition = {left + child.pivot[0] * width, -(top + (1.0f - child.pivot[1]) * height)};
}

}  // namespace

// ----- geometry -----
namespace detail {

bool IsCanvas(const engine::SceneObject& object) {
    return !object.parent() || object.GetComponent<ScreenScaler>() != nullptr;
}

// The origin stays at 0, 0 and the canvas's own LayoutRect takes no part. A screen 1920 wide at
// factor 1.5 is 1280 units wide, which sx turns back into 1920 pixels. ScaleFactor never returns
// 0, so the divisions hold.
Frame CanvasFrame(const engine::SceneObject& canvas, int screenWidth, int screenHeight) {
    const auto* scaler = canvas.GetComponent<ScreenScaler>();
    const float f = scaler ? scaler->ScaleFactor(screenWidth, screenHeight) : 1.0f;
    Frame frame;
    frame.sx = frame.sy = f;
    frame.x1 = static_cast<float>(screenWidth) / f;
    frame.y1 = static_cast<float>(screenHeight) / f;
    return frame;
}

Frame ChildFrame(const Frame& parent, const LayoutRect* rect) {
    static const LayoutRect defaults;
    const LayoutRect& r = rect ? *rect : defaults;
    const float pw = parent.x1 - parent.x0, ph = parent.y1 - parent.y0;
    // Along x, with a parent from 0 to 800, both anchors and the pivot at 0.5, sizeDelta 200 and
    // anchoredPosition 10: minX and maxX are 400, w is 200, px is 410, and the own rectangle runs
    // from -100 to 100.
    const float minX = parent.x0 + r.anchorMin[0] * pw, minY = parent.y0 + r.anchorMin[1] * ph;
    const float maxX = parent.x0 + r.anchorMax[0] * pw, maxY = parent.y0 + r.anchorMax[1] * ph;
    const float w = maxX - minX + r.sizeDelta[0], h = maxY - minY + r.sizeDelta[1];
    const float px = minX + (maxX - minX) * r.pivot[0] + r.anchoredPosition[0];
    const float py = minY + (maxY - minY) * r.pivot[1] + r.anchoredPosition[1];
    Frame f;
    // The pivot moves by the parent's scale alone; localScale enters just below, so it grows the
    // rectangle about the pivot without shifting it.
    f.ox = parent.ox + parent.sx * px;
    f.oy = parent.oy + parent.sy * py;
    f.sx = parent.sx * r.localScale[0];
    f.sy = parent.sy * r.localScale[1];
    f.x0 = -r.pivot[0] * w;
    f.x1 = (1.0f - r.pivot[0]) * w;
    f.y0 = -r.pivot[1] * h;
    f.y1 = (1.0f - r.pivot[1]) * h;
    return f;
}

Frame FrameOf(const engine::SceneObject& object, int screenWidth, int screenHeight) {
    if (IsCanvas(object)) return CanvasFrame(object, screenWidth, screenHeight);
    // IsCanvas is true for an object without a parent, so the recursion ends before a null one.
    const Frame parent = FrameOf(*object.parent(), screenWidth, screenHeight);
    return ChildFrame(parent, object.GetComponent<LayoutRect>());
}

ScreenRect ToScreen(const Frame& f, int screenHeight) {
    const float ax = f.ox + f.sx * f.x0, bx = f.ox + f.sx * f.x1;
    const float ay = f.oy + f.sy * f.y0, by = f.oy + f.sy * f.y1;
    ScreenRect r;
    // A negative scale swaps the edges, hence min, max and abs. For y, a top edge at 700 on a
    // screen 720 high becomes 20 from the top.
    r.x = std::min(ax, bx);
    r.width = std::abs(bx - ax);
    r.y = static_cast<float>(screenHeight) - std::max(ay, by);
    r.height = std::abs(by - ay);
    r.scaleX = std::abs(f.sx);
    r.scaleY = std::abs(f.sy);
    return r;
}

}  // namespace detail

ScreenRect ScreenRectOf(const engine::SceneObject& object, int screenWidth, int screenHeight) {
    return detail::ToScreen(detail::FrameOf(object, screenWidth, screenHeight), screenHeight);
}

std::array<float, 2> RectSize(const engine::SceneObject& object) {
    const auto f = detail::FrameOf(object, engine::Screen::width(), engine::Screen::height());
    return {f.x1 - f.x0, f.y1 - f.y0};
}

float ScreenScaler::ScaleFactor(int screenWidth, int screenHeight) const {
    const float rw = referenceResolution[0], rh = referenceResolution[1];
    if (!(rw > 0) || !(rh > 0) || screenWidth < 1 || screenHeight < 1) return 1.0f;
    const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    // Blending logarithms makes opposite ratios cancel: twice the reference width and half its
    // height at match 0.5 give lw = 1, lh = -1 and a factor of 1, where averaging the ratios would
    // give 1.25.
    const float lw = std::log2(static_cast<float>(screenWidth) / rw);
    const float lh = std::log2(static_cast<float>(screenHeight) / rh);
    const float f = std::exp2(lw + (lh - lw) * m);
    return std::isfinite(f) && f > 0 ? f : 1.0f;
}

// ----- LayoutRect -----
LayoutRect* LayoutRect::Of(engine::SceneObject* object) {
    // Adds the component when it is missing, so asking for a rectangle can change the object.
    if (!object) return nullptr;
    if (auto* rect = object->GetComponent<LayoutRect>()) return rect;
    return object->AddComponent<LayoutRect>();
}

void LayoutRect::RebuildNow(LayoutRect* rect) {
    if (!rect || rect->IsDestroyed()) return;
    ++rect->rebuildCount;
    rect->lastRebuildOrder = ++RebuildOrder();
    auto* object = rect->gameObject();
    if (!object) return;
    // The width is set before the group below runs, as its SetLayout reads it through RectSize.
    // With a longest caption of 8, glyphWidth 10 and padding 5, sizeDelta[0] is 90.
    if (rect->glyphWidth > 0.0f) {
        std::size_t widest = CaptionLength(*object);
        for (auto& child : object->children()) widest = std::max(widest, CaptionLength(*child));
        rect->sizeDelta[0] = static_cast<float>(widest) * rect->glyphWidth + 2.0f * rect->padding;
    }
    if (auto* group = object->GetComponent<LayoutGroup>(); group && group->enabled()) {
        group->SetLayout(*rect);
        // Remembers the children just placed, so RebuildPending leaves the group alone until they
        // change.
        group->placedSignature = Signature(*object);
    }
}

void LayoutRect::ReadFields(const nlohmann::ordered_json& fields) {
    Numbers(fields, "LayoutRect", "anchorMin", anchorMin);
    Numbers(fields, "LayoutRect", "anchorMax", anchorMax);
    Numbers(fields, "LayoutRect", "pivot", pivot);
    Numbers(fields, "LayoutRect", "anchoredPosition", anchoredPosition);
    Numbers(fields, "LayoutRect", "sizeDelta", sizeDelta);
    Numbers(fields, "LayoutRect", "localScale", localScale);
    ReadNumber(fields, "LayoutRect", "glyphWidth", glyphWidth);
    ReadNumber(fields, "LayoutRect", "padding", padding);
}

void TextureImage::UseNativeSize() {
    // Takes one pixel as one local unit. The anchors' stretch, if they differ, still adds to this
    // size.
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
        // Checked as long long before narrowing to int. Up to the limit of 16777216 a float holds
        // whole numbers exactly, so UseNativeSize loses nothing from a size read here.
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

// ----- layout groups -----
void LayoutGroup::OnEnable() {
    auto& marks = Marks();
    bool known = false;
    // A group stays listed while disabled, so enabling it again must not add it twice.
    for (auto& g : marks.groups) known = known || g.get() == this;
    if (!known) marks.groups.push_back(WeakSelf<LayoutGroup>());
    LayoutRebuilder::MarkLayoutForRebuild(LayoutRect::Of(gameObject()));
}

void LayoutGroup::ReadFields(const nlohmann::ordered_json& fields) {
    const char* owner = "LayoutGroup";
    std::array<float, 4> p{padding.left, padding.right, padding.top, padding.bottom};
    Numbers(fields, owner, "padding", p);
    padding = RectOffset{p[0], p[1], p[2], p[3]};
    ReadTextAnchor(fields, owner, "childAlignment", childAlignment);
}

void HorizontalOrVerticalLayoutGroup::ReadFields(const nlohmann::ordered_json& fields) {
    LayoutGroup::ReadFields(fields);
    ReadNumber(fields, "LayoutGroup", "spacing", spacing);
}

void HorizontalOrVerticalLayoutGroup::Place(LayoutRect& own, bool horizontal) {
    auto* object = own.gameObject();
    if (!object) return;
    const auto size = RectSize(*object);
    const float roomW = size[0] - padding.left - padding.right;
    const float roomH = size[1] - padding.top - padding.bottom;
    const auto children = PlacedChildren(*object);
    std::vector<LayoutRect*> rects;
    rects.reserve(children.size());
    float along = 0;
    for (auto* child : children) {
        // sizeDelta counts as the child's size, since PlaceChild gives it equal anchors;
        // localScale is not counted.
        rects.push_back(LayoutRect::Of(child));
        along += horizontal ? rects.back()->sizeDelta[0] : rects.back()->sizeDelta[1];
    }
    if (!rects.empty()) along += spacing * static_cast<float>(rects.size() - 1);
    const float hx = HorizontalFraction(childAlignment), vy = VerticalFraction(childAlignment);
    // Free space is split by the alignment fraction: a room of 300 with three children of 80 and
    // spacing 10 uses 260, so a fraction of 0.5 starts 20 past the padding. Children that need
    // more than the room make the free space negative and spill over.
    float cursor = horizontal ? padding.left + (roomW - along) * hx : padding.top + (roomH - along) * vy;
    for (auto* r : rects) {
        const float w = r->sizeDelta[0], h = r->sizeDelta[1];
        if (horizontal) {
            PlaceChild(*r, cursor, padding.top + (roomH - h) * vy, w, h);
            cursor += w + spacing;
        } else {
            PlaceChild(*r, padding.left + (roomW - w) * hx, cursor, w, h);
            cursor += h + spacing;
        }
    }
}

void GridLayoutGroup::ReadFields(const nlohmann::ordered_json& fields) {
    LayoutGroup::ReadFields(fields);
    Numbers(fields, "GridLayoutGroup", "cellSize", cellSize);
    Numbers(fields, "GridLayoutGroup", "spacing", spacing);
    if (auto* v = Field(fields, "constraint")) {
        // An index in this list is cast to the enum, so the order must follow Constraint.
        static const char* names[] = {"Flexible", "FixedColumnCount", "FixedRowCount"};
        int value = -1;
        if (v->is_string()) {
            for (int i = 0; i < 3; ++i)
                if (v->get<std::string>() == names[i]) value = i;
        } else if (v->is_number_integer() && v->get<long long>() >= 0 && v->get<long long>() <= 2) {
            value = v->get<int>();
        }
        if (value < 0)
            throw std::runtime_error("GridLayoutGroup: field \"constraint\" must be Flexible, FixedColumnCount or FixedRowCount");
        constraint = static_cast<Constraint>(value);
    }
    if (auto* v = Field(fields, "constraintCount")) {
        if (!v->is_number_integer() || v->get<long long>() < 1 || v->get<long long>() > 1 << 20)
            throw std::runtime_error("GridLayoutGroup: field \"constraintCount\" must be a whole number of at least 1");
        constraintCount = v->get<int>();
    }
}

void GridLayoutGroup::SetLayout(LayoutRect& own) {
    auto* object = own.gameObject();
    if (!object) return;
    const auto children = PlacedChildren(*object);
    // The clamp below needs n to be at least 1.
    if (children.empty()) return;
    const auto size = RectSize(*object);
    const float roomW = size[0] - padding.left - padding.right;
    const float roomH = size[1] - padding.top - padding.bottom;
    const int n = static_cast<int>(children.size());
    const int count = std::max(1, constraintCount);
    int columns = 1;
    switch (constraint) {
        case Constraint::FixedColumnCount: columns = count; break;
        // Rounded up: 7 children in 3 rows need 3 columns. Filling goes row by row, so the count
        // is an upper limit: 4 children with 3 rows make 2 columns and just 2 rows.
        case Constraint::FixedRowCount: columns = (n + count - 1) / count; break;
        case Constraint::Flexible: {
            // A run of k cells with the gaps between them takes k steps less one spacing, hence
            // the spacing added to the room: 320 with cells of 100 and spacing 10 gives 330 / 110
            // = 3. A step of 0 or less puts the children in one row.
            const float step = cellSize[0] + spacing[0];
            // A hair of slack so that a room of exactly k cells takes k.
            columns = step > 0 ? static_cast<int>(std::floor((roomW + spacing[0] + 0.001f) / step)) : n;
            break;
        }
    }
    // A narrow room can give 0 columns; a wide one more than there are children, and cutting to n
    // aligns the cells in use, not empty ones.
    columns = std::clamp(columns, 1, n);
    const int rows = (n + columns - 1) / columns;
    const float blockW = static_cast<float>(columns) * cellSize[0] + static_cast<float>(columns - 1) * spacing[0];
    const float blockH = static_cast<float>(rows) * cellSize[1] + static_cast<float>(rows - 1) * spacing[1];
    const float left = padding.left + (roomW - blockW) * HorizontalFraction(childAlignment);
    const float top = padding.top + (roomH - blockH) * VerticalFraction(childAlignment);
    for (int i = 0; i < n; ++i) {
        // With 3 columns, child 4 lands in column 1, row 1. The cell size replaces the child's
        // own.
        const int col = i % columns, row = i / columns;
        PlaceChild(*LayoutRect::Of(children[static_cast<std::size_t>(i)]),
                   left + static_cast<float>(col) * (cellSize[0] + spacing[0]),
                   top + static_cast<float>(row) * (cellSize[1] + spacing[1]), cellSize[0], cellSize[1]);
    }
}

// ----- marked rebuilds -----
void LayoutRebuilder::MarkLayoutForRebuild(LayoutRect* rect) {
    if (!rect || rect->IsDestroyed()) return;
    EnsureFrameHook();
    auto& rects = Marks().rects;
    for (auto& r : rects)
        if (r.get() == rect) return;
    rects.push_back(rect->WeakSelf<LayoutRect>());
}

void LayoutRebuilder::RebuildPending() {
    auto& marks = Marks();
    std::erase_if(marks.groups, [](const engine::Weak<LayoutGroup>& g) { return !g; });
    for (auto& weak : marks.groups) {
        LayoutGroup* g = weak.get();
        auto* object = g ? g->gameObject() : nullptr;
        if (object && g->enabled() && object->activeInHierarchy() && Signature(*object) != g->placedSignature)
            MarkLayoutForRebuild(LayoutRect::Of(object));
    }
    // Taken out first, so a mark made during a rebuild goes to the fresh list and waits for the
    // next call instead of disturbing this loop.
    auto batch = std::move(marks.rects);
    marks.rects.clear();
    for (auto& weak : batch) LayoutRect::RebuildNow(weak.get());
}

std::size_t LayoutRebuilder::PendingCount() {
    // Rectangles destroyed since their mark are not counted, nor are groups whose changed children
    // have yet to be noticed.
    std::size_t n = 0;
    for (auto& r : Marks().rects) n += r ? 1 : 0;
    return n;
}

void RegisterLayoutComponents() {
    auto& registry = engine::ComponentRegistry::Instance();
    // The Has checks let this run more than once and keep a type already registered under the
    // name.
    if (!registry.Has("LayoutRect")) registry.Register<LayoutRect>("LayoutRect");
    if (!registry.Has("TextureImage")) registry.Register<TextureImage>("TextureImage");
    if (!registry.Has("ScreenScaler")) registry.Register<ScreenScaler>("ScreenScaler");
    if (!registry.Has("HorizontalLayoutGroup")) registry.Register<HorizontalLayoutGroup>("HorizontalLayoutGroup");
    if (!registry.Has("VerticalLayoutGroup")) registry.Register<VerticalLayoutGroup>("VerticalLayoutGroup");
    if (!registry.Has("GridLayoutGroup")) registry.Register<GridLayoutGroup>("GridLayoutGroup");
}

}  // namespace ui
