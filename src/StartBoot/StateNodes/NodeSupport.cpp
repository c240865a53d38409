#include "StartBoot/StateNodes/NodeSupport.h"

#include "StartBoot/Boot.h"
#include "core/log.h"

namespace StartBoot::PatchNodes {

void StartOnBoot(engine::Routine routine, const char* what) {
    Boot* boot = Boot::Instance();
    if (!boot) {
        core::Log::Error(std::string(what) + ": no start-up component to run on");
        return;
    }
    boot->StartCoroutine(std::move(routine));
}

}  // namespace StartBoot::PatchNodes
