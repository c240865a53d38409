#pragma once
#include <string>
#include <utility>

#include "StartBoot/ExitUpdateCheckStatus.h"

namespace StartBoot {

// The outcome of one exit-update check; immutable once made.
class ExitUpdateCheckResult {
public:
    ExitUpdateCheckResult(ExitUpdateCheckStatus status, std::string errorMessage, std::string remoteResourceVersion,
                          std::string activeResourceVersion)
        : status_(status),
          errorMessage_(std::move(errorMessage)),
          remoteResourceVersion_(std::move(remoteResourceVersion)),
          activeResourceVersion_(std::move(activeResourceVersion)) {}

    ExitUpdateCheckStatus Status() const { return status_; }
    // Empty unless Status() is CheckFailed.
    const std::string& ErrorMessage() const { return errorMessage_; }
    // Client version of the remote service record.
    const std::string& RemoteResourceVersion() const { return remoteResourceVersion_; }
    // Active version of the asset package.
    const std::string& ActiveResourceVersion() const { return activeResourceVersion_; }

private:
    ExitUpdateCheckStatus status_;
    std::string errorMessage_;
    std::string remoteResourceVersion_;
    std::string activeResourceVersion_;
};

}  // namespace StartBoot
