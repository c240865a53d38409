/*
 * Reads a JSON text into a flat map from top-level key to text, then turns such texts into numbers
 * and booleans on request. Parse scans the text twice: NumberLiterals first lists the numbers as
 * written, then the library's event parser drives TopLevelReader, which pairs each number event
 * with the next literal and stores what stands directly in the top object. Malformed text throws,
 * whereas the conversions never do and fall back to 0 or a boolean. The getters of JsonDocument
 * therefore cannot tell a bad value from a real 0.
 */
#include "StartBoot/SDK/SdkJson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace corvelsdk {

namespace {

using Json = nlohmann::ordered_json;

// The number literals of a JSON text in the order they stand, strings skipped. The parser
// hands integers over as values, and "-0" would come back as "0".
std::vector<std::string_view> NumberLiterals(std::string_view text) {
    // The views point into the caller's text, so that text must outlive the list and the reader
    // that holds it.
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            // A backslash skips the character after it too, so an escaped quote does not end the
            // string and digits behind it are not taken for a number.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            // Takes the longest run of number characters without checking its form; a run such as
            // "1-2" is left for the parser to refuse.
            while (i < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == '.' || text[i] == 'e' ||
                                       text[i] == 'E' || (text[i] >= '0' && text[i] <= '9')))
                ++i;
            out.push_back(text.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return out;
}

// Collects the top-level members while the parser walks the text. Numbers are kept as they
// are written, so "2.50" stays "2.50", "-0" stays "-0" and a large integer keeps every digit.
class TopLevelReader final : public nlohmann::json_sax<Json> {
public:
    // Fills the caller's map directly; the numbers must come from the same text that is parsed, or
    // events and literals would not match.
    TopLevelReader(std::unordered_map<std::string, std::string>& members, std::vector<std::string_view> numbers)
        : members_(members), numbers_(std::move(numbers)) {}

    bool null() override { return Value("null"); }
    bool boolean(bool v) override { return Value(v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return Value(Written(std::to_string(v))); }
    bool number_unsigned(number_unsigned_t v) override { return Value(Written(std::to_string(v))); }
    bool number_float(number_float_t, const string_t& written) override { return Value(Written(written)); }
    bool string(string_t& s) override { return Value(std::move(s)); }
    bool binary(binary_t&) override { return Value(""); }
    bool start_object(std::size_t) override { return Open(true); }
    bool key(string_t& k) override {
        // Keys of nested objects are ignored, so key_ still names the top-level member in
        // progress.
        if (depth_ == 1 && topIsObject_) key_ = std::move(k);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        // Returning false ends the walk; the flag and position let Parse report the failure once
        // the parser has returned.
        failed_ = true;
        errorPosition_ = position;
        return false;
    }

    bool failed() const { return failed_; }
    std::size_t errorPosition() const { return errorPosition_; }
    bool topIsContainer() const { return topIsContainer_; }
    bool topIsObject() const { return topIsObject_; }

private:
    // The next literal of the text; the parser's own reading should the two ever disagree.
    std::string Written(std::string parsed) {
        // Must run for every number event, nested ones included, because each uses up one literal.
        // In {"a":{"b":1},"c":2.50} the 1 is taken and then dropped by Value, which leaves "2.50"
        // for c.
        if (nextNumber_ >= numbers_.size()) return parsed;
        return std::string(numbers_[nextNumber_++]);
    }
    bool Value(std::string text) {
        // Depth 1 is the inside of the top container; deeper values, array elements and a bare
        // top-level value are dropped. A repeated key keeps its last value.
        if (depth_ == 1 && topIsObject_) members_[key_] = std::move(text);
        return true;
    }
    bool Open(bool isObject) {
        if (depth_ == 0) {
            topIsContainer_ = true;
            topIsObject_ = isObject;
        } else if (depth_ == 1 && topIsObject_) {
            members_[key_] = "";   // a nested object or array reads as the empty text
        }
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }

    std::unordered_map<std::string, std::string>& members_;
    std::vector<std::string_view> numbers_;
    std::size_t nextNumber_ = 0;
    std::string key_;
    int depth_ = 0;
    bool topIsContainer_ = false;
    bool topIsObject_ = false;
    bool failed_ = false;
    std::size_t errorPosition_ = 0;
};

// Decimal digits with an optional sign, inside [min, max]; false otherwise.
bool ParseDecimal(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out) {
    // A sign is accepted only directly before the digits: "+5" gives 5, while "- 5", "2.50" and a
    // lone "-" fail.
    text = core::utf8::TrimView(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    // The magnitude may reach 2^63 (the most negative 64-bit value), which fits unsigned.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With limit 2147483647 and magnitude 214748364, a
        // digit 7 passes as (limit - 7) / 10 is 214748364, but a digit 8 gives 214748363 and is
        // refused.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    // Negating while unsigned avoids signed overflow when the magnitude is 2^63.
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

}  // namespace

JsonDocument JsonDocument::Parse(std::string_view text) {
    JsonDocument doc;
    TopLevelReader reader(doc.members_, NumberLiterals(text));
    // The last argument makes the parser refuse anything but white space after the first value.
    // The result is not needed, since the reader records a failure itself.
    Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true);
    if (reader.failed()) {
        // Only the byte position is passed on, because the parser's own message can quote part of
        // the text.
        throw JsonError("the SDK's JSON text is malformed (at byte " + std::to_string(reader.errorPosition()) + ")");
    }
    // A bare value such as 5 or "x" is valid JSON but has no members, so it is refused here.
    if (!reader.topIsContainer()) throw JsonError("the SDK's text holds no JSON object or array");
    doc.isObject_ = reader.topIsObject();
    return doc;
}

bool JsonDocument::Has(std::string_view key) const { return members_.find(std::string(key)) != members_.end(); }

// A missing key, an empty string and a nested container all give the empty text; Has separates the
// first from the others.
std::string JsonDocument::GetText(std::string_view key) const {
    auto it = members_.find(std::string(key));
    return it == members_.end() ? std::string() : it->second;
}

std::int32_t JsonDocument::ToInt(std::string_view text) {
    std::int64_t v = 0;
    if (!ParseDecimal(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v)) {
        return 0;
    }
    return static_cast<std::int32_t>(v);
}

std::int64_t JsonDocument::ToLong(std::string_view text) {
    std::int64_t v = 0;
    if (!ParseDecimal(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), v)) {
        return 0;
    }
    return v;
}

float JsonDocument::ToFloat(std::string_view text) {
    text = core::utf8::TrimView(text);
    bool negative = false;
    // The sign is taken off by hand because from_chars refuses a leading "+".
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Requiring a digit or point here keeps out a second sign, as in "--1", and the words "inf"
    // and "nan", which from_chars would accept.
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return 0;
    float v = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // The whole text must be used up, so "1.5x" gives 0 and not 1.5.
    if (err != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return 0;
    return negative ? -v : v;
}

// Works by exclusion and without trimming: "FALSE" is false, but "0", "null" and " false" are all
// true.
bool JsonDocument::ToBool(std::string_view text) {
    if (text.empty()) return false;
    auto equalsIgnoreCase = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (equalsIgnoreCase("true")) return true;
    if (equalsIgnoreCase("false")) return false;
    return true;
}

}  // namespace corvelsdk
