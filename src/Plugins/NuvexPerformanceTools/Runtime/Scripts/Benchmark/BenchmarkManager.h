#pragma once
// A timed benchmark against a performance overlay (NuvexFpsCounter). After a warm-up it samples
// a set of metrics through the overlay's read-outs once a frame for benchmarkDuration seconds of
// unscaled time, then writes what a performance engineer reads: the console summary, a text
// report and an HTML report in the persistent-data folder, and (when asked) the results and a
// line graph in the scene. It starts by itself at the component's start (OnStart), when
// startKey goes down (OnKeyPress), or when StartBenchmark is called (a button or a scene event
// bound to it, or code); it may open the overlay's CSV log for the recording, and it invokes
// OnBenchmarkStart when recording starts and OnBenchmarkEnd after the reports.
//
// States: Idle -> WarmingUp -> Running -> Finished. Finished is final: a second benchmark needs
// a new component.
//
// Scene fields (an object reference is a path relative to this object, or from a root when it
// begins with "/"; references are looked up when the component wakes):
//   "targetCounter" path of the overlay's object, "trigger" 0..2 or its name, "startKey" a key
//   name, "warmupDuration" (>= 0), "benchmarkDuration" (>= 1), "autoStartCsvLogging",
//   "OnBenchmarkStart" / "OnBenchmarkEnd" scene-event bindings, "metricsToGraph" [0..3 or
//   names], "customMetricsToGraph" [names], "graphLineColors" [{"r","g","b","a"} or
//   [r, g, b, a]], "generateFileReport", "reportFileNamePrefix", "generateHtmlReport",
//   "htmlTemplate" the location of a text asset of the default package (loaded when the
//   component starts), "htmlReportFileNamePrefix", "includeTimestampInFileName",
//   "showResultsOnUI", "resultsUIRoot" path, "uiBindings" {label field: path, ...,
//   "reportGraphImage": path}, "reportFormatting" {format field: text}, "graphWidth"
//   (64..1024), "graphHeight" (32..512). Values outside the ranges are held at the nearest end.
// Methods that scene events may bind: "StartBenchmark".
//
// A result-text format that does not fit its one number ("{1}", "{0:D2}") is refused with the
// other field errors when the fields are read.
//
// Report files stay in the persistent-data folder: a file name prefix that holds a separator or
// ".." is refused with an error and that report is not written. A failed output (a report file
// that cannot be written) ends the run at once: the error is logged and kept as Failure(), the
// overlay's CSV log is closed, the outputs after it and the end event do not run, and the state
// stays Finished. A recording that ends while the HTML template is still loading waits for the
// load before it finishes (no sample is taken meanwhile).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkReport.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/PerformanceProfile.h"
#include "engine/device.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scene_events.h"
#include "ui/widgets.h"

namespace NuvexPerformanceTools {

class NuvexFpsCounter;

class BenchmarkManager : public engine::Component {
public:
    enum class BenchmarkTrigger : std::int32_t { OnStart = 0, OnKeyPress = 1, Manual = 2 };
    // The value names are also the sample keys of these metrics.
    enum class BenchmarkGraphMetric : std::int32_t { FPS = 0, Frametime = 1, CPUTime = 2, GPUTime = 3 };
    enum class BenchmarkState : std::int32_t { Idle = 0, WarmingUp = 1, Running = 2, Finished = 3 };

    // Result texts and the graph image in the scene; every member may be empty.
    struct BenchmarkUIBindings {
        engine::Weak<ui::Text> avgFpsText;
        engine::Weak<ui::Text> minFpsText;
        engine::Weak<ui::Text> maxFpsText;
        engine::Weak<ui::Text> onePercentLowText;
        engine::Weak<ui::Text> pointOnePercentLowText;
        engine::Weak<ui::Text> avgFrametimeText;
        engine::Weak<ui::Text> peakRamText;
        engine::Weak<ui::Text> peakVramText;
        engine::Weak<ui::RawImage> reportGraphImage;
    };

    // Composite formats of the result texts, one argument each (invariant culture).
    struct ReportFormatting {
        std::string avgFpsFormat = "Avg FPS: {0:F1}";
        std::string minFpsFormat = "Min FPS: {0:F1}";
        std::string maxFpsFormat = "Max FPS: {0:F1}";
        std::string onePercentLowFormat = "1% Low: {0:F1}";
        std::string pointOnePercentLowFormat = "0.1% Low: {0:F1}";
        std::string avgFrametimeFormat = "Avg Frametime: {0:F2}ms";
        std::string peakRamFormat = "Peak RAM: {0:F1}MB";
        std::string peakVramFormat = "Peak VRAM: {0:F1}MB";
    };

    BenchmarkManager() = default;
    // A copy takes the editor-set state; it starts Idle with no samples of its own.
    BenchmarkManager(const BenchmarkManager& other) = default;

    // ----- Setup -----
    engine::Weak<NuvexFpsCounter> targetCounter;
    // ----- Benchmark Configuration -----
    BenchmarkTrigger trigger = BenchmarkTrigger::OnStart;
    engine::KeyCode startKey = engine::KeyCode::B;
    float warmupDuration = 5.0f;
    float benchmarkDuration = 30.0f;
    bool autoStartCsvLogging = false;
    // ----- Actions -----
    engine::SceneEvent OnBenchmarkStart;
    engine::SceneEvent OnBenchmarkEnd;
    // ----- Graph & Report Settings -----
    std::vector<BenchmarkGraphMetric> metricsToGraph{BenchmarkGraphMetric::FPS};
    std::vector<std::string> customMetricsToGraph;
    // Used in turn; an empty list draws with the default colours.
    std::vector<Color> graphLineColors = BenchmarkOutput::DefaultGraphLineColors();
    // ----- File Report (.txt) -----
    bool generateFileReport = true;
    std::string reportFileNamePrefix = "BenchmarkResult";
    // ----- HTML Report (.html) -----
    bool generateHtmlReport = true;
    // The template's text; none while no template is assigned (or its asset did not load).
    std::optional<std::string> htmlTemplate;
    std::string htmlReportFileNamePrefix = "BenchmarkReport_HTML";
    bool includeTimestampInFileName = true;
    // ----- In-Game UI Report -----
    bool showResultsOnUI = false;
    engine::Weak<engine::SceneObject> resultsUIRoot;
    BenchmarkUIBindings uiBindings;
    ReportFormatting reportFormatting;
    int graphWidth = 512;
    int graphHeight = 128;

    // Begins the warm-up when Idle and the overlay is valid; otherwise nothing (an invalid
    // overlay disables this component). A component that disabled itself that way refuses,
    // logging its validation error again: it gets no frames to run a benchmark in.
    void StartBenchmark();
    // The current value of one sample key: a built-in metric, "RAM", "VRAM", or a custom metric
    // (a float or a 32-bit integer; anything else is 0). 0 without an overlay.
    float GetValueForMetric(const std::string& metricName) const;

    // ----- read-outs -----
    BenchmarkState State() const { return run_.state; }
    float Timer() const { return run_.timer; }
    // The samples of the current or last recording (null before recording starts).
    std::shared_ptr<const BenchmarkReport::SampleMap> Samples() const { return run_.samples; }
    // Full paths of the report files written by the finished run ("" when not written).
    const std::string& TextReportPath() const { return run_.textReportPath; }
    const std::string& HtmlReportPath() const { return run_.htmlReportPath; }
    // Why the finished run did not reach its end event ("" when it did or has not finished).
    const std::string& Failure() const { return run_.failure; }
    // The graph made by the finished run (null when none was drawn).
    std::shared_ptr<engine::Texture2D> GraphTexture() const { return run_.graph; }
    static const char* ToString(BenchmarkGraphMetric metric);

    // ----- engine -----
    void Awake() override;
    void Start() override;
    void Update() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;

    // Makes "BenchmarkManager" known to the component registry and "StartBenchmark" to scene
    // events. Safe to call more than once.
    static void Register();

private:
    // Where a sample key's value comes from.
    enum class MetricSource { Fps, Frametime, CpuTime, GpuTime, Ram, Vram, Custom };
    struct SampleKey {
        const std::string* name;
        MetricSource source;
        std::vector<float>* list;
    };

    // What one run holds; a copy of the component starts without it.
    struct RunState {
        BenchmarkState state = BenchmarkState::Idle;
        float timer = 0.0f;
        std::shared_ptr<BenchmarkReport::SampleMap> samples;
        std::vector<SampleKey> keys;   // into samples
        std::string textReportPath;
        std::string htmlReportPath;
        std::shared_ptr<engine::Texture2D> graph;
        std::string failure;
        bool templateLoading = false;          // the HTML template's load is in flight
        bool finishWaitsForTemplate = false;   // the recording is over; the finish waits for it
        RunState() = default;
        RunState(const RunState&) {}
        RunState& operator=(const RunState&) { return *this; }
    };

    static MetricSource SourceOf(const std::string& name);
    static float ValueOf(const NuvexFpsCounter& counter, MetricSource source, const std::string& name);
    bool ValidateCounter();
    void FinishOutputs(const BenchmarkReport& report);
    void BeginWarmup();
    void StartRecording();
    void CollectSample();
    void FinishBenchmark();

    void GenerateConsoleSummary(const BenchmarkReport& report);
    void GenerateTextReport(const BenchmarkReport& report, const core::DateTime& now);
    void GenerateHtmlReport(const BenchmarkReport& report, const core::DateTime& now);
    void DisplayResultsOnUI(const BenchmarkReport& report);
    void GenerateAndDisplayGraph(const BenchmarkReport& report);
    static void SetUIText(ui::Text* label, const std::string& format, float value);
    std::vector<std::string> GraphedNames() const;
    // Writes one report into the persistent-data folder; "" when the prefix is refused.
    std::string WriteReport(const std::string& prefix, const core::DateTime& now, const char* extension,
                            const std::string& text, const char* what);

    void ResolveReferences();
    engine::Routine LoadHtmlTemplate(std::string location);

    RunState run_;
    // The error of the validation that disabled this component ("" when none did).
    std::string validationError_;
    // Editor-set reference paths by field name, and the template's asset location.
    std::vector<std::pair<std::string, std::string>> referencePaths_;
    std::string htmlTemplateLocation_;
};

}  // namespace NuvexPerformanceTools
