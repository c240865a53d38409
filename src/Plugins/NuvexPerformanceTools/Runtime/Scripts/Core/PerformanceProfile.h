#pragma once
// The performance overlay's settings asset: which metric lines are shown and in which order,
// the refresh intervals of the measuring core, where the three groups sit, which graphs are
// drawn and how they are scaled, which system-information lines may appear, the CSV log's
// name, the colour rules of the lines and the thirteen line formats.
//
// Stored as a JSON record asset ("$type": "PerformanceProfile"); keys are the field names,
// enumerations travel as integers, colours as {"r","g","b","a"}. An absent key keeps the
// field's default; "systemInfoSettings": null is a profile without that record (no
// system-information line at all). Loading clamps out-of-range values (see Sanitize).
//
// A profile is shared, not owned: overlays and their cores hold it by shared_ptr and read it
// at each use; none of them writes it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset.h"
#include "json/jsonmap.h"

namespace NuvexPerformanceTools {

// Red, green, blue, alpha in 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Green() { return {0, 1, 0, 1}; }
};

enum class DisplayPreset : std::int32_t { Simple = 0, Detailed = 1, Custom = 2 };
enum class ContentAlignment : std::int32_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
enum class GraphMetric : std::int32_t { Fps = 0, Frametime = 1, CpuTime = 2, GpuTime = 3 };

// The twenty displayable metrics. Those whose name begins with "SysInfo" (12..19) form the
// system-information group; the others the performance group.
enum class MetricType : std::int32_t {
    Fps = 0,
    Frametime = 1,
    CpuTime = 2,
    GpuTime = 3,
    AvgFps = 4,
    OnePercentLow = 5,
    PointOnePercentLow = 6,
    RenderStats = 7,
    PolyCount = 8,
    Ram = 9,
    Vram = 10,
    GcAlloc = 11,
    SysInfo_OS = 12,
    SysInfo_CPU = 13,
    SysInfo_GPU = 14,
    SysInfo_API = 15,
    SysInfo_VRAM = 16,
    SysInfo_RAM = 17,
    SysInfo_Screen = 18,
    SysInfo_Model = 19,
};
inline constexpr int MetricTypeCount = 20;

// Enumerator names ("Fps", "SysInfo_OS"); "" for a value outside the enumeration.
std::string_view ToString(MetricType metric);
std::string_view ToString(GraphMetric metric);
std::string_view ToString(DisplayPreset preset);
std::string_view ToString(ContentAlignment alignment);

// Which system-information lines may appear; all on in a new record.
struct SystemInfoSettings {
    bool showOS = true;           // SysInfo_OS
    bool showCPU = true;          // SysInfo_CPU
    bool showGpuModel = true;     // SysInfo_GPU
    bool showGpuApi = true;       // SysInfo_API
    bool showGpuSpec = true;      // SysInfo_VRAM
    bool showRam = true;          // SysInfo_RAM
    bool showScreen = true;       // SysInfo_Screen
    bool showDeviceModel = true;  // SysInfo_Model

    // The toggle of a system-information metric; true for every other metric.
    bool Shows(MetricType metric) const;
};

struct PerformanceColorThreshold {
    Color color = Color::White();
    float threshold = 60;
};

struct ColorSettings {
    bool useDynamicColoring = false;
    std::vector<PerformanceColorThreshold> colorThresholds;
};

struct MetricColorSetting {
    MetricType metric = MetricType::Fps;
    ColorSettings settings;
};

class PerformanceProfile : public assets::Asset {
public:
    // Name an authoring tool gives a newly created profile.
    static constexpr std::string_view NewProfileName = "NewPerformanceProfile";

    // Edit ranges of the intervals (seconds); loading clamps into them.
    static constexpr float MinRealtimeUpdateInterval = 0.0f, MaxRealtimeUpdateInterval = 2.0f;
    static constexpr float MinStatsUpdateInterval = 0.2f, MaxStatsUpdateInterval = 5.0f;
    static constexpr float MinGraphUpdateInterval = 0.05f, MaxGraphUpdateInterval = 1.0f;
    // Graph texture width bounds (pixels) that loading clamps graphResolution into.
    static constexpr std::int32_t MinGraphResolution = 1, MaxGraphResolution = 4096;

    DisplayPreset displayPreset = DisplayPreset::Detailed;
    std::vector<MetricType> displayOrder = CreateDefaultDisplayOrder();
    float realtimeUpdateInterval = 0.1f;
    float statsUpdateInterval = 1.0f;
    ContentAlignment performanceMetricsAlignment = ContentAlignment::TopLeft;
    ContentAlignment systemInfoAlignment = ContentAlignment::BottomLeft;
    ContentAlignment graphsAlignment = ContentAlignment::TopRight;
    Color defaultTextColor = Color::White();
    std::vector<GraphMetric> graphsToShow = {GraphMetric::Frametime};
    float graphUpdateInterval = 0.1f;
    Color graphLineColor = Color::Green();
    float graphMaxFrametime = 50.0f;   // ms
    std::int32_t graphMaxFps = 120;
    std::int32_t graphResolution = 256;
    std::optional<SystemInfoSettings> systemInfoSettings = SystemInfoSettings{};
    std::string logFileName = "performance_log";
    std::vector<MetricColorSetting> metricColorSettings = CreateDefaultColorSettings();
    std::string fpsFormat = "FPS: {0}";
    std::string frametimeFormat = "Frame: {0:F2} ms";
    std::string cpuMainThreadTimeFormat = "CPU: {0:F2} ms";
    std::string gpuTimeFormat = "GPU: {0:F2} ms";
    std::string renderStatsFormat = "Draws: {0} | Batches: {1} | SetPass: {2}";
    std::string polyCountFormat = "Tris: {0:N0} | Verts: {1:N0}";
    std::string avgFpsFormat = "AVG: {0}";
    std::string onePercentLowFormat = "1% LOW: {0}";
    std::string pointOnePercentLowFormat = "0.1% LOW: {0}";
    std::string managedMemoryFormat = "RAM: {0:F1} MB";
    std::string vramFormat = "VRAM: {0:F1} / {1:F1} MB";
    std::string gcAllocFormat = "GC Alloc: {0:F2} KB/s";
    std::string sysInfoFormat = "{0}: {1}";

    // ---- factories (each returns a new list the caller owns) ----
    // Simple: [Fps, Frametime]; every other value: the default display order.
    static std::vector<MetricType> GetPresetMetrics(DisplayPreset preset);
    // The eighteen default metrics (SysInfo_VRAM and SysInfo_Model left out).
    static std::vector<MetricType> CreateDefaultDisplayOrder();
    // Dynamic colouring for the seven timing metrics, in MetricType order.
    static std::vector<MetricColorSetting> CreateDefaultColorSettings();
    // (59, green), (29, yellow), (0, red).
    static std::vector<PerformanceColorThreshold> CreateDefaultFpsThresholds();
    // (17, green), (34, yellow), (999, red).
    static std::vector<PerformanceColorThreshold> CreateDefaultFrametimeThresholds();

    static constexpr Color ThresholdGreen() { return {0.1f, 0.8f, 0.1f, 1}; }
    static constexpr Color ThresholdYellow() { return {0.9f, 0.9f, 0.1f, 1}; }
    static constexpr Color ThresholdRed() { return {0.8f, 0.2f, 0.1f, 1}; }

    // ---- rules the overlay applies ----
    static bool IsSystemInfo(MetricType metric);
    // Fps, AvgFps, OnePercentLow and PointOnePercentLow.
    static bool IsHigherBetter(MetricType metric);
    // The threshold colour of a line showing `value`: the first colour setting of the metric;
    // defaultTextColor without one, with dynamic colouring off or with no thresholds; else the
    // first threshold satisfied in list order (>= for higher-is-better, <= otherwise), or the
    // last entry's colour when none is.
    Color ColorForValue(MetricType metric, float value) const;
    // Whether a metric listed in displayOrder may be shown: Simple allows Fps and Frametime
    // only; a system-information metric needs its toggle (and the record) present and on.
    bool AllowsMetric(MetricType metric) const;
    // The metrics to build lines for: displayOrder filtered by AllowsMetric, each once, at
    // its first position.
    std::vector<MetricType> ShownMetrics() const;
    // Graphs are drawn unless the preset is Simple or graphsToShow is empty.
    bool ShowsGraphs() const;
    // The format field of a metric (sysInfoFormat for every system-information metric);
    // nullptr for a value outside the enumeration.
    const std::string* FormatFor(MetricType metric) const;

    // ---- storage ----
    // Reads the record (absent keys keep defaults) and sanitizes it. Throws jsonmap::Error
    // for a value of the wrong type or an enumeration value that does not exist.
    void ReadJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json ToJson() const;
    // Throws jsonmap::Error (malformed record) or std::runtime_error (unreadable file).
    static std::shared_ptr<PerformanceProfile> FromJsonText(std::string_view text);
    static std::shared_ptr<PerformanceProfile> LoadFile(const std::string& path);
    // Clamps what loading accepts: intervals into their edit ranges (a non-finite value takes
    // the default), graphResolution into MinGraphResolution..MaxGraphResolution, graphMaxFps
    // to at least 1, a non-finite graphMaxFrametime to the default 50 (0 or less is kept: the
    // graphs draw it at a 1 ms scale), colour components into 0..1 (non-finite: 1).
    void Sanitize();

    // Makes asset loads of records typed "PerformanceProfile" produce this type.
    static void RegisterAssetType();
};

}  // namespace NuvexPerformanceTools
