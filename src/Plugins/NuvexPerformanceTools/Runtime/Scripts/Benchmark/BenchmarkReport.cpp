/*
 * Turns the metric samples of one benchmark run into figures and finished output: a console
 * summary, a text report, a filled HTML template and a pixel graph. BenchmarkReport shares the
 * sample map, and GetStatsFor works out its figures anew on each call; the text builders take
 * their numbers from there, while the two chart builders read the raw samples. GraphedMetricNames
 * merges two name lists into one without duplicates, in the form ChartDatasets and DrawReportGraph
 * take. The text from ChartDatasets has to exist before HtmlReport is called, because HtmlReport
 * only inserts it. Strings and pixels are returned to the caller, and nothing here writes a file
 * or touches the scene.
 */
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkReport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include "core/format.h"
#include "engine/device.h"

namespace NuvexPerformanceTools {

namespace {

// Built on first use and kept until the program ends, so a report can point at it without owning
// it.
const BenchmarkReport::SampleMap& EmptySamples() {
    static const BenchmarkReport::SampleMap empty;
    return empty;
}

// NaN first, as the managed runtime orders floats; a strict weak order even with NaN samples.
bool FloatLess(float a, float b) {
    // Two NaNs compare as equal, since the result is false both ways. With a plain less-than,
    // std::sort would have undefined behaviour once a NaN is among the samples.
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
}

std::uint8_t ToByte(float component) {
    double v = core::RoundHalfEven(static_cast<double>(component) * 255.0);
    if (!(v > 0)) return 0;   // also NaN
    if (v > 255) return 255;
    return static_cast<std::uint8_t>(v);
}

}  // namespace

// A null map is replaced by the shared empty one, so the other methods can use samples_ without a
// null check. That pointer is made with the aliasing constructor and an empty owner, so it counts
// no references and never tries to delete the static map. A map that is passed in is shared and
// not copied.
BenchmarkReport::BenchmarkReport(std::shared_ptr<const SampleMap> samples, float benchmarkDuration, float warmupDuration)
    : samples_(samples ? std::move(samples) : std::shared_ptr<const SampleMap>(std::shared_ptr<void>(), &EmptySamples())),
      benchmarkDuration_(benchmarkDuration),
      warmupDuration_(warmupDuration) {}

// Gives nothing for a metric that is unknown or has no samples, so each caller has to choose its
// own fallback. The figures come from a sorted copy, which leaves the recorded order intact for
// the graphs.
std::optional<BenchmarkReport::MetricStats> BenchmarkReport::GetStatsFor(const std::string& metricName) const {
    auto it = samples_->find(metricName);
    if (it == samples_->end() || it->second.empty()) return std::nullopt;
    const auto& values = it->second;
    const std::size_t n = values.size();
    double sum = 0;
    // Summed in double, so that a long recording doesn't lose the small contributions a float
    // total would round away.
    for (float v : values) sum += v;
    std::vector<float> sorted(values);
    std::sort(sorted.begin(), sorted.end(), FloatLess);
    auto at = [&](std::size_t index) { return sorted[std::min(index, n - 1)]; };
    MetricStats stats;
    stats.Average = static_cast<float>(sum / static_cast<double>(n));
    stats.Min = sorted.front();
    stats.Max = sorted.back();
    // The low figures are single samples at a position in ascending order, not averages of the
    // slowest part. With 2500 samples the 1% low is sorted[25] and the 0.1% low is sorted[2];
    // below 100 samples both are index 0 and equal Min. NaN sorts first, so a single NaN sample
    // shows up as Min.
    stats.OnePercentLow = at(n / 100);
    stats.PointOnePercentLow = at(n / 1000);
    return stats;
}

// Takes the device's values once into a plain struct, so the report builders depend only on what
// they are passed and not on the engine.
BenchmarkSystemInfo BenchmarkSystemInfo::Current() {
    BenchmarkSystemInfo info;
    info.processorType = engine::SystemInfo::processorType();
    info.graphicsDeviceName = engine::SystemInfo::graphicsDeviceName();
    info.graphicsMemorySize = engine::SystemInfo::graphicsMemorySize();
    info.graphicsDeviceVersion = engine::SystemInfo::graphicsDeviceVersion();
    info.systemMemorySize = engine::SystemInfo::systemMemorySize();
    return info;
}

namespace BenchmarkOutput {

// Without FPS samples there is no summary at all, not one with zeros, so the caller must check the
// result before logging it.
std::optional<std::string> ConsoleSummary(const BenchmarkReport& report) {
    auto fps = report.GetStatsFor("FPS");
    if (!fps) return std::nullopt;
    std::string text = "--- Benchmark Results ---\n";
    text += core::Format("Avg FPS: {0:F1}\n", fps->Average);
    text += core::Format("1% Low FPS: {0:F1}\n", fps->OnePercentLow);
    text += core::Format("0.1% Low FPS: {0:F1}\n", fps->PointOnePercentLow);
    text += "-------------------------\n";
    return text;
}

// The FPS and frametime sections are left out when their metric has no samples, whereas the memory
// section is always written and shows 0.0 for a missing metric.
std::string TextReport(const BenchmarkReport& report, const BenchmarkSystemInfo& system, const core::DateTime& now) {
    std::string t;
    auto line = [&t](const std::string& s) { t += s; t += '\n'; };
    line("--- Nuvex Performance Benchmark Report ---");
    line("");
    line(core::Format("Date & Time: {0:yyyy-MM-dd HH:mm:ss}", now));
    line(core::Format("Benchmark Duration: {0:F1}s (Warm-up: {1:F1}s)", report.BenchmarkDuration(), report.WarmupDuration()));
    line("");
    line("--- System Information ---");
    line("CPU: " + system.processorType);
    line(core::Format("GPU: {0} ({1} MB)", system.graphicsDeviceName, system.graphicsMemorySize));
    line("API: " + system.graphicsDeviceVersion);
    line(core::Format("RAM: {0} MB", system.systemMemorySize));
    line("");
    line("--- Performance Summary ---");
    if (auto fps = report.GetStatsFor("FPS")) {
        line("");
        line("FPS (Frames Per Second):");
        line(core::Format("  - Average: {0:F1}", fps->Average));
        line(core::Format("  - Minimum: {0:F1}", fps->Min));
        line(core::Format("  - Maximum: {0:F1}", fps->Max));
        line(core::Format("  - 1% Low:   {0:F1}", fps->OnePercentLow));
        line(core::Format("  - 0.1% Low: {0:F1}", fps->PointOnePercentLow));
    }
    if (auto frametime = report.GetStatsFor("Frametime")) {
        line("");
        line("Frametime (ms):");
        line(core::Format("  - Average: {0:F2} ms", frametime->Average));
        line(core::Format("  - Maximum: {0:F2} ms", frametime->Max));
    }
    line("");
    line("Memory Usage:");
    auto ram = report.GetStatsFor("RAM");
    auto vram = report.GetStatsFor("VRAM");
    line(core::Format("  - Peak RAM: {0:F1} MB", ram ? ram->Max : 0.0f));
    line(core::Format("  - Peak VRAM: {0:F1} MB", vram ? vram->Max : 0.0f));
    return t;
}

// Keeps the first occurrence of each name, built-in names ahead of custom ones. {"FPS"} with
// {"Ping", "FPS"} gives FPS, Ping. The order matters because the chart builders hand out colours
// by position.
std::vector<std::string> GraphedMetricNames(const std::vector<std::string>& builtInNames,
                                            const std::vector<std::string>& customNames) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto* list : {&builtInNames, &customNames})
        for (const auto& name : *list)
            if (seen.insert(name).second) names.push_back(name);
    return names;
}

// Alpha is dropped, as the result has only red, green and blue digits. The second default colour
// has bytes 255, 235 and 4 and becomes #FFEB04.
std::string HexColor(const Color& color) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex = "#";
    for (float component : {color.r, color.g, color.b}) {
        std::uint8_t b = ToByte(component);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

engine::Color32 ToColor32(const Color& color) {
    return {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
}

// This list must stay non-empty: it stands in for an empty palette, and both chart builders take a
// remainder by the palette's size.
const std::vector<Color>& DefaultGraphLineColors() {
    static const std::vector<Color> colors{
        {0.0f, 1.0f, 0.0f, 1.0f},
        {1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f},
        {0.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 0.0f, 1.0f, 1.0f},
    };
    return colors;
}

// Writes comma-separated script objects without the enclosing brackets, so the template has to
// supply the array around them. A recorded metric with no samples still gets an entry, with an
// empty data list.
std::string ChartDatasets(const BenchmarkReport& report, const std::vector<std::string>& names,
                          const std::vector<Color>& colors) {
    const auto& palette = colors.empty() ? DefaultGraphLineColors() : colors;
    // The invariant culture is needed here: a decimal comma would split one value into two array
    // elements.
    const auto& invariant = core::Culture::Invariant();
    std::string out;
    std::size_t written = 0;
    for (const auto& name : names) {
        auto it = report.AllSamples().find(name);
        if (it == report.AllSamples().end()) continue;
        // Counting written entries instead of names means that a name without samples leaves no
        // stray comma and uses up no colour.
        if (written > 0) out += ',';
        out += "{ label: '";
        out += EscapeScriptString(name);
        out += "', data: [";
        bool first = true;
        for (float v : it->second) {
            if (!first) out += ',';
            first = false;
            out += core::FormatNumber(v, "F2", invariant);
        }
        out += "], borderColor: '";
        out += HexColor(palette[written % palette.size()]);
        out += "', tension: 0.1, pointRadius: 0, borderWidth: 2, fill: false }";
        ++written;
    }
    return out;
}

// Fills the template in one pass, and inserted values are not scanned again, so braces inside a
// device name can't trigger another replacement. chartDatasets goes in as it is and must already
// be escaped for a script, as ChartDatasets does; the device names are escaped for HTML here.
std::string HtmlReport(std::string_view htmlTemplate, const BenchmarkReport& report, const BenchmarkSystemInfo& system,
                       const core::DateTime& now, const std::string& chartDatasets) {
    const auto& inv = core::Culture::Invariant();
    auto num = [&](float v, const char* spec) { return core::FormatNumber(v, spec, inv); };
    auto fps = report.GetStatsFor("FPS");
    auto frametime = report.GetStatsFor("Frametime");
    auto ram = report.GetStatsFor("RAM");
    const std::string na = "N/A";
    // Missing FPS or frametime figures read N/A, while a missing peak RAM reads 0.0 as in the text
    // report.
    const std::pair<std::string_view, std::string> values[] = {
        {"DATE_TIME", now.ToString("yyyy-MM-dd HH:mm:ss", inv)},
        {"BENCHMARK_DURATION", num(report.BenchmarkDuration(), "F1")},
        {"AVG_FPS", fps ? num(fps->Average, "F1") : na},
        {"MIN_FPS", fps ? num(fps->Min, "F1") : na},
        {"MAX_FPS", fps ? num(fps->Max, "F1") : na},
        {"ONE_PERCENT_LOW_FPS", fps ? num(fps->OnePercentLow, "F1") : na},
        {"POINT_ONE_PERCENT_LOW_FPS", fps ? num(fps->PointOnePercentLow, "F1") : na},
        {"AVG_FRAMETIME", frametime ? num(frametime->Average, "F2") : na},
        {"PEAK_RAM", num(ram ? ram->Max : 0.0f, "F1")},
        {"CPU_INFO", EscapeHtml(system.processorType)},
        {"GPU_INFO", EscapeHtml(core::FormatInvariant("{0} ({1} MB)", system.graphicsDeviceName, system.graphicsMemorySize))},
        {"API_INFO", EscapeHtml(system.graphicsDeviceVersion)},
        {"RAM_INFO", core::FormatInvariant("{0} MB", system.systemMemorySize)},
        {"CHART_DATASETS", chartDatasets},
    };
    std::string out;
    out.reserve(htmlTemplate.size() + chartDatasets.size());
    std::size_t pos = 0;
    // Names must match exactly, including case and spaces; an unknown or unclosed placeholder
    // stays in the output as written. Moving on by only one brace matters for input such as
    // {{{AVG_FPS}}: the first try sees the name {AVG_FPS and fails, the second starts one brace
    // later and matches, leaving a single brace before the number.
    while (pos < htmlTemplate.size()) {
        const std::size_t open = htmlTemplate.find("{{", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = htmlTemplate.find("}}", open + 2);
        const std::string* replacement = nullptr;
        if (close != std::string_view::npos) {
            const std::string_view name = htmlTemplate.substr(open + 2, close - open - 2);
            for (const auto& [key, value] : values)
                if (key == name) { replacement = &value; break; }
        }
        if (!replacement) {
            // Not a placeholder: keep the first brace and look again after it.
            out.append(htmlTemplate.substr(pos, open + 1 - pos));
            pos = open + 1;
            continue;
        }
        out.append(htmlTemplate.substr(pos, open - pos));
        out += *replacement;
        pos = close + 2;
    }
    // Copies what follows the last placeholder, or the whole template if it has none.
    out.append(htmlTemplate.substr(std::min(pos, htmlTemplate.size())));
    return out;
}

// The extension must bring its own dot, since none is added. Without the timestamp, the same
// prefix gives the same name on every run.
std::string ReportFileName(const std::string& prefix, bool includeTimestamp, const core::DateTime& now,
                           std::string_view extension) {
    std::string name = prefix;
    if (includeTimestamp) name += core::FormatInvariant("_{0:yyyyMMdd_HHmmss}", now);
    name += extension;
    return name;
}

// The explicit length 3 makes the null character part of the searched set; without it the view
// would end at that character. Two adjacent dots are refused anywhere, even in a..b, while an
// empty prefix is accepted.
bool IsPlainFileNamePrefix(std::string_view prefix) {
    return prefix.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           prefix.find("..") == std::string_view::npos;
}

// Makes text fit inside a quoted script string, either quote style. Each continue inside the
// switch moves on to the next byte of the text, so only bytes without a case of their own reach
// the checks below it.
std::string EscapeScriptString(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes of multi-byte UTF-8 characters don't turn negative and get taken
        // for control characters below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '\'': out += "\\'"; continue;
            case '"': out += "\\\""; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            // Markup characters never reach the HTML parser as such: no "</script>" ends the
            // script early.
            case '<': case '>': case '&':
                // Two hex digits from the high and low half of the byte: the less-than sign, 0x3C,
                // becomes \x3C, which the script reads back as the same character.
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 15];
                continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
            continue;
        }
        // U+2028 and U+2029 end a line inside older script parsers.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips the two remaining bytes of the three-byte sequence; the loop's own increment
            // passes the first.
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. The result fits both element text and quoted attributes.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace BenchmarkOutput

// Integer line drawing that includes both end points and plots one pixel per step along the longer
// axis. Pixels outside the image are skipped one by one, so the end points may lie outside it.
void DrawLine(std::vector<engine::Color32>& buffer, int x1, int y1, int x2, int y2, engine::Color32 color, int width,
              int height) {
    const int dx = x2 - x1, dy = y2 - y1;
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    int longest = std::abs(dx), shortest = std::abs(dy);
    int minorX = sx, minorY = 0;
    // The minor step is the move along the longer axis alone. It starts out as horizontal and
    // becomes vertical when the line is at least as tall as it is wide.
    if (!(longest > shortest)) {
        std::swap(longest, shortest);
        minorX = 0;
        minorY = sy;
    }
    // Starting at half the longer side centres the diagonal steps. From (0,0) to (4,2) it starts
    // at 2 and plots (0,0), (1,1), (2,1), (3,2), (4,2). When both points are the same, the loop
    // runs once and plots that pixel.
    int numerator = longest / 2;
    int x = x1, y = y1;
    for (int i = 0; i <= longest; ++i) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            const std::size_t index = static_cast<std::size_t>(x) + static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
            if (index < buffer.size()) buffer[index] = color;
        }
        numerator += shortest;
        if (numerator >= longest) {
            numerator -= longest;
            x += sx;
            y += sy;
        } else {
            x += minorX;
            y += minorY;
        }
    }
}

// Draws each series over the full width and scales it to its own maximum, so heights can't be
// compared between lines. Later names paint over earlier ones. A width or height below 1 throws
// before any buffer is made.
std::vector<engine::Color32> DrawReportGraph(const BenchmarkReport& report, const std::vector<std::string>& names,
                                             const std::vector<Color>& colors, int width, int height) {
    if (width < 1 || height < 1) throw std::invalid_argument("the graph needs a width and a height of at least 1 pixel");
    const auto& palette = colors.empty() ? BenchmarkOutput::DefaultGraphLineColors() : colors;
    std::vector<engine::Color32> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                        BenchmarkOutput::ToColor32({0.0f, 0.0f, 0.0f, 0.25f}));
    std::size_t drawn = 0;
    for (const auto& name : names) {
        auto it = report.AllSamples().find(name);
        // A series that is absent or has fewer than two samples is passed over before the colour
        // counter moves, so the next drawn line gets its colour.
        if (it == report.AllSamples().end() || it->second.size() < 2) continue;
        const auto& samples = it->second;
        const engine::Color32 color = BenchmarkOutput::ToColor32(palette[drawn % palette.size()]);
        ++drawn;
        const std::size_t n = samples.size();
        float top = 0;
        bool any = false;
        for (float v : samples)
            if (!std::isnan(v) && (!any || v > top)) { top = v; any = true; }
        // Covers series with no positive value, such as all zeros or all NaN, where the division
        // below would otherwise have no usable divisor.
        if (!(top > 0)) top = 1.0f;
        int prevX = 0, prevY = 0;
        for (int x = 0; x < width; ++x) {
            // A one-pixel graph shows the first sample (x / (width - 1) has no value there).
            const float along = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
            // Each column shows one sample, picked by position and not averaged. With width 5 and
            // 9 samples the columns show samples 0, 2, 4, 6 and 8, so a spike in between is not
            // drawn; with 3 samples they show 0, 0, 1, 1 and 2.
            float fi = std::floor(along * static_cast<float>(n - 1));
            const std::size_t i = fi > 0 ? std::min(static_cast<std::size_t>(fi), n - 1) : 0;
            float yf = samples[i] / top * static_cast<float>(height - 1);
            // Must come before the clamp, which passes NaN through, and converting NaN to int is
            // undefined.
            if (std::isnan(yf)) yf = 0;
            // The fraction is cut off: at height 128, a sample of 30 with a maximum of 60 gives
            // 63.5 and lands in row 63. Negative samples end up in row 0.
            const int y = static_cast<int>(std::clamp(yf, 0.0f, static_cast<float>(height - 1)));
            // Column 0 only sets the starting point, and its pixel is drawn with the first
            // segment. A graph one pixel wide has no segment, so its point is drawn directly.
            if (x > 0) DrawLine(pixels, prevX, prevY, x, y, color, width, height);
            else if (width == 1) DrawLine(pixels, x, y, x, y, color, width, height);
            prevX = x;
            prevY = y;
        }
    }
    return pixels;
}

}  // namespace NuvexPerformanceTools
