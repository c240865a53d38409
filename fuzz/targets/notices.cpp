// The maintenance notice and the announcement lists, read as the client reads them (the
// announcement manager matches keys in any letter case), then evaluated and written back.
#include <vector>

#include "StartBoot/MaintenanceData.h"
#include "StartBoot/Notice/NoticeInfo.h"
#include "fuzz_support.h"

// The low bit of the first byte picks one maintenance notice (odd) or a whole announcement list
// (even), and the remaining bytes are its JSON. Either way the record is parsed, queried, written
// and parsed again, and the second writing must equal the first. Comparing two writings keeps the
// input's own spacing out of the check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::Bytes(data, size);
    const std::uint8_t which = fuzz::TakeByte(text);
    if (which & 1) {
        std::optional<StartBoot::MaintenanceData> notice;
        try {
            notice = StartBoot::MaintenanceData::FromJson(text);
        } catch (const jsonmap::Error&) {
            return 0;
        }
        if (!notice) return 0;
        (void)notice->IsValid();
        const std::string written = jsonmap::ToJsonText(*notice);
        const auto again = StartBoot::MaintenanceData::FromJson(written);
        FUZZ_CHECK(again && jsonmap::ToJsonText(*again) == written, "a written notice reads back differently");
        return 0;
    }
    std::vector<Quorvane::NoticeInfo> list;
    try {
        list = jsonmap::FromJson<std::vector<Quorvane::NoticeInfo>>(jsonmap::ParseDocument(text),
                                                                    jsonmap::Options{.ignoreCase = true});
    } catch (const jsonmap::Error&) {
        return 0;
    }
    for (const auto& notice : list) (void)notice.GetContentText();
    const std::string written = jsonmap::ToJsonText(list);
    // This second read is outside the try and passes no ignoreCase option, so keys we wrote
    // ourselves must be accepted without it, and a jsonmap::Error here ends the run.
    const auto again = jsonmap::ParseArray<Quorvane::NoticeInfo>(written);
    FUZZ_CHECK(again && jsonmap::ToJsonText(*again) == written, "a written list reads back differently");
    return 0;
}
