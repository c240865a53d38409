#pragma once
// Base of pooled game objects: a target object wrapped with a name, a lock flag, a priority
// and a last-use time. Derived classes initialise it; the reference pool clears it on release.
#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "Scripts/RKGameKit/ReferencePool.h"
#include "core/time.h"

namespace RKGameKit {

class ObjectBase : public IReference {
public:
    ObjectBase() = default;
    ~ObjectBase() override = default;

    // The smallest date-time: the last-use time of an object not yet initialised.
    static core::DateTime MinLastUseTime() { return core::DateTime{0, core::DateTimeKind::Local}; }

    const std::optional<std::string>& Name() const { return m_Name; }
    const std::any& Target() const { return m_Target; }
    bool Locked() const { return m_Locked; }
    void Locked(bool value) { m_Locked = value; }
    std::int32_t Priority() const { return m_Priority; }
    void Priority(std::int32_t value) { m_Priority = value; }
    virtual bool CustomCanReleaseFlag() const { return true; }
    const core::DateTime& LastUseTime() const { return m_LastUseTime; }

    void Clear() override;

protected:
    // An empty target fails with "Target '<name>' is invalid." and changes nothing.
    void Initialize(std::any target);
    void Initialize(std::optional<std::string> name, std::any target);
    void Initialize(std::optional<std::string> name, std::any target, bool locked);
    void Initialize(std::optional<std::string> name, std::any target, std::int32_t priority);
    void Initialize(std::optional<std::string> name, std::any target, bool locked, std::int32_t priority);

    virtual void OnSpawn() {}
    virtual void OnUnspawn() {}
    virtual void Release(bool isShutdown) = 0;

private:
    std::optional<std::string> m_Name;
    std::any m_Target;
    bool m_Locked = false;
    std::int32_t m_Priority = 0;
    core::DateTime m_LastUseTime = MinLastUseTime();
};

}  // namespace RKGameKit
