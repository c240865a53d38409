/*
 * Builds and refreshes an on-screen performance overlay from a shared profile. ReadFields stores
 * settings and object paths, Awake turns the paths into references and starts loading a profile
 * named by location, and OnSettingsChanged then tears everything down and rebuilds the measuring
 * core and the lines. During play each Update ticks the core first and afterwards writes its
 * readings into the text lines; outside play the lines get placeholder texts instead. The core
 * exists only while the overlay is enabled and has a profile, so most methods test coreEngine
 * before they work.
 */
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "ui/layout.h"

// Section index: references and fields · life cycle · building the display · the frame
// step's lines · preview texts · custom metrics and the log · read-outs.
// Graphs and alerts are in NuvexFpsCounterGraphs.cpp.

namespace NuvexPerformanceTools {

namespace {

// ReadFields accepts exactly these names, and ResolveReferences compares against the same
// spellings. A name added here without a branch there would be stored and never assigned to a
// reference.
constexpr const char* kReferenceFields[] = {
    "performanceMetricsContainer", "graphsContainer", "systemInfoContainer",
    "metricTextTemplate",          "systemInfoTextTemplate", "graphTemplate",
};

// Device facts that cannot change while the process runs; reading them means reading files
// under /proc and /sys, too slow for every frame.
struct DeviceFacts {
    std::string os = engine::SystemInfo::operatingSystem();
    std::string cpu = engine::SystemInfo::processorType();
    std::string model = engine::SystemInfo::deviceModel();
    std::string ram = std::to_string(engine::SystemInfo::systemMemorySize()) + " MB";
};
// The function-local static is filled on the first call, so the slow reads happen once, during the
// first system-information update, and not at program start.
const DeviceFacts& Facts() {
    static const DeviceFacts facts;
    return facts;
}

// Returns false for an argument that holds no number and leaves out untouched; ApplyColoring then
// uses the default text colour. Large integers lose digits in the conversion to float, which does
// not matter for comparing against a colour threshold.
bool IsNumber(const core::FormatArg& arg, float* out) {
    if (auto* f = std::get_if<float>(&arg)) { *out = *f; return true; }
    if (auto* d = std::get_if<double>(&arg)) { *out = static_cast<float>(*d); return true; }
    if (auto* i = std::get_if<std::int64_t>(&arg)) { *out = static_cast<float>(*i); return true; }
    if (auto* u = std::get_if<std::uint64_t>(&arg)) { *out = static_cast<float>(*u); return true; }
    return false;
}

// Works in double because the largest 32-bit integer has no exact float: 2147483647 would become
// 2147483648, and casting that back is undefined. Infinities end at the matching limit and NaN
// becomes 0.
std::int32_t RoundToInt(float value) {
    const double r = core::RoundHalfEven(static_cast<double>(value));
    if (!(r == r)) return 0;   // NaN
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::string CategoryName(NuvexFpsCounter::MetricCategory category) {
    switch (category) {
        case NuvexFpsCounter::MetricCategory::Performance: return "Performance";
        case NuvexFpsCounter::MetricCategory::SystemInfo: return "SystemInfo";
    }
    // A category cast from some other integer is shown as its number, so the warning in
    // RegisterCustomMetric still says what was passed.
    return std::to_string(static_cast<std::int32_t>(category));
}

// Assigns into an existing slot and does not grow the vector, so callers resize args first.
template <class T>
void SetArg(std::vector<core::FormatArg>& args, std::size_t i, T&& value) {
    args[i] = std::forward<T>(value);   // keeps a text's buffer when the slot holds a text already
}

// Being noreturn, it lets the readers below go on after a failed check as if the value were good,
// without a return of their own.
[[noreturn]] void Refuse(const std::string& what) { throw std::runtime_error("NuvexFpsCounter: " + what); }

float ReadFloat(const nlohmann::ordered_json& j, const char* key, float fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) Refuse(std::string("field \"") + key + "\" must be a number");
    return it->get<float>();
}

std::int32_t ReadInt32(const nlohmann::ordered_json& j, const char* key, std::int32_t fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    // A number written with a fraction, even 5.0, is parsed as floating point and refused here.
    // The range is compared in long long, before the value is narrowed.
    if (!it->is_number_integer() || it->get<long long>() < std::numeric_limits<std::int32_t>::min() ||
        it->get<long long>() > std::numeric_limits<std::int32_t>::max())
        Refuse(std::string("field \"") + key + "\" must be a 32-bit whole number");
    return it->get<std::int32_t>();
}

bool ReadBool(const nlohmann::ordered_json& j, const char* key, bool fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_boolean()) Refuse(std::string("field \"") + key + "\" must be true or false");
    return it->get<bool>();
}

}  // namespace

// ----- references and fields -----

NuvexFpsCounter::NuvexFpsCounter(const NuvexFpsCounter& other)
    : engine::Component(other),
      counterEnabled(other.counterEnabled),
      activeProfile(other.activeProfile),
      performanceMetricsContainer(other.performanceMetricsContainer),
      graphsContainer(other.graphsContainer),
      systemInfoContainer(other.systemInfoContainer),
      metricTextTemplate(other.metricTextTemplate),
      systemInfoTextTemplate(other.systemInfoTextTemplate),
      graphTemplate(other.graphTemplate),
      performanceAlerts(other.performanceAlerts),
      profileLocation_(other.profileLocation_),
      referencePaths_(other.referencePaths_) {}

// Covers an overlay destroyed without OnDisable having run before; after OnDisable the pointer is
// already empty.
NuvexFpsCounter::~NuvexFpsCounter() {
    if (coreEngine) coreEngine->Shutdown();
}

// Whether a player exists decides between live readings and placeholder texts, and it also gates
// logging.
bool NuvexFpsCounter::IsPlaying() { return engine::Player::Current() != nullptr; }

void NuvexFpsCounter::ReadFields(const nlohmann::ordered_json& fields) {
    if (!fields.is_object()) return;
    // Everything is read into locals first: a refused field changes nothing.
    bool enabled = ReadBool(fields, "counterEnabled", counterEnabled);
    // Starting from the current values means an absent key keeps what the component already has.
    // This method only stores; references are looked up in Awake and the display is rebuilt by
    // OnSettingsChanged.
    std::shared_ptr<PerformanceProfile> profile = activeProfile;
    std::string location = profileLocation_;
    if (auto it = fields.find("activeProfile"); it != fields.end()) {
        // A present key replaces both forms of the setting, the profile object and the location.
        // Exactly one of them can be filled afterwards, so an old location cannot bring back a
        // profile that was replaced by null or by an inline record.
        location.clear();
        if (it->is_null()) {
            profile.reset();
        } else if (it->is_string()) {
            profile.reset();
            location = it->get<std::string>();
        } else if (it->is_object()) {
            profile = std::make_shared<PerformanceProfile>();
            try {
                profile->ReadJson(*it);
            } catch (const std::exception& e) {
                Refuse(std::string("field \"activeProfile\": ") + e.what());
            }
        } else {
            Refuse("field \"activeProfile\" must be a PerformanceProfile record or an asset location");
        }
    }
    std::vector<std::pair<std::string, std::string>> paths = referencePaths_;
    for (const char* name : kReferenceFields) {
        auto it = fields.find(name);
        if (it == fields.end()) continue;
        if (!it->is_string()) Refuse(std::string("field \"") + name + "\" must be an object path");
        // Removing the old entry first keeps one path per field, so a second read overrides the
        // first and does not queue behind it.
        std::erase_if(paths, [&](const auto& p) { return p.first == name; });
        paths.emplace_back(name, it->get<std::string>());
    }
    std::vector<PerformanceAlert> alerts = performanceAlerts;
    if (auto it = fields.find("performanceAlerts"); it != fields.end()) {
        if (!it->is_array()) Refuse("field \"performanceAlerts\" must be a list of alerts");
        // The list is replaced as a whole. A key missing from an alert takes the default of a new
        // PerformanceAlert, not the value of the alert that stood at that position before.
        alerts.clear();
        for (const auto& a : *it) {
            if (!a.is_object()) Refuse("field \"performanceAlerts\" must be a list of alerts");
            PerformanceAlert alert;
            alert.isEnabled = ReadBool(a, "isEnabled", alert.isEnabled);
            alert.metric = static_cast<AlertMetric>(ReadInt32(a, "metric", static_cast<std::int32_t>(alert.metric)));
            alert.condition =
                static_cast<AlertCondition>(ReadInt32(a, "condition", static_cast<std::int32_t>(alert.condition)));
            alert.threshold = ReadFloat(a, "threshold", alert.threshold);
            alert.cooldownSeconds = ReadFloat(a, "cooldownSeconds", alert.cooldownSeconds);
            alert.currentCooldown = ReadFloat(a, "currentCooldown", alert.currentCooldown);
            if (auto ev = a.find("onAlertTriggered"); ev != a.end()) {
                // The event reader's own exception is turned into the same kind of error as the
                // other fields', with the component's name in front.
                try {
                    alert.onAlertTriggered.ReadField(*ev, "onAlertTriggered");
                } catch (const std::exception& e) {
                    Refuse(e.what());
                }
            }
            alerts.push_back(std::move(alert));
        }
    }
    counterEnabled = enabled;
    activeProfile = std::move(profile);
    profileLocation_ = std::move(location);
    referencePaths_ = std::move(paths);
    performanceAlerts = std::move(alerts);
}

void NuvexFpsCounter::ResolveReferences() {
    auto* self = gameObject();
    if (!self) return;
    for (const auto& [field, path] : referencePaths_) {
        engine::SceneObject* target = self->FindByPath(path);
        if (!target) core::Log::Warning("[NuvexFpsCounter] No object at '" + path + "' for " + field + ".");
        // A path that finds nothing clears the reference after the warning, even if one was set
        // before. Fields without a stored path are not touched.
        engine::Weak<engine::SceneObject> ref = target ? engine::Weak<engine::SceneObject>(target->shared_from_this())
                                                       : engine::Weak<engine::SceneObject>();
        if (field == "performanceMetricsContainer") performanceMetricsContainer = ref;
        else if (field == "graphsContainer") graphsContainer = ref;
        else if (field == "systemInfoContainer") systemInfoContainer = ref;
        else if (field == "metricTextTemplate") metricTextTemplate = ref;
        else if (field == "systemInfoTextTemplate") systemInfoTextTemplate = ref;
        else if (field == "graphTemplate") graphTemplate = ref;
    }
}

void NuvexFpsCounter::Register() {
    engine::ComponentRegistry::Instance().Register<NuvexFpsCounter>("NuvexFpsCounter");
    // The texts are the names under which scene data can call these methods, so renaming a method
    // must leave them as they are.
    engine::SceneMethods::Register<NuvexFpsCounter>("NuvexFpsCounter", "StartLogging", &NuvexFpsCounter::StartLogging);
    engine::SceneMethods::Register<NuvexFpsCounter>("NuvexFpsCounter", "StopLogging", &NuvexFpsCounter::StopLogging);
    engine::SceneMethods::Register<NuvexFpsCounter>("NuvexFpsCounter", "OnSettingsChanged",
                                                    &NuvexFpsCounter::OnSettingsChanged);
}

// ----- life cycle -----

void NuvexFpsCounter::Awake() {
    // References come first, because a finished profile load can lead to OnSettingsChanged, which
    // clones the templates into the containers.
    ResolveReferences();
    if (!activeProfile && !profileLocation_.empty()) LoadProfileAsset();
}

void NuvexFpsCounter::LoadProfileAsset() {
    const std::string location = profileLocation_;
    try {
        profileLoad_ = assets::AssetManager::LoadAssetAsync<PerformanceProfile>(location);
    } catch (const std::exception& e) {
        core::Log::Error("[NuvexFpsCounter] Cannot load the profile '" + location + "': " + e.what());
        return;
    }
    // The callback may run after this overlay is gone, so it holds a weak reference and its own
    // copy of the location, and gives up when the reference is empty.
    auto self = WeakSelf<NuvexFpsCounter>();
    profileLoad_->Completed([self, location](assets::AssetHandle& handle) {
        NuvexFpsCounter* me = self.get();
        if (!me) return;
        me->profileLoad_.reset();
        auto profile = handle.GetAssetObject<PerformanceProfile>();
        if (handle.Status() != assets::OperationStatus::Succeed || !profile) {
            const std::string why = handle.LastError().empty() ? "not a PerformanceProfile" : handle.LastError();
            core::Log::Error("[NuvexFpsCounter] Cannot load the profile '" + location + "': " + why);
            return;
        }
        // A profile set by code in the meantime wins.
        if (me->activeProfile || me->profileLocation_ != location) return;
        me->activeProfile = std::move(profile);
        // An inactive overlay only keeps the profile; OnEnable builds the display from it later.
        if (me->isActiveAndEnabled()) me->OnSettingsChanged();
    });
}

void NuvexFpsCounter::OnEnable() { OnSettingsChanged(); }

void NuvexFpsCounter::OnDisable() {
    // The core is shut down before the lines go. Clearing the pointer makes the read-outs return 0
    // until the overlay is enabled again.
    if (coreEngine) {
        coreEngine->Shutdown();
        coreEngine.reset();
    }
    ClearGeneratedUI();
}

void NuvexFpsCounter::Update() {
    // A profile taken away during play leaves the overlay as if it had never been built: its
    // lines, graphs and alerts go with the measuring core.
    if (coreEngine && !activeProfile) OnSettingsChanged();
    if (!counterEnabled || !IsPlaying() || !coreEngine) return;
    const float dt = engine::Time::unscaledDeltaTime();
    // The core has to tick before the texts and alerts below, or they would work with the previous
    // frame's readings. The same time step serves the core, the alert cooldowns and the graph
    // clock.
    coreEngine->Tick(dt);
    UpdateAllUIText();
    UpdateCustomMetricsUI();
    CheckPerformanceAlerts(dt);
    if (!_graphInstances.empty()) RunGraphClock(dt);
}

// Full rebuild, used for enabling, for a profile that arrives late and for changed settings.
// Custom metric lines are removed with the rest, and their owners have to register them again to
// get a line back.
void NuvexFpsCounter::OnSettingsChanged() {
    if (coreEngine) {
        coreEngine->Shutdown();
        coreEngine.reset();
    }
    ClearGeneratedUI();
    const bool shown = counterEnabled && activeProfile != nullptr;
    // ClearGeneratedUI has just switched the containers on, so a hidden overlay has to switch them
    // off here. For a shown one, GenerateUI may still turn off a container whose corner is already
    // taken.
    for (auto* container : {performanceMetricsContainer.get(), graphsContainer.get(), systemInfoContainer.get()})
        if (container) container->SetActive(shown);
    if (!shown) return;
    coreEngine = std::make_unique<NuvexPerformanceEngine>(activeProfile);
    InitializeMetricGetters();
    // Needs only the profile to create the lines. Their texts come from the next Update during
    // play, or from the preview call below otherwise.
    GenerateUI();
    if (!IsPlaying()) UpdateUIText_EditorPreview();
}

// ----- building the display -----

void NuvexFpsCounter::DestroyObject(engine::SceneObject* object) {
    // Without a frame loop (preview) the destruction pass runs with the next frame; the
    // object is gone for every lookup from this call on.
    engine::SceneObject::Destroy(object);
}

void NuvexFpsCounter::ClearGeneratedUI() {
    _textMetrics.clear();
    _graphInstances.clear();
    _graphOrder.clear();
    // The custom lines are destroyed through their own references; ClearContainer then skips those
    // it meets again, because they already count as destroyed.
    for (auto& [name, line] : _apiMetricUIs)
        if (auto* text = line.get()) DestroyObject(text->gameObject());
    _apiMetricUIs.clear();
    ClearContainer(performanceMetricsContainer.get());
    ClearContainer(graphsContainer.get());
    ClearContainer(systemInfoContainer.get());
}

void NuvexFpsCounter::ClearContainer(engine::SceneObject* container) {
    if (!container) return;
    // The container may have been switched off by an earlier build, when another one held its
    // corner.
    container->SetActive(true);
    engine::SceneObject* holder = GetContentHolder(container);
    // A copy of the list: destroying may change it.
    const auto children = holder->children();
    // Everything below the holder goes, not only the lines created here. A template must therefore
    // live elsewhere, or the next build finds nothing to clone.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it && !(*it)->IsDestroyed()) DestroyObject(it->get());
}

engine::SceneObject* NuvexFpsCounter::GetContentHolder(engine::SceneObject* container) {
    if (!container) return nullptr;
    // A container may keep its lines in a direct child named Content, for instance beside a
    // background; without one the lines go into the container itself.
    engine::SceneObject* content = ui::DirectChild(*container, "Content");
    return content ? content : container;
}

engine::SceneObject* NuvexFpsCounter::SetupContainer(engine::SceneObject* container, ContentAlignment alignment,
                                                    std::vector<std::pair<ContentAlignment, engine::SceneObject*>>& taken) {
    if (!container) return nullptr;
    // The first container to ask for a corner gets it; a later one is switched off so that two
    // groups do not overlap. GenerateUI then puts the later group's lines into the first
    // container.
    for (const auto& [corner, owner] : taken) {
        if (corner == alignment) {
            container->SetActive(false);
            return nullptr;
        }
    }
    container->SetActive(true);
    taken.emplace_back(alignment, container);
    ApplyContentAlignment(container, alignment);
    return container;
}

void NuvexFpsCounter::ApplyContentAlignment(engine::SceneObject* container, ContentAlignment alignment) {
    auto* group = container ? container->GetComponent<ui::LayoutGroup>() : nullptr;
    // Without a layout group the container keeps its own arrangement, and the corner still counts
    // as taken.
    if (!group) return;
    switch (alignment) {
        case ContentAlignment::TopLeft: group->childAlignment = ui::TextAnchor::UpperLeft; break;
        case ContentAlignment::TopRight: group->childAlignment = ui::TextAnchor::UpperRight; break;
        case ContentAlignment::BottomLeft: group->childAlignment = ui::TextAnchor::LowerLeft; break;
        case ContentAlignment::BottomRight: group->childAlignment = ui::TextAnchor::LowerRight; break;
    }
}

void NuvexFpsCounter::GenerateUI() {
    if (!activeProfile) return;
    const PerformanceProfile& profile = *activeProfile;
    std::vector<std::pair<ContentAlignment, engine::SceneObject*>> taken;
    // The call order is the priority for a shared corner: performance lines, then graphs, then
    // system information.
    SetupContainer(performanceMetricsContainer.get(), profile.performanceMetricsAlignment, taken);
    SetupContainer(graphsContainer.get(), profile.graphsAlignment, taken);
    SetupContainer(systemInfoContainer.get(), profile.systemInfoAlignment, taken);
    // Looks up by corner and not by group. With performance lines and graphs both at TopLeft, the
    // graphs container is off and both groups land in the performance container. The result is
    // null when no container holds the corner, and the text lines meant for it are not created.
    auto holderFor = [&](ContentAlignment corner) -> engine::SceneObject* {
        for (const auto& [c, container] : taken)
            if (c == corner) return GetContentHolder(container);
        return nullptr;
    };
    engine::SceneObject* performanceHolder = holderFor(profile.performanceMetricsAlignment);
    engine::SceneObject* graphHolder = holderFor(profile.graphsAlignment);
    engine::SceneObject* systemInfoHolder = holderFor(profile.systemInfoAlignment);

    for (MetricType metric : profile.ShownMetrics())
        CreateTextMetric(metric, PerformanceProfile::IsSystemInfo(metric) ? systemInfoHolder : performanceHolder);

    if (profile.ShowsGraphs())
        for (GraphMetric metric : profile.graphsToShow) CreateGraphMetric(metric, graphHolder);

    // The layout refresh is requested only for an object active in the hierarchy. During play it
    // is put off by a coroutine; in the preview, where no frame loop runs, it is done at once.
    if (gameObject() && gameObject()->activeInHierarchy()) {
        if (IsPlaying()) StartCoroutine(RefreshLayoutsNextFrame());
        else MarkContainersForRebuild();
    }
}

void NuvexFpsCounter::CreateTextMetric(MetricType metric, engine::SceneObject* holder) {
    if (!holder) return;
    engine::SceneObject* templ =
        PerformanceProfile::IsSystemInfo(metric) ? systemInfoTextTemplate.get() : metricTextTemplate.get();
    // System-information lines fall back to the ordinary metric template when they have none of
    // their own.
    if (!templ) templ = metricTextTemplate.get();
    if (!templ) return;
    engine::SceneObject* copy = ui::CloneAsLastChild(*templ, holder);
    auto* text = copy ? copy->GetComponent<ui::Text>() : nullptr;
    if (!text) return;
    TextLine line;
    line.metric = metric;
    line.text = text->WeakSelf<ui::Text>();
    // Keeps one line per metric, which LineOf relies on when it returns the first match. A second
    // creation replaces the entry and does not append another.
    if (TextLine* existing = LineOf(metric)) *existing = std::move(line);
    else _textMetrics.push_back(std::move(line));
}

engine::Routine NuvexFpsCounter::RefreshLayoutsNextFrame() {
    // The layout is marked only after this frame's work, when the lines cloned during the rebuild
    // are in place.
    co_await engine::EndOfFrame{};
    MarkContainersForRebuild();
}

void NuvexFpsCounter::MarkContainersForRebuild() {
    for (auto* container : {performanceMetricsContainer.get(), graphsContainer.get(), systemInfoContainer.get()})
        if (container) ui::LayoutRebuilder::MarkLayoutForRebuild(ui::LayoutRect::Of(container));
}

NuvexFpsCounter::TextLine* NuvexFpsCounter::LineOf(MetricType metric) {
    for (auto& line : _textMetrics)
        if (line.metric == metric) return &line;
    return nullptr;
}

// ----- the frame step's lines -----

ui::Color NuvexFpsCounter::ToUiColor(const Color& c) { return {c.r, c.g, c.b, c.a}; }

void NuvexFpsCounter::ApplyColoring(ui::Text& text, MetricType metric, const core::FormatArg* first) {
    float value = 0;
    // The first argument decides the colour, so a rule for RenderStats looks at draw calls and one
    // for PolyCount at triangles. Texts, such as the labels of system-information lines, take the
    // default colour.
    const Color color = first && IsNumber(*first, &value) ? activeProfile->ColorForValue(metric, value)
                                                          : activeProfile->defaultTextColor;
    text.color = ToUiColor(color);
}

void NuvexFpsCounter::UpdateText(TextLine& line, const std::string& format) {
    ui::Text* text = line.text.get();
    if (!text) return;
    const core::Culture& culture = core::Culture::Invariant();
    // Formatting runs only when the culture, the format or an argument differs from the last time.
    // The culture is compared by address, so it has to be an object that stays in place, not a
    // temporary.
    if (!line.shown || line.lastCulture != &culture || line.lastFormat != format || line.lastArgs != line.args) {
        try {
            text->text = core::FormatArgs(culture, format, line.args);
        } catch (const std::exception&) {
            // Not settled for play mode: the preview's text says what is wrong.
            text->text = std::string(ToString(line.metric)) + ": Format Error";
        }
        // Recorded after a format error too, so a broken format is not tried again each frame
        // while its arguments stay the same.
        line.lastFormat = format;
        line.lastCulture = &culture;
        // Swapping keeps both vectors' buffers in use from frame to frame. From here on args holds
        // the older values, and the current ones are in lastArgs.
        std::swap(line.lastArgs, line.args);
        line.shown = true;
    }
    // Done on each call, outside the comparison above, because the profile's colour rules can
    // change while the text stays the same.
    ApplyColoring(*text, line.metric, line.lastArgs.empty() ? nullptr : &line.lastArgs.front());
}

void NuvexFpsCounter::UpdateVramText(TextLine& line) {
    ui::Text* text = line.text.get();
    if (!text) return;
    const NuvexPerformanceEngine& core = *coreEngine;
    const float used = core.UsedGpuMemoryMB();
    const float total = core.TotalGpuMemoryMB();
    line.args.resize(2);
    SetArg(line.args, 0, used);
    SetArg(line.args, 1, total);
    // Differs from UpdateText in using the current culture, so the decimal sign can vary with it,
    // and in replacing the text when no total is known.
    const core::Culture& culture = core::Culture::Current();
    const std::string& format = activeProfile->vramFormat;
    if (!line.shown || line.lastCulture != &culture || line.lastFormat != format || line.lastArgs != line.args) {
        // A total of 0 or less counts as unknown and shows N/A whatever the format says. The
        // colour below is still chosen by the used amount.
        if (total > 0) {
            try {
                text->text = core::FormatArgs(culture, format, line.args);
            } catch (const std::exception&) {
                text->text = "Vram: Format Error";
            }
        } else {
            text->text = "VRAM: N/A";
        }
        line.lastFormat = format;
        line.lastCulture = &culture;
        std::swap(line.lastArgs, line.args);
        line.shown = true;
    }
    text->color = ToUiColor(activeProfile->ColorForValue(MetricType::Vram, used));
}

// Needs both coreEngine and activeProfile; Update leaves early without a core and drops the core
// when the profile is gone.
void NuvexFpsCounter::UpdateAllUIText() {
    const NuvexPerformanceEngine& core = *coreEngine;
    const PerformanceProfile& p = *activeProfile;
    auto one = [](TextLine& line, auto value) {
        // Settles the argument count each time, because the swap in UpdateText can leave a shorter
        // vector here, empty at first.
        line.args.resize(1);
        SetArg(line.args, 0, value);
    };
    for (auto& line : _textMetrics) {
        switch (line.metric) {
            case MetricType::Fps: one(line, core.CurrentFps()); UpdateText(line, p.fpsFormat); break;
            case MetricType::Frametime: one(line, core.FrametimeMs()); UpdateText(line, p.frametimeFormat); break;
            case MetricType::CpuTime: one(line, core.CpuMainThreadTimeMs()); UpdateText(line, p.cpuMainThreadTimeFormat); break;
            case MetricType::GpuTime: one(line, core.GpuTimeMs()); UpdateText(line, p.gpuTimeFormat); break;
            case MetricType::RenderStats:
                line.args.resize(3);
                SetArg(line.args, 0, core.DrawCalls());
                SetArg(line.args, 1, core.BatchesCount());
                SetArg(line.args, 2, core.SetPassCalls());
                UpdateText(line, p.renderStatsFormat);
                break;
            case MetricType::PolyCount:
                line.args.resize(2);
                SetArg(line.args, 0, core.TrianglesCount());
                SetArg(line.args, 1, core.VerticesCount());
                UpdateText(line, p.polyCountFormat);
                break;
            case MetricType::GcAlloc: one(line, core.GcAllocatedPerSecondKB()); UpdateText(line, p.gcAllocFormat); break;
            case MetricType::AvgFps:
                // The whole number is used for the colour as well as for the text: with the
                // default thresholds an average of 58.6 becomes 59 and is green, so the colour
                // always fits the number on screen. It also saves formatting while the rounded
                // value stays the same.
                one(line, static_cast<std::int64_t>(RoundToInt(core.AverageFps())));
                UpdateText(line, p.avgFpsFormat);
                break;
            case MetricType::OnePercentLow:
                one(line, static_cast<std::int64_t>(RoundToInt(core.OnePercentLowFps())));
                UpdateText(line, p.onePercentLowFormat);
                break;
            case MetricType::PointOnePercentLow:
                one(line, static_cast<std::int64_t>(RoundToInt(core.PointOnePercentLowFps())));
                UpdateText(line, p.pointOnePercentLowFormat);
                break;
            case MetricType::Ram: one(line, core.ManagedMemoryMB()); UpdateText(line, p.managedMemoryFormat); break;
            case MetricType::Vram: UpdateVramText(line); break;
            default: break;   // system information below; values outside the enumeration have no text
        }
    }
    UpdateAllSystemInfoText();
}

void NuvexFpsCounter::UpdateAllSystemInfoText() {
    const DeviceFacts& facts = Facts();
    const engine::GraphicsInfo& gpu = engine::GraphicsInfo::Current();
    for (auto& line : _textMetrics) {
        if (!PerformanceProfile::IsSystemInfo(line.metric)) continue;
        // Slot 0 is the label and slot 1 the value, the order sysInfoFormat expects. The labels
        // equal the enumerator names after the underscore, which the preview uses.
        line.args.resize(2);
        switch (line.metric) {
            case MetricType::SysInfo_OS: SetArg(line.args, 0, "OS"); SetArg(line.args, 1, facts.os); break;
            case MetricType::SysInfo_CPU: SetArg(line.args, 0, "CPU"); SetArg(line.args, 1, facts.cpu); break;
            case MetricType::SysInfo_GPU:
                SetArg(line.args, 0, "GPU");
                // The details of a running graphics device are preferred; until there is one, the
                // general system information fills in. The API and VRAM lines choose the same way.
                if (gpu.running) SetArg(line.args, 1, gpu.deviceName);
                else SetArg(line.args, 1, engine::SystemInfo::graphicsDeviceName());
                break;
            case MetricType::SysInfo_API:
                SetArg(line.args, 0, "API");
                if (gpu.running) SetArg(line.args, 1, gpu.deviceVersion);
                else SetArg(line.args, 1, engine::SystemInfo::graphicsDeviceVersion());
                break;
            case MetricType::SysInfo_VRAM: {
                const int mb = gpu.running ? gpu.memoryMB : engine::SystemInfo::graphicsMemorySize();
                SetArg(line.args, 0, "VRAM");
                SetArg(line.args, 1, std::to_string(mb) + " MB");
                break;
            }
            case MetricType::SysInfo_RAM: SetArg(line.args, 0, "RAM"); SetArg(line.args, 1, facts.ram); break;
            case MetricType::SysInfo_Screen: {
                const auto rate = engine::Screen::refreshRateRatio();
                // The text is rebuilt only when the size or the rounded rate changes. A 1920 by
                // 1080 screen at 59.94 Hz gives 1920x1080 @60Hz, and a drift within the same whole
                // number costs no formatting.
                const std::array<int, 3> key{engine::Screen::width(), engine::Screen::height(),
                                             static_cast<int>(core::RoundHalfEven(rate.value()))};
                if (key != screenKey_) {
                    screenKey_ = key;
                    screenText_ = core::FormatInvariant("{0}x{1} @{2}Hz", key[0], key[1], key[2]);
                }
                SetArg(line.args, 0, "Screen");
                SetArg(line.args, 1, screenText_);
                break;
            }
            case MetricType::SysInfo_Model: SetArg(line.args, 0, "Model"); SetArg(line.args, 1, facts.model); break;
            // Skips the UpdateText call below for a metric that has no case here.
            default: continue;
        }
        UpdateText(line, activeProfile->sysInfoFormat);
    }
}

// ----- preview texts -----

void NuvexFpsCounter::UpdateUIText_EditorPreview() {
    for (auto& line : _textMetrics) SetEditorPreviewText(line);
}

void NuvexFpsCounter::SetEditorPreviewText(TextLine& line) {
    ui::Text* text = line.text.get();
    if (!activeProfile || !text) return;
    const std::string* known = activeProfile->FormatFor(line.metric);
    // A metric outside the enumeration has no format field and shows just its placeholder.
    const std::string format = known ? *known : "{0}";
    std::vector<core::FormatArg> args;
    switch (line.metric) {
        // The argument count has to match what play mode passes for the metric: three for
        // RenderStats, two for PolyCount and Vram, otherwise one, or a label and a value for
        // system information.
        case MetricType::RenderStats: args.assign(3, std::string("...")); break;
        case MetricType::PolyCount:
        case MetricType::Vram: args.assign(2, std::string("...")); break;
        default:
            if (PerformanceProfile::IsSystemInfo(line.metric)) {
                const std::string_view name = ToString(line.metric);
                const auto underscore = name.find('_');
                // SysInfo_GPU gives GPU. If a name had no underscore, npos + 1 wraps to 0 and the
                // whole name is used.
                args = {std::string(name.substr(underscore + 1)), std::string("...")};
            } else {
                args.assign(1, std::string("..."));
            }
    }
    try {
        text->text = core::FormatArgs(core::Culture::Invariant(), format, args);
    } catch (const std::exception&) {
        text->text = std::string(ToString(line.metric)) + ": Format Error";
    }
    text->color = ToUiColor(activeProfile->defaultTextColor);
    line.shown = false;   // play mode formats its own text
}

// ----- custom metrics and the log -----

void NuvexFpsCounter::StartLogging() {
    if (IsPlaying() && coreEngine) coreEngine->StartLogging();
}

void NuvexFpsCounter::StopLogging() {
    if (IsPlaying() && coreEngine) coreEngine->StopLogging();
}

void NuvexFpsCounter::RegisterCustomMetric(const std::string& displayName, MetricGetter valueGetter,
                                           MetricCategory category, bool logThisMetric) {
    if (!valueGetter || displayName.empty()) return;
    // A name that already has a line is left alone, so the first getter stays; replacing it takes
    // DeregisterCustomMetric first.
    for (const auto& [name, line] : _apiMetricUIs)
        if (name == displayName) return;
    // Registered with the core before the display is looked at, so a metric that gets no line for
    // want of a container or template can still be read through GetCustomMetricValue.
    if (coreEngine) coreEngine->RegisterCustomMetric(displayName, valueGetter, logThisMetric);
    engine::SceneObject* container = category == MetricCategory::SystemInfo    ? systemInfoContainer.get()
                                     : category == MetricCategory::Performance ? performanceMetricsContainer.get()
                                                                               : nullptr;
    engine::SceneObject* templ = metricTextTemplate.get();
    if (!container || !templ) {
        core::Log::Warning("[NuvexFpsCounter] Cannot register custom metric. Container for category '" +
                           CategoryName(category) + "' or metricTextTemplate is not assigned.");
        return;
    }
    engine::SceneObject* copy = ui::CloneAsLastChild(*templ, GetContentHolder(container));
    auto* text = copy ? copy->GetComponent<ui::Text>() : nullptr;
    if (!text) return;
    copy->SetActive(true);
    _apiMetricUIs.emplace_back(displayName, text->WeakSelf<ui::Text>());
}

void NuvexFpsCounter::DeregisterCustomMetric(const std::string& displayName) {
    if (displayName.empty()) return;
    // Done whether or not a line is found below, since a metric can be known to the core without
    // having one.
    if (coreEngine) coreEngine->DeregisterCustomMetric(displayName);
    for (auto it = _apiMetricUIs.begin(); it != _apiMetricUIs.end(); ++it) {
        if (it->first != displayName) continue;
        if (auto* text = it->second.get()) DestroyObject(text->gameObject());
        // Erasing invalidates the iterator, so the method has to return here; names are unique, so
        // nothing else could match.
        _apiMetricUIs.erase(it);
        return;
    }
}

// An empty result without a core looks the same to the caller as a metric the core has no value
// for.
std::optional<MetricValue> NuvexFpsCounter::GetCustomMetricValue(const std::string& displayName) const {
    if (!coreEngine) return std::nullopt;
    return coreEngine->GetCustomMetricValue(displayName);
}

void NuvexFpsCounter::UpdateCustomMetricsUI() {
    // By index, with the core checked each time: a getter may rebuild or disable this overlay.
    for (std::size_t i = 0; i < _apiMetricUIs.size(); ++i) {
        if (!coreEngine) return;
        // A copy, because the getter called on the next line can clear or change the list and with
        // it the stored name.
        const std::string name = _apiMetricUIs[i].first;
        const std::optional<MetricValue> value = coreEngine->GetCustomMetricValue(name);
        // If the entry is gone or another one has moved into its place, the pass ends here and the
        // remaining lines wait for the next frame.
        if (i >= _apiMetricUIs.size() || _apiMetricUIs[i].first != name) return;
        ui::Text* text = _apiMetricUIs[i].second.get();
        if (!text) continue;
        std::string shown = name;
        shown += ": ";
        shown += value ? MetricValueToText(*value, core::Culture::Current()) : std::string("N/A");
        // Assigns only a changed text, so a steady value leaves the text component alone.
        if (text->text != shown) text->text = std::move(shown);
    }
}

// ----- read-outs -----

float NuvexFpsCounter::CurrentFps() const { return coreEngine ? coreEngine->CurrentFps() : 0.0f; }
// Like its neighbours, returns 0 without a core, so 0 can also mean that the overlay is switched
// off.
float NuvexFpsCounter::FrametimeMs() const { return coreEngine ? coreEngine->FrametimeMs() : 0.0f; }
float NuvexFpsCounter::CpuMainThreadTimeMs() const { return coreEngine ? coreEngine->CpuMainThreadTimeMs() : 0.0f; }
float NuvexFpsCounter::GpuTimeMs() const { return coreEngine ? coreEngine->GpuTimeMs() : 0.0f; }
float NuvexFpsCounter::ManagedMemoryMB() const { return coreEngine ? coreEngine->ManagedMemoryMB() : 0.0f; }
float NuvexFpsCounter::UsedGpuMemoryMB() const { return coreEngine ? coreEngine->UsedGpuMemoryMB() : 0.0f; }
bool NuvexFpsCounter::IsLogging() const { return coreEngine && coreEngine->IsLogging(); }

// Null when the metric has no line and also when its text object has been destroyed. The pointer
// is not owned and must not be kept across a rebuild.
ui::Text* NuvexFpsCounter::MetricLine(MetricType metric) const {
    for (const auto& line : _textMetrics)
        if (line.metric == metric) return line.text.get();
    return nullptr;
}

// In creation order, which follows the profile's display order. Entries whose text object is gone
// stay in the list with a null pointer, so callers have to test each one.
std::vector<std::pair<MetricType, ui::Text*>> NuvexFpsCounter::MetricLines() const {
    std::vector<std::pair<MetricType, ui::Text*>> out;
    for (const auto& line : _textMetrics) out.emplace_back(line.metric, line.text.get());
    return out;
}

ui::Text* NuvexFpsCounter::CustomMetricLine(const std::string& displayName) const {
    for (const auto& [name, line] : _apiMetricUIs)
        if (name == displayName) return line.get();
    return nullptr;
}

// Points into the stored instances, which ClearGeneratedUI empties; fetch it again after a
// settings change.
const NuvexFpsCounter::GraphInstance* NuvexFpsCounter::Graph(GraphMetric metric) const {
    auto it = _graphInstances.find(metric);
    return it == _graphInstances.end() ? nullptr : &it->second;
}

}  // namespace NuvexPerformanceTools
