#pragma once
// A console command that switches an overlay's CSV log on and off: "perflog on", "perflog off",
// or "perflog" alone to toggle. The command is registered when the component wakes and answers
// through a weak handle, so it outlives the overlay harmlessly (it then says there is none).
//
// Scene fields: "fpsCounter", the path of the object with the NuvexFpsCounter (relative to
// this object, or from a root when it begins with "/"); "command", the command's name
// ("perflog" by default).
#include <string>

#include <nlohmann/json.hpp>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"
#include "engine/object.h"

namespace NuvexPerformanceTools {

class PerformanceLogCommand : public engine::Component {
public:
    engine::Weak<NuvexFpsCounter> fpsCounter;
    std::string command = "perflog";

    void Awake() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;

    // Makes "PerformanceLogCommand" known to the component registry.
    static void Register();

private:
    std::string fpsCounterPath_;
};

}  // namespace NuvexPerformanceTools
