#include "StartBoot/Notice/NoticeUIMgr.h"

#include <algorithm>

#include "StartBoot/Notice/LocalNoticeFileMgr.h"
#include "engine/prefs.h"

namespace Quorvane {

NoticeUIMgr& NoticeUIMgr::Instance() {
    static NoticeUIMgr instance;
    return instance;
}

NoticeList* NoticeUIMgr::ListOf(NoticeType type) {
    switch (type) {
        case NoticeType::Activity: return &activityNotice;
        case NoticeType::Update: return &updateNotice;
        case NoticeType::Info: return &infoNotice;
        default: return nullptr;
    }
}

const NoticeList* NoticeUIMgr::GetNoticesByType(NoticeType type) const {
    return const_cast<NoticeUIMgr*>(this)->ListOf(type);
}

void NoticeUIMgr::SortNotice(NoticeList& list) {
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a->startTime != b->startTime) return a->startTime > b->startTime;
        return a->noticeId > b->noticeId;
    });
}

void NoticeUIMgr::SetNoticeData(std::optional<NoticeList> notices) {
    if (!notices) return;
    noticeById.clear();
    activityNotice.clear();
    updateNotice.clear();
    infoNotice.clear();
    for (auto& notice : *notices) {
        if (!notice) continue;
        noticeById[notice->noticeId] = notice;
        if (auto* list = ListOf(static_cast<NoticeType>(notice->noticeType))) list->push_back(notice);
    }
    SortNotice(activityNotice);
    SortNotice(updateNotice);
    SortNotice(infoNotice);
}

bool NoticeUIMgr::HaveNoticeData(NoticeType type) const {
    const auto* list = GetNoticesByType(type);
    return list && !list->empty();
}

std::shared_ptr<const NoticeInfo> NoticeUIMgr::GetNoticeInfo(std::int32_t noticeId) const {
    auto it = noticeById.find(noticeId);
    return it == noticeById.end() ? nullptr : it->second;
}

std::string NoticeUIMgr::GetNoticeReadKey(std::int32_t noticeId) const {
    return std::to_string(engine::PlayerPrefs::GetInt("UID", 0)) + "Notice_" + std::to_string(noticeId);
}

bool NoticeUIMgr::IsNoticeUnread(std::int32_t noticeId) const {
    if (!noticeById.contains(noticeId) || !isLogin) return false;
    return engine::PlayerPrefs::GetInt(GetNoticeReadKey(noticeId), 0) == 0;
}

bool NoticeUIMgr::HasUnreadNotice(NoticeType type) const {
    const auto* list = GetNoticesByType(type);
    if (!list) return false;
    return std::any_of(list->begin(), list->end(), [this](const auto& n) { return IsNoticeUnread(n->noticeId); });
}

bool NoticeUIMgr::HasAnyUnreadNotice() const {
    return HasUnreadNotice(NoticeType::Activity) || HasUnreadNotice(NoticeType::Update) ||
           HasUnreadNotice(NoticeType::Info);
}

void NoticeUIMgr::MarkNoticeRead(std::int32_t noticeId) {
    // The settings store commits every set, so the mark survives a crash right after it.
    if (IsNoticeUnread(noticeId)) engine::PlayerPrefs::SetInt(GetNoticeReadKey(noticeId), 1);
}

void NoticeUIMgr::RefreshUIContent(const NoticeInfo* data, NoticeImageCallback action) {
    if (data && !data->ImgLink.empty()) {
        LocalNoticeFileMgr::Instance().GetNoticeImg(data->noticeId, data->ImgLink, std::move(action));
        return;
    }
    if (action) action(nullptr);
}

}  // namespace Quorvane
