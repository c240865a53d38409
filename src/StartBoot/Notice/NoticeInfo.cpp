#include "StartBoot/Notice/NoticeInfo.h"

namespace Quorvane {

std::string NoticeInfo::GetContentText() const {
    std::string text;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (i) text += '\n';
        text += content[i];
    }
    return text;
}

}  // namespace Quorvane
