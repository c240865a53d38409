#pragma once
#include <string_view>

#include "StartBoot/ExitUpdateCheckResult.h"

namespace StartBoot {

class ExitUpdateVersionEvaluator {
public:
    ExitUpdateVersionEvaluator() = delete;

    // Base stamps compared exactly (nothing trimmed): different → BasePackageUpdateRequired;
    // equal → UpToDate when the resource versions are equal, else ResourceUpdateRequired.
    // Any value empty or blank → CheckFailed "Version data is incomplete.".
    static ExitUpdateCheckResult Evaluate(std::string_view appShortTs, std::string_view baseVersion,
                                          std::string_view remoteResourceVersion,
                                          std::string_view activeResourceVersion);

    // Empty, or made only of white space (ASCII and the Unicode space characters).
    static bool IsBlank(std::string_view text);
};

}  // namespace StartBoot
