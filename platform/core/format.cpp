/*
 * Turns numbers and composite formats such as "{0,8:N2}" into text, with the separators of a
 * Culture. FormatArgs parses the braces and passes each argument on to be formatted. Apart from
 * hexadecimal and non-finite values, FormatNumber first brings a number to decimal digits with a
 * power of ten, so rounding and layout work on characters and not on binary fractions.
 * FormatDigits then lays these out by a standard letter or by a custom pattern, which is analysed
 * in full before it is rendered. The default culture comes from the environment once, unless a
 * test pins another.
 */
#include "core/format.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/utf8.h"

namespace core {

// ---------------------------------------------------------------------------------------
// Cultures

namespace {

Culture MakeInvariant() { return Culture{}; }

// Borrowed, not owned: a pinned culture must stay alive as long as it is set here or a caller
// still holds the reference from Current(). Null means the device's culture applies.
std::atomic<const Culture*> g_testCulture{nullptr};

// In UTF-8 these take two and three bytes, so separators are handled as strings throughout and
// never as a single char.
const char* const kNoBreakSpace = "\u00A0";
const char* const kNarrowNoBreakSpace = "\u202F";

}  // namespace

const Culture& Culture::Invariant() {
    static const Culture invariant = MakeInvariant();
    return invariant;
}

// Each language branch sets only what it changes from a default Culture, which is also the
// invariant one. A language without a branch thus formats like the invariant culture but keeps its
// own name: "nl_NL.UTF-8" gives the name "nl-NL" with default separators and patterns.
Culture Culture::FromLocaleName(std::string_view locale) {
    // "de_DE.UTF-8@euro" → language "de", region "DE".
    std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the cut at '.', so "C.UTF-8" is invariant too.
    if (base.empty() || base == "C" || base == "POSIX") return MakeInvariant();
    std::size_t cut = base.find_first_of("_-");
    std::string language = utf8::ToLowerAscii(base.substr(0, cut));
    std::string region;
    if (cut != std::string_view::npos) {
        for (char ch : base.substr(cut + 1)) region += (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
    }

    Culture c;
    c.name = region.empty() ? language : language + "-" + region;
    if (language == "en") {
        c.percentSuffix = "%";
        if (region == "GB" || region == "IE" || region == "AU" || region == "NZ") {
            c.shortDatePattern = "dd/MM/yyyy";
        } else {
            c.shortDatePattern = "M/d/yyyy";
            c.shortTimePattern = "h:mm tt";
            c.longTimePattern = "h:mm:ss tt";
        }
    } else if (language == "de") {
        c.decimalSeparator = ",";
        c.groupSeparator = ".";
        c.percentSuffix = std::string(kNoBreakSpace) + "%";
        c.dateSeparator = ".";
        c.shortDatePattern = "dd.MM.yyyy";
    } else if (language == "fr") {
        c.decimalSeparator = ",";
        c.groupSeparator = kNarrowNoBreakSpace;
        c.percentSuffix = std::string(kNarrowNoBreakSpace) + "%";
        c.shortDatePattern = "dd/MM/yyyy";
    } else if (language == "ru") {
        c.decimalSeparator = ",";
        c.groupSeparator = kNoBreakSpace;
        c.percentSuffix = std::string(kNoBreakSpace) + "%";
        c.dateSeparator = ".";
        c.shortDatePattern = "dd.MM.yyyy";
        c.shortTimePattern = "H:mm";
        c.longTimePattern = "H:mm:ss";
    } else if (language == "zh") {
        c.percentSuffix = "%";
        c.amDesignator = "上午";
        c.pmDesignator = "下午";
        c.shortDatePattern = "yyyy/M/d";
        c.shortTimePattern = "H:mm";
        c.longTimePattern = "H:mm:ss";
    } else if (language == "ja") {
        c.percentSuffix = "%";
        c.amDesignator = "午前";
        c.pmDesignator = "午後";
        c.shortDatePattern = "yyyy/MM/dd";
        c.shortTimePattern = "H:mm";
        c.longTimePattern = "H:mm:ss";
    } else if (language == "es") {
        c.decimalSeparator = ",";
        c.groupSeparator = ".";
        c.percentSuffix = std::string(kNoBreakSpace) + "%";
        c.shortDatePattern = "dd/MM/yyyy";
        c.shortTimePattern = "H:mm";
        c.longTimePattern = "H:mm:ss";
    } else if (language == "it") {
        c.decimalSeparator = ",";
        c.groupSeparator = ".";
        c.percentSuffix = "%";
        c.shortDatePattern = "dd/MM/yyyy";
    } else if (language == "pt") {
        c.decimalSeparator = ",";
        c.groupSeparator = ".";
        c.percentSuffix = "%";
        c.shortDatePattern = "dd/MM/yyyy";
    }
    return c;
}

// The first variable that is set and not empty decides alone; the others are not merged in. As one
// culture carries both number and date patterns, LC_NUMERIC governs dates here as well when LC_ALL
// gives nothing.
Culture Culture::FromEnvironment() {
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) return FromLocaleName(value);
    }
    return MakeInvariant();
}

const Culture& Culture::Current() {
    if (const Culture* pinned = g_testCulture.load(std::memory_order_acquire)) return *pinned;
    // Built at the first call that finds no pinned culture, then kept for the life of the process,
    // so later changes to the environment have no effect.
    static const Culture device = FromEnvironment();
    return device;
}

void Culture::SetCurrentForTesting(const Culture* culture) {
    // The release pairs with the acquire in Current(): a thread that sees the new pointer also
    // sees the culture's fields as they were filled in before this call.
    g_testCulture.store(culture, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// Rounding

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) return value;
    double floor = std::floor(value);
    double diff = value - floor;  // exact for doubles: both share the exponent range
    if (diff > 0.5) return floor + 1.0;
    if (diff < 0.5) return floor;
    // An exact tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is
    // -3, which is odd, so the result is -2.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// ---------------------------------------------------------------------------------------
// Numbers as decimal digit strings: value = 0.d1d2d3... × 10^scale

namespace {

// The point stands before the first digit: 12.5 is "125" with scale 2, 0.05 is "5" with scale -1,
// and 1200 is "12" with scale 4. Functions that change the digits must end in TrimTrailingZeros to
// keep this form, as IsZero and General depend on it.
struct Digits {
    std::string d;      // no leading zeros, no trailing zeros; empty for zero
    int scale = 0;
    bool negative = false;
    bool IsZero() const { return d.empty(); }
};

void TrimTrailingZeros(Digits& n) {
    while (!n.d.empty() && n.d.back() == '0') n.d.pop_back();
    // Zero has a single form, without scale or sign, so a negative value that rounds away prints
    // no minus.
    if (n.d.empty()) {
        n.scale = 0;
        n.negative = false;
    }
}

Digits FromUnsigned(std::uint64_t v, bool negative) {
    Digits n;
    if (v == 0) return n;
    n.d = std::to_string(v);
    n.scale = static_cast<int>(n.d.size());
    n.negative = negative;
    TrimTrailingZeros(n);
    return n;
}

Digits FromSigned(std::int64_t v) {
    // Negated as unsigned because -v would overflow for the smallest int64; 0 minus 2^63 wraps to
    // 2^63, which is the right magnitude.
    std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return FromUnsigned(magnitude, v < 0);
}

// significant < 0: the shortest digits that read back as the same value.
template <class F>
Digits FromFloating(F value, int significant) {
    // Lets to_chars do the conversion and takes its text apart. 12.5 in shortest form prints as
    // "1.25e+01": the mantissa without its point gives "125", and the exponent 1 becomes scale 2,
    // because the point moves from behind the first digit to before it. The value must be finite,
    // or there is no exponent to find.
    Digits n;
    // Negative zero compares equal to zero as well, so it loses its sign here.
    if (value == 0) return n;
    char buf[64];
    F magnitude = std::fabs(value);
    std::to_chars_result r = significant < 0
        ? std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific)
        : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, significant - 1);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = text.find('e');
    for (char ch : text.substr(0, e)) {
        if (ch != '.') n.d += ch;
    }
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    // from_chars accepts a minus but not a plus, so the plus has to go first.
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    n.scale = exponent + 1;
    n.negative = value < 0;
    TrimTrailingZeros(n);
    return n;
}

// Keeps the first `pos` digits, rounding half away from zero on the next one.
void RoundAt(Digits& n, int pos) {
    if (n.IsZero() || pos >= static_cast<int>(n.d.size())) return;
    // The first digit lies beyond even the place that decides the rounding, so the value is below
    // half a unit: 0.0009 at two decimals has scale -3 and pos -1, and becomes zero. With pos 0
    // the first digit still decides: 0.006 at two decimals rounds up to 0.01.
    if (pos < 0) {
        n = Digits{};
        return;
    }
    bool up = n.d[static_cast<std::size_t>(pos)] >= '5';
    n.d.resize(static_cast<std::size_t>(pos));
    if (up) {
        int i = pos - 1;
        while (i >= 0 && n.d[static_cast<std::size_t>(i)] == '9') {
            n.d[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        // The carry ran through all kept digits, or none were kept. 9.96 at one decimal keeps
        // "99", which turns to "00" and then "100"; the scale goes from 1 to 2 and trimming leaves
        // "1", which is 10.
        if (i < 0) {
            n.d.insert(n.d.begin(), '1');
            ++n.scale;
        } else {
            ++n.d[static_cast<std::size_t>(i)];
        }
    }
    TrimTrailingZeros(n);
}

// Positions outside the digits read as '0' on both sides. Past the end these are the trimmed
// zeros; below index 0 they are the zeros after the point. The decimals of 0.05, scale -1, start
// at index -1 and so read '0', '5'.
char DigitAt(const Digits& n, int index) {
    return index >= 0 && index < static_cast<int>(n.d.size()) ? n.d[static_cast<std::size_t>(index)] : '0';
}

std::string IntegerDigits(const Digits& n) {
    if (n.scale <= 0) return "0";
    std::string s;
    for (int i = 0; i < n.scale; ++i) s += DigitAt(n, i);
    return s;
}

void AppendGrouped(std::string& out, const std::string& digits, const std::string& separator) {
    std::size_t len = digits.size();
    for (std::size_t i = 0; i < len; ++i) {
        // A separator goes before a digit when the digits still to write, this one included, are a
        // multiple of three: in 1234567 that is before the 2 and the 5. The test on i keeps one
        // from leading "123".
        if (i > 0 && (len - i) % 3 == 0) out += separator;
        out += digits[i];
    }
}

// Only lays out: the caller has already rounded n to `decimals` and written the sign. Digits
// beyond `decimals` would be cut off here, not rounded.
void AppendFixed(std::string& out, const Digits& n, int decimals, bool grouped, const Culture& c) {
    if (grouped) AppendGrouped(out, IntegerDigits(n), c.groupSeparator);
    else out += IntegerDigits(n);
    if (decimals > 0) {
        out += c.decimalSeparator;
        for (int i = 0; i < decimals; ++i) out += DigitAt(n, n.scale + i);
    }
}

// minDigits pads but never cuts: 5 with a minimum of three gives "E+005", and 308 with a minimum
// of two gives "E+308".
void AppendExponent(std::string& out, int exponent, char e, int minDigits, bool plusSign) {
    out += e;
    if (exponent < 0) out += '-';
    else if (plusSign) out += '+';
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

// "G": `precision` significant digits, fixed notation unless the exponent is below -4 or
// reaches `threshold`.
std::string General(Digits n, int precision, int threshold, char e, const Culture& c) {
    // Rounding comes before the choice of notation because a carry can raise the exponent. 999.6
    // with precision and threshold 3 rounds to "1" with scale 4, so its exponent 3 reaches the
    // threshold and the text is "1E+03".
    RoundAt(n, precision);
    if (n.IsZero()) return "0";
    std::string out = n.negative ? "-" : "";
    int exponent = n.scale - 1;
    if (exponent >= -4 && exponent < threshold) {
        if (n.scale > 0) {
            for (int i = 0; i < n.scale; ++i) out += DigitAt(n, i);
        } else {
            out += '0';
        }
        // With trailing zeros trimmed, a whole number has no digits past its scale and gets no
        // point. For 0.05 the loop starts at -1, which supplies the zero after the point.
        if (static_cast<int>(n.d.size()) > n.scale) {
            out += c.decimalSeparator;
            for (int i = n.scale; i < static_cast<int>(n.d.size()); ++i) out += DigitAt(n, i);
        }
    } else {
        out += n.d[0];
        if (n.d.size() > 1) {
            out += c.decimalSeparator;
            out.append(n.d, 1);
        }
        AppendExponent(out, exponent, e, 2, true);
    }
    return out;
}

struct Standard {
    char letter = 0;
    int precision = -1;  // -1: none given
};

// A standard format is one letter and up to two digits; anything else is a custom format.
bool ParseStandard(std::string_view spec, Standard& out) {
    if (spec.empty() || spec.size() > 3) return false;
    char ch = spec[0];
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
    int precision = -1;
    if (spec.size() > 1) {
        precision = 0;
        for (char dch : spec.substr(1)) {
            if (dch < '0' || dch > '9') return false;
            precision = precision * 10 + (dch - '0');
        }
    }
    // Written only on success, so a refused spec leaves the caller's defaults in place;
    // FormatDigits counts on this when it sets the letter for an empty spec.
    out.letter = ch;
    out.precision = precision;
    return true;
}

[[noreturn]] void BadSpec(std::string_view spec) {
    throw std::invalid_argument("format specifier '" + std::string(spec) + "' is not valid for this value");
}

// ---------------------------------------------------------------------------------------
// Custom numeric formats: 0 # . , % ‰ 'text' "text" \x and ; sections.

const std::string_view kPerMille = "\u2030";

// Returns at least one section, possibly empty, as views into `format`. A ';' that is quoted or
// follows a backslash is text: 0;'a;b';- has three sections. Analyse and Render skip quotes and
// escapes by the same rules, and the three must stay in step.
std::vector<std::string_view> SplitSections(std::string_view format) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char ch = format[i];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\\') {
            ++i;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(format.substr(start));
    return sections;
}

// For "#,##0.0#" this holds four integer and two decimal placeholders, minInt 1, minFrac 1 and
// grouping.
struct SectionInfo {
    int intPlaceholders = 0;
    int fracPlaceholders = 0;
    int minInt = 0;       // digits from the first '0' of the integer part to the point
    int minFrac = 0;      // decimals up to the last '0' after the point
    bool grouping = false;
    int scaleAdjust = 0;  // percent +2, per mille +3, each scaling comma -3
};

// A pass of its own, as Render must know how many placeholders follow before it can place the
// first digit, and FormatCustom must know the scaling and decimals before it can round.
SectionInfo Analyse(std::string_view s) {
    SectionInfo info;
    bool afterPoint = false;
    int firstZero = -1;
    int commaPos = -1;    // integer placeholder count at the last run of commas
    int commaCount = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        if (ch == '\\') {
            ++i;
        } else if (ch == '\'' || ch == '"') {
            std::size_t close = s.find(ch, i + 1);
            i = close == std::string_view::npos ? s.size() : close;
        } else if (ch == '0' || ch == '#') {
            if (afterPoint) {
                ++info.fracPlaceholders;
                if (ch == '0') info.minFrac = info.fracPlaceholders;
            } else {
                // From the first '0' on, a '#' counts as '0' too: "0##" has minInt 3 and shows 5
                // as "005".
                if (ch == '0' && firstZero < 0) firstZero = info.intPlaceholders;
                ++info.intPlaceholders;
            }
        } else if (ch == '.') {
            afterPoint = true;
        } else if (ch == ',') {
            if (!afterPoint && info.intPlaceholders > 0) {
                // Commas at the same placeholder count form one run. When a later run starts, the
                // earlier one must have stood between placeholders, so it meant grouping.
                // "#,##0,," therefore both groups and divides by a million: 1234567890 gives
                // "1,235".
                if (commaPos == info.intPlaceholders) {
                    ++commaCount;
                } else {
                    if (commaPos >= 0) info.grouping = true;
                    commaPos = info.intPlaceholders;
                    commaCount = 1;
                }
            }
        } else if (ch == '%') {
            info.scaleAdjust += 2;
        } else if (s.substr(i, kPerMille.size()) == kPerMille) {
            info.scaleAdjust += 3;
            i += kPerMille.size() - 1;
        }
    }
    if (commaPos >= 0) {
        // Commas with no integer placeholder after them divide by 1000 each; otherwise they
        // stand between placeholders and group the thousands.
        if (commaPos == info.intPlaceholders) info.scaleAdjust -= 3 * commaCount;
        else info.grouping = true;
    }
    if (firstZero >= 0) info.minInt = info.intPlaceholders - firstZero;
    return info;
}

// Expects n scaled and rounded for this section. A value below one has no integer digits unless
// minInt asks for them, so 0.5 is ".5" with "#.##" and "0.5" with "0.##".
std::string Render(std::string_view s, const SectionInfo& info, const Digits& n, bool sign, const Culture& c) {
    std::string intDigits;
    for (int i = 0; i < n.scale; ++i) intDigits += DigitAt(n, i);
    if (static_cast<int>(intDigits.size()) < info.minInt) {
        intDigits.insert(0, static_cast<std::size_t>(info.minInt) - intDigits.size(), '0');
    }
    std::string frac;
    for (int i = 0; i < info.fracPlaceholders; ++i) frac += DigitAt(n, n.scale + i);
    while (static_cast<int>(frac.size()) > info.minFrac && frac.back() == '0') frac.pop_back();

    std::string out = sign ? "-" : "";
    const int len = static_cast<int>(intDigits.size());
    const int places = info.intPlaceholders;
    int intSeen = 0;
    int fracSeen = 0;
    bool afterPoint = false;
    // Counts from the units digit, so separators land correctly however many digits the first
    // placeholder writes: "#,#" shows 1234567 as "1,234,567".
    auto emitDigit = [&](int fromRight) {
        out += intDigits[static_cast<std::size_t>(len - 1 - fromRight)];
        if (info.grouping && fromRight > 0 && fromRight % 3 == 0) out += c.groupSeparator;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        if (ch == '\\') {
            if (i + 1 < s.size()) out += s[++i];
        } else if (ch == '\'' || ch == '"') {
            std::size_t close = s.find(ch, i + 1);
            std::size_t end = close == std::string_view::npos ? s.size() : close;
            out.append(s.substr(i + 1, end - i - 1));
            i = end;
        } else if (ch == '0' || ch == '#') {
            if (afterPoint) {
                if (fracSeen < static_cast<int>(frac.size())) out += frac[static_cast<std::size_t>(fracSeen)];
                ++fracSeen;
            } else {
                // Placeholders line up with the digits from the right. "##-##" with 12345 writes 1
                // and 2 at the first, 3 at the second, then the dash and 45: "123-45". A
                // placeholder to the left of the number's digits writes nothing.
                int fromRight = places - 1 - intSeen;
                if (intSeen == 0) {
                    // The first placeholder also takes every digit beyond the placeholders.
                    for (int r = len - 1; r >= fromRight && r >= 0; --r) emitDigit(r);
                } else if (fromRight < len) {
                    emitDigit(fromRight);
                }
                ++intSeen;
            }
        } else if (ch == '.') {
            if (!afterPoint) {
                afterPoint = true;
                // Optional decimals may all have been trimmed, and then the point goes too: 3 with
                // "0.##" is "3".
                if (!frac.empty()) out += c.decimalSeparator;
            }
        } else if (ch == ',') {
            // grouping or scaling marker, never printed
        } else {
            out += ch;
        }
    }
    return out;
}

std::string FormatCustom(Digits n, std::string_view format, const Culture& c) {
    std::vector<std::string_view> sections = SplitSections(format);
    // An empty or absent section falls back to the first one.
    auto pick = [&](std::size_t index) -> int {
        return index < sections.size() && !sections[index].empty() ? static_cast<int>(index) : 0;
    };
    int section = 0;
    if (n.negative && sections.size() >= 2) section = pick(1);
    else if (n.IsZero() && sections.size() >= 3) section = pick(2);

    const bool wasNegative = n.negative;
    SectionInfo info = Analyse(sections[static_cast<std::size_t>(section)]);
    if (!n.IsZero()) {
        // Moving the scale multiplies by a power of ten without touching the digits: 0.125 with
        // "0.0%" goes from scale 0 to 2 and shows as "12.5%". It has to precede the rounding,
        // whose position depends on the scale.
        n.scale += info.scaleAdjust;
        RoundAt(n, n.scale + info.fracPlaceholders);
        // The section was chosen by the unrounded value, so one that has now become zero is placed
        // again: -0.001 with "0.00;(0.00)" shows "0.00", and a third section, if not empty, takes
        // it instead. Zero needs no second scaling or rounding.
        if (n.IsZero() && sections.size() >= 3 && !sections[2].empty()) {
            section = 2;
            info = Analyse(sections[2]);
        } else if (n.IsZero() && section == 1) {
            // A negative value that rounds to zero is shown by the first section.
            section = 0;
            info = Analyse(sections[0]);
        }
    }
    // The second section draws its own mark for negatives, such as brackets. A minus is added only
    // when a negative value is shown by the first section.
    bool sign = wasNegative && !n.IsZero() && section == 0;
    return Render(sections[static_cast<std::size_t>(section)], info, n, sign, c);
}

// ---------------------------------------------------------------------------------------

enum class Source { Integer, Double, Float };

std::string FormatDigits(Digits n, Source source, std::string_view spec, const Culture& c) {
    Standard st;
    if (!ParseStandard(spec, st)) {
        if (spec.empty()) st.letter = 'G';
        else return FormatCustom(std::move(n), spec, c);
    }
    // For an integer the scale is its digit count, so General keeps every digit, and the exponent,
    // one less than the scale, stays below the threshold: no exponent form without an explicit
    // precision.
    const int defaultPrecision = source == Source::Double ? 15 : source == Source::Float ? 7
                                                                 : std::max(1, n.scale);
    std::string out;
    switch (st.letter) {
        case 'F': case 'f':
        case 'N': case 'n': {
            int decimals = st.precision < 0 ? 2 : st.precision;
            RoundAt(n, n.scale + decimals);
            if (n.negative) out += '-';
            AppendFixed(out, n, decimals, st.letter == 'N' || st.letter == 'n', c);
            return out;
        }
        case 'P': case 'p': {
            int decimals = st.precision < 0 ? 2 : st.precision;
            // Zero must keep scale 0; with scale 2 its integer part would print as "00".
            if (!n.IsZero()) n.scale += 2;
            RoundAt(n, n.scale + decimals);
            if (n.negative) out += '-';
            AppendFixed(out, n, decimals, true, c);
            out += c.percentSuffix;
            return out;
        }
        case 'E': case 'e': {
            int decimals = st.precision < 0 ? 6 : st.precision;
            // One digit before the point plus the decimals. The exponent is read from the scale
            // after this, so a carry counts: 9.96 with E1 becomes "1.0E+001".
            RoundAt(n, decimals + 1);
            if (n.negative) out += '-';
            out += DigitAt(n, 0);
            if (decimals > 0) {
                out += c.decimalSeparator;
                for (int i = 1; i <= decimals; ++i) out += DigitAt(n, i);
            }
            // Zero has scale 0, which would otherwise give the exponent -1.
            AppendExponent(out, n.IsZero() ? 0 : n.scale - 1, st.letter, 3, true);
            return out;
        }
        case 'G': case 'g': {
            // G0 means the same as G. An explicit precision is also the threshold, so 1234.5 with
            // G3 turns to "1.23E+03".
            int precision = st.precision <= 0 ? defaultPrecision : st.precision;
            int threshold = st.precision <= 0 ? defaultPrecision : st.precision;
            return General(std::move(n), precision, threshold, st.letter == 'g' ? 'e' : 'E', c);
        }
        case 'D': case 'd': {
            if (source != Source::Integer) BadSpec(spec);
            std::string digits = IntegerDigits(n);
            // The precision counts digits only, and the sign comes on top: -5 with D3 is "-005".
            if (static_cast<int>(digits.size()) < st.precision) digits.insert(0, static_cast<std::size_t>(st.precision) - digits.size(), '0');
            return (n.negative ? "-" : "") + digits;
        }
        default:
            BadSpec(spec);
    }
}

// Used before the spec is looked at, so even an invalid spec raises no error for these values. The
// texts are the same in every culture.
std::string NonFinite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

std::string Hex(std::uint64_t bits, const Standard& st) {
    const char* alphabet = st.letter == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    // The loop body runs at least once, so zero gives "0" and not an empty string.
    do {
        out.insert(out.begin(), alphabet[bits & 0xF]);
        bits >>= 4;
    } while (bits != 0);
    if (static_cast<int>(out.size()) < st.precision) out.insert(0, static_cast<std::size_t>(st.precision) - out.size(), '0');
    return out;
}

bool IsHex(std::string_view spec, Standard& st) {
    return ParseStandard(spec, st) && (st.letter == 'X' || st.letter == 'x');
}

bool IsRoundTrip(std::string_view spec) {
    Standard st;
    return ParseStandard(spec, st) && (st.letter == 'R' || st.letter == 'r');
}

}  // namespace

std::string FormatNumber(double value, std::string_view spec, const Culture& culture) {
    if (!std::isfinite(value)) return NonFinite(value);
    Standard st;
    if (IsHex(spec, st)) BadSpec(spec);
    // Shortest digits that read back as the same double need at most 17 places, so this precision
    // cuts none: 0.1 + 0.2 gives "0.30000000000000004". Exponent form starts at 1E+15.
    if (IsRoundTrip(spec)) return General(FromFloating(value, -1), 17, 15, 'E', culture);
    // Fifteen digits drop the binary noise before any further rounding: 0.1 + 0.2 shows as "0.3",
    // and 2.675 with F2 gives "2.68" although the stored double lies slightly below it. Places
    // beyond the fifteenth digit print as zeros, whatever precision is asked for.
    return FormatDigits(FromFloating(value, 15), Source::Double, spec, culture);
}

std::string FormatNumber(float value, std::string_view spec, const Culture& culture) {
    if (!std::isfinite(value)) return NonFinite(value);
    Standard st;
    if (IsHex(spec, st)) BadSpec(spec);
    // The digits are found for the float itself, so 0.1f gives "0.1"; widened to double first, it
    // would show digits that a float does not hold.
    if (IsRoundTrip(spec)) return General(FromFloating(value, -1), 9, 7, 'E', culture);
    return FormatDigits(FromFloating(value, 7), Source::Float, spec, culture);
}

std::string FormatNumber(std::int64_t value, std::string_view spec, const Culture& culture) {
    Standard st;
    // Shows the 64-bit two's complement without a sign, so -1 gives sixteen F's.
    if (IsHex(spec, st)) return Hex(static_cast<std::uint64_t>(value), st);
    if (IsRoundTrip(spec)) spec = {};
    return FormatDigits(FromSigned(value), Source::Integer, spec, culture);
}

std::string FormatNumber(std::uint64_t value, std::string_view spec, const Culture& culture) {
    Standard st;
    if (IsHex(spec, st)) return Hex(value, st);
    if (IsRoundTrip(spec)) spec = {};
    return FormatDigits(FromUnsigned(value, false), Source::Integer, spec, culture);
}

// ---------------------------------------------------------------------------------------
// Composite formats

namespace {

// Both limits are tested after each digit, so the running value never passes 9,999,999 and the int
// cannot overflow on a long run of digits.
constexpr int kMaxIndex = 1'000'000;
constexpr int kMaxWidth = 1'000'000;

[[noreturn]] void BadFormat(std::string_view format, std::string_view why) {
    throw std::invalid_argument("invalid format \"" + std::string(format) + "\": " + std::string(why));
}

std::string FormatOne(const FormatArg& arg, std::string_view spec, const Culture& c) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Strings and bools ignore their spec. The bool test must come before the integral
            // one, which bool would also satisfy.
            if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, bool>) return v ? "True" : "False";
            else if constexpr (std::is_same_v<T, DateTime>) return v.ToString(spec.empty() ? std::string_view("G") : spec, c);
            else if constexpr (std::is_integral_v<T>) return spec.empty() ? std::to_string(v) : FormatNumber(v, spec, c);
            else return FormatNumber(v, spec, c);
        },
        arg);
}

}  // namespace

// Copies plain text in runs, turns doubled braces into single ones and replaces each placeholder:
// "{0,6:F1}" with 12.34 gives two spaces and "12.3". Arguments may be used in any order,
// repeatedly or not at all. Malformed text or a missing argument throws std::invalid_argument, so
// no partial result is returned.
std::string FormatArgs(const Culture& culture, std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    const std::size_t n = format.size();
    std::size_t i = 0;
    auto skipSpaces = [&] {
        while (i < n && format[i] == ' ') ++i;
    };
    while (i < n) {
        char ch = format[i];
        if (ch == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            BadFormat(format, "unmatched '}'");
        }
        if (ch != '{') {
            std::size_t next = format.find_first_of("{}", i);
            if (next == std::string_view::npos) next = n;
            out.append(format.substr(i, next - i));
            i = next;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        // {index[,alignment][:spec]}
        ++i;
        if (i >= n || format[i] < '0' || format[i] > '9') BadFormat(format, "expected an argument index");
        int index = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            index = index * 10 + (format[i] - '0');
            if (index >= kMaxIndex) BadFormat(format, "argument index too large");
            ++i;
        }
        skipSpaces();
        int width = 0;
        bool left = false;
        if (i < n && format[i] == ',') {
            ++i;
            skipSpaces();
            if (i < n && format[i] == '-') {
                left = true;
                ++i;
            }
            if (i >= n || format[i] < '0' || format[i] > '9') BadFormat(format, "expected an alignment");
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                width = width * 10 + (format[i] - '0');
                if (width >= kMaxWidth) BadFormat(format, "alignment too large");
                ++i;
            }
            skipSpaces();
        }
        // spec may point into this buffer, so it has to live until FormatOne has run.
        std::string specBuffer;
        std::string_view spec;
        if (i < n && format[i] == ':') {
            ++i;
            // Most specifiers hold no braces: take them in place.
            std::size_t end = format.find_first_of("{}", i);
            // Only a single '}' as the next brace ends the spec here. A doubled one belongs to the
            // spec as a literal brace and takes the slower path: "{0:0}}}" has the spec "0}",
            // closed by the third brace. So does a spec with no closing brace, which is reported
            // there.
            if (end != std::string_view::npos && format[end] == '}' && (end + 1 >= n || format[end + 1] != '}')) {
                spec = format.substr(i, end - i);
                i = end;
            } else {
                while (true) {
                    if (i >= n) BadFormat(format, "unterminated placeholder");
                    char sc = format[i];
                    if (sc == '}') {
                        if (i + 1 < n && format[i + 1] == '}') {
                            specBuffer += '}';
                            i += 2;
                            continue;
                        }
                        break;
                    }
                    if (sc == '{') {
                        if (i + 1 < n && format[i + 1] == '{') {
                            specBuffer += '{';
                            i += 2;
                            continue;
                        }
                        BadFormat(format, "unexpected '{' in a format specifier");
                    }
                    specBuffer += sc;
                    ++i;
                }
                spec = specBuffer;
            }
        }
        if (i >= n || format[i] != '}') BadFormat(format, "expected '}'");
        ++i;
        if (static_cast<std::size_t>(index) >= args.size()) {
            BadFormat(format, "index " + std::to_string(index) + " has no argument (" + std::to_string(args.size()) + " given)");
        }
        std::string text = FormatOne(args[static_cast<std::size_t>(index)], spec, culture);
        // Measured with utf8::Length and not in bytes, since a group separator alone can take
        // three bytes. Without a width the count is skipped.
        std::size_t length = width > 0 ? utf8::Length(text) : 0;
        // A text longer than its width is kept whole; comparing first keeps the unsigned
        // subtraction from wrapping.
        std::size_t pad = static_cast<std::size_t>(width) > length ? static_cast<std::size_t>(width) - length : 0;
        if (!left) out.append(pad, ' ');
        out += text;
        if (left) out.append(pad, ' ');
    }
    return out;
}

}  // namespace core
