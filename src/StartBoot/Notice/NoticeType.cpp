#include "StartBoot/Notice/NoticeType.h"

namespace Quorvane {

std::string ToString(NoticeType type) {
    switch (type) {
        case NoticeType::None: return "None";
        case NoticeType::Activity: return "Activity";
        case NoticeType::Update: return "Update";
        case NoticeType::Info: return "Info";
    }
    return std::to_string(static_cast<std::int32_t>(type));
}

}  // namespace Quorvane
