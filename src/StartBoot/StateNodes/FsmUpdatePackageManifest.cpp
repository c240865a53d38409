#include "StartBoot/StateNodes/FsmUpdatePackageManifest.h"

#include <memory>
#include <string>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/StateNodes/FsmCreateDownloader.h"
#include "StartBoot/StateNodes/FsmInitializePackage.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "assets/asset_manager.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/player.h"

using namespace StartBoot::PatchNodes;

namespace {

// The asset manager's own limit of one manifest update.
constexpr int ManagerTimeoutSeconds = 60;

}  // namespace

void FsmUpdatePackageManifest::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("更新资源清单！");
    StartOnBoot(UpdateManifest(), "FsmUpdatePackageManifest");
}

engine::Routine FsmUpdatePackageManifest::UpdateManifest() {
    fsm::StateMachine* machine = _machine;
    const std::string packageName = Keys::PackageName.Get(*machine).value_or("");
    const std::string packageVersion = Keys::PackageVersion.Get(*machine).value_or("");
    std::shared_ptr<assets::Package> package = assets::AssetManager::TryGetPackage(packageName);
    if (!package) {
        core::Log::Error("FsmUpdatePackageManifest: no package named " + packageName);
        co_return;
    }

    for (int tryNumber = 1;; ++tryNumber) {
        std::shared_ptr<assets::ManifestUpdateOperation> operation =
            package->UpdatePackageManifestAsync(packageVersion, ManagerTimeoutSeconds);
        float timer = 0.0f;
        while (!operation->IsDone() && timer < Boot::ManifestOperationTimeoutSeconds) {
            timer += engine::Time::unscaledDeltaTime();
            co_await engine::NextFrame{};
        }
        if (operation->IsDone() && operation->Status() == assets::OperationStatus::Succeed) {
            machine->ChangeState<FsmCreateDownloader>();
            co_return;
        }

        // An update past the limit is not cancelled; it is no longer watched.
        const std::string error =
            operation->IsDone()
                ? operation->Error()
                : "ManifestUpdateOperation" +
                      core::FormatInvariant(" timeout ({0:0}s)", Boot::ManifestOperationTimeoutSeconds);
        const std::string line =
            Boot::BuildCategorizedError("加载资源清单", error, tryNumber, MaxRetryCount, false);
        core::Log::Warning(line);

        Boot* boot = Boot::Instance();
        if (!boot) co_return;
        if (tryNumber < MaxRetryCount) {
            co_await boot->ShowStartupMessageAndWait(line + "\n点击确定后重试。", nullptr);
            continue;
        }
        if (!Keys::StartupOfflineFallbackUsed.Get(*machine).value_or(false)) {
            co_await boot->ShowStartupMessageAndWait(line + "\n连续失败3次，已自动切换离线模式继续启动。", nullptr);
            Keys::StartupOfflineFallbackUsed.Set(*machine, true);
            Keys::PlayMode.Set(*machine, assets::PlayMode::Offline);
            machine->ChangeState<FsmInitializePackage>();
            co_return;
        }
        co_await boot->ShowStartupMessageAndWait(line + "\n连续失败3次且离线降级已使用，将尝试继续启动。", nullptr);
        machine->ChangeState<FsmCreateDownloader>();
        co_return;
    }
}
