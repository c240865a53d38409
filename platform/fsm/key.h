#pragma once
// A blackboard key that carries the type of its value, so that writing or reading the value as
// another type does not compile:
//
//   inline constexpr fsm::Key<std::string> PackageName{"PackageName"};
//   PackageName.Set(machine, "DefaultPackage");
//   std::string name = PackageName.Get(machine).value_or("");
//
// The key reads what the untyped SetBlackboardValue stored under its name, which a game module
// may have written as plain C types: text also as a `const char*` (null reads as ""), an
// enumeration also as an `int`.
#include <any>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "fsm/fsm.h"

namespace fsm {

template <class T>
class Key {
public:
    explicit constexpr Key(const char* name) : name_(name) {}
    constexpr const char* Name() const { return name_; }

    // Inserts or replaces the key's value. The parameter is not deduced, so a value of another
    // type is converted to T where C++ allows it implicitly, and refused otherwise.
    void Set(StateMachine& machine, std::type_identity_t<T> value) const {
        machine.SetBlackboardValue(name_, std::move(value));
    }
    // The key's value; nothing when it holds a value of another type, and nothing with
    // GetBlackboardValue's warning log when it is absent.
    std::optional<T> Get(const StateMachine& machine) const { return Read(machine.GetBlackboardValue(name_)); }

private:
    static std::optional<T> Read(const std::any& value) {
        if (auto* v = std::any_cast<T>(&value)) return *v;
        if constexpr (std::is_same_v<T, std::string>) {
            if (auto* c = std::any_cast<const char*>(&value)) return std::string(*c ? *c : "");
        } else if constexpr (std::is_enum_v<T>) {
            if (auto* i = std::any_cast<int>(&value)) return static_cast<T>(*i);
        }
        return std::nullopt;
    }

    const char* name_;
};

}  // namespace fsm
