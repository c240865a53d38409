#pragma once
// One read of the local configuration file "service.dat" and of the remote service record
// it names, for the start-up and for the exit-update check. The fetch says how far it came
// and why it stopped; each caller words the failure in its own texts.
//
//   ServiceRecordOutcome outcome;
//   co_await FetchServiceRecords(ServiceRecordRequest::ForStartup(60), outcome);
//   if (outcome.failure == ServiceRecordFailure::RecordRequestFailed) Show(outcome.error);
#include <optional>
#include <string>

#include "StartBoot/AppConfig.h"
#include "StartBoot/ServiceData.h"
#include "engine/routine.h"

namespace StartBoot {

// Where the fetch stopped, in the order of its steps. `error` holds the request's error
// text for the two request failures and the reader's message for the two parse errors.
enum class ServiceRecordFailure {
    None,                 // both records read
    LocalRequestFailed,   // "service.dat" could not be read
    LocalEmpty,           // its text is empty (only checked when the request asks for it)
    LocalParseError,      // its text is no AppConfig
    NoServiceUrl,         // it holds no record, or the record's serviceUrl is empty
    RecordRequestFailed,  // the service record could not be fetched
    RecordEmpty,          // its text is empty
    RecordParseError,     // its text is no ServiceData
    NoRecord,             // its text is the document null
};

struct ServiceRecordRequest {
    double timeoutSeconds = 60;
    // Text of white space alone counts as empty (the local text, serviceUrl, the record's text).
    bool blankCountsAsEmpty = false;
    // An empty "service.dat" stops the fetch as LocalEmpty before it is parsed.
    bool checkLocalText = false;
    // The "v" stamp joins an address that already has a query with "&" instead of "?".
    bool joinExistingQuery = false;

    // The start-up's step: only an empty record text counts as empty, "{0}?v={1}".
    static ServiceRecordRequest ForStartup(double timeoutSeconds) { return {timeoutSeconds, false, false, false}; }
    // The exit-update check: blanks count as empty everywhere, the stamp joins a query.
    static ServiceRecordRequest ForExitCheck(double timeoutSeconds) { return {timeoutSeconds, true, true, true}; }
};

struct ServiceRecordOutcome {
    ServiceRecordFailure failure = ServiceRecordFailure::None;
    std::string error;
    // What the readers returned (none for the document null); set once that step was reached.
    std::optional<AppConfig> appConfig;
    std::optional<ServiceData> serviceData;
    // The service record's text as it came, when its request succeeded.
    std::string recordText;

    bool Succeeded() const { return failure == ServiceRecordFailure::None; }
    // The local text was read as a record (possibly none): past the three local failures.
    bool AppConfigRead() const;
    // The record's text was read (possibly to none): success or NoRecord.
    bool ServiceDataRead() const;
};

// Runs the fetch as a nested routine: a fresh local request, then, with a serviceUrl, the
// record request stamped with the local clock's ticks, each released once its answer is read.
// `outcome` is reset first and must outlive the routine.
engine::Routine FetchServiceRecords(ServiceRecordRequest request, ServiceRecordOutcome& outcome);

}  // namespace StartBoot
