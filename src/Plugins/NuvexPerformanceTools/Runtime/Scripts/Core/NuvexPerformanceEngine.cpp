/*
 * Turns a stream of frame times and profiler counters into overlay values, graph histories and CSV
 * rows. Tick is the driver: it stores the frame time, then runs four accumulating clocks in a
 * fixed order (real-time values, window statistics, graphs, log), so the later steps sample what
 * the earlier ones have just refreshed. The statistics step works on a window of frame times that
 * Tick empties afterwards. The log writes the current values plus the custom metrics whose names
 * were fixed when it was opened, calling their getters from the registry at each row.
 */
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/NuvexPerformanceEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "core/handles.h"
#include "core/log.h"
#include "core/time.h"
#include "engine/application.h"

namespace NuvexPerformanceTools {

namespace {

constexpr float kBytesToMB = 1.0f / 1048576.0f;   // 2^-20, exact in single precision
constexpr const char* kTag = "[NuvexFpsCounter] ";

// Quoted only when the field would otherwise split the row or the line.
void AppendCsvField(std::string& out, std::string_view field) {
    // The empty field also takes this path and is written as nothing between its commas.
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        // A quote inside a quoted field is doubled so that it doesn't end the field: a"b becomes
        // "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendInt(std::string& out, std::int64_t v) {
    // The longest 64-bit value, -9223372036854775808, has 20 characters, so the conversion can't
    // run out of room. to_chars writes no terminator, hence the append up to r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendFixed(std::string& out, float v, std::string_view spec) {
    out += core::FormatNumber(v, spec, core::Culture::Invariant());
}

bool IsPlainFileName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it and a name holding a NUL would pass.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Creates the file without replacing one that exists; "_1", "_2", ... before ".csv" when the
// name is taken.
std::FILE* CreateExclusive(const std::string& base, std::string& path) {
    // Tries the plain name, then "_1" to "_999". On success path holds the name that was really
    // opened, which the caller needs for messages and for removing the file.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = attempt == 0 ? base + ".csv" : base + "_" + std::to_string(attempt) + ".csv";
        // O_EXCL makes the existence check and the creation one step, so a file that appears in
        // between is not truncated.
        core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd) {
            std::FILE* f = ::fdopen(fd.get(), "w");
            if (!f) {
                // Kept before the close and the unlink, either of which may overwrite errno.
                const int err = errno;
                fd.reset();
                ::unlink(path.c_str());
                throw std::runtime_error(path + ": " + std::strerror(err));
            }
            fd.release();   // the stream closes it from now on
            return f;
        }
        // Only a taken name is worth another attempt; a missing folder or a denied permission
        // would fail the same way for each suffix.
        if (errno != EEXIST) throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    throw std::runtime_error(base + ".csv: too many logs opened in the same second");
}

}  // namespace

std::string MetricValueToText(const MetricValue& value, const core::Culture& culture) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time per alternative. The bool test has to
            // precede the final branch, which would otherwise print a bool as 0 or 1; 32-bit and
            // 64-bit integers share that branch after widening.
            if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, bool>) return v ? "True" : "False";
            else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                // NaN and the infinities get fixed words here, the same in every culture, and
                // never reach the number formatter.
                if (std::isnan(v)) return "NaN";
                if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
                return core::FormatNumber(v, "R", culture);
            } else return core::FormatNumber(static_cast<std::int64_t>(v), "D", culture);
        },
        value);
}

// ---------------------------------------------------------------------------------------
// Life cycle

NuvexPerformanceEngine::NuvexPerformanceEngine(std::shared_ptr<const PerformanceProfile> profile)
    : activeProfile_(std::move(profile)) {
    Initialize();
}

NuvexPerformanceEngine::~NuvexPerformanceEngine() {
    // StopLogging sets the pointer to null, so a log that was already stopped is not closed twice.
    // Unlike StopLogging, this path writes no message.
    if (logWriter_) std::fclose(logWriter_);
}

void NuvexPerformanceEngine::Initialize() {
    // Reserving up front avoids reallocation during play. It is no limit: a window with more
    // frames than this simply grows the vectors.
    frametimeHistory_.reserve(FrametimeHistoryCapacity);
    selectionCopy_.reserve(FrametimeHistoryCapacity);
    using C = engine::ProfilerCategory;
    mainThreadTimeRecorder_ = engine::ProfilerRecorder::StartNew(C::Internal, "PlayerLoop", 1);
    gpuTimeRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "GPU Frame Time", 1);
    drawCallsRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "Draw Calls Count", 1);
    batchesRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "Batches Count", 1);
    setPassCallsRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "SetPass Calls Count", 1);
    verticesRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "Vertices Count", 1);
    trianglesRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "Triangles Count", 1);
    usedGpuMemoryRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "Used GPU Memory", 1);
    totalGpuMemoryRecorder_ = engine::ProfilerRecorder::StartNew(C::Render, "Total GPU Memory", 1);
    gcAllocRecorder_ = engine::ProfilerRecorder::StartNew(C::Memory, "GC Allocated In Frame", 1);
    if (activeProfile_)
        for (GraphMetric metric : activeProfile_->graphsToShow) graphDataHistories_[metric] = GraphHistory{};
}

void NuvexPerformanceEngine::ReleaseRecorders() {
    for (auto* r : {&mainThreadTimeRecorder_, &gpuTimeRecorder_, &drawCallsRecorder_, &batchesRecorder_,
                    &setPassCallsRecorder_, &verticesRecorder_, &trianglesRecorder_, &usedGpuMemoryRecorder_,
                    &totalGpuMemoryRecorder_, &gcAllocRecorder_})
        r->Dispose();
}

void NuvexPerformanceEngine::Shutdown() {
    // The log is closed first, while the object is otherwise intact. The last computed values and
    // the graph histories stay readable afterwards.
    if (isLogging_) StopLogging();
    ReleaseRecorders();
    apiMetrics_.clear();
}

// ---------------------------------------------------------------------------------------
// The frame step

void NuvexPerformanceEngine::Tick(float dt) {
    const PerformanceProfile* profile = activeProfile_.get();
    // A negative, infinite or NaN frame time is no time at all (and NaN would break the
    // ordering the selection relies on): such a frame is ignored.
    if (!profile || !(dt >= 0.0f && dt <= std::numeric_limits<float>::max())) return;

    frametimeHistory_.push_back(dt);
    frametimeSumForAvg_ += dt;
    // Summed on each accepted frame, not just when a clock fires, because the total is later
    // divided by the length of the whole window.
    if (gcAllocRecorder_.IsRunning()) gcAllocatedInInterval_ += gcAllocRecorder_.LastValue();

    timeSinceRealtimeUpdate_ += dt;
    if (timeSinceRealtimeUpdate_ >= profile->realtimeUpdateInterval) {
        UpdateRealtimeMetrics(dt);
        UpdateProfilerStats();
        // The overshoot is dropped, not carried over: with an interval of 0.1 s and frames of 0.03
        // s the clock fires at 0.12 s and the next period starts from 0.
        timeSinceRealtimeUpdate_ = 0;
    }

    timeSinceStatsUpdate_ += dt;
    if (timeSinceStatsUpdate_ >= profile->statsUpdateInterval) {
        // Has to run before the resets below: it reads the frame times, their sum, the allocation
        // total and the elapsed time of the window that is ending.
        CalculateAndStoreStats();
        UpdateMemoryStats();
        frametimeHistory_.clear();
        frametimeSumForAvg_ = 0;
        gcAllocatedInInterval_ = 0;
        timeSinceStatsUpdate_ = 0;
    }

    timeSinceGraphUpdate_ += dt;
    if (timeSinceGraphUpdate_ >= profile->graphUpdateInterval) {
        UpdateAllGraphData();
        timeSinceGraphUpdate_ = 0;
    }

    if (isLogging_) {
        // This clock advances only while a log is open, and its period is fixed at one second
        // instead of coming from the profile.
        timeSinceLogUpdate_ += dt;
        if (timeSinceLogUpdate_ >= 1.0f) {
            WriteLogEntry();
            timeSinceLogUpdate_ = 0;
        }
    }
}

void NuvexPerformanceEngine::UpdateRealtimeMetrics(float dt) {
    // A frame of 0.0167 s gives 59.88, stored as 60. With dt of 0 the division is skipped and the
    // earlier rate stays.
    if (dt > 0) currentFps_ = static_cast<float>(core::RoundHalfEven(static_cast<double>(1.0f / dt)));
    frametimeMs_ = dt * 1000.0f;
}

void NuvexPerformanceEngine::UpdateProfilerStats() {
    // Dividing by a million brings the counter to milliseconds: 8,300,000 becomes 8.3.
    cpuMainThreadTimeMs_ = static_cast<float>(mainThreadTimeRecorder_.LastValue()) / 1000000.0f;
    gpuTimeMs_ = static_cast<float>(gpuTimeRecorder_.LastValue()) / 1000000.0f;
    drawCalls_ = drawCallsRecorder_.LastValue();
    batchesCount_ = batchesRecorder_.LastValue();
    setPassCalls_ = setPassCallsRecorder_.LastValue();
    verticesCount_ = verticesRecorder_.LastValue();
    trianglesCount_ = trianglesRecorder_.LastValue();
    usedGpuMemoryMB_ = static_cast<float>(usedGpuMemoryRecorder_.LastValue()) * kBytesToMB;
    totalGpuMemoryMB_ = static_cast<float>(totalGpuMemoryRecorder_.LastValue()) * kBytesToMB;
}

void NuvexPerformanceEngine::CalculateAndStoreStats() {
    const int n = static_cast<int>(frametimeHistory_.size());
    // Tick adds a frame before calling this, so the window isn't empty there; the guard keeps the
    // index arithmetic below valid for n of at least 1.
    if (n == 0) return;
    const float T = timeSinceStatsUpdate_;
    // For example, 512,000 bytes in a window of 0.5 s are 500 KB, or 1000 KB/s.
    gcAllocatedPerSecondKB_ = T > 0 ? (static_cast<float>(gcAllocatedInInterval_) / 1024.0f) / T : 0.0f;
    // Only frames of no duration make the sum 0; they have no rate.
    averageFps_ = frametimeSumForAvg_ > 0 ? static_cast<float>(n / frametimeSumForAvg_) : 0.0f;

    const float fn = static_cast<float>(n);
    // The lows come from the longest frame times, at the top end of ascending order. With 250
    // frames, 1% is 2.5, rounded up to 3, so k1 = 247, the third-longest frame; 0.1% is 0.25,
    // rounded up to 1, so k01 = 249, the longest. Rounding up makes both counts at least 1, which
    // keeps the indexes below n.
    const int c1 = static_cast<int>(std::ceil(fn * 0.01f));
    const int c01 = static_cast<int>(std::ceil(fn * 0.001f));
    const int k1 = std::max(n - c1, 0);
    const int k01 = std::max(n - c01, 0);

    // One copy serves both lows: after selecting k1, every index above k1 holds a value >= it,
    // so the 0.1% low (k01 >= k1) is selected within that upper part.
    selectionCopy_.assign(frametimeHistory_.begin(), frametimeHistory_.end());
    const float v1 = NthElement(selectionCopy_, 0, n - 1, k1);
    // In small windows both indexes coincide: 50 frames give 49 for each. The range from k1 + 1
    // would then be empty and the selection would return -1, so v1 is reused.
    const float v01 = k01 == k1 ? v1 : NthElement(selectionCopy_, k1 + 1, n - 1, k01);
    // The selected value is a duration, so its inverse is the rate: 0.02 s becomes 50. A duration
    // of 0 is reported as 0 instead of dividing by it.
    onePercentLowFps_ = v1 > 0 ? 1.0f / v1 : 0.0f;
    pointOnePercentLowFps_ = v01 > 0 ? 1.0f / v01 : 0.0f;
}

void NuvexPerformanceEngine::UpdateMemoryStats() {
    managedMemoryMB_ = static_cast<float>(engine::UsedHeapSizeBytes()) * kBytesToMB;
}

void NuvexPerformanceEngine::UpdateAllGraphData() {
    // A negative resolution is held at 0 before the cast, which would otherwise turn it into a
    // huge limit and let the histories grow without end. At 0 each history ends up empty.
    const std::size_t resolution =
        static_cast<std::size_t>(std::max<std::int32_t>(activeProfile_->graphResolution, 0));
    for (auto& [metric, history] : graphDataHistories_) {
        float value;
        switch (metric) {
            case GraphMetric::Fps: value = currentFps_; break;
            case GraphMetric::CpuTime: value = cpuMainThreadTimeMs_; break;
            case GraphMetric::GpuTime: value = gpuTimeMs_; break;
            // Any metric other than the three above is graphed as the frame time.
            default: value = frametimeMs_; break;
        }
        // The new sample goes in first and the oldest are then dropped until the limit holds. It
        // takes a loop because the resolution is read at each graph tick and may have shrunk by
        // more than one.
        history.push_back(value);
        while (history.size() > resolution) history.pop_front();
    }
}

// ---------------------------------------------------------------------------------------
// Selection

float NuvexPerformanceEngine::NthElement(std::vector<float>& list, int n) {
    if (list.empty()) return -1.0f;
    return NthElement(list, 0, static_cast<int>(list.size()) - 1, n);
}

float NuvexPerformanceEngine::NthElement(std::vector<float>& list, int left, int right, int n) {
    const int size = static_cast<int>(list.size());
    // The checks come before any iterator is formed, since nth_element has undefined behaviour on
    // a range outside the list.
    if (left < 0 || right >= size || left > right || n < left || n > right) return -1.0f;
    // Introselect: partitions that split runs of equal values evenly (a capped frame rate
    // makes most frame times equal), with a guaranteed bound when pivots go badly.
    const auto first = list.begin() + left;
    // The end iterator is exclusive, hence right + 1. Elements outside left..right aren't touched,
    // which lets the statistics step select again in the upper part alone.
    std::nth_element(first, list.begin() + n, list.begin() + right + 1);
    return list[static_cast<std::size_t>(n)];
}

// ---------------------------------------------------------------------------------------
// CSV log

void NuvexPerformanceEngine::StartLogging() {
    if (isLogging_ || !activeProfile_) return;
    // Until the header is written, the stream belongs to this local; the catch block uses it to
    // tell whether there is a half-made file to close and remove.
    std::FILE* file = nullptr;
    std::string path;
    try {
        const std::string& name = activeProfile_->logFileName;
        if (!IsPlainFileName(name))
            throw std::runtime_error("the log file name '" + name + "' must be a plain file name");
        const std::string stamp = core::DateTime::Now().ToString("yyyy-MM-dd_HH-mm-ss", core::Culture::Invariant());
        file = CreateExclusive(engine::Application::persistentDataPath() + "/" + name + "_" + stamp, path);

        logBuilder_.clear();
        logBuilder_ += CsvHeader;
        // The loggable names are fixed here so that every row has the columns of the header. A
        // metric registered later gets no column in this log, and one removed later keeps its
        // column with empty cells.
        std::vector<std::string> frozen;
        for (const auto& m : apiMetrics_) {
            if (!m.loggable) continue;
            frozen.push_back(m.name);
            logBuilder_ += ',';
            AppendCsvField(logBuilder_, m.name);
        }
        logBuilder_ += '\n';
        // fwrite may only fill the stream's buffer; the flush pushes the header out, so a full
        // disk shows up here, before logging is reported as started.
        if (std::fwrite(logBuilder_.data(), 1, logBuilder_.size(), file) != logBuilder_.size() ||
            std::fflush(file) != 0)
            throw std::runtime_error(path + ": " + std::strerror(errno));

        logWriter_ = file;
        // Ownership has passed to logWriter_; clearing the local keeps the catch block from
        // closing that stream.
        file = nullptr;
        logFilePath_ = path;
        loggedCustomMetricNames_ = std::move(frozen);
        isLogging_ = true;
        core::Log::Info(std::string(kTag) + "Started logging to: " + path);
    } catch (const std::exception& e) {
        if (file) {
            std::fclose(file);
            ::unlink(path.c_str());
        }
        core::Log::Error(std::string(kTag) + "Failed to start logging: " + e.what());
    }
}

void NuvexPerformanceEngine::StopLogging() {
    if (!isLogging_) return;
    // Closing writes out the rows still buffered, so a write error may surface only here. errno is
    // saved on the next line before other calls can change it.
    const bool closed = std::fclose(logWriter_) == 0;
    const int err = errno;
    logWriter_ = nullptr;
    isLogging_ = false;
    loggedCustomMetricNames_.reset();
    // The member is cleared along with the rest of the log state, but the error message still
    // needs the path.
    const std::string path = std::move(logFilePath_);
    logFilePath_.clear();
    if (!closed) core::Log::Error(std::string(kTag) + "Failed to write the log " + path + ": " + std::strerror(err));
    core::Log::Info(std::string(kTag) + "Stopped logging.");
}

// The columns below must stay in the order of CsvHeader, where triangles come before vertices. The
// row is built whole in the reused buffer and written with one call.
void NuvexPerformanceEngine::WriteLogEntry() {
    if (!logWriter_) return;
    std::string& b = logBuilder_;
    b.clear();
    b += core::DateTime::Now().ToString("HH:mm:ss", core::Culture::Invariant());
    const auto col = [&](float v, std::string_view spec) {
        b += ',';
        // The invariant culture matters here: a decimal comma would split a number such as 16.67
        // into two columns.
        AppendFixed(b, v, spec);
    };
    const auto whole = [&](std::int64_t v) {
        b += ',';
        AppendInt(b, v);
    };
    col(currentFps_, "F0");
    col(frametimeMs_, "F2");
    col(cpuMainThreadTimeMs_, "F2");
    col(gpuTimeMs_, "F2");
    col(averageFps_, "F0");
    col(onePercentLowFps_, "F0");
    col(pointOnePercentLowFps_, "F0");
    col(managedMemoryMB_, "F1");
    col(usedGpuMemoryMB_, "F1");
    col(totalGpuMemoryMB_, "F1");
    col(gcAllocatedPerSecondKB_, "F2");
    whole(drawCalls_);
    whole(batchesCount_);
    whole(setPassCalls_);
    whole(trianglesCount_);
    whole(verticesCount_);
    if (loggedCustomMetricNames_) {
        for (const auto& name : *loggedCustomMetricNames_) {
            // The comma is written before the lookup, so a metric that is gone, returns nothing or
            // throws still takes up its cell and the row keeps its column count.
            b += ',';
            // Looked up by name for each row, so a getter replaced while the log is open feeds the
            // same column from the next row on.
            const CustomMetric* m = FindMetric(name);
            if (!m) continue;
            try {
                if (auto v = m->getter()) AppendCsvField(b, MetricValueToText(*v, core::Culture::Invariant()));
            } catch (...) {
                // A failing getter leaves its cell empty; the other columns go on.
            }
        }
    }
    b += '\n';
    if (std::fwrite(b.data(), 1, b.size(), logWriter_) != b.size()) {
        // Logged before StopLogging, which clears logFilePath_. Stopping after a failed write also
        // keeps the same error from being repeated every second.
        core::Log::Error(std::string(kTag) + "Failed to write the log " + logFilePath_ + ": " + std::strerror(errno));
        StopLogging();
    }
}

// ---------------------------------------------------------------------------------------
// Custom metrics

const NuvexPerformanceEngine::CustomMetric* NuvexPerformanceEngine::FindMetric(const std::string& name) const {
    for (const auto& m : apiMetrics_)
        if (m.name == name) return &m;
    return nullptr;
}

void NuvexPerformanceEngine::RegisterCustomMetric(const std::string& displayName, MetricGetter valueGetter,
                                                  bool isLoggable) {
    if (displayName.empty() || !valueGetter) return;
    for (auto& m : apiMetrics_) {
        if (m.name == displayName) {
            // Replacing the flag affects the next log that is opened; the columns of an open one
            // are already fixed.
            m.getter = std::move(valueGetter);
            m.loggable = isLoggable;
            return;
        }
    }
    apiMetrics_.push_back({displayName, std::move(valueGetter), isLoggable});
}

void NuvexPerformanceEngine::DeregisterCustomMetric(const std::string& displayName) {
    if (displayName.empty()) return;
    std::erase_if(apiMetrics_, [&](const CustomMetric& m) { return m.name == displayName; });
}

std::optional<MetricValue> NuvexPerformanceEngine::GetCustomMetricValue(const std::string& displayName) const {
    const CustomMetric* m = FindMetric(displayName);
    if (!m) return std::nullopt;
    // A failing getter becomes a text value here, so the caller can show the reason, whereas the
    // CSV log leaves the cell empty.
    try {
        return m->getter();
    } catch (const std::exception& e) {
        return MetricValue(std::string("Error: ") + e.what());
    } catch (...) {
        return MetricValue(std::string("Error: unknown error"));
    }
}

std::vector<std::string> NuvexPerformanceEngine::CustomMetricNames() const {
    std::vector<std::string> names;
    names.reserve(apiMetrics_.size());
    for (const auto& m : apiMetrics_) names.push_back(m.name);
    return names;
}

}  // namespace NuvexPerformanceTools
