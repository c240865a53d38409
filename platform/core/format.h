#pragma once
// Composite formatting as the system writes it: "{0}", "{0:F1}", "{0:f0}", "{0:0}",
// "{0:N0}", "{1,5}", "{0:yyyy-MM-dd HH:mm:ss}" with the invariant or the device's current culture.
#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/time.h"

namespace core {

// Number and date symbols of a culture. Invariant: '.' decimal, ',' group.
struct Culture {
    std::string name;              // "" for the invariant culture, e.g. "de-DE"
    std::string decimalSeparator = ".";
    std::string groupSeparator = ",";
    std::string percentSuffix = " %";          // after the number in "P"
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
    std::string shortDatePattern = "MM/dd/yyyy";
    std::string shortTimePattern = "HH:mm";
    std::string longTimePattern = "HH:mm:ss";

    static const Culture& Invariant();
    // The device's culture, read once from LC_ALL / LC_NUMERIC / LANG (de_DE.UTF-8 → "de-DE"
    // with "," and "."); unknown or "C"/"POSIX" gives the invariant symbols.
    static const Culture& Current();
    // Builds the culture for a locale name ("fr_FR.UTF-8", "de-DE", "zh", "C"); languages
    // this layer does not know get the invariant symbols under their own name.
    static Culture FromLocaleName(std::string_view locale);
    // What Current() reads once: the first set of LC_ALL, LC_NUMERIC, LANG, read now.
    static Culture FromEnvironment();
    // Tests replace the device's culture; pass nullptr to go back to the environment's.
    static void SetCurrentForTesting(const Culture* culture);
};

using FormatArg = std::variant<std::int64_t, std::uint64_t, double, float, std::string, bool, DateTime>;

// Rounds half to even (12.5 → 12, 37.5 → 38), as shown whole numbers are rounded.
double RoundHalfEven(double value);

// One value with a standard or custom numeric format ("F2", "N0", "D3", "P1", "X", "G",
// "R", "0", "0.00", "#,##0", "" ...). A double is taken at 15 significant digits (a float at 7)
// and then rounded half away from zero at the digits the format shows, so 0.15 "F1" is "0.2"
// and 2.345 "F2" is "2.35"; a result that rounds to zero carries no minus sign. Throws
// std::invalid_argument for a standard format that does not apply ("D2" of a double, "Q").
std::string FormatNumber(double value, std::string_view spec, const Culture& culture);
std::string FormatNumber(float value, std::string_view spec, const Culture& culture);
std::string FormatNumber(std::int64_t value, std::string_view spec, const Culture& culture);
std::string FormatNumber(std::uint64_t value, std::string_view spec, const Culture& culture);

// Composite format. Throws std::invalid_argument for a malformed format or an index with no
// argument. "{{" and "}}" are literal braces. Texts ignore the numeric specifier; booleans
// print as "True"/"False"; date-times take date patterns.
std::string FormatArgs(const Culture& culture, std::string_view format, const std::vector<FormatArg>& args);

namespace detail {
template <class T>
FormatArg ToArg(const T& v) {
    // A type (or enumeration) with a ToString found by argument lookup prints that text.
    if constexpr (requires { { ToString(v) } -> std::convertible_to<std::string>; }) return FormatArg(std::string(ToString(v)));
    else if constexpr (std::is_same_v<T, bool>) return FormatArg(v);
    else if constexpr (std::is_same_v<T, char>) return FormatArg(std::string(1, v));
    else if constexpr (std::is_same_v<T, float>) return FormatArg(v);
    else if constexpr (std::is_floating_point_v<T>) return FormatArg(static_cast<double>(v));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return FormatArg(static_cast<std::int64_t>(v));
    else if constexpr (std::is_integral_v<T>) return FormatArg(static_cast<std::uint64_t>(v));
    else if constexpr (std::is_enum_v<T>) return FormatArg(static_cast<std::int64_t>(v));
    else if constexpr (std::is_same_v<T, DateTime>) return FormatArg(v);
    else if constexpr (std::is_same_v<T, FormatArg>) return v;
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
template <class... A>
std::string FormatWith(const Culture& culture, std::string_view format, const A&... args) {
    return FormatArgs(culture, format, {detail::ToArg(args)...});
}

}  // namespace core
