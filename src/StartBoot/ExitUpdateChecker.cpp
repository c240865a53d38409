#include "StartBoot/ExitUpdateChecker.h"

#include <exception>

#include "StartBoot/ExitUpdateVersionEvaluator.h"
#include "StartBoot/ServiceRecordFetch.h"
#include "assets/asset_manager.h"
#include "assets/package.h"
#include "core/format.h"
#include "core/log.h"

namespace StartBoot {

namespace {

ExitUpdateChecker::PackageVersionLookup lookupForTesting;

// The one call site that asks the asset manager for a package's active version.
std::optional<std::string> ActivePackageVersion(const std::string& packageName) {
    if (lookupForTesting) return lookupForTesting(packageName);
    const auto package = assets::AssetManager::TryGetPackage(packageName);
    if (!package) return std::nullopt;
    return package->GetPackageVersion();
}

}  // namespace

void ExitUpdateChecker::SetPackageVersionLookupForTesting(PackageVersionLookup lookup) {
    lookupForTesting = std::move(lookup);
}

ExitUpdateCheckResult ExitUpdateChecker::Failed(std::string message) {
    return {ExitUpdateCheckStatus::CheckFailed, std::move(message), "", ""};
}

engine::Routine ExitUpdateChecker::Check(std::string packageName, Callback onCompleted) {
    auto report = [&onCompleted](const ExitUpdateCheckResult& result) {
        if (onCompleted) onCompleted(result);
    };
    // Only the lookup is guarded: an error thrown by the caller's callback must not come back
    // as a second report.
    std::string active;
    std::optional<ExitUpdateCheckResult> packageFailure;
    try {
        const auto version = ActivePackageVersion(packageName);
        if (!version)
            packageFailure = Failed("package not found: " + packageName);
        else if (ExitUpdateVersionEvaluator::IsBlank(*version))
            packageFailure = Failed("package version is empty: " + packageName);
        else
            active = *version;
    } catch (const std::exception& e) {
        packageFailure = Failed(std::string("Read active package version failed: ") + e.what());
    }
    if (packageFailure) {
        report(*packageFailure);
        co_return;
    }

    for (int attempt = 1;; ++attempt) {
        std::optional<ExitUpdateCheckResult> result;
        co_await CheckOnce(active, [&result](const ExitUpdateCheckResult& r) { result = r; });
        if (!result) result = Failed("Exit update check completed without a result.");
        if (result->Status() != ExitUpdateCheckStatus::CheckFailed) {
            report(*result);
            co_return;
        }
        core::Log::Warning(core::FormatInvariant("[ExitUpdateChecker] attempt {0}/{1} failed: {2}", attempt,
                                                 MaxRetryCount, result->ErrorMessage()));
        if (attempt >= MaxRetryCount) {
            report(*result);
            co_return;
        }
    }
}

engine::Routine ExitUpdateChecker::CheckOnce(std::string activeResourceVersion, Callback onCompleted) {
    // Fresh copies of both documents on every attempt.
    ServiceRecordOutcome fetched;
    co_await FetchServiceRecords(ServiceRecordRequest::ForExitCheck(RequestTimeoutSeconds), fetched);
    using F = ServiceRecordFailure;
    switch (fetched.failure) {
        case F::None:
            onCompleted(ExitUpdateVersionEvaluator::Evaluate(fetched.appConfig->shortTs, fetched.serviceData->baseVer,
                                                             fetched.serviceData->GetClientVersion(),
                                                             activeResourceVersion));
            break;
        case F::LocalRequestFailed: onCompleted(Failed("Read service.dat failed: " + fetched.error)); break;
        case F::LocalEmpty: onCompleted(Failed("service.dat is empty.")); break;
        case F::LocalParseError: onCompleted(Failed("Parse service.dat failed: " + fetched.error)); break;
        case F::NoServiceUrl: onCompleted(Failed("service.dat serviceUrl is empty.")); break;
        case F::RecordRequestFailed: onCompleted(Failed("Download ServiceData failed: " + fetched.error)); break;
        case F::RecordEmpty: onCompleted(Failed("Remote ServiceData is empty.")); break;
        case F::RecordParseError: onCompleted(Failed("Parse remote ServiceData failed: " + fetched.error)); break;
        case F::NoRecord: onCompleted(Failed("Remote ServiceData parsed to null.")); break;
    }
}

}  // namespace StartBoot
