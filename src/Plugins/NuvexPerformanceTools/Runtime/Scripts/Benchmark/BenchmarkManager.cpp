/*
 * Measures performance over a fixed time: it waits out a warm-up, samples an overlay's metrics
 * once per frame, then turns the samples into console, text, HTML and on-screen results. Scene
 * data is read by ReadFields, its object paths are resolved in Awake, and Start checks the
 * counter. From there Update drives the state from Idle through WarmingUp and Running to Finished,
 * and no function here goes back to Idle. The state, timer, samples and output paths of the run
 * are shared through run_. A template still loading can postpone the finish, which the loading
 * coroutine then completes.
 */
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "core/file.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"
#include "assets/asset.h"
#include "assets/asset_manager.h"
#include "assets/builder.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/scene.h"

namespace NuvexPerformanceTools {

namespace {

constexpr const char* kTag = "[BenchmarkManager] ";

using Json = nlohmann::ordered_json;

// Being noreturn lets a caller such as ReadEnum end with this call and no return value.
[[noreturn]] void Refuse(const std::string& what) { throw std::runtime_error("BenchmarkManager: " + what); }

// An absent key gives the fallback, but a null counts as present and is refused for its type. The
// number and text readers below do the same.
bool ReadBool(const Json& f, const char* key, bool fallback) {
    auto it = f.find(key);
    if (it == f.end()) return fallback;
    if (!it->is_boolean()) Refuse(std::string("field \"") + key + "\" must be true or false");
    return it->get<bool>();
}

float ReadFloat(const Json& f, const char* key, float fallback, float lowest) {
    auto it = f.find(key);
    if (it == f.end()) return fallback;
    if (!it->is_number()) Refuse(std::string("field \"") + key + "\" must be a number");
    const double v = it->get<double>();
    if (!std::isfinite(v)) Refuse(std::string("field \"") + key + "\" must be a finite number");
    // Too small a value is raised, not refused: a benchmarkDuration of 0.2 becomes 1.
    return std::max(static_cast<float>(v), lowest);
}

int ReadInt(const Json& f, const char* key, int fallback, int lowest, int highest) {
    auto it = f.find(key);
    if (it == f.end()) return fallback;
    if (!it->is_number_integer()) Refuse(std::string("field \"") + key + "\" must be a whole number");
    const long long v = it->get<long long>();
    // Clamped while still 64 bits wide, so a large number saturates instead of wrapping: a
    // graphWidth of 5000000000 gives 1024.
    return static_cast<int>(std::clamp<long long>(v, lowest, highest));
}

std::string ReadText(const Json& f, const char* key, const std::string& fallback) {
    auto it = f.find(key);
    if (it == f.end()) return fallback;
    if (!it->is_string()) Refuse(std::string("field \"") + key + "\" must be a text");
    return it->get<std::string>();
}

// An enumeration given as its number or its name.
template <class E, std::size_t N>
E ReadEnum(const Json& value, const char* key, const char* const (&names)[N]) {
    // A number is used directly as the enumerator's value, so it must lie below the count of
    // names. With the three trigger names, 2 is accepted and 3 falls through to the refusal.
    if (value.is_number_integer()) {
        const long long v = value.get<long long>();
        if (v >= 0 && v < static_cast<long long>(N)) return static_cast<E>(v);
    } else if (value.is_string()) {
        for (std::size_t i = 0; i < N; ++i)
            if (value.get<std::string>() == names[i]) return static_cast<E>(i);
    }
    // Reached by a number out of range, an unknown name and a value of another type alike.
    Refuse(std::string("field \"") + key + "\" holds " + value.dump() + ", which is not one of its values");
}

// Each name's position must equal its enumerator's value, because ReadEnum casts the index.
// ToString also indexes the metric names, and the results become sample keys that SourceOf matches
// by spelling.
const char* const kTriggerNames[] = {"OnStart", "OnKeyPress", "Manual"};
const char* const kGraphMetricNames[] = {"FPS", "Frametime", "CPUTime", "GPUTime"};

Color ReadColor(const Json& value) {
    Color c;
    auto part = [&](const Json& v) {
        if (!v.is_number()) Refuse("field \"graphLineColors\" holds a colour component that is not a number");
        return v.get<float>();
    };
    // The list form needs exactly four components in the order r, g, b, a. The object form may
    // leave some out, and those keep the values of a default Color.
    if (value.is_array() && value.size() == 4) {
        c = {part(value[0]), part(value[1]), part(value[2]), part(value[3])};
    } else if (value.is_object()) {
        if (auto it = value.find("r"); it != value.end()) c.r = part(*it);
        if (auto it = value.find("g"); it != value.end()) c.g = part(*it);
        if (auto it = value.find("b"); it != value.end()) c.b = part(*it);
        if (auto it = value.find("a"); it != value.end()) c.a = part(*it);
    } else {
        Refuse("field \"graphLineColors\" must be a list of colours ({\"r\", \"g\", \"b\", \"a\"} or [r, g, b, a])");
    }
    return c;
}

// Each key needs a branch of the same name in ResolveReferences, which passes over a field it
// doesn't recognise without a message.
const char* const kLabelFields[] = {"avgFpsText",        "minFpsText",       "maxFpsText",  "onePercentLowText",
                                    "pointOnePercentLowText", "avgFrametimeText", "peakRamText", "peakVramText"};

template <class T>
engine::Weak<T> WeakOf(T* component) {
    // A null component gives an empty reference, so the result of a failed lookup can be passed
    // straight in.
    if (!component) return {};
    return engine::Weak<T>(std::static_pointer_cast<T>(component->shared_from_this()));
}

}  // namespace

const char* BenchmarkManager::ToString(BenchmarkGraphMetric metric) {
    const auto i = static_cast<std::size_t>(metric);
    // A value outside the table gives an empty text instead of reading past its end.
    return i < std::size(kGraphMetricNames) ? kGraphMetricNames[i] : "";
}

// ----- scene fields -----

void BenchmarkManager::ReadFields(const Json& f) {
    if (!f.is_object()) return;
    // Everything is read into a copy first, so a refused field changes nothing.
    BenchmarkManager next(*this);
    // Objects are kept as paths here and looked up in Awake. The list stays local until every
    // field has been accepted.
    std::vector<std::pair<std::string, std::string>> paths;
    auto path = [&](const Json& from, const char* key) {
        auto it = from.find(key);
        // Absent and null mean the same for a reference: no path is recorded, and the reference
        // stays as it is.
        if (it == from.end() || it->is_null()) return;
        if (!it->is_string()) Refuse(std::string("field \"") + key + "\" must be an object path");
        paths.emplace_back(key, it->get<std::string>());
    };
    path(f, "targetCounter");
    if (auto it = f.find("trigger"); it != f.end()) next.trigger = ReadEnum<BenchmarkTrigger>(*it, "trigger", kTriggerNames);
    if (auto it = f.find("startKey"); it != f.end()) {
        if (!it->is_string()) Refuse("field \"startKey\" must be a key name");
        next.startKey = engine::KeyCodeFromName(it->get<std::string>());
        // A key name that resolves to None is refused here, so it can't leave OnKeyPress waiting
        // for no key.
        if (next.startKey == engine::KeyCode::None) Refuse("field \"startKey\" names no key: " + it->get<std::string>());
    }
    next.warmupDuration = ReadFloat(f, "warmupDuration", next.warmupDuration, 0.0f);
    next.benchmarkDuration = ReadFloat(f, "benchmarkDuration", next.benchmarkDuration, 1.0f);
    next.autoStartCsvLogging = ReadBool(f, "autoStartCsvLogging", next.autoStartCsvLogging);
    for (auto [key, event] : {std::pair{"OnBenchmarkStart", &next.OnBenchmarkStart}, std::pair{"OnBenchmarkEnd", &next.OnBenchmarkEnd}}) {
        if (auto it = f.find(key); it != f.end()) {
            try {
                event->ReadField(*it, key);
            } catch (const std::exception& e) {
                // Thrown again through Refuse so that the message carries the component's name
                // like the other refusals.
                Refuse(e.what());
            }
        }
    }
    if (auto it = f.find("metricsToGraph"); it != f.end()) {
        if (!it->is_array()) Refuse("field \"metricsToGraph\" must be a list");
        // A list that is present replaces the earlier one entirely, so an empty list leaves no
        // built-in metric to graph. The two lists below work the same way.
        next.metricsToGraph.clear();
        for (const auto& m : *it) next.metricsToGraph.push_back(ReadEnum<BenchmarkGraphMetric>(m, "metricsToGraph", kGraphMetricNames));
    }
    if (auto it = f.find("customMetricsToGraph"); it != f.end()) {
        if (!it->is_array()) Refuse("field \"customMetricsToGraph\" must be a list of names");
        next.customMetricsToGraph.clear();
        for (const auto& m : *it) {
            if (!m.is_string()) Refuse("field \"customMetricsToGraph\" must be a list of names");
            next.customMetricsToGraph.push_back(m.get<std::string>());
        }
    }
    if (auto it = f.find("graphLineColors"); it != f.end()) {
        if (!it->is_array()) Refuse("field \"graphLineColors\" must be a list of colours");
        next.graphLineColors.clear();
        for (const auto& c : *it) next.graphLineColors.push_back(ReadColor(c));
    }
    next.generateFileReport = ReadBool(f, "generateFileReport", next.generateFileReport);
    next.reportFileNamePrefix = ReadText(f, "reportFileNamePrefix", next.reportFileNamePrefix);
    next.generateHtmlReport = ReadBool(f, "generateHtmlReport", next.generateHtmlReport);
    std::string templateLocation = htmlTemplateLocation_;
    if (auto it = f.find("htmlTemplate"); it != f.end()) {
        // Null clears the location, and Start then loads no template; an absent key keeps the
        // earlier one.
        if (it->is_null()) templateLocation.clear();
        else if (it->is_string()) templateLocation = it->get<std::string>();
        else Refuse("field \"htmlTemplate\" must be the location of a text asset");
    }
    next.htmlReportFileNamePrefix = ReadText(f, "htmlReportFileNamePrefix", next.htmlReportFileNamePrefix);
    next.includeTimestampInFileName = ReadBool(f, "includeTimestampInFileName", next.includeTimestampInFileName);
    next.showResultsOnUI = ReadBool(f, "showResultsOnUI", next.showResultsOnUI);
    path(f, "resultsUIRoot");
    if (auto it = f.find("uiBindings"); it != f.end()) {
        if (!it->is_object()) Refuse("field \"uiBindings\" must be an object of object paths");
        for (const char* key : kLabelFields) path(*it, key);
        path(*it, "reportGraphImage");
    }
    if (auto it = f.find("reportFormatting"); it != f.end()) {
        if (!it->is_object()) Refuse("field \"reportFormatting\" must be an object of formats");
        auto& r = next.reportFormatting;
        const std::pair<const char*, std::string*> formats[] = {
            {"avgFpsFormat", &r.avgFpsFormat},
            {"minFpsFormat", &r.minFpsFormat},
            {"maxFpsFormat", &r.maxFpsFormat},
            {"onePercentLowFormat", &r.onePercentLowFormat},
            {"pointOnePercentLowFormat", &r.pointOnePercentLowFormat},
            {"avgFrametimeFormat", &r.avgFrametimeFormat},
            {"peakRamFormat", &r.peakRamFormat},
            {"peakVramFormat", &r.peakVramFormat},
        };
        for (const auto& [key, target] : formats) {
            *target = ReadText(*it, key, *target);
            // Each format gets one number at the finish; an empty one hides its text.
            if (target->empty()) continue;
            // Formats a trial zero so that a bad format is refused while loading. Otherwise it
            // would throw in SetUIText after the whole run and turn the finish into a failure.
            try {
                (void)core::FormatInvariant(*target, 0.0f);
            } catch (const std::exception& e) {
                Refuse(std::string("field \"reportFormatting.") + key + "\" holds \"" + *target +
                       "\", which is not a format of one number: " + e.what());
            }
        }
    }
    next.graphWidth = ReadInt(f, "graphWidth", next.graphWidth, 64, 1024);
    next.graphHeight = ReadInt(f, "graphHeight", next.graphHeight, 32, 512);

    // From here on only accepted values are copied over, field by field. A setting newly read into
    // next must be added here too, or it is lost when next goes out of scope.
    trigger = next.trigger;
    startKey = next.startKey;
    warmupDuration = next.warmupDuration;
    benchmarkDuration = next.benchmarkDuration;
    autoStartCsvLogging = next.autoStartCsvLogging;
    OnBenchmarkStart = next.OnBenchmarkStart;
    OnBenchmarkEnd = next.OnBenchmarkEnd;
    metricsToGraph = std::move(next.metricsToGraph);
    customMetricsToGraph = std::move(next.customMetricsToGraph);
    graphLineColors = std::move(next.graphLineColors);
    generateFileReport = next.generateFileReport;
    reportFileNamePrefix = std::move(next.reportFileNamePrefix);
    generateHtmlReport = next.generateHtmlReport;
    htmlTemplateLocation_ = std::move(templateLocation);
    htmlReportFileNamePrefix = std::move(next.htmlReportFileNamePrefix);
    includeTimestampInFileName = next.includeTimestampInFileName;
    showResultsOnUI = next.showResultsOnUI;
    reportFormatting = std::move(next.reportFormatting);
    graphWidth = next.graphWidth;
    graphHeight = next.graphHeight;
    // Appended, not replaced: if fields are read twice before Awake, the later path for a field is
    // resolved last.
    for (auto& p : paths) referencePaths_.push_back(std::move(p));
}

void BenchmarkManager::ResolveReferences() {
    auto* self = gameObject();
    // Without an object there is nothing to search from, so the paths are kept for a later call.
    if (!self) return;
    for (const auto& [field, path] : referencePaths_) {
        engine::SceneObject* target = self->FindByPath(path);
        // A missing object leaves the earlier reference untouched, whereas an object without the
        // wanted component empties it below.
        if (!target) {
            core::Log::Warning(std::string(kTag) + "No object at '" + path + "' for " + field + ".");
            continue;
        }
        // T is deduced from the reference passed in, so the type of the field decides which
        // component is looked up.
        auto component = [&]<class T>(engine::Weak<T>& ref) {
            auto* c = target->GetComponent<T>();
            if (!c) core::Log::Warning(std::string(kTag) + "The object at '" + path + "' has no component for " + field + ".");
            ref = WeakOf(c);
        };
        auto& b = uiBindings;
        if (field == "targetCounter") component(targetCounter);
        else if (field == "resultsUIRoot") resultsUIRoot = engine::Weak<engine::SceneObject>(target->shared_from_this());
        else if (field == "avgFpsText") component(b.avgFpsText);
        else if (field == "minFpsText") component(b.minFpsText);
        else if (field == "maxFpsText") component(b.maxFpsText);
        else if (field == "onePercentLowText") component(b.onePercentLowText);
        else if (field == "pointOnePercentLowText") component(b.pointOnePercentLowText);
        else if (field == "avgFrametimeText") component(b.avgFrametimeText);
        else if (field == "peakRamText") component(b.peakRamText);
        else if (field == "peakVramText") component(b.peakVramText);
        else if (field == "reportGraphImage") component(b.reportGraphImage);
    }
    // Emptied so that another call neither repeats the warnings nor overwrites references set
    // since.
    referencePaths_.clear();
}

// The location is taken by value because the coroutine's frame must own it across the suspension;
// a reference could outlive the caller's string.
engine::Routine BenchmarkManager::LoadHtmlTemplate(std::string location) {
    run_.templateLoading = true;
    std::shared_ptr<assets::AssetHandle> handle;
    try {
        handle = assets::AssetManager::LoadAssetAsync(location);
    } catch (const std::exception& e) {
        // The error is only logged, so control still reaches the end, where the loading flag is
        // cleared. Leaving early would keep a waiting finish waiting for good.
        core::Log::Error(std::string(kTag) + "The HTML template '" + location + "' cannot be loaded: " + e.what());
    }
    if (handle) {
        co_await *handle;
        if (auto text = handle->GetAssetObject<assets::TextAsset>()) htmlTemplate = std::string(text->text());
        else core::Log::Error(std::string(kTag) + "The HTML template '" + location + "' did not load as a text asset.");
    }
    // Cleared before FinishBenchmark is called, since that function would otherwise see a load in
    // progress and postpone itself again.
    run_.templateLoading = false;
    if (run_.finishWaitsForTemplate) {
        run_.finishWaitsForTemplate = false;
        FinishBenchmark();
    }
}

// ----- life cycle -----

void BenchmarkManager::Awake() { ResolveReferences(); }

void BenchmarkManager::Start() {
    // Loading starts ahead of the counter check, so the template is requested even if that check
    // disables the component.
    if (!htmlTemplateLocation_.empty() && !htmlTemplate) StartCoroutine(LoadHtmlTemplate(htmlTemplateLocation_));
    if (!ValidateCounter()) return;
    // Hidden until DisplayResultsOnUI shows it again at the finish.
    if (showResultsOnUI && resultsUIRoot) resultsUIRoot->SetActive(false);
    if (trigger == BenchmarkTrigger::OnStart) BeginWarmup();
}

void BenchmarkManager::Update() {
    // Unscaled time keeps the warm-up and the recording at their real length when the game is
    // paused or slowed by its time scale.
    const float dt = engine::Time::unscaledDeltaTime();
    // The branches below see the new state in the same frame, so a key press also takes this
    // frame's time off the timer, and with no warm-up it yields a first sample at once.
    if (run_.state == BenchmarkState::Idle && trigger == BenchmarkTrigger::OnKeyPress && engine::Input::GetKeyDown(startKey))
        BeginWarmup();
    if (run_.state == BenchmarkState::Running) {
        // While the finish waits for the template, no samples are added and the timer stands
        // still, so the wait doesn't distort the results.
        if (run_.finishWaitsForTemplate) return;
        run_.timer -= dt;
        // Sampled before the timer is tested, so the frame that ends the run is still counted.
        CollectSample();
        if (run_.timer <= 0) FinishBenchmark();
    } else if (run_.state == BenchmarkState::WarmingUp) {
        run_.timer -= dt;
        // Running is tested first above, so a warm-up ending here gets its first sample in the
        // next frame, with the full benchmarkDuration on the timer.
        if (run_.timer <= 0) StartRecording();
    }
}

void BenchmarkManager::StartBenchmark() {
    // A call during warm-up or recording, or after the finish, is ignored.
    if (run_.state != BenchmarkState::Idle) return;
    // After a failed check the component is disabled and the stored error is repeated without
    // testing the counter again. Once it has been enabled, the next call checks afresh.
    if (!enabled() && !validationError_.empty()) {
        core::Log::Error(validationError_);
        return;
    }
    if (ValidateCounter()) BeginWarmup();
}

// Accepts a counter only if it is enabled and its object is active in the hierarchy. A failure is
// logged, kept for StartBenchmark to repeat, and disables this component; a success clears the
// kept error.
bool BenchmarkManager::ValidateCounter() {
    std::string error;
    if (!targetCounter) {
        error = std::string(kTag) + "Target Counter is not assigned!";
    } else if (targetCounter->enabled() && targetCounter->gameObject() && targetCounter->gameObject()->activeInHierarchy()) {
        validationError_.clear();
        return true;
    } else {
        const std::string name = targetCounter->gameObject() ? targetCounter->gameObject()->name() : std::string();
        error = std::string(kTag) + "The assigned Target Counter '" + name + "' is disabled. The benchmark cannot run.";
    }
    core::Log::Error(error);
    validationError_ = std::move(error);
    SetEnabled(false);
    return false;
}

void BenchmarkManager::BeginWarmup() {
    run_.state = BenchmarkState::WarmingUp;
    run_.timer = warmupDuration;
    // With no warm-up, recording starts within this call and not in a later frame.
    if (warmupDuration <= 0) StartRecording();
}

void BenchmarkManager::StartRecording() {
    run_.state = BenchmarkState::Running;
    run_.timer = benchmarkDuration;
    core::Log::Info(std::string(kTag) + "Recording started.");
    auto samples = std::make_shared<BenchmarkReport::SampleMap>();
    // try_emplace ignores a name that is already present, so a metric listed twice still gets one
    // list and one sample per frame.
    for (auto metric : metricsToGraph) samples->try_emplace(ToString(metric));
    for (const auto& name : customMetricsToGraph) samples->try_emplace(name);
    // These four are recorded whatever is graphed, because DisplayResultsOnUI reads them. Graphing
    // FPS and GPUTime therefore gives five lists: those two plus Frametime, RAM and VRAM.
    for (const char* name : {"FPS", "Frametime", "RAM", "VRAM"}) samples->try_emplace(name);
    run_.keys.clear();
    // The entries point at names and lists inside the map. They stay valid because run_.samples
    // takes over this same map on the next line; copying it instead would leave them pointing at
    // the old one.
    for (auto& [name, list] : *samples) run_.keys.push_back({&name, SourceOf(name), &list});
    run_.samples = std::move(samples);
    // Called before the start event, so listeners run after logging was requested.
    if (autoStartCsvLogging && targetCounter) targetCounter->StartLogging();
    OnBenchmarkStart.Invoke(this);
}

BenchmarkManager::MetricSource BenchmarkManager::SourceOf(const std::string& name) {
    static const std::pair<const char*, MetricSource> builtIn[] = {
        {"FPS", MetricSource::Fps},       {"Frametime", MetricSource::Frametime}, {"CPUTime", MetricSource::CpuTime},
        {"GPUTime", MetricSource::GpuTime}, {"RAM", MetricSource::Ram},           {"VRAM", MetricSource::Vram},
    };
    for (const auto& [key, source] : builtIn)
        if (name == key) return source;
    // Any other spelling is taken for a custom metric. The built-in names are matched first, so a
    // custom metric called "FPS" would yield the counter's own frame rate.
    return MetricSource::Custom;
}

// The name matters only for a custom source; the built-in ones are read straight from the counter.
float BenchmarkManager::ValueOf(const NuvexFpsCounter& counter, MetricSource source, const std::string& name) {
    switch (source) {
        case MetricSource::Fps: return counter.CurrentFps();
        case MetricSource::Frametime: return counter.FrametimeMs();
        case MetricSource::CpuTime: return counter.CpuMainThreadTimeMs();
        case MetricSource::GpuTime: return counter.GpuTimeMs();
        case MetricSource::Ram: return counter.ManagedMemoryMB();
        case MetricSource::Vram: return counter.UsedGpuMemoryMB();
        case MetricSource::Custom: break;
    }
    // Only a float or a 32-bit integer is a sample; a text (or an error text) records 0.
    auto value = counter.GetCustomMetricValue(name);
    if (!value) return 0.0f;
    if (const float* f = std::get_if<float>(&*value)) return *f;
    if (const std::int32_t* i = std::get_if<std::int32_t>(&*value)) return static_cast<float>(*i);
    return 0.0f;
}

float BenchmarkManager::GetValueForMetric(const std::string& name) const {
    const NuvexFpsCounter* counter = targetCounter.get();
    // Looks the source up by name on each call, unlike CollectSample, and gives 0 when the counter
    // is gone.
    return counter ? ValueOf(*counter, SourceOf(name), name) : 0.0f;
}

void BenchmarkManager::CollectSample() {
    const NuvexFpsCounter* counter = targetCounter.get();
    // If the counter disappears during a run, frames add no sample instead of a zero that would
    // pull the averages down. The timer still runs to its end.
    if (!counter) return;
    // The keys were resolved when recording started; the map gains no key since, so the
    // lists stay where they are.
    for (auto& key : run_.keys) key.list->push_back(ValueOf(*counter, key.source, *key.name));
}

void BenchmarkManager::FinishBenchmark() {
    // Makes a second call harmless: once the state has left Running, the outputs and the end event
    // are not repeated.
    if (run_.state != BenchmarkState::Running) return;
    // Only the HTML report needs the template, so a load in progress delays nothing when that
    // report is off. The state stays Running, which lets LoadHtmlTemplate finish the run later.
    if (generateHtmlReport && run_.templateLoading) {
        run_.finishWaitsForTemplate = true;
        return;
    }
    // Set before any output is made, so a failure below can't leave the run in Running and have
    // Update finish it again.
    run_.state = BenchmarkState::Finished;
    if (autoStartCsvLogging && targetCounter) targetCounter->StopLogging();
    // The report gets the pointer to the sample map, the same one the recording filled.
    const BenchmarkReport report(run_.samples, benchmarkDuration, warmupDuration);
    try {
        FinishOutputs(report);
    } catch (const std::exception& e) {
        // Not a success: no end event. The run is over all the same, so nothing goes on
        // recording (a log opened by the start event is closed by no end event).
        run_.failure = e.what();
        core::Log::Error(std::string(kTag) + "The benchmark failed: " + run_.failure);
        if (targetCounter) targetCounter->StopLogging();
        return;
    }
    OnBenchmarkEnd.Invoke(this);
}

void BenchmarkManager::FinishOutputs(const BenchmarkReport& report) {
    // One reading of the clock, so the file names and the texts name the same moment.
    const core::DateTime now = core::DateTime::Now();
    // The order matters on failure, because an exception skips everything after it: if the text
    // report can't be written, there is no HTML report and no on-screen result, but the console
    // summary has already been handled.
    GenerateConsoleSummary(report);
    if (generateFileReport) GenerateTextReport(report, now);
    if (generateHtmlReport) GenerateHtmlReport(report, now);
    if (showResultsOnUI) {
        DisplayResultsOnUI(report);
        GenerateAndDisplayGraph(report);
    }
}

// ----- outputs -----

void BenchmarkManager::GenerateConsoleSummary(const BenchmarkReport& report) {
    // The summary is optional, and without one nothing is logged.
    if (auto summary = BenchmarkOutput::ConsoleSummary(report)) core::Log::Info(*summary);
}

std::string BenchmarkManager::WriteReport(const std::string& prefix, const core::DateTime& now, const char* extension,
                                          const std::string& text, const char* what) {
    // Refusing a prefix and failing to write end differently. A refused prefix is logged and gives
    // an empty path, so the other outputs and the end event still follow; a failed write throws
    // and makes the whole run a failure.
    if (!BenchmarkOutput::IsPlainFileNamePrefix(prefix)) {
        core::Log::Error(std::string(kTag) + "The " + what + " file name prefix '" + prefix +
                         "' is not a plain file name; the " + what + " is not written.");
        return {};
    }
    // The prefix must be a plain name because joining an absolute path would replace the data
    // directory altogether.
    const std::filesystem::path path = std::filesystem::path(engine::Application::persistentDataPath()) /
                                       BenchmarkOutput::ReportFileName(prefix, includeTimestampInFileName, now, extension);
    try {
        core::WriteFileAtomically(path, text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the ") + what + " cannot be written: " + e.what());
    }
    return path.string();
}

void BenchmarkManager::GenerateTextReport(const BenchmarkReport& report, const core::DateTime& now) {
    const std::string text = BenchmarkOutput::TextReport(report, BenchmarkSystemInfo::Current(), now);
    run_.textReportPath = WriteReport(reportFileNamePrefix, now, ".txt", text, "text report");
    // An empty path means the prefix was refused, which WriteReport has already logged.
    if (!run_.textReportPath.empty()) core::Log::Info(std::string(kTag) + "Full text report saved to: " + run_.textReportPath);
}

std::vector<std::string> BenchmarkManager::GraphedNames() const {
    std::vector<std::string> builtIn;
    for (auto metric : metricsToGraph) builtIn.emplace_back(ToString(metric));
    // Both the HTML chart and the on-screen graph take their names from here, so they show the
    // same metrics in the same order.
    return BenchmarkOutput::GraphedMetricNames(builtIn, customMetricsToGraph);
}

void BenchmarkManager::GenerateHtmlReport(const BenchmarkReport& report, const core::DateTime& now) {
    // Also reached when loading failed. This is logged but not thrown, so the results still go to
    // the screen and the run counts as completed.
    if (!htmlTemplate) {
        core::Log::Error(std::string(kTag) + "HTML Template is not assigned.");
        return;
    }
    const std::string datasets = BenchmarkOutput::ChartDatasets(report, GraphedNames(), graphLineColors);
    const std::string html = BenchmarkOutput::HtmlReport(*htmlTemplate, report, BenchmarkSystemInfo::Current(), now, datasets);
    run_.htmlReportPath = WriteReport(htmlReportFileNamePrefix, now, ".html", html, "HTML report");
    if (!run_.htmlReportPath.empty())
        core::Log::Info(std::string(kTag) + "Interactive HTML report saved to: " + run_.htmlReportPath);
}

void BenchmarkManager::SetUIText(ui::Text* label, const std::string& format, float value) {
    if (!label) return;
    engine::SceneObject* object = label->gameObject();
    // An empty format is the way to hide a label: its object is switched off and its text left
    // alone.
    if (format.empty()) {
        if (object) object->SetActive(false);
        return;
    }
    label->text = core::FormatInvariant(format, value);
    if (object) object->SetActive(true);
}

void BenchmarkManager::DisplayResultsOnUI(const BenchmarkReport& report) {
    if (!resultsUIRoot) return;
    resultsUIRoot->SetActive(true);
    const auto& b = uiBindings;
    const auto& f = reportFormatting;
    // Each group is filled only if the report has statistics for its metric; otherwise its labels
    // keep their earlier text and visibility.
    if (auto fps = report.GetStatsFor("FPS")) {
        SetUIText(b.avgFpsText.get(), f.avgFpsFormat, fps->Average);
        SetUIText(b.minFpsText.get(), f.minFpsFormat, fps->Min);
        SetUIText(b.maxFpsText.get(), f.maxFpsFormat, fps->Max);
        SetUIText(b.onePercentLowText.get(), f.onePercentLowFormat, fps->OnePercentLow);
        SetUIText(b.pointOnePercentLowText.get(), f.pointOnePercentLowFormat, fps->PointOnePercentLow);
    }
    if (auto frametime = report.GetStatsFor("Frametime")) SetUIText(b.avgFrametimeText.get(), f.avgFrametimeFormat, frametime->Average);
    // Memory is shown as the peak, hence Max, where frame time above uses the average.
    if (auto ram = report.GetStatsFor("RAM")) SetUIText(b.peakRamText.get(), f.peakRamFormat, ram->Max);
    if (auto vram = report.GetStatsFor("VRAM")) SetUIText(b.peakVramText.get(), f.peakVramFormat, vram->Max);
}

void BenchmarkManager::GenerateAndDisplayGraph(const BenchmarkReport& report) {
    ui::RawImage* image = uiBindings.reportGraphImage.get();
    if (!image) return;
    engine::SceneObject* object = image->gameObject();
    const auto names = GraphedNames();
    // With nothing to graph the image is hidden, so it can't show a stale or blank picture.
    if (names.empty()) {
        if (object) object->SetActive(false);
        return;
    }
    // Checked again because the limits in ReadFields apply only to sizes given in the scene data.
    if (graphWidth < 1 || graphHeight < 1) {
        core::Log::Error(core::FormatInvariant("{0}The graph size {1} x {2} has no pixels; no graph is drawn.", kTag,
                                               graphWidth, graphHeight));
        if (object) object->SetActive(false);
        return;
    }
    auto texture = std::make_shared<engine::Texture2D>(graphWidth, graphHeight);
    texture->name = "BenchmarkGraph";
    // The pixels are drawn for exactly the texture's width and height, so both calls must use the
    // same two values.
    texture->SetPixels32(DrawReportGraph(report, names, graphLineColors, graphWidth, graphHeight));
    texture->Apply();
    image->texture = texture;
    // The run keeps its own pointer to the texture besides the one given to the image.
    run_.graph = std::move(texture);
    if (object) object->SetActive(true);
}

// ----- registration -----

void BenchmarkManager::Register() {
    engine::ComponentRegistry::Instance().Register<BenchmarkManager>("BenchmarkManager");
    // Registering the method by name as well lets scene data refer to StartBenchmark, so the name
    // given here must stay in step with such scenes.
    engine::SceneMethods::Register<BenchmarkManager>("BenchmarkManager", "StartBenchmark", &BenchmarkManager::StartBenchmark);
}

}  // namespace NuvexPerformanceTools
