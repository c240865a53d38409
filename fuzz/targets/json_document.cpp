// The document reader every record mapping starts from: jsonmap::ParseDocument against the
// library's own ordered reader of the same text, and written back and read again.
#include <optional>

#include "fuzz_support.h"
#include "json/jsonmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Bytes(data, size);
    std::optional<jsonmap::Json> ours;
    std::string error;
    try {
        ours = jsonmap::ParseDocument(text);
    } catch (const jsonmap::Error& e) {
        error = e.what();
    }
    // The library's reader searches per key, so it is asked only about texts it reads quickly;
    // it also knows no depth limit, which is the one way the two may differ.
    if (size <= 16384) {
        const jsonmap::Json theirs = jsonmap::Json::parse(text.begin(), text.end(), nullptr, false);
        if (ours) {
            FUZZ_CHECK(!theirs.is_discarded(), "we read a text the library refuses");
            FUZZ_CHECK(*ours == theirs, "documents differ");
            FUZZ_CHECK(ours->dump() == theirs.dump(), "key order differs");
        } else if (error.find("nested deeper than") == std::string::npos) {
            FUZZ_CHECK(theirs.is_discarded(), "we refuse a text the library reads: " + error);
        }
    }
    if (ours) {
        const std::string written = ours->dump();
        const jsonmap::Json again = jsonmap::ParseDocument(written);
        FUZZ_CHECK(again == *ours, "written document reads back differently");
    }
    return 0;
}
