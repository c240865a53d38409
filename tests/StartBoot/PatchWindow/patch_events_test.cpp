/*
 * Sends the patch and user messages through their static SendEventMessage functions and checks
 * what the listeners receive. The first test records each delivery as a line of text and compares
 * the whole trace at the end, so a wrong field, a lost message or a changed order shows up. The
 * second reads sent_, inherited from the fixture, which must hold the name of the user message
 * just sent. No frame is stepped in between, so the checks hold only when listeners run inside the
 * send call.
 */
#include "fixture.h"

#include <functional>

#include "StartBoot/PatchEventDefine.h"

namespace {

using PatchEventsTest = WindowTest;

TEST_F(PatchEventsTest, PatchMessagesCarryTheirFields) {
    events::EventGroup group;
    std::vector<std::string> seen;
    group.AddListener<PatchEventDefine::PatchStepsChange>([&](const PatchEventDefine::PatchStepsChange& m) {
        seen.push_back("steps " + m.Tips);
    });
    group.AddListener<PatchEventDefine::FoundUpdateFiles>([&](const PatchEventDefine::FoundUpdateFiles& m) {
        seen.push_back("found " + std::to_string(m.TotalCount) + " " + std::to_string(m.TotalSizeBytes));
    });
    group.AddListener<PatchEventDefine::DownloadUpdate>([&](const PatchEventDefine::DownloadUpdate& m) {
        // Counts come first, then bytes, total before current. The four values sent below all
        // differ, so a pair of swapped fields changes the line.
        seen.push_back("progress " + std::to_string(m.TotalDownloadCount) + " " + std::to_string(m.CurrentDownloadCount) +
                       " " + std::to_string(m.TotalDownloadSizeBytes) + " " + std::to_string(m.CurrentDownloadSizeBytes));
    });
    group.AddListener<PatchEventDefine::WebFileDownloadFailed>([&](const PatchEventDefine::WebFileDownloadFailed& m) {
        seen.push_back("failed " + m.FileName + " " + m.Error);
    });
    group.AddListener<PatchEventDefine::InitializeFailed>([&](const events::IEventMessage&) { seen.push_back("init"); });
    group.AddListener<PatchEventDefine::PackageVersionRequestFailed>(
        [&](const events::IEventMessage&) { seen.push_back("version failed"); });
    group.AddListener<PatchEventDefine::PackageManifestUpdateFailed>(
        [&](const events::IEventMessage&) { seen.push_back("manifest failed"); });

    // Installed directly as the downloader's callbacks.
    std::function<void(const assets::DownloadProgress&)> onProgress = &PatchEventDefine::DownloadUpdate::SendEventMessage;
    // The assignment compiles only while SendEventMessage can be called with the downloader's own
    // struct, so it also guards the signature.
    std::function<void(const assets::DownloadError&)> onError = &PatchEventDefine::WebFileDownloadFailed::SendEventMessage;

    PatchEventDefine::PatchStepsChange::SendEventMessage("更新资源清单！");
    // 5,000,000,000 needs more than 32 bits; a size cut to 32 bits would be traced as 705032704.
    PatchEventDefine::FoundUpdateFiles::SendEventMessage(7, 5'000'000'000LL);
    assets::DownloadProgress p;
    p.PackageName = "DefaultPackage";
    p.Progress = 0.5f;
    p.TotalDownloadCount = 9;
    p.CurrentDownloadCount = 4;
    p.TotalDownloadBytes = 6'000'000'000LL;
    // This is 2^32 + 1, which a 32-bit field would reduce to 1.
    p.CurrentDownloadBytes = 4'294'967'297LL;
    onProgress(p);
    onError(assets::DownloadError{"DefaultPackage", "b.bundle", "timed out"});
    PatchEventDefine::InitializeFailed::SendEventMessage();
    // Sent by the game layer only; each reaches the listeners of its own kind.
    PatchEventDefine::PackageVersionRequestFailed::SendEventMessage();
    PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage();

    EXPECT_EQ(seen, (std::vector<std::string>{
                        "steps 更新资源清单！",
                        "found 7 5000000000",
                        "progress 9 4 6000000000 4294967297",
                        "failed b.bundle timed out",
                        "init",
                        "version failed",
                        "manifest failed",
                    }));
}

TEST_F(PatchEventsTest, EachUserMessageReachesOnlyItsOwnListeners) {
    struct Case { void (*send)(); const char* name; } cases[] = {
        {&UserEventDefine::UserTryInitialize::SendEventMessage, "UserTryInitialize"},
        {&UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage, "UserBeginDownloadWebFiles"},
        {&UserEventDefine::UserTryRequestPackageVersion::SendEventMessage, "UserTryRequestPackageVersion"},
        {&UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage, "UserTryUpdatePackageManifest"},
        {&UserEventDefine::UserTryDownloadWebFiles::SendEventMessage, "UserTryDownloadWebFiles"},
    };
    for (auto& c : cases) {
        // Without clearing, the names of earlier cases would stay in the list. Comparing with a
        // one-element list also catches a message that is delivered twice.
        sent_.clear();
        c.send();
        EXPECT_EQ(sent_, std::vector<std::string>{c.name});
    }
    // Two in a row are two messages.
    sent_.clear();
    UserEventDefine::UserTryDownloadWebFiles::SendEventMessage();
    UserEventDefine::UserTryDownloadWebFiles::SendEventMessage();
    EXPECT_EQ(sent_.size(), 2u);
}

}  // namespace
