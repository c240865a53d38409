#pragma once
#include <cstdint>

namespace StartBoot {

enum class ExitUpdateCheckStatus : std::int32_t {
    UpToDate = 0,
    ResourceUpdateRequired = 1,
    BasePackageUpdateRequired = 2,
    CheckFailed = 3,
};

}  // namespace StartBoot
