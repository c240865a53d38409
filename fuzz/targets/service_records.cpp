// The local "service.dat" and the remote service record: read, used as start-up uses them,
// written back and read again.
#include <stdexcept>

#include "StartBoot/AppConfig.h"
#include "StartBoot/ServiceData.h"
#include "fuzz_support.h"

namespace {

// Takes the reader as a parameter so that both passes use the same one. Only the first pass may
// throw or give no record; the second reads our own output outside the try, so an error there ends
// the run. Comparing texts means T needs no equality operator.
template <class T, class Read>
void RoundTrip(std::string_view text, Read read) {
    std::optional<T> record;
    try {
        record = read(text);
    } catch (const jsonmap::Error&) {
        return;  // the documented failure
    }
    if (!record) return;
    const std::string written = jsonmap::ToJsonText(*record);
    const std::optional<T> again = read(written);
    FUZZ_CHECK(again.has_value(), "a written record reads as null");
    FUZZ_CHECK(jsonmap::ToJsonText(*again) == written, "a written record reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::Bytes(data, size);
    const std::uint8_t which = fuzz::TakeByte(text);
    if (which & 1) {
        RoundTrip<StartBoot::AppConfig>(text, [](std::string_view t) { return StartBoot::AppConfig::FromJson(t); });
        return 0;
    }
    RoundTrip<StartBoot::ServiceData>(text, [](std::string_view t) { return StartBoot::ServiceData::FromJson(t); });
    std::optional<StartBoot::ServiceData> record;
    try {
        // Parsed afresh because RoundTrip keeps its record to itself, and the getters below need
        // one.
        record = StartBoot::ServiceData::FromJson(text);
    } catch (const jsonmap::Error&) {
        return 0;
    }
    if (!record) return 0;
    (void)record->GetClientVersion();
    // Types 0 to 4 are tried; one without an entry yields null and is skipped. An enumerator above
    // 4 would need this bound raised.
    for (int type = 0; type <= 4; ++type) {
        const auto t = static_cast<RKGameKit::ENetWorkType>(type);
        if (const StartBoot::ServerUrl* entry = record->GetServerUrl(t)) {
            FUZZ_CHECK(entry->serverType == t, "the entry found is of another type");
            (void)record->GetCdnUrl(t);
            (void)record->GetLoginUrl(t);
            // Only GetWebUrl may throw invalid_argument; from the two calls above it would end the
            // run.
            try {
                (void)record->GetWebUrl(t);
            } catch (const std::invalid_argument&) {
                // a Custom entry whose login address is not absolute
            }
        }
    }
    return 0;
}
