#include "StartBoot/ServiceRecordFetch.h"

#include <exception>
#include <memory>

#include "StartBoot/ExitUpdateVersionEvaluator.h"
#include "core/time.h"
#include "engine/application.h"
#include "net/web_request.h"

namespace StartBoot {

namespace {

bool Empty(const std::string& text, const ServiceRecordRequest& request) {
    return request.blankCountsAsEmpty ? ExitUpdateVersionEvaluator::IsBlank(text) : text.empty();
}

struct Answer {
    bool ok = false;
    std::string text;
    std::string error;
};

Answer Take(net::WebRequest& done) {
    Answer answer{done.Succeeded(), done.Text(), done.Error()};
    done.Dispose();
    return answer;
}

}  // namespace

bool ServiceRecordOutcome::AppConfigRead() const {
    return failure != ServiceRecordFailure::LocalRequestFailed && failure != ServiceRecordFailure::LocalEmpty &&
           failure != ServiceRecordFailure::LocalParseError;
}

bool ServiceRecordOutcome::ServiceDataRead() const {
    return failure == ServiceRecordFailure::None || failure == ServiceRecordFailure::NoRecord;
}

engine::Routine FetchServiceRecords(ServiceRecordRequest request, ServiceRecordOutcome& outcome) {
    outcome = ServiceRecordOutcome{};
    using F = ServiceRecordFailure;

    Answer local;
    {
        auto file = net::WebRequest::GetLocalFile(engine::Application::streamingAssetsPath() + "/service.dat",
                                                  request.timeoutSeconds);
        co_await file;
        local = Take(*file);
    }
    if (!local.ok) {
        outcome.failure = F::LocalRequestFailed;
        outcome.error = local.error;
        co_return;
    }
    if (request.checkLocalText && Empty(local.text, request)) {
        outcome.failure = F::LocalEmpty;
        co_return;
    }
    try {
        outcome.appConfig = AppConfig::FromJson(local.text);
    } catch (const std::exception& e) {
        outcome.failure = F::LocalParseError;
        outcome.error = e.what();
        co_return;
    }
    if (!outcome.appConfig || Empty(outcome.appConfig->serviceUrl, request)) {
        outcome.failure = F::NoServiceUrl;
        co_return;
    }

    // The local clock's ticks change with every run, so no cache on the way answers.
    const std::string& serviceUrl = outcome.appConfig->serviceUrl;
    const bool hasQuery = request.joinExistingQuery && serviceUrl.find('?') != std::string::npos;
    const std::string url = serviceUrl + (hasQuery ? "&" : "?") + "v=" + std::to_string(core::DateTime::Now().ticks);
    Answer remote;
    {
        auto record = net::WebRequest::Get(url, request.timeoutSeconds);
        co_await record;
        remote = Take(*record);
    }
    if (!remote.ok) {
        outcome.failure = F::RecordRequestFailed;
        outcome.error = remote.error;
        co_return;
    }
    outcome.recordText = std::move(remote.text);
    if (Empty(outcome.recordText, request)) {
        outcome.failure = F::RecordEmpty;
        co_return;
    }
    try {
        outcome.serviceData = ServiceData::FromJson(outcome.recordText);
    } catch (const std::exception& e) {
        outcome.failure = F::RecordParseError;
        outcome.error = e.what();
        co_return;
    }
    if (!outcome.serviceData) outcome.failure = F::NoRecord;
}

}  // namespace StartBoot
