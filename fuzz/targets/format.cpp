// Composite formats and number formats: a format text from outside (a profile's line, a
// table's text) applied to one argument of every kind, in the invariant culture and others.
#include <cstring>
#include <stdexcept>

#include "core/format.h"
#include "fuzz_support.h"

namespace {

const core::Culture& CultureOf(std::uint8_t which) {
    static const core::Culture cultures[] = {core::Culture::Invariant(), core::Culture::FromLocaleName("de_DE"),
                                             core::Culture::FromLocaleName("fr_FR"), core::Culture::FromLocaleName("zh_CN"),
                                             core::Culture::FromLocaleName("en_US")};
    return cultures[which % 5];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const std::uint8_t mode = fuzz::TakeByte(input);
    const core::Culture& culture = CultureOf(mode >> 2);
    if ((mode & 3) == 0) {
        const std::vector<core::FormatArg> args = {
            core::FormatArg(std::int64_t{-1234567}), core::FormatArg(std::uint64_t{18446744073709551615u}),
            core::FormatArg(1234.5678), core::FormatArg(-0.15f), core::FormatArg(std::string("公告")),
            core::FormatArg(true), core::FormatArg(core::DateTime::FromParts(2024, 5, 1, 14, 3, 9, 123))};
        try {
            (void)core::FormatArgs(culture, input, args);
        } catch (const std::invalid_argument&) {
        }
        return 0;
    }
    // A value from the first eight bytes, the specifier from the rest.
    std::uint64_t bits = 0;
    const std::size_t n = input.size() < 8 ? input.size() : 8;
    std::memcpy(&bits, input.data(), n);
    const std::string_view spec = input.substr(n);
    try {
        switch (mode & 3) {
            case 1: {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                (void)core::FormatNumber(d, spec, culture);
                (void)core::FormatNumber(static_cast<float>(d), spec, culture);
                break;
            }
            case 2: (void)core::FormatNumber(static_cast<std::int64_t>(bits), spec, culture); break;
            default: (void)core::FormatNumber(bits, spec, culture); break;
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
