/*
 * Builds the shared attachment record by moving both arguments in, and empties it by dropping the
 * parent handle and the user data.
 */
#include "Scripts/RKGameKit/AttachEntityInfo.h"

namespace RKGameKit {

std::shared_ptr<AttachEntityInfo> AttachEntityInfo::Create(Transform parentTransform, std::any userData) {
    auto info = std::make_shared<AttachEntityInfo>();
    info->m_ParentTransform = std::move(parentTransform);
    info->m_UserData = std::move(userData);
    return info;
}

void AttachEntityInfo::Clear() {
    m_ParentTransform.reset();
    m_UserData.reset();
}

}  // namespace RKGameKit
