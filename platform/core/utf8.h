#pragma once
// UTF-8 text helpers. "Ordinal ignoring case" folds ASCII and the simple one-to-one
// case mappings of Latin-1, Latin Extended-A, Greek and Cyrillic code points (to upper case,
// so final sigma meets sigma); other code points and invalid bytes compare exactly.
#include <cstddef>
#include <string>
#include <string_view>

namespace core::utf8 {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
std::string ToLowerAscii(std::string_view text);

// Number of code points; invalid bytes count as one each.
std::size_t Length(std::string_view text);
// Code points [start, start+count) (count clipped to the end); never splits a code point.
std::string Substring(std::string_view text, std::size_t start, std::size_t count = std::string::npos);

std::string Trim(std::string_view text);  // ASCII white space at both ends
// The same as a view into the text; the text must outlive it.
std::string_view TrimView(std::string_view text);
// A view without any of the bytes in `blanks` at either end.
std::string_view TrimView(std::string_view text, std::string_view blanks);
bool IsValid(std::string_view text);

}  // namespace core::utf8
