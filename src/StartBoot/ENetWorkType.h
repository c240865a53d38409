#pragma once
#include <cstdint>
#include <string>

namespace RKGameKit {

// Network type of a service-record address entry; travels in JSON as its integer value.
enum class ENetWorkType : std::int32_t {
    Local = 0,
    Intranet = 1,
    External = 2,
    Custom = 3,
    PreExternal = 4,
};

// The enumerator's name, or the plain number for a value without a name.
std::string ToString(ENetWorkType type);

}  // namespace RKGameKit
