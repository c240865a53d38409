#include "StartBoot/StateNodes/FsmInitializePackage.h"

#include <exception>
#include <memory>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/StateNodes/FsmRequestPackageVersion.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "assets/asset_manager.h"
#include "core/format.h"
#include "core/log.h"

using namespace StartBoot::PatchNodes;

namespace {

PatchWindow* Window() {
    Boot* boot = Boot::Instance();
    return boot ? boot->LoadingUI() : nullptr;
}

}  // namespace

// ----- RemoteServices -----

FsmInitializePackage::RemoteServices::RemoteServices(std::string packageName)
    : _packageName(std::move(packageName)), _platForm("Android") {
    Boot* boot = Boot::Instance();
    const StartBoot::ServiceData* record = boot ? boot->ServiceData().get() : nullptr;
    if (record) _packageVersion = record->GetClientVersion();
    const std::string abPath = record ? record->abPath : std::string();
    const std::string abFallbackPath = record ? record->abFallbackPath : std::string();
    const std::string shortTs = record ? record->shortTs : std::string();
    _defaultHostServer = HostBase(abPath, shortTs, _packageName, _packageVersion);
    _fallbackHostServer = HostBase(abFallbackPath, shortTs, _packageName, _packageVersion);
    core::Log::Info("HostSvr " + _defaultHostServer + " back host " + _fallbackHostServer);
}

std::string FsmInitializePackage::RemoteServices::HostBase(const std::string& hostPath, const std::string& shortTs,
                                                           const std::string& packageName,
                                                           const std::string& packageVersion) {
    const bool endsWithEquals = !hostPath.empty() && hostPath.back() == '=';
    return hostPath + (endsWithEquals ? "" : "/") + "Android" + "/" + shortTs + "/" + packageName + "/" +
           packageVersion;
}

std::string FsmInitializePackage::RemoteServices::MainAddress(const std::string& fileName) {
    return _defaultHostServer + "/" + fileName;
}

std::string FsmInitializePackage::RemoteServices::FallbackAddress(const std::string& fileName) {
    return _fallbackHostServer + "/" + fileName;
}

// ----- node -----

void FsmInitializePackage::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("初始化资源包！");
    StartOnBoot(InitPackage(), "FsmInitializePackage");
}

engine::Routine FsmInitializePackage::InitPackage() {
    fsm::StateMachine* machine = _machine;
    const assets::PlayMode playMode = Keys::PlayMode.Get(*machine).value_or(assets::PlayMode::Custom);
    const std::string packageName = Keys::PackageName.Get(*machine).value_or("");

    std::shared_ptr<assets::Package> package = assets::AssetManager::TryGetPackage(packageName);
    if (!package) package = assets::AssetManager::CreatePackage(packageName);

    core::Log::Info(core::FormatInvariant("Cur play mode {0}", assets::ToString(playMode)));

    std::shared_ptr<assets::InitializeOperation> operation;
    std::string buildError;
    switch (playMode) {
        case assets::PlayMode::EditorSimulate: {
            // A simulated build that cannot be made fails like any initialisation, so the
            // player's retry runs it again.
            try {
                std::string root = assets::EditorSimulateModeHelper::SimulateBuild(packageName);
                assets::EditorSimulateModeParameters parameters;
                parameters.editorFileSystem = assets::FileSystemParameters::Editor(std::move(root));
                operation = package->InitializeAsync(parameters);
            } catch (const std::exception& e) {
                buildError = e.what();
            }
            break;
        }
        case assets::PlayMode::Offline:
            operation = package->InitializeAsync(assets::OfflinePlayModeParameters{});
            break;
        case assets::PlayMode::Host: {
            assets::HostPlayModeParameters parameters;
            parameters.cacheFileSystem =
                assets::FileSystemParameters::Cache(std::make_shared<RemoteServices>(packageName));
            operation = package->InitializeAsync(parameters);
            break;
        }
        case assets::PlayMode::Web:
            operation = package->InitializeAsync(assets::WebPlayModeParameters{});
            break;
        default:
            break;
    }
    if (!operation && buildError.empty()) {
        core::Log::Error(core::FormatInvariant("Play mode {0} is not handled: the package is not initialised",
                                               assets::ToString(playMode)));
        co_return;
    }

    if (PatchWindow* window = Window()) co_await window->PlayProgressAnimation(0.0f, 0.49f, "正在启动进程", 1.0f);
    if (operation) co_await operation;
    if (PatchWindow* window = Window()) window->SetProgress(0.5f, "正在启动进程");

    if (operation && operation->Status() == assets::OperationStatus::Succeed) {
        machine->ChangeState<FsmRequestPackageVersion>();
        co_return;
    }
    const std::string error = operation ? operation->Error() : buildError;
    core::Log::Warning(error);
    PatchEventDefine::InitializeFailed::SendEventMessage(error);
}
