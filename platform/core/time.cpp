/*
 * Keeps a date-time as a count of 100 ns ticks since 0001-01-01 together with a kind, and converts
 * it to and from calendar fields, Unix seconds, local time and text. Calendar work goes through
 * day counts relative to 1970, while zone work goes through the C library in whole seconds with
 * the sub-second ticks put back afterwards. Formatting and exact parsing walk a pattern in the
 * same way, one run of letters at a time. The current time comes from the system clock unless a
 * test has pinned it in the one shared atomic, which both clock readers consult first.
 */
#include "core/time.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "core/format.h"
#include "core/utf8.h"

namespace core {

namespace {

constexpr std::int64_t kDaysTo1970 = 719'162;  // 0001-01-01 .. 1970-01-01

// Proleptic Gregorian calendar, days since 1970-01-01.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as months of the year before, so a year starts in March and the
    // leap day falls at its very end. Month lengths then follow one formula whether or not the
    // year is a leap year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days, after which the calendar repeats. The shift by 399
    // makes the division round down for negative years, which keeps yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days since 1 March: March gives 0, April (153 + 2) / 5 = 31, May (306 + 2) / 5 = 61.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself: y = 1969,
    // era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    int year, month, day;
};

// Inverse of DaysFromCivil: shifts to days since 0000-03-01, peels off eras, then years, then
// months, and finally moves the year start back from March to January.
Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out of doe before dividing by 365, so the last day of a leap year does
    // not spill into the next one. For doe = 135080 this is (135080 - 92 + 3 - 0) / 365 = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March = 0, so 0..9 become March..December and 10..11 become January and
    // February, which belong to the next civil year; the return adds that year back.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(y + (m <= 2)), m, d};
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m within 1..12, since it indexes the table directly; FromParts tests the month before it
// calls this.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Rounds toward minus infinity where C++ division rounds toward zero: FloorDiv(-1, 10) is -1, not
// 0. Moments before 1970 need this so that the remainder left as a fraction is never negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void CheckRange(std::int64_t ticks) {
    if (ticks < 0 || ticks > DateTime::MaxTicks) throw std::out_of_range("date-time outside 0001-01-01 .. 9999-12-31");
}

// Plain arithmetic without any range check, so callers validate the fields or the result. A second
// of 60, which a tm may hold, simply carries into the next minute.
std::int64_t TicksFromParts(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t days = DaysFromCivil(year, month, day) + kDaysTo1970;
    return ((days * 24 + hour) * 60 + minute) * 60 * DateTime::TicksPerSecond + second * DateTime::TicksPerSecond;
}

// UTC ticks → local ticks through the C library's zone rules.
std::int64_t UtcToLocalTicks(std::int64_t utcTicks) {
    const std::int64_t rel = utcTicks - DateTime::UnixEpochTicks;
    const std::int64_t seconds = FloorDiv(rel, DateTime::TicksPerSecond);
    // localtime_r knows whole seconds only, so the rest is set aside and added back to the result.
    // One tick before 1970 gives seconds = -1 and a fraction one tick short of a full second.
    const std::int64_t fraction = rel - seconds * DateTime::TicksPerSecond;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) throw std::out_of_range("date-time cannot be converted to local time");
    std::int64_t local = TicksFromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) + fraction;
    CheckRange(local);
    return local;
}

// Splits the local ticks into calendar fields and lets mktime apply the zone rules. In an hour
// that a clock change skips or repeats, the C library picks the answer, so a round trip through
// UTC need not return the same ticks there.
std::int64_t LocalToUtcTicks(std::int64_t localTicks) {
    const std::int64_t seconds = FloorDiv(localTicks, DateTime::TicksPerSecond);
    const std::int64_t fraction = localTicks - seconds * DateTime::TicksPerSecond;
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t secOfDay = seconds - days * 86400;
    Civil c = CivilFromDays(days - kDaysTo1970);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = static_cast<int>(secOfDay / 3600);
    tm.tm_min = static_cast<int>(secOfDay / 60 % 60);
    tm.tm_sec = static_cast<int>(secOfDay % 60);
    // A negative value asks mktime to work out itself whether daylight saving time applies; 0
    // would claim standard time and shift summer dates.
    tm.tm_isdst = -1;
    // -1 is also the valid answer for one second before 1970, so a failure is recognised by errno
    // as well, which must therefore start at 0.
    errno = 0;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0) {
        throw std::out_of_range("local date-time cannot be converted to UTC");
    }
    std::int64_t utc = DateTime::UnixEpochTicks + static_cast<std::int64_t>(t) * DateTime::TicksPerSecond + fraction;
    CheckRange(utc);
    return utc;
}

// NaN: not pinned.
std::atomic<double> g_pinnedClock{std::numeric_limits<double>::quiet_NaN()};

// Both branches give ticks since 0001-01-01 in UTC, and a pinned clock returns the same value
// until it is changed.
std::int64_t UtcNowTicks() {
    double pinned = g_pinnedClock.load(std::memory_order_acquire);
    if (!std::isnan(pinned)) {
        // The whole seconds are scaled as an integer, because a present-day time in ticks is
        // beyond what a double holds exactly. A pin of 1.25 gives whole = 1 and fraction =
        // 2500000; -0.5 gives -1 and 5000000.
        double whole = std::floor(pinned);
        auto fraction = static_cast<std::int64_t>(std::llround((pinned - whole) * DateTime::TicksPerSecond));
        return DateTime::UnixEpochTicks + static_cast<std::int64_t>(whole) * DateTime::TicksPerSecond + fraction;
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return DateTime::UnixEpochTicks + static_cast<std::int64_t>(ns / 100);
}

// The names are English for every culture, since Culture carries separators and designators but no
// names.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The width is a minimum and does not count the sign: 5 at width 2 gives "05", 123 at width 2
// stays "123".
void AppendPadded(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out += '-';
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

// Letters whose repeat count is part of the pattern ("yyyy", "MM", "fff" ...).
bool CountsItsRun(char ch) {
    switch (ch) {
        case 'y': case 'M': case 'd': case 'H': case 'h': case 'm': case 's':
        case 'f': case 'F': case 't': case 'z': return true;
        default: return false;
    }
}

// The run at i is measured only for those letters, and each run is then passed as a whole, so
// a pattern is read in one pass however long its runs of other characters are.
std::size_t RunLength(std::string_view p, std::size_t i) {
    if (!CountsItsRun(p[i])) return 1;
    std::size_t j = i;
    while (j < p.size() && p[j] == p[i]) ++j;
    return j - i;
}

// "+08:00" style offset of a local value from UTC.
std::string Offset(const DateTime& dt, int digits, bool minutes) {
    // Local minus UTC is positive east of Greenwich. LocalToUtcTicks can throw for values at the
    // very ends of the range, and then the formatting throws too.
    std::int64_t offsetTicks = dt.ticks - LocalToUtcTicks(dt.ticks);
    std::int64_t totalMinutes = offsetTicks / (60 * DateTime::TicksPerSecond);
    // The sign is written first and then removed, so that an offset under an hour keeps it: -30
    // minutes gives "-00:30", where -30 / 60 alone would be 0 and lose the minus.
    std::string out = totalMinutes < 0 ? "-" : "+";
    if (totalMinutes < 0) totalMinutes = -totalMinutes;
    AppendPadded(out, totalMinutes / 60, digits);
    if (minutes) {
        out += ':';
        AppendPadded(out, totalMinutes % 60, 2);
    }
    return out;
}

// Reads the pattern from left to right; each case appends its text and must move i past what it
// consumed, or the loop would not end. Runs of letters are taken whole, so "MMM" is one field and
// not three.
std::string FormatCustomDate(const DateTime& dt, std::string_view p, const Culture& c) {
    std::string out;
    const std::int64_t fraction = dt.ticks % DateTime::TicksPerSecond;
    for (std::size_t i = 0; i < p.size();) {
        const char ch = p[i];
        const std::size_t run = RunLength(p, i);
        const int n = static_cast<int>(run);
        switch (ch) {
            case 'y': {
                int year = dt.Year();
                // "yy" of 2005 gives "05" and "y" gives "5"; from three letters on the full year
                // is printed, padded to the length of the run.
                if (n <= 2) AppendPadded(out, year % 100, n);
                else AppendPadded(out, year, n);
                i += run;
                break;
            }
            case 'M':
                // One or two letters give the number, three the first three letters of the name,
                // four or more the whole name. The day below works alike, with the weekday's name.
                if (n <= 2) AppendPadded(out, dt.Month(), n);
                else if (n == 3) out += std::string_view(kMonthNames[dt.Month() - 1]).substr(0, 3);
                else out += kMonthNames[dt.Month() - 1];
                i += run;
                break;
            case 'd':
                if (n <= 2) AppendPadded(out, dt.Day(), n);
                else if (n == 3) out += std::string_view(kDayNames[dt.DayOfWeek()]).substr(0, 3);
                else out += kDayNames[dt.DayOfWeek()];
                i += run;
                break;
            case 'H': AppendPadded(out, dt.Hour(), std::min(n, 2)); i += run; break;
            case 'h': {
                // On the 12-hour clock both midnight and noon read 12: hour 0 and hour 12 leave
                // remainder 0, and hour 13 leaves 1.
                int h = dt.Hour() % 12;
                AppendPadded(out, h == 0 ? 12 : h, std::min(n, 2));
                i += run;
                break;
            }
            case 'm': AppendPadded(out, dt.Minute(), std::min(n, 2)); i += run; break;
            case 's': AppendPadded(out, dt.Second(), std::min(n, 2)); i += run; break;
            case 'f':
            case 'F': {
                if (n > 7) throw std::invalid_argument("date pattern: more than 7 fraction digits");
                std::int64_t value = fraction;
                // Drops the digits that are not shown, cutting rather than rounding, so a time
                // never shows a later second. 1234567 ticks with "fff" become 123; 500000 ticks
                // (0.05 s) with "ff" become 5, which the padding turns into "05".
                for (int k = n; k < 7; ++k) value /= 10;
                std::string digits;
                AppendPadded(digits, value, n);
                if (ch == 'F') {
                    while (!digits.empty() && digits.back() == '0') digits.pop_back();
                    // An empty fraction also drops the point in front of it.
                    if (digits.empty() && !out.empty() && out.back() == '.') out.pop_back();
                }
                out += digits;
                i += run;
                break;
            }
            case 't': {
                const std::string& designator = dt.Hour() < 12 ? c.amDesignator : c.pmDesignator;
                out += n == 1 ? utf8::Substring(designator, 0, 1) : designator;
                i += run;
                break;
            }
            case 'z': {
                // For eight hours east, "z" gives "+8", "zz" gives "+08" and "zzz" gives "+08:00".
                if (dt.kind == DateTimeKind::Local) out += Offset(dt, n >= 2 ? 2 : 1, n >= 3);
                else out += n >= 3 ? "+00:00" : n == 2 ? "+00" : "+0";
                i += run;
                break;
            }
            case 'K':
                out += dt.kind == DateTimeKind::Utc ? "Z" : Offset(dt, 2, true);
                i += 1;
                break;
            // An unquoted ':' or '/' stands for the culture's separator, so fixed formats must
            // quote or escape it.
            case ':': out += c.timeSeparator; i += 1; break;
            case '/': out += c.dateSeparator; i += 1; break;
            case '\'':
            case '"': {
                // Only the same quote character closes the literal, so the other kind can stand
                // inside it. A backslash has no special meaning between quotes.
                std::size_t close = p.find(ch, i + 1);
                if (close == std::string_view::npos) throw std::invalid_argument("date pattern: unterminated quote");
                out.append(p.substr(i + 1, close - i - 1));
                i = close + 1;
                break;
            }
            case '\\':
                if (i + 1 >= p.size()) throw std::invalid_argument("date pattern: trailing '\\'");
                out += p[i + 1];
                i += 2;
                break;
            case '%':
                // "%d": one pattern letter on its own, read as custom.
                i += 1;
                break;
            default:
                out += ch;
                i += 1;
                break;
        }
    }
    return out;
}

}  // namespace

DateTime DateTime::UtcNow() { return DateTime{UtcNowTicks(), DateTimeKind::Utc}; }
DateTime DateTime::Now() { return DateTime{UtcToLocalTicks(UtcNowTicks()), DateTimeKind::Local}; }

DateTime DateTime::FromUnixSeconds(std::int64_t seconds, DateTimeKind kind) {
    // The limits are in whole seconds and are tested before the multiplication, so an extreme
    // input cannot overflow the tick count.
    constexpr std::int64_t minSeconds = -UnixEpochTicks / TicksPerSecond;
    constexpr std::int64_t maxSeconds = (MaxTicks - UnixEpochTicks) / TicksPerSecond;
    if (seconds < minSeconds || seconds > maxSeconds) throw std::out_of_range("Unix seconds outside 0001-01-01 .. 9999-12-31");
    std::int64_t utc = UnixEpochTicks + seconds * TicksPerSecond;
    if (kind == DateTimeKind::Utc) return DateTime{utc, kind};
    // Near either end of the range the zone shift can still leave it, in which case
    // UtcToLocalTicks throws.
    return DateTime{UtcToLocalTicks(utc), kind};
}

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second, int millisecond,
                             DateTimeKind kind) {
    // The order of the tests matters: DaysInMonth runs only after the month is known to be 1..12.
    // 2024-02-29 passes and 2023-02-29 does not; a leap second of 60 is refused.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
        throw std::invalid_argument("date-time field out of range");
    }
    // The fields are taken as already being in the given kind; no zone conversion happens here.
    return DateTime{TicksFromParts(year, month, day, hour, minute, second) + millisecond * TicksPerMillisecond, kind};
}

std::int64_t DateTime::ToUnixSeconds() const {
    std::int64_t utc = kind == DateTimeKind::Utc ? ticks : LocalToUtcTicks(ticks);
    // Rounds down also before 1970: half a second before the epoch gives -1, not 0.
    return FloorDiv(utc - UnixEpochTicks, TicksPerSecond);
}

DateTime DateTime::ToUniversalTime() const {
    return kind == DateTimeKind::Utc ? *this : DateTime{LocalToUtcTicks(ticks), DateTimeKind::Utc};
}

DateTime DateTime::ToLocalTime() const {
    return kind == DateTimeKind::Local ? *this : DateTime{UtcToLocalTicks(ticks), DateTimeKind::Local};
}

// The calendar fields come from the whole days in ticks and are worked out anew on each call. They
// describe the value in its own kind, so a local value gives local fields.
int DateTime::Year() const { return CivilFromDays(ticks / TicksPerDay - kDaysTo1970).year; }
int DateTime::Month() const { return CivilFromDays(ticks / TicksPerDay - kDaysTo1970).month; }
int DateTime::Day() const { return CivilFromDays(ticks / TicksPerDay - kDaysTo1970).day; }
int DateTime::Hour() const { return static_cast<int>(ticks / (3600 * TicksPerSecond) % 24); }
int DateTime::Minute() const { return static_cast<int>(ticks / (60 * TicksPerSecond) % 60); }
int DateTime::Second() const { return static_cast<int>(ticks / TicksPerSecond % 60); }
int DateTime::Millisecond() const { return static_cast<int>(ticks / TicksPerMillisecond % 1000); }
// The result indexes kDayNames, where 0 is Sunday; day 0 gives (0 + 1) % 7 = 1, Monday.
int DateTime::DayOfWeek() const { return static_cast<int>((ticks / TicksPerDay + 1) % 7); }  // 0001-01-01 was a Monday

DateTime DateTime::AddTicks(std::int64_t delta) const {
    // The upper bound is tested by subtracting delta from MaxTicks, so the sum is formed only once
    // it is known to fit.
    if ((delta > 0 && ticks > MaxTicks - delta) || (delta < 0 && ticks < -delta)) {
        throw std::out_of_range("date-time outside 0001-01-01 .. 9999-12-31");
    }
    // The kind is kept and the zone is not consulted, so adding a day's ticks to a local value
    // keeps its clock reading even across a daylight saving change.
    return DateTime{ticks + delta, kind};
}

DateTime DateTime::AddSeconds(double seconds) const {
    // Rounds to the nearest tick: 0.5 seconds is 5000000 ticks, while anything under half a tick
    // adds nothing.
    double delta = std::round(seconds * TicksPerSecond);
    // Converting NaN, an infinity or a too large double to an integer is undefined in C++, so
    // these are refused before the cast; AddTicks then makes the exact check against the current
    // value.
    if (!std::isfinite(delta) || std::fabs(delta) > static_cast<double>(MaxTicks)) {
        throw std::out_of_range("date-time outside 0001-01-01 .. 9999-12-31");
    }
    return AddTicks(static_cast<std::int64_t>(delta));
}

std::string DateTime::ToString(std::string_view pattern) const { return ToString(pattern, Culture::Current()); }

std::string DateTime::ToString(std::string_view pattern, const Culture& culture) const {
    // A single character names a standard pattern, anything longer is custom: "d" is the culture's
    // short date, while "%d" is the day number alone. An empty pattern gives an empty text.
    if (pattern.size() == 1) {
        switch (pattern[0]) {
            case 'd': return FormatCustomDate(*this, culture.shortDatePattern, culture);
            case 't': return FormatCustomDate(*this, culture.shortTimePattern, culture);
            case 'T': return FormatCustomDate(*this, culture.longTimePattern, culture);
            case 'g': return FormatCustomDate(*this, culture.shortDatePattern + " " + culture.shortTimePattern, culture);
            case 'G': return FormatCustomDate(*this, culture.shortDatePattern + " " + culture.longTimePattern, culture);
            // The separators are quoted so that the culture's own do not replace them, which makes
            // this form and the two below read the same in every culture.
            case 's': return FormatCustomDate(*this, "yyyy'-'MM'-'dd'T'HH':'mm':'ss", culture);
            // The 'Z' is plain quoted text: the fields are printed as they stand, without
            // conversion to UTC.
            case 'u': return FormatCustomDate(*this, "yyyy'-'MM'-'dd HH':'mm':'ss'Z'", culture);
            case 'o':
            // All seven fraction digits are written, so no tick is lost, and K adds "Z" for a UTC
            // value or the zone offset for a local one.
            case 'O': return FormatCustomDate(*this, "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffK", culture);
            default: throw std::invalid_argument("unknown standard date pattern '" + std::string(pattern) + "'");
        }
    }
    return FormatCustomDate(*this, pattern, culture);
}

// Walks pattern and text side by side, with i and t as their positions, and answers nullopt as
// soon as they disagree or the pattern holds something it does not read. The result is only
// labelled with the kind, not converted.
std::optional<DateTime> DateTime::ParseExact(std::string_view text, std::string_view pattern, DateTimeKind kind) {
    // Fields that the pattern leaves out keep these values, so "HH:mm" alone gives a time on
    // 0001-01-01. A field that appears twice takes its last value.
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int64_t fraction = 0;
    std::size_t t = 0;
    // Reads between minDigits and maxDigits decimal digits.
    auto number = [&](std::size_t minDigits, std::size_t maxDigits, int& value) {
        std::size_t start = t;
        value = 0;
        while (t < text.size() && t - start < maxDigits && text[t] >= '0' && text[t] <= '9') value = value * 10 + (text[t++] - '0');
        return t - start >= minDigits;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char ch = pattern[i];
        const std::size_t run = RunLength(pattern, i);
        int value = 0;
        switch (ch) {
            case 'y':
                if (run != 4 || !number(4, 4, year)) return std::nullopt;
                break;
            case 'M': case 'd': case 'H': case 'm': case 's':
                // A single letter takes one or two digits, a double letter exactly two: "H" reads
                // both "7" and "07", "HH" only "07". Ranges are left to FromParts.
                if (run > 2 || !number(run, 2, value)) return std::nullopt;
                (ch == 'M' ? month : ch == 'd' ? day : ch == 'H' ? hour : ch == 'm' ? minute : second) = value;
                break;
            case 'f': {
                // The digit count must match the run exactly, and the value is then scaled to
                // ticks: "250" for "fff" becomes 250 * 10000 = 2500000.
                if (run > 7 || !number(run, run, value)) return std::nullopt;
                fraction = value;
                for (std::size_t k = run; k < 7; ++k) fraction *= 10;
                break;
            }
            case '\'':
            case '"': {
                std::size_t close = pattern.find(ch, i + 1);
                if (close == std::string_view::npos) return std::nullopt;
                std::string_view literal = pattern.substr(i + 1, close - i - 1);
                // t never passes the end of the text, so substr does not throw; a text that ends
                // early gives a shorter piece, which compares unequal.
                if (text.substr(t, literal.size()) != literal) return std::nullopt;
                t += literal.size();
                i = close + 1;
                continue;
            }
            case '\\':
                if (i + 1 >= pattern.size() || t >= text.size() || text[t] != pattern[i + 1]) return std::nullopt;
                ++t;
                i += 2;
                continue;
            default:
                // Letters without a case above are refused instead of matched, so a literal letter
                // has to be quoted or escaped, as in "yyyy-MM-dd'T'HH:mm:ss".
                if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return std::nullopt;  // names, designators
                // Other characters, ':' and '/' among them, must match exactly; the culture's
                // separators play no part in parsing.
                if (t >= text.size() || text[t] != ch) return std::nullopt;
                ++t;
                i += 1;
                continue;
        }
        // Only the digit fields get here; literals have already moved i themselves and continued.
        i += run;
    }
    // Text left over after the pattern is a mismatch too, so "2024-01-01x" does not pass for
    // "yyyy-MM-dd".
    if (t != text.size()) return std::nullopt;
    try {
        DateTime dt = FromParts(year, month, day, hour, minute, second, 0, kind);
        // Added afterwards because FromParts takes milliseconds only, which would lose the last
        // four digits.
        dt.ticks += fraction;
        return dt;
    } catch (const std::invalid_argument&) {
        // Impossible dates such as 30 February end here, so callers see them as a mismatch and not
        // as an exception.
        return std::nullopt;
    }
}

// An empty optional stores NaN, which both clock readers take as "use the system clock". The pin
// holds for the whole process until it is replaced.
void SetWallClockForTesting(std::optional<double> utcUnixSeconds) {
    g_pinnedClock.store(utcUnixSeconds ? *utcUnixSeconds : std::numeric_limits<double>::quiet_NaN(),
                        std::memory_order_release);
}

double WallClockUnixSeconds() {
    double pinned = g_pinnedClock.load(std::memory_order_acquire);
    // Returns the pinned value unchanged, so this clock and UtcNowTicks agree under a pin.
    if (!std::isnan(pinned)) return pinned;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A double holds present-day Unix seconds only to a fraction of a microsecond, which is
    // coarser than a tick; UtcNowTicks keeps the finer value.
    return static_cast<double>(ns) / 1e9;
}

}  // namespace core
