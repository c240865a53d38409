/*
 * Compares, measures, cuts and trims UTF-8 text by code point. Decode is the base: it reads one
 * code point at a byte offset and moves the offset on, and damaged bytes become values that no
 * real character has. Fold then maps a code point to upper case, so the comparisons work on folded
 * code points, either pairwise through MatchAt or on whole vectors from Folded. The trimming and
 * ASCII lowering work on plain bytes instead. No state is kept between calls.
 */
#include "core/utf8.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace core::utf8 {

namespace {

// An invalid byte decodes to a value past the last code point, so it only ever equals itself.
constexpr char32_t kInvalidBase = 0x110000;

// Decodes one code point at `i` and advances; overlong forms, surrogates and values past
// U+10FFFF are invalid and consume one byte.
char32_t Decode(std::string_view s, std::size_t& i) {
    // Needs i < s.size(); the callers check this in their loops. Every path advances i by at least
    // one, which is what ends those loops.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // min is the smallest code point that needs this length, so a smaller result is an overlong
    // form. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9; C0 80 gives 0, below 0x80, and is refused.
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    // len is still 0 for a stray continuation byte or a lead byte of F8 and above.
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return kInvalidBase + b0;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            // Skips the lead byte alone, so the byte that broke the sequence is decoded in its own
            // right: E2 41 yields an invalid value, then 'A'.
            ++i;
            return kInvalidBase + b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kInvalidBase + b0;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

// Simple upper-case mapping for the scripts the system's texts use.
char32_t Fold(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c < 0x100) {
        // 0xF7 is the division sign; subtracting 32 would wrongly pair it with the multiplication
        // sign 0xD7.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
        if (c == 0xFF) return 0x178;
        if (c == 0xB5) return 0x39C;  // micro sign → capital mu
        return c;
    }
    if (c <= 0x17F) {
        // Latin Extended-A: pairs of capital then small letter, in two alignments.
        if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
        // Here the capitals are odd: 0x13A folds to 0x139.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
        if (c == 0x17F) return 'S';  // long s
        return c;
    }
    if (c >= 0x370 && c <= 0x3FF) {
        if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
        if (c == 0x3C2) return 0x3A3;  // final sigma
        if (c == 0x3AC) return 0x386;
        if (c >= 0x3AD && c <= 0x3AF) return c - 37;
        if (c == 0x3CC) return 0x38C;
        if (c == 0x3CD || c == 0x3CE) return c - 63;
        return c;
    }
    if (c >= 0x400 && c <= 0x52F) {
        if (c >= 0x430 && c <= 0x44F) return c - 32;
        if (c >= 0x450 && c <= 0x45F) return c - 80;
        if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) return (c & 1) ? c - 1 : c;
        // Odd capitals again; 0x4CF is handled apart because its capital, 0x4C0, lies outside the
        // alternating run.
        if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c : c - 1;
        if (c == 0x4CF) return 0x4C0;
        return c;
    }
    return c;
}

std::vector<char32_t> Folded(std::string_view s) {
    std::vector<char32_t> out;
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(Fold(Decode(s, i)));
    return out;
}

// Compares the folded code points of `text` from byte `at` with all of `pattern`.
bool MatchAt(std::string_view text, std::size_t at, std::string_view pattern, std::size_t* end = nullptr) {
    // Two offsets are needed because equal folded characters may differ in byte length: the
    // two-byte long s matches a one-byte "s". On success, end receives the offset in text, not in
    // pattern.
    std::size_t i = at, j = 0;
    while (j < pattern.size()) {
        if (i >= text.size()) return false;
        if (Fold(Decode(text, i)) != Fold(Decode(pattern, j))) return false;
    }
    if (end) *end = i;
    return true;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    std::size_t end = 0;
    // Comparing byte sizes up front would reject such pairs, so the match must instead end exactly
    // at the end of a.
    return MatchAt(a, 0, b, &end) && end == a.size();
}

bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    const std::vector<char32_t> h = Folded(haystack);
    const std::vector<char32_t> n = Folded(needle);
    return std::search(h.begin(), h.end(), std::boyer_moore_horspool_searcher(n.begin(), n.end())) != h.end();
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) { return MatchAt(text, 0, prefix); }

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    const std::vector<char32_t> t = Folded(text);
    const std::vector<char32_t> s = Folded(suffix);
    // The size test must come first, or the iterator would point before t.begin().
    return s.size() <= t.size() && std::equal(s.begin(), s.end(), t.end() - static_cast<std::ptrdiff_t>(s.size()));
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        // Bytes of multi-byte characters are outside A to Z, so they stay intact.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
    return out;
}

std::size_t Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) Decode(text, i);
    return count;
}

std::string Substring(std::string_view text, std::size_t start, std::size_t count) {
    std::size_t i = 0;
    // A start past the end stops at the end and gives an empty string. For "aéb" with start 1 and
    // count 1, i goes to 1 and then 3, and the two bytes of "é" are returned.
    for (std::size_t k = 0; k < start && i < text.size(); ++k) Decode(text, i);
    const std::size_t from = i;
    for (std::size_t k = 0; k < count && i < text.size(); ++k) Decode(text, i);
    return std::string(text.substr(from, i - from));
}

std::string_view TrimView(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsAsciiSpace(text[b])) ++b;
    while (e > b && IsAsciiSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string_view TrimView(std::string_view text, std::string_view blanks) {
    const std::size_t b = text.find_first_not_of(blanks);
    // Nothing but blanks: an empty view at the end of the text, still pointing into it.
    if (b == std::string_view::npos) return text.substr(text.size());
    return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool IsValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Valid code points end at 0x10FFFF, just below kInvalidBase.
        if (Decode(text, i) >= kInvalidBase) return false;
    }
    return true;
}

}  // namespace core::utf8
