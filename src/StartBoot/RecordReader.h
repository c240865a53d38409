#pragma once
// Reading of the small service documents (service.dat, the service record, the maintenance
// notice, announcement lists) into plain records: keys equal field names, an absent key or a
// JSON null keeps the field's default, unknown keys are ignored, a value of the wrong type
// throws std::runtime_error naming the field. Announcement lists also accept keys that differ
// in letter case (an exact match wins).
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace StartBoot::detail {

using Json = nlohmann::ordered_json;

class RecordReader {
public:
    explicit RecordReader(const Json& object, bool ignoreCase = false) : object_(object), ignoreCase_(ignoreCase) {
        if (!object.is_object()) throw std::runtime_error("expected a JSON object");
    }

    void Text(const char* key, std::string& field) const {
        if (const Json* v = Find(key)) field = ToText(*v, key);
    }
    void Flag(const char* key, bool& field) const {
        if (const Json* v = Find(key)) {
            if (!v->is_boolean()) Wrong(key, "true or false");
            field = v->get<bool>();
        }
    }
    template <class I>
    void Integer(const char* key, I& field) const {
        if (const Json* v = Find(key)) field = ToInteger<I>(*v, key);
    }
    template <class E>
    void Enum(const char* key, E& field) const {
        if (const Json* v = Find(key)) field = static_cast<E>(ToInteger<std::int32_t>(*v, key));
    }
    // A null element of a text list reads as empty text.
    void TextList(const char* key, std::vector<std::string>& field) const {
        if (const Json* v = List(key)) {
            field.clear();
            for (const auto& e : *v) field.push_back(e.is_null() ? std::string() : ToText(e, key));
        }
    }
    template <class I>
    void IntegerList(const char* key, std::vector<I>& field) const {
        if (const Json* v = List(key)) {
            field.clear();
            for (const auto& e : *v) {
                if (e.is_null()) Wrong(key, "integers");
                field.push_back(ToInteger<I>(e, key));
            }
        }
    }
    const Json* List(const char* key) const {
        const Json* v = Find(key);
        if (v && !v->is_array()) Wrong(key, "an array");
        return v;
    }

    template <class I>
    static I ToInteger(const Json& v, const char* key) {
        constexpr auto lo = std::numeric_limits<I>::min();
        constexpr auto hi = std::numeric_limits<I>::max();
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(hi)) OutOfRange(key);
            return static_cast<I>(u);
        }
        if (v.is_number_integer()) {
            const auto i = v.get<std::int64_t>();
            if (i < static_cast<std::int64_t>(lo) || i > static_cast<std::int64_t>(hi)) OutOfRange(key);
            return static_cast<I>(i);
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            // 2^63 bounds checked before the cast, so the cast itself is defined.
            if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) OutOfRange(key);
            if (d != static_cast<double>(static_cast<std::int64_t>(d))) Wrong(key, "a whole number");
            return ToInteger<I>(Json(static_cast<std::int64_t>(d)), key);
        }
        Wrong(key, "an integer");
    }

    [[noreturn]] static void Wrong(const char* key, const char* expected) {
        throw std::runtime_error(std::string("field '") + key + "': expected " + expected);
    }

private:
    static std::string ToText(const Json& v, const char* key) {
        if (!v.is_string()) Wrong(key, "a string");
        return v.get<std::string>();
    }
    [[noreturn]] static void OutOfRange(const char* key) {
        throw std::runtime_error(std::string("field '") + key + "': number out of range");
    }
    static bool SameIgnoringCase(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    }
    const Json* Find(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() && ignoreCase_) {
            for (auto i = object_.begin(); i != object_.end(); ++i)
                if (SameIgnoringCase(i.key(), key)) { it = i; break; }
        }
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    const Json& object_;
    bool ignoreCase_;
};

// Parses a whole document; throws std::runtime_error with the parser's message.
inline Json ParseDocument(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw std::runtime_error(e.what());
    }
}

// nullopt for the document null; throws for unreadable text or anything but an object.
inline std::optional<Json> ParseObject(std::string_view text) {
    Json doc = ParseDocument(text);
    if (doc.is_null()) return std::nullopt;
    if (!doc.is_object()) throw std::runtime_error("expected a JSON object");
    return doc;
}

}  // namespace StartBoot::detail
