#pragma once
// An entity's entry point: holds its id and asset name, adds its logic component at OnInit
// and forwards every life-cycle hook to it. An error raised by the logic is logged and does
// not reach the caller.
#include <any>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

#include "Scripts/RKGameKit/AttachEntityInfo.h"
#include "Scripts/RKGameKit/BasicEntityLogic.h"
#include "engine/object.h"

namespace RKGameKit {

class BasicEntity : public engine::Component {
public:
    BasicEntity() = default;

    std::int32_t Id() const { return m_Id; }
    const std::string& EntityAssetName() const { return m_EntityAssetName; }
    // The scene object the entity is on.
    std::any Handle() const;
    BasicEntityLogic* Logic() const { return m_BasicEntityLogic.get(); }

    // entityLogicType is the component registry's name of the logic class.
    void OnInit(std::int32_t entityId, std::string entityAssetName, const std::string& entityLogicType,
                bool isNewInstance, const std::any& userData);
    void OnRecycle();
    void OnShow(const std::any& userData);
    void OnHide(bool isShutdown, const std::any& userData);
    // userData must hold a std::shared_ptr<AttachEntityInfo> (or nothing); any other kind of
    // value throws std::bad_any_cast to the caller.
    void OnAttached(BasicEntity* childEntity, const std::any& userData);
    void OnDetached(BasicEntity* childEntity, const std::any& userData);
    void OnAttachTo(BasicEntity* parentEntity, const std::any& userData);
    void OnDetachFrom(BasicEntity* parentEntity, const std::any& userData);
    void OnUpdate(float eSeconds, float reSeconds);
    void DoDesttroyComponent();
    void DoEnabledComponent(bool benable);

private:
    // Runs a hook of the logic; an error is logged with the hook's message and swallowed.
    bool Guard(const char* hook, const std::function<void()>& body, const std::source_location& site);
    BasicEntityLogic& RequireLogic() const;

    std::int32_t m_Id = 0;
    std::string m_EntityAssetName;
    engine::Weak<BasicEntityLogic> m_BasicEntityLogic;
};

}  // namespace RKGameKit
