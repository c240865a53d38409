#include "StartBoot/StateNodes/FsmCreateDownloader.h"

#include <memory>

#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/StateNodes/FsmStartGame.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "assets/asset_manager.h"
#include "core/log.h"

using namespace StartBoot::PatchNodes;

namespace {

constexpr int DownloadingMaxNumber = 10;
constexpr int FailedTryAgain = 3;

}  // namespace

void FsmCreateDownloader::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("创建资源下载器！");
    const std::string packageName = Keys::PackageName.Get(*_machine).value_or("");
    std::shared_ptr<assets::Package> package = assets::AssetManager::TryGetPackage(packageName);
    if (!package) {
        core::Log::Error("FsmCreateDownloader: no package named " + packageName);
        return;
    }
    std::shared_ptr<assets::ResourceDownloader> downloader =
        package->CreateResourceDownloader(DownloadingMaxNumber, FailedTryAgain);
    Keys::Downloader.Set(*_machine, downloader);

    if (downloader->TotalDownloadCount() == 0) {
        core::Log::Info("Not found any download files !");
        _machine->ChangeState<FsmStartGame>();
        return;
    }
    // The window asks the player; its OK sends UserBeginDownloadWebFiles.
    PatchEventDefine::FoundUpdateFiles::SendEventMessage(downloader->TotalDownloadCount(),
                                                         downloader->TotalDownloadBytes());
}
