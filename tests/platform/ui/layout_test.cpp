/*
 * Checks how scene objects with layout fields turn into pixel rectangles, how layout groups place
 * their children, and how copies, lookups and bad fields behave. Scenes are written as JSON text,
 * loaded, and read back as screen rectangles. Scene positions count y upwards, while the
 * rectangles measure y down from the top of the screen, so the expected values flip the sign.
 * Marked rebuilds and object destruction take effect as a frame ends, so a test must step the
 * player, or call RebuildNow for a layout, before it checks the result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "ui/layout.h"
#include "ui/view.h"
#include "ui/widgets.h"

#include "ui_scene_fixture.h"

namespace {

class LayoutTest : public UiSceneFixture {
protected:
    // Reads the screen's size at the moment of the call, so a test that changes the resolution
    // must do so before asking for a rectangle. A check against another size calls
    // ui::ScreenRectOf itself and leaves the Screen alone.
    static ui::ScreenRect Rect(engine::SceneObject* o) {
        return ui::ScreenRectOf(*o, engine::Screen::width(), engine::Screen::height());
    }
};

// A macro rather than a function, so that a failure is reported at the line of the check. The
// rectangle is evaluated once into rr, and the do/while lets the whole act as one statement. The
// tolerance is an absolute thousandth of a pixel.
#define EXPECT_RECT(r, X, Y, W, H)          \
    do {                                    \
        const auto rr = (r);                \
        EXPECT_NEAR(rr.x, X, 1e-3);           \
        EXPECT_NEAR(rr.y, Y, 1e-3);           \
        EXPECT_NEAR(rr.width, W, 1e-3);       \
        EXPECT_NEAR(rr.height, H, 1e-3);      \
    } while (0)

// A 1920 x 1080 reference canvas on a 960 x 540 screen: half a pixel per reference pixel.
const char* kCanvas = R"({"name": "Canvas", "components": [
    {"type": "ScreenScaler", "fields": {"referenceResolution": [1920, 1080], "matchWidthOrHeight": 0}}],
  "children": [
    {"name": "TopLeft", "components": [{"type": "LayoutRect", "fields": {
        "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [20, -40], "sizeDelta": [200, 100]}}],
     "children": [
       {"name": "Centre", "components": [{"type": "LayoutRect", "fields": {"sizeDelta": [40, 20]}}]}]},
    {"name": "Inset", "components": [{"type": "LayoutRect", "fields": {
        "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-100, -200]}}]},
    {"name": "Scaled", "components": [{"type": "LayoutRect", "fields": {
        "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [400, 200], "localScale": [0.5, 0.5, 1]}}],
     "children": [
       {"name": "Inner", "components": [{"type": "LayoutRect", "fields": {
           "anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1], "sizeDelta": [100, 100]}}]}]},
    {"name": "NoRect"}
  ]})";

TEST_F(LayoutTest, ScreenRectanglesFollowAnchorsPivotsScalesAndTheCanvasScale) {
    auto* canvas = Load(kCanvas);
    ASSERT_NE(canvas, nullptr);
    EXPECT_RECT(Rect(canvas), 0, 0, 960, 540);
    // Pinned to the top left: 20 right and 40 down in reference pixels become (10, 20), and 200 x
    // 100 becomes 100 x 50.
    EXPECT_RECT(Rect(canvas->FindChild("TopLeft")), 10, 20, 100, 50);
    // With no anchors given, the child sits on its parent's centre: (10 + 50, 20 + 25) is (60,
    // 45), less half of 20 x 10.
    EXPECT_RECT(Rect(canvas->FindChild("TopLeft/Centre")), 50, 40, 20, 10);
    // Stretched anchors make sizeDelta a difference from the parent: 1920 - 100 by 1080 - 200 is
    // 1820 x 880, halved to 910 x 440 and centred.
    EXPECT_RECT(Rect(canvas->FindChild("Inset")), 25, 50, 910, 440);
    // Scaled about its pivot (bottom left), and its child with it.
    EXPECT_RECT(Rect(canvas->FindChild("Scaled")), 0, 490, 100, 50);
    EXPECT_RECT(Rect(canvas->FindChild("Scaled/Inner")), 75, 490, 25, 25);
    // No rectangle: the parent's centre, no size.
    EXPECT_RECT(Rect(canvas->FindChild("NoRect")), 480, 270, 0, 0);
    // The scales multiply down the tree: 0.5 from the canvas times 0.5 from the parent's
    // localScale.
    EXPECT_FLOAT_EQ(Rect(canvas->FindChild("Scaled/Inner")).scaleX, 0.25f);

    // Matching the height on a screen of another shape: 1080 reference rows on 720 pixels.
    canvas->GetComponent<ui::ScreenScaler>()->matchWidthOrHeight = 1;
    // The factor is 720 / 1080 = 2/3, so the offset 20 becomes 40/3. Matching the width would give
    // 1600 / 1920 instead, which is why the two sides of this screen must differ in shape.
    EXPECT_RECT(ui::ScreenRectOf(*canvas->FindChild("TopLeft"), 1600, 720), 40.0f / 3, 80.0f / 3, 400.0f / 3, 200.0f / 3);
    EXPECT_FLOAT_EQ(canvas->GetComponent<ui::ScreenScaler>()->ScaleFactor(1600, 720), 2.0f / 3);
    // Halfway between width (0.5) and height (1) in log space: sqrt(0.5).
    canvas->GetComponent<ui::ScreenScaler>()->matchWidthOrHeight = 0.5f;
    EXPECT_NEAR(canvas->GetComponent<ui::ScreenScaler>()->ScaleFactor(960, 1080), 0.70710678f, 1e-5f);
}

// A 400 x 200 container (reference pixels) with three children 100 x 20, 60 x 30 and 80 x 10.
std::string Group(const std::string& type, const std::string& fields) {
    // Both arguments are spliced in unescaped, so fields must be a complete JSON object. Child b
    // has a corner pivot to show that placement goes by the rectangle's edges and not by its
    // pivot, and the large inactive child would upset every position if a group counted it.
    return R"({"name": "Canvas", "children": [{"name": "Box", "components": [
        {"type": "LayoutRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [400, 200]}},
        {"type": ")" + type + R"(", "fields": )" + fields + R"(}],
      "children": [
        {"name": "a", "components": [{"type": "LayoutRect", "fields": {"sizeDelta": [100, 20]}}]},
        {"name": "b", "components": [{"type": "LayoutRect", "fields": {"sizeDelta": [60, 30], "pivot": [0, 0]}}]},
        {"name": "hidden", "active": false, "components": [{"type": "LayoutRect", "fields": {"sizeDelta": [500, 500]}}]},
        {"name": "c", "components": [{"type": "LayoutRect", "fields": {"sizeDelta": [80, 10]}}]}]}]})";
}

TEST_F(LayoutTest, LayoutGroupsPlaceTheActiveChildrenByAlignmentSpacingAndPadding) {
    // The box has no offset from the top left corner, so the expected rectangles read directly as
    // positions inside it.
    engine::Screen::SetResolution(1000, 1000);   // no canvas scaler: one pixel per reference pixel
    // Padding is ordered left, right, top, bottom. In the LowerRight case the children take 20 +
    // 30 + 10 plus two gaps of 5, which is 70, so the first starts at 200 - 20 - 70 = 110, and its
    // x is 400 - 10 - 100 = 290. A grid replaces the children's own sizes with its cell size.
    struct Case {
        std::string type, fields;
        std::vector<std::array<float, 4>> rects;   // a, b, c
    } cases[] = {
        {"VerticalLayoutGroup", R"({"spacing": 5, "padding": [10, 0, 20, 0]})",
         {{10, 20, 100, 20}, {10, 45, 60, 30}, {10, 80, 80, 10}}},
        {"VerticalLayoutGroup", R"({"spacing": 5, "childAlignment": "LowerRight", "padding": [0, 10, 0, 20]})",
         {{290, 110, 100, 20}, {330, 135, 60, 30}, {310, 170, 80, 10}}},
        {"VerticalLayoutGroup", R"({"childAlignment": 4})",
         {{150, 70, 100, 20}, {170, 90, 60, 30}, {160, 120, 80, 10}}},
        {"HorizontalLayoutGroup", R"({"spacing": 10, "childAlignment": "UpperRight"})",
         {{140, 0, 100, 20}, {250, 0, 60, 30}, {320, 0, 80, 10}}},
        {"HorizontalLayoutGroup", R"({"childAlignment": "MiddleLeft", "padding": [5, 5, 5, 5]})",
         {{5, 90, 100, 20}, {105, 85, 60, 30}, {165, 95, 80, 10}}},
        // Three 150 x 50 cells fit 400 only twice a row.
        {"GridLayoutGroup", R"({"cellSize": [150, 50], "spacing": [10, 4]})",
         {{0, 0, 150, 50}, {160, 0, 150, 50}, {0, 54, 150, 50}}},
        {"GridLayoutGroup", R"({"cellSize": [100, 40], "constraint": "FixedColumnCount", "constraintCount": 1, "childAlignment": "UpperCenter"})",
         {{150, 0, 100, 40}, {150, 40, 100, 40}, {150, 80, 100, 40}}},
        {"GridLayoutGroup", R"({"cellSize": [100, 40], "constraint": "FixedRowCount", "constraintCount": 1, "childAlignment": "LowerLeft"})",
         {{0, 160, 100, 40}, {100, 160, 100, 40}, {200, 160, 100, 40}}},
    };
    for (const auto& c : cases) {
        auto* canvas = Load(Group(c.type, c.fields));
        ASSERT_NE(canvas, nullptr) << c.fields;
        auto* box = canvas->FindChild("Box");
        // Lays the group out at once, so the positions can be read without running a frame.
        ui::LayoutRect::RebuildNow(box->GetComponent<ui::LayoutRect>());
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(c.type + " " + c.fields + " child " + names[i]);
            const auto& e = c.rects[static_cast<std::size_t>(i)];
            EXPECT_RECT(Rect(box->FindChild(names[i])), e[0], e[1], e[2], e[3]);
        }
        // The default centre placement still holds: (200, 100) less half of 500 x 500.
        EXPECT_RECT(Rect(box->FindChild("hidden")), -50, -150, 500, 500);   // left where it was
        engine::SceneObject::Destroy(canvas);
        // Lets the frame end so that the destroyed canvas is really gone before the next case
        // loads its own.
        player_->Step(0.0);
    }
}

TEST_F(LayoutTest, MarkedRebuildsRunOnceAtTheFramesEndAndNewChildrenRelayTheGroupOut) {
    engine::Screen::SetResolution(1000, 1000);
    auto* canvas = Load(Group("VerticalLayoutGroup", R"({"spacing": 0})"));
    auto* box = canvas->FindChild("Box");
    auto* rect = box->GetComponent<ui::LayoutRect>();
    player_->Step(0.01);   // the group marked itself when enabled
    EXPECT_EQ(rect->rebuildCount, 1);
    // The active children stack without gaps, so c starts below a and b at 20 + 30.
    EXPECT_RECT(Rect(box->FindChild("c")), 0, 50, 80, 10);

    ui::LayoutRebuilder::MarkLayoutForRebuild(rect);
    ui::LayoutRebuilder::MarkLayoutForRebuild(rect);
    // Marks are kept per rectangle: two for the same one leave a single pending rebuild.
    EXPECT_EQ(ui::LayoutRebuilder::PendingCount(), 1u);
    EXPECT_EQ(rect->rebuildCount, 1);   // not before the frame ends
    player_->Step(0.01);
    EXPECT_EQ(rect->rebuildCount, 2);
    player_->Step(0.01);
    EXPECT_EQ(rect->rebuildCount, 2);   // nothing changed: no rebuild

    // A copy of a template as the last child is placed under the others at the frame's end,
    // without a mark; so is the end of a destroyed child.
    auto* copy = ui::CloneAsLastChild(*box->FindChild("a"), box);
    EXPECT_EQ(copy->GetSiblingIndex(), static_cast<int>(box->children().size()) - 1);
    player_->Step(0.01);
    EXPECT_EQ(rect->rebuildCount, 3);
    // Below the three active children: 20 + 30 + 10 = 60. The inactive one takes no room here
    // either.
    EXPECT_RECT(Rect(copy), 0, 60, 100, 20);
    engine::SceneObject::Destroy(box->FindChild("a"));
    player_->Step(0.01);
    // The child is only removed as the first frame ends; the second leaves time for the group to
    // close the gap, whichever of the two comes first within a frame.
    player_->Step(0.01);
    EXPECT_RECT(Rect(box->FindChild("b")), 0, 0, 60, 30);
    EXPECT_RECT(Rect(copy), 0, 40, 100, 20);

    // A destroyed rectangle's mark is dropped.
    ui::LayoutRebuilder::MarkLayoutForRebuild(rect);
    engine::SceneObject::Destroy(canvas);
    // The mark stops counting as soon as Destroy is called, before the object itself goes. The
    // step after this must then end the frame without a rebuild of that rectangle.
    EXPECT_EQ(ui::LayoutRebuilder::PendingCount(), 0u);
    player_->Step(0.01);
}

TEST_F(LayoutTest, CopiesKeepTheTemplatesStateAndChildLookupIsByExactName) {
    auto* canvas = Load(R"({"name": "C", "children": [
        {"name": "Content", "children": [{"name": "x"}]},
        {"name": "a/b"},
        {"name": "Template", "active": false, "components": [
            {"type": "Text", "fields": {"text": "t", "color": [1, 0, 0, 1], "fontSize": 20, "alignment": "MiddleRight"}},
            {"type": "RawImage", "fields": {"uvRect": [0, 0, 0.5, 1]}}]}]})");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(ui::DirectChild(*canvas, "Content"), canvas->FindChild("Content"));
    EXPECT_EQ(ui::DirectChild(*canvas, "x"), nullptr);             // not a grandchild
    EXPECT_EQ(ui::DirectChild(*canvas, "Content/x"), nullptr);     // not a path
    // A slash is an ordinary character in this lookup, so a child whose name contains one can be
    // found.
    EXPECT_NE(ui::DirectChild(*canvas, "a/b"), nullptr);

    auto texture = std::make_shared<engine::Texture2D>(8, 32);
    texture->name = "graph";
    auto* tmpl = canvas->FindChild("Template");
    tmpl->GetComponent<ui::RawImage>()->texture = texture;
    auto* holder = ui::DirectChild(*canvas, "Content");
    auto* copy = ui::CloneAsLastChild(*tmpl, holder);
    EXPECT_EQ(copy->parent(), holder);
    EXPECT_EQ(holder->children().back().get(), copy);
    // The template's inactive state is copied too, so whoever clones a hidden template has to
    // activate the copy.
    EXPECT_FALSE(copy->activeSelf());
    auto* text = copy->GetComponent<ui::Text>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fontSize, 20);
    EXPECT_EQ(text->alignment, ui::TextAnchor::MiddleRight);
    EXPECT_FLOAT_EQ(text->color[1], 0.0f);
    auto* raw = copy->GetComponent<ui::RawImage>();
    ASSERT_NE(raw, nullptr);
    // The pointers are equal: the copy shares the template's texture instead of duplicating it.
    EXPECT_EQ(raw->texture, texture);
    EXPECT_FLOAT_EQ(raw->uvRect[2], 0.5f);

    copy->SetActive(true);
    auto views = ui::VisibleWidgets(copy);
    // The views follow the order of the components, Text and then RawImage, and an image's view
    // carries its texture's name as text.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].kind, ui::WidgetKind::RawImage);
    EXPECT_EQ(views[1].text, "graph");

    // Destruction waits for the frame's end; the lookup passes over what is going.
    engine::SceneObject::Destroy(holder);
    EXPECT_EQ(ui::DirectChild(*canvas, "Content"), nullptr);
    // The going child still counts among the children until the frame ends, so the list and the
    // lookup disagree for a while.
    EXPECT_EQ(canvas->children().size(), 3u);
    // The holder goes here and takes the copy beneath it along, so holder, copy, text and raw must
    // not be used after this step.
    player_->Step(0.01);
    EXPECT_EQ(canvas->children().size(), 2u);
}

TEST_F(LayoutTest, MalformedLayoutFieldsMakeTheSceneMalformed) {
    // One fault per entry: a wrong array length, a wrong type, an unknown name or a number out of
    // range. An alignment may be given as a number, as 4 is in the group cases, but 9 is refused.
    const char* cases[] = {
        R"({"type": "LayoutRect", "fields": {"anchorMin": [0]}})",
        R"({"type": "LayoutRect", "fields": {"pivot": "centre"}})",
        R"({"type": "VerticalLayoutGroup", "fields": {"childAlignment": "Middle"}})",
        R"({"type": "HorizontalLayoutGroup", "fields": {"childAlignment": 9}})",
        R"({"type": "VerticalLayoutGroup", "fields": {"padding": [1, 2, 3]}})",
        R"({"type": "GridLayoutGroup", "fields": {"constraint": "Fixed"}})",
        R"({"type": "GridLayoutGroup", "fields": {"constraintCount": 0}})",
        R"({"type": "Text", "fields": {"fontSize": 1.5}})",
        R"({"type": "Text", "fields": {"color": [1, 1, 1]}})",
        R"({"type": "RawImage", "fields": {"uvRect": [0, 0, 1, "x"]}})",
    };
    for (const char* component : cases) {
        const std::string scene = std::string(R"({"name": "T", "objects": [{"name": "a", "components": [)") + component + "]}]}";
        // The error must come out of instantiation itself; the component's text is printed to tell
        // which entry was accepted.
        EXPECT_THROW(engine::SceneManager::InstantiateText(scene), std::runtime_error) << component;
    }
}

}  // namespace
