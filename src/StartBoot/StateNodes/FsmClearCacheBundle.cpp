#include "StartBoot/StateNodes/FsmClearCacheBundle.h"

#include <memory>

#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/StateNodes/FsmStartGame.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "assets/asset_manager.h"
#include "core/log.h"

using namespace StartBoot::PatchNodes;

void FsmClearCacheBundle::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("清理未使用的缓存文件！");
    const std::string packageName = Keys::PackageName.Get(*_machine).value_or("");
    std::shared_ptr<assets::Package> package = assets::AssetManager::TryGetPackage(packageName);
    if (!package) {
        // Nothing to clear; the game start does not depend on the clearing.
        core::Log::Error("FsmClearCacheBundle: no package named " + packageName);
        _machine->ChangeState<FsmStartGame>();
        return;
    }
    std::shared_ptr<assets::CacheClearOperation> operation = package->ClearUnusedBundleFilesAsync();
    // Whatever the clearing's outcome, the game starts.
    fsm::StateMachine* machine = _machine;
    operation->Completed([machine](assets::AsyncOperationBase&) { machine->ChangeState<FsmStartGame>(); });
}
