#pragma once
// Wall clocks (local and UTC) and date-times as 100-nanosecond ticks since 0001-01-01.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct Culture;

enum class DateTimeKind { Utc, Local };

struct DateTime {
    std::int64_t ticks = 0;  // 100 ns since 0001-01-01 00:00:00 in its own kind's zone
    DateTimeKind kind = DateTimeKind::Utc;

    static constexpr std::int64_t TicksPerMillisecond = 10'000;
    static constexpr std::int64_t TicksPerSecond = 10'000'000;
    static constexpr std::int64_t TicksPerDay = 864'000'000'000;
    static constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;
    static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

    static DateTime Now();     // local
    static DateTime UtcNow();
    // Throws std::out_of_range for a result outside 0001-01-01 .. 9999-12-31 (likewise below).
    static DateTime FromUnixSeconds(std::int64_t seconds, DateTimeKind kind);  // Local: converted to the local zone
    // Throws std::invalid_argument for a field out of its range (month 13, 30 February ...).
    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int millisecond = 0, DateTimeKind kind = DateTimeKind::Utc);
    std::int64_t ToUnixSeconds() const;  // a local value is converted back through the local zone; floors fractions
    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;

    int Year() const; int Month() const; int Day() const;
    int Hour() const; int Minute() const; int Second() const; int Millisecond() const;
    int DayOfWeek() const;  // 0 Sunday .. 6 Saturday
    DateTime AddSeconds(double seconds) const;
    DateTime AddTicks(std::int64_t delta) const;

    // Custom date pattern: yyyy yy MM M dd d HH H hh h mm m ss s fff ff f FFF tt K z, quoted
    // 'text', \x, ':' and '/' as the culture's separators, and other characters as they are.
    // Example "yyyy-MM-dd_HH-mm-ss". A single letter is a standard pattern (d t T g G s u o).
    // Without a culture the device's current culture is used. Throws std::invalid_argument for
    // an unknown standard pattern.
    std::string ToString(std::string_view pattern) const;
    std::string ToString(std::string_view pattern, const Culture& culture) const;

    // Reads text written with a numeric custom pattern (no names, no designators); nullopt when
    // the text does not match or names no valid date.
    static std::optional<DateTime> ParseExact(std::string_view text, std::string_view pattern,
                                              DateTimeKind kind = DateTimeKind::Local);

    friend bool operator==(const DateTime&, const DateTime&) = default;
    friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.ticks <=> b.ticks; }
};

// Tests pin the wall clock; nullopt goes back to the system clock. Value: UTC Unix
// seconds (fractional).
void SetWallClockForTesting(std::optional<double> utcUnixSeconds);
// The wall clock as UTC Unix seconds with fractions (pinned value when set).
double WallClockUnixSeconds();

}  // namespace core
