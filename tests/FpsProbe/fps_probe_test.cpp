/*
 * Checks a frame-rate display against a clock the test moves by hand, so that the expected rates
 * are plain divisions. The component counts frames, publishes a rate when a window of half a
 * second closes, and draws it as a label. An averaging run takes its lowest and highest values
 * from the published rate but its mean from the frames and time of the run, and logs that mean as
 * an error. Application, screen and gui state is shared by the process, so the fixture resets it
 * before and after a test.
 */
#include <gtest/gtest.h>

#include <optional>

#include <memory>
#include <string>
#include <vector>

#include "FpsProbe/MirtFPS2.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/object.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "gui/gui.h"
#include "support/log_capture.h"

namespace {

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::ResetForTesting();
        engine::Screen::ResetForTesting();
        gui::ResetForTesting();
        clock = std::make_shared<engine::ManualClock>();
        player = std::make_unique<engine::Player>(clock);
        // The capture starts before the component is created, so errors from its start would be
        // seen too.
        log.emplace();
        object = engine::SceneObject::Create("Probe");
        probe = object->AddComponent<MirtFPS2>();
        player->Step(0);   // Start and the first Update at t = 0
    }
    void TearDown() override {
        log.reset();
        player.reset();
        gui::ResetForTesting();
        engine::Screen::ResetForTesting();
        engine::Application::ResetForTesting();
    }
    void Frames(int n, double dt) {
        for (int i = 0; i < n; ++i) player->Step(dt);
    }
    std::vector<gui::GuiCall> Labels() const {
        std::vector<gui::GuiCall> out;
        for (auto& c : gui::LastFrame().calls)
            if (c.kind == gui::CallKind::Label) out.push_back(c);
        return out;
    }

    std::shared_ptr<engine::ManualClock> clock;
    std::unique_ptr<engine::Player> player;
    std::shared_ptr<engine::SceneObject> object;
    MirtFPS2* probe = nullptr;
    std::optional<testsupport::LogCapture> log;
    std::vector<std::string> Errors() const { return log ? log->Messages(core::LogType::Error) : std::vector<std::string>{}; }
};

TEST_F(ProbeTest, UncapsTheFrameRate) {
    EXPECT_EQ(engine::QualitySettings::vSyncCount(), 0);
    EXPECT_EQ(engine::Application::targetFrameRate(), 600);
    // Vertical sync is switched on first, so the 0 below is the work of SetQuality and not left
    // over from the start.
    engine::QualitySettings::SetVSyncCount(1);
    probe->SetQuality();
    EXPECT_EQ(engine::QualitySettings::vSyncCount(), 0);
    EXPECT_EQ(engine::Application::targetFrameRate(), 1000);
}

TEST_F(ProbeTest, ShowsTheRateOfTheLastHalfSecondWindow) {
    // 200 is what is shown until the first window closes.
    EXPECT_EQ(probe->shownFps(), 200);
    Frames(3, 0.125);
    EXPECT_EQ(probe->shownFps(), 200);   // the first window is still open
    Frames(1, 0.125);                     // 5 frames (the first at 0) in 0.5 s
    EXPECT_EQ(probe->shownFps(), 10);
    Frames(3, 0.2);                       // 3 frames in 0.6 s: 5 fps, floored
    EXPECT_EQ(probe->shownFps(), 5);
    Frames(7, 0.07);                      // 7 in 0.49 s: window open; then 8 in 0.56 s
    // 0.49 s is short of half a second, so the 5 stays; the eighth frame brings the window to 0.56
    // s and closes it.
    EXPECT_EQ(probe->shownFps(), 5);
    Frames(1, 0.07);
    EXPECT_EQ(probe->shownFps(), 14);     // 8 / 0.56 = 14.28
}

TEST_F(ProbeTest, LabelsNearTheBottomLeftAndTheSizeAfterAChange) {
    auto labels = Labels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text, "200");
    EXPECT_EQ(labels[0].rect, (gui::Rect{100, 980, 100, 100}));
    EXPECT_EQ(labels[0].fontSize, 40);
    for (const auto& label : labels) EXPECT_EQ(label.textColor, (engine::Color32{255, 0, 0, 255}));   // red
    EXPECT_EQ(labels[1].text, "");   // no size until it changes
    EXPECT_EQ(labels[1].rect, (gui::Rect{240, 980, 100, 100}));

    engine::Screen::SetResolution(1080, 2340);   // a rotation
    Frames(1, 0.01);
    labels = Labels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1].text, "1080_2340");
    // The labels start 100 pixels above the bottom edge, and 2340 - 100 = 2240.
    EXPECT_EQ(labels[1].rect.y, 2240);
}

TEST_F(ProbeTest, SwitchedOffCountsNothingButKeepsDrawing) {
    probe->StartAvg();
    probe->avgCostTime = 0.5f;
    probe->OpenFps = false;
    // 1.25 s would be enough to close two display windows and to end the run of 0.5 s.
    Frames(10, 0.125);
    EXPECT_EQ(probe->shownFps(), 200);
    EXPECT_TRUE(probe->averaging());   // does not end by itself while off
    EXPECT_EQ(Labels().size(), 2u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ProbeTest, AveragingRunEndsAfterItsTimeAndLogsTheAverage) {
    probe->avgCostTime = 1.0f;
    probe->StartAvg();
    // 0.875 s, one frame short of the limit.
    Frames(7, 0.125);
    EXPECT_TRUE(probe->averaging());
    // The shown rate, not each frame's own: 200, then 10 from the window closed at 0.5 s.
    EXPECT_EQ(probe->lowFps, 10.0f);
    EXPECT_EQ(probe->maxFps, 200.0f);
    Frames(1, 0.125);                   // 1 s: 8 frames; the window closing now shows 8
    EXPECT_FALSE(probe->averaging());
    // The mean is 8 frames over 1 s. The second display window shows 8 as well: it holds 4 frames
    // in 0.5 s, without the extra frame at time 0 that gave the first window its 10.
    EXPECT_EQ(probe->avgFps, 8.0f);
    EXPECT_EQ(probe->lowFps, 8.0f);
    EXPECT_EQ(probe->maxFps, 200.0f);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "平均fps = 8");
}

TEST_F(ProbeTest, RunWithoutATimeLimitEndsOnlyByStopAvg) {
    probe->avgCostTime = 0;
    probe->StartAvg();
    // A limit of 0 means none: 10 s pass and the run goes on. Its mean is then 100 frames / 10 s =
    // 10.
    Frames(100, 0.1);
    EXPECT_TRUE(probe->averaging());
    probe->StopAvg();
    EXPECT_EQ(probe->avgFps, 10.0f);
    EXPECT_EQ(Errors(), std::vector<std::string>{"平均fps = 10"});
}

TEST_F(ProbeTest, StopWithoutStartLogsZero) {
    probe->StopAvg();   // t = 0: nothing counted, no time passed
    Frames(1, 0.5);
    probe->StopAvg();
    // The average is 0 both when no time has passed, where a plain division would be 0 by 0, and
    // when time has passed without a run that counts frames.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"平均fps = 0", "平均fps = 0"}));
}

TEST(ProbeScene, FieldsAndTheCompanionLoadFromAScene) {
    engine::Application::ResetForTesting();
    engine::Player player(std::make_shared<engine::ManualClock>());
    auto& registry = engine::ComponentRegistry::Instance();
    // The registry outlives the test, so a type is registered only if it is not there yet.
    if (!registry.Has("MirtFPS2")) registry.Register<MirtFPS2>("MirtFPS2");
    if (!registry.Has("FpsMirt")) registry.Register<FpsMirt>("FpsMirt");
    auto objects = engine::SceneManager::InstantiateText(R"({"name":"s","objects":[{"name":"Fps","components":[
        {"type":"MirtFPS2","fields":{"OpenFps":false,"avgCostTime":5}},{"type":"FpsMirt"}]}]})");
    ASSERT_EQ(objects.size(), 1u);
    auto* probe = objects[0]->GetComponent<MirtFPS2>();
    ASSERT_NE(probe, nullptr);
    EXPECT_FALSE(probe->OpenFps);
    EXPECT_EQ(probe->avgCostTime, 5.0f);
    EXPECT_NE(objects[0]->GetComponent<FpsMirt>(), nullptr);
    // Text in a numeric field makes the load throw instead of leaving the field at its default.
    EXPECT_THROW(engine::SceneManager::InstantiateText(R"({"name":"s","objects":[{"name":"Fps","components":[
        {"type":"MirtFPS2","fields":{"avgCostTime":"long"}}]}]})"), std::runtime_error);
    engine::Application::ResetForTesting();
}

}  // namespace
