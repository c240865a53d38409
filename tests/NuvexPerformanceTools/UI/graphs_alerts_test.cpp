// The overlay's graphs, pixel by pixel, and its alerts, frame by frame.
#include "overlay_fixture.h"

#include "engine/scene_events.h"

using namespace overlaytest;
using V = std::vector<std::string>;

namespace {

// A component that alerts are bound to in the scene.
struct AlertProbe : engine::Component {
    static inline V* journal = nullptr;
    static inline int frame = 0;
    void Note(const char* what) { journal->push_back(std::string(what) + "@" + std::to_string(frame)); }
    void HitA() { Note("A"); }
    void HitB() { Note("B"); }
    void HitC() { Note("C"); }
};

class GraphsAlertsTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        engine::ComponentRegistry::Instance().Register<AlertProbe>("AlertProbe");
        for (const char* m : {"HitA", "HitB", "HitC"}) {
            const std::string name = m;
            engine::SceneMethods::Register("AlertProbe", name, [name](engine::Component& c) {
                auto& p = static_cast<AlertProbe&>(c);
                if (name == "HitA") p.HitA();
                else if (name == "HitB") p.HitB();
                else p.HitC();
            });
        }
        AlertProbe::journal = &journal;
    }
    void TearDown() override {
        OverlayTest::TearDown();
        engine::ComponentRegistry::Instance().Unregister("AlertProbe");
    }
    void FrameNo(int n, double dt) {
        AlertProbe::frame = n;
        Frame(dt);
    }
    V journal;
};

const engine::Color32 kBar{0, 255, 0, 255};

// The height of a column's bar, or -1 when the column is not one bar from the bottom row up
// in the line colour over transparent black.
int BarHeight(const engine::Texture2D& t, int x) {
    int h = 0;
    while (h < t.height() && t.GetPixel(x, h) == kBar) ++h;
    for (int y = h; y < t.height(); ++y)
        if (!(t.GetPixel(x, y) == engine::Color32{})) return -1;
    return h;
}

std::vector<int> Bars(const engine::Texture2D& t) {
    std::vector<int> out;
    for (int x = 0; x < t.width(); ++x) out.push_back(BarHeight(t, x));
    return out;
}

const engine::Texture2D& GraphTexture(int index) {
    auto* graphs = engine::SceneObject::Find("Canvas/Overlay/Graphs");
    auto* image = graphs->children().at(index)->GetComponent<ui::RawImage>();
    return *image->texture;
}

TEST_F(GraphsAlertsTest, GraphsDrawOneBarPerSampleOldestLeftNeverIntoTheTopRow) {
    Play();
    NuvexFpsCounter* counter = Load({.profile = Profile({{"graphsToShow", {0, 1}},
                                                        {"graphResolution", 8},
                                                        {"graphUpdateInterval", 0.05},
                                                        {"graphMaxFps", 16},
                                                        {"graphMaxFrametime", 300},
                                                        {"realtimeUpdateInterval", 0}})});
    const engine::Texture2D& fps = GraphTexture(0);
    const engine::Texture2D& frametime = GraphTexture(1);
    EXPECT_EQ(fps.width(), 8);
    EXPECT_EQ(fps.height(), 32);
    EXPECT_EQ(Bars(fps), (std::vector<int>(8, 0)));
    auto* caption = engine::SceneObject::Find("Canvas/Overlay/Graphs")->children()[0]->FindChild("Caption")->GetComponent<ui::Text>();
    EXPECT_EQ(caption->text, "FPS");
    EXPECT_EQ(caption->color, (ui::Color{0, 1, 0, 1}));

    // 16 fps fills the scale (31 rows, clamped); 4 fps is 8 rows. 62.5 ms of 300 is 6 rows, 250 ms 26.
    for (double dt : {0.0625, 0.0625, 0.0625, 0.25, 0.25}) Frame(dt);
    EXPECT_EQ(Bars(fps), (std::vector<int>{31, 31, 31, 8, 8, 0, 0, 0}));
    EXPECT_EQ(Bars(frametime), (std::vector<int>{6, 6, 6, 26, 26, 0, 0, 0}));
    EXPECT_EQ(fps.appliedVersion(), 5u);   // one upload per redraw
    // A full history drops its oldest samples: the bars move left.
    for (int i = 0; i < 4; ++i) Frame(0.0625);
    EXPECT_EQ(Bars(fps), (std::vector<int>{31, 31, 8, 8, 31, 31, 31, 31}));
    EXPECT_EQ(Bars(frametime), (std::vector<int>{6, 6, 26, 26, 6, 6, 6, 6}));

    // A scale top of 0 is taken as 1 ms: every frame time of 1 ms or more fills the scale.
    counter->activeProfile->graphMaxFrametime = 0;
    counter->OnSettingsChanged();
    Frame(0.0625);
    EXPECT_EQ(Bars(GraphTexture(1)), (std::vector<int>{31, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GraphsAlertsTest, AFrametimeTopOfZeroLoadedFromTheSceneDrawsAtOneMillisecond) {
    Play();
    Load({.profile = Profile({{"graphsToShow", {1}}, {"graphResolution", 4}, {"graphUpdateInterval", 0.05},
                              {"graphMaxFrametime", 0}, {"realtimeUpdateInterval", 0}})});
    // 2 ms frames: a full bar at a 1 ms top (1 row at the default 50).
    for (int i = 0; i < 30; ++i) Frame(0.002);
    EXPECT_EQ(Bars(GraphTexture(0)), (std::vector<int>{31, 0, 0, 0}));
}

TEST_F(GraphsAlertsTest, AGraphTemplateWithoutARawImageBuildsNoGraph) {
    SceneOptions options;
    options.counterFields = {{"graphTemplate", "/Templates/Line"}};
    NuvexFpsCounter* counter = Load(options);
    EXPECT_EQ(counter->GraphCount(), 0u);
}

TEST_F(GraphsAlertsTest, AlertsFireTheirBoundMethodsAndRestForTheirCooldownFrameByFrame) {
    auto bind = [](const char* object, const char* component, const char* method) {
        return Json{{"object", object}, {"component", component}, {"method", method}};
    };
    SceneOptions options;
    options.extraRoots = Json::array({Json{{"name", "Probe"}, {"components", Json::array({Json{{"type", "AlertProbe"}}})}}});
    options.counterFields = {
        {"performanceAlerts",
         Json::array({
             // Frame rate below 30: also in the first frame, before any real-time sample.
             Json{{"metric", 0}, {"condition", 0}, {"threshold", 30}, {"cooldownSeconds", 5},
                  {"onAlertTriggered", {bind("/Probe", "AlertProbe", "HitA"), bind("", "NuvexFpsCounter", "StartLogging"),
                                        bind("/Probe", "Missing", "HitA")}}},
             // Frame time above 100 ms with no rest.
             Json{{"metric", 1}, {"condition", 1}, {"threshold", 100}, {"cooldownSeconds", 0},
                  {"onAlertTriggered", {bind("/Probe", "AlertProbe", "HitB")}}},
             // Off, with a rest running.
             Json{{"isEnabled", false}, {"metric", 1}, {"condition", 1}, {"threshold", -1}, {"currentCooldown", 1},
                  {"onAlertTriggered", {bind("/Probe", "AlertProbe", "HitC")}}},
             // A metric and a condition outside their enumerations never fire.
             Json{{"metric", 9}, {"condition", 0}, {"threshold", 1e9}, {"onAlertTriggered", {bind("/Probe", "AlertProbe", "HitC")}}},
             Json{{"metric", 1}, {"condition", 7}, {"threshold", -1}, {"onAlertTriggered", {bind("/Probe", "AlertProbe", "HitC")}}},
         })}};
    Play();
    LogCapture log;
    NuvexFpsCounter* counter = Load(options);
    FrameNo(1, 0.0625);   // shorter than the real-time interval: the frame rate is still 0
    EXPECT_EQ(journal, V{"A@1"});
    EXPECT_TRUE(counter->IsLogging());
    EXPECT_EQ(log.warnings.size(), 1u);   // the binding to a missing component
    for (int n = 2; n <= 50; ++n) FrameNo(n, 0.125);

    V a, b;
    for (auto& e : journal) (e[0] == 'A' ? a : b).push_back(e);
    // 40 frames of 0.125 s bring the 5 s rest to exactly 0 in frame 41, which is still skipped.
    EXPECT_EQ(a, (V{"A@1", "A@42"}));
    V everyFrame;
    for (int n = 2; n <= 50; ++n) everyFrame.push_back("B@" + std::to_string(n));
    EXPECT_EQ(b, everyFrame);
    // The disabled alert's rest ran out (once at or below 0 it is not reduced further).
    EXPECT_FLOAT_EQ(counter->performanceAlerts[2].currentCooldown, 1.0f - 0.0625f - 8 * 0.125f);
    EXPECT_EQ(counter->performanceAlerts[3].currentCooldown, 0.0f);
}

}  // namespace
