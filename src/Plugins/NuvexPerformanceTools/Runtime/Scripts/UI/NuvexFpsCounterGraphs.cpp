// The overlay's graphs (bar charts of the core's histories, drawn by code into textures) and
// its performance alerts.
#include <algorithm>
#include <cmath>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"

namespace NuvexPerformanceTools {

// Maps each channel from 0..1 to 0..255 by rounding: 0.5 becomes 127.5, which lround takes to 128.
engine::Color32 NuvexFpsCounter::ToColor32(const Color& c) {
    auto channel = [](float v) {
        // Written as a negated test so that NaN also ends here, with zero and the negatives;
        // lround gives no defined result for NaN.
        if (!(v > 0.0f)) return std::uint8_t{0};
        // Capped before the conversion, since a value above 1 would wrap in the 8-bit cast.
        if (v >= 1.0f) return std::uint8_t{255};
        return static_cast<std::uint8_t>(std::lround(v * 255.0f));
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

// ----- graphs -----

void NuvexFpsCounter::CreateGraphMetric(GraphMetric metric, engine::SceneObject* holder) {
    // A metric that already has a graph is left alone, so asking twice makes one. These tests run
    // before the clone, so a refusal here adds nothing to the holder.
    if (!holder || _graphInstances.count(metric) || !graphTemplate || !activeProfile) return;
    engine::SceneObject* copy = ui::CloneAsLastChild(*graphTemplate, holder);
    if (!copy) return;
    auto* image = copy->GetComponent<ui::RawImage>();
    if (!image) return;   // nothing to show a graph with
    auto* label = copy->GetComponentInChildren<ui::Text>(true);

    GraphInstance graph;
    // A profile made by code may hold a width the texture cannot have.
    const int width = std::max(activeProfile->graphResolution, 1);
    graph.Texture = std::make_shared<engine::Texture2D>(width, GraphHeight);
    graph.Texture->name = std::string("Graph ") + std::string(ToString(metric));
    // One colour per texel, sized from the same width as the texture. DrawSingleGraph indexes this
    // buffer by the texture's width, so the two sizes must stay equal.
    graph.PixelBuffer.assign(static_cast<std::size_t>(width) * GraphHeight, engine::Color32{});
    // Held weakly: the graph does not keep its image alive, while the texture is shared between
    // the two.
    graph.Image = image->WeakSelf<ui::RawImage>();
    image->texture = graph.Texture;
    if (label) {
        graph.Label = label->WeakSelf<ui::Text>();
        UpdateGraphLabel(*label, metric);
        UpdateGraphLabelColor(*label);
    }
    // The map and the order list are filled together. DrawAllGraphs walks the list and looks each
    // metric up in the map, so a metric missing from either is not drawn.
    _graphInstances.emplace(metric, std::move(graph));
    _graphOrder.push_back(metric);
}

void NuvexFpsCounter::UpdateGraphLabel(ui::Text& label, GraphMetric metric) {
    switch (metric) {
        case GraphMetric::Fps: label.text = "FPS"; return;
        case GraphMetric::Frametime: label.text = "Frametime (ms)"; return;
        case GraphMetric::CpuTime: label.text = "CPU Time (ms)"; return;
        case GraphMetric::GpuTime: label.text = "GPU Time (ms)"; return;
    }
    // Reached for a value with no case above; it removes the text the clone brought from the
    // template.
    label.text.clear();
}

void NuvexFpsCounter::UpdateGraphLabelColor(ui::Text& label) { label.color = ToUiColor(activeProfile->graphLineColor); }

// Adds up frame time and draws at most once per call. With an interval of 0.1 and frames of 0.03,
// a count from zero reaches 0.12 on the fourth frame, draws, and restarts at 0, not at 0.02.
void NuvexFpsCounter::RunGraphClock(float dt) {
    timeSinceGraphDraw += dt;
    if (timeSinceGraphDraw >= activeProfile->graphUpdateInterval) {
        DrawAllGraphs();
        timeSinceGraphDraw = 0.0f;
    }
}

void NuvexFpsCounter::DrawAllGraphs() {
    if (!coreEngine) return;
    const auto& histories = coreEngine->GraphDataHistories();
    for (GraphMetric metric : _graphOrder) {
        auto graph = _graphInstances.find(metric);
        auto history = histories.find(metric);
        // A metric without a history is skipped and its texture keeps the last picture.
        if (graph != _graphInstances.end() && history != histories.end())
            DrawSingleGraph(metric, graph->second, history->second);
    }
}

void NuvexFpsCounter::DrawSingleGraph(GraphMetric metric, GraphInstance& graph,
                                      const NuvexPerformanceEngine::GraphHistory& history) {
    if (!graph.Texture) return;
    // Bars only write the texels they cover, so without this reset a shorter bar would leave the
    // top of the previous one standing.
    std::fill(graph.PixelBuffer.begin(), graph.PixelBuffer.end(), engine::Color32{});
    // FPS has its own full-scale value; the other metrics share the frametime one.
    float top = metric == GraphMetric::Fps ? static_cast<float>(activeProfile->graphMaxFps) : activeProfile->graphMaxFrametime;
    // A scale of zero, below zero or NaN would spoil the division below, so 1 stands in.
    if (!(top > 0.0f)) top = 1.0f;
    const engine::Color32 color = ToColor32(activeProfile->graphLineColor);
    const int width = graph.Texture->width();
    int x = 0;
    // One column per value, from column 0 in the history's order; a short history leaves the
    // remaining columns empty.
    for (float v : history) {
        if (x >= width) break;   // a history longer than this build's texture
        // Height is the value's share of full scale: 30 FPS against a maximum of 60 fills half the
        // height.
        float h = v / top * static_cast<float>(GraphHeight);
        if (!(h > 0.0f)) h = 0.0f;   // also NaN
        // Caps values above full scale, infinity included, so that the int cast and the row index
        // stay in range.
        h = std::min(h, static_cast<float>(GraphHeight - 1));
        const int n = static_cast<int>(h);
        // The buffer is row by row: at width 100, column 3 of row 2 is element 203.
        for (int row = 0; row < n; ++row) graph.PixelBuffer[static_cast<std::size_t>(x + row * width)] = color;
        ++x;
    }
    graph.Texture->SetPixels32(graph.PixelBuffer);
    graph.Texture->Apply();
}

// ----- alerts -----

void NuvexFpsCounter::InitializeMetricGetters() {
    // Without a core the getters stay as they were; while they are unset, CheckPerformanceAlerts
    // returns at once.
    if (!coreEngine) return;
    // Turns a core method into a callable that looks at coreEngine on each call and reads 0 when
    // it is gone. It captures this overlay, so the callables must not outlive it.
    auto read = [this](float (NuvexPerformanceEngine::*getter)() const) {
        return [this, getter] { return coreEngine ? ((*coreEngine).*getter)() : 0.0f; };
    };
    std::map<AlertMetric, std::function<float()>> getters;
    getters[AlertMetric::CurrentFps] = read(&NuvexPerformanceEngine::CurrentFps);
    getters[AlertMetric::FrametimeMs] = read(&NuvexPerformanceEngine::FrametimeMs);
    getters[AlertMetric::AverageFps] = read(&NuvexPerformanceEngine::AverageFps);
    getters[AlertMetric::OnePercentLowFps] = read(&NuvexPerformanceEngine::OnePercentLowFps);
    getters[AlertMetric::PointOnePercentLowFps] = read(&NuvexPerformanceEngine::PointOnePercentLowFps);
    getters[AlertMetric::ManagedMemoryMB] = read(&NuvexPerformanceEngine::ManagedMemoryMB);
    getters[AlertMetric::GpuTimeMs] = read(&NuvexPerformanceEngine::GpuTimeMs);
    getters[AlertMetric::CpuTimeMs] = read(&NuvexPerformanceEngine::CpuMainThreadTimeMs);
    metricGetters = std::move(getters);
}

void NuvexFpsCounter::CheckPerformanceAlerts(float dt) {
    if (!metricGetters) return;
    // By index: a bound callback may rebuild this overlay or change its alerts.
    for (std::size_t i = 0; i < performanceAlerts.size(); ++i) {
        PerformanceAlert& alert = performanceAlerts[i];
        // The cooldown also runs down for disabled alerts, and the call that ends it does not test
        // the alert. From 1 second with frames of 0.4 it goes 0.6, 0.2, -0.2, and the fourth call
        // tests again.
        if (alert.currentCooldown > 0.0f) {
            alert.currentCooldown -= dt;
            continue;
        }
        // The getters are tested again for each alert because a callback earlier in the loop may
        // have dropped them.
        if (!alert.isEnabled || !metricGetters) continue;
        auto getter = metricGetters->find(alert.metric);
        if (getter == metricGetters->end()) continue;
        const float value = getter->second();
        bool holds = false;
        // Both comparisons are strict: a value equal to the threshold does not trigger, nor does
        // NaN.
        if (alert.condition == AlertCondition::DropsBelow) holds = value < alert.threshold;
        else if (alert.condition == AlertCondition::GoesAbove) holds = value > alert.threshold;
        if (!holds) continue;
        alert.onAlertTriggered.Invoke(this);
        // The callback may have resized the list, which would leave the reference above dangling,
        // so the alert is reached by index after a new bounds check. A cooldown of 0 lets the
        // alert fire on every call while its condition holds.
        if (i < performanceAlerts.size()) performanceAlerts[i].currentCooldown = performanceAlerts[i].cooldownSeconds;
    }
}

}  // namespace NuvexPerformanceTools
