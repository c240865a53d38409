/*
 * Holds the text formatter to exact output, mostly through tables of one format, one value and the
 * text expected. The tables run through RunCases under a given culture, while layout, dates and
 * enumerations go through FormatInvariant. Culture choice has its own tests: symbols by locale
 * name, the order of the environment variables, and an override of the current culture. Those last
 * two change state of the whole process, so the test that does it puts everything back before it
 * ends.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace quorvtest {
// Sits outside the core namespace, so the formatter has to find ToString through the argument's
// own namespace. The value 2 never shows in the output, which proves that the text was used and
// not the number.
enum class Named { Host = 2 };
std::string ToString(Named) { return "HostPlayMode"; }
// The ToString above takes a Named, and a scoped enumeration does not convert to another, so this
// type has none and prints as 1.
enum class Plain { Offline = 1 };
}  // namespace quorvtest

namespace {

using core::Culture;
using core::FormatArg;
using core::FormatArgs;

// The C++ type of the value picks the path under test, which is why the rows write
// std::int64_t{42}, 42.0 or 0.1f with care: "{0:D5}" takes an integer, and a float shows fewer
// digits than a double.
struct Case {
    const char* format;
    FormatArg arg;
    const char* expected;
};

// Uses EXPECT so that one wrong row does not hide the rest. Each row fails at the same source
// line, so the format in the message is what tells them apart.
void RunCases(const Culture& culture, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(FormatArgs(culture, c.format, {c.arg}), c.expected) << "format " << c.format;
    }
}

// Rounding works on the decimal digits, not on the binary value: 1.005 is stored slightly below
// itself, yet at 15 digits it reads 1.005 and "F2" gives 1.01. A result that rounds to zero loses
// its minus sign, so -0.04 gives "0.0".
TEST(Format, InvariantNumbers) {
    // In custom formats each comma right after the last digit place divides by 1000: "0,," turns
    // 1234567890 into 1234.56789, shown as 1235. The section after the second semicolon is also
    // taken when rounding leaves zero, so -0.01 under "0.0;(0.0);zero" prints "zero". A minus sign
    // does not use up a digit place: -7 under "00" is "-07".
    RunCases(Culture::Invariant(), {
        // "F" rounds half away from zero at the 15 significant digits a double shows.
        {"{0:F1}", 0.05, "0.1"},
        {"{0:F1}", 0.15, "0.2"},
        {"{0:F1}", 0.25, "0.3"},
        {"{0:F2}", 2.345, "2.35"},
        {"{0:F2}", 1.005, "1.01"},
        {"{0:F1}", -1.25, "-1.3"},
        {"{0:F1}", -0.04, "0.0"},
        {"{0:F1}", 99.96, "100.0"},
        {"{0:f0}", 12.5, "13"},
        {"{0:f0}", 0.4, "0"},
        {"{0:F}", 3.14159, "3.14"},
        {"{0:F2}", 1e20, "100000000000000000000.00"},
        {"{0:F2}", std::int64_t{42}, "42.00"},
        {"{0:f1} MB/s", 1.25, "1.3 MB/s"},
        {"{0:F1}", 16.7f, "16.7"},
        // "N": thousands groups.
        {"{0:N0}", 1234567.891, "1,234,568"},
        {"{0:N2}", 1234567.891, "1,234,567.89"},
        {"{0:N0}", std::int64_t{1234567}, "1,234,567"},
        {"{0:N0}", std::int64_t{-1234}, "-1,234"},
        {"{0:N0}", std::int64_t{999}, "999"},
        {"{0:N0}", std::uint64_t{18446744073709551615ull}, "18,446,744,073,709,551,615"},
        // Plain text of a value.
        {"{0}", 0.1 + 0.2, "0.3"},
        {"{0}", 1.0 / 3.0, "0.333333333333333"},
        {"{0}", 1.5, "1.5"},
        {"{0}", -0.0, "0"},
        {"{0}", 1e15, "1E+15"},
        {"{0}", 123456789012345.0, "123456789012345"},
        {"{0}", 0.0001, "0.0001"},
        {"{0}", 0.00001, "1E-05"},
        {"{0}", 0.1f, "0.1"},
        {"{0}", std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
        {"{0:R}", 1.0 / 3.0, "0.3333333333333333"},
        {"{0}", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"{0:F1}", -std::numeric_limits<double>::infinity(), "-Infinity"},
        // Other standard formats.
        {"{0:D5}", std::int64_t{42}, "00042"},
        {"{0:D5}", std::int64_t{-42}, "-00042"},
        {"{0:X}", std::int64_t{255}, "FF"},
        {"{0:x4}", std::int64_t{255}, "00ff"},
        {"{0:P1}", 0.125, "12.5 %"},
        {"{0:E2}", 1234.5, "1.23E+003"},
        {"{0:G3}", 1234.5, "1.23E+03"},
        // Custom formats.
        {"{0:0}", 25.0, "25"},
        {"{0:0}", 29.5, "30"},
        {"{0:0}", std::int64_t{1234}, "1234"},
        {"{0:0.0}", 0.05, "0.1"},
        {"{0:0.0}", -0.04, "0.0"},
        {"{0:0.00}", 1.0, "1.00"},
        {"{0:0.##}", 1.5, "1.5"},
        {"{0:0.##}", 2.0, "2"},
        {"{0:#.##}", 0.5, ".5"},
        {"{0:#}", 0.0, ""},
        {"{0:00000}", std::int64_t{42}, "00042"},
        {"{0:#,##0}", std::int64_t{1234567}, "1,234,567"},
        {"{0:#,##0.00}", 1234.5, "1,234.50"},
        {"{0:#,##0}", std::int64_t{0}, "0"},
        {"{0:0,,}", std::int64_t{1234567890}, "1235"},
        {"{0:0%}", 0.256, "26%"},
        {"{0:0;(0)}", std::int64_t{-5}, "(5)"},
        {"{0:0;(0);zero}", std::int64_t{0}, "zero"},
        {"{0:0.0;(0.0);zero}", -0.01, "zero"},
        {"{0:'#'0}", std::int64_t{5}, "#5"},
        {"{0:\\#0}", std::int64_t{5}, "#5"},
        {"{0:000-00}", std::int64_t{12345}, "123-45"},
        {"{0:00}", std::int64_t{-7}, "-07"},
    });
}

// The separators in a format string are placeholders, not literal text: "0.0" under the German
// culture writes 2.25 as "2,3".
TEST(Format, CultureSymbols) {
    const Culture de = Culture::FromLocaleName("de_DE.UTF-8");
    RunCases(de, {
        {"{0:F1}", 1234.56, "1234,6"},
        {"{0:N0}", std::int64_t{1234567}, "1.234.567"},
        {"{0:N2}", 1234.5, "1.234,50"},
        {"{0:0.0}", 2.25, "2,3"},
        {"{0}", 1.5, "1,5"},
        {"{0:P0}", 0.5, "50\u00A0%"},
    });
    // The encoding and the "@euro" modifier do not affect the lookup. French groups with U+202F
    // and Russian with U+00A0; both look like a plain space in a failure message, hence the
    // escapes.
    RunCases(Culture::FromLocaleName("fr_FR.UTF-8@euro"), {
        {"{0:N0}", std::int64_t{1234567}, "1\u202F234\u202F567"},
        {"{0:F2}", 0.5, "0,50"},
    });
    RunCases(Culture::FromLocaleName("ru_RU.UTF-8"), {{"{0:N1}", 12345.67, "12\u00A0345,7"}});
    // An unknown locale such as xx_YY and the empty name get the same symbols as the invariant
    // culture instead of failing.
    for (const char* name : {"en_US.UTF-8", "zh_CN.UTF-8", "ja_JP", "xx_YY.UTF-8", "C", "POSIX", ""}) {
        RunCases(Culture::FromLocaleName(name), {{"{0:N1}", 12345.67, "12,345.7"}});
    }
    for (const char* name : {"es_ES", "it_IT", "pt_BR"}) {
        RunCases(Culture::FromLocaleName(name), {{"{0:N1}", 12345.67, "12.345,7"}});
    }
}

// The name drops the encoding, joins with a hyphen and puts the region in capitals, so "zh-cn"
// becomes "zh-CN". The C locale has an empty name, while an unknown locale keeps its own.
TEST(Format, LocaleNames) {
    EXPECT_EQ(Culture::FromLocaleName("de_DE.UTF-8").name, "de-DE");
    EXPECT_EQ(Culture::FromLocaleName("zh-cn").name, "zh-CN");
    EXPECT_EQ(Culture::FromLocaleName("fr").name, "fr");
    EXPECT_EQ(Culture::FromLocaleName("C.UTF-8").name, "");
    EXPECT_EQ(Culture::FromLocaleName("xx_YY").name, "xx-YY");
}

TEST(Format, EnvironmentOrderAndTestOverride) {
    // The value is copied because a later setenv may invalidate the pointer from getenv. The flag
    // tells an unset variable from an empty one, so that the restore can unset it again.
    struct Saved {
        const char* var;
        std::string value;
        bool had;
    };
    std::vector<Saved> saved;
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        saved.push_back({var, v ? v : "", v != nullptr});
    }
    // LANG is the last resort, LC_NUMERIC beats it and a filled LC_ALL beats both. Each step below
    // changes one variable and expects the next in line to win.
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    setenv("LC_ALL", "", 1);  // set but empty: passed over
    EXPECT_EQ(Culture::FromEnvironment().name, "de-DE");
    unsetenv("LC_NUMERIC");
    EXPECT_EQ(Culture::FromEnvironment().name, "fr-FR");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(Culture::FromEnvironment().name, "ja-JP");
    for (const Saved& s : saved) {
        if (s.had) setenv(s.var, s.value.c_str(), 1);
        else unsetenv(s.var);
    }

    const Culture de = Culture::FromLocaleName("de_DE");
    // Format follows the current culture and FormatInvariant ignores it. The override is cleared
    // before de goes out of scope.
    Culture::SetCurrentForTesting(&de);
    EXPECT_EQ(core::Format("{0:F1}s", 12.5), "12,5s");
    EXPECT_EQ(core::FormatInvariant("{0:F1}s", 12.5), "12.5s");
    Culture::SetCurrentForTesting(nullptr);
    // Compares addresses: without an override, repeated calls must return one and the same object.
    EXPECT_EQ(&Culture::Current(), &Culture::Current());
}

// Ties go to the even neighbour: 12.5 becomes 12 but 37.5 becomes 38. At 4503599627370497 doubles
// are one apart, so adding 0.5 and cutting off would already yield a different number.
TEST(Format, RoundHalfEven) {
    const std::pair<double, double> cases[] = {
        {12.5, 12}, {37.5, 38}, {0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4},
        {2.4999999, 2}, {2.5000001, 3}, {-0.4, -0.0}, {4503599627370497.0, 4503599627370497.0},
    };
    for (auto [in, out] : cases) EXPECT_EQ(core::RoundHalfEven(in), out) << in;
    // A shown whole percentage: rounded half to even first, then written plainly.
    EXPECT_EQ(core::FormatInvariant("{0}%", core::RoundHalfEven(12.5)), "12%");
    EXPECT_EQ(core::FormatInvariant("{0}%", core::RoundHalfEven(37.5)), "38%");
}

TEST(Format, CompositeLayout) {
    EXPECT_EQ(core::FormatInvariant("{0}{1}（{2}/{3}）：{4}", "下载资源", "网络错误", 1, 3, "timeout"),
              "下载资源网络错误（1/3）：timeout");
    EXPECT_EQ(core::FormatInvariant("Draws: {0} | Batches: {1} | SetPass: {2}", 10, 20u, 30LL),
              "Draws: 10 | Batches: 20 | SetPass: 30");
    EXPECT_EQ(core::FormatInvariant("{1}-{0}-{1}", "a", "b"), "b-a-b");
    // Width counts characters, not bytes: the two Chinese characters take six bytes in UTF-8 but
    // still get two spaces to fill four places. A negative width pads on the right.
    EXPECT_EQ(core::FormatInvariant("[{0,5}][{0,-5}][{1,4}]", 42, "中文"), "[   42][42   ][  中文]");
    EXPECT_EQ(core::FormatInvariant("[{0 , 6:F1}]", 2.25), "[   2.3]");
    EXPECT_EQ(core::FormatInvariant("{{0}} {0} }}{{", 1), "{0} 1 }{");
    // Inside a placeholder a doubled brace stands for one brace and does not end it, so the format
    // passed on is 0'}' with a quoted literal.
    EXPECT_EQ(core::FormatInvariant("{0:0'}}'}", 5), "5}");
    // Text has no use for a numeric format, so "F2" on "text" is ignored and does not throw.
    EXPECT_EQ(core::FormatInvariant("{0} {1} {2:F2} {3}", true, false, "text", 'x'), "True False text x");
    EXPECT_EQ(core::FormatInvariant("no placeholders"), "no placeholders");
    // An enumeration prints its ToString when one is found, else its number.
    EXPECT_EQ(core::FormatInvariant("{0} {1}", quorvtest::Named::Host, quorvtest::Plain::Offline), "HostPlayMode 1");
    EXPECT_EQ(core::FormatInvariant("_{0:yyyyMMdd_HHmmss}", core::DateTime::FromParts(2025, 3, 14, 9, 30, 5)),
              "_20250314_093005");
    EXPECT_EQ(core::FormatInvariant("Date & Time: {0:yyyy-MM-dd HH:mm:ss}", core::DateTime::FromParts(2024, 5, 1, 14, 3, 9)),
              "Date & Time: 2024-05-01 14:03:09");
    EXPECT_EQ(core::FormatInvariant("{0}", core::DateTime::FromParts(2024, 5, 1, 14, 3, 9)), "05/01/2024 14:03:09");
}

// With one argument, "{1}" is already out of range. Huge indexes and widths are refused too, so a
// width of 1000000 throws instead of producing a million spaces.
TEST(Format, MalformedFormatsThrow) {
    for (const char* bad : {"{", "{0", "{1}", "}", "a } b", "{a}", "{-1}", "{0,}", "{0,x}", "{0:F1", "{0:{}",
                            "{0 x}", "{99999999}", "{0,1000000}"}) {
        EXPECT_THROW(FormatArgs(Culture::Invariant(), bad, {FormatArg(1.0)}), std::invalid_argument) << bad;
    }
    // "D" and "X" take integers only, and an unknown letter throws instead of printing as text.
    EXPECT_THROW(core::FormatInvariant("{0:D2}", 1.5), std::invalid_argument);
    EXPECT_THROW(core::FormatInvariant("{0:Q}", 1), std::invalid_argument);
    EXPECT_THROW(core::FormatInvariant("{0:X}", 1.5), std::invalid_argument);
}

}  // namespace
