// The custom-metric example on a real overlay: its two lines, the counter's pace in game
// time, its CSV column, and what it leaves behind.
#include "NuvexPerformanceTools/UI/overlay_fixture.h"

#include <fstream>

#include "Plugins/NuvexPerformanceTools/Examples/Scripts/CustomMetricExample.h"

using namespace overlaytest;
using NuvexPerformanceTools::Examples::CustomMetricExample;
using V = std::vector<std::string>;

namespace {

class CustomMetricExampleTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        CustomMetricExample::Register();
    }
    CustomMetricExample* LoadWithExample(Json fields) {
        SceneOptions options;
        options.extraRoots = Json::array({Json{{"name", "Example"},
                                               {"components", Json::array({Json{{"type", "CustomMetricExample"}, {"fields", fields}}})}}});
        Load(options);
        return Object("Example")->GetComponent<CustomMetricExample>();
    }
};

TEST_F(CustomMetricExampleTest, ShowsALoggedCounterAndAnUptimeTextAndRisesEveryThirtyFramesAtSixty) {
    const core::Culture german = core::Culture::FromLocaleName("de_DE.UTF-8");
    core::Culture::SetCurrentForTesting(&german);
    Play();
    CustomMetricExample* example = LoadWithExample({{"fpsCounter", "/Canvas/Overlay"}});
    NuvexFpsCounter* counter = Counter();
    Frame(1.0 / 60);   // Start registers both
    counter->StartLogging();
    for (int i = 1; i < 29; ++i) Frame(1.0 / 60);
    EXPECT_EQ(example->TestCounter(), 0);
    Frame(1.0 / 60);   // the 30th frame reaches half a second
    EXPECT_EQ(example->TestCounter(), 1);
    for (int i = 0; i < 30; ++i) Frame(1.0 / 60);
    EXPECT_EQ(example->TestCounter(), 2);
    Frame(1.0 / 60);   // the overlay's object comes first in the scene: its line follows a frame later
    EXPECT_EQ(Lines("Canvas/Overlay/Perf").back(), "Test Counter: 2");
    const std::string uptime = Lines("Canvas/Overlay/Sys").back();
    EXPECT_EQ(uptime, "App Uptime: 1,0s");   // 62 frames of 1/60 s, in the device's (German) culture
    EXPECT_EQ(std::get<std::int32_t>(*counter->GetCustomMetricValue("Test Counter")), 2);

    // Game time stopped: the counter stops, the uptime goes on.
    engine::Time::SetTimeScale(0);
    for (int i = 0; i < 60; ++i) Frame(1.0 / 60);
    EXPECT_EQ(example->TestCounter(), 2);
    EXPECT_NE(Lines("Canvas/Overlay/Sys").back(), uptime);

    counter->StopLogging();
    const auto logs = CsvLogs();
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream in(logs[0]);
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(header, std::string(NuvexPerformanceTools::NuvexPerformanceEngine::CsvHeader) + ",Test Counter");
    // The first row, one second (60 frames) after opening, sees the counter raised in frames 30 and 60.
    EXPECT_EQ(row.substr(row.rfind(',') + 1), "2");

    // Destroyed, it takes both metrics away.
    engine::SceneObject::Destroy(Object("Example"));
    Frame(1.0 / 60);
    EXPECT_FALSE(counter->GetCustomMetricValue("Test Counter").has_value());
    EXPECT_FALSE(counter->GetCustomMetricValue("App Uptime").has_value());
    EXPECT_EQ(Lines("Canvas/Overlay/Perf").size(), 12u);
    EXPECT_EQ(Lines("Canvas/Overlay/Sys").size(), 6u);
}

TEST_F(CustomMetricExampleTest, WithoutAnOverlayItOnlyWarnsAndStillCounts) {
    Play();
    LogCapture log;
    CustomMetricExample* example = LoadWithExample(Json::object());
    for (int i = 0; i < 31; ++i) Frame(1.0 / 60);
    EXPECT_EQ(log.warnings, V{"CustomMetricExample: NuvexFpsCounter is not assigned in the inspector. Custom metrics will not be registered."});
    EXPECT_EQ(example->TestCounter(), 1);
    EXPECT_EQ(Lines("Canvas/Overlay/Perf").size(), 12u);
    engine::SceneObject::Destroy(Object("Example"));
    Frame(1.0 / 60);
    EXPECT_EQ(log.warnings.size(), 1u);
}

}  // namespace
