/*
 * Holds an entity's shown state and weak links to its owner, its own object and its first parent,
 * behind hooks that a game class overrides. The hooks are protected, and BasicEntity reaches them
 * as a friend. The links are filled by OnInit, so they are empty until it has run.
 */
#pragma once
// The behaviour of an entity: the game layer derives from it and overrides the hooks, which
// BasicEntity calls (and guards).
#include <any>
#include <cstdint>
#include <string>

#include "Scripts/RKGameKit/AttachEntityInfo.h"
#include "engine/object.h"

namespace RKGameKit {

// Declared only: BasicEntity.h includes this header, so including it here would be circular.
class BasicEntity;

class BasicEntityLogic : public engine::Component {
public:
    BasicEntityLogic() = default;

    // Null before OnInit, and again once the entity is gone.
    BasicEntity* Entity() const { return m_Entity.get(); }
    std::string Name() const;
    void Name(std::string value);
    bool Available() const { return m_Available; }
    // Needs both flags, so an unavailable entity reads as hidden whatever m_Visible holds.
    bool Visible() const { return m_Available && m_Visible; }
    // Only while available: otherwise a warning and no change.
    void Visible(bool value);
    // Not const, because it may refill the cache; the reference is to the field itself.
    const Transform& CachedTransform();

protected:
    friend class BasicEntity;

    virtual void OnInit(const std::any& userData);
    virtual void OnRecycle() {}
    virtual void OnShow(const std::any& userData);
    virtual void OnHide(bool isShutdown, const std::any& userData);
    virtual void OnAttached(BasicEntityLogic* childEntity, const Transform& parentTransform, const std::any& userData);
    virtual void OnDetached(BasicEntityLogic* childEntity, const std::any& userData);
    // The parent's logic is null when that entity has none.
    virtual void OnAttachTo(BasicEntityLogic* parentEntity, const Transform& parentTransform, const std::any& userData);
    virtual void OnDetachFrom(BasicEntityLogic* parentEntity, const std::any& userData);
    virtual void OnUpdate(float eSeconds, float reSeconds);
    // Called only when the visible flag changes; override it to hide by other means than the
    // object's active state.
    virtual void InternalSetVisible(bool visible);

    std::int32_t OriginalLayer() const { return m_OriginalLayer; }
    const Transform& OriginalTransform() const { return m_OriginalTransform; }

private:
    bool m_Available = false;
    bool m_Visible = false;
    engine::Weak<BasicEntity> m_Entity;
    Transform m_CachedTransform;
    std::int32_t m_OriginalLayer = 0;
    Transform m_OriginalTransform;
};

}  // namespace RKGameKit
