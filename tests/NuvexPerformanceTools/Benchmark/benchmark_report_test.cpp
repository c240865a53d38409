// The benchmark's statistics and every output made from them: console summary, text report,
// HTML report, file names and the graph's pixels.
#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/format.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkReport.h"

using namespace NuvexPerformanceTools;
using engine::Color32;
namespace out = NuvexPerformanceTools::BenchmarkOutput;

namespace {

// Moves the samples into a shared, read-only map, the form the report takes. The default length of
// 30 s matters to callers that name none: it comes out as 30.0 in the HTML made from an empty
// report.
BenchmarkReport ReportOf(BenchmarkReport::SampleMap samples, float duration = 30, float warmup = 5) {
    return BenchmarkReport(std::make_shared<const BenchmarkReport::SampleMap>(std::move(samples)), duration, warmup);
}

BenchmarkSystemInfo System() {
    BenchmarkSystemInfo s;
    s.processorType = "Test CPU @ 3.0GHz";
    s.graphicsDeviceName = "Test GPU";
    s.graphicsMemorySize = 2048;
    s.graphicsDeviceVersion = "OpenGL 4.5 (Core Profile)";
    s.systemMemorySize = 16000;
    return s;
}

// A fixed local time, so that the report's date line (2025-03-14 09:30:05) and the file stamp
// (20250314_093005) can be compared as whole strings.
const core::DateTime kNow = core::DateTime::FromParts(2025, 3, 14, 9, 30, 5, 0, core::DateTimeKind::Local);

// The device's culture is German (decimal comma) for the test's lifetime.
class GermanCulture {
public:
    // Hands out the address of its own member, so the object has to live as long as the culture is
    // in use. The destructor puts the null culture back before that member goes away.
    GermanCulture() : de_(core::Culture::FromLocaleName("de_DE")) { core::Culture::SetCurrentForTesting(&de_); }
    ~GermanCulture() { core::Culture::SetCurrentForTesting(nullptr); }
private:
    core::Culture de_;
};

// Works on its own copy and seeds the generator with a constant, so a failing order can be
// reproduced by running the test again.
std::vector<float> Shuffled(std::vector<float> v) {
    std::mt19937 rng(7);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

}  // namespace

// The low is the single value at index floor(n * p) of the ascending list, not an average of the
// slowest part. For 1 to 1800 the 1% index is 18, which holds 19, and the 0.1% index is 1 (from
// 1.8), which holds 2. With 50 samples both indices fall to 0, so both lows equal the minimum, 10.
TEST(BenchmarkStats, PercentileLowsAreTheValuesAtTheirIndexFromTheBottom) {
    std::vector<float> ramp(1800);
    std::iota(ramp.begin(), ramp.end(), 1.0f);   // 1 .. 1800, recorded out of order
    std::vector<float> fifty(50);
    std::iota(fifty.begin(), fifty.end(), 10.0f);
    struct Case {
        const char* name;
        std::vector<float> samples;
        // Filled by position in the table below: average, minimum, maximum, 1% low, 0.1% low.
        BenchmarkReport::MetricStats expected;
    } cases[] = {
        {"1800 samples", Shuffled(ramp), {900.5f, 1, 1800, 19, 2}},
        {"50 samples", Shuffled(fifty), {34.5f, 10, 59, 10, 10}},
        {"30 60 60", {60, 30, 60}, {50, 30, 60, 30, 30}},
        {"one sample", {42}, {42, 42, 42, 42, 42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto report = ReportOf({{"FPS", c.samples}});
        auto stats = report.GetStatsFor("FPS");
        ASSERT_TRUE(stats.has_value());
        EXPECT_FLOAT_EQ(stats->Average, c.expected.Average);
        EXPECT_EQ(stats->Min, c.expected.Min);
        EXPECT_EQ(stats->Max, c.expected.Max);
        EXPECT_EQ(stats->OnePercentLow, c.expected.OnePercentLow);
        EXPECT_EQ(stats->PointOnePercentLow, c.expected.PointOnePercentLow);
        // The report shares the recorded lists; statistics do not reorder them.
        EXPECT_EQ(report.AllSamples().at("FPS"), c.samples);
    }
    // A metric whose list is empty gives no statistics, the same answer as for an unknown name or
    // a report built on a null map. Callers test the optional instead of reading zeros.
    auto report = ReportOf({{"FPS", {}}});
    EXPECT_FALSE(report.GetStatsFor("FPS").has_value());
    EXPECT_FALSE(report.GetStatsFor("fps").has_value());   // names are case-sensitive
    EXPECT_FALSE(BenchmarkReport(nullptr, 1, 0).GetStatsFor("FPS").has_value());
}

// A plain less-than is no valid sort order once NaN is among the values, and std::sort may then do
// anything. The order used has to give NaN a fixed place, which is before the numbers.
TEST(BenchmarkStats, NotANumberSamplesDoNotBreakTheOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> samples(300, 60.0f);
    // Indices 0, 3, 6 and so on up to 297 become NaN, 100 in all. Index 1 is not among them, so
    // the 5 set next stays a real number between the NaNs and the 60s.
    for (int i = 0; i < 300; i += 3) samples[i] = nan;
    samples[1] = 5;
    auto stats = ReportOf({{"Test Counter", samples}}).GetStatsFor("Test Counter");
    ASSERT_TRUE(stats);
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(stats->Min));    // NaN sorts first
    EXPECT_EQ(stats->Max, 60.0f);
}

TEST(BenchmarkConsoleSummary, FiveLinesInTheDevicesCulture) {
    GermanCulture de;
    // Three samples put both lows at index 0 of the sorted list, so each shows the minimum of 30.
    // The comma appears in the values only; the label 0.1% is fixed text.
    auto summary = out::ConsoleSummary(ReportOf({{"FPS", {60, 30, 60}}}));
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary,
              "--- Benchmark Results ---\n"
              "Avg FPS: 50,0\n"
              "1% Low FPS: 30,0\n"
              "0.1% Low FPS: 30,0\n"
              "-------------------------\n");
    // An FPS list without samples yields no summary at all, even though another metric has data.
    EXPECT_FALSE(out::ConsoleSummary(ReportOf({{"FPS", {}}, {"RAM", {1}}})));
}

TEST(BenchmarkTextReport, FullReportInTheDevicesCulture) {
    GermanCulture de;
    // The frame times add up to 66.667, so their average prints as 22,22. VRAM has a list but no
    // samples, and its peak is then reported as 0,0 instead of the line being dropped.
    auto report = ReportOf({{"FPS", {60, 30, 60}}, {"Frametime", {16.667f, 33.333f, 16.667f}},
                            {"RAM", {100.25f, 120.5f}}, {"VRAM", {}}}, 3, 1.5f);
    // Culture changes the measured numbers only. The date keeps its year-first form, and device
    // texts such as 3.0GHz are copied with their own point.
    EXPECT_EQ(out::TextReport(report, System(), kNow),
              "--- Nuvex Performance Benchmark Report ---\n"
              "\n"
              "Date & Time: 2025-03-14 09:30:05\n"
              "Benchmark Duration: 3,0s (Warm-up: 1,5s)\n"
              "\n"
              "--- System Information ---\n"
              "CPU: Test CPU @ 3.0GHz\n"
              "GPU: Test GPU (2048 MB)\n"
              "API: OpenGL 4.5 (Core Profile)\n"
              "RAM: 16000 MB\n"
              "\n"
              "--- Performance Summary ---\n"
              "\n"
              "FPS (Frames Per Second):\n"
              "  - Average: 50,0\n"
              "  - Minimum: 30,0\n"
              "  - Maximum: 60,0\n"
              "  - 1% Low:   30,0\n"
              "  - 0.1% Low: 30,0\n"
              "\n"
              "Frametime (ms):\n"
              "  - Average: 22,22 ms\n"
              "  - Maximum: 33,33 ms\n"
              "\n"
              "Memory Usage:\n"
              "  - Peak RAM: 120,5 MB\n"
              "  - Peak VRAM: 0,0 MB\n");
}

// An empty FPS list counts the same as a missing Frametime list: the heading goes together with
// its values. The memory block stays in either case, with 0.0 for the RAM that was not recorded.
TEST(BenchmarkTextReport, WithoutFrameRateOrFrameTimeTheirBlocksAreLeftOut) {
    const std::string text = out::TextReport(ReportOf({{"FPS", {}}, {"VRAM", {12.25f}}}), System(), kNow);
    // 12.25 is exact in binary, so this also pins the rounding of a half at one decimal: it goes
    // up to 12.3, not to the even 12.2.
    EXPECT_NE(text.find("--- Performance Summary ---\n\nMemory Usage:\n  - Peak RAM: 0.0 MB\n  - Peak VRAM: 12.3 MB\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("FPS (Frames"), std::string::npos);
    EXPECT_EQ(text.find("Frametime (ms)"), std::string::npos);
}

namespace {
// The bars keep neighbouring values apart in the result, so a value put in the wrong slot shows in
// the comparison.
const char* kAllPlaceholders =
    "{{DATE_TIME}}|{{BENCHMARK_DURATION}}|{{AVG_FPS}}|{{MIN_FPS}}|{{MAX_FPS}}|{{ONE_PERCENT_LOW_FPS}}|"
    "{{POINT_ONE_PERCENT_LOW_FPS}}|{{AVG_FRAMETIME}}|{{PEAK_RAM}}|{{CPU_INFO}}|{{GPU_INFO}}|{{API_INFO}}|"
    "{{RAM_INFO}}|[{{CHART_DATASETS}}]";
}

TEST(BenchmarkHtmlReport, PlaceholdersFilledInTheInvariantCulture) {
    GermanCulture de;
    auto report = ReportOf({{"FPS", {60, 30, 60}}, {"Frametime", {16.667f, 33.333f, 16.667f}}, {"RAM", {100.25f}}}, 3, 1);
    // The tail tests what the replacement does beyond one pass over known names: a repeated
    // placeholder is filled again, an unknown one stays as written, and an opening without its end
    // is left alone. The dataset text D goes in unchanged.
    const std::string html =
        out::HtmlReport(std::string(kAllPlaceholders) + " {{AVG_FPS}} {{NOT_ONE}} {{", report, System(), kNow, "D");
    EXPECT_EQ(html,
              "2025-03-14 09:30:05|3.0|50.0|30.0|60.0|30.0|30.0|22.22|100.3|Test CPU @ 3.0GHz|Test GPU (2048 MB)|"
              "OpenGL 4.5 (Core Profile)|16000 MB|[D] 50.0 {{NOT_ONE}} {{");

    // Without samples the rates and the frame time read N/A, while peak RAM falls back to 0.0.
    // Duration and system data do not depend on samples and are still filled in.
    const std::string empty = out::HtmlReport(kAllPlaceholders, ReportOf({}), System(), kNow, "");
    EXPECT_EQ(empty,
              "2025-03-14 09:30:05|30.0|N/A|N/A|N/A|N/A|N/A|N/A|0.0|Test CPU @ 3.0GHz|Test GPU (2048 MB)|"
              "OpenGL 4.5 (Core Profile)|16000 MB|[]");
}

TEST(BenchmarkHtmlReport, DeviceTextsCannotAddMarkup) {
    auto system = System();
    system.graphicsDeviceName = "<img src=x onerror=alert(1)>";
    // The template's own tags pass through; escaping applies to the value being inserted. Only the
    // angle brackets of this name change, as the equals sign and parentheses mean nothing in
    // element text.
    const std::string html = out::HtmlReport("<td>{{GPU_INFO}}</td>", ReportOf({}), system, kNow, "");
    EXPECT_EQ(html, "<td>&lt;img src=x onerror=alert(1)&gt; (2048 MB)</td>");
}

TEST(BenchmarkHtmlReport, DatasetsInOrderWithColoursInTurn) {
    // 59.996 and 16.6666 show that chart data is rounded to two decimals, giving 60.00 and 16.67.
    // Test Counter has a list without samples, which still earns a dataset and a colour, unlike a
    // name that has no list.
    auto report = ReportOf({{"FPS", {60, 59.996f}}, {"Frametime", {16.6666f}}, {"RAM", {1}}, {"Test Counter", {}}});
    const auto& palette = out::DefaultGraphLineColors();
    // The defaults graph FPS only.
    EXPECT_EQ(out::ChartDatasets(report, out::GraphedMetricNames({"FPS"}, {}), palette),
              "{ label: 'FPS', data: [60.00,60.00], borderColor: '#00FF00', tension: 0.1, pointRadius: 0, "
              "borderWidth: 2, fill: false }");
    // Frametime adds a yellow second dataset; names are taken once; a name without a list is
    // skipped and takes no colour.
    EXPECT_EQ(out::ChartDatasets(report, out::GraphedMetricNames({"FPS", "Frametime", "FPS"}, {"Missing", "Test Counter", "FPS"}),
                                 palette),
              "{ label: 'FPS', data: [60.00,60.00], borderColor: '#00FF00', tension: 0.1, pointRadius: 0, "
              "borderWidth: 2, fill: false },"
              "{ label: 'Frametime', data: [16.67], borderColor: '#FFEB04', tension: 0.1, pointRadius: 0, "
              "borderWidth: 2, fill: false },"
              "{ label: 'Test Counter', data: [], borderColor: '#00FFFF', tension: 0.1, pointRadius: 0, "
              "borderWidth: 2, fill: false }");
    // Colours wrap around; an empty palette takes the default one.
    const std::vector<Color> one{{0.5f, 0.25f, 1.5f, 1}};
    // Two metrics share a palette of one colour. Its channels also test the conversion to hex: 0.5
    // * 255 = 127.5 becomes 80, 0.25 * 255 = 63.75 becomes 40, and 1.5 is held at FF.
    const std::string wrapped = out::ChartDatasets(report, {"FPS", "RAM"}, one);
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '#'), 2);
    EXPECT_NE(wrapped.find("'RAM', data: [1.00], borderColor: '#8040FF'"), std::string::npos) << wrapped;
    EXPECT_NE(out::ChartDatasets(report, {"RAM"}, {}).find("#00FF00"), std::string::npos);
}

TEST(BenchmarkHtmlReport, CustomMetricNamesStayInsideTheirScriptString) {
    // The name holds a quote, a closing script tag, a backslash and a line break, each of which
    // could end the string literal or its script element early.
    const std::string name = "x'</script><script>alert(1)//\\\n";
    auto report = ReportOf({{name, {1}}});
    const std::string sets = out::ChartDatasets(report, {name}, out::DefaultGraphLineColors());
    // An HTML parser ends a script element at this text even inside a JavaScript string, so
    // escaping quotes alone would not be enough; the angle brackets have to go as well.
    EXPECT_EQ(sets.find("</script"), std::string::npos);
    EXPECT_NE(sets.find(R"(label: 'x\'\x3C/script\x3E\x3Cscript\x3Ealert(1)//\\\n', data)"), std::string::npos) << sets;
    EXPECT_EQ(out::EscapeScriptString("Test Counter"), "Test Counter");
    // These three bytes are the UTF-8 form of U+2028, a line separator that older JavaScript
    // engines do not accept inside a string. The C++ literal is split because the b would
    // otherwise be read as another hex digit.
    EXPECT_EQ(out::EscapeScriptString("a\xE2\x80\xA8" "b"), "a\\u2028b");
    // Control characters in both hex digits' ranges, and DEL.
    EXPECT_EQ(out::EscapeScriptString(std::string("\x01\x10\x1F\x7F\t", 5)), "\\x01\\x10\\x1F\\x7F\\x09");
}

TEST(BenchmarkFiles, NamesWithAndWithoutTheStamp) {
    EXPECT_EQ(out::ReportFileName("BenchmarkResult", true, kNow, ".txt"), "BenchmarkResult_20250314_093005.txt");
    EXPECT_EQ(out::ReportFileName("BenchmarkReport_HTML", false, kNow, ".html"), "BenchmarkReport_HTML.html");
    // Dots within a name are allowed, but a name that is just two dots is refused, as is one with
    // a slash or backslash anywhere. An empty prefix passes.
    const std::pair<const char*, bool> prefixes[] = {
        {"BenchmarkResult", true}, {"", true}, {"my report.v2", true},
        {"../escape", false}, {"..", false}, {"sub/name", false}, {"/etc/passwd", false}, {"a\\b", false},
    };
    for (const auto& [prefix, plain] : prefixes) EXPECT_EQ(out::IsPlainFileNamePrefix(prefix), plain) << prefix;
    // The length is given because a plain C string would end at the zero byte and the check would
    // see only the letter a.
    EXPECT_FALSE(out::IsPlainFileNamePrefix(std::string_view("a\0b", 3)));
}

namespace {
// Turns each matching index back into x = i % width and y = i / width. As a set, the result
// ignores drawing order and hides a pixel drawn twice.
std::set<std::pair<int, int>> SetPixels(const std::vector<Color32>& buffer, int width, Color32 color) {
    std::set<std::pair<int, int>> set;
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (buffer[i] == color) set.insert({static_cast<int>(i) % width, static_cast<int>(i) / width});
    return set;
}
}  // namespace

TEST(BenchmarkGraph, BresenhamLinesInEveryDirection) {
    const Color32 ink{255, 0, 0, 255};
    using P = std::set<std::pair<int, int>>;
    // The second case is the first one reversed and must light the same pixels. For slope 2/5 the
    // heights 0, 0.4, 0.8, 1.2, 1.6 and 2 round to 0, 0, 1, 1, 2 and 2.
    struct Case {
        int x1, y1, x2, y2;
        P expected;
    } cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {3, 3, 3, 3, {{3, 3}}},
        {-2, 1, 9, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},   // clipped to the 6 x 6 buffer
    };
    for (const auto& c : cases) {
        std::vector<Color32> buffer(36);
        // Clipping has to happen per coordinate, not per index: x = 6 in row 1 would otherwise be
        // index 12, a valid cell that belongs to row 2.
        DrawLine(buffer, c.x1, c.y1, c.x2, c.y2, ink, 6, 6);
        EXPECT_EQ(SetPixels(buffer, 6, ink), c.expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST(BenchmarkGraph, EachMetricScaledToItsOwnMaximum) {
    const Color32 green{0, 255, 0, 255}, yellow{255, 235, 4, 255};
    const Color32 background{0, 0, 0, 64};
    // Flat has a maximum of 0, so scaling by the maximum would divide by zero; such a metric is
    // drawn along row 0 instead.
    auto report = ReportOf({{"FPS", {0, 10}}, {"Single", {5}}, {"Flat", {-3, 0, -1}}});
    auto pixels = DrawReportGraph(report, {"Single", "FPS", "Flat"}, out::DefaultGraphLineColors(), 3, 11);
    // FPS: x 0 and 1 take sample 0 (bottom), x 2 sample 1 (the top row): the line (1,0)-(2,10).
    // The single-sample metric draws nothing and uses no colour, so FPS is green.
    auto fps = SetPixels(pixels, 3, green);
    // The checks stay off row 0, where Flat is drawn over the start of the FPS line.
    EXPECT_TRUE(fps.count({2, 10}) && fps.count({1, 1}) && fps.count({2, 9})) << fps.size();
    EXPECT_FALSE(fps.count({0, 5}));
    // All samples 0 or below: on the bottom row, in the second colour.
    EXPECT_EQ(SetPixels(pixels, 3, yellow), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
    // Index 15 is x = 0, y = 5, a pixel no line crosses, so it keeps the translucent background.
    EXPECT_EQ(pixels[3 * 5], background);

    // A one-pixel-wide graph shows the first sample's point; an empty palette takes the defaults.
    auto narrow = DrawReportGraph(ReportOf({{"FPS", {10, 0}}}), {"FPS"}, {}, 1, 4);
    // With one column the index equals the row. The first sample, 10, is also the maximum and
    // lands in the top row, 3.
    EXPECT_EQ(narrow[3], green);
    EXPECT_THROW(DrawReportGraph(report, {"FPS"}, {}, 0, 4), std::invalid_argument);
}
