#include "StartBoot/StateNodes/SDKLoading.h"

#include "StartBoot/Boot.h"
#include "StartBoot/SDK/CorvelSdkProxy.h"
#include "StartBoot/StateNodes/FsmInitializePackage.h"
#include "core/log.h"

namespace {

CorvelSdkProxy* Adapter() {
    Boot* boot = Boot::Instance();
    return boot ? boot->m_corvelSdkProxy.get() : nullptr;
}

bool DebugRecord() {
    Boot* boot = Boot::Instance();
    return boot && boot->ServiceData() && boot->ServiceData()->isDebug;
}

}  // namespace

void SDKLoading::OnEnter() {
    if (CorvelSdkProxy* proxy = Adapter()) {
        proxy->Init();
    } else {
        // Without the adapter no login can ever arrive; only a debug record lets start-up on.
        core::Log::Error("SDKLoading: no CorvelSdkProxy on the scene object \"SDK\"");
    }
    core::Log::Info("SdkLoadingEnter");
}

void SDKLoading::OnUpdate() {
    CorvelSdkProxy* proxy = Adapter();
    if (proxy && proxy->m_IsSdkLoginSuccess) {
        _machine->ChangeState<FsmInitializePackage>();
        return;
    }
    if (DebugRecord()) _machine->ChangeState<FsmInitializePackage>();
}
