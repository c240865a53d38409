// The performance overlay as a person sees it: the overlay of the demo's game scene (1280x720,
// canvas scaled from 1920x1080) drawn by the render pipeline's UI pass and read back. Its
// performance lines stand in the top-left corner in the threshold colours of the frame rate
// the manual clock gives, the frame-time graph's bars in the top-right corner, nowhere else,
// and the bars grow with the frame time as the graph's scale says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "StartBoot/Registration.h"
#include "platform/render/render_fixture.h"

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 720;
// The overlay, its containers and templates as in the game scene; a profile showing the
// frame-time graph only, on a 50 ms scale.
constexpr const char* kScene = R"json({"name":"Bench","objects":[{"name":"PerformanceOverlay","active":true,"components":[{"type":"ScreenScaler","fields":{"referenceResolution":[1920,1080]}},{"type":"NuvexFpsCounter","fields":{"activeProfile":{"$type":"PerformanceProfile","performanceMetricsAlignment":0,"systemInfoAlignment":2,"graphsAlignment":1,"graphsToShow":[1],"graphUpdateInterval":0.1,"graphMaxFrametime":50,"realtimeUpdateInterval":0.1,"statsUpdateInterval":1.0},"performanceMetricsContainer":"PerformanceMetrics","graphsContainer":"Graphs","systemInfoContainer":"SystemInfo","metricTextTemplate":"Templates/MetricLine","systemInfoTextTemplate":"Templates/SystemInfoLine","graphTemplate":"Templates/Graph"}}],"children":[{"name":"PerformanceMetrics","components":[{"type":"LayoutRect","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,1],"anchoredPosition":[16,-16],"sizeDelta":[470,404]}},{"type":"Image","fields":{"color":[0.02,0.03,0.05,0.6]}},{"type":"VerticalLayoutGroup","fields":{"padding":[12,12,8,8],"spacing":2}}]},{"name":"Graphs","components":[{"type":"LayoutRect","fields":{"anchorMin":[1,1],"anchorMax":[1,1],"pivot":[1,1],"anchoredPosition":[-16,-16],"sizeDelta":[536,212]}},{"type":"Image","fields":{"color":[0.02,0.03,0.05,0.6]}},{"type":"VerticalLayoutGroup","fields":{"padding":[12,12,34,8],"spacing":34}}]},{"name":"SystemInfo","components":[{"type":"LayoutRect","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[16,16],"sizeDelta":[1000,232]}},{"type":"Image","fields":{"color":[0.02,0.03,0.05,0.6]}},{"type":"VerticalLayoutGroup","fields":{"padding":[12,12,8,8],"spacing":2}}]},{"name":"Templates","active":false,"children":[{"name":"MetricLine","components":[{"type":"LayoutRect","fields":{"sizeDelta":[446,26]}},{"type":"Text","fields":{"text":"","fontSize":20,"wordWrap":false}}]},{"name":"SystemInfoLine","components":[{"type":"LayoutRect","fields":{"sizeDelta":[976,22]}},{"type":"Text","fields":{"text":"","fontSize":16,"wordWrap":false,"color":[0.8,0.85,0.9,1]}}]},{"name":"Graph","components":[{"type":"LayoutRect","fields":{"sizeDelta":[512,64]}},{"type":"RawImage"}],"children":[{"name":"Caption","components":[{"type":"LayoutRect","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,0],"anchoredPosition":[0,4],"sizeDelta":[300,22]}},{"type":"Text","fields":{"text":"","fontSize":16}}]}]}]}]}]})json";

struct Rgb {
    int r, g, b;
};
bool Near(const engine::Color32& c, Rgb want, int tolerance) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance && std::abs(c.b - want.b) <= tolerance;
}

constexpr Rgb kThresholdGreen{26, 204, 26}, kThresholdRed{204, 51, 26}, kGraphGreen{0, 255, 0};

class OverlayPixels : public render_test::RenderFixture {
protected:
    void SetUp() override {
        width_ = kScreenWidth;
        height_ = kScreenHeight;
        RenderFixture::SetUp();
        RegisterQuorvComponents();
        engine::SceneManager::InstantiateText(kScene);
        player_->RunFrame();
    }
    void Run(int frames, double dt) {
        for (int i = 0; i < frames; ++i) player_->Step(dt);
    }
    // Pixels of a colour, in the four quarters of the frame (top left, top right, bottom left,
    // bottom right), and the tallest run of it in one column of the top-right quarter.
    struct Count {
        int quarter[4] = {0, 0, 0, 0};
        int tallestTopRight = 0;
    };
    Count CountOf(Rgb colour, int tolerance) {
        const auto pixels = Pixels();
        const int w = width_, h = height_;
        Count c;
        for (int x = 0; x < w; ++x) {
            int run = 0;
            for (int y = 0; y < h; ++y) {
                const bool hit = Near(pixels[static_cast<std::size_t>(y) * w + x], colour, tolerance);
                if (hit) ++c.quarter[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
                run = hit ? run + 1 : 0;
                if (x >= w / 2 && y < h / 2) c.tallestTopRight = std::max(c.tallestTopRight, run);
            }
        }
        return c;
    }
};

TEST_F(OverlayPixels, LinesInTheirCornerInThresholdColoursAndTheGraphsBarsFollowTheFrameTime) {
    // 60 frames a second: the frame-rate lines green; bars of 16.7 ms on a 50 ms scale.
    Run(150, 1.0 / 60.0);
    const Count green60 = CountOf(kThresholdGreen, 12), red60 = CountOf(kThresholdRed, 12), bars60 = CountOf(kGraphGreen, 8);
    EXPECT_GT(green60.quarter[0], 100);
    EXPECT_EQ(green60.quarter[1] + green60.quarter[2] + green60.quarter[3], 0);
    EXPECT_LT(red60.quarter[0], 10);
    EXPECT_GT(bars60.quarter[1], 100);
    EXPECT_EQ(bars60.quarter[0] + bars60.quarter[2] + bars60.quarter[3], 0);

    // 25 frames a second: red lines; bars of 40 ms.
    Run(150, 1.0 / 25.0);
    const Count red25 = CountOf(kThresholdRed, 12), bars25 = CountOf(kGraphGreen, 8);
    EXPECT_GT(red25.quarter[0], 100);
    EXPECT_EQ(red25.quarter[1] + red25.quarter[2] + red25.quarter[3], 0);
    // A bar is floor(t / 50 ms x 32) rows of the graph's texture, drawn scaled: 10 rows at
    // 16.7 ms, 25 rows at 40 ms.
    ASSERT_GT(bars60.tallestTopRight, 0);
    EXPECT_NEAR(static_cast<double>(bars25.tallestTopRight) / bars60.tallestTopRight, 25.0 / 10.0, 0.15)
        << bars25.tallestTopRight << " against " << bars60.tallestTopRight;
    // The picture, for a person to look at: on failure, or when asked for.
    if (HasFailure() || std::getenv("QUORV_KEEP_PICTURES")) pipeline().WriteScreenshot("overlay_pixels.png");
}

}  // namespace
