#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "StartBoot/Notice/NoticeInfo.h"
#include "StartBoot/Notice/NoticeType.h"

namespace net { struct Texture2D; }

namespace Quorvane {

using NoticeList = std::vector<std::shared_ptr<const NoticeInfo>>;
// Receives the downloaded picture, or nullptr.
using NoticeImageCallback = std::function<void(std::shared_ptr<net::Texture2D>)>;

// The announcements that start-up fetched, by kind and newest first, and the signed-in
// user's read state in the settings store.
class NoticeUIMgr {
public:
    static constexpr const char* RefreshNoticeRedEvent = "RefreshNoticeRed";

    static NoticeUIMgr& Instance();

    // Whether a user is signed in; the game layer sets it. While false nothing is unread.
    bool isLogin = false;

    // Replaces every announcement; nullopt keeps what is held. Null elements are skipped.
    void SetNoticeData(std::optional<NoticeList> notices);

    // The store's own list of that kind (refilled in place by SetNoticeData), read-only;
    // nullptr for None and values outside the three kinds.
    const NoticeList* GetNoticesByType(NoticeType type) const;
    bool HaveNoticeData(NoticeType type) const;
    std::shared_ptr<const NoticeInfo> GetNoticeInfo(std::int32_t noticeId) const;

    bool IsNoticeUnread(std::int32_t noticeId) const;
    bool HasUnreadNotice(NoticeType type) const;
    bool HasAnyUnreadNotice() const;
    void MarkNoticeRead(std::int32_t noticeId);

    // Downloads the announcement's picture through the fetcher; without an announcement or
    // picture address the callback gets nullptr at once.
    void RefreshUIContent(const NoticeInfo* data, NoticeImageCallback action);

private:
    NoticeUIMgr() = default;
    NoticeList* ListOf(NoticeType type);
    std::string GetNoticeReadKey(std::int32_t noticeId) const;
    static void SortNotice(NoticeList& list);

    std::unordered_map<std::int32_t, std::shared_ptr<const NoticeInfo>> noticeById;
    NoticeList activityNotice;
    NoticeList updateNotice;
    NoticeList infoNotice;
};

}  // namespace Quorvane
