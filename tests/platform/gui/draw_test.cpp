#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/graphics.h"
#include "engine/object.h"
#include "engine/player.h"
#include "gui/draw.h"
#include "gui/gui.h"
#include "ui/text.h"

namespace {

struct Drawer : engine::Component {
    std::function<void()> draw;
    void OnGUI() override {
        if (draw) draw();
    }
};

struct Quad {
    float x0, y0, x1, y1;
    engine::Color32 color;
    const engine::Texture2D* texture;
};

std::vector<Quad> Quads(const engine::DrawList2D& list) {
    std::vector<Quad> out;
    for (const auto& cmd : list.commands)
        for (std::uint32_t i = cmd.firstIndex; i < cmd.firstIndex + cmd.indexCount; i += 6) {
            const auto& a = list.vertices[list.indices[i]];
            const auto& c = list.vertices[list.indices[i + 2]];
            out.push_back({a.x, a.y, c.x, c.y, a.color, cmd.texture});
        }
    return out;
}

class GuiDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Screen::SetResolution(960, 540);
        gui::ResetForTesting();
        player_ = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        drawer_ = engine::SceneObject::Create("Drawer")->AddComponent<Drawer>();
        player_->Step(0);
        ASSERT_TRUE(atlas_.ok()) << atlas_.error();
    }
    void TearDown() override {
        player_.reset();
        gui::ResetForTesting();
        engine::Screen::ResetForTesting();
    }
    bool IsGlyph(const Quad& q) {
        for (std::size_t i = 0; i < atlas_.pageCount(); ++i)
            if (q.texture == atlas_.page(i)) return true;
        return false;
    }
    engine::DrawList2D DrawLast() {
        engine::DrawList2D list;
        gui::DrawFrame(gui::LastFrame(), list, 960, 540, atlas_);
        return list;
    }
    std::unique_ptr<engine::Player> player_;
    Drawer* drawer_ = nullptr;
    ui::FontAtlas atlas_{ui::FontAtlas::DefaultFontPaths()};
};

// The console's shape: a window with a scroll view of a long text and a named field.
TEST_F(GuiDrawTest, AWindowDrawsItsPanelTitleClippedScrollTextAndFocusedField) {
    std::string log;
    for (int i = 0; i < 60; ++i) log += "line " + std::to_string(i) + (i < 59 ? "\n" : "");
    std::string input = "help";
    drawer_->draw = [&] {
        gui::GUI::Window(50, gui::Rect{0, 0, 600, 300}, [&](int) {
            gui::GUILayout::BeginScrollView(gui::Vector2{0, 400}, false, true);
            gui::GUILayout::Label(log);
            gui::GUILayout::EndScrollView();
            gui::GUI::SetNextControlName("input");
            input = gui::GUILayout::TextField(input);
            gui::GUI::FocusControl("input");
        }, "Console");
    };
    player_->Step(1.0 / 60);
    player_->Step(1.0 / 60);   // the field has had the focus since the last pass

    const auto frame = gui::LastFrame();
    const gui::GuiCall* view = nullptr;
    const gui::GuiCall* field = nullptr;
    for (const auto& c : frame.calls) {
        if (c.kind == gui::CallKind::BeginScrollView) view = &c;
        if (c.kind == gui::CallKind::TextField) field = &c;
    }
    ASSERT_TRUE(view && field);
    ASSERT_TRUE(field->focused);

    const auto quads = Quads(DrawLast());
    ASSERT_GE(quads.size(), 3u);
    // The panel, then the title bar along its top.
    EXPECT_FLOAT_EQ(quads[0].x1, 600);
    EXPECT_FLOAT_EQ(quads[0].y1, 300);
    EXPECT_FLOAT_EQ(quads[1].y1 - quads[1].y0, 20);
    EXPECT_EQ(quads[0].texture, nullptr);

    int title = 0, inView = 0, inField = 0;
    bool scrollBar = false, caret = false;
    const auto& v = view->screenRect;
    const auto& f = field->screenRect;
    for (std::size_t i = 2; i < quads.size(); ++i) {
        const auto& q = quads[i];
        if (!IsGlyph(q)) {
            scrollBar = scrollBar || (q.x0 == v.x + v.width - 16 && q.y0 == v.y && q.y1 == v.y + v.height);
            // The caret: one pixel wide, inside the field's border, at the cursor.
            caret = caret || (q.x1 - q.x0 == 1 && q.x0 >= f.x + 2 + 9 * field->cursorIndex && q.x1 < f.x + f.width - 2 &&
                              q.y0 > f.y && q.y1 < f.y + f.height);
            continue;
        }
        if (q.y1 <= 20) {
            ++title;
            EXPECT_GT(q.x0, 250);   // centred
            EXPECT_LT(q.x1, 350);
        } else if (q.y0 >= f.y) {
            ++inField;
        } else {
            ++inView;
            // Nothing of the scrolled text leaves the view.
            EXPECT_GE(q.y0, v.y);
            EXPECT_LE(q.y1, v.y + v.height);
            EXPECT_LE(q.x1, v.x + v.width);
        }
    }
    EXPECT_EQ(title, 7);     // "Console"
    EXPECT_EQ(inField, 4);   // "help"
    EXPECT_GT(inView, 0);
    EXPECT_LT(inView, 60 * 5);   // far from all of the 60 lines
    EXPECT_TRUE(scrollBar);
    EXPECT_TRUE(caret);
}

TEST_F(GuiDrawTest, LabelsFollowThePassTransformationAndNothingIsDrawnForAnEmptyPass) {
    drawer_->draw = [&] {
        gui::GUI::SetMatrix(gui::Matrix4x4::Scale({2, 2, 1}));
        gui::GUIStyle style;
        style.fontSize = 15;
        gui::GUI::Label(gui::Rect{10, 10, 800, 370}, "log 日志", style);
    };
    player_->Step(1.0 / 60);
    auto quads = Quads(DrawLast());
    ASSERT_EQ(quads.size(), 5u);
    float top = 1e9f, bottom = 0;
    for (const auto& q : quads) {
        EXPECT_TRUE(IsGlyph(q));
        EXPECT_GE(q.x0, 20);
        top = std::min(top, q.y0);
        bottom = std::max(bottom, q.y1);
    }
    EXPECT_GE(top, 20);
    EXPECT_GE(bottom - top, 22);   // 30-pixel glyphs, not 15
    EXPECT_LE(bottom - top, 36);

    // Nothing drew: nothing to draw, also through the producers.
    drawer_->draw = nullptr;
    player_->Step(1.0 / 60);
    EXPECT_TRUE(DrawLast().empty());
    engine::DrawList2D list;
    engine::ScreenSpaceProducers::BuildAll(list, 960, 540);
    EXPECT_TRUE(list.empty());
}

// A style's text colour is what its text is drawn in, a text field's caret too; without one,
// the skin's. Windows draw their title in the skin's window style.
TEST_F(GuiDrawTest, TextIsDrawnInItsStylesTextColour) {
    const engine::Color32 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    gui::GUI::skin().window.textColor = blue;
    drawer_->draw = [&] {
        gui::GUIStyle redText, greenText;
        redText.textColor = red;
        greenText.textColor = green;
        gui::GUI::Label(gui::Rect{10, 10, 200, 40}, "12", redText);
        gui::GUI::Label(gui::Rect{10, 60, 200, 40}, "34");
        gui::GUI::SetNextControlName("field");
        gui::GUI::TextField(gui::Rect{10, 110, 200, 40}, "56", greenText);
        gui::GUI::FocusControl("field");
        gui::GUI::Window(1, gui::Rect{300, 0, 200, 100}, nullptr, "78");
    };
    player_->Step(1.0 / 60);
    player_->Step(1.0 / 60);   // the field has had the focus since the last pass: its caret shows
    int redLabel = 0, skinLabel = 0, greenField = 0, greenCaret = 0, blueTitle = 0;
    for (const auto& q : Quads(DrawLast())) {
        if (!IsGlyph(q)) {
            greenCaret += q.x1 - q.x0 == 1 && q.y0 > 110 && q.y1 < 150 && q.color == green;
        } else if (q.x0 >= 300) {
            blueTitle += q.color == blue;
        } else if (q.y0 < 50) {
            redLabel += q.color == red;
        } else if (q.y0 < 100) {
            skinLabel += q.color.r == q.color.g && q.color.g == q.color.b && q.color.r > 200;
        } else {
            greenField += q.color == green;
        }
    }
    EXPECT_EQ(redLabel, 2);
    EXPECT_EQ(skinLabel, 2);
    EXPECT_EQ(greenField, 2);
    EXPECT_EQ(greenCaret, 1);
    EXPECT_EQ(blueTitle, 2);
}

// The widgets' layer draws first, the GUI over it, whatever order they were installed in.
TEST_F(GuiDrawTest, TheGuiIsDrawnOverTheWidgetsLayer) {
    std::vector<std::string> order;
    const int early = engine::ScreenSpaceProducers::Add([&](engine::DrawList2D&, int, int) { order.push_back("widgets"); },
                                                        engine::ScreenSpaceProducers::kWidgetsOrder);
    drawer_->draw = [] { gui::GUI::Label(gui::Rect{0, 0, 100, 20}, "x"); };
    player_->Step(1.0 / 60);   // the GUI's producer was installed before this one
    const int late = engine::ScreenSpaceProducers::Add([&](engine::DrawList2D& list, int, int) {
        order.push_back(list.empty() ? "base" : "after gui");
    }, engine::ScreenSpaceProducers::kDefaultOrder);
    engine::DrawList2D list;
    engine::ScreenSpaceProducers::BuildAll(list, 960, 540);
    EXPECT_EQ(order, (std::vector<std::string>{"base", "widgets"}));
    EXPECT_FALSE(list.empty());   // the GUI's label, last
    engine::ScreenSpaceProducers::Remove(early);
    engine::ScreenSpaceProducers::Remove(late);
}

}  // namespace
