#pragma once
// Wall clocks (local and UTC) and date-times as 100-nanosecond ticks since 0001-01-01.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class DateTimeKind { Utc, Local };

struct DateTime {
    std::int64_t ticks = 0;  // 100 ns since 0001-01-01 00:00:00 in its own kind's zone
    DateTimeKind kind = DateTimeKind::Utc;

    static constexpr std::int64_t TicksPerSecond = 10'000'000;
    static constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;

    static DateTime Now();     // local
    static DateTime UtcNow();
    static DateTime FromUnixSeconds(std::int64_t seconds, DateTimeKind kind);  // Local: converted to the local zone
    std::int64_t ToUnixSeconds() const;  // a local value is converted back through the local zone

    int Year() const; int Month() const; int Day() const;
    int Hour() const; int Minute() const; int Second() const; int Millisecond() const;
    DateTime AddSeconds(double seconds) const;

    // Custom date pattern: yyyy yy MM M dd d HH H hh h mm m ss s fff ff f tt, quoted 'text',
    // \x, and other characters as they are. Example "yyyy-MM-dd_HH-mm-ss".
    std::string ToString(std::string_view pattern) const;

    friend bool operator==(const DateTime&, const DateTime&) = default;
    friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.ticks <=> b.ticks; }
};

// Tests pin the wall clock; nullopt goes back to the system clock. Value: UTC Unix
// seconds (fractional).
void SetWallClockForTesting(std::optional<double> utcUnixSeconds);

}  // namespace core
