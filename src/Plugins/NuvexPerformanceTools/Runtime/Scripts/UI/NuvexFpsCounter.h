#pragma once
// The performance overlay: a component on a UI object that, from its PerformanceProfile,
// builds one text line per shown metric and one bar graph per graphed metric into three
// designer-made containers (performance lines, graphs, system information), owns the
// measuring core that it ticks once a frame, rewrites every line each frame with the core's
// values in the profile's threshold colours, redraws the graphs every graphUpdateInterval and
// checks the designer's performance alerts. Other components use its read-outs, its custom
// metrics and its CSV log.
//
// Play and preview. The host is playing while an engine::Player runs; a scene instantiated
// without one (an authoring tool's preview, a layout check) is in preview mode: the display is
// built the same way and filled with placeholder texts, the core is made but never ticked,
// and the read-outs stay 0.
//
// Containers and holders. A container's content holder is its direct child named "Content"
// when it has one, else the container itself; lines and graphs are copies of the templates
// made as the last children of holders, and a clear destroys the holders' children. Two
// groups set to the same corner share the first container (performance, graphs, system
// information) that took it; the other container is made inactive.
//
// Scene fields (a reference is an object path relative to this object, or from a root when it
// begins with "/"; references are looked up when the component wakes):
//   "counterEnabled" bool, "activeProfile" a PerformanceProfile record (an object) or the
//   location of a profile asset in the default package (a text; loaded when the component
//   wakes, and the display is built when it has arrived),
//   "performanceMetricsContainer", "graphsContainer", "systemInfoContainer",
//   "metricTextTemplate", "systemInfoTextTemplate", "graphTemplate" object paths,
//   "performanceAlerts" [{"isEnabled", "metric", "condition", "threshold",
//   "cooldownSeconds", "onAlertTriggered": [scene-event bindings]}] (enumerations as integers).
// Methods that scene events may bind: "StartLogging", "StopLogging", "OnSettingsChanged".
//
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/NuvexPerformanceEngine.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/PerformanceProfile.h"
#include "assets/package.h"
#include "core/format.h"
#include "engine/graphics.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scene_events.h"
#include "ui/widgets.h"

namespace NuvexPerformanceTools {

class NuvexFpsCounter : public engine::Component {
public:
    // The group a custom metric's line is placed in.
    enum class MetricCategory : std::int32_t { Performance = 0, SystemInfo = 1 };

    enum class AlertMetric : std::int32_t {
        CurrentFps = 0,
        FrametimeMs = 1,
        AverageFps = 2,
        OnePercentLowFps = 3,
        PointOnePercentLowFps = 4,
        ManagedMemoryMB = 5,
        GpuTimeMs = 6,
        CpuTimeMs = 7,
    };
    enum class AlertCondition : std::int32_t { DropsBelow = 0, GoesAbove = 1 };

    // One alert: compares a read-out with a threshold each frame and, when the condition
    // holds, invokes its event and rests for cooldownSeconds.
    struct PerformanceAlert {
        bool isEnabled = true;
        AlertMetric metric = AlertMetric::CurrentFps;
        AlertCondition condition = AlertCondition::DropsBelow;
        float threshold = 30.0f;
        float cooldownSeconds = 5.0f;
        engine::SceneEvent onAlertTriggered;
        float currentCooldown = 0.0f;   // run-time state
    };

    // One built graph: its copy's raw image and caption, and the texture it draws into
    // (graphResolution x 32, row 0 the bottom row), with the reused pixel buffer.
    struct GraphInstance {
        engine::Weak<ui::RawImage> Image;
        engine::Weak<ui::Text> Label;
        std::shared_ptr<engine::Texture2D> Texture;
        std::vector<engine::Color32> PixelBuffer;
    };

    static constexpr int GraphHeight = 32;

    NuvexFpsCounter() = default;
    // A copy takes the editor-set state (settings, references, alerts with their bindings);
    // what the original built stays the original's.
    NuvexFpsCounter(const NuvexFpsCounter& other);
    ~NuvexFpsCounter() override;

    // ----- editor-set state -----
    bool counterEnabled = true;
    std::shared_ptr<PerformanceProfile> activeProfile;
    engine::Weak<engine::SceneObject> performanceMetricsContainer;
    engine::Weak<engine::SceneObject> graphsContainer;
    engine::Weak<engine::SceneObject> systemInfoContainer;
    engine::Weak<engine::SceneObject> metricTextTemplate;
    engine::Weak<engine::SceneObject> systemInfoTextTemplate;
    engine::Weak<engine::SceneObject> graphTemplate;
    std::vector<PerformanceAlert> performanceAlerts;

    // ----- public operations -----
    // Discards the core and the display and builds both again from the current settings.
    // Custom metrics and an open CSV log do not survive it.
    void OnSettingsChanged();

    // The core's read-outs; 0 without a core.
    float CurrentFps() const;
    float FrametimeMs() const;
    float CpuMainThreadTimeMs() const;
    float GpuTimeMs() const;
    float ManagedMemoryMB() const;
    float UsedGpuMemoryMB() const;
    bool IsLogging() const;

    // CSV log: forwarded to the core in play mode when a core exists; otherwise nothing.
    void StartLogging();
    void StopLogging();

    // Registers in the core (when one exists) and adds the metric's line to the group of its
    // category. Ignored for an empty name, an empty getter, or a name that has a line.
    void RegisterCustomMetric(const std::string& displayName, MetricGetter valueGetter, MetricCategory category,
                              bool logThisMetric = false);
    void DeregisterCustomMetric(const std::string& displayName);
    // The core's answer; nullopt without a core or for a name it does not know.
    std::optional<MetricValue> GetCustomMetricValue(const std::string& displayName) const;

    // ----- read-outs for the presentation and tests -----
    const NuvexPerformanceEngine* Core() const { return coreEngine.get(); }
    // The built line of a metric (null when none was built).
    ui::Text* MetricLine(MetricType metric) const;
    // The built lines in display order.
    std::vector<std::pair<MetricType, ui::Text*>> MetricLines() const;
    ui::Text* CustomMetricLine(const std::string& displayName) const;
    const GraphInstance* Graph(GraphMetric metric) const;
    std::size_t GraphCount() const { return _graphInstances.size(); }
    // Whether the host is playing (an engine::Player runs).
    static bool IsPlaying();

    // ----- engine -----
    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;

    // Makes "NuvexFpsCounter" known to the component registry and its bindable methods to
    // scene events. Safe to call more than once.
    static void Register();

private:
    // A built text line and what it showed last, so that an unchanged line is not formatted
    // again (the core's values change only when its clocks fire).
    struct TextLine {
        MetricType metric = MetricType::Fps;
        engine::Weak<ui::Text> text;
        std::vector<core::FormatArg> args;       // this frame's arguments
        std::vector<core::FormatArg> lastArgs;   // those of the shown text
        std::string lastFormat;
        const core::Culture* lastCulture = nullptr;
        bool shown = false;
    };

    void ResolveReferences();
    void ClearGeneratedUI();
    void ClearContainer(engine::SceneObject* container);
    void GenerateUI();
    engine::SceneObject* SetupContainer(engine::SceneObject* container, ContentAlignment alignment,
                                        std::vector<std::pair<ContentAlignment, engine::SceneObject*>>& taken);
    static void ApplyContentAlignment(engine::SceneObject* container, ContentAlignment alignment);
    static engine::SceneObject* GetContentHolder(engine::SceneObject* container);
    void CreateTextMetric(MetricType metric, engine::SceneObject* holder);
    engine::Routine RefreshLayoutsNextFrame();
    void MarkContainersForRebuild();

    void UpdateAllUIText();
    void UpdateText(TextLine& line, const std::string& format);
    void UpdateVramText(TextLine& line);
    void UpdateAllSystemInfoText();
    void UpdateCustomMetricsUI();
    void UpdateUIText_EditorPreview();
    void SetEditorPreviewText(TextLine& line);
    void ApplyColoring(ui::Text& text, MetricType metric, const core::FormatArg* first);
    TextLine* LineOf(MetricType metric);

    void CreateGraphMetric(GraphMetric metric, engine::SceneObject* holder);
    void UpdateGraphLabel(ui::Text& label, GraphMetric metric);
    void UpdateGraphLabelColor(ui::Text& label);
    void RunGraphClock(float dt);
    void DrawAllGraphs();
    void DrawSingleGraph(GraphMetric metric, GraphInstance& graph, const NuvexPerformanceEngine::GraphHistory& history);

    void InitializeMetricGetters();
    void CheckPerformanceAlerts(float dt);

    static void DestroyObject(engine::SceneObject* object);
    static engine::Color32 ToColor32(const Color& c);
    static ui::Color ToUiColor(const Color& c);

    std::unique_ptr<NuvexPerformanceEngine> coreEngine;
    std::vector<TextLine> _textMetrics;                    // display order; one per metric
    std::map<GraphMetric, GraphInstance> _graphInstances;
    std::vector<GraphMetric> _graphOrder;                  // build order of the graphs
    std::vector<std::pair<std::string, engine::Weak<ui::Text>>> _apiMetricUIs;   // insertion order
    float timeSinceGraphDraw = 0.0f;
    std::optional<std::map<AlertMetric, std::function<float()>>> metricGetters;

    void LoadProfileAsset();

    // A profile named by its location, and its load while it runs.
    std::string profileLocation_;
    std::shared_ptr<assets::AssetHandle> profileLoad_;
    // Object paths read from the scene, looked up when the component wakes.
    std::vector<std::pair<std::string, std::string>> referencePaths_;
    std::string screenText_;                               // last "WxH @RHz", rebuilt when it changes
    std::array<int, 3> screenKey_{-1, -1, -1};
};

}  // namespace NuvexPerformanceTools
