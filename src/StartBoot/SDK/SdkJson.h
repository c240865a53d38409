#pragma once
// The small JSON document model the SDK's texts are read with. Only the members of the
// top-level object are kept, each as the text the reading rules see:
//   - a string gives its content (escapes resolved), an unquoted value (number, true,
//     false, null) its text as written, an object or an array the empty text;
//   - a missing key gives the empty text;
//   - integers are that text as a decimal 32-bit number (sign and surrounding white space
//     allowed), else 0;
//   - booleans are "true"/"false" in any letter case; the empty text is false, any other
//     text true.
// A top-level array is read as an object without keys.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvelsdk {

// A text that holds no JSON object or array, or that is not valid JSON. The message names
// the place, never the text (it may hold a token).
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonDocument {
public:
    // Throws JsonError.
    static JsonDocument Parse(std::string_view text);

    // False for a top-level array.
    bool IsObject() const { return isObject_; }
    bool Has(std::string_view key) const;
    std::string GetText(std::string_view key) const;
    std::int32_t GetInt(std::string_view key) const { return ToInt(GetText(key)); }
    bool GetBool(std::string_view key) const { return ToBool(GetText(key)); }

    static std::int32_t ToInt(std::string_view text);
    // The same rule with a 64-bit range, for totals that do not fit 32 bits.
    static std::int64_t ToLong(std::string_view text);
    // A decimal floating-point number ("60", "-1.5", "2e3"); invariant notation, since the
    // SDK writes JSON; anything else, or a value outside the float range, gives 0.
    static float ToFloat(std::string_view text);
    static bool ToBool(std::string_view text);

private:
    std::unordered_map<std::string, std::string> members_;
    bool isObject_ = false;
};

}  // namespace corvelsdk
