#pragma once
#include <functional>
#include <optional>
#include <string>

#include "StartBoot/ExitUpdateCheckResult.h"
#include "engine/routine.h"

namespace StartBoot {

// Tells the game layer whether the installed base package and the active resource package
// are still what the service announces. Reads fresh copies of "service.dat" and of the
// remote service record on every attempt.
class ExitUpdateChecker {
public:
    ExitUpdateChecker() = delete;

    static constexpr int MaxRetryCount = 3;
    static constexpr int RequestTimeoutSeconds = 60;

    using Callback = std::function<void(const ExitUpdateCheckResult&)>;

    // A routine for the caller to run; it calls onCompleted exactly once (an empty callback
    // drops the result). Failures of the two documents are tried up to MaxRetryCount times.
    static engine::Routine Check(std::string packageName, Callback onCompleted);

    // Where the active version of a package comes from: nullopt when there is no such
    // package; may throw. Tests replace it; an empty function goes back to the asset manager.
    using PackageVersionLookup = std::function<std::optional<std::string>(const std::string& packageName)>;
    static void SetPackageVersionLookupForTesting(PackageVersionLookup lookup);

private:
    static engine::Routine CheckOnce(std::string activeResourceVersion, Callback onCompleted);
    static ExitUpdateCheckResult Failed(std::string message);
};

}  // namespace StartBoot
