/*
 * Pins down which lines and graphs a performance profile shows, which colour it gives a value, and
 * how its JSON form is read, corrected, rejected and written. The tests build a profile in memory
 * or from JSON text, change its public fields and check what its queries then return, so a field
 * change must take effect without any refresh call. Loading treats bad input in two ways: numbers
 * outside a range are mostly pulled to its nearest end, while unknown enumeration numbers and
 * wrong JSON types throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/PerformanceProfile.h"
#include "assets/asset.h"

using namespace NuvexPerformanceTools;
using M = MetricType;

namespace {

// Taken from the class, so the tests check which threshold applies and not the exact shade.
const Color kGreen = PerformanceProfile::ThresholdGreen();
const Color kYellow = PerformanceProfile::ThresholdYellow();
const Color kRed = PerformanceProfile::ThresholdRed();

// Expected lists are compared position by position, so this order matters as much as the content.
std::vector<M> TwelvePerformance() {
    return {M::Fps, M::Frametime, M::CpuTime, M::GpuTime, M::AvgFps, M::OnePercentLow, M::PointOnePercentLow,
            M::RenderStats, M::PolyCount, M::Ram, M::Vram, M::GcAlloc};
}

}  // namespace

TEST(PerformanceProfile, DefaultsShowEighteenLinesAndOneFrametimeGraph) {
    PerformanceProfile p;
    auto expected = TwelvePerformance();
    // With the twelve above this makes eighteen. SysInfo_Model and SysInfo_VRAM are not shown by
    // default.
    for (M m : {M::SysInfo_OS, M::SysInfo_CPU, M::SysInfo_GPU, M::SysInfo_API, M::SysInfo_RAM, M::SysInfo_Screen})
        expected.push_back(m);
    EXPECT_EQ(p.ShownMetrics(), expected);
    EXPECT_TRUE(p.ShowsGraphs());
    EXPECT_EQ(p.graphsToShow, std::vector<GraphMetric>{GraphMetric::Frametime});
    EXPECT_EQ(p.logFileName, "performance_log");
    EXPECT_EQ(p.graphResolution, 256);
    EXPECT_EQ(p.polyCountFormat, "Tris: {0:N0} | Verts: {1:N0}");
    EXPECT_EQ(PerformanceProfile::NewProfileName, "NewPerformanceProfile");

    // Without a settings object every system line goes, although the display order is left as it
    // was.
    p.systemInfoSettings.reset();
    EXPECT_EQ(p.ShownMetrics(), TwelvePerformance());
}

TEST(PerformanceProfile, PresetsFilterTheDisplayOrder) {
    PerformanceProfile p;
    p.displayPreset = DisplayPreset::Simple;
    EXPECT_EQ(p.ShownMetrics(), (std::vector<M>{M::Fps, M::Frametime}));
    EXPECT_FALSE(p.ShowsGraphs());
    // A preset only filters the order and adds nothing: CpuTime is dropped because Simple lacks
    // it, and Fps stays out because the order lacks it.
    p.displayOrder = {M::Frametime, M::CpuTime};
    EXPECT_EQ(p.ShownMetrics(), std::vector<M>{M::Frametime});

    p.displayPreset = DisplayPreset::Custom;
    // The second Ram is a duplicate and is dropped, keeping the first position. SysInfo_VRAM goes
    // because showGpuSpec is off, while SysInfo_Model stays.
    p.displayOrder = {M::Ram, M::SysInfo_Model, M::Fps, M::Ram, M::SysInfo_VRAM};
    p.systemInfoSettings->showGpuSpec = false;
    EXPECT_EQ(p.ShownMetrics(), (std::vector<M>{M::Ram, M::SysInfo_Model, M::Fps}));
    // Under Custom the graph list decides, so an empty one means no graphs. Simple showed none
    // above even with the default frame-time graph still listed.
    p.graphsToShow.clear();
    EXPECT_FALSE(p.ShowsGraphs());
}

TEST(PerformanceProfile, PresetMetricsAndDefaultColourSettings) {
    EXPECT_EQ(PerformanceProfile::GetPresetMetrics(DisplayPreset::Simple), (std::vector<M>{M::Fps, M::Frametime}));
    const auto detailed = PerformanceProfile::GetPresetMetrics(DisplayPreset::Detailed);
    EXPECT_EQ(detailed.size(), 18u);
    EXPECT_EQ(PerformanceProfile::GetPresetMetrics(DisplayPreset::Custom), detailed);

    const auto colours = PerformanceProfile::CreateDefaultColorSettings();
    std::vector<M> metrics;
    for (auto& c : colours) {
        metrics.push_back(c.metric);
        EXPECT_TRUE(c.settings.useDynamicColoring);
        // An assertion, since the reads by index further down need these entries to exist.
        ASSERT_EQ(c.settings.colorThresholds.size(), 3u);
    }
    EXPECT_EQ(metrics, (std::vector<M>{M::Fps, M::Frametime, M::CpuTime, M::GpuTime, M::AvgFps, M::OnePercentLow,
                                       M::PointOnePercentLow}));
    EXPECT_FLOAT_EQ(colours[0].settings.colorThresholds[0].threshold, 59);
    // The last frame-time entry ends at 999, which is why 1000 satisfies none of them in the
    // colouring test.
    EXPECT_FLOAT_EQ(colours[1].settings.colorThresholds[2].threshold, 999);
}

TEST(PerformanceProfile, ThresholdColouring) {
    PerformanceProfile p;
    p.defaultTextColor = {0.5f, 0.5f, 0.5f, 1};
    struct Case { M metric; float value; Color expected; };
    // Frame rates satisfy a threshold from above and times from below, both inclusive: 59 fps is
    // still green and 58.9 is yellow, while 17 ms is green and 17.1 is yellow.
    const Case cases[] = {
        {M::Fps, 59, kGreen},          {M::Fps, 58.9f, kYellow},     {M::Fps, 29, kYellow},
        {M::Fps, 28.9f, kRed},         {M::AvgFps, 120, kGreen},     {M::PointOnePercentLow, 0, kRed},
        {M::Frametime, 17, kGreen},    {M::Frametime, 17.1f, kYellow}, {M::GpuTime, 34, kYellow},
        {M::CpuTime, 34.1f, kRed},     {M::Frametime, 1000, kRed},   // no entry satisfied: the last colour
        {M::Ram, 10, p.defaultTextColor},                            // no colour setting
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.ColorForValue(c.metric, c.value), c.expected) << ToString(c.metric) << " " << c.value;

    // Dynamic colouring with no thresholds, or switched off: the default colour.
    p.metricColorSettings[0].settings.colorThresholds.clear();
    EXPECT_EQ(p.ColorForValue(M::Fps, 60), p.defaultTextColor);
    p.metricColorSettings[1].settings.useDynamicColoring = false;
    EXPECT_EQ(p.ColorForValue(M::Frametime, 1), p.defaultTextColor);

    // List order, not tightness: the first satisfied entry wins.
    p.metricColorSettings[2].settings.colorThresholds = {{kRed, 100}, {kGreen, 10}};
    // 5 ms satisfies both entries, 100 and 10. Picking the tightest would give green, but red
    // stands first.
    EXPECT_EQ(p.ColorForValue(M::CpuTime, 5), kRed);
    // Only the first entry of a metric counts.
    p.metricColorSettings.push_back({M::GpuTime, {true, {{kRed, 1000}}}});
    // The defaults already hold a GpuTime entry, so the appended one comes second and its red is
    // not used.
    EXPECT_EQ(p.ColorForValue(M::GpuTime, 5), kGreen);
}

TEST(PerformanceProfile, AbsentFieldsTakeDefaultsAndNullDropsSystemInfo) {
    auto p = PerformanceProfile::FromJsonText(R"({"$type":"PerformanceProfile","graphMaxFps":90,
        "systemInfoSettings":{"showCPU":false},"displayOrder":[0,13,14]})");
    EXPECT_EQ(p->graphMaxFps, 90);
    EXPECT_FLOAT_EQ(p->statsUpdateInterval, 1.0f);
    EXPECT_EQ(p->fpsFormat, "FPS: {0}");
    // A partly filled object is laid over the defaults: showCPU changes and showOS stays true.
    ASSERT_TRUE(p->systemInfoSettings);
    EXPECT_FALSE(p->systemInfoSettings->showCPU);
    EXPECT_TRUE(p->systemInfoSettings->showOS);
    EXPECT_EQ(p->ShownMetrics(), (std::vector<M>{M::Fps, M::SysInfo_GPU}));
    EXPECT_EQ(p->metricColorSettings.size(), 7u);

    // An explicit null differs from an absent field: it removes the settings, where absence would
    // keep the default ones.
    auto q = PerformanceProfile::FromJsonText(R"({"systemInfoSettings":null})");
    EXPECT_FALSE(q->systemInfoSettings);
    EXPECT_EQ(q->ShownMetrics(), TwelvePerformance());
}

TEST(PerformanceProfile, LoadingClampsOutOfRangeValues) {
    auto p = PerformanceProfile::FromJsonText(R"({"realtimeUpdateInterval":-1,"statsUpdateInterval":0.01,
        "graphUpdateInterval":9,"graphResolution":0,"graphMaxFps":-5,"graphMaxFrametime":0,
        "defaultTextColor":{"r":2,"g":-1,"b":0.5,"a":1}})");
    EXPECT_FLOAT_EQ(p->realtimeUpdateInterval, 0.0f);
    EXPECT_FLOAT_EQ(p->statsUpdateInterval, 0.2f);
    EXPECT_FLOAT_EQ(p->graphUpdateInterval, 1.0f);
    EXPECT_EQ(p->graphResolution, 1);
    EXPECT_EQ(p->graphMaxFps, 1);
    EXPECT_EQ(p->graphMaxFrametime, 0.0f);   // the graphs draw it at a 1 ms scale
    EXPECT_EQ(p->defaultTextColor, (Color{1, 0, 0.5f, 1}));
    // Unlike its neighbours, this field is not clamped, so zero and negative values come through
    // loading unchanged.
    EXPECT_EQ(PerformanceProfile::FromJsonText(R"({"graphMaxFrametime":-5})")->graphMaxFrametime, -5.0f);

    // Values that are no numbers (set by code) fall back to their defaults.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        // Infinities also go to the default and not to the nearest limit: positive infinity gives
        // 0.1 here, not the upper limit of 2.
        PerformanceProfile q;
        q.realtimeUpdateInterval = bad;
        q.graphMaxFrametime = bad;
        q.Sanitize();
        EXPECT_FLOAT_EQ(q.realtimeUpdateInterval, 0.1f) << bad;
        EXPECT_FLOAT_EQ(q.graphMaxFrametime, 50.0f) << bad;
    }

    auto big = PerformanceProfile::FromJsonText(R"({"realtimeUpdateInterval":3,"statsUpdateInterval":6,"graphResolution":100000})");
    EXPECT_FLOAT_EQ(big->realtimeUpdateInterval, 2.0f);
    EXPECT_FLOAT_EQ(big->statsUpdateInterval, 5.0f);
    EXPECT_EQ(big->graphResolution, PerformanceProfile::MaxGraphResolution);
}

TEST(PerformanceProfile, MalformedRecordsAreErrorsThatNameTheField) {
    struct Case { const char* json; const char* field; };
    // The path includes the list index, so displayOrder[1] points at the 20 and not at the valid 0
    // before it.
    const Case cases[] = {
        {R"({"displayOrder":[0,20]})", "displayOrder[1]"},
        {R"({"graphsToShow":[4]})", "graphsToShow[0]"},
        {R"({"displayPreset":3})", "displayPreset"},
        {R"({"graphsAlignment":-1})", "graphsAlignment"},
        {R"({"metricColorSettings":[{"metric":99}]})", "metricColorSettings[0].metric"},
        {R"({"graphResolution":"wide"})", "graphResolution"},
        {R"({"logFileName":5})", "logFileName"},
    };
    for (const auto& c : cases) {
        try {
            PerformanceProfile::FromJsonText(c.json);
            // Reached only when nothing was thrown. It records the failure without stopping, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const jsonmap::Error& e) {
            EXPECT_EQ(e.path(), c.field) << c.json << ": " << e.what();
        }
    }
    EXPECT_THROW(PerformanceProfile::FromJsonText("{"), jsonmap::Error);
    EXPECT_THROW(PerformanceProfile::LoadFile("/nonexistent/profile.json"), std::runtime_error);
}

TEST(PerformanceProfile, SavedFormReadsBackAndLoadsAsItsAssetType) {
    // The values set here differ from the defaults, so a field lost in saving or loading would
    // show up as its default.
    PerformanceProfile p;
    p.displayPreset = DisplayPreset::Custom;
    p.displayOrder = {M::SysInfo_Model, M::Fps};
    p.graphsToShow = {GraphMetric::Fps, GraphMetric::GpuTime};
    p.systemInfoSettings.reset();
    p.metricColorSettings = {{M::Ram, {true, {{kRed, 300}}}}};
    p.logFileName = "bench";
    p.vramFormat = "V {0}";
    const auto json = p.ToJson();

    // Registration has to come before the lookup by type name.
    PerformanceProfile::RegisterAssetType();
    auto maker = assets::AssetTypes::Find("PerformanceProfile");
    ASSERT_TRUE(maker);
    auto loaded = std::dynamic_pointer_cast<PerformanceProfile>(maker(json));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->displayPreset, DisplayPreset::Custom);
    EXPECT_EQ(loaded->displayOrder, p.displayOrder);
    EXPECT_EQ(loaded->graphsToShow, p.graphsToShow);
    // This needs the null to be written out, because an omitted field would load as default
    // settings.
    EXPECT_FALSE(loaded->systemInfoSettings);
    // A saved list replaces the seven default colour settings and is not merged with them.
    ASSERT_EQ(loaded->metricColorSettings.size(), 1u);
    EXPECT_EQ(loaded->metricColorSettings[0].settings.colorThresholds[0].color, kRed);
    EXPECT_EQ(loaded->logFileName, "bench");
    EXPECT_EQ(loaded->vramFormat, "V {0}");
    // Saving again and comparing also covers the fields not checked one by one above.
    EXPECT_EQ(loaded->ToJson(), json);
}

TEST(PerformanceProfile, DemoProfileLoads) {
    const std::string path = std::string(QUORV_SOURCE_DIR) + "/demo/package/Assets/Design/Performance/PerformanceProfile.json";
    auto p = PerformanceProfile::LoadFile(path);
    // Every metric in enumeration order, the frame-time graph before the frame-rate one.
    std::vector<MetricType> all;
    // The cast relies on the metric values running without gaps from 0 to MetricTypeCount - 1.
    for (int m = 0; m < MetricTypeCount; ++m) all.push_back(static_cast<MetricType>(m));
    // Since the result is already filtered, equality also shows that no switch in the demo profile
    // hides a system line.
    EXPECT_EQ(p->ShownMetrics(), all);
    EXPECT_EQ(p->graphsToShow, (std::vector<GraphMetric>{GraphMetric::Frametime, GraphMetric::Fps}));
    EXPECT_EQ(p->graphResolution, 256);
    EXPECT_EQ(p->graphMaxFps, 120);
}
