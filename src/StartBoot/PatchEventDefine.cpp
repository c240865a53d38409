#include "StartBoot/PatchEventDefine.h"

#include <utility>

void PatchEventDefine::InitializeFailed::SendEventMessage(std::string error) {
    InitializeFailed msg;
    msg.Error = std::move(error);
    events::UniEvent::SendMessage(msg);
}

void PatchEventDefine::PatchStepsChange::SendEventMessage(std::string tips) {
    PatchStepsChange msg;
    msg.Tips = std::move(tips);
    events::UniEvent::SendMessage(msg);
}

void PatchEventDefine::FoundUpdateFiles::SendEventMessage(std::int32_t totalCount, std::int64_t totalSizeBytes) {
    FoundUpdateFiles msg;
    msg.TotalCount = totalCount;
    msg.TotalSizeBytes = totalSizeBytes;
    events::UniEvent::SendMessage(msg);
}

void PatchEventDefine::DownloadUpdate::SendEventMessage(const assets::DownloadProgress& progress) {
    DownloadUpdate msg;
    msg.TotalDownloadCount = progress.TotalDownloadCount;
    msg.CurrentDownloadCount = progress.CurrentDownloadCount;
    msg.TotalDownloadSizeBytes = progress.TotalDownloadBytes;
    msg.CurrentDownloadSizeBytes = progress.CurrentDownloadBytes;
    events::UniEvent::SendMessage(msg);
}

void PatchEventDefine::PackageVersionRequestFailed::SendEventMessage() {
    PackageVersionRequestFailed msg;
    events::UniEvent::SendMessage(msg);
}

void PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage() {
    PackageManifestUpdateFailed msg;
    events::UniEvent::SendMessage(msg);
}

void PatchEventDefine::WebFileDownloadFailed::SendEventMessage(const assets::DownloadError& error) {
    WebFileDownloadFailed msg;
    msg.FileName = error.FileName;
    msg.Error = error.Error;
    events::UniEvent::SendMessage(msg);
}
