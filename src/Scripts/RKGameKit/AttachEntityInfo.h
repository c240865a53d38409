#pragma once
// The data of an attachment: the parent transform and the caller's user data. Travels as
// the user data of BasicEntity::OnAttached and OnAttachTo, as a std::shared_ptr<AttachEntityInfo>.
#include <any>
#include <memory>

#include "engine/object.h"

namespace RKGameKit {

// A transform is the scene object's place in the hierarchy; it tests as absent once the
// object is destroyed.
using Transform = engine::Weak<engine::SceneObject>;

class AttachEntityInfo {
public:
    AttachEntityInfo() = default;
    const Transform& ParentTransform() const { return m_ParentTransform; }
    const std::any& UserData() const { return m_UserData; }

    static std::shared_ptr<AttachEntityInfo> Create(Transform parentTransform, std::any userData);
    void Clear();

private:
    Transform m_ParentTransform;
    std::any m_UserData;
};

}  // namespace RKGameKit
