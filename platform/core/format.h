#pragma once
// Composite formatting as the system writes it: "{0}", "{0:F1}", "{0:f0}", "{0:0}",
// "{0:N0}", "{1,5}" with the invariant or the device's current culture.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core {

// Number symbols of a culture. Invariant: '.' decimal, ',' group.
struct Culture {
    std::string name;              // "" for the invariant culture, e.g. "de-DE"
    std::string decimalSeparator = ".";
    std::string groupSeparator = ",";

    static const Culture& Invariant();
    // The device's culture, read once from LC_ALL / LC_NUMERIC / LANG (de_DE.UTF-8 → "de-DE"
    // with "," and "."); unknown or "C"/"POSIX" gives the invariant symbols.
    static const Culture& Current();
    // Tests replace the device's culture; pass nullptr to go back to the environment's.
    static void SetCurrentForTesting(const Culture* culture);
};

using FormatArg = std::variant<std::int64_t, std::uint64_t, double, std::string, bool>;

// Rounds half to even (12.5 → 12, 37.5 → 38), as shown whole numbers are rounded.
double RoundHalfEven(double value);

// One value with a standard or custom numeric format ("F2", "N0", "0", "0.00", "" ...).
// "F"/"N" round half away from zero at the given digits, like the format itself does.
std::string FormatNumber(double value, std::string_view spec, const Culture& culture);
std::string FormatNumber(std::int64_t value, std::string_view spec, const Culture& culture);

// Composite format. Throws std::invalid_argument for a malformed format or an index with no
// argument. "{{" and "}}" are literal braces. Texts ignore the numeric specifier; booleans
// print as "True"/"False".
std::string FormatArgs(const Culture& culture, std::string_view format, const std::vector<FormatArg>& args);

namespace detail {
template <class T>
FormatArg ToArg(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return FormatArg(v);
    else if constexpr (std::is_floating_point_v<T>) return FormatArg(static_cast<double>(v));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return FormatArg(static_cast<std::int64_t>(v));
    else if constexpr (std::is_integral_v<T>) return FormatArg(static_cast<std::uint64_t>(v));
    else if constexpr (std::is_enum_v<T>) return FormatArg(static_cast<std::int64_t>(v));
    else return FormatArg(std::string(v));
}
}  // namespace detail

// The device's current culture, as the system's composite formats are by default.
template <class... A>
std::string Format(std::string_view format, const A&... args) {
    return FormatArgs(Culture::Current(), format, {detail::ToArg(args)...});
}
template <class... A>
std::string FormatInvariant(std::string_view format, const A&... args) {
    return FormatArgs(Culture::Invariant(), format, {detail::ToArg(args)...});
}

}  // namespace core
