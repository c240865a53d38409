/*
 * Gives the default behaviour behind an entity's hooks. OnInit records the owner, layer and
 * parent; OnShow and OnHide drive the availability and visibility flags and, through
 * InternalSetVisible, the object's active state. OnAttachTo and OnDetachFrom move the object under
 * a new parent and back. An override that does not call the base version loses these steps.
 */
#include "Scripts/RKGameKit/BasicEntityLogic.h"

#include "Scripts/RKGameKit/BasicEntity.h"
#include "Scripts/RKGameKit/RKLog.h"
#include "core/format.h"

namespace RKGameKit {

namespace {

// shared_from_this needs an object already owned by a shared_ptr; null gives an empty handle.
Transform TransformOf(engine::SceneObject* object) {
    return object ? Transform(object->shared_from_this()) : Transform();
}

// Keeps the world placement: our scene objects carry no local offsets, so re-parenting alone
// leaves the world position as it was.
void Reparent(const Transform& child, const Transform& parent) {
    // An empty or expired parent is passed on as null; only a missing child skips the call.
    if (child) child->SetParent(parent.get());
}

}  // namespace

std::string BasicEntityLogic::Name() const { return gameObject() ? gameObject()->name() : std::string(); }

void BasicEntityLogic::Name(std::string value) {
    if (gameObject()) gameObject()->SetName(std::move(value));
}

void BasicEntityLogic::Visible(bool value) {
    if (!m_Available) {
        RKLog::Warning(core::FormatInvariant("Entity '{0}' is not available.", Name()));
        return;
    }
    // Setting the same value again does not reach InternalSetVisible.
    if (m_Visible == value) return;
    m_Visible = value;
    InternalSetVisible(value);
}

const Transform& BasicEntityLogic::CachedTransform() {
    // Looked up again whenever the handle tests as absent.
    if (!m_CachedTransform) m_CachedTransform = TransformOf(gameObject());
    return m_CachedTransform;
}

void BasicEntityLogic::OnInit(const std::any&) {
    // Fills the cache first, because the parent lookup below reads the field directly.
    CachedTransform();
    BasicEntity* entity = GetComponent<BasicEntity>();
    m_Entity = entity ? entity->WeakSelf<BasicEntity>() : engine::Weak<BasicEntity>();
    m_OriginalLayer = gameObject() ? gameObject()->layer : 0;
    m_OriginalTransform = m_CachedTransform ? TransformOf(m_CachedTransform->parent()) : Transform();
}

void BasicEntityLogic::OnShow(const std::any&) {
    // Set before Visible(true), which would otherwise warn and change nothing; OnHide uses the
    // reverse order for the same reason.
    m_Available = true;
    Visible(true);
}

void BasicEntityLogic::OnHide(bool, const std::any&) {
    Visible(false);
    m_Available = false;
}

void BasicEntityLogic::OnAttached(BasicEntityLogic*, const Transform&, const std::any&) {}
void BasicEntityLogic::OnDetached(BasicEntityLogic*, const std::any&) {}

void BasicEntityLogic::OnAttachTo(BasicEntityLogic*, const Transform& parentTransform, const std::any&) {
    Reparent(CachedTransform(), parentTransform);
}

void BasicEntityLogic::OnDetachFrom(BasicEntityLogic*, const std::any&) {
    // Returns to the parent found at OnInit, not to the one held just before the attachment.
    Reparent(CachedTransform(), m_OriginalTransform);
}

void BasicEntityLogic::OnUpdate(float, float) {}

void BasicEntityLogic::InternalSetVisible(bool visible) {
    if (gameObject()) gameObject()->SetActive(visible);
}

}  // namespace RKGameKit
