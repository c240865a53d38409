#include "StartBoot/StateNodes/FsmDownloadPackageFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/StateNodes/FsmDownloadPackageOver.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "StartBoot/UserEventDefine.h"
#include "assets/package.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/player.h"

using namespace StartBoot::PatchNodes;

void FsmDownloadPackageFiles::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("开始下载资源文件！");
    StartOnBoot(Download(), "FsmDownloadPackageFiles");
}

engine::Routine FsmDownloadPackageFiles::Download() {
    fsm::StateMachine* machine = _machine;
    const int tryNumber = _failedTryCount + 1;
    const std::shared_ptr<assets::ResourceDownloader> downloader = Keys::Downloader.Get(*machine).value_or(nullptr);
    if (!downloader) {
        core::Log::Error("FsmDownloadPackageFiles: no downloader on the blackboard");
        co_return;
    }

    downloader->SetErrorCallback(&PatchEventDefine::WebFileDownloadFailed::SendEventMessage);
    downloader->SetProgressCallback(&PatchEventDefine::DownloadUpdate::SendEventMessage);
    downloader->BeginDownload();

    // Only time without a single new byte counts: a slow but moving download goes on.
    float timer = 0.0f;
    std::int64_t lastBytes = downloader->CurrentDownloadBytes();
    while (!downloader->IsDone()) {
        if (downloader->CurrentDownloadBytes() > lastBytes) {
            lastBytes = downloader->CurrentDownloadBytes();
            timer = 0.0f;
        } else {
            timer += engine::Time::unscaledDeltaTime();
            if (timer >= Boot::DownloadOperationWatchdogSeconds) break;
        }
        co_await engine::NextFrame{};
    }
    if (downloader->IsDone() && downloader->Status() == assets::OperationStatus::Succeed) {
        machine->ChangeState<FsmDownloadPackageOver>();
        co_return;
    }

    // A downloader stopped by the watchdog is not cancelled: it runs on with its callbacks.
    const std::string error =
        downloader->IsDone()
            ? downloader->Error()
            : core::FormatInvariant("下载长时间无进度 ({0:0}s)", Boot::DownloadOperationWatchdogSeconds);
    const std::string line = Boot::BuildCategorizedError("下载资源", error, tryNumber, MaxRetryCount, false);
    core::Log::Warning(line);
    ++_failedTryCount;

    Boot* boot = Boot::Instance();
    if (!boot) co_return;
    if (tryNumber < MaxRetryCount) {
        // Named: g++ 12 destroys a lambda temporary of a co_await expression twice.
        std::function<void()> retry = [] { UserEventDefine::UserTryDownloadWebFiles::SendEventMessage(); };
        co_await boot->ShowStartupMessageAndWait(line + "\n点击确定后重试。", retry);
    } else {
        co_await boot->ShowStartupMessageAndWait(line + "\n连续失败3次，请检查网络后重启游戏。", nullptr);
    }
}
