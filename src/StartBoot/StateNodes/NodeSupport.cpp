#include "StartBoot/StateNodes/NodeSupport.h"

#include <type_traits>

#include "StartBoot/Boot.h"
#include "core/log.h"

namespace StartBoot::PatchNodes {

std::string BlackboardText(fsm::StateMachine& machine, const std::string& key) {
    std::any value = machine.GetBlackboardValue(key);
    if (auto* s = std::any_cast<std::string>(&value)) return *s;
    if (auto* c = std::any_cast<const char*>(&value)) return *c ? *c : "";
    return {};
}

assets::PlayMode BlackboardPlayMode(fsm::StateMachine& machine, const std::string& key) {
    std::any value = machine.GetBlackboardValue(key);
    if (auto* m = std::any_cast<assets::PlayMode>(&value)) return *m;
    if (auto* i = std::any_cast<int>(&value)) return static_cast<assets::PlayMode>(*i);
    return assets::PlayMode::Custom;
}

bool BlackboardFlag(fsm::StateMachine& machine, const std::string& key) {
    std::any value = machine.GetBlackboardValue(key);
    auto* b = std::any_cast<bool>(&value);
    return b && *b;
}

void StartOnBoot(engine::Routine routine, const char* what) {
    Boot* boot = Boot::Instance();
    if (!boot) {
        core::Log::Error(std::string(what) + ": no start-up component to run on");
        return;
    }
    boot->StartCoroutine(std::move(routine));
}

}  // namespace StartBoot::PatchNodes
