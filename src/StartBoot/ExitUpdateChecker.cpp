#include "StartBoot/ExitUpdateChecker.h"

#include <exception>

#include "StartBoot/AppConfig.h"
#include "StartBoot/ExitUpdateVersionEvaluator.h"
#include "StartBoot/ServiceData.h"
#include "assets/asset_manager.h"
#include "assets/package.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time.h"
#include "engine/application.h"
#include "net/web_request.h"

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

struct TextAnswer {
    bool ok = false;
    std::string text;
    std::string error;
};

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
    // Local configuration file.
    std::optional<AppConfig> appConfig;
    {
        auto request = net::WebRequest::GetLocalFile(engine::Application::streamingAssetsPath() + "/service.dat",
                                                     RequestTimeoutSeconds);
        co_await request;
        TextAnswer answer{request->Succeeded(), request->Text(), request->Error()};
        request->Dispose();
        if (!answer.ok) {
            onCompleted(Failed("Read service.dat failed: " + answer.error));
            co_return;
        }
        if (ExitUpdateVersionEvaluator::IsBlank(answer.text)) {
            onCompleted(Failed("service.dat is empty."));
            co_return;
        }
        try {
            appConfig = AppConfig::FromJson(answer.text);
        } catch (const std::exception& e) {
            onCompleted(Failed(std::string("Parse service.dat failed: ") + e.what()));
            co_return;
        }
        if (!appConfig || ExitUpdateVersionEvaluator::IsBlank(appConfig->serviceUrl)) {
            onCompleted(Failed("service.dat serviceUrl is empty."));
            co_return;
        }
    }

    // Remote service record, with the local clock's ticks against caches on the way.
    std::optional<ServiceData> serviceData;
    {
        const std::string& serviceUrl = appConfig->serviceUrl;
        const std::string url = serviceUrl + (serviceUrl.find('?') != std::string::npos ? "&" : "?") + "v=" +
                                std::to_string(core::DateTime::Now().ticks);
        auto request = net::WebRequest::Get(url, RequestTimeoutSeconds);
        co_await request;
        TextAnswer answer{request->Succeeded(), request->Text(), request->Error()};
        request->Dispose();
        if (!answer.ok) {
            onCompleted(Failed("Download ServiceData failed: " + answer.error));
            co_return;
        }
        if (ExitUpdateVersionEvaluator::IsBlank(answer.text)) {
            onCompleted(Failed("Remote ServiceData is empty."));
            co_return;
        }
        try {
            serviceData = ServiceData::FromJson(answer.text);
        } catch (const std::exception& e) {
            onCompleted(Failed(std::string("Parse remote ServiceData failed: ") + e.what()));
            co_return;
        }
        if (!serviceData) {
            onCompleted(Failed("Remote ServiceData parsed to null."));
            co_return;
        }
    }

    onCompleted(ExitUpdateVersionEvaluator::Evaluate(appConfig->shortTs, serviceData->baseVer,
                                                     serviceData->GetClientVersion(), activeResourceVersion));
}

}  // namespace StartBoot
