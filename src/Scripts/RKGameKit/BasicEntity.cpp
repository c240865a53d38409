/*
 * Passes life-cycle calls on to a logic component that OnInit creates by its registry name and
 * keeps by weak handle. The forwarding hooks run inside Guard, which turns an exception into an
 * error line. OnInit has to come first: without a logic, RequireLogic throws inside Guard and the
 * hook ends as a logged error. The attach hooks also unpack an AttachEntityInfo before they enter
 * Guard.
 */
#include "Scripts/RKGameKit/BasicEntity.h"

#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "Scripts/RKGameKit/RKLog.h"
#include "core/format.h"
#include "core/type_name.h"
#include "engine/scene.h"
#include "ui/layout.h"

namespace RKGameKit {

namespace {

// The error's kind and message; C++ errors carry no stack of their own.
std::string Describe(const std::exception& e) { return core::TypeName(typeid(e)) + ": " + e.what(); }

// Callers run this outside Guard, so the bad_any_cast for a wrong type reaches their own caller.
// Empty data gives null, which Require later turns into an error that Guard logs.
std::shared_ptr<AttachEntityInfo> AttachDataOf(const std::any& userData) {
    if (!userData.has_value()) return nullptr;
    return std::any_cast<std::shared_ptr<AttachEntityInfo>>(userData);
}

const AttachEntityInfo& Require(const std::shared_ptr<AttachEntityInfo>& info) {
    if (!info) throw std::invalid_argument("the attach data is absent");
    return *info;
}

// Only a missing entity is an error. An entity that has no logic yields null, and that null goes
// on to the hook, so overrides must expect it.
BasicEntityLogic* LogicOf(BasicEntity* entity, const char* role) {
    if (!entity) throw std::invalid_argument(std::string("the ") + role + " entity is absent");
    return entity->Logic();
}

// Components the entity switches and destroys: everything but its own two kinds and the
// object's layout rectangle, which is its transform (without it a UI entity loses its size
// and place).
std::vector<engine::Component*> OtherComponents(const engine::SceneObject* object) {
    // A separate list, so that callers can destroy components without walking the object's own
    // collection while it changes.
    std::vector<engine::Component*> out;
    if (!object) return out;
    for (const auto& c : object->components()) {
        if (c->IsDestroyed()) continue;
        // The casts match derived classes as well, so a game's own logic class is left out too.
        if (dynamic_cast<BasicEntityLogic*>(c.get()) || dynamic_cast<BasicEntity*>(c.get())) continue;
        if (dynamic_cast<ui::LayoutRect*>(c.get())) continue;
        out.push_back(c.get());
    }
    return out;
}

}  // namespace

// The value holds a weak handle, so keeping it does not keep the object alive; it is empty when
// there is no object.
std::any BasicEntity::Handle() const { return gameObject() ? std::any(gameObjectWeak()) : std::any(); }

// Throws where a null pointer would otherwise be used, which gives Guard something to report. Call
// it inside a guarded body.
BasicEntityLogic& BasicEntity::RequireLogic() const {
    BasicEntityLogic* logic = m_BasicEntityLogic.get();
    if (!logic) throw std::logic_error("the entity logic is absent");
    return *logic;
}

// The site is the hook's own location, so the log line names the hook and not Guard. For entity 7
// named Orc, a failing OnShow logs "Entity '[7]Orc' OnShow with exception", then the error's type
// and message. The hook's name becomes part of the format text, so it must hold no braces.
bool BasicEntity::Guard(const char* hook, const std::function<void()>& body, const std::source_location& site) {
    std::string description;
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        description = Describe(e);
    } catch (...) {
        description = "unknown error";
    }
    RKLog::Error(core::FormatInvariant(std::string("Entity '[{0}]{1}' ") + hook + " with exception '{2}'.", m_Id,
                                       m_EntityAssetName, description),
                 site.file_name(), RKCallerMember(site), static_cast<int>(site.line()));
    return false;
}

void BasicEntity::OnInit(std::int32_t entityId, std::string entityAssetName, const std::string& entityLogicType,
                         bool, const std::any& userData) {
    m_Id = entityId;
    m_EntityAssetName = std::move(entityAssetName);
    // Dropped first, so a failed creation cannot leave the entity forwarding to an earlier logic.
    m_BasicEntityLogic.reset();
    if (gameObject()) {
        std::shared_ptr<engine::Component> made;
        try {
            made = engine::ComponentRegistry::Instance().Create(entityLogicType);
        } catch (const std::exception&) {
            made = nullptr;  // an unknown class adds nothing: reported below
        }
        if (made) {
            engine::Component* added = gameObject()->Attach(made);
            // A registered class that is not a logic fails this cast, leaves the handle empty and
            // ends in the error below.
            if (auto* logic = dynamic_cast<BasicEntityLogic*>(added)) m_BasicEntityLogic = logic->WeakSelf<BasicEntityLogic>();
        }
    }
    if (!m_BasicEntityLogic) {
        RKLog::Error(core::FormatInvariant("Entity '{0}' can not add entity logic.", m_EntityAssetName));
        return;
    }
    Guard("OnInit", [&] { RequireLogic().OnInit(userData); }, std::source_location::current());
}

void BasicEntity::OnRecycle() {
    Guard("OnRecycle", [&] {
        BasicEntityLogic& logic = RequireLogic();
        logic.OnRecycle();
        // Disabled after the logic's own recycling, so that hook still runs on an enabled
        // component.
        logic.SetEnabled(false);
    }, std::source_location::current());
    // Outside Guard, so the id is reset even when the logic fails, and after it, so the error line
    // still shows the old id.
    m_Id = 0;
}

void BasicEntity::OnShow(const std::any& userData) {
    Guard("OnShow", [&] { RequireLogic().OnShow(userData); }, std::source_location::current());
}

void BasicEntity::OnHide(bool isShutdown, const std::any& userData) {
    Guard("OnHide", [&] {
        RequireLogic().OnHide(isShutdown, userData);
        // Comes after the logic's hook, which can therefore still use the other components.
        DoDesttroyComponent();
    }, std::source_location::current());
}

void BasicEntity::OnAttached(BasicEntity* childEntity, const std::any& userData) {
    const auto info = AttachDataOf(userData);
    Guard("OnAttached", [&] {
        const AttachEntityInfo& data = Require(info);
        RequireLogic().OnAttached(LogicOf(childEntity, "child"), data.ParentTransform(), data.UserData());
    }, std::source_location::current());
}

void BasicEntity::OnDetached(BasicEntity* childEntity, const std::any& userData) {
    // The user data goes through unchanged here; only the attach hooks expect an AttachEntityInfo.
    Guard("OnDetached", [&] { RequireLogic().OnDetached(LogicOf(childEntity, "child"), userData); },
          std::source_location::current());
}

void BasicEntity::OnAttachTo(BasicEntity* parentEntity, const std::any& userData) {
    const auto info = AttachDataOf(userData);
    Guard("OnAttachTo", [&] {
        const AttachEntityInfo& data = Require(info);
        RequireLogic().OnAttachTo(LogicOf(parentEntity, "parent"), data.ParentTransform(), data.UserData());
    }, std::source_location::current());
}

void BasicEntity::OnDetachFrom(BasicEntity* parentEntity, const std::any& userData) {
    Guard("OnDetachFrom", [&] { RequireLogic().OnDetachFrom(LogicOf(parentEntity, "parent"), userData); },
          std::source_location::current());
}

void BasicEntity::OnUpdate(float, float) {}

void BasicEntity::DoDesttroyComponent() {
    for (engine::Component* c : OtherComponents(gameObject())) engine::SceneObject::Destroy(c);
}

// The entity and its logic are left out of the switch, so they stay as they are while the others
// go off and on.
void BasicEntity::DoEnabledComponent(bool benable) {
    for (engine::Component* c : OtherComponents(gameObject())) c->SetEnabled(benable);
}

}  // namespace RKGameKit
