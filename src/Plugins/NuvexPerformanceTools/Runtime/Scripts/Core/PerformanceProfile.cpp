/*
 * Holds the overlay's settings record and the rules derived from it: which metrics get a line,
 * which colour a value takes and which format string belongs to a metric. Loading runs from
 * LoadFile through FromJsonText to ReadJson, which fills a separate profile, checks its
 * enumeration values, sanitizes it and then moves the fields over. The query methods only read the
 * public fields, so they answer for whatever those hold at the time of the call. AllowsMetric
 * builds on IsSystemInfo and the record's toggles, and ShownMetrics applies it to the display
 * order.
 */
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/PerformanceProfile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/file.h"

namespace NuvexPerformanceTools {

// The records go from the innermost outwards: Color is part of PerformanceColorThreshold, that of
// ColorSettings, that of MetricColorSetting, and that of PerformanceProfile. A new profile field
// has to be named in its list here and also copied at the end of ReadJson, or a loaded value is
// dropped with the temporary.
QUORV_JSON_RECORD(Color, r, g, b, a)
QUORV_JSON_RECORD(SystemInfoSettings, showOS, showCPU, showGpuModel, showGpuApi, showGpuSpec, showRam, showScreen,
                  showDeviceModel)
QUORV_JSON_RECORD(PerformanceColorThreshold, color, threshold)
QUORV_JSON_RECORD(ColorSettings, useDynamicColoring, colorThresholds)
QUORV_JSON_RECORD(MetricColorSetting, metric, settings)
QUORV_JSON_RECORD(PerformanceProfile, displayPreset, displayOrder, realtimeUpdateInterval, statsUpdateInterval,
                  performanceMetricsAlignment, systemInfoAlignment, graphsAlignment, defaultTextColor, graphsToShow,
                  graphUpdateInterval, graphLineColor, graphMaxFrametime, graphMaxFps, graphResolution,
                  systemInfoSettings, logFileName, metricColorSettings, fpsFormat, frametimeFormat,
                  cpuMainThreadTimeFormat, gpuTimeFormat, renderStatsFormat, polyCountFormat, avgFpsFormat,
                  onePercentLowFormat, pointOnePercentLowFormat, managedMemoryFormat, vramFormat, gcAllocFormat,
                  sysInfoFormat)

namespace {

// Indexed by the enumerator's number, so the order has to follow MetricType exactly: entry 13 is
// SysInfo_CPU. Too many names would not compile, but a missing one leaves an empty text at the
// end. The preview of the overlay cuts its system-information labels from the part after the
// underscore.
constexpr std::string_view kMetricNames[MetricTypeCount] = {
    "Fps",         "Frametime",  "CpuTime",     "GpuTime",     "AvgFps",       "OnePercentLow",
    "PointOnePercentLow", "RenderStats", "PolyCount", "Ram",   "Vram",         "GcAlloc",
    "SysInfo_OS",  "SysInfo_CPU", "SysInfo_GPU", "SysInfo_API", "SysInfo_VRAM", "SysInfo_RAM",
    "SysInfo_Screen", "SysInfo_Model",
};

// The enumerations have a fixed underlying type and can hold any 32-bit integer, so a value has to
// be tested before it is used as an index. Here -1 and 20 are unknown, 0 and 19 are known.
bool Known(MetricType m) { return static_cast<std::int32_t>(m) >= 0 && static_cast<std::int32_t>(m) < MetricTypeCount; }
// The upper bounds of this overload and the next two are literals, the number of the last
// enumerator; they have to be raised together with the enumeration.
bool Known(GraphMetric m) { return static_cast<std::int32_t>(m) >= 0 && static_cast<std::int32_t>(m) <= 3; }
bool Known(DisplayPreset p) { return static_cast<std::int32_t>(p) >= 0 && static_cast<std::int32_t>(p) <= 2; }
bool Known(ContentAlignment a) { return static_cast<std::int32_t>(a) >= 0 && static_cast<std::int32_t>(a) <= 3; }

// Overload resolution picks the Known for E, so one template serves the four enumerations. The
// field text goes into the error and names the exact entry, for example displayOrder[2].
template <class E>
void RequireKnown(E value, const std::string& field) {
    if (!Known(value))
        throw jsonmap::Error("no such value: " + std::to_string(static_cast<std::int32_t>(value)), field);
}

float ClampInterval(float value, float lo, float hi, float fallback) {
    // std::clamp would hand a NaN straight back, because its comparisons are all false. Infinity
    // takes the fallback too, not the upper bound: for the stats interval 10 becomes 5, while
    // infinity becomes 1.
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

void ClampColor(Color& c) {
    // The pointers let one expression change the four components in place: 1.5 becomes 1, -0.2
    // becomes 0, and a component that is no finite number becomes 1, which for alpha means opaque.
    for (float* f : {&c.r, &c.g, &c.b, &c.a}) *f = std::isfinite(*f) ? std::clamp(*f, 0.0f, 1.0f) : 1.0f;
}

}  // namespace

std::string_view ToString(MetricType metric) { return Known(metric) ? kMetricNames[static_cast<int>(metric)] : ""; }

std::string_view ToString(GraphMetric metric) {
    switch (metric) {
        case GraphMetric::Fps: return "Fps";
        case GraphMetric::Frametime: return "Frametime";
        case GraphMetric::CpuTime: return "CpuTime";
        case GraphMetric::GpuTime: return "GpuTime";
    }
    // Reached only by a value that is no enumerator. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point here when one is added; the next
    // two functions work the same way.
    return "";
}

std::string_view ToString(DisplayPreset preset) {
    switch (preset) {
        case DisplayPreset::Simple: return "Simple";
        case DisplayPreset::Detailed: return "Detailed";
        case DisplayPreset::Custom: return "Custom";
    }
    return "";
}

std::string_view ToString(ContentAlignment alignment) {
    switch (alignment) {
        case ContentAlignment::TopLeft: return "TopLeft";
        case ContentAlignment::TopRight: return "TopRight";
        case ContentAlignment::BottomLeft: return "BottomLeft";
        case ContentAlignment::BottomRight: return "BottomRight";
    }
    return "";
}

bool SystemInfoSettings::Shows(MetricType metric) const {
    switch (metric) {
        case MetricType::SysInfo_OS: return showOS;
        case MetricType::SysInfo_CPU: return showCPU;
        case MetricType::SysInfo_GPU: return showGpuModel;
        case MetricType::SysInfo_API: return showGpuApi;
        case MetricType::SysInfo_VRAM: return showGpuSpec;
        case MetricType::SysInfo_RAM: return showRam;
        case MetricType::SysInfo_Screen: return showScreen;
        case MetricType::SysInfo_Model: return showDeviceModel;
        // AllowsMetric asks only about system-information metrics, and each of those has its own
        // case above, so this answer matters just for direct callers.
        default: return true;
    }
}

// ---- factories ----

std::vector<MetricType> PerformanceProfile::GetPresetMetrics(DisplayPreset preset) {
    // AllowsMetric repeats this pair for the Simple preset; the two have to change together.
    if (preset == DisplayPreset::Simple) return {MetricType::Fps, MetricType::Frametime};
    return CreateDefaultDisplayOrder();
}

std::vector<MetricType> PerformanceProfile::CreateDefaultDisplayOrder() {
    using M = MetricType;
    // This is also the initial displayOrder, so a record without that key shows these lines.
    // SysInfo_VRAM and SysInfo_Model have to be listed explicitly, even though their toggles are
    // on by default.
    return {M::Fps,       M::Frametime,   M::CpuTime,     M::GpuTime,     M::AvgFps,      M::OnePercentLow,
            M::PointOnePercentLow, M::RenderStats, M::PolyCount, M::Ram,  M::Vram,        M::GcAlloc,
            M::SysInfo_OS, M::SysInfo_CPU, M::SysInfo_GPU, M::SysInfo_API, M::SysInfo_RAM, M::SysInfo_Screen};
}

std::vector<MetricColorSetting> PerformanceProfile::CreateDefaultColorSettings() {
    std::vector<MetricColorSetting> result;
    // Walking the numbers keeps the result in enumeration order. A metric that falls to the
    // default branch gets no entry, and ColorForValue then answers with defaultTextColor.
    for (int i = 0; i < MetricTypeCount; ++i) {
        const auto metric = static_cast<MetricType>(i);
        switch (metric) {
            case MetricType::Fps:
            case MetricType::AvgFps:
            case MetricType::OnePercentLow:
            case MetricType::PointOnePercentLow:
                result.push_back({metric, {true, CreateDefaultFpsThresholds()}});
                break;
            case MetricType::Frametime:
            case MetricType::CpuTime:
            case MetricType::GpuTime:
                result.push_back({metric, {true, CreateDefaultFrametimeThresholds()}});
                break;
            default: break;
        }
    }
    return result;
}

std::vector<PerformanceColorThreshold> PerformanceProfile::CreateDefaultFpsThresholds() {
    // The order matters, because ColorForValue takes the first entry with value >= threshold: 60
    // is green, 45 yellow, 10 red. With red in front, its threshold of 0 would catch every reading
    // from 0 upwards.
    return {{ThresholdGreen(), 59}, {ThresholdYellow(), 29}, {ThresholdRed(), 0}};
}

std::vector<PerformanceColorThreshold> PerformanceProfile::CreateDefaultFrametimeThresholds() {
    // Ascending, since these are compared with <=: 16.7 ms is green, 20 ms yellow, 50 ms red. A
    // value above 999 satisfies none and still ends up red through the last entry.
    return {{ThresholdGreen(), 17}, {ThresholdYellow(), 34}, {ThresholdRed(), 999}};
}

// ---- rules ----

bool PerformanceProfile::IsSystemInfo(MetricType metric) {
    const auto v = static_cast<std::int32_t>(metric);
    // Relies on the system-information metrics being one block at the end of the enumeration. A
    // performance metric appended after SysInfo_Model would be counted as system information.
    return v >= static_cast<std::int32_t>(MetricType::SysInfo_OS) && v < MetricTypeCount;
}

bool PerformanceProfile::IsHigherBetter(MetricType metric) {
    return metric == MetricType::Fps || metric == MetricType::AvgFps || metric == MetricType::OnePercentLow ||
           metric == MetricType::PointOnePercentLow;
}

Color PerformanceProfile::ColorForValue(MetricType metric, float value) const {
    auto it = std::find_if(metricColorSettings.begin(), metricColorSettings.end(),
                           [&](const MetricColorSetting& s) { return s.metric == metric; });
    // The test for an empty list also protects the call to back() at the end of the method.
    if (it == metricColorSettings.end() || !it->settings.useDynamicColoring || it->settings.colorThresholds.empty())
        return defaultTextColor;
    const bool higherBetter = IsHigherBetter(metric);
    // The list is used as stored and is not sorted, so a profile has to list its strictest
    // threshold first. A NaN value fails each comparison and takes the last entry's colour.
    for (const auto& t : it->settings.colorThresholds)
        if (higherBetter ? value >= t.threshold : value <= t.threshold) return t.color;
    return it->settings.colorThresholds.back().color;
}

bool PerformanceProfile::AllowsMetric(MetricType metric) const {
    // Tested before the system-information rule, so under Simple the toggles have no effect.
    if (displayPreset == DisplayPreset::Simple) return metric == MetricType::Fps || metric == MetricType::Frametime;
    if (IsSystemInfo(metric)) return systemInfoSettings && systemInfoSettings->Shows(metric);
    return true;
}

std::vector<MetricType> PerformanceProfile::ShownMetrics() const {
    std::vector<MetricType> shown;
    bool done[MetricTypeCount] = {};
    for (MetricType m : displayOrder) {
        // displayOrder is a public field and can be filled without ReadJson, so an unknown value
        // is skipped here before it can index the done array.
        if (!Known(m) || done[static_cast<int>(m)]) continue;
        // Marked before the filter, so a metric is judged once, at its first position: Fps, Ram,
        // Fps gives Fps, Ram.
        done[static_cast<int>(m)] = true;
        if (AllowsMetric(m)) shown.push_back(m);
    }
    return shown;
}

bool PerformanceProfile::ShowsGraphs() const { return displayPreset != DisplayPreset::Simple && !graphsToShow.empty(); }

// The pointer leads into this profile and is valid only while the profile lives. The overlay uses
// this mapping for its preview, but picks the format fields itself during play, so a new metric
// needs an entry in both places.
const std::string* PerformanceProfile::FormatFor(MetricType metric) const {
    switch (metric) {
        case MetricType::Fps: return &fpsFormat;
        case MetricType::Frametime: return &frametimeFormat;
        case MetricType::CpuTime: return &cpuMainThreadTimeFormat;
        case MetricType::GpuTime: return &gpuTimeFormat;
        case MetricType::AvgFps: return &avgFpsFormat;
        case MetricType::OnePercentLow: return &onePercentLowFormat;
        case MetricType::PointOnePercentLow: return &pointOnePercentLowFormat;
        case MetricType::RenderStats: return &renderStatsFormat;
        case MetricType::PolyCount: return &polyCountFormat;
        case MetricType::Ram: return &managedMemoryFormat;
        case MetricType::Vram: return &vramFormat;
        case MetricType::GcAlloc: return &gcAllocFormat;
        default: return IsSystemInfo(metric) ? &sysInfoFormat : nullptr;
    }
}

// ---- storage ----

void PerformanceProfile::ReadJson(const nlohmann::ordered_json& json) {
    PerformanceProfile read;   // a failed read leaves *this as it was
    jsonmap::Read(json, read);
    // The reader keeps a default for null; here null means the record is absent.
    if (json.is_object()) {
        auto it = json.find("systemInfoSettings");
        if (it != json.end() && it->is_null()) read.systemInfoSettings.reset();
    }
    // The checks come before anything is copied, so an unknown enumeration value throws while this
    // profile still holds its former settings.
    RequireKnown(read.displayPreset, "displayPreset");
    RequireKnown(read.performanceMetricsAlignment, "performanceMetricsAlignment");
    RequireKnown(read.systemInfoAlignment, "systemInfoAlignment");
    RequireKnown(read.graphsAlignment, "graphsAlignment");
    for (std::size_t i = 0; i < read.displayOrder.size(); ++i)
        RequireKnown(read.displayOrder[i], "displayOrder[" + std::to_string(i) + "]");
    for (std::size_t i = 0; i < read.graphsToShow.size(); ++i)
        RequireKnown(read.graphsToShow[i], "graphsToShow[" + std::to_string(i) + "]");
    for (std::size_t i = 0; i < read.metricColorSettings.size(); ++i)
        RequireKnown(read.metricColorSettings[i].metric, "metricColorSettings[" + std::to_string(i) + "].metric");
    // Runs on the temporary, so the assignments below take over values that are already in range.
    read.Sanitize();
    // Fields only: the asset's own identity (its location) stays.
    displayPreset = read.displayPreset;
    displayOrder = std::move(read.displayOrder);
    realtimeUpdateInterval = read.realtimeUpdateInterval;
    statsUpdateInterval = read.statsUpdateInterval;
    performanceMetricsAlignment = read.performanceMetricsAlignment;
    systemInfoAlignment = read.systemInfoAlignment;
    graphsAlignment = read.graphsAlignment;
    defaultTextColor = read.defaultTextColor;
    graphsToShow = std::move(read.graphsToShow);
    graphUpdateInterval = read.graphUpdateInterval;
    graphLineColor = read.graphLineColor;
    graphMaxFrametime = read.graphMaxFrametime;
    graphMaxFps = read.graphMaxFps;
    graphResolution = read.graphResolution;
    systemInfoSettings = read.systemInfoSettings;
    logFileName = std::move(read.logFileName);
    metricColorSettings = std::move(read.metricColorSettings);
    fpsFormat = std::move(read.fpsFormat);
    frametimeFormat = std::move(read.frametimeFormat);
    cpuMainThreadTimeFormat = std::move(read.cpuMainThreadTimeFormat);
    gpuTimeFormat = std::move(read.gpuTimeFormat);
    renderStatsFormat = std::move(read.renderStatsFormat);
    polyCountFormat = std::move(read.polyCountFormat);
    avgFpsFormat = std::move(read.avgFpsFormat);
    onePercentLowFormat = std::move(read.onePercentLowFormat);
    pointOnePercentLowFormat = std::move(read.pointOnePercentLowFormat);
    managedMemoryFormat = std::move(read.managedMemoryFormat);
    vramFormat = std::move(read.vramFormat);
    gcAllocFormat = std::move(read.gcAllocFormat);
    sysInfoFormat = std::move(read.sysInfoFormat);
}

nlohmann::ordered_json PerformanceProfile::ToJson() const {
    nlohmann::ordered_json j;
    // Set first because ordered_json keeps insertion order, which puts the type key at the head of
    // the record. The name has to equal the one RegisterAssetType registers.
    j["$type"] = "PerformanceProfile";
    QuorvJsonWrite(j, *this);
    return j;
}

std::shared_ptr<PerformanceProfile> PerformanceProfile::FromJsonText(std::string_view text) {
    auto profile = std::make_shared<PerformanceProfile>();
    // Reading into a fresh profile means absent keys take the field defaults. An exception passes
    // to the caller, who then gets no profile at all.
    profile->ReadJson(jsonmap::ParseDocument(text));
    return profile;
}

std::shared_ptr<PerformanceProfile> PerformanceProfile::LoadFile(const std::string& path) {
    const std::optional<std::string> text = core::ReadWholeFile(path);
    if (!text) throw std::runtime_error("cannot read the performance profile " + path);
    return FromJsonText(*text);
}

void PerformanceProfile::Sanitize() {
    // The fallbacks here and below repeat the field defaults declared in the class; a changed
    // default has to be changed here as well.
    realtimeUpdateInterval =
        ClampInterval(realtimeUpdateInterval, MinRealtimeUpdateInterval, MaxRealtimeUpdateInterval, 0.1f);
    statsUpdateInterval = ClampInterval(statsUpdateInterval, MinStatsUpdateInterval, MaxStatsUpdateInterval, 1.0f);
    graphUpdateInterval = ClampInterval(graphUpdateInterval, MinGraphUpdateInterval, MaxGraphUpdateInterval, 0.1f);
    // Bounds the graph width on both sides: 0 becomes 1 and 10000 becomes 4096.
    graphResolution = std::clamp(graphResolution, MinGraphResolution, MaxGraphResolution);
    graphMaxFps = std::max(graphMaxFps, 1);
    // A top of 0 or less is drawn at a 1 ms scale; only a value that is no number is replaced.
    if (!std::isfinite(graphMaxFrametime)) graphMaxFrametime = 50.0f;
    ClampColor(defaultTextColor);
    ClampColor(graphLineColor);
    // Only the colours are clamped. Threshold numbers stay as loaded, since their scale depends on
    // the metric.
    for (auto& s : metricColorSettings)
        for (auto& t : s.settings.colorThresholds) ClampColor(t.color);
}

void PerformanceProfile::RegisterAssetType() {
    assets::AssetTypes::Register<PerformanceProfile>("PerformanceProfile");
}

}  // namespace NuvexPerformanceTools
