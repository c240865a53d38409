#include "core/utf8.h"

#include <gtest/gtest.h>

namespace {

namespace u = core::utf8;

TEST(Utf8, EqualsIgnoreCase) {
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"Hello", "hELLO", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"ÀÉÎÕÜ", "àéîõü", true},
        {"ÿ", "Ÿ", true},
        {"Łódź", "ŁÓDŹ", true},
        {"ΟΔΥΣΣΕΥΣ", "οδυσσευς", true},  // final sigma meets sigma
        {"Άέ", "άΈ", true},
        {"ПРИВЕТ Ёж", "привет ёЖ", true},
        {"Straße", "STRASSE", false},  // not a one-to-one mapping
        {"中文", "中文", true},
        {"中文", "中交", false},
        {"\xff", "\xff", true},
        {"\xff", "\xfe", false},
        {"a\xC3", "A\xC3", true},      // cut-off sequence at the end
        {"\xC3\xA9", "\xC3\x89", true}, // é / É
        {"\xC0\x80", "\xC0\x80", true},
        {"\xC0\x80", std::string_view("\0", 1), false},  // an overlong form is not U+0000
    };
    for (const auto& [a, b, equal] : cases) EXPECT_EQ(u::EqualsIgnoreCase(a, b), equal) << a << " / " << b;
}

TEST(Utf8, ContainsStartsEnds) {
    EXPECT_TRUE(u::ContainsIgnoreCase("Android/Assets/Bundle", "assets/"));
    EXPECT_TRUE(u::ContainsIgnoreCase("Привет мир", "МИР"));
    EXPECT_TRUE(u::ContainsIgnoreCase("abc", ""));
    EXPECT_FALSE(u::ContainsIgnoreCase("", "a"));
    EXPECT_FALSE(u::ContainsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(u::ContainsIgnoreCase("é", "\xA9"));  // no match inside a code point

    EXPECT_TRUE(u::StartsWithIgnoreCase("HotUpdate.DLL", "hotupdate"));
    EXPECT_FALSE(u::StartsWithIgnoreCase("Hot", "HotUpdate"));
    EXPECT_TRUE(u::EndsWithIgnoreCase("HotUpdate.DLL", ".dll"));
    EXPECT_TRUE(u::EndsWithIgnoreCase("x", ""));
    EXPECT_FALSE(u::EndsWithIgnoreCase("é", "\xA9"));
    EXPECT_FALSE(u::EndsWithIgnoreCase("dll", "a.dll"));
}

TEST(Utf8, LengthAndSubstring) {
    const std::pair<const char*, std::size_t> lengths[] = {
        {"", 0}, {"abc", 3}, {"中文", 2}, {"😀", 1}, {"\xff\xfe", 2}, {"a\xE4\xB8", 3}, {"\xC0\x80", 2}, {"\xED\xA0\x80", 3},
    };
    for (auto [text, n] : lengths) EXPECT_EQ(u::Length(text), n) << text;

    EXPECT_EQ(u::Substring("中文abc", 1, 2), "文a");
    EXPECT_EQ(u::Substring("中文abc", 3), "bc");
    EXPECT_EQ(u::Substring("中文abc", 10), "");
    EXPECT_EQ(u::Substring("中文abc", 4, 100), "c");
    EXPECT_EQ(u::Substring("😀x", 0, 1), "😀");
    EXPECT_EQ(u::Substring("\xff中", 1, 1), "中");
}

TEST(Utf8, TrimLowerValid) {
    EXPECT_EQ(u::Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(u::Trim(" \t "), "");
    EXPECT_EQ(u::Trim("\u00A0a"), "\u00A0a");  // only ASCII white space
    const std::string held = " \v\fkey\n";
    EXPECT_EQ(u::TrimView(held), "key");
    EXPECT_EQ(u::TrimView(held).data(), held.data() + 3);  // a view into the text, not a copy
    // Only the blanks asked for.
    EXPECT_EQ(u::TrimView(" \ta b\n\t ", " \t"), "a b\n");
    EXPECT_EQ(u::TrimView(" \t ", " \t"), "");
    EXPECT_EQ(u::TrimView("", " "), "");
    EXPECT_EQ(u::TrimView("x", " "), "x");
    EXPECT_EQ(u::ToLowerAscii("ÀBC-Def"), "Àbc-def");
    EXPECT_TRUE(u::IsValid("中文 😀"));
    for (const char* bad : {"\xff", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE4\xB8"}) EXPECT_FALSE(u::IsValid(bad)) << bad;
}

}  // namespace
