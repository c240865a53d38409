#include "StartBoot/PatchOperation.h"

#include <typeinfo>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/StateNodes/FsmClearCacheBundle.h"
#include "StartBoot/StateNodes/FsmCreateDownloader.h"
#include "StartBoot/StateNodes/FsmDownloadPackageFiles.h"
#include "StartBoot/StateNodes/FsmDownloadPackageOver.h"
#include "StartBoot/StateNodes/FsmInitializePackage.h"
#include "StartBoot/StateNodes/FsmLoadHotDll.h"
#include "StartBoot/StateNodes/FsmRequestPackageVersion.h"
#include "StartBoot/StateNodes/FsmStartGame.h"
#include "StartBoot/StateNodes/FsmUpdatePackageManifest.h"
#include "StartBoot/StateNodes/GameLaunch.h"
#include "StartBoot/StateNodes/GameSplash.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "StartBoot/StateNodes/SDKLoading.h"
#include "StartBoot/UserEventDefine.h"
#include "assets/asset_manager.h"
#include "core/log.h"

PatchOperation::PatchOperation(std::string packageName, assets::PlayMode playMode)
    : _packageName(std::move(packageName)) {
    auto handler = [this](const events::IEventMessage& message) { OnHandleEventMessage(message); };
    _eventGroup.AddListener<UserEventDefine::UserTryInitialize>(handler);
    _eventGroup.AddListener<UserEventDefine::UserBeginDownloadWebFiles>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryRequestPackageVersion>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryUpdatePackageManifest>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryDownloadWebFiles>(handler);

    _machine = std::make_unique<fsm::StateMachine>(std::any(this));
    _machine->AddNode<GameLaunch>();
    _machine->AddNode<GameSplash>();
    _machine->AddNode<SDKLoading>();
    _machine->AddNode<FsmInitializePackage>();
    _machine->AddNode<FsmRequestPackageVersion>();
    _machine->AddNode<FsmUpdatePackageManifest>();
    _machine->AddNode<FsmCreateDownloader>();
    _machine->AddNode<FsmDownloadPackageFiles>();
    _machine->AddNode<FsmDownloadPackageOver>();
    _machine->AddNode<FsmClearCacheBundle>();
    _machine->AddNode<FsmStartGame>();
    _machine->AddNode<FsmLoadHotDll>();

    StartBoot::PatchNodes::Keys::PackageName.Set(*_machine, _packageName);
    StartBoot::PatchNodes::Keys::PlayMode.Set(*_machine, playMode);
}

// The registrations refer to this operation, so they may not outlive it.
PatchOperation::~PatchOperation() { _eventGroup.RemoveAllListener(); }

void PatchOperation::OnStart() {
    _steps = ESteps::Update;
    _machine->Run<GameLaunch>();
}

void PatchOperation::OnUpdate() {
    if (_steps == ESteps::Update) _machine->Update();
}

void PatchOperation::OnAbort() {}

void PatchOperation::OnHandleEventMessage(const events::IEventMessage& message) {
    if (dynamic_cast<const UserEventDefine::UserTryInitialize*>(&message)) {
        _machine->ChangeState<FsmInitializePackage>();
    } else if (dynamic_cast<const UserEventDefine::UserBeginDownloadWebFiles*>(&message)) {
        _machine->ChangeState<FsmDownloadPackageFiles>();
    } else if (dynamic_cast<const UserEventDefine::UserTryRequestPackageVersion*>(&message)) {
        _machine->ChangeState<FsmRequestPackageVersion>();
    } else if (dynamic_cast<const UserEventDefine::UserTryUpdatePackageManifest*>(&message)) {
        _machine->ChangeState<FsmUpdatePackageManifest>();
    } else if (dynamic_cast<const UserEventDefine::UserTryDownloadWebFiles*>(&message)) {
        _machine->ChangeState<FsmCreateDownloader>();
    } else {
        throw NotImplementedError(events::ShortTypeName(typeid(message)));
    }
}

void PatchOperation::PackageUpdated() {
    const std::string packageName = StartBoot::PatchNodes::Keys::PackageName.Get(*_machine).value_or("");
    std::shared_ptr<assets::Package> package = assets::AssetManager::TryGetPackage(packageName);
    if (!package) {
        core::Log::Error("PackageUpdated: no package named " + packageName);
        return;
    }
    assets::AssetManager::SetDefaultPackage(package);
    if (Boot* boot = Boot::Instance()) {
        boot->LoadHotDllInfo();
    } else {
        core::Log::Error("PackageUpdated: no start-up component to load the hot code");
    }
}

void PatchOperation::SetFinish() {
    _steps = ESteps::Done;
    _eventGroup.RemoveAllListener();
    SetStatus(assets::OperationStatus::Succeed);
    core::Log::Info("Package " + _packageName + " patch done !");
}

fsm::IStateNode* PatchOperation::CurState() const {
    const std::string& name = _machine->CurrentNode();
    return name.empty() ? nullptr : _machine->GetNode(name);
}

void PatchOperation::SetBlackboardValue(const std::string& key, std::any value) {
    _machine->SetBlackboardValue(key, std::move(value));
}

std::any PatchOperation::GetBlackboardValue(const std::string& key) { return _machine->GetBlackboardValue(key); }
