// Date patterns: a date-time from the first eight bytes written with the pattern that
// follows; and text read back with a pattern (text and pattern split at the first NUL).
#include <cstring>
#include <stdexcept>

#include "core/format.h"
#include "core/time.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const std::uint8_t mode = fuzz::TakeByte(input);
    if (mode & 1) {
        const auto parts = fuzz::Split(input, '\0', 2);
        const auto kind = (mode & 2) ? core::DateTimeKind::Utc : core::DateTimeKind::Local;
        const auto parsed = core::DateTime::ParseExact(parts[0], parts[1], kind);
        if (parsed) FUZZ_CHECK(parsed->ticks >= 0 && parsed->ticks <= core::DateTime::MaxTicks, "a date outside the calendar");
        return 0;
    }
    std::uint64_t bits = 0;
    const std::size_t n = input.size() < 8 ? input.size() : 8;
    std::memcpy(&bits, input.data(), n);
    core::DateTime dt;
    dt.ticks = static_cast<std::int64_t>(bits % static_cast<std::uint64_t>(core::DateTime::MaxTicks + 1));
    dt.kind = (mode & 2) ? core::DateTimeKind::Utc : core::DateTimeKind::Local;
    const core::Culture culture = (mode & 4) ? core::Culture::FromLocaleName("de_DE") : core::Culture::Invariant();
    try {
        (void)dt.ToString(input.substr(n), culture);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
        // a local reading of a time at the ends of the calendar
    }
    return 0;
}
