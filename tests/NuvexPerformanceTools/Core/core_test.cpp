/*
 * Feeds hand-chosen frame times to the performance engine through Tick and checks what it derives
 * from them: current and average rates, percentile lows, counter read-outs, graph histories,
 * custom metrics and the CSV log. The engine shares its profile with the test and reads it while
 * running, so intervals and sizes may be changed after the engine is built. Counters, time zone,
 * wall clock and data folder belong to the whole process; the fixtures set them up before a test
 * and undo what would leak into the next. Most tests tick the engine directly, while the last one
 * lets a Player on a manual clock deliver the frame times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/NuvexPerformanceEngine.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/object.h"
#include "engine/profiler.h"

using namespace NuvexPerformanceTools;
namespace fs = std::filesystem;

namespace {

// Records the log messages sent during its lifetime. The subscribed callback holds a pointer to
// this object, so it must stay where it was built, and the destructor has to unsubscribe before
// the entries are gone.
struct LogLines {
    struct Entry { std::string message; core::LogType type; };
    LogLines() {
        token = core::Log::Subscribe([this](const std::string& m, const std::string&, core::LogType t) {
            entries.push_back({m, t});
        });
    }
    ~LogLines() { core::Log::Unsubscribe(token); }
    // Counts messages that contain the text, not occurrences: a message holding it twice adds one.
    int Count(const std::string& part) const {
        int n = 0;
        for (auto& e : entries) n += e.message.find(part) != std::string::npos;
        return n;
    }
    std::vector<Entry> entries;
    int token = 0;
};

// A profile with its default settings. Several tests lean on those defaults, such as the real-time
// interval of 0.1 s, and override only what they examine.
std::shared_ptr<PerformanceProfile> Profile() {
    auto p = std::make_shared<PerformanceProfile>();
    return p;
}

// The c-th longest value, computed by sorting: the reference for the lows.
float CthLongest(std::vector<float> v, int c) {
    // Sorts its own copy, so the caller's frame order is kept. The rank counts from 1 and must lie
    // between 1 and the number of frames.
    std::sort(v.begin(), v.end(), std::greater<float>());
    return v[static_cast<std::size_t>(c - 1)];
}

// Ticks the frames; the statistics interval is the window's float sum, so they fire exactly at
// the last frame (all frame times are positive, so no earlier partial sum reaches it).
void RunWindow(NuvexPerformanceEngine& core, PerformanceProfile& profile, const std::vector<float>& frames) {
    // Adds in single precision and in tick order, as the engine's clock does. A double sum could
    // round to a value slightly above the engine's last partial sum, and the window would then not
    // close. The engine must be fresh, with nothing on its clock yet.
    float sum = 0;
    for (float f : frames) sum += f;
    profile.statsUpdateInterval = sum;
    for (float f : frames) core.Tick(f);
}

// The times step by 0.01 ms from 5 ms, so no two are equal and a rank that is off by one gives a
// visibly different low. Shuffling keeps the result from depending on an already sorted window.
std::vector<float> DistinctFrames(int n, std::uint32_t seed) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(0.005f + 0.00001f * static_cast<float>(i));
    std::mt19937 rng(seed);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// A file that cannot be read comes back as empty text.
std::string ReadFile(const fs::path& p) { return core::ReadWholeFile(p).value_or(""); }

// The break at the end of the text adds no extra entry, so the size equals the number of CSV lines
// as long as no quoted cell contains a break.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class CoreTest : public ::testing::Test {
protected:
    // Counters are shared by the whole process; without the reset, values published by one test
    // would be read by the engine of the next.
    void SetUp() override { engine::ProfilerCounters::ResetForTesting(); }
    void TearDown() override { engine::ProfilerCounters::ResetForTesting(); }
};

}  // namespace

TEST_F(CoreTest, LowsUseTheCthLongestFrameOfTheWindow) {
    // c = ceil(n * 0.01) and ceil(n * 0.001) with the product rounded to single precision:
    // 1000 * 0.001f rounds to 1 (c = 1), while 3000 * 0.001f rounds to just above 3 (c = 4).
    struct Case { int n; int c1; int c01; };
    const Case cases[] = {{60, 1, 1}, {150, 2, 1}, {1000, 10, 1}, {1001, 11, 2}, {3000, 30, 4}};
    for (const auto& c : cases) {
        auto profile = Profile();
        NuvexPerformanceEngine core(profile);
        const auto frames = DistinctFrames(c.n, static_cast<std::uint32_t>(c.n));
        RunWindow(core, *profile, frames);
        // The low is the reciprocal of one frame time, the c-th longest, not a mean over the
        // slowest frames. For 150 frames c is ceil(1.5) = 2, so the second-longest frame decides.
        EXPECT_FLOAT_EQ(core.OnePercentLowFps(), 1.0f / CthLongest(frames, c.c1)) << c.n;
        EXPECT_FLOAT_EQ(core.PointOnePercentLowFps(), 1.0f / CthLongest(frames, c.c01)) << c.n;
        // Summed in double to be a more exact reference than the engine's own total; the
        // comparison leaves room for a few units in the last place.
        double sum = 0;
        for (float f : frames) sum += f;
        EXPECT_FLOAT_EQ(core.AverageFps(), static_cast<float>(c.n / sum)) << c.n;
    }
}

// Where the test above uses chosen sizes and distinct times, this one varies the size from 100 to
// 4099 and includes heavy ties, which are hard on a selection by partitioning.
TEST_F(CoreTest, LowsMatchAnIndependentPercentileOnRandomAndEqualWindows) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> frame(0.001f, 0.05f);
    for (int round = 0; round < 20; ++round) {
        const int n = 100 + static_cast<int>(rng() % 4000);
        std::vector<float> frames(static_cast<std::size_t>(n));
        if (round % 2 == 0) {
            for (auto& f : frames) f = frame(rng);
        } else {
            // Few distinct values, as with a capped frame rate; odd rounds all equal.
            std::fill(frames.begin(), frames.end(), 1.0f / 60.0f);
            // Rounds 3, 7, 11, 15 and 19 get up to a tenth of 30 fps frames, fewer when the same
            // index is drawn twice. Rounds 1, 5, 9, 13 and 17 stay at a single value.
            if (round % 4 == 3)
                for (int i = 0; i < n / 10; ++i) frames[rng() % frames.size()] = 1.0f / 30.0f;
        }
        auto profile = Profile();
        NuvexPerformanceEngine core(profile);
        RunWindow(core, *profile, frames);
        // Reference: nearest-rank percentile of the longest times, c = ceil(n p) in float.
        const int c1 = static_cast<int>(std::ceil(static_cast<float>(n) * 0.01f));
        // The product must stay in float: 3000 * 0.001f lands just above 3 and gives 4, where
        // exact arithmetic would give 3.
        const int c01 = static_cast<int>(std::ceil(static_cast<float>(n) * 0.001f));
        // Exact equality is right here, since both sides take the reciprocal of the same element
        // of the window.
        EXPECT_EQ(core.OnePercentLowFps(), 1.0f / CthLongest(frames, c1)) << "round " << round;
        EXPECT_EQ(core.PointOnePercentLowFps(), 1.0f / CthLongest(frames, c01)) << "round " << round;
    }
}

TEST_F(CoreTest, TwoFrameWindow) {
    auto profile = Profile();
    // The first frame, 0.1 s, does not reach the interval and leaves the average at 0. The second
    // brings the window to 0.4 s, and the rate is taken over that real length: 2 / 0.4 = 5.
    profile->statsUpdateInterval = 0.2f;
    NuvexPerformanceEngine core(profile);
    core.Tick(0.1f);
    EXPECT_EQ(core.AverageFps(), 0.0f);
    core.Tick(0.3f);
    EXPECT_NEAR(core.AverageFps(), 5.0f, 1e-5);
    // With two frames both ranks round up to 1, so each low comes from the longer frame of 0.3 s.
    EXPECT_NEAR(core.OnePercentLowFps(), 1.0f / 0.3f, 1e-5);
    EXPECT_NEAR(core.PointOnePercentLowFps(), 1.0f / 0.3f, 1e-5);
    // The next window starts empty.
    core.Tick(0.1f);
    core.Tick(0.1f);
    // Two frames over 0.2 s give 10. If the earlier frames were still counted, it would be 4 over
    // 0.6 s, or about 6.7.
    EXPECT_NEAR(core.AverageFps(), 10.0f, 1e-4);
}

TEST_F(CoreTest, RealtimeSampleRoundsHalvesToEven) {
    auto profile = Profile();
    profile->realtimeUpdateInterval = 0;
    NuvexPerformanceEngine core(profile);
    struct Case { float dt; float fps; };
    // The exact rates 12.5, 1.5 and 2.5 become 12, 2 and 2. Rounding halves up would turn the
    // first into 13 and the last into 3.
    const Case cases[] = {{0.08f, 12}, {2.0f / 3.0f, 2}, {1.0f / 60.0f, 60}, {0.4f, 2}, {0.04f, 25}, {0.0016f, 625}};
    for (const auto& c : cases) {
        core.Tick(c.dt);   // interval 0: a sample every frame
        EXPECT_EQ(core.CurrentFps(), c.fps) << c.dt;
        // The frame time is not rounded; only the displayed rate is.
        EXPECT_FLOAT_EQ(core.FrametimeMs(), c.dt * 1000.0f);
    }
}

TEST_F(CoreTest, ClocksRestartAtZeroAndSampleTheFiringFrame) {
    auto profile = Profile();   // real-time interval 0.1
    NuvexPerformanceEngine core(profile);
    // 0.06 s is below the interval, so no sample is taken and the rate keeps its starting value of
    // 0.
    core.Tick(0.06f);
    EXPECT_EQ(core.CurrentFps(), 0.0f);
    core.Tick(0.05f);   // 0.11 >= 0.1: the rate of this frame alone
    EXPECT_EQ(core.CurrentFps(), 20.0f);
    core.Tick(0.08f);   // clock restarted at 0, not at 0.01
    EXPECT_EQ(core.CurrentFps(), 20.0f);
    // 0.08 + 0.025 = 0.105 s passes the interval. The sample is 1 / 0.025 = 40, from the firing
    // frame alone, and the 0.08 s frame before it leaves no trace.
    core.Tick(0.025f);
    EXPECT_EQ(core.CurrentFps(), 40.0f);
}

TEST_F(CoreTest, FrameOfZeroSecondsKeepsTheLastRateButShowsItsTime) {
    auto profile = Profile();
    profile->realtimeUpdateInterval = 0;
    profile->statsUpdateInterval = 0.2f;
    NuvexPerformanceEngine core(profile);
    // The rate of a zero-length frame would be a division by zero, so the sample leaves the rate
    // as it was, here the initial 0.
    core.Tick(0);
    EXPECT_EQ(core.CurrentFps(), 0.0f);
    core.Tick(0.02f);
    EXPECT_FLOAT_EQ(core.FrametimeMs(), 20.0f);
    core.Tick(0);
    // The frame time follows its formula (0 ms); only the rate, which has none, is kept.
    EXPECT_EQ(core.CurrentFps(), 50.0f);
    EXPECT_EQ(core.FrametimeMs(), 0.0f);

    // Times that are no times are not frames at all.
    for (float bad : {-0.01f, std::nanf(""), INFINITY}) core.Tick(bad);
    EXPECT_EQ(core.CurrentFps(), 50.0f);
    core.Tick(0.2f);   // the window (0, 0.02, 0, 0.2) fires with finite values
    // Four frames over 0.22 s: the two of zero length count as frames, while the three rejected
    // values do not. The longest frame, 0.2 s, gives the low of 5.
    EXPECT_NEAR(core.AverageFps(), 4 / 0.22f, 1e-3);
    EXPECT_NEAR(core.OnePercentLowFps(), 5.0f, 1e-4);

    // A window of frames of no duration has no rate.
    NuvexPerformanceEngine zero(profile);
    for (int i = 0; i < 3; ++i) zero.Tick(0);
    // Zero-length frames never move the clock, so the interval is lowered to 0 to make the next
    // tick close the window. Its total of 0 s must leave the figures at 0 rather than at infinity.
    profile->statsUpdateInterval = 0;
    zero.Tick(0);
    EXPECT_EQ(zero.AverageFps(), 0.0f);
    EXPECT_EQ(zero.OnePercentLowFps(), 0.0f);
}

TEST_F(CoreTest, CountersAreReadAtTheRealtimeSampleInSinglePrecision) {
    using C = engine::ProfilerCategory;
    // Time counters are published in nanoseconds and read out in milliseconds, so 16,500,000
    // becomes 16.5. Memory counters are in bytes, with 1048576 to the MB.
    engine::ProfilerCounters::Publish(C::Internal, "PlayerLoop", 16'500'000);
    engine::ProfilerCounters::Publish(C::Render, "GPU Frame Time", 4'250'000);
    engine::ProfilerCounters::Publish(C::Render, "Draw Calls Count", 12);
    engine::ProfilerCounters::Publish(C::Render, "Batches Count", 9);
    engine::ProfilerCounters::Publish(C::Render, "SetPass Calls Count", 3);
    engine::ProfilerCounters::Publish(C::Render, "Vertices Count", 2'345'678);
    engine::ProfilerCounters::Publish(C::Render, "Triangles Count", 1'234'567);
    engine::ProfilerCounters::Publish(C::Render, "Used GPU Memory", 3 * 1048576 + 524288);
    engine::ProfilerCounters::Publish(C::Render, "Total GPU Memory", 0);
    auto profile = Profile();
    NuvexPerformanceEngine core(profile);
    core.Tick(0.05f);
    EXPECT_EQ(core.DrawCalls(), 0);   // before the first sample
    // Two ticks of 0.05 s reach the default interval of 0.1 s, and this first sample takes in all
    // the counters at once.
    core.Tick(0.05f);
    EXPECT_FLOAT_EQ(core.CpuMainThreadTimeMs(), 16.5f);
    EXPECT_FLOAT_EQ(core.GpuTimeMs(), 4.25f);
    EXPECT_EQ(core.DrawCalls(), 12);
    EXPECT_EQ(core.BatchesCount(), 9);
    EXPECT_EQ(core.SetPassCalls(), 3);
    EXPECT_EQ(core.VerticesCount(), 2'345'678);
    EXPECT_EQ(core.TrianglesCount(), 1'234'567);
    EXPECT_EQ(core.UsedGpuMemoryMB(), 3.5f);
    EXPECT_EQ(core.TotalGpuMemoryMB(), 0.0f);
    // A value past float's 24-bit mantissa is converted to float before the division.
    engine::ProfilerCounters::Publish(C::Internal, "PlayerLoop", 16'777'217);
    core.Tick(0.1f);
    EXPECT_EQ(core.CpuMainThreadTimeMs(), 16777216.0f / 1000000.0f);
}

// The Player and the render pipeline publish their counters at the end of their first frame,
// after an overlay built at start has made its core.
TEST_F(CoreTest, CountersPublishedAfterTheCoreIsMadeAreRead) {
    using C = engine::ProfilerCategory;
    auto profile = Profile();
    profile->realtimeUpdateInterval = 0;
    profile->statsUpdateInterval = 0.5f;
    NuvexPerformanceEngine core(profile);
    // A sample is taken before any counter exists and must read 0 without settling on that; the
    // engine has to find the counters once they appear.
    core.Tick(0.1f);
    EXPECT_EQ(core.DrawCalls(), 0);
    engine::ProfilerCounters::Publish(C::Internal, "PlayerLoop", 7'250'000);
    engine::ProfilerCounters::Publish(C::Render, "Draw Calls Count", 42);
    // The long long suffix is needed: 2048 shifted by 20 is 2^31, one more than a 32-bit int can
    // hold.
    engine::ProfilerCounters::Publish(C::Render, "Total GPU Memory", 2048ll << 20);
    engine::ProfilerCounters::Publish(C::Memory, "GC Allocated In Frame", 1024);
    for (int i = 0; i < 4; ++i) core.Tick(0.1f);   // the window closes: 4 of its frames allocated 1 KB
    EXPECT_FLOAT_EQ(core.CpuMainThreadTimeMs(), 7.25f);
    EXPECT_EQ(core.DrawCalls(), 42);
    EXPECT_EQ(core.TotalGpuMemoryMB(), 2048.0f);
    // Four frames of 1 KB over the whole window of 0.5 s, including the first tick that had no
    // counter yet: 4 / 0.5 = 8 KB per second.
    EXPECT_NEAR(core.GcAllocatedPerSecondKB(), 8.0f, 1e-4);
}

TEST_F(CoreTest, AllocationRateNeedsARunningGcCounter) {
    auto profile = Profile();
    profile->statsUpdateInterval = 0.5f;
    {
        NuvexPerformanceEngine core(profile);   // no counter published
        // Two windows close here without a counter, and the rate stays 0. Managed memory does not
        // come from that counter and is read all the same.
        for (int i = 0; i < 10; ++i) core.Tick(0.1f);
        EXPECT_EQ(core.GcAllocatedPerSecondKB(), 0.0f);
        EXPECT_GT(core.ManagedMemoryMB(), 0.0f);
    }
    engine::ProfilerCounters::Publish(engine::ProfilerCategory::Memory, "GC Allocated In Frame", 2048);
    NuvexPerformanceEngine core(profile);
    for (int i = 0; i < 5; ++i) core.Tick(0.1f);   // 5 frames × 2 KB over 0.5 s
    EXPECT_NEAR(core.GcAllocatedPerSecondKB(), 20.0f, 1e-4);
}

TEST_F(CoreTest, GraphHistoriesStayWithinTheResolution) {
    auto profile = Profile();
    // Fps is listed twice, but histories are kept by metric, so two lists result and not three.
    profile->graphsToShow = {GraphMetric::Fps, GraphMetric::Frametime, GraphMetric::Fps};
    profile->graphResolution = 8;
    profile->graphUpdateInterval = 0.1f;
    NuvexPerformanceEngine core(profile);
    ASSERT_EQ(core.GraphDataHistories().size(), 2u);
    // Twenty graph ticks go into a history of eight, so the oldest values have to be dropped.
    for (int i = 0; i < 20; ++i) core.Tick(0.1f);
    const auto& fps = core.GraphDataHistories().at(GraphMetric::Fps);
    ASSERT_EQ(fps.size(), 8u);
    EXPECT_EQ(fps.back(), 10.0f);
    EXPECT_FLOAT_EQ(core.GraphDataHistories().at(GraphMetric::Frametime).back(), 100.0f);

    profile->graphResolution = 3;   // lowered while ticking: trimmed at the next graph tick
    // Changing the profile does not touch the stored lists by itself, which is why the size is
    // still 8 until the next tick.
    EXPECT_EQ(core.GraphDataHistories().at(GraphMetric::Fps).size(), 8u);
    core.Tick(0.1f);
    for (auto& [metric, history] : core.GraphDataHistories()) EXPECT_EQ(history.size(), 3u);

    // Oldest first: a changing frame time shows at the back.
    core.Tick(0.05f);
    // The graph clock needs both 0.05 s frames to reach 0.1 s. The new value, 50 ms, must then be
    // at the back and not at the front.
    core.Tick(0.05f);
    EXPECT_FLOAT_EQ(core.GraphDataHistories().at(GraphMetric::Frametime).back(), 50.0f);
}

// The index counts from 0 in ascending order. An empty list or an index outside it returns -1, a
// value no valid frame time can have.
TEST_F(CoreTest, NthElement) {
    std::vector<float> empty;
    EXPECT_EQ(NuvexPerformanceEngine::NthElement(empty, 0), -1.0f);
    std::vector<float> v = {3, 1, 2};
    EXPECT_EQ(NuvexPerformanceEngine::NthElement(v, -1), -1.0f);
    EXPECT_EQ(NuvexPerformanceEngine::NthElement(v, 3), -1.0f);
    for (int n = 0; n < 3; ++n) {
        // A fresh list for each index, since a selection may rearrange its input and would hand
        // the next call an easier order.
        std::vector<float> w = {3, 1, 2};
        EXPECT_EQ(NuvexPerformanceEngine::NthElement(w, n), static_cast<float>(n + 1));
    }
    // Large inputs past the small-range cut-off, with runs of equal values.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<float> w(1 + rng() % 500);
        // Only 20 different values in up to 500 places, so runs of equals are common. The sorted
        // reference is copied before the selection gets to work on the list.
        for (auto& x : w) x = static_cast<float>(rng() % 20);
        std::vector<float> sorted = w;
        std::sort(sorted.begin(), sorted.end());
        const int n = static_cast<int>(rng() % w.size());
        EXPECT_EQ(NuvexPerformanceEngine::NthElement(w, n), sorted[static_cast<std::size_t>(n)]);
    }
}

TEST_F(CoreTest, CustomMetricRegistry) {
    auto profile = Profile();
    NuvexPerformanceEngine core(profile);
    // The last argument decides whether the metric gets a column in the CSV log. It does not
    // affect the registry: names and values are available either way.
    core.RegisterCustomMetric("A", [] { return MetricValue(std::int32_t{7}); }, false);
    core.RegisterCustomMetric("B", [] { return MetricValue(std::string("x")); }, true);
    // An empty name and a null getter are both ignored, which is why neither shows up in the list
    // of names below.
    core.RegisterCustomMetric("", [] { return MetricValue(1.0f); }, true);
    core.RegisterCustomMetric("C", nullptr, true);
    // Registering a known name swaps the getter but keeps its position, so A still comes before B.
    core.RegisterCustomMetric("A", [] { return MetricValue(2.5f); }, true);   // replaced in place
    EXPECT_EQ(core.CustomMetricNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(core.GetCustomMetricValue("A"), MetricValue(2.5f));
    EXPECT_FALSE(core.GetCustomMetricValue("never"));

    // An exception from a getter is caught and turned into a text value, so a faulty metric cannot
    // break its caller.
    core.RegisterCustomMetric("Fail", []() -> std::optional<MetricValue> { throw std::runtime_error("x"); }, true);
    EXPECT_EQ(core.GetCustomMetricValue("Fail"), MetricValue(std::string("Error: x")));
    core.RegisterCustomMetric("None", []() -> std::optional<MetricValue> { return std::nullopt; }, true);
    // A getter that has no value looks the same to the caller as a name that was never registered.
    EXPECT_FALSE(core.GetCustomMetricValue("None"));

    // Removes B, while the unknown and the empty name change nothing. The order of those left
    // stays as it was.
    core.DeregisterCustomMetric("B");
    core.DeregisterCustomMetric("unknown");
    core.DeregisterCustomMetric("");
    EXPECT_EQ(core.CustomMetricNames(), (std::vector<std::string>{"A", "Fail", "None"}));
    // A name registered again after its deregistration comes back, last, with its new getter.
    core.RegisterCustomMetric("B", [] { return MetricValue(std::string("again")); }, false);
    EXPECT_EQ(core.CustomMetricNames(), (std::vector<std::string>{"A", "Fail", "None", "B"}));
    EXPECT_EQ(core.GetCustomMetricValue("B"), MetricValue(std::string("again")));
    core.Shutdown();
    EXPECT_TRUE(core.CustomMetricNames().empty());
}

TEST(MetricValueText, DefaultTextForms) {
    const auto& inv = core::Culture::Invariant();
    const auto de = core::Culture::FromLocaleName("de_DE.UTF-8");
    // Integers get no group separators in either culture, and 0.1f prints in its shortest form
    // rather than as 0.100000001. Only the decimal sign follows the culture.
    EXPECT_EQ(MetricValueToText(std::int32_t{7}, inv), "7");
    EXPECT_EQ(MetricValueToText(std::int64_t{-1234567}, de), "-1234567");
    EXPECT_EQ(MetricValueToText(0.1f, inv), "0.1");
    EXPECT_EQ(MetricValueToText(2.5, de), "2,5");
    EXPECT_EQ(MetricValueToText(true, inv), "True");
    EXPECT_EQ(MetricValueToText(std::string("a,b"), inv), "a,b");
}

// ---- CSV log ----

class LogTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // A zone 5:45 east of UTC, so a file name or a row in UTC shows.
        const char* tz = std::getenv("TZ");
        // Remembers whether TZ was set at all, so that TearDown can tell restoring a value from
        // removing the variable.
        savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        // POSIX counts the offset westwards, so the minus sign means east of UTC. The new value
        // takes effect for the C library through tzset.
        setenv("TZ", "XYZ-5:45", 1);
        tzset();
        // The process id and the test's name keep tests running at the same time out of each
        // other's folder.
        dir = fs::temp_directory_path() / ("perf_log_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        engine::Application::SetPersistentDataPath(dir.string());
        // 2024-05-01 14:03:09 UTC, 19:48:09 in the zone
        core::SetWallClockForTesting(1714572189.0);
        profile = Profile();
    }
    // Undoes the set-up: real clock back, folder removed, zone restored. The base class comes
    // last, the reverse of its place in SetUp.
    void TearDown() override {
        core::SetWallClockForTesting(std::nullopt);
        fs::remove_all(dir);
        if (savedTz) setenv("TZ", savedTz->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        CoreTest::TearDown();
    }
    // Directory order is unspecified, hence the sort. The walk is recursive, so something written
    // into a subfolder would show up too. The iterator throws if the folder does not exist.
    std::vector<fs::path> Files() const {
        std::vector<fs::path> out;
        for (auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
    std::shared_ptr<PerformanceProfile> profile;
    std::optional<std::string> savedTz;
};

TEST_F(LogTest, HeaderRowsAndFrozenCustomColumns) {
    using C = engine::ProfilerCategory;
    engine::ProfilerCounters::Publish(C::Render, "Draw Calls Count", 12);
    engine::ProfilerCounters::Publish(C::Render, "Triangles Count", 1234567);
    engine::ProfilerCounters::Publish(C::Render, "Used GPU Memory", 1048576 * 3 / 2);
    LogLines log;
    NuvexPerformanceEngine core(profile);
    int counter = 7;
    // Captures the variable by reference, so the later increase shows that getters run anew for
    // each row: 7 in the first, 8 in the second.
    core.RegisterCustomMetric("A", [&] { return MetricValue(std::int32_t{counter}); }, true);
    // Registered without the log flag, so it must appear neither in the header nor in a row.
    core.RegisterCustomMetric("hidden", [] { return MetricValue(1); }, false);
    core.RegisterCustomMetric("B", [] { return MetricValue(0.25); }, true);
    core.RegisterCustomMetric("Fail", []() -> std::optional<MetricValue> { throw std::runtime_error("x"); }, true);
    core.StartLogging();
    ASSERT_TRUE(core.IsLogging());
    const fs::path expected = dir / "performance_log_2024-05-01_19-48-09.csv";
    EXPECT_EQ(core.LogFilePath(), expected.string());
    EXPECT_EQ(log.Count("[NuvexFpsCounter] Started logging to: " + expected.string()), 1);
    core.RegisterCustomMetric("Late", [] { return MetricValue(3); }, true);   // after opening: no column

    // Nine frames of 0.1 s leave the clock at 0.9 s, still short of a row. The tenth, 0.125 s,
    // takes it to 1.025 s.
    for (int i = 0; i < 9; ++i) core.Tick(0.1f);
    core.Tick(0.125f);   // log clock reaches 1 s: first row
    // Read right after the row is written, because later samples will measure the heap again.
    const float managedAtRow1 = core.ManagedMemoryMB();
    core.DeregisterCustomMetric("B");   // its later cells stay empty
    ++counter;
    // 0.125 is exact in binary, so eight of them add up to exactly 1 s with no rounding to blur
    // the row's timing.
    for (int i = 0; i < 8; ++i) core.Tick(0.125f);   // second row at 1 s again
    core.StopLogging();
    EXPECT_FALSE(core.IsLogging());
    EXPECT_EQ(log.Count("[NuvexFpsCounter] Stopped logging."), 1);

    const std::string text = ReadFile(expected);
    // No byte order mark may come before the header.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], std::string(NuvexPerformanceEngine::CsvHeader) + ",A,B,Fail");
    // Splits at each comma and keeps empty cells, including one at the end. It knows nothing of
    // quotes, which is enough as no cell in this test contains a comma.
    const auto cells = [](const std::string& line) {
        std::vector<std::string> out(1);
        for (char c : line) {
            if (c == ',') out.emplace_back();
            else out.back().push_back(c);
        }
        return out;
    };
    // First row: the 0.125 s frame (8 fps), the first window of 10 frames over 1.025 s.
    const auto row1 = cells(lines[1]);
    // 17 fixed columns and three custom ones: A, B and Fail.
    ASSERT_EQ(row1.size(), 20u) << lines[1];
    // The average is 10 / 1.025 = 9.76, written as 10. Both lows come from the longest frame: 1 /
    // 0.125 = 8.
    const std::vector<std::string> fixed1 = {"19:48:09", "8", "125.00", "0.00", "0.00", "10", "8", "8"};
    EXPECT_EQ(std::vector<std::string>(row1.begin(), row1.begin() + 8), fixed1);
    // Managed memory: the row's read-out (the process's heap, never 0) in MB with one decimal.
    ASSERT_TRUE(std::regex_match(row1[8], std::regex(R"(\d+\.\d)"))) << row1[8];
    EXPECT_GT(managedAtRow1, 0.0f);
    // One decimal can be off by up to 0.05; the small extra covers float error.
    EXPECT_NEAR(std::stod(row1[8]), managedAtRow1, 0.05 + 1e-4) << row1[8];
    // The failing getter leaves its cell empty here, although asking for the same value directly
    // returns an error text.
    const std::vector<std::string> rest1 = {"1.5", "0.0", "0.00", "12", "0", "0", "1234567", "0", "7", "0.25", ""};
    EXPECT_EQ(std::vector<std::string>(row1.begin() + 9, row1.end()), rest1);
    // Second row: B was deregistered (empty cell), A's getter reads the new value.
    const auto row2 = cells(lines[2]);
    ASSERT_EQ(row2.size(), 20u) << lines[2];
    // The second window holds only the eight frames of 0.125 s, so the average is exactly 8.
    EXPECT_EQ(row2[5], "8");
    EXPECT_EQ(std::vector<std::string>(row2.end() - 3, row2.end()), (std::vector<std::string>{"8", "", ""}));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(LogTest, OpeningTwiceAndClosingWhenClosedDoNothing) {
    LogLines log;
    NuvexPerformanceEngine core(profile);
    // Closing a log that was never opened is silent: no message at all.
    core.StopLogging();
    EXPECT_EQ(log.entries.size(), 0u);
    core.StartLogging();
    core.StartLogging();
    EXPECT_EQ(log.Count("Started logging"), 1);
    core.StopLogging();
    EXPECT_EQ(Files().size(), 1u);
    // No frame was ticked, so the single file holds just the header. That line is there as soon as
    // the log has been opened and closed.
    EXPECT_EQ(Lines(ReadFile(Files()[0])).size(), 1u);

    // Without a profile there is no log setting to read, so the request is ignored and logging
    // stays off.
    NuvexPerformanceEngine noProfile(nullptr);
    noProfile.StartLogging();
    EXPECT_FALSE(noProfile.IsLogging());
}

TEST_F(LogTest, TwoLogsInOneSecondKeepBothFiles) {
    NuvexPerformanceEngine core(profile);
    core.StartLogging();
    for (int i = 0; i < 10; ++i) core.Tick(0.1f);
    core.StopLogging();
    core.StartLogging();
    // The wall clock stands still in the test, so both logs want the same name. The second one
    // gets a number appended instead of overwriting the first.
    EXPECT_EQ(core.LogFilePath(), (dir / "performance_log_2024-05-01_19-48-09_1.csv").string());
    core.StopLogging();
    const auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(Lines(ReadFile(dir / "performance_log_2024-05-01_19-48-09.csv")).size(), 2u);   // header and a row
}

TEST_F(LogTest, LogFileNameMustStayInThePersistentFolder) {
    // Relative steps, a subfolder, a backslash and an absolute path are each refused with one
    // message. The backslash counts as a separator even where the system would allow it in a name.
    for (const char* name : {"../escape", "sub/log", "..\\up", "/tmp/abs"}) {
        LogLines log;
        profile->logFileName = name;
        NuvexPerformanceEngine core(profile);
        core.StartLogging();
        EXPECT_FALSE(core.IsLogging()) << name;
        EXPECT_EQ(log.Count("[NuvexFpsCounter] Failed to start logging: "), 1) << name;
    }
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape_2024-05-01_19-48-09.csv"));

    // The time stamp is added to the name, so the two dots become the start of one ordinary file
    // name and no longer mean the parent folder.
    profile->logFileName = "..";   // a plain (if odd) name: stays inside
    NuvexPerformanceEngine core(profile);
    core.StartLogging();
    EXPECT_TRUE(core.IsLogging());
    EXPECT_EQ(fs::path(core.LogFilePath()).parent_path(), dir);
}

TEST_F(LogTest, UncreatableFileIsReportedAndLoggingStaysOff) {
    // Takes the folder away after the path was set, so opening the file has to fail at that
    // moment. The failure is logged once and does not throw.
    fs::remove_all(dir);   // the folder went away
    LogLines log;
    NuvexPerformanceEngine core(profile);
    core.StartLogging();
    EXPECT_FALSE(core.IsLogging());
    EXPECT_EQ(log.Count("[NuvexFpsCounter] Failed to start logging: "), 1);
    core.Tick(1.0f);   // no row, no crash
}

TEST_F(LogTest, FieldsWithCommasQuotesOrLineBreaksAreQuoted) {
    NuvexPerformanceEngine core(profile);
    // Covers the cases that need quoting: a comma and a quote in names, a line break in a value.
    // Quotes inside are doubled, and a cell without such characters stays bare.
    core.RegisterCustomMetric("a,b", [] { return MetricValue(std::string("x\ny")); }, true);
    core.RegisterCustomMetric("say \"hi\"", [] { return MetricValue(std::string("plain")); }, true);
    core.StartLogging();
    // One tick of a full second is enough to produce a row.
    core.Tick(1.0f);
    core.StopLogging();
    const std::string text = ReadFile(Files()[0]);
    EXPECT_NE(text.find(std::string(NuvexPerformanceEngine::CsvHeader) + ",\"a,b\",\"say \"\"hi\"\"\"\n"),
              std::string::npos);
    EXPECT_NE(text.find(",\"x\ny\",plain\n"), std::string::npos) << text;
}

TEST_F(LogTest, LogClockRunsOnlyWhileOpenAndShutdownCloses) {
    LogLines log;
    NuvexPerformanceEngine core(profile);
    core.StartLogging();
    for (int i = 0; i < 16; ++i) core.Tick(0.1f);   // a row at 1.0 s, then 0.6 s on the clock
    core.StopLogging();
    // Three seconds pass while the log is closed. If they counted, the reopened log would get its
    // row at the first tick.
    for (int i = 0; i < 30; ++i) core.Tick(0.1f);   // closed: the clock stands
    // Eleven seconds later than the fixture's time, so the second log gets a stamp of its own and
    // no number.
    core::SetWallClockForTesting(1714572200.0);
    core.StartLogging();
    for (int i = 0; i < 4; ++i) core.Tick(0.1f);   // 0.6 + 0.4: a row 0.4 s after opening
    const std::string path = core.LogFilePath();
    // Shutdown has to close the open file itself, which the second stop message confirms. The path
    // is taken beforehand so the file can still be found.
    core.Shutdown();
    EXPECT_FALSE(core.IsLogging());
    EXPECT_EQ(log.Count("Stopped logging."), 2);
    EXPECT_EQ(Lines(ReadFile(path)).size(), 2u);
}

// ---- on the Player's manual clock ----

namespace {
// Passes each frame of the Player on to the engine. The pointer is not owned and must be set
// before the first update, as it is used without a check.
class Ticker : public engine::Component {
public:
    NuvexPerformanceEngine* core = nullptr;
    void Update() override { core->Tick(engine::Time::unscaledDeltaTime()); }
};
}  // namespace

TEST_F(CoreTest, PlayerFeedsTheUnscaledFrameTime) {
    engine::Application::ResetForTesting();
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Player player(clock);
    // A scaled frame would last 0.03125 * 0.25 s and show 128 fps, so the expected 32 proves that
    // the unscaled time is used.
    engine::Time::SetTimeScale(0.25f);
    auto profile = Profile();
    profile->realtimeUpdateInterval = 0;
    profile->statsUpdateInterval = 1.0f;
    NuvexPerformanceEngine core(profile);
    auto object = engine::SceneObject::Create("Overlay");
    object->AddComponent<Ticker>()->core = &core;
    player.RunFrame();   // first frame: 0 s
    // 1/32 s is exact in binary, so the statistics clock reaches 1.0 precisely on the last step
    // and the window closes there.
    for (int i = 0; i < 32; ++i) player.Step(0.03125);   // 32 frames of unscaled time: 1 s
    EXPECT_EQ(core.CurrentFps(), 32.0f);
    EXPECT_EQ(core.AverageFps(), 33.0f);   // the first frame (0 s) is in the window too
    // The time scale is global, and the component holds a plain pointer to the local engine, so
    // both are dealt with before the test returns.
    engine::Time::SetTimeScale(1.0f);
    engine::SceneObject::Destroy(object.get());
    player.RunFrame();
}
