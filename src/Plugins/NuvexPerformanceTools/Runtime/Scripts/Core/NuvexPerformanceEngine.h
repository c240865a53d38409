#pragma once
// The performance overlay's measuring core. One overlay component creates it from its
// profile, ticks it once a frame with the unscaled frame time, reads its values, and shuts it
// down before dropping it. From the frame times and ten named profiler counters it keeps:
//   - real-time values (frame rate and time of the frame at which the real-time clock fires,
//     CPU/GPU times, render counts, GPU memory), every realtimeUpdateInterval;
//   - window statistics (average frame rate, 1% and 0.1% lows, allocation rate, managed
//     memory), every statsUpdateInterval;
//   - one bounded history per graph of the profile, every graphUpdateInterval;
//   - the custom-metric registry and the CSV log (a row about once a second while open).
// Each clock is set back to 0 when it fires (a period ends at the first frame boundary at or
// after the interval); intervals are read from the profile at every tick. Arithmetic is in
// single precision where the values are floats; shown whole numbers round halves to even.
//
// A frame time of 0 has no rate: the real-time sample of such a frame keeps the previous
// frame rate; its frame time (0 ms) is taken as usual and the counters are still read.
//
// The CSV log is "<persistent-data>/<logFileName>_yyyy-MM-dd_HH-mm-ss.csv" (local time of
// opening), UTF-8 without a byte-order mark, "\n" line ends, invariant culture. A name whose
// file already exists (two logs opened within one second) gets "_1", "_2", ... before ".csv",
// so no earlier log is overwritten. A logFileName that is not a plain file name (holds '/',
// '\\' or NUL) is refused. A field holding a comma, a quote or a line break is quoted
// (RFC 4180); every other field is written as it is.
//
// Main thread only; no locks.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/PerformanceProfile.h"
#include "core/format.h"
#include "engine/profiler.h"

namespace NuvexPerformanceTools {

// What a custom metric's getter returns: a number or a text (std::nullopt: nothing).
using MetricValue = std::variant<bool, std::int32_t, std::int64_t, float, double, std::string>;
// A getter may throw; the message of a std::exception is what a failure carries.
using MetricGetter = std::function<std::optional<MetricValue>()>;

// The default text form of a value: numbers as the shortest text that reads back the same
// value, with the culture's decimal separator and no grouping; booleans "True"/"False".
std::string MetricValueToText(const MetricValue& value, const core::Culture& culture);

class NuvexPerformanceEngine {
public:
    // Field names of the CSV header, before the custom names.
    static constexpr const char* CsvHeader =
        "Timestamp,FPS,Frametime(ms),CPU Main(ms),GPU Time(ms),AVG FPS,1% Low FPS,0.1% Low FPS,"
        "Managed Mem(MB),Used VRAM(MB),Total VRAM(MB),GC Alloc(KB/s),Draw Calls,Batches,"
        "SetPass Calls,Triangles,Vertices";
    static constexpr std::size_t FrametimeHistoryCapacity = 3000;

    // Starts the ten counters and makes one empty history per graph of the profile. A core
    // made with a null profile measures nothing: Tick does nothing and no log opens.
    explicit NuvexPerformanceEngine(std::shared_ptr<const PerformanceProfile> profile);
    ~NuvexPerformanceEngine();   // closes an open log
    NuvexPerformanceEngine(const NuvexPerformanceEngine&) = delete;
    NuvexPerformanceEngine& operator=(const NuvexPerformanceEngine&) = delete;

    // The per-frame step, with the frame's unscaled time in seconds. A time that is negative,
    // infinite or NaN is ignored.
    void Tick(float unscaledDeltaTime);
    // Closes an open log, releases the counters, clears the custom-metric registry.
    void Shutdown();

    // ---- read-outs (0 until their clock first fires) ----
    float CurrentFps() const { return currentFps_; }
    float FrametimeMs() const { return frametimeMs_; }
    float AverageFps() const { return averageFps_; }
    float OnePercentLowFps() const { return onePercentLowFps_; }
    float PointOnePercentLowFps() const { return pointOnePercentLowFps_; }
    float ManagedMemoryMB() const { return managedMemoryMB_; }
    float UsedGpuMemoryMB() const { return usedGpuMemoryMB_; }
    float TotalGpuMemoryMB() const { return totalGpuMemoryMB_; }
    float GcAllocatedPerSecondKB() const { return gcAllocatedPerSecondKB_; }
    float CpuMainThreadTimeMs() const { return cpuMainThreadTimeMs_; }
    float GpuTimeMs() const { return gpuTimeMs_; }
    std::int64_t DrawCalls() const { return drawCalls_; }
    std::int64_t BatchesCount() const { return batchesCount_; }
    std::int64_t SetPassCalls() const { return setPassCalls_; }
    std::int64_t VerticesCount() const { return verticesCount_; }
    std::int64_t TrianglesCount() const { return trianglesCount_; }
    bool IsLogging() const { return isLogging_; }

    // One history per graph of the profile, oldest sample first, at most graphResolution
    // samples after each graph tick.
    using GraphHistory = std::deque<float>;
    const std::map<GraphMetric, GraphHistory>& GraphDataHistories() const { return graphDataHistories_; }

    const std::shared_ptr<const PerformanceProfile>& activeProfile() const { return activeProfile_; }

    // ---- CSV log ----
    // Opens the log; nothing when one is open or there is no profile. A failure is logged as
    // "[NuvexFpsCounter] Failed to start logging: <message>" and logging stays off.
    void StartLogging();
    // Closes the log and logs "[NuvexFpsCounter] Stopped logging."; nothing when none is open.
    void StopLogging();
    // Full path of the open log ("" when none is open).
    const std::string& LogFilePath() const { return logFilePath_; }

    // ---- custom metrics ----
    // Adds or replaces (keeping its place) the entry of a name; ignored for an empty name or
    // an empty getter.
    void RegisterCustomMetric(const std::string& displayName, MetricGetter valueGetter, bool isLoggable);
    void DeregisterCustomMetric(const std::string& displayName);
    // nullopt for a name that is not registered; the getter's result otherwise; when the
    // getter throws, the text "Error: " and its message.
    std::optional<MetricValue> GetCustomMetricValue(const std::string& displayName) const;
    // Registered names, in registration order.
    std::vector<std::string> CustomMetricNames() const;

    // ---- selection ----
    // The n-th smallest value (0-based) of `list`, which it reorders; -1 for an empty list or
    // n outside 0..size-1. Linear time on average, also when many values are equal; afterwards
    // no value before n is greater and none after it is smaller.
    static float NthElement(std::vector<float>& list, int n);
    // The same on list[left..right] (inclusive), n an index of the whole list inside that
    // range; -1 when n or the range is outside the list.
    static float NthElement(std::vector<float>& list, int left, int right, int n);

private:
    struct CustomMetric {
        std::string name;
        MetricGetter getter;
        bool loggable = false;
    };

    void Initialize();
    void UpdateRealtimeMetrics(float dt);
    void UpdateProfilerStats();
    void CalculateAndStoreStats();
    void UpdateMemoryStats();
    void UpdateAllGraphData();
    void WriteLogEntry();
    void ReleaseRecorders();
    const CustomMetric* FindMetric(const std::string& name) const;

    float currentFps_ = 0, frametimeMs_ = 0, averageFps_ = 0, onePercentLowFps_ = 0, pointOnePercentLowFps_ = 0;
    float managedMemoryMB_ = 0, usedGpuMemoryMB_ = 0, totalGpuMemoryMB_ = 0, gcAllocatedPerSecondKB_ = 0;
    float cpuMainThreadTimeMs_ = 0, gpuTimeMs_ = 0;
    std::int64_t drawCalls_ = 0, batchesCount_ = 0, setPassCalls_ = 0, verticesCount_ = 0, trianglesCount_ = 0;
    bool isLogging_ = false;

    std::map<GraphMetric, GraphHistory> graphDataHistories_;
    std::shared_ptr<const PerformanceProfile> activeProfile_;
    std::vector<float> frametimeHistory_;
    std::vector<float> selectionCopy_;   // reused by the statistics tick
    float timeSinceStatsUpdate_ = 0, timeSinceRealtimeUpdate_ = 0, timeSinceGraphUpdate_ = 0, timeSinceLogUpdate_ = 0;
    double frametimeSumForAvg_ = 0;

    std::FILE* logWriter_ = nullptr;
    std::string logFilePath_;
    std::string logBuilder_;

    engine::ProfilerRecorder mainThreadTimeRecorder_, gpuTimeRecorder_, drawCallsRecorder_, batchesRecorder_,
        setPassCallsRecorder_, verticesRecorder_, trianglesRecorder_, usedGpuMemoryRecorder_,
        totalGpuMemoryRecorder_, gcAllocRecorder_;
    std::int64_t gcAllocatedInInterval_ = 0;

    std::vector<CustomMetric> apiMetrics_;
    std::optional<std::vector<std::string>> loggedCustomMetricNames_;
};

}  // namespace NuvexPerformanceTools
