// The benchmark run on the Player's manual clock against a real overlay: the three triggers,
// warm-up and recording, sample keys and values, validation, the CSV log around the recording,
// the events, the report files and the results in the scene.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkManager.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"
#include "assets/assets.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "engine/scene_events.h"
#include "ui/widgets.h"

using namespace NuvexPerformanceTools;
using State = BenchmarkManager::BenchmarkState;
using Trigger = BenchmarkManager::BenchmarkTrigger;
namespace fs = std::filesystem;

namespace {

// One captured log entry. SetUp's subscription drops the second string it is handed, so the tests
// match on message text and severity alone.
struct Logged {
    std::string message;
    core::LogType type;
};

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file exists. Binary mode keeps the line endings as they were written.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names directly inside the folder, subfolders included. A directory iterator promises no
// order, so they are sorted to let tests compare with a fixed list. A missing folder throws, which
// gtest reports as a failure of the test.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives a test a temporary data folder, a manual clock and player, an overlay and a benchmark
// bound to it. Several tests call TearDown and SetUp themselves to run more than one case. SetUp
// does not touch `started`, `frame`, `log` or `events`, so such a test must set `started` back to
// false, or the new player would begin with a timed step instead of its start frame.
class BenchmarkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::ResetForTesting();
        char pattern[] = "/tmp/quorv-bench-XXXXXX";
        // mkdtemp writes the chosen name into the array itself, so the pattern must be writable
        // and is copied to `dir` afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        engine::Application::SetPersistentDataPath(dir.string());
        // Subscribed before the player and the components exist, so that messages from their start
        // are caught too. The callback holds `this`, which is why TearDown has to unsubscribe with
        // the token.
        token = core::Log::Subscribe([this](const std::string& m, const std::string&, core::LogType t) { log.push_back({m, t}); });
        clock = std::make_shared<engine::ManualClock>();
        player = std::make_unique<engine::Player>(clock);
        NuvexFpsCounter::Register();
        BenchmarkManager::Register();
        ui::RegisterComponents();

        auto overlayObject = engine::SceneObject::Create("Overlay");
        overlay = overlayObject->AddComponent<NuvexFpsCounter>();
        overlay->activeProfile = std::make_shared<PerformanceProfile>();
        overlay->OnSettingsChanged();
        benchObject = engine::SceneObject::Create("Bench");
        bench = benchObject->AddComponent<BenchmarkManager>();
        bench->targetCounter = overlay->WeakSelf<NuvexFpsCounter>();
        // With the default frame of 0.25 s, the warm-up takes 2 frames and the recording 4. With
        // the start frame that makes 1 + 2 + 4 = 7, the Frames(7) many tests use for one complete
        // run. Quarters are exact in binary, so the sums reach 0.5 and 1.0 without rounding; a
        // step such as 0.1 could shift a state change by a frame.
        bench->warmupDuration = 0.5f;
        bench->benchmarkDuration = 1.0f;
        // Both reports are off here, so a test that lists the folder sees just the files it asked
        // for.
        bench->generateFileReport = false;
        bench->generateHtmlReport = false;
        bench->OnBenchmarkStart.AddListener([this] { events.push_back("start"); });
        bench->OnBenchmarkEnd.AddListener([this] { events.push_back("end"); });
    }
    // The player goes first, while the log callback can still receive what its shutdown may write.
    // The error code overload keeps a folder that is already gone from throwing here.
    void TearDown() override {
        player.reset();
        core::Log::Unsubscribe(token);
        engine::Application::ResetForTesting();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The first frame (delta 0) starts the components; every further one lasts dt.
    void Frames(int n, double dt = 0.25) {
        for (int i = 0; i < n; ++i) {
            if (!started) {
                player->RunFrame();
                started = true;
            } else {
                player->Step(dt);
            }
            ++frame;
        }
    }
    // Gives 0 both when there is no recording yet and when the key is absent; a test that must
    // tell them apart looks at Samples() itself. The key is checked first because at() throws for
    // an unknown one.
    std::size_t SampleCount(const std::string& key = "FPS") const {
        auto samples = bench->Samples();
        if (!samples || !samples->count(key)) return 0;
        return samples->at(key).size();
    }
    // Compares the whole message and its severity, so a changed word in the component's message
    // fails the test.
    bool Logs(const std::string& text, core::LogType type) const {
        for (const auto& e : log)
            if (e.type == type && e.message == text) return true;
        return false;
    }
    // For messages whose remainder the test does not want to fix; the severity is not looked at.
    bool LogsPart(const std::string& text) const {
        for (const auto& e : log)
            if (e.message.find(text) != std::string::npos) return true;
        return false;
    }
    // Runs frames until the first sample exists; the frame number it was taken in.
    int FrameOfFirstSample(int limit = 20) {
        // Checked before running anything, because a run without warm-up already samples in the
        // start frame: after Frames(1) the answer must be 1, not 2. A result of -1 means that
        // `limit` further frames brought no sample.
        if (SampleCount() > 0) return frame;
        for (int i = 0; i < limit; ++i) {
            Frames(1);
            if (SampleCount() > 0) return frame;
        }
        return -1;
    }

    fs::path dir;
    int token = 0;
    std::vector<Logged> log;
    std::vector<std::string> events;
    std::shared_ptr<engine::ManualClock> clock;
    std::unique_ptr<engine::Player> player;
    // A plain pointer that does not own the component: after a test destroys the overlay's object
    // it must not be used again.
    NuvexFpsCounter* overlay = nullptr;
    std::shared_ptr<engine::SceneObject> benchObject;
    BenchmarkManager* bench = nullptr;
    // False makes the next Frames call use RunFrame, with no time passing, in place of a step of
    // dt.
    bool started = false;
    int frame = 0;   // frames run so far; frame 1 is the start frame
};

}  // namespace

TEST_F(BenchmarkManagerTest, OnStartWarmsUpThenRecordsForTheDuration) {
    // Frame 1 starts the warm-up (delta 0); frames 2 and 3 take its 0.5 s; the third ends it
    // and starts recording without a sample; frames 4..7 record 1 s, the fourth crossing it.
    Frames(2);
    EXPECT_EQ(bench->State(), State::WarmingUp);
    // After two frames just 0.25 s of the 0.5 s has passed, so the recording message would be too
    // early here.
    EXPECT_FALSE(Logs("[BenchmarkManager] Recording started.", core::LogType::Log));
    Frames(1);
    EXPECT_EQ(bench->State(), State::Running);
    EXPECT_TRUE(Logs("[BenchmarkManager] Recording started.", core::LogType::Log));
    EXPECT_EQ(events, std::vector<std::string>{"start"});
    EXPECT_EQ(SampleCount(), 0u);
    Frames(3);
    EXPECT_EQ(SampleCount(), 3u);
    EXPECT_EQ(bench->State(), State::Running);
    Frames(1);
    EXPECT_EQ(bench->State(), State::Finished);
    EXPECT_EQ((std::vector<std::string>{"start", "end"}), events);
    ASSERT_TRUE(bench->Samples());
    std::vector<std::string> keys;
    for (const auto& [k, v] : *bench->Samples()) {
        keys.push_back(k);
        // A recorded frame adds one value to every list, so all lists have the same length: 4
        // frames of 0.25 s fill the 1 s.
        EXPECT_EQ(v.size(), 4u) << k;
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"FPS", "Frametime", "RAM", "VRAM"}));
    // The overlay's read-outs are what is recorded: a real-time sample every 0.25 s frame.
    EXPECT_EQ(bench->Samples()->at("FPS").back(), 4.0f);
    // Frame time is kept in milliseconds: a 0.25 s frame is 250 ms, the counterpart of 4 FPS.
    EXPECT_EQ(bench->Samples()->at("Frametime").back(), 250.0f);
    // Finished is final.
    Frames(4);
    // A recording that went on after the finish would hold 8 samples here instead of 4.
    EXPECT_EQ(SampleCount(), 4u);
    EXPECT_EQ(events.size(), 2u);
}

// Pins the exact frame in which recording begins for combinations of trigger, warm-up and input.
// An expected frame of -1 means no sample may appear at all.
TEST_F(BenchmarkManagerTest, FirstSampleFrameOfEachTrigger) {
    struct Case {
        const char* name;
        Trigger trigger;
        float warmup;
        bool press;          // the start key goes down in frame 2
        bool callStart;      // StartBenchmark is called after frame 1
        int firstSampleFrame;
    } cases[] = {
        {"start, no warm-up: the first frame after the start", Trigger::OnStart, 0.0f, false, false, 1},
        {"start, warm-up: the frame after the countdown", Trigger::OnStart, 0.5f, false, false, 4},
        {"key, no warm-up: the key frame itself", Trigger::OnKeyPress, 0.0f, true, false, 2},
        // The key frame already counts down: 0.25 s there, 0.25 s in frame 3, recording from 3.
        {"key, warm-up: the frame after the countdown", Trigger::OnKeyPress, 0.5f, true, false, 4},
        {"manual, no warm-up: the next frame", Trigger::Manual, 0.0f, false, true, 2},
        {"manual, key press ignored", Trigger::Manual, 0.0f, true, false, -1},
        {"key trigger, no key", Trigger::OnKeyPress, 0.0f, false, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once, so a case begins by taking that state down. The frame
        // counter is put back as well, since the expected numbers count from the case's own start
        // frame.
        TearDown();
        SetUp();
        started = false;
        frame = 0;
        bench->trigger = c.trigger;
        bench->warmupDuration = c.warmup;
        // Ten seconds are 40 frames, far more than the 9 a case can run, so the recording cannot
        // end while its first sample is being looked for.
        bench->benchmarkDuration = 10;
        Frames(1);
        if (c.callStart) bench->StartBenchmark();
        // Pressed between frames 1 and 2, so frame 2 is the first that can see it. The table sets
        // no start key: the test relies on B being the component's default.
        if (c.press) engine::Input::PressKeyForTesting(engine::KeyCode::B);
        EXPECT_EQ(FrameOfFirstSample(8), c.firstSampleFrame);
    }
}

TEST_F(BenchmarkManagerTest, StartBenchmarkOnlyFromIdle) {
    bench->trigger = Trigger::Manual;
    Frames(2);
    EXPECT_EQ(bench->State(), State::Idle);
    bench->StartBenchmark();
    EXPECT_EQ(bench->State(), State::WarmingUp);
    Frames(1);
    // The warm-up is half done here. A second StartBenchmark that began it again would change the
    // timer, which is why the timer is compared and not just the state.
    const float timer = bench->Timer();
    bench->StartBenchmark();   // warming up
    EXPECT_EQ(bench->Timer(), timer);
    // The first of these frames ends the warm-up without a sample and the second records one,
    // hence the count of 1 below.
    Frames(2);
    ASSERT_EQ(bench->State(), State::Running);
    EXPECT_EQ(SampleCount(), 1u);
    bench->StartBenchmark();   // running
    EXPECT_EQ(bench->State(), State::Running);
    // Three more samples complete the 1 s; the fourth frame runs after the finish and must add
    // nothing.
    Frames(4);
    ASSERT_EQ(bench->State(), State::Finished);
    const auto samples = bench->Samples();
    // A new run would need 2 warm-up and 4 recording frames, so the 8 frames that follow would be
    // enough to show it in the samples and in the number of start events.
    bench->StartBenchmark();   // finished: not repeated
    Frames(8);
    EXPECT_EQ(bench->State(), State::Finished);
    EXPECT_EQ(bench->Samples(), samples);
    EXPECT_EQ(SampleCount(), 4u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 1);
}

TEST_F(BenchmarkManagerTest, SampleKeysAndCustomMetricValues) {
    // Without warm-up the start frame already records, so the two frames below give two values in
    // each list, such as {7, 7} for the counter.
    bench->warmupDuration = 0;
    // Replaces the default list of graph metrics. FPS, Frametime, RAM and VRAM are still among the
    // keys below, so they do not depend on this list.
    bench->metricsToGraph = {BenchmarkManager::BenchmarkGraphMetric::CPUTime};
    bench->customMetricsToGraph = {"Test Counter", "FPS", "App Uptime", "Half", "Wide", "Broken", "Nobody"};
    using Category = NuvexFpsCounter::MetricCategory;
    overlay->RegisterCustomMetric("Test Counter", [] { return std::optional<MetricValue>(std::int32_t{7}); }, Category::Performance);
    overlay->RegisterCustomMetric("App Uptime", [] { return std::optional<MetricValue>(std::string("12.5s")); }, Category::SystemInfo);
    overlay->RegisterCustomMetric("Half", [] { return std::optional<MetricValue>(0.5f); }, Category::Performance);
    overlay->RegisterCustomMetric("Wide", [] { return std::optional<MetricValue>(std::int64_t{9}); }, Category::Performance);
    // The exception must stay inside the sampling: the other metrics still get their values in the
    // same frame, and this one keeps its place in the recording with a 0.
    overlay->RegisterCustomMetric("Broken", []() -> std::optional<MetricValue> { throw std::runtime_error("x"); },
                                  Category::Performance);
    Frames(2);
    ASSERT_TRUE(bench->Samples());
    std::vector<std::string> keys;
    for (const auto& [k, v] : *bench->Samples()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    // A custom "FPS" adds nothing: FPS is always recorded, once.
    EXPECT_EQ(keys, (std::vector<std::string>{"App Uptime", "Broken", "CPUTime", "FPS", "Frametime", "Half", "Nobody",
                                              "RAM", "Test Counter", "VRAM", "Wide"}));
    const auto& s = *bench->Samples();
    EXPECT_EQ(s.at("Test Counter"), (std::vector<float>{7, 7}));
    EXPECT_EQ(s.at("Half"), (std::vector<float>{0.5f, 0.5f}));
    // Text, failures, unknown names and other number types record 0.
    for (const char* zero : {"App Uptime", "Broken", "Nobody", "Wide"}) EXPECT_EQ(s.at(zero), (std::vector<float>{0, 0})) << zero;
    EXPECT_EQ(bench->GetValueForMetric("Test Counter"), 7.0f);
    // With no overlay to ask, the value is 0 instead of a crash.
    bench->targetCounter = nullptr;
    EXPECT_EQ(bench->GetValueForMetric("Test Counter"), 0.0f);
}

// Validation happens at two moments, at the component's start and in StartBenchmark, and each case
// checks both. A refusal has three signs: the error is logged, the component disables itself and
// the state stays Idle.
TEST_F(BenchmarkManagerTest, AnInvalidOverlayDisablesTheComponent) {
    struct Case {
        const char* name;
        std::function<void(BenchmarkManager*, NuvexFpsCounter*)> spoil;
        const char* error;
    } cases[] = {
        {"not assigned", [](BenchmarkManager* b, NuvexFpsCounter*) { b->targetCounter = nullptr; },
         "[BenchmarkManager] Target Counter is not assigned!"},
        {"component disabled", [](BenchmarkManager*, NuvexFpsCounter* o) { o->SetEnabled(false); },
         "[BenchmarkManager] The assigned Target Counter 'Overlay' is disabled. The benchmark cannot run."},
        {"object inactive", [](BenchmarkManager*, NuvexFpsCounter* o) { o->gameObject()->SetActive(false); },
         "[BenchmarkManager] The assigned Target Counter 'Overlay' is disabled. The benchmark cannot run."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At start.
        TearDown();
        SetUp();
        started = false;
        // No warm-up, so a run that slipped past the validation would be Running after the three
        // frames below and the Idle check would catch it.
        bench->warmupDuration = 0;
        // Spoiled before the first frame, so the component's own start is what meets the bad
        // overlay.
        c.spoil(bench, overlay);
        Frames(3);
        EXPECT_TRUE(Logs(c.error, core::LogType::Error));
        EXPECT_FALSE(bench->enabled());
        EXPECT_EQ(bench->State(), State::Idle);
        // In StartBenchmark, the overlay spoiled after a valid start.
        TearDown();
        SetUp();
        started = false;
        bench->trigger = Trigger::Manual;
        bench->warmupDuration = 0;
        Frames(1);
        // The start has to accept the overlay first; otherwise the rest would merely repeat the
        // check at start and not reach the one in StartBenchmark.
        ASSERT_TRUE(bench->enabled());
        c.spoil(bench, overlay);
        bench->StartBenchmark();
        EXPECT_TRUE(Logs(c.error, core::LogType::Error));
        EXPECT_FALSE(bench->enabled());
        EXPECT_EQ(bench->State(), State::Idle);
    }
}

TEST_F(BenchmarkManagerTest, CsvLogIsOpenExactlyDuringTheRecording) {
    bench->autoStartCsvLogging = true;
    // The order inside a frame matters as well: the log is opened before the start event is raised
    // and closed before the end event, so listeners see true and then false.
    std::vector<bool> openAtEvent;
    bench->OnBenchmarkStart.AddListener([&] { openAtEvent.push_back(overlay->IsLogging()); });
    bench->OnBenchmarkEnd.AddListener([&] { openAtEvent.push_back(overlay->IsLogging()); });
    std::vector<bool> openPerFrame;
    for (int i = 0; i < 9; ++i) {
        Frames(1);
        openPerFrame.push_back(overlay->IsLogging());
    }
    // Frames 1-2 warm up, 3 starts recording, 4-7 record and 7 finishes.
    EXPECT_EQ(openPerFrame, (std::vector<bool>{false, false, true, true, true, true, false, false, false}));
    EXPECT_EQ(openAtEvent, (std::vector<bool>{true, false}));
    bool csv = false;
    for (const auto& name : FilesIn(dir)) csv |= name.rfind("performance_log_", 0) == 0 && name.size() > 4 && name.ends_with(".csv");
    EXPECT_TRUE(csv);

    // Without the option the overlay's log is left alone.
    TearDown();
    // SetUp makes a new temporary folder, so the empty listing at the end speaks for this second
    // run alone.
    SetUp();
    started = false;
    Frames(9);
    EXPECT_EQ(bench->State(), State::Finished);
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_F(BenchmarkManagerTest, ReportFilesInThePersistentFolder) {
    // Holds the wall clock still, so the stamp taken on the next line equals the one the component
    // puts in its file names. It is computed, not written out, which keeps the test independent of
    // the machine's time zone.
    core::SetWallClockForTesting(1741944605.0);   // 2025-03-14 09:30:05 UTC
    const std::string stamp = core::DateTime::Now().ToString("yyyyMMdd_HHmmss");
    bench->generateFileReport = true;
    bench->generateHtmlReport = true;
    bench->htmlTemplate = "<p>{{AVG_FPS}}</p><script>const d = [{{CHART_DATASETS}}];</script>";
    Frames(7);
    ASSERT_EQ(bench->State(), State::Finished);
    const std::string txt = "BenchmarkResult_" + stamp + ".txt";
    const std::string html = "BenchmarkReport_HTML_" + stamp + ".html";
    // Exactly two files, in sorted order: the names first differ at "Rep" against "Res", so the
    // HTML report comes before the text one.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{html, txt}));
    EXPECT_TRUE(Logs("[BenchmarkManager] Full text report saved to: " + (dir / txt).string(), core::LogType::Log));
    EXPECT_TRUE(Logs("[BenchmarkManager] Interactive HTML report saved to: " + (dir / html).string(), core::LogType::Log));
    EXPECT_EQ(bench->TextReportPath(), (dir / txt).string());
    const std::string text = ReadAll(dir / txt);
    // rfind with position 0 can match at the very beginning alone, so this tests that the text
    // starts with the heading.
    EXPECT_EQ(text.rfind("--- Nuvex Performance Benchmark Report ---\n\nDate & Time: ", 0), 0u) << text;
    EXPECT_NE(text.find("  - Average: 4.0\n"), std::string::npos) << text;
    // The complete page, which fixes the dataset's form as well: four samples with two decimals
    // and a point, and one dataset because FPS is the sole metric graphed by default.
    EXPECT_EQ(ReadAll(dir / html),
              "<p>4.0</p><script>const d = [{ label: 'FPS', data: [4.00,4.00,4.00,4.00], borderColor: '#00FF00', "
              "tension: 0.1, pointRadius: 0, borderWidth: 2, fill: false }];</script>");
    // The console summary came first, the end event last.
    EXPECT_TRUE(Logs("--- Benchmark Results ---\nAvg FPS: 4.0\n1% Low FPS: 4.0\n0.1% Low FPS: 4.0\n-------------------------\n",
                     core::LogType::Log));
    EXPECT_EQ(events.back(), "end");
    // The clock setting is shared by the whole process, so it is handed back for the tests that
    // follow.
    core::SetWallClockForTesting(std::nullopt);
}

TEST_F(BenchmarkManagerTest, UnstampedNamesAreReplacedByTheNextRun) {
    // A folder beside `dir`, not inside it, because TearDown deletes `dir` between the two runs.
    // The test does not create it itself, so it has to come into being through the run.
    const fs::path shared = dir.string() + "-shared";
    for (int run = 0; run < 2; ++run) {
        TearDown();
        SetUp();
        started = false;
        // Has to come after SetUp, which points the data path at its own new folder.
        engine::Application::SetPersistentDataPath(shared.string());
        bench->generateFileReport = true;
        bench->generateHtmlReport = true;
        bench->includeTimestampInFileName = false;
        bench->htmlTemplate = "run " + std::to_string(run);
        Frames(7);
        EXPECT_EQ(FilesIn(shared), (std::vector<std::string>{"BenchmarkReport_HTML.html", "BenchmarkResult.txt"}));
        // The second pass must read "run 1" with still two files in the folder: the old report is
        // replaced, neither appended to nor kept under another name. A template without
        // placeholders passes through unchanged.
        EXPECT_EQ(ReadAll(shared / "BenchmarkReport_HTML.html"), "run " + std::to_string(run));
    }
    fs::remove_all(shared);
}

TEST_F(BenchmarkManagerTest, RefusedOrMissingOutputsLeaveTheOthers) {
    // The data folder lies one level below `dir`, so a report written to "../escaped" would land
    // in `dir`, where the test can find it and TearDown removes it.
    fs::create_directories(dir / "inner");
    engine::Application::SetPersistentDataPath((dir / "inner").string());
    bench->generateFileReport = true;
    bench->generateHtmlReport = true;
    bench->includeTimestampInFileName = false;
    bench->reportFileNamePrefix = "../escaped";
    // No template.
    Frames(7);
    ASSERT_EQ(bench->State(), State::Finished);
    EXPECT_TRUE(Logs("[BenchmarkManager] HTML Template is not assigned.", core::LogType::Error));
    EXPECT_TRUE(LogsPart("[BenchmarkManager] The text report file name prefix '../escaped' is not a plain file name"));
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_TRUE(FilesIn(dir / "inner").empty());
    // A refused prefix or an absent template costs its own output alone; the run still counts as
    // finished and raises the end event. A failed write, in the next test, does not.
    EXPECT_EQ(events.back(), "end");
}

TEST_F(BenchmarkManagerTest, AReportThatCannotBeWrittenEndsTheRunAtOnceWithItsReason) {
    bench->generateFileReport = true;
    bench->showResultsOnUI = true;
    // The log opened by the start event, as the demo binds it; the end event would close it.
    bench->OnBenchmarkStart.AddListener([this] { overlay->StartLogging(); });
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path blocked = dir / "BenchmarkResult.txt";
    bench->includeTimestampInFileName = false;
    // The inner folder keeps the blocking one from being empty, so a plain remove of the old entry
    // would not clear the way for the report either.
    fs::create_directories(blocked / "x");   // a folder where the report goes: it cannot be written
    Frames(7);
    ASSERT_EQ(bench->State(), State::Finished);
    EXPECT_EQ(events, std::vector<std::string>{"start"});   // no end event: not a success
    // Only the beginning is compared, since the rest is the reason for the failed write and may
    // differ between systems.
    EXPECT_EQ(bench->Failure().rfind("the text report cannot be written: ", 0), 0u) << bench->Failure();
    EXPECT_TRUE(Logs("[BenchmarkManager] The benchmark failed: " + bench->Failure(), core::LogType::Error));
    // No listener here closes the log, so the failing run has to do it by itself.
    EXPECT_FALSE(overlay->IsLogging());
    // The run is over: no more rows, no second finish, and it cannot be started again.
    std::string csv;
    for (const auto& name : FilesIn(dir))
        if (name.ends_with(".csv")) csv = name;
    ASSERT_FALSE(csv.empty());
    const std::string rows = ReadAll(dir / csv);
    // Twelve frames would be enough for another complete run; a log still open would gain rows and
    // the file would no longer equal the copy read before.
    Frames(12);
    EXPECT_EQ(ReadAll(dir / csv), rows);
    bench->StartBenchmark();
    EXPECT_EQ(bench->State(), State::Finished);
    EXPECT_EQ(events, std::vector<std::string>{"start"});
}

TEST_F(BenchmarkManagerTest, AComponentThatDisabledItselfRefusesToStartWithItsError) {
    bench->trigger = Trigger::Manual;
    bench->warmupDuration = 0;
    bench->autoStartCsvLogging = true;
    const fs::path aside = dir.string() + "-aside";
    // Held as a shared pointer for the whole test, because the object is switched off and on
    // again.
    auto overlayObject = overlay->gameObject()->shared_from_this();
    overlayObject->SetActive(false);
    Frames(1);   // the start finds the overlay inactive
    ASSERT_FALSE(bench->enabled());
    const std::string error = "[BenchmarkManager] The assigned Target Counter 'Overlay' is disabled. The benchmark cannot run.";
    // Emptied so that the error found below must come from StartBenchmark and not from the refusal
    // at the start, which has the same text.
    log.clear();
    overlayObject->SetActive(true);   // valid again, but this component gets no frames
    bench->StartBenchmark();
    EXPECT_TRUE(Logs(error, core::LogType::Error));
    EXPECT_EQ(bench->State(), State::Idle);
    // Automatic CSV logging is on in this test, so a start that got through would have opened the
    // log.
    EXPECT_FALSE(overlay->IsLogging());
    EXPECT_TRUE(events.empty());
}

TEST_F(BenchmarkManagerTest, TheOverlayLostBeforeTheRecordingLeavesEmptyListsAndTheTextsAlone) {
    bench->showResultsOnUI = true;
    auto panel = engine::SceneObject::Create("Panel");
    auto avg = engine::SceneObject::Create("Avg", panel.get());
    auto* avgText = avg->AddComponent<ui::Text>();
    avgText->text = "before";
    bench->resultsUIRoot = engine::Weak<engine::SceneObject>(panel);
    bench->uiBindings.avgFpsText = avgText->WeakSelf<ui::Text>();
    bench->generateHtmlReport = true;
    bench->includeTimestampInFileName = false;
    bench->htmlTemplate = "<p>{{AVG_FPS}}</p>";
    Frames(2);   // warming up
    ASSERT_EQ(bench->State(), State::WarmingUp);
    // The overlay passed validation at the start and disappears during the countdown. The run is
    // not broken off: frames 3 to 7 finish it with nothing to measure.
    engine::SceneObject::Destroy(overlay->gameObject());
    Frames(5);
    ASSERT_EQ(bench->State(), State::Finished);
    ASSERT_TRUE(bench->Samples());
    // The lists stay empty instead of being filled with zeros, so no average of 0 can be mistaken
    // for a measurement; the page shows N/A and the label keeps its text.
    for (const auto& [name, list] : *bench->Samples()) EXPECT_TRUE(list.empty()) << name;
    EXPECT_FALSE(LogsPart("--- Benchmark Results ---"));
    EXPECT_EQ(ReadAll(dir / "BenchmarkReport_HTML.html"), "<p>N/A</p>");
    EXPECT_EQ(avgText->text, "before");
    EXPECT_EQ(events.back(), "end");
}

TEST_F(BenchmarkManagerTest, AResultFormatThatDoesNotFitItsNumberIsRefusedWhenRead) {
    // Three ways a format can fail to fit: {1} asks for a second value where there is one, D2 is
    // for whole numbers and the value is a float, and the last brace is not closed.
    for (const char* bad : {"{1}", "{0:D2}", "Avg {0"}) {
        BenchmarkManager m;
        // The warm-up of 2 is valid by itself. It is in the record to show that reading takes
        // everything or nothing: it must still be 5 afterwards.
        const auto fields = nlohmann::ordered_json{{"reportFormatting", {{"avgFpsFormat", bad}}}, {"warmupDuration", 2}};
        try {
            m.ReadFields(fields);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("reportFormatting.avgFpsFormat"), std::string::npos) << e.what();
        }
        EXPECT_EQ(m.reportFormatting.avgFpsFormat, "Avg FPS: {0:F1}") << bad;
        EXPECT_EQ(m.warmupDuration, 5.0f) << bad;   // nothing of a refused record is taken
    }
    BenchmarkManager ok;
    ok.ReadFields(nlohmann::ordered_json{{"reportFormatting", {{"avgFpsFormat", "{0:F0} fps {{x}}"}, {"minFpsFormat", ""}}}});
    // Doubled braces stand for literal ones and are accepted. An empty format is accepted too,
    // since it is the way to hide a label.
    EXPECT_EQ(ok.reportFormatting.avgFpsFormat, "{0:F0} fps {{x}}");
    EXPECT_EQ(ok.reportFormatting.minFpsFormat, "");
}

// The template named in the scene, loaded from the default package (an editor simulation of
// a source folder). The recording ends in the frame after the start, before the load can have
// been delivered (routines resume after the frame's updates): the finish waits for it.
TEST_F(BenchmarkManagerTest, TheTemplateLoadedFromThePackageIsWaitedForByAnEarlyFinish) {
    const fs::path source = dir / "source";
    fs::create_directories(source / "DefaultPackage/Assets/Data");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the package is built from the folder.
    std::ofstream(source / "DefaultPackage/Assets/Data/Report.html", std::ios::binary) << "<b>{{AVG_FPS}}</b>";
    assets::AssetSettings settings;
    settings.editorSourceRoot = source.string();
    settings.simulationRoot = (dir / "simulation").string();
    assets::AssetManager::Initialize(settings);
    auto package = assets::AssetManager::CreatePackage("DefaultPackage");
    const std::string root = assets::EditorSimulateModeHelper::SimulateBuild("DefaultPackage");
    auto init = package->InitializeAsync(assets::EditorSimulateModeParameters{assets::FileSystemParameters::Editor(root)});
    // Frames of no time while the package's workers run, bounded in real time.
    auto until = [&](const std::function<bool()>& done) {
        // The limit is in real time because the manual clock stands still in these steps. Reaching
        // it does not fail by itself, so a check of the result follows each use.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end) {
            player->Step(0);
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    until([&] { return init->IsDone(); });
    ASSERT_EQ(init->Status(), assets::OperationStatus::Succeed) << init->Error();
    auto manifest = package->UpdatePackageManifestAsync("1.0.0");
    until([&] { return manifest->IsDone(); });
    ASSERT_EQ(manifest->Status(), assets::OperationStatus::Succeed) << manifest->Error();
    // Set before the scene is made, because the template is named there by a bare asset path with
    // no package.
    assets::AssetManager::SetDefaultPackage(package);

    auto roots = engine::SceneManager::InstantiateText(R"({"name": "S", "objects": [
      {"name": "Hud", "components": [{"type": "NuvexFpsCounter", "fields": {"activeProfile": {}}}]},
      {"name": "Runner", "components": [{"type": "BenchmarkManager", "fields": {
         "targetCounter": "/Hud", "warmupDuration": 0, "benchmarkDuration": 1, "generateFileReport": false,
         "includeTimestampInFileName": false, "htmlTemplate": "Assets/Data/Report.html"}}]}]})");
    auto* runner = roots.at(1)->GetComponent<BenchmarkManager>();
    ASSERT_TRUE(runner);
    bool ended = false;
    runner->OnBenchmarkEnd.AddListener([&] { ended = true; });
    player->Step(0);     // start: the load begins, recording starts
    player->Step(1.0);   // the recording's time is up
    // The template is still loading at this point, and a finish that took it for unassigned would
    // log that error.
    EXPECT_FALSE(LogsPart("HTML Template is not assigned"));
    until([&] { return ended; });
    ASSERT_TRUE(ended);
    EXPECT_EQ(runner->State(), State::Finished);
    // The start frame lasts no time and records 0 FPS, the 1 s frame records 1 FPS, so the average
    // is (0 + 1) / 2 = 0.5.
    EXPECT_EQ(ReadAll(dir / "BenchmarkReport_HTML.html"), "<b>0.5</b>");   // FPS samples 0 and 1
    assets::AssetManager::Destroy();
}

TEST_F(BenchmarkManagerTest, ResultsAndGraphInTheScene) {
    // German writes a decimal comma, so any result formatted with the current culture would read
    // "4,0" and fail the checks below.
    const core::Culture de = core::Culture::FromLocaleName("de_DE");
    core::Culture::SetCurrentForTesting(&de);
    auto root = engine::SceneObject::Create("Results");
    // Makes a label below the results root. The preset text shows afterwards whether the component
    // wrote to it.
    auto label = [&](const char* name) {
        auto o = engine::SceneObject::Create(name, root.get());
        auto* t = o->AddComponent<ui::Text>();
        t->text = "unchanged";
        return t;
    };
    auto& b = bench->uiBindings;
    b.avgFpsText = label("Avg")->WeakSelf<ui::Text>();
    b.minFpsText = label("Min")->WeakSelf<ui::Text>();
    auto* avgFrametime = label("Frametime");
    b.avgFrametimeText = avgFrametime->WeakSelf<ui::Text>();
    b.peakRamText = label("Ram")->WeakSelf<ui::Text>();
    auto graphObject = engine::SceneObject::Create("Graph", root.get());
    // Starts hidden, so finding it active at the end proves that showing the results switched it
    // on.
    graphObject->SetActive(false);
    b.reportGraphImage = graphObject->AddComponent<ui::RawImage>()->WeakSelf<ui::RawImage>();
    bench->showResultsOnUI = true;
    bench->resultsUIRoot = root;
    bench->reportFormatting.minFpsFormat = "";          // hides its label
    bench->reportFormatting.peakRamFormat = "RAM {0:F3}";
    bench->graphWidth = 64;
    bench->graphHeight = 32;
    // Adds frame time as a second line of the graph beside the default FPS, so the order of
    // drawing can be seen in a single pixel.
    bench->customMetricsToGraph = {"Frametime"};

    Frames(1);
    EXPECT_FALSE(root->activeSelf());   // hidden at start
    Frames(6);
    ASSERT_EQ(bench->State(), State::Finished);
    EXPECT_TRUE(root->activeSelf());
    EXPECT_EQ(b.avgFpsText->text, "Avg FPS: 4.0");            // invariant, whatever the device says
    EXPECT_EQ(avgFrametime->text, "Avg Frametime: 250.00ms");
    EXPECT_FALSE(root->FindChild("Min")->activeSelf());
    EXPECT_EQ(root->FindChild("Min")->GetComponent<ui::Text>()->text, "unchanged");
    EXPECT_EQ(b.peakRamText->text.rfind("RAM ", 0), 0u);
    // The amount of memory differs by machine, so just the prefix and the decimal point are
    // checked.
    EXPECT_NE(b.peakRamText->text.find('.'), std::string::npos);
    ASSERT_TRUE(b.reportGraphImage->texture);
    EXPECT_EQ(b.reportGraphImage->texture, bench->GraphTexture());
    EXPECT_EQ(b.reportGraphImage->texture->width(), 64);
    EXPECT_EQ(b.reportGraphImage->texture->height(), 32);
    EXPECT_GT(b.reportGraphImage->texture->appliedVersion(), 0u);
    EXPECT_TRUE(graphObject->activeSelf());
    // Constant FPS and frame time: both lines along the top row, FPS green then frame time
    // yellow over it.
    EXPECT_EQ(b.reportGraphImage->texture->GetPixel(10, 31), (engine::Color32{255, 235, 4, 255}));
    // Row 0 is at the bottom and row 31 at the top. Row 5 lies away from both lines and must show
    // the plain background, black and mostly transparent.
    EXPECT_EQ(b.reportGraphImage->texture->GetPixel(10, 5), (engine::Color32{0, 0, 0, 64}));
    // The culture points at a local of this test, so it must be taken back before that goes out of
    // scope.
    core::Culture::SetCurrentForTesting(nullptr);
}

TEST_F(BenchmarkManagerTest, NothingToGraphHidesTheImage) {
    auto root = engine::SceneObject::Create("Results");
    auto graphObject = engine::SceneObject::Create("Graph", root.get());
    bench->uiBindings.reportGraphImage = graphObject->AddComponent<ui::RawImage>()->WeakSelf<ui::RawImage>();
    bench->showResultsOnUI = true;
    bench->resultsUIRoot = root;
    // FPS is still recorded; this empties the choice of what to draw. The image was visible until
    // now and must be hidden, with no texture made.
    bench->metricsToGraph.clear();
    Frames(7);
    ASSERT_EQ(bench->State(), State::Finished);
    EXPECT_FALSE(graphObject->activeSelf());
    EXPECT_FALSE(bench->GraphTexture());
}

namespace {
// A button's target in the scene below: counts the end events it receives.
struct EndProbe : engine::Component {
    // Static because the scene text creates the component and the test holds no pointer to it. It
    // outlives the scene, so the test sets it to 0 first.
    static inline int ends = 0;
    void OnEnd() { ++ends; }
};
}  // namespace

TEST_F(BenchmarkManagerTest, SceneFileFieldsReferencesAndBoundEvents) {
    // The type and its method are registered before the scene text is read, because the text
    // refers to both by name.
    engine::ComponentRegistry::Instance().Register<EndProbe>("EndProbe");
    engine::SceneMethods::Register<EndProbe>("EndProbe", "OnEnd", &EndProbe::OnEnd);
    EndProbe::ends = 0;
    auto roots = engine::SceneManager::InstantiateText(R"({"name": "S", "objects": [
      {"name": "Hud", "components": [{"type": "NuvexFpsCounter", "fields": {"activeProfile": {}}}]},
      {"name": "Probe", "components": [{"type": "EndProbe"}]},
      {"name": "Runner", "components": [{"type": "BenchmarkManager", "fields": {
         "targetCounter": "/Hud", "trigger": "Manual", "warmupDuration": -3, "benchmarkDuration": 0.25,
         "metricsToGraph": [0, "GPUTime"], "customMetricsToGraph": ["Extra"],
         "graphLineColors": [{"r": 1, "g": 0, "b": 0}, [0, 0, 1, 1]], "generateFileReport": false,
         "generateHtmlReport": false, "graphWidth": 5000, "graphHeight": 1,
         "showResultsOnUI": true, "resultsUIRoot": "Panel",
         "uiBindings": {"avgFpsText": "Panel/Avg"},
         "reportFormatting": {"avgFpsFormat": "{0:F0} fps"},
         "OnBenchmarkEnd": [{"object": "/Probe", "component": "EndProbe", "method": "OnEnd"}]}}],
       "children": [{"name": "Panel", "children": [{"name": "Avg", "components": [{"type": "Text"}]}]}]}]})");
    auto* runner = roots.at(2)->GetComponent<BenchmarkManager>();
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->trigger, Trigger::Manual);
    EXPECT_EQ(runner->warmupDuration, 0.0f);      // held at the edited minimum
    EXPECT_EQ(runner->benchmarkDuration, 1.0f);
    // Sizes outside the range are pulled to the nearest limit, not refused: 5000 becomes 1024 and
    // the height of 1 becomes 32.
    EXPECT_EQ(runner->graphWidth, 1024);
    EXPECT_EQ(runner->graphHeight, 32);
    ASSERT_EQ(runner->graphLineColors.size(), 2u);
    // A colour can be an object or a list of numbers; the alpha left out of the object becomes 1.
    EXPECT_EQ(runner->graphLineColors[0], (Color{1, 0, 0, 1}));
    // A metric can be given as its number or its name, and both entries are kept.
    EXPECT_EQ(runner->metricsToGraph.size(), 2u);
    // "/Hud" is looked up from the scene's root, while "Panel" and "Panel/Avg" start at the
    // Runner, whose child the panel is.
    EXPECT_TRUE(runner->targetCounter);
    EXPECT_TRUE(runner->uiBindings.avgFpsText);

    // A scene event bound to StartBenchmark (as a button is) starts it.
    engine::SceneEvent button;
    button.AddBinding({"/Runner", "BenchmarkManager", "StartBenchmark"});
    Frames(1);
    button.Invoke(nullptr);
    // Without warm-up the call itself changes the state to Running, before another frame has run.
    EXPECT_EQ(runner->State(), State::Running);
    // Four frames of 0.25 s use up the 1 s to which the duration was raised; the fifth would
    // reveal a second end event.
    Frames(5);
    EXPECT_EQ(runner->State(), State::Finished);
    EXPECT_EQ(EndProbe::ends, 1);
    EXPECT_EQ(runner->uiBindings.avgFpsText->text, "4 fps");
    EXPECT_TRUE(runner->Samples()->count("Extra"));
    EXPECT_TRUE(runner->Samples()->count("GPUTime"));

    // Unlike the numbers out of range above, these are refused: an unknown trigger number, an
    // unknown key name, a colour with two parts, text in place of a number, and an object in place
    // of a list.
    for (const char* bad : {R"({"trigger": 7})", R"({"startKey": "nokey"})", R"({"graphLineColors": [[1, 2]]})",
                            R"({"warmupDuration": "5"})", R"({"OnBenchmarkEnd": {}})"}) {
        BenchmarkManager m;
        EXPECT_THROW(m.ReadFields(nlohmann::ordered_json::parse(bad)), std::runtime_error) << bad;
        EXPECT_EQ(m.trigger, Trigger::OnStart);
        EXPECT_EQ(m.warmupDuration, 5.0f);
    }
    // Both registries are shared by the process, so the names are removed again for the tests that
    // follow.
    engine::SceneMethods::Unregister("EndProbe", "OnEnd");
    engine::ComponentRegistry::Instance().Unregister("EndProbe");
}
