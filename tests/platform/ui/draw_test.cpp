#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/graphics.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "ui/draw.h"
#include "ui/layout.h"
#include "ui/text.h"
#include "ui/widgets.h"

#include "ui_scene_fixture.h"

namespace {

struct Quad {
    float x0, y0, x1, y1, u0, v0, u1, v1;
    engine::Color32 color;
    const engine::Texture2D* texture;
};

// The rectangles of a list in drawing order, with the texture of their command.
std::vector<Quad> Quads(const engine::DrawList2D& list) {
    std::vector<Quad> out;
    for (const auto& cmd : list.commands) {
        for (std::uint32_t i = cmd.firstIndex; i < cmd.firstIndex + cmd.indexCount; i += 6) {
            const auto& a = list.vertices[list.indices[i]];
            const auto& c = list.vertices[list.indices[i + 2]];
            out.push_back({a.x, a.y, c.x, c.y, a.u, a.v, c.u, c.v, a.color, cmd.texture});
        }
    }
    return out;
}

bool IsGlyph(const Quad& q, ui::FontAtlas& atlas) {
    for (std::size_t i = 0; i < atlas.pageCount(); ++i)
        if (q.texture == atlas.page(i)) return true;
    return false;
}

std::vector<Quad> Glyphs(const engine::DrawList2D& list, ui::FontAtlas& atlas) {
    auto all = Quads(list);
    std::vector<Quad> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Quad& q) { return IsGlyph(q, atlas); });
    return out;
}

// Distinct text rows: glyph centres more than half a line apart start another row.
std::size_t Rows(const std::vector<Quad>& glyphs, float lineHeight) {
    std::vector<float> centres;
    for (const auto& g : glyphs) centres.push_back((g.y0 + g.y1) / 2);
    std::sort(centres.begin(), centres.end());
    std::size_t rows = 0;
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (i == 0 || centres[i] - centres[i - 1] > lineHeight / 2) ++rows;
    return rows;
}

class DrawTest : public UiSceneFixture {
protected:
    void SetUp() override {
        UiSceneFixture::SetUp();
        ASSERT_TRUE(atlas_.ok()) << atlas_.error();
    }
    engine::DrawList2D Draw() {
        engine::DrawList2D list;
        ui::DrawWidgets(list, 960, 540, atlas_);
        return list;
    }
    ui::FontAtlas atlas_{ui::FontAtlas::DefaultFontPaths()};
};

// A 1920 x 1080 canvas on a 960 x 540 screen.
const char* kScene = R"({"name": "Canvas", "components": [{"type": "ScreenScaler", "fields": {"referenceResolution": [1920, 1080]}}],
  "children": [
    {"name": "Panel", "components": [
        {"type": "LayoutRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [100, -100], "sizeDelta": [800, 400]}},
        {"type": "Image", "fields": {"color": [1, 0, 0, 0.5]}}],
     "children": [
       {"name": "Bar", "components": [
           {"type": "LayoutRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0, 0], "sizeDelta": [0, 40]}},
           {"type": "Slider", "fields": {"value": 0.25, "fillColor": [0, 1, 0, 1], "backgroundColor": [0, 0, 0, 1]}}]},
       {"name": "Graph", "components": [
           {"type": "LayoutRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [200, 64]}},
           {"type": "RawImage", "fields": {"uvRect": [0, 0, 0.5, 1]}}]},
       {"name": "Hidden", "active": false, "components": [{"type": "Image"}]},
       {"name": "Closed", "components": [{"type": "LayoutRect", "fields": {"localScale": [0, 0, 1], "sizeDelta": [100, 100]}}],
        "children": [{"name": "Inside", "components": [{"type": "Image"}]}]},
       {"name": "Label", "components": [
           {"type": "LayoutRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
           {"type": "Text", "fields": {"text": "Hi 下载", "fontSize": 40, "color": [0, 0, 1, 1], "alignment": "MiddleRight"}}]}]}]})";

TEST_F(DrawTest, WidgetsDrawInTheirScreenRectanglesInTreeOrder) {
    auto* canvas = Load(kScene);
    ASSERT_NE(canvas, nullptr);
    auto texture = std::make_shared<engine::Texture2D>(16, 32);
    canvas->FindChild("Panel/Graph")->GetComponent<ui::RawImage>()->texture = texture;

    auto list = Draw();
    auto quads = Quads(list);
    auto glyphs = Glyphs(list, atlas_);
    ASSERT_EQ(quads.size(), 4u + glyphs.size());   // panel, bar, its fill, graph, then the text
    // The panel: reference (100, 100) 800 x 400 from the top left is (50, 50) 400 x 200.
    const auto& panel = quads[0];
    EXPECT_FLOAT_EQ(panel.x0, 50);
    EXPECT_FLOAT_EQ(panel.y0, 50);
    EXPECT_FLOAT_EQ(panel.x1, 450);
    EXPECT_FLOAT_EQ(panel.y1, 250);
    EXPECT_EQ(panel.color, (engine::Color32{255, 0, 0, 128}));
    EXPECT_EQ(panel.texture, nullptr);
    // The bar along the panel's bottom, 20 pixels high, filled to a quarter.
    EXPECT_FLOAT_EQ(quads[1].y0, 230);
    EXPECT_FLOAT_EQ(quads[1].x1, 450);
    EXPECT_EQ(quads[1].color, (engine::Color32{0, 0, 0, 255}));
    EXPECT_FLOAT_EQ(quads[2].x1 - quads[2].x0, 100);
    EXPECT_EQ(quads[2].color, (engine::Color32{0, 255, 0, 255}));
    // The graph shows the left half of its texture, its top row at the top.
    EXPECT_EQ(quads[3].texture, texture.get());
    EXPECT_FLOAT_EQ(quads[3].x1 - quads[3].x0, 100);
    EXPECT_FLOAT_EQ(quads[3].y1 - quads[3].y0, 32);
    EXPECT_FLOAT_EQ(quads[3].u1, 0.5f);
    EXPECT_FLOAT_EQ(quads[3].v0, 1.0f);
    EXPECT_FLOAT_EQ(quads[3].v1, 0.0f);

    // The text: four visible characters (the blank has no picture) at 20 pixels, blue,
    // on one line, ending at the panel's right edge and centred on its height.
    ASSERT_EQ(glyphs.size(), 4u);
    float left = 1e9f, right = 0, top = 1e9f, bottom = 0;
    for (const auto& g : glyphs) {
        EXPECT_EQ(g.color, (engine::Color32{0, 0, 255, 255}));
        left = std::min(left, g.x0);
        right = std::max(right, g.x1);
        top = std::min(top, g.y0);
        bottom = std::max(bottom, g.y1);
    }
    EXPECT_NEAR(right, 450, 3);
    EXPECT_GT(left, 300);
    EXPECT_NEAR((top + bottom) / 2, 150, 6);
    EXPECT_LE(bottom - top, 24);
    EXPECT_GE(bottom - top, 14);
    // The Chinese characters come from the CJK face: wide, square-ish pictures.
    EXPECT_GE(glyphs[3].x1 - glyphs[3].x0, 14);

    // Moving the panel and hiding the bar is seen in the next drawing.
    canvas->FindChild("Panel/Bar")->SetActive(false);
    ui::LayoutRect::Of(canvas->FindChild("Panel"))->anchoredPosition = {0, 0};
    canvas->FindChild("Panel")->GetComponent<ui::Image>()->SetEnabled(false);
    list = Draw();
    quads = Quads(list);
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(quads[0].texture, texture.get());
    EXPECT_FLOAT_EQ(quads[0].x0, 0);
    EXPECT_FLOAT_EQ(quads[0].y0, 0);
}

TEST_F(DrawTest, TextWrapsAtBlanksAndBetweenChineseCharactersAndKeepsItsLines) {
    const ui::FontMetrics m = atlas_.Metrics(20);
    ASSERT_GT(m.lineHeight, 20);
    ui::TextStyle style;
    style.pixelSize = 20;
    struct Case {
        const char* text;
        float width;
        bool wrap;
        int lines;
    } cases[] = {
        {"alpha beta gamma", 0, true, 1},        // no width: one line
        {"alpha beta gamma", 90, true, 3},       // a word a line
        {"alpha beta gamma", 90, false, 1},
        {"alpha\nbeta\n\ngamma", 0, true, 4},    // an empty line between two breaks
        {"正在下载资源", 45, true, 3},            // two characters a line, no blanks needed
        {"abcdefghijklmnopqrstuvwxyz", 60, true, 0},   // a word wider than the line is broken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        style.wrap = c.wrap;
        const auto size = ui::MeasureText(atlas_, c.text, c.width, style);
        // 0: as many lines as the unbroken width needs, at least.
        const int lines = c.lines ? c.lines
                                  : static_cast<int>(std::ceil(ui::MeasureText(atlas_, c.text, 0, style).width / c.width));
        if (c.lines) EXPECT_EQ(size.lines, lines);
        else EXPECT_GE(size.lines, lines);
        EXPECT_FLOAT_EQ(size.height, m.lineHeight * static_cast<float>(size.lines));
        if (c.wrap && c.width > 0) {
            EXPECT_LE(size.width, c.width);
        }
        engine::DrawList2D list;
        ui::DrawText(list, atlas_, c.text, 0, 0, c.width, 0, style);
        const bool emptyLine = std::string(c.text).find("\n\n") != std::string::npos;
        EXPECT_EQ(Rows(Glyphs(list, atlas_), m.lineHeight), static_cast<std::size_t>(size.lines - emptyLine));
    }

    // Cut to a clip: nothing crosses it, and a glyph cut in half keeps its texture's half.
    engine::DrawList2D list;
    style.wrap = false;
    ui::DrawText(list, atlas_, "MMMM", 0, 0, 0, 0, style);
    const auto whole = Glyphs(list, atlas_);
    ASSERT_EQ(whole.size(), 4u);
    const float cut = (whole[1].x0 + whole[1].x1) / 2;
    list.Clear();
    ui::DrawText(list, atlas_, "MMMM", 0, 0, 0, 0, style, ui::Clip{0, 0, cut, 100});
    const auto clipped = Glyphs(list, atlas_);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_FLOAT_EQ(clipped[1].x1, cut);
    EXPECT_FLOAT_EQ(clipped[1].u1, (whole[1].u0 + whole[1].u1) / 2);
}

TEST_F(DrawTest, GlyphsAreRasterisedOnceAndAFullAtlasStartsOverAtTheNextFrame) {
    ui::TextStyle style;
    style.pixelSize = 18;
    engine::DrawList2D list;
    atlas_.BeginFrame(1);
    ui::DrawText(list, atlas_, "资源版本请求失败 abc", 0, 0, 0, 0, style);
    atlas_.ApplyPending();
    const std::size_t glyphs = atlas_.glyphCount();
    ASSERT_EQ(atlas_.pageCount(), 1u);
    const auto version = atlas_.page(0)->appliedVersion();
    EXPECT_EQ(version, 1u);
    // The next frames with the same text add nothing and upload nothing.
    for (int frame = 2; frame < 5; ++frame) {
        list.Clear();
        atlas_.BeginFrame(frame);
        ui::DrawText(list, atlas_, "资源版本请求失败 abc", 0, 0, 0, 0, style);
        atlas_.ApplyPending();
    }
    EXPECT_EQ(atlas_.glyphCount(), glyphs);
    EXPECT_EQ(atlas_.page(0)->appliedVersion(), version);
    // The page holds the glyphs' coverage in alpha, white, on a transparent page.
    const auto g = Glyphs(list, atlas_);
    ASSERT_FALSE(g.empty());
    const auto* page = atlas_.page(0);
    int covered = 0;
    for (const auto& px : page->GetPixels32()) {
        EXPECT_EQ(px.r, 255);
        covered += px.a > 128;
    }
    EXPECT_GT(covered, 100);

    // A tiny atlas: one 64 x 64 page cannot hold 26 glyphs of 24 pixels.
    ui::FontAtlas tiny(ui::FontAtlas::DefaultFontPaths(), 64, 1);
    style.pixelSize = 24;
    tiny.BeginFrame(1);
    list.Clear();
    ui::DrawText(list, tiny, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0, 0, 0, style);
    const auto drawn = Glyphs(list, tiny).size();
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, 26u);
    EXPECT_EQ(tiny.resets(), 0u);
    tiny.BeginFrame(1);   // the same frame: no start-over between two producers
    EXPECT_EQ(tiny.resets(), 0u);
    tiny.BeginFrame(2);
    EXPECT_EQ(tiny.resets(), 1u);
    list.Clear();
    ui::DrawText(list, tiny, "AB", 0, 0, 0, 0, style);
    EXPECT_EQ(Glyphs(list, tiny).size(), 2u);
}

TEST_F(DrawTest, MissingFontsAreReportedByPathAndDrawNoText) {
    ui::FontAtlas none({"/nonexistent/Font.ttf"});
    EXPECT_FALSE(none.ok());
    EXPECT_NE(none.error().find("/nonexistent/Font.ttf"), std::string::npos);
    engine::DrawList2D list;
    const auto size = ui::DrawText(list, none, "text", 0, 0, 100, 20, ui::TextStyle{});
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(size.lines, 0);

    // One font of two missing: the other still draws, and the missing one is named.
    ui::FontAtlas half({"/nonexistent/Cjk.ttc", ui::FontAtlas::DefaultFontPaths()[0]});
    EXPECT_TRUE(half.ok());
    EXPECT_NE(half.error().find("/nonexistent/Cjk.ttc"), std::string::npos);
    ui::DrawText(list, half, "ok", 0, 0, 100, 20, ui::TextStyle{});
    EXPECT_EQ(Glyphs(list, half).size(), 2u);
}

TEST_F(DrawTest, MarkedLayoutIsRebuiltBeforeTheWidgetsAreDrawn) {
    auto* canvas = Load(R"({"name": "C", "children": [{"name": "Box", "components": [
        {"type": "LayoutRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 300]}},
        {"type": "VerticalLayoutGroup", "fields": {"spacing": 10}}],
      "children": [{"name": "Line", "components": [
          {"type": "LayoutRect", "fields": {"sizeDelta": [100, 20]}}, {"type": "Image"}]}]}]})");
    auto* box = canvas->FindChild("Box");
    ui::CloneAsLastChild(*box->FindChild("Line"), box);
    auto quads = Quads(Draw());   // the group's rebuild is due: it runs first
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_FLOAT_EQ(quads[0].y0, 0);
    EXPECT_FLOAT_EQ(quads[1].y0, 30);
}

TEST_F(DrawTest, TheWidgetProducerIsInstalledOnceAndDrawsThroughTheProducers) {
    ui::RegisterComponents();   // a second time: still one producer
    Load(R"({"name": "C", "children": [{"name": "I", "components": [
        {"type": "LayoutRect", "fields": {"sizeDelta": [10, 10]}}, {"type": "Image"}]}]})");
    engine::DrawList2D list;
    engine::ScreenSpaceProducers::BuildAll(list, 960, 540);
    const auto quads = Quads(list);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].x0, 475);
    EXPECT_FLOAT_EQ(quads[0].y0, 265);
}

}  // namespace
