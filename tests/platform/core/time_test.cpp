#include "core/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "core/format.h"

namespace {

using core::DateTime;
using core::DateTimeKind;

// Fixes the local zone for a test and puts the previous one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        core::SetWallClockForTesting(std::nullopt);
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(DateTime, TicksOfKnownDates) {
    // Ticks of 2027-01-01 00:00:00 UTC: 739,981 days of 864,000,000,000 ticks.
    EXPECT_EQ(DateTime::FromParts(2027, 1, 1).ticks, 639'343'584'000'000'000);
    EXPECT_EQ(DateTime::FromUnixSeconds(1'798'761'600, DateTimeKind::Utc).ticks, 639'343'584'000'000'000);
    EXPECT_EQ(DateTime::FromParts(1970, 1, 1).ticks, DateTime::UnixEpochTicks);
    EXPECT_EQ(DateTime::FromParts(1, 1, 1).ticks, 0);
    EXPECT_EQ(DateTime::FromParts(9999, 12, 31, 23, 59, 59, 999).ticks + 9'999, DateTime::MaxTicks);
    EXPECT_EQ(DateTime::FromParts(2024, 5, 1, 14, 3, 9).ToUnixSeconds(), 1'714'572'189);
}

TEST(DateTime, FieldsRoundTrip) {
    struct Row {
        int y, mo, d, h, mi, s, ms, dow;
    };
    const Row rows[] = {
        {1, 1, 1, 0, 0, 0, 0, 1},          {1900, 2, 28, 23, 59, 59, 999, 3}, {1900, 3, 1, 0, 0, 0, 0, 4},
        {2000, 2, 29, 12, 0, 0, 500, 2},   {2024, 2, 29, 1, 2, 3, 4, 4},      {2024, 5, 1, 14, 3, 9, 123, 3},
        {1969, 12, 31, 23, 59, 59, 0, 3},  {9999, 12, 31, 23, 59, 59, 999, 5},
    };
    for (const Row& r : rows) {
        DateTime dt = DateTime::FromParts(r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms);
        EXPECT_EQ(dt.Year(), r.y);
        EXPECT_EQ(dt.Month(), r.mo);
        EXPECT_EQ(dt.Day(), r.d);
        EXPECT_EQ(dt.Hour(), r.h);
        EXPECT_EQ(dt.Minute(), r.mi);
        EXPECT_EQ(dt.Second(), r.s);
        EXPECT_EQ(dt.Millisecond(), r.ms);
        EXPECT_EQ(dt.DayOfWeek(), r.dow) << r.y << "-" << r.mo << "-" << r.d;
    }
    EXPECT_THROW(DateTime::FromParts(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(DateTime::FromParts(1900, 2, 29), std::invalid_argument);
    EXPECT_THROW(DateTime::FromParts(2024, 13, 1), std::invalid_argument);
    EXPECT_THROW(DateTime::FromParts(0, 1, 1), std::invalid_argument);
    EXPECT_THROW(DateTime::FromParts(2024, 1, 1, 24), std::invalid_argument);
}

TEST(DateTime, UnixSecondsAndRange) {
    EXPECT_EQ(DateTime::FromUnixSeconds(-1, DateTimeKind::Utc).ToString("yyyy-MM-dd HH:mm:ss"), "1969-12-31 23:59:59");
    DateTime fractional = DateTime::FromUnixSeconds(-1, DateTimeKind::Utc).AddSeconds(0.5);
    EXPECT_EQ(fractional.ToUnixSeconds(), -1);  // floors toward the earlier second
    EXPECT_EQ(fractional.Millisecond(), 500);
    EXPECT_EQ(DateTime::FromParts(2024, 1, 1).AddSeconds(-0.25).ToString("yyyy-MM-dd HH:mm:ss.fff"), "2023-12-31 23:59:59.750");
    EXPECT_THROW(DateTime::FromUnixSeconds(400'000'000'000, DateTimeKind::Utc), std::out_of_range);
    EXPECT_THROW(DateTime::FromUnixSeconds(-62'135'596'801, DateTimeKind::Utc), std::out_of_range);
    EXPECT_NO_THROW(DateTime::FromUnixSeconds(-62'135'596'800, DateTimeKind::Utc));
    EXPECT_THROW(DateTime{DateTime::MaxTicks}.AddSeconds(1), std::out_of_range);
    EXPECT_THROW(DateTime{0}.AddTicks(-1), std::out_of_range);
    EXPECT_THROW(DateTime{0}.AddSeconds(1e300), std::out_of_range);
}

TEST(DateTime, LocalZone) {
    ZoneGuard zone("XST-8");  // eight hours east of UTC, no daylight saving
    DateTime local = DateTime::FromUnixSeconds(0, DateTimeKind::Local);
    EXPECT_EQ(local.kind, DateTimeKind::Local);
    EXPECT_EQ(local.ToString("yyyy-MM-dd HH:mm:ss"), "1970-01-01 08:00:00");
    EXPECT_EQ(local.ToUnixSeconds(), 0);
    EXPECT_EQ(local.ToUniversalTime(), DateTime::FromUnixSeconds(0, DateTimeKind::Utc));
    EXPECT_EQ(DateTime::FromUnixSeconds(0, DateTimeKind::Utc).ToLocalTime(), local);
    EXPECT_EQ(local.ToString("%K"), "+08:00");
    EXPECT_EQ(DateTime::FromUnixSeconds(0, DateTimeKind::Utc).ToString("%K"), "Z");
}

TEST(DateTime, LocalZoneWithDaylightSaving) {
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    DateTime summer = DateTime::FromUnixSeconds(1'714'572'189, DateTimeKind::Local);  // 2024-05-01 14:03:09 UTC
    EXPECT_EQ(summer.ToString("yyyy-MM-dd HH:mm:ss"), "2024-05-01 16:03:09");
    EXPECT_EQ(summer.ToUnixSeconds(), 1'714'572'189);
    DateTime winter = DateTime::FromUnixSeconds(1'704'067'200, DateTimeKind::Local);  // 2024-01-01 00:00 UTC
    EXPECT_EQ(winter.ToString("yyyy-MM-dd HH:mm"), "2024-01-01 01:00");
    EXPECT_EQ(winter.ToUnixSeconds(), 1'704'067'200);
}

TEST(DateTime, PinnedWallClock) {
    ZoneGuard zone("XST-8");
    core::SetWallClockForTesting(1'714'572'189.25);
    EXPECT_EQ(DateTime::UtcNow().ticks, DateTime::UnixEpochTicks + 1'714'572'189LL * DateTime::TicksPerSecond + 2'500'000);
    EXPECT_EQ(DateTime::UtcNow().kind, DateTimeKind::Utc);
    DateTime now = DateTime::Now();
    EXPECT_EQ(now.kind, DateTimeKind::Local);
    EXPECT_EQ(now.ToString("yyyy-MM-dd_HH-mm-ss.fff"), "2024-05-01_22-03-09.250");
    EXPECT_EQ(core::WallClockUnixSeconds(), 1'714'572'189.25);
    core::SetWallClockForTesting(std::nullopt);
    EXPECT_GT(DateTime::UtcNow().Year(), 2020);
}

TEST(DateTime, Patterns) {
    const core::Culture& inv = core::Culture::Invariant();
    const DateTime dt = DateTime::FromParts(2024, 5, 1, 14, 3, 9, 123);
    const DateTime midnight = DateTime::FromParts(2024, 5, 1);
    const std::tuple<DateTime, const char*, const char*> cases[] = {
        {dt, "yyyy-MM-dd_HH-mm-ss", "2024-05-01_14-03-09"},
        {dt, "yyyy-MM-dd HH:mm:ss", "2024-05-01 14:03:09"},
        {dt, "yyyyMMdd_HHmmss", "20240501_140309"},
        {dt, "M/d/yy h:mm tt", "5/1/24 2:03 PM"},
        {midnight, "h tt t", "12 AM A"},
        {dt, "HH:mm:ss.fff ff f", "14:03:09.123 12 1"},
        {midnight, "HH:mm:ss.FFF", "00:00:00"},
        {dt, "ss.FFFF", "09.123"},
        {dt, "'at' HH\\h \"q\"", "at 14h q"},
        {dt, "ddd dddd MMM MMMM", "Wed Wednesday May May"},
        {dt, "yyyyy y", "02024 24"},
        {dt, "%d", "1"},
        {dt, "s", "2024-05-01T14:03:09"},
        {dt, "o", "2024-05-01T14:03:09.1230000Z"},
        {dt, "G", "05/01/2024 14:03:09"},
        {dt, "d", "05/01/2024"},
    };
    for (const auto& [value, pattern, expected] : cases) EXPECT_EQ(value.ToString(pattern, inv), expected) << pattern;

    const core::Culture de = core::Culture::FromLocaleName("de_DE");
    EXPECT_EQ(dt.ToString("dd/MM/yyyy", de), "01.05.2024");
    EXPECT_EQ(dt.ToString("G", de), "01.05.2024 14:03:09");
    EXPECT_EQ(dt.ToString("G", core::Culture::FromLocaleName("en_US")), "5/1/2024 2:03:09 PM");
    EXPECT_EQ(dt.ToString("tt", core::Culture::FromLocaleName("zh_CN")), "下午");
    EXPECT_THROW(dt.ToString("Q", inv), std::invalid_argument);
    EXPECT_THROW(dt.ToString("'open", inv), std::invalid_argument);
    EXPECT_THROW(dt.ToString("ffffffff", inv), std::invalid_argument);
}

TEST(DateTime, ParseExact) {
    auto parsed = DateTime::ParseExact("2024-05-01 14:03:09", "yyyy-MM-dd HH:mm:ss", DateTimeKind::Utc);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, DateTime::FromParts(2024, 5, 1, 14, 3, 9));
    auto withFraction = DateTime::ParseExact("2024-05-01_14-03-09.25", "yyyy-MM-dd_HH-mm-ss.ff", DateTimeKind::Local);
    ASSERT_TRUE(withFraction.has_value());
    EXPECT_EQ(withFraction->kind, DateTimeKind::Local);
    EXPECT_EQ(withFraction->Millisecond(), 250);
    EXPECT_EQ(DateTime::ParseExact("5/1/2024", "M/d/yyyy")->Day(), 1);
    for (const char* bad : {"2024-13-01 00:00:00", "2023-02-29 00:00:00", "2024-05-01", "2024-05-01 14:03:09x",
                            "2024-05-01T14:03:09", "24-05-01 14:03:09", "2024-05-01 14:03:9a", ""}) {
        EXPECT_FALSE(DateTime::ParseExact(bad, "yyyy-MM-dd HH:mm:ss").has_value()) << bad;
    }
    EXPECT_FALSE(DateTime::ParseExact("May 2024", "MMM yyyy").has_value());
}

// Long runs of characters that are not pattern letters are copied (or matched) as they stand,
// next to runs that are.
TEST(DateTime, LongLiteralRuns) {
    const core::Culture& inv = core::Culture::Invariant();
    const DateTime dt = DateTime::FromParts(2024, 5, 1, 14, 3, 9);
    const std::string dashes(20000, '-');
    const std::string colons(3000, ':');
    EXPECT_EQ(dt.ToString(dashes + "yyyy" + dashes, inv), dashes + "2024" + dashes);
    EXPECT_EQ(dt.ToString("HH" + colons + "mm", inv), "14" + colons + "03");
    EXPECT_EQ(dt.ToString(std::string(5000, 'K'), core::Culture::Invariant()), std::string(5000, 'Z'));
    const std::string year(12, 'y');
    EXPECT_EQ(dt.ToString(year, inv), "000000002024");
    auto parsed = DateTime::ParseExact(dashes + "2024" + dashes + "05", dashes + "yyyy" + dashes + "MM");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Month(), 5);
    EXPECT_FALSE(DateTime::ParseExact(dashes + "2024", dashes + "-yyyy").has_value());
}

}  // namespace
