#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "json/jsonmap.h"

namespace Quorvane {

// One announcement.
struct NoticeInfo {
    std::int32_t noticeId = 0;
    std::int32_t noticeType = 0;  // a NoticeType value
    std::string title;
    std::vector<std::string> content;
    // Unix seconds; 64 bits so a time after January 2038 does not make the whole list unreadable.
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::string ImgLink;
    std::string url;
    std::string time;

    // The lines joined with "\n" (none at the end); "" without lines.
    std::string GetContentText() const;
};

QUORV_JSON_RECORD(NoticeInfo, noticeId, noticeType, title, content, startTime, endTime, ImgLink, url, time)

}  // namespace Quorvane
