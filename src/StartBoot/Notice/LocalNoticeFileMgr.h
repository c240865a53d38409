#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StartBoot/ENetWorkType.h"
#include "StartBoot/Notice/NoticeUIMgr.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace Quorvane {

// Downloads the three announcement lists from the content network into the announcement
// store and leaves the outcome in LastRequestSucceeded / LastErrorMessage; downloads the
// picture of one announcement on request.
class LocalNoticeFileMgr {
public:
    static constexpr int NoticeRequestTimeoutSeconds = 20;
    // Picture downloads get a time limit too: a request that never ends would hold its
    // callback forever.
    static constexpr int NoticeImageTimeoutSeconds = 30;

    struct NoticeSource {
        NoticeType Type;
        std::function<std::string(RKGameKit::ENetWorkType)> GetUrl;
    };
    static const std::vector<NoticeSource>& NoticeSources();

    static LocalNoticeFileMgr& Instance();

    // Fetches the activity, update and information lists one after another (always from the
    // External addresses) and hands what arrived to NoticeUIMgr, replacing its contents; when
    // every source failed the store keeps what it held.
    engine::Routine OnGetNoticeListFromUrl();

    // Starts the picture download; the callback gets the picture, or nullptr.
    void GetNoticeImg(std::int32_t id, std::string link, NoticeImageCallback action);

    // Lets go of the current picture. Callers that still show it keep their own reference.
    void ReleaseTexture();

    // The last picture downloaded successfully, or nullptr.
    const std::shared_ptr<net::Texture2D>& curTexture() const { return curTexture_; }
    bool LastRequestSucceeded() const { return lastRequestSucceeded_; }
    const std::string& LastErrorMessage() const { return lastErrorMessage_; }

private:
    LocalNoticeFileMgr() = default;
    using TextCallback = std::function<void(bool ok, const std::string& text, const std::string& error)>;
    engine::Routine LoadRemoteText(std::string url, std::string logName, TextCallback action);
    // Throws std::runtime_error with the reason when the text is not an array of records.
    static NoticeList ParseNoticeList(const std::string& json, NoticeType type);
    engine::Routine OnGetNoticeImg(std::int32_t id, std::string link, NoticeImageCallback action);
    // The scene object whose component runs the picture routines, made on first need.
    engine::Component& Host();

    std::shared_ptr<net::Texture2D> curTexture_;
    bool lastRequestSucceeded_ = true;
    std::string lastErrorMessage_;
    engine::Weak<engine::Component> host_;
};

}  // namespace Quorvane
