#include "StartBoot/ENetWorkType.h"

namespace RKGameKit {

std::string ToString(ENetWorkType type) {
    switch (type) {
        case ENetWorkType::Local: return "Local";
        case ENetWorkType::Intranet: return "Intranet";
        case ENetWorkType::External: return "External";
        case ENetWorkType::Custom: return "Custom";
        case ENetWorkType::PreExternal: return "PreExternal";
    }
    return std::to_string(static_cast<std::int32_t>(type));
}

}  // namespace RKGameKit
