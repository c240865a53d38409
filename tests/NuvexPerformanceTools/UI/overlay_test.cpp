// The overlay built from a scene file: which lines and graphs, where, in which order and
// colour; preview texts; rebuilds, custom metrics, the log and disabling.
#include "overlay_fixture.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "Plugins/Console/Scripts/ConsoleCommandsRepository.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/PerformanceLogCommand.h"

using namespace overlaytest;
using NuvexPerformanceTools::MetricValue;
using V = std::vector<std::string>;

namespace {

// The twelve default performance lines in display order. Tests also use positions in it: index 7
// is the render statistics and the last entry the allocation line.
const V kPerformancePreview = {
    "FPS: ...", "Frame: ... ms", "CPU: ... ms", "GPU: ... ms", "AVG: ...", "1% LOW: ...", "0.1% LOW: ...",
    "Draws: ... | Batches: ... | SetPass: ...", "Tris: ... | Verts: ...", "RAM: ... MB", "VRAM: ... / ... MB",
    "GC Alloc: ... KB/s"};
const V kSystemPreview = {"OS: ...", "CPU: ...", "GPU: ...", "API: ...", "RAM: ...", "Screen: ..."};

// Takes its first argument by value, so the shared preview constants stay unchanged.
V Concat(V a, const V& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ----- building, in preview mode (no Player): the lines show their placeholders -----

TEST_F(OverlayTest, BuildsTheShownLinesAndGraphsInOrder) {
    // One profile patch and what the overlay must show for it, each list in display order.
    struct Case {
        const char* name;
        Json patch;
        V performance, system;
        V graphs;   // captions
    };
    // In the case with repeats, order 0, 1, 0, 19, 16 gives FPS and Frame in the performance group
    // and Model before VRAM in the system group: the list's order holds within a group, and the
    // second 0 adds nothing. Graphs 0, 3, 0 likewise give two graphs. The simple preset drops
    // system information and graphs even though the profile does not switch them off.
    const Case cases[] = {
        {"defaults", Json::object(), kPerformancePreview, kSystemPreview, {"Frametime (ms)"}},
        {"no system-information record", {{"systemInfoSettings", nullptr}}, kPerformancePreview, {}, {"Frametime (ms)"}},
        {"toggled off", {{"systemInfoSettings", {{"showOS", false}, {"showScreen", false}}}}, kPerformancePreview,
         {"CPU: ...", "GPU: ...", "API: ...", "RAM: ..."}, {"Frametime (ms)"}},
        {"simple preset", {{"displayPreset", 0}}, {"FPS: ...", "Frame: ... ms"}, {}, {}},
        {"simple with frame time only", {{"displayPreset", 0}, {"displayOrder", {1}}}, {"Frame: ... ms"}, {}, {}},
        {"a metric listed twice", {{"displayOrder", {0, 1, 0, 19, 16}}, {"graphsToShow", {0, 3, 0}}},
         {"FPS: ...", "Frame: ... ms"}, {"Model: ...", "VRAM: ..."}, {"FPS", "GPU Time (ms)"}},
        {"no graphs", {{"graphsToShow", Json::array()}}, kPerformancePreview, kSystemPreview, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NuvexFpsCounter* counter = Load({.profile = Profile(c.patch)});
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(Lines("Canvas/Overlay/Perf"), c.performance);
        EXPECT_EQ(Lines("Canvas/Overlay/Sys"), c.system);
        V captions;
        for (auto& g : Object("Canvas/Overlay/Graphs")->children()) {
            if (g->IsDestroyed()) continue;
            // A failed assertion ends the whole test, not just this case; the trace above tells
            // which case it was.
            ASSERT_NE(g->GetComponent<ui::RawImage>(), nullptr);
            captions.push_back(g->FindChild("Caption")->GetComponent<ui::Text>()->text);
        }
        EXPECT_EQ(captions, c.graphs);
        // A core exists, but nothing is measured in preview.
        EXPECT_NE(counter->Core(), nullptr);
        EXPECT_EQ(counter->CurrentFps(), 0.0f);
        EXPECT_FALSE(counter->IsLogging());
        // Both roots must go before the next round, since lookups by path take the first live root
        // with a matching name.
        engine::SceneObject::Destroy(Object("Canvas"));
        engine::SceneObject::Destroy(Object("Templates"));
    }
}

TEST_F(OverlayTest, PreviewTextsTakeTheDefaultColourAndReportFormatsThatDoNotFit) {
    // Each format tests something different: {1} asks for an argument the FPS line does not have,
    // "GC {0" lacks its closing brace, and the system format receives a label and a value.
    Load({.profile = Profile({{"fpsFormat", "Fps {1}"},
                              {"renderStatsFormat", "{0}/{1}/{2:N0}"},
                              {"sysInfoFormat", "{0} = {1}"},
                              {"gcAllocFormat", "GC {0"},
                              {"defaultTextColor", {{"r", 0.25}, {"g", 0.5}, {"b", 0.75}, {"a", 1}}}})});
    const V perf = Lines("Canvas/Overlay/Perf");
    // The error text begins with the metric's own name, not with the format's text, so a broken
    // format still tells which line it belongs to.
    EXPECT_EQ(perf.front(), "Fps: Format Error");
    // The number format N0 leaves the placeholder "..." as it is, so a format meant for numbers
    // also works in preview.
    EXPECT_EQ(perf[7], ".../.../...");
    EXPECT_EQ(perf.back(), "GcAlloc: Format Error");
    EXPECT_EQ(Lines("Canvas/Overlay/Sys").front(), "OS = ...");
    // Covers the lines with a format error too; they take the same default colour.
    for (auto& child : Object("Canvas/Overlay/Perf")->children())
        EXPECT_EQ(child->GetComponent<ui::Text>()->color, (ui::Color{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(OverlayTest, GroupsInOneCornerShareTheFirstContainerAndAlignTheirContent) {
    // Alignment 0 is the upper left corner, which the performance group has by default, so the two
    // text groups collide there. Alignment 3 moves the graphs to the lower right, where they keep
    // their own container.
    NuvexFpsCounter* counter = Load({.profile = Profile({{"systemInfoAlignment", 0}, {"graphsAlignment", 3}})});
    EXPECT_EQ(Lines("Canvas/Overlay/Perf"), Concat(kPerformancePreview, kSystemPreview));
    EXPECT_FALSE(Object("Canvas/Overlay/Sys")->activeSelf());
    EXPECT_TRUE(Object("Canvas/Overlay/Graphs")->activeSelf());
    EXPECT_EQ(Object("Canvas/Overlay/Perf")->GetComponent<ui::LayoutGroup>()->childAlignment, ui::TextAnchor::UpperLeft);
    EXPECT_EQ(Object("Canvas/Overlay/Graphs")->GetComponent<ui::LayoutGroup>()->childAlignment, ui::TextAnchor::LowerRight);

    // Without a performance container the performance lines follow the system-information
    // group into the container that took their shared corner.
    counter->performanceMetricsContainer = nullptr;
    counter->activeProfile->systemInfoAlignment = NuvexPerformanceTools::ContentAlignment::BottomRight;
    counter->activeProfile->performanceMetricsAlignment = NuvexPerformanceTools::ContentAlignment::BottomRight;
    // The graphs leave the lower right corner, which both text groups now take; otherwise three
    // groups would share it.
    counter->activeProfile->graphsAlignment = NuvexPerformanceTools::ContentAlignment::TopRight;
    counter->OnSettingsChanged();
    // The performance lines still come first, although the container is the system group's.
    EXPECT_EQ(Lines("Canvas/Overlay/Sys"), Concat(kPerformancePreview, kSystemPreview));
    EXPECT_EQ(Object("Canvas/Overlay/Sys")->GetComponent<ui::LayoutGroup>()->childAlignment, ui::TextAnchor::LowerRight);
    // The container no longer assigned keeps what the earlier build left in it: it is not ours.
    EXPECT_EQ(LiveChildren("Canvas/Overlay/Perf"), 18);
}

TEST_F(OverlayTest, AContentChildHoldsTheLinesAndSurvivesAClear) {
    NuvexFpsCounter* counter = Load({.contentHolder = true});
    // The holder has no text of its own, so it is listed by name. The performance container gains
    // no lines beside it.
    EXPECT_EQ(Lines("Canvas/Overlay/Perf"), V{"<Content>"});
    EXPECT_EQ(Lines("Canvas/Overlay/Perf/Content"), kPerformancePreview);   // "Keep" was cleared
    // A rebuild has to replace the lines inside the holder: twelve again, not twenty-four, and the
    // holder itself remains.
    counter->OnSettingsChanged();
    EXPECT_EQ(Lines("Canvas/Overlay/Perf"), V{"<Content>"});
    EXPECT_EQ(Lines("Canvas/Overlay/Perf/Content"), kPerformancePreview);
}

TEST_F(OverlayTest, WithoutAProfileOrSwitchedOffNothingIsBuiltAndTheContainersHide) {
    // A null profile is a valid state, not a malformed field: the scene loads and the overlay
    // stays empty, without a core.
    NuvexFpsCounter* counter = Load({.profile = nullptr});
    for (const char* c : {"Canvas/Overlay/Perf", "Canvas/Overlay/Graphs", "Canvas/Overlay/Sys"}) {
        EXPECT_FALSE(Object(c)->activeSelf()) << c;
        EXPECT_EQ(LiveChildren(c), 0) << c;
    }
    EXPECT_EQ(counter->Core(), nullptr);
    // Assigning a profile builds nothing by itself; OnSettingsChanged does. A profile constructed
    // in code shows the same twelve lines as a record with defaults.
    counter->activeProfile = std::make_shared<NuvexPerformanceTools::PerformanceProfile>();
    counter->OnSettingsChanged();
    EXPECT_EQ(LiveChildren("Canvas/Overlay/Perf"), 12);
    // counterEnabled switches the overlay off by way of a rebuild, which removes the lines and
    // hides the containers. Disabling the component with SetEnabled leaves the containers active
    // instead.
    counter->counterEnabled = false;
    counter->OnSettingsChanged();
    EXPECT_FALSE(Object("Canvas/Overlay/Perf")->activeSelf());
    EXPECT_EQ(LiveChildren("Canvas/Overlay/Perf"), 0);
    EXPECT_EQ(counter->Core(), nullptr);
}

TEST_F(OverlayTest, AMalformedOverlayFieldRefusesTheScene) {
    // In turn: a number in place of a profile, a graph kind of 7, a number in place of an object
    // path, a threshold given as text, and an alert binding with a method but neither object nor
    // component.
    for (Json bad : {Json{{"activeProfile", 3}}, Json{{"activeProfile", {{"graphsToShow", {7}}}}},
                     Json{{"graphsContainer", 1}}, Json{{"performanceAlerts", {{{"threshold", "low"}}}}},
                     Json{{"performanceAlerts", {{{"onAlertTriggered", {{{"method", "StartLogging"}}}}}}}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW(Load({.counterFields = bad}), std::runtime_error);
        // The refusal covers the scene, not just the field: no Canvas is left behind, so the next
        // record starts from an empty scene.
        EXPECT_EQ(Object("Canvas"), nullptr);
    }
}

// ----- play mode -----

TEST_F(OverlayTest, PlayLinesShowTheCoreValuesInThresholdColours) {
    // The culture is installed by pointer, so this local must outlive the frames below. The comma
    // in the VRAM line is what shows that it is in use.
    const core::Culture german = core::Culture::FromLocaleName("de_DE.UTF-8");
    core::Culture::SetCurrentForTesting(&german);
    // 60000/1001 is about 59.94 Hz, which the screen line rounds to 60.
    engine::Screen::SetRefreshRate(60000, 1001);
    engine::Screen::SetResolution(1280, 720);
    Play();
    // With an interval of 0 the real-time values refresh in each frame, so a single Frame is
    // enough to check them.
    NuvexFpsCounter* counter = Load({.profile = Profile({{"realtimeUpdateInterval", 0}})});
    // Times are in nanoseconds and memory in bytes: 17'000'000 reads as 17.00 ms and 512ll << 20
    // as 512 MB.
    auto publish = [](std::int64_t gpuNs, std::int64_t totalVram) {
        using engine::ProfilerCategory;
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "GPU Frame Time", gpuNs);
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "Draw Calls Count", 12);
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "Batches Count", 7);
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "SetPass Calls Count", 3);
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "Triangles Count", 1234567);
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "Vertices Count", 2345678);
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "Used GPU Memory", 512ll << 20);
        engine::ProfilerCounters::Publish(ProfilerCategory::Render, "Total GPU Memory", totalVram);
    };
    // The overlay was built before any counter existed, as one made at start is.
    publish(17'000'000, 0);
    // 1/59 s is 16.949 ms, shown as 16.95.
    Frame(1.0 / 59);
    auto line = [](const std::string& prefix) { return LineStartingWith("Canvas/Overlay/Perf", prefix); };
    ASSERT_NE(line("FPS"), nullptr);
    EXPECT_EQ(line("FPS")->text, "FPS: 59");
    EXPECT_EQ(line("FPS")->color, kGreen);
    EXPECT_EQ(line("Frame")->text, "Frame: 16.95 ms");
    EXPECT_EQ(line("GPU")->text, "GPU: 17.00 ms");
    EXPECT_EQ(line("GPU")->color, kGreen);
    EXPECT_EQ(line("Draws")->text, "Draws: 12 | Batches: 7 | SetPass: 3");
    // The profile's formats use the invariant culture, the VRAM line the device's.
    EXPECT_EQ(line("Tris")->text, "Tris: 1,234,567 | Verts: 2,345,678");
    // A total of 0 means the total is unknown, so the line shows N/A although 512 MB in use was
    // published.
    EXPECT_EQ(line("VRAM")->text, "VRAM: N/A");
    EXPECT_EQ(line("VRAM")->color, kWhite);
    EXPECT_EQ(line("Draws")->color, kWhite);   // no colour setting
    const V sys = Lines("Canvas/Overlay/Sys");
    ASSERT_EQ(sys.size(), 6u);
    EXPECT_EQ(sys[5], "Screen: 1280x720 @60Hz");
    EXPECT_EQ(sys[4], "RAM: " + std::to_string(engine::SystemInfo::systemMemorySize()) + " MB");
    EXPECT_EQ(sys[0].rfind("OS: Linux", 0), 0u) << sys[0];

    // The ll matters: 2048 << 20 is 2^31, one more than a 32-bit int can hold.
    publish(34'000'000, 2048ll << 20);
    // A new resolution appears with the next frame, without a rebuild.
    engine::Screen::SetResolution(1920, 1080);
    Frame(1.0 / 29);
    EXPECT_EQ(line("FPS")->text, "FPS: 29");
    EXPECT_EQ(line("FPS")->color, kYellow);
    EXPECT_EQ(line("GPU")->color, kYellow);
    EXPECT_EQ(line("VRAM")->text, "VRAM: 512,0 / 2048,0 MB");
    EXPECT_EQ(Lines("Canvas/Overlay/Sys")[5], "Screen: 1920x1080 @60Hz");

    // Just across the last colour limit: 28 fps and 34.5 ms are red, where 29 fps and 34 ms were
    // still yellow.
    publish(34'500'000, 2048ll << 20);
    Frame(1.0 / 28);
    EXPECT_EQ(line("FPS")->text, "FPS: 28");
    EXPECT_EQ(line("FPS")->color, kRed);
    EXPECT_EQ(line("GPU")->text, "GPU: 34.50 ms");
    EXPECT_EQ(line("GPU")->color, kRed);

    // A designer's format that does not fit shows what is wrong instead of stopping the frame.
    counter->activeProfile->frametimeFormat = "Frame {2}";
    // No OnSettingsChanged is needed: the changed format takes effect when the line is next
    // written. The line is then found under "Frametime", because the error text replaces "Frame:
    // ".
    Frame(1.0 / 28);
    EXPECT_EQ(line("Frametime")->text, "Frametime: Format Error");
}

TEST_F(OverlayTest, CpuMemoryAndAllocationLinesShowTheirValuesInTheirFormats) {
    Play();
    // A statistics window as long as the single frame below, so that frame completes it and the
    // averaged lines get their values.
    NuvexFpsCounter* counter = Load({.profile = Profile({{"statsUpdateInterval", 0.25}})});
    // Published between frames, so this frame's step reads them before the Player's own.
    engine::ProfilerCounters::Publish(engine::ProfilerCategory::Internal, "PlayerLoop", 8'250'000);
    engine::ProfilerCounters::Publish(engine::ProfilerCategory::Memory, "GC Allocated In Frame", 1234);
    Frame(0.25);
    auto line = [](const std::string& prefix) { return LineStartingWith("Canvas/Overlay/Perf", prefix); };
    ASSERT_NE(line("CPU"), nullptr);
    EXPECT_EQ(line("CPU")->text, "CPU: 8.25 ms");
    // 1234 bytes in a window of 0.25 s: 4.8203 KB/s.
    EXPECT_EQ(line("GC Alloc")->text, "GC Alloc: 4.82 KB/s");
    // Memory use differs from run to run, so the text is matched as a pattern and its number
    // compared with the counter's own reading.
    std::smatch ram;
    const std::string ramText = line("RAM")->text;
    ASSERT_TRUE(std::regex_match(ramText, ram, std::regex(R"(RAM: (\d+\.\d) MB)"))) << ramText;
    EXPECT_GT(counter->ManagedMemoryMB(), 0.0f);
    // Rounding to one decimal can shift the value by up to 0.05; the rest allows for float error.
    EXPECT_NEAR(std::stod(ram[1].str()), counter->ManagedMemoryMB(), 0.05 + 1e-4) << ramText;
}

TEST_F(OverlayTest, SystemInformationLinesWithoutAGraphicsDevice) {
    Play();
    // The lines follow this list, so positions below are positions in it: index 4 is metric 16,
    // VRAM, and index 6 is metric 19, the model.
    Load({.profile = Profile({{"displayOrder", {12, 13, 14, 15, 16, 17, 19}}})});
    Frame(0.02);
    const V sys = Lines("Canvas/Overlay/Sys");
    ASSERT_EQ(sys.size(), 7u);
    EXPECT_EQ(sys[1], "CPU: " + engine::SystemInfo::processorType());
    EXPECT_EQ(sys[2], "GPU: Null Device");
    EXPECT_EQ(sys[3], "API: Null");   // the device version, not its name
    EXPECT_EQ(sys[4], "VRAM: 0 MB");
    EXPECT_EQ(sys[6], "Model: " + engine::SystemInfo::deviceModel());
}

TEST_F(OverlayTest, TheVramLineTakesItsColourSettingAlsoWhenItShowsNA) {
    // The colour follows the memory in use, not the total. 100 MB is within the first limit of 256
    // and gives blue; 512 MB is past it but within 1024 and gives magenta, while the total of 2048
    // would exceed both limits.
    const Json thresholds = {{"useDynamicColoring", true},
                             {"colorThresholds",
                              {{{"threshold", 256}, {"color", {{"r", 0}, {"g", 0}, {"b", 1}, {"a", 1}}}},
                               {{"threshold", 1024}, {"color", {{"r", 1}, {"g", 0}, {"b", 1}, {"a", 1}}}}}}};
    // Fixes the decimal point in the VRAM line, which uses the current culture and would otherwise
    // vary with the machine.
    core::Culture::SetCurrentForTesting(&core::Culture::Invariant());
    Play();
    Load({.profile = Profile({{"realtimeUpdateInterval", 0},
                              {"metricColorSettings", {{{"metric", 10}, {"settings", thresholds}}}}})});
    engine::ProfilerCounters::Publish(engine::ProfilerCategory::Render, "Used GPU Memory", 100ll << 20);
    engine::ProfilerCounters::Publish(engine::ProfilerCategory::Render, "Total GPU Memory", 0);
    Frame(0.02);
    // The pointer can be kept for the second check because a frame updates a line in place; after
    // a rebuild it would have to be looked up again.
    ui::Text* vram = LineStartingWith("Canvas/Overlay/Perf", "VRAM");
    ASSERT_NE(vram, nullptr);
    EXPECT_EQ(vram->text, "VRAM: N/A");
    EXPECT_EQ(vram->color, (ui::Color{0, 0, 1, 1}));
    engine::ProfilerCounters::Publish(engine::ProfilerCategory::Render, "Used GPU Memory", 512ll << 20);
    engine::ProfilerCounters::Publish(engine::ProfilerCategory::Render, "Total GPU Memory", 2048ll << 20);
    Frame(0.02);
    EXPECT_EQ(vram->text, "VRAM: 512.0 / 2048.0 MB");
    EXPECT_EQ(vram->color, (ui::Color{1, 0, 1, 1}));
}

TEST_F(OverlayTest, AProfileTakenAwayDuringPlayLeavesTheOverlayAsIfNotBuilt) {
    Play();
    NuvexFpsCounter* counter = Load({.profile = Profile({{"realtimeUpdateInterval", 0}, {"graphsToShow", {0}}})});
    Frame(0.02);
    ASSERT_EQ(LineStartingWith("Canvas/Overlay/Perf", "FPS")->text, "FPS: 50");
    // Set without OnSettingsChanged, so the running overlay has to notice the loss by itself
    // during a frame. The second frame then runs with the profile still gone.
    counter->activeProfile = nullptr;
    Frame(0.04);
    Frame(0.04);
    // The lines and graphs are gone and their containers hidden, as for an overlay with no
    // profile, and nothing fails.
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "FPS"), nullptr);
    for (const char* c : {"Canvas/Overlay/Perf", "Canvas/Overlay/Graphs", "Canvas/Overlay/Sys"})
        EXPECT_FALSE(Object(c)->activeSelf()) << c;
}

TEST_F(OverlayTest, WindowFrameRatesAreShownRoundedHalvesToEven) {
    Play();
    Load({.profile = Profile({{"statsUpdateInterval", 2.0}})});
    // 119 frames in exactly 2 s: 59.5 frames per second. Then 117 frames: 58.5.
    for (int i = 0; i < 118; ++i) Frame(1.0 / 64);
    // 118/64 s is 1.84375 s, and 0.15625 s more makes exactly 2. These values are exact in binary,
    // so the window closes on this very frame. 59.5 rounds to the even 60.
    Frame(0.15625);
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "AVG")->text, "AVG: 60");
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "AVG")->color, kGreen);
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "1% LOW")->text, "1% LOW: 64");      // second longest
    // The longest frame alone decides this line: 1/0.15625 is 6.4, shown as 6.
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "0.1% LOW")->text, "0.1% LOW: 6");   // 6.4
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "0.1% LOW")->color, kRed);
    // 116/64 s plus 0.1875 s is again exactly 2 s. 58.5 goes to the even 58, where rounding halves
    // up would give 59.
    for (int i = 0; i < 116; ++i) Frame(1.0 / 64);
    Frame(0.1875);
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "AVG")->text, "AVG: 58");
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "AVG")->color, kYellow);
}

TEST_F(OverlayTest, CustomMetricLinesTheirWarningsAndARebuildThatDropsThemAndClosesTheLog) {
    Play();
    NuvexFpsCounter* counter = Load();
    // Created after Load, so the warnings compared below come from the registrations alone.
    LogCapture log;
    int value = 7;
    // The getter captures value by reference and is called again on later updates. The last
    // argument marks the metric for the log.
    counter->RegisterCustomMetric("Test Counter", [&]() -> std::optional<MetricValue> { return MetricValue(value); },
                                  NuvexFpsCounter::MetricCategory::Performance, true);
    counter->RegisterCustomMetric("Test Counter", [] { return std::optional<MetricValue>(MetricValue(-1)); },
                                  NuvexFpsCounter::MetricCategory::Performance, true);   // ignored: the line exists
    // An exception from a getter must not stop the frame; its message becomes the line's text. The
    // empty result registered next is shown as N/A.
    counter->RegisterCustomMetric("Broken", []() -> std::optional<MetricValue> { throw std::runtime_error("x"); },
                                  NuvexFpsCounter::MetricCategory::SystemInfo);
    counter->RegisterCustomMetric("Nothing", [] { return std::optional<MetricValue>(); },
                                  NuvexFpsCounter::MetricCategory::SystemInfo);
    // 5 is outside the enumeration, so there is no container to hold a line. The warning concerns
    // the line alone; the metric itself is registered.
    counter->RegisterCustomMetric("Nowhere", [] { return std::optional<MetricValue>(MetricValue(1)); },
                                  static_cast<NuvexFpsCounter::MetricCategory>(5), true);
    EXPECT_EQ(log.warnings, V{"[NuvexFpsCounter] Cannot register custom metric. Container for category '5' or "
                              "metricTextTemplate is not assigned."});
    counter->StartLogging();
    ASSERT_TRUE(counter->IsLogging());
    Frame(0.5);
    EXPECT_EQ(Lines("Canvas/Overlay/Perf").back(), "Test Counter: 7");
    const V sys = Lines("Canvas/Overlay/Sys");
    // Custom lines follow the built-in ones in the order of registration.
    EXPECT_EQ(V(sys.end() - 2, sys.end()), (V{"Broken: Error: x", "Nothing: N/A"}));
    // A metric without a line is still measured and logged.
    EXPECT_EQ(std::get<std::int32_t>(*counter->GetCustomMetricValue("Nowhere")), 1);

    // A rebuild starts over: it closes the log and forgets the custom metrics, leaving the 12 and
    // 6 built-in lines.
    counter->OnSettingsChanged();
    EXPECT_FALSE(counter->IsLogging());
    EXPECT_FALSE(counter->GetCustomMetricValue("Test Counter").has_value());
    Frame(0.5);
    EXPECT_EQ(Lines("Canvas/Overlay/Perf").size(), 12u);
    EXPECT_EQ(Lines("Canvas/Overlay/Sys").size(), 6u);
    // The closed log holds its header with the loggable names frozen at opening.
    const auto logs = CsvLogs();
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream in(logs[0]);
    std::string header;
    std::getline(in, header);
    // Test Counter and Nowhere were registered as loggable. Broken and Nothing were not, so they
    // have no column.
    EXPECT_EQ(header, std::string(NuvexPerformanceTools::NuvexPerformanceEngine::CsvHeader) + ",Test Counter,Nowhere");

    // After the rebuild the name is free again.
    counter->RegisterCustomMetric("Test Counter", [&]() -> std::optional<MetricValue> { return MetricValue(value); },
                                  NuvexFpsCounter::MetricCategory::Performance);
    // No new registration is needed, since the getter reads the variable at each call.
    value = 8;
    Frame(0.5);
    EXPECT_EQ(Lines("Canvas/Overlay/Perf").back(), "Test Counter: 8");
    counter->DeregisterCustomMetric("Test Counter");
    Frame(0.5);
    EXPECT_EQ(Lines("Canvas/Overlay/Perf").size(), 12u);
}

TEST_F(OverlayTest, LoggingAndCustomMetricsWithoutACoreDoNothing) {
    NuvexFpsCounter* preview = Load();
    // A preview overlay does have a core, yet it opens no log. Switching the counter off below
    // then removes the core as well.
    preview->StartLogging();
    EXPECT_FALSE(preview->IsLogging());
    preview->counterEnabled = false;
    preview->OnSettingsChanged();
    LogCapture log;
    // With no core there is nothing to measure the metric, so it never has a value, but its line
    // is still made from the template and no warning is logged.
    preview->RegisterCustomMetric("A", [] { return std::optional<MetricValue>(MetricValue(1)); },
                                  NuvexFpsCounter::MetricCategory::Performance, true);
    EXPECT_FALSE(preview->GetCustomMetricValue("A").has_value());
    EXPECT_EQ(LiveChildren("Canvas/Overlay/Perf"), 1);   // the line is made, never updated
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(CsvLogs().empty());
    // Deregistering takes the line away, at once, and the name may be registered again.
    preview->DeregisterCustomMetric("A");
    // Checked without a frame in between, so the removal cannot depend on a later update.
    EXPECT_EQ(LiveChildren("Canvas/Overlay/Perf"), 0);
    EXPECT_EQ(preview->CustomMetricLine("A"), nullptr);
    preview->RegisterCustomMetric("A", [] { return std::optional<MetricValue>(MetricValue(2)); },
                                  NuvexFpsCounter::MetricCategory::Performance);
    EXPECT_NE(preview->CustomMetricLine("A"), nullptr);
}

TEST_F(OverlayTest, DisablingLeavesTheContainersActiveAndEmptyAndTheReadOutsZero) {
    Play();
    NuvexFpsCounter* counter = Load({.profile = Profile({{"realtimeUpdateInterval", 0}})});
    // 0.02 s gives 50 fps and 20 ms, so the zeros after disabling are a real change.
    Frame(0.02);
    EXPECT_EQ(counter->CurrentFps(), 50.0f);
    EXPECT_NEAR(counter->FrametimeMs(), 20.0f, 1e-4);
    counter->StartLogging();
    // Disabling the component also ends the log, and the read-outs drop to zero without waiting
    // for a frame.
    counter->SetEnabled(false);
    EXPECT_EQ(counter->CurrentFps(), 0.0f);
    EXPECT_EQ(counter->FrametimeMs(), 0.0f);
    EXPECT_FALSE(counter->IsLogging());
    // Gives the destroyed children a frame in which to be released; the check below uses
    // children().size(), which would still count them.
    Frame(0.02);
    for (const char* c : {"Canvas/Overlay/Perf", "Canvas/Overlay/Graphs", "Canvas/Overlay/Sys"}) {
        EXPECT_TRUE(Object(c)->activeSelf()) << c;
        EXPECT_EQ(Object(c)->children().size(), 0u) << c;
    }
    // Enabling builds the overlay again without OnSettingsChanged, and the next frame of 0.04 s
    // reads 25 fps.
    counter->SetEnabled(true);
    Frame(0.04);
    EXPECT_EQ(counter->CurrentFps(), 25.0f);
    EXPECT_EQ(LineStartingWith("Canvas/Overlay/Perf", "FPS")->text, "FPS: 25");
}

TEST_F(OverlayTest, AProfileNamedByLocationThatCannotLoadIsLoggedAndNothingIsBuilt) {
    // Has to exist before Load, because the error is logged while the scene is being instantiated.
    LogCapture log;
    // A string names a profile's location. If that cannot be loaded, the error is logged and the
    // scene still loads, whereas a malformed record makes Load throw.
    Load({.profile = "Assets/Design/Performance/PerformanceProfile"});
    ASSERT_EQ(log.errors.size(), 1u);
    // Only the start of the message is compared; the reason that follows comes from the loading
    // itself.
    EXPECT_EQ(log.errors[0].rfind("[NuvexFpsCounter] Cannot load the profile 'Assets/Design/Performance/PerformanceProfile': ", 0), 0u)
        << log.errors[0];
    EXPECT_FALSE(Object("Canvas/Overlay/Perf")->activeSelf());
}

TEST_F(OverlayTest, TheConsoleCommandSwitchesTheLogOnAndOff) {
    // The component type must be known before the scene that uses it is instantiated.
    NuvexPerformanceTools::PerformanceLogCommand::Register();
    Play();
    SceneOptions options;
    // The command sits under a root of its own, so it is still there after the Canvas is destroyed
    // below.
    options.extraRoots = Json::array({Json{{"name", "Commands"},
                                           {"components", Json::array({Json{{"type", "PerformanceLogCommand"},
                                                                            {"fields", {{"fpsCounter", "/Canvas/Overlay"}, {"command", "perflog-test"}}}}})}}});
    NuvexFpsCounter* counter = Load(options);
    auto& console = ConsoleCommandsRepository::Instance();
    auto run = [&](std::vector<std::string> args) { return console.ExecuteCommand("perflog-test", args).value_or("<none>"); };
    const std::string reply = run({"on"});
    ASSERT_EQ(CsvLogs().size(), 1u);
    EXPECT_EQ(reply, "Performance log: " + CsvLogs()[0].string());
    EXPECT_TRUE(counter->IsLogging());
    // An unknown argument prints the usage and leaves the log running, which the next call relies
    // on.
    EXPECT_EQ(run({"maybe"}), "Usage: perflog-test [on|off]");
    // Without an argument the command toggles: the log is running, so it stops. "off" on a stopped
    // log gives the same reply.
    EXPECT_EQ(run({}), "Performance log stopped.");
    EXPECT_FALSE(counter->IsLogging());
    EXPECT_EQ(run({"off"}), "Performance log stopped.");
    // With the overlay gone the command must answer with a message rather than use the destroyed
    // counter; the frame lets the destruction complete first.
    engine::SceneObject::Destroy(Object("Canvas"));
    Frame(0.1);
    EXPECT_EQ(run({"on"}), "No performance overlay to log.");
}

}  // namespace
