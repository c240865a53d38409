/*
 * Two metrics go onto an overlay found by its scene path, and both come off again through the same
 * weak reference. ReadFields only stores the path, Awake turns it into the reference and Start
 * registers through it, so they must run in that order. Update advances the number that the first
 * getter reads when asked.
 */
#include "Plugins/NuvexPerformanceTools/Examples/Scripts/CustomMetricExample.h"

#include <stdexcept>

#include "core/format.h"
#include "core/log.h"
#include "engine/player.h"
#include "engine/scene.h"

namespace NuvexPerformanceTools::Examples {

void CustomMetricExample::ReadFields(const nlohmann::ordered_json& fields) {
    if (!fields.is_object()) return;
    auto it = fields.find("fpsCounter");
    if (it == fields.end()) return;
    // An absent key keeps the path held so far, while an explicit null drops it.
    if (it->is_null()) {
        hasPath_ = false;
        fpsCounterPath_.clear();
        return;
    }
    if (!it->is_string()) throw std::runtime_error("CustomMetricExample: field \"fpsCounter\" must be an object path");
    fpsCounterPath_ = it->get<std::string>();
    hasPath_ = true;
}

void CustomMetricExample::Awake() {
    if (!hasPath_ || !gameObject()) return;
    engine::SceneObject* target = gameObject()->FindByPath(fpsCounterPath_);
    auto* counter = target ? target->GetComponent<NuvexFpsCounter>() : nullptr;
    // A path that leads to no counter empties the reference, and Start then only warns.
    fpsCounter = counter ? counter->WeakSelf<NuvexFpsCounter>() : engine::Weak<NuvexFpsCounter>();
}

void CustomMetricExample::Start() {
    NuvexFpsCounter* counter = fpsCounter.get();
    if (!counter) {
        core::Log::Warning(
            "CustomMetricExample: NuvexFpsCounter is not assigned in the inspector. Custom metrics will not be registered.");
        return;
    }
    // The getters outlive nothing: they answer nothing once this component is gone.
    auto self = WeakSelf<CustomMetricExample>();
    counter->RegisterCustomMetric(
        COUNTER_METRIC_NAME,
        [self]() -> std::optional<MetricValue> {
            if (auto* me = self.get()) return MetricValue(me->_testCounter);
            return std::nullopt;
        },
        NuvexFpsCounter::MetricCategory::Performance, true);
    counter->RegisterCustomMetric(
        UPTIME_METRIC_NAME,
        []() -> std::optional<MetricValue> {
            return MetricValue(core::Format("{0:F1}s", static_cast<float>(engine::Time::realtimeSinceStartup())));
        },
        NuvexFpsCounter::MetricCategory::SystemInfo, false);
}

void CustomMetricExample::Update() {
    _updateTimer += engine::Time::deltaTime();
    if (_updateTimer >= UPDATE_INTERVAL) {
        _testCounter += 1;
        // The overshoot is dropped, not carried over: frames of 0.2 s reach 0.6 before the counter
        // steps, and the next step again starts from zero.
        _updateTimer = 0.0f;
    }
}

void CustomMetricExample::OnDestroy() {
    // If the overlay was destroyed first, the weak reference is empty and there is nothing left to
    // remove.
    if (NuvexFpsCounter* counter = fpsCounter.get()) {
        counter->DeregisterCustomMetric(COUNTER_METRIC_NAME);
        counter->DeregisterCustomMetric(UPTIME_METRIC_NAME);
    }
}

void CustomMetricExample::Register() {
    engine::ComponentRegistry::Instance().Register<CustomMetricExample>("CustomMetricExample");
}

}  // namespace NuvexPerformanceTools::Examples
