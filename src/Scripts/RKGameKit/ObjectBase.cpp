/*
 * Fills and empties the fields of a pooled object. The shorter Initialize overloads add defaults
 * (empty name, unlocked, priority 0) and end in the four-argument one, which checks the target and
 * stamps the time. Clear restores the state of an object not yet initialised.
 */
#include "Scripts/RKGameKit/ObjectBase.h"

#include <stdexcept>

namespace RKGameKit {

void ObjectBase::Initialize(std::any target) { Initialize(std::string(), std::move(target), false, 0); }

void ObjectBase::Initialize(std::optional<std::string> name, std::any target) {
    Initialize(std::move(name), std::move(target), false, 0);
}

void ObjectBase::Initialize(std::optional<std::string> name, std::any target, bool locked) {
    Initialize(std::move(name), std::move(target), locked, 0);
}

// The third argument's type picks the overload: true sets the lock, 5 sets the priority.
void ObjectBase::Initialize(std::optional<std::string> name, std::any target, std::int32_t priority) {
    Initialize(std::move(name), std::move(target), false, priority);
}

void ObjectBase::Initialize(std::optional<std::string> name, std::any target, bool locked, std::int32_t priority) {
    // Tests only for an empty any; one that holds a null pointer passes.
    if (!target.has_value()) throw std::invalid_argument("Target '" + name.value_or(std::string()) + "' is invalid.");
    // A missing name is stored as empty text, so Name() has a value from here until Clear.
    m_Name = name ? std::move(*name) : std::string();
    m_Target = std::move(target);
    m_Locked = locked;
    m_Priority = priority;
    m_LastUseTime = core::DateTime::Now();
}

void ObjectBase::Clear() {
    m_Name.reset();
    m_Target.reset();
    m_Locked = false;
    m_Priority = 0;
    m_LastUseTime = MinLastUseTime();
}

}  // namespace RKGameKit
