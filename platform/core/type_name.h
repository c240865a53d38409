#pragma once
// The readable name of a C++ type, namespaces included ("StartBoot::FsmStartGame"), as the
// compiler's ABI spells it out; the raw mangled name when it cannot be spelt out.
#include <string>
#include <typeindex>
#include <typeinfo>

namespace core {

std::string TypeName(const std::type_info& type);
std::string TypeName(std::type_index type);
template <class T> std::string TypeName() { return TypeName(typeid(T)); }

}  // namespace core
