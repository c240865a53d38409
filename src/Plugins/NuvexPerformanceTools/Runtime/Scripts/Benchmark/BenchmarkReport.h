#pragma once
// The result of one benchmark run and everything made from it: per-metric statistics, the
// console summary, the text report, the HTML report filled in from a template, and the line
// graph of the recorded metrics. The builders here are pure (text in, text or pixels out);
// BenchmarkManager does the logging, the file writing and the scene updates.
//
// Cultures: the console summary and the text report use the device's current culture; the HTML
// report uses the invariant one. File names use the invariant culture.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/time.h"
#include "engine/graphics.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/PerformanceProfile.h"

namespace NuvexPerformanceTools {

class BenchmarkReport {
public:
    // Samples by metric name (case-sensitive), one value per recorded frame in frame order.
    using SampleMap = std::unordered_map<std::string, std::vector<float>>;

    struct MetricStats {
        float Average = 0;
        float Min = 0;
        float Max = 0;
        float OnePercentLow = 0;        // the value at the first percentile from the bottom
        float PointOnePercentLow = 0;   // the value at the first per mille from the bottom
    };

    // The map is shared with the manager that recorded it (null: no samples at all).
    BenchmarkReport(std::shared_ptr<const SampleMap> samples, float benchmarkDuration, float warmupDuration);

    const SampleMap& AllSamples() const { return *samples_; }
    float BenchmarkDuration() const { return benchmarkDuration_; }
    float WarmupDuration() const { return warmupDuration_; }

    // None when the metric has no list or an empty one.
    std::optional<MetricStats> GetStatsFor(const std::string& metricName) const;

private:
    std::shared_ptr<const SampleMap> samples_;
    float benchmarkDuration_;
    float warmupDuration_;
};

// What the reports say about the machine.
struct BenchmarkSystemInfo {
    std::string processorType;
    std::string graphicsDeviceName;
    int graphicsMemorySize = 0;        // MB
    std::string graphicsDeviceVersion; // the graphics API and its version
    int systemMemorySize = 0;          // MB

    // The device as the engine describes it.
    static BenchmarkSystemInfo Current();
};

namespace BenchmarkOutput {

// The console summary (five lines, each ending with a line feed); none without FPS samples.
std::optional<std::string> ConsoleSummary(const BenchmarkReport& report);

// The whole text report.
std::string TextReport(const BenchmarkReport& report, const BenchmarkSystemInfo& system, const core::DateTime& now);

// The metrics to chart and to graph: the built-in names, then the custom ones, each once.
std::vector<std::string> GraphedMetricNames(const std::vector<std::string>& builtInNames,
                                            const std::vector<std::string>& customNames);

// The colour as "#RRGGBB" (components × 255, halves to even, held within 0..255).
std::string HexColor(const Color& color);
engine::Color32 ToColor32(const Color& color);

// The chart datasets of the names that have a sample list, joined with ",". Colours are used in
// turn; an empty palette takes the default one.
std::string ChartDatasets(const BenchmarkReport& report, const std::vector<std::string>& names,
                          const std::vector<Color>& colors);

// The template with its fourteen placeholders filled in, in one pass (a value is never scanned
// for placeholders again). Device texts are HTML-escaped; the datasets are script text.
std::string HtmlReport(std::string_view htmlTemplate, const BenchmarkReport& report, const BenchmarkSystemInfo& system,
                       const core::DateTime& now, const std::string& chartDatasets);

// prefix + "_yyyyMMdd_HHmmss" (when stamped) + extension.
std::string ReportFileName(const std::string& prefix, bool includeTimestamp, const core::DateTime& now,
                           std::string_view extension);
// Whether a file name prefix keeps the report in its folder: no separator, no "..", no NUL.
bool IsPlainFileNamePrefix(std::string_view prefix);

// Text that may stand inside a single-quoted script string in an HTML script element.
std::string EscapeScriptString(std::string_view text);
std::string EscapeHtml(std::string_view text);

// The default line colours: green, yellow, cyan, magenta.
const std::vector<Color>& DefaultGraphLineColors();

}  // namespace BenchmarkOutput

// All-octant integer Bresenham from (x1, y1) to (x2, y2) into a width × height buffer whose
// row 0 is the bottom row; pixels outside the buffer are skipped.
void DrawLine(std::vector<engine::Color32>& buffer, int x1, int y1, int x2, int y2, engine::Color32 color, int width, int height);

// The graph's pixels (width × height, row 0 at the bottom): a dark translucent background and
// one line per metric with at least two samples, each scaled to its own maximum. Throws
// std::invalid_argument for a size below 1.
std::vector<engine::Color32> DrawReportGraph(const BenchmarkReport& report, const std::vector<std::string>& names,
                                     const std::vector<Color>& colors, int width, int height);

}  // namespace NuvexPerformanceTools
