#pragma once
// How a game adds its own values to the performance overlay: registers a numeric metric
// ("Test Counter", logged to the CSV file, among the performance lines) and a textual one
// ("App Uptime", among the system-information lines) on an assigned overlay, keeps the
// counter rising by one every half second of game time, and removes both when destroyed.
//
// Scene field: "fpsCounter", the path of the object that carries the NuvexFpsCounter
// (relative to this object, or from a root when it begins with "/"), looked up when the
// component wakes.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"
#include "engine/object.h"

namespace NuvexPerformanceTools::Examples {

class CustomMetricExample : public engine::Component {
public:
    static constexpr float UPDATE_INTERVAL = 0.5f;
    static constexpr const char* COUNTER_METRIC_NAME = "Test Counter";
    static constexpr const char* UPTIME_METRIC_NAME = "App Uptime";

    // Editor hint: "Assign the NuvexFpsCounter from your scene here."
    engine::Weak<NuvexFpsCounter> fpsCounter;

    std::int32_t TestCounter() const { return _testCounter; }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;

    // Makes "CustomMetricExample" known to the component registry. Safe to call more than once.
    static void Register();

private:
    std::int32_t _testCounter = 0;
    float _updateTimer = 0.0f;
    std::string fpsCounterPath_;
    bool hasPath_ = false;
};

}  // namespace NuvexPerformanceTools::Examples
