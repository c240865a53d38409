#include "StartBoot/StateNodes/FsmRequestPackageVersion.h"

#include "StartBoot/Boot.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/StateNodes/FsmUpdatePackageManifest.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "core/log.h"

using namespace StartBoot::PatchNodes;

void FsmRequestPackageVersion::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("请求资源版本 !");
    StartOnBoot(RequestVersion(), "FsmRequestPackageVersion");
}

engine::Routine FsmRequestPackageVersion::RequestVersion() {
    fsm::StateMachine* machine = _machine;
    Boot* boot = Boot::Instance();
    const std::string version = boot && boot->ServiceData() ? boot->ServiceData()->GetClientVersion() : std::string();
    core::Log::Info("Request package version : " + version);
    Keys::PackageVersion.Set(*machine, version);

    if (PatchWindow* window = boot ? boot->LoadingUI() : nullptr)
        co_await window->PlayProgressAnimation(0.5f, 1.0f, "正在获取游戏资源", 1.0f);
    machine->ChangeState<FsmUpdatePackageManifest>();
    co_await engine::NextFrame{};
}
