#pragma once
// Plain records read from and written to JSON objects, on nlohmann::ordered_json.
//
//   struct Notice { std::string title; bool isDebug = true; std::vector<int> ids; };
//   QUORV_JSON_RECORD(Notice, title, isDebug, ids)   // at namespace scope, in Notice's namespace
//
//   std::optional<Notice> n = jsonmap::Parse<Notice>(text);    // empty for the text "null"
//   std::string out = jsonmap::ToJsonText(*n);
//
// Reading rules:
// - Keys equal field names, letter case included (Options::ignoreCase relaxes that: an exact
//   match still wins). Unknown keys are ignored.
// - An absent key keeps the field's value: the member's default initialiser (isDebug above
//   stays true), or what the field held before for Read().
// - A JSON null is read like an absent key: the field keeps its default. A string field given
//   null therefore stays "" (its default), where a C#-style serializer would store a null
//   reference; we have no null string, and "absent" is what callers test for anyway. A null
//   element inside an array reads as a default value for text, record and optional elements
//   and is an error for numbers, booleans and enumerations. std::optional<T> gives nullopt
//   for null.
// - A value of the wrong type is an Error naming the field ("field 'ids[2]': expected an
//   integer, got string"). Integers: a number with a fraction or one outside the target
//   type's range is an Error; a whole number written with a fraction part (3.0) is accepted.
//   Enumerations travel as integers of their underlying type.
// - Unreadable text is an Error with the parser's message; so is a document whose containers
//   nest deeper than MaxNestingDepth. The document null (blanks around it allowed) is "no
//   record": Parse returns an empty optional, which is not an error.
//
// Supported field types: std::string, bool, every integer type, float, double, enumerations,
// std::vector<T>, std::map<std::string, T>, std::optional<T>, records declared with
// QUORV_JSON_RECORD, and Json itself (any value, kept as it is).
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace jsonmap {

using Json = nlohmann::ordered_json;

// A document or a value that cannot be read as asked. path() names the field ("a.b[2]"),
// empty for the document itself.
class Error : public std::runtime_error {
public:
    explicit Error(std::string reason, std::string path = {});
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
private:
    std::string path_;
    std::string reason_;
};

struct Options {
    bool ignoreCase = false;  // match keys regardless of ASCII letter case; an exact match wins
    // A record field given an object starts from the record's own defaults instead of being
    // read into what the field held (keys absent from the object are not merged in).
    bool replaceRecords = false;
};

// Containers nested deeper than this end a parse: every reader of outside input walks its
// document recursively, so the depth is bounded before anything walks it.
inline constexpr int MaxNestingDepth = 200;

// Parses text into a document in time linear in the text (n log n in the keys of one object);
// a key given twice keeps its first place and its last value. Throws Error with the parser's
// message, also for containers nested deeper than maxDepth ("nested deeper than 200 levels").
Json ParseDocument(std::string_view text, int maxDepth = MaxNestingDepth);
// The JSON type name used in messages ("string", "number", "object", ...).
const char* KindName(const Json& value);

namespace detail {

[[noreturn]] void WrongType(const char* expected, const Json& got);
[[noreturn]] void OutOfRange(const Json& got);
// The member of `object` for key (null when absent); honours Options::ignoreCase.
const Json* FindKey(const Json& object, const char* key, const Options& options);
std::string JoinPath(std::string_view head, const std::string& tail);

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A> struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Records are found by argument-dependent lookup of the functions QUORV_JSON_RECORD defines.
template <class T>
concept Record = requires(const Json& j, T& r, const T& cr, Json& out, const Options& o) {
    QuorvJsonRead(j, r, o);
    QuorvJsonWrite(out, cr);
};

template <Integer I>
I ReadInteger(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) OutOfRange(v);
        return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if constexpr (std::is_signed_v<I>) {
            if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                i > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                OutOfRange(v);
        } else {
            if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                OutOfRange(v);
        }
        return static_cast<I>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) OutOfRange(v);
        if (d != std::trunc(d)) WrongType("an integer", v);
        // Bounds checked in double before any cast, so the casts are defined.
        if (d < static_cast<double>(std::numeric_limits<I>::min()) ||
            d >= static_cast<double>(std::numeric_limits<I>::max()) + 1.0)
            OutOfRange(v);
        if constexpr (std::is_signed_v<I>) return static_cast<I>(static_cast<std::int64_t>(d));
        else return static_cast<I>(static_cast<std::uint64_t>(d));
    }
    WrongType("an integer", v);
}

template <class T>
void ReadValue(const Json& v, T& out, const Options& options);

// Null elements of arrays and maps: a default value where one makes sense.
template <class T>
void ReadElement(const Json& v, T& out, const Options& options) {
    if (v.is_null()) {
        if constexpr (std::is_same_v<T, std::string> || Record<T> || IsOptional<T>::value || std::is_same_v<T, Json>) {
            out = T{};
            return;
        } else {
            WrongType(Integer<T> || std::is_enum_v<T> ? "an integer" : std::is_same_v<T, bool> ? "true or false"
                      : std::is_floating_point_v<T>  ? "a number"
                                                     : "a value",
                      v);
        }
    }
    ReadValue(v, out, options);
}

template <class T>
void ReadValue(const Json& v, T& out, const Options& options) {
    if constexpr (std::is_same_v<T, Json>) {
        out = v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) WrongType("a string", v);
        out = v.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) WrongType("true or false", v);
        out = v.get<bool>();
    } else if constexpr (Integer<T>) {
        out = ReadInteger<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) WrongType("a number", v);
        const double d = v.get<double>();
        if constexpr (sizeof(T) < sizeof(double)) {
            if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) OutOfRange(v);
        }
        out = static_cast<T>(d);
    } else if constexpr (std::is_enum_v<T>) {
        out = static_cast<T>(ReadInteger<std::underlying_type_t<T>>(v));
    } else if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
        } else {
            typename T::value_type value{};
            ReadValue(v, value, options);
            out = std::move(value);
        }
    } else if constexpr (IsVector<T>::value) {
        if (!v.is_array()) WrongType("an array", v);
        T result;
        result.reserve(v.size());
        std::size_t i = 0;
        for (const auto& e : v) {
            typename T::value_type value{};
            try {
                ReadElement(e, value, options);
            } catch (const Error& err) {
                throw Error(err.reason(), JoinPath("[" + std::to_string(i) + "]", err.path()));
            }
            result.push_back(std::move(value));
            ++i;
        }
        out = std::move(result);
    } else if constexpr (IsStringMap<T>::value) {
        if (!v.is_object()) WrongType("an object", v);
        T result;
        for (auto it = v.begin(); it != v.end(); ++it) {
            typename T::mapped_type value{};
            try {
                ReadElement(it.value(), value, options);
            } catch (const Error& err) {
                throw Error(err.reason(), JoinPath(it.key(), err.path()));
            }
            result[it.key()] = std::move(value);
        }
        out = std::move(result);
    } else if constexpr (Record<T>) {
        if (!v.is_object()) WrongType("an object", v);
        if (options.replaceRecords) {
            T fresh{};
            QuorvJsonRead(v, fresh, options);
            out = std::move(fresh);
        } else {
            QuorvJsonRead(v, out, options);
        }
    } else {
        static_assert(sizeof(T) == 0, "jsonmap: unsupported field type");
    }
}

template <class T>
Json WriteValue(const T& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || Integer<T> ||
                         std::is_floating_point_v<T>) {
        return Json(value);
    } else if constexpr (std::is_enum_v<T>) {
        return Json(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (IsOptional<T>::value) {
        return value ? WriteValue(*value) : Json(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Json a = Json::array();
        for (const auto& e : value) a.push_back(WriteValue(e));
        return a;
    } else if constexpr (IsStringMap<T>::value) {
        Json o = Json::object();
        // The map's keys are unique: appended as they are, without a search per key.
        auto& members = o.get_ref<Json::object_t&>();
        members.reserve(value.size());
        for (const auto& [k, e] : value) members.emplace_back(k, WriteValue(e));
        return o;
    } else if constexpr (Record<T>) {
        Json o = Json::object();
        QuorvJsonWrite(o, value);
        return o;
    } else {
        static_assert(sizeof(T) == 0, "jsonmap: unsupported field type");
    }
}

// One field of a record: absent or null keeps the field as it is.
template <class T>
void ReadField(const Json& object, const char* key, T& field, const Options& options) {
    const Json* v = FindKey(object, key, options);
    if (!v || v->is_null()) return;
    try {
        ReadValue(*v, field, options);
    } catch (const Error& err) {
        throw Error(err.reason(), JoinPath(key, err.path()));
    }
}

}  // namespace detail

// Reads a value (usually a record) from a document. Absent keys keep what `out` holds.
template <class T>
void Read(const Json& document, T& out, const Options& options = {}) {
    detail::ReadValue(document, out, options);
}

// A fresh value from a document (a record starts from its default initialisers).
template <class T>
T FromJson(const Json& document, const Options& options = {}) {
    T value{};
    detail::ReadValue(document, value, options);
    return value;
}

// Text to a value; empty for the document null; Error for unreadable text or a wrong shape.
template <class T>
std::optional<T> Parse(std::string_view text, const Options& options = {}) {
    const Json document = ParseDocument(text);
    if (document.is_null()) return std::nullopt;
    return FromJson<T>(document, options);
}

// Text holding an array of values (e.g. a list of records); empty for the document null.
template <class T>
std::optional<std::vector<T>> ParseArray(std::string_view text, const Options& options = {}) {
    return Parse<std::vector<T>>(text, options);
}

template <class T>
Json ToJson(const T& value) {
    return detail::WriteValue(value);
}

// Compact text by default; indent >= 0 pretty-prints. Text that is not valid UTF-8 is
// written with U+FFFD in place of the bad bytes rather than failing.
template <class T>
std::string ToJsonText(const T& value, int indent = -1) {
    return ToJson(value).dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace jsonmap

// ---- record declaration -------------------------------------------------------------------

#define QUORV_JSON_PARENS ()
#define QUORV_JSON_EXPAND(...) QUORV_JSON_EXPAND4(QUORV_JSON_EXPAND4(QUORV_JSON_EXPAND4(QUORV_JSON_EXPAND4(__VA_ARGS__))))
#define QUORV_JSON_EXPAND4(...) QUORV_JSON_EXPAND3(QUORV_JSON_EXPAND3(QUORV_JSON_EXPAND3(QUORV_JSON_EXPAND3(__VA_ARGS__))))
#define QUORV_JSON_EXPAND3(...) QUORV_JSON_EXPAND2(QUORV_JSON_EXPAND2(QUORV_JSON_EXPAND2(QUORV_JSON_EXPAND2(__VA_ARGS__))))
#define QUORV_JSON_EXPAND2(...) QUORV_JSON_EXPAND1(QUORV_JSON_EXPAND1(QUORV_JSON_EXPAND1(QUORV_JSON_EXPAND1(__VA_ARGS__))))
#define QUORV_JSON_EXPAND1(...) __VA_ARGS__
#define QUORV_JSON_FOR_EACH(macro, ...) __VA_OPT__(QUORV_JSON_EXPAND(QUORV_JSON_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define QUORV_JSON_FOR_EACH_HELPER(macro, a1, ...) \
    macro(a1) __VA_OPT__(QUORV_JSON_FOR_EACH_AGAIN QUORV_JSON_PARENS(macro, __VA_ARGS__))
#define QUORV_JSON_FOR_EACH_AGAIN() QUORV_JSON_FOR_EACH_HELPER

#define QUORV_JSON_READ_FIELD(field) ::jsonmap::detail::ReadField(json_, #field, record_.field, options_);
#define QUORV_JSON_WRITE_FIELD(field) json_[#field] = ::jsonmap::detail::WriteValue(record_.field);

// Declares how a record maps to a JSON object: each listed field under its own name. Place it
// at namespace scope in the namespace of Type (the reader finds it by argument-dependent
// lookup), after Type is complete. Fields are written in the order listed.
#define QUORV_JSON_RECORD(Type, ...)                                                                     \
    [[maybe_unused]] inline void QuorvJsonRead(const ::jsonmap::Json& json_, Type& record_,               \
                                               const ::jsonmap::Options& options_) {                      \
        (void)json_; (void)record_; (void)options_;                                                       \
        QUORV_JSON_FOR_EACH(QUORV_JSON_READ_FIELD, __VA_ARGS__)                                           \
    }                                                                                                     \
    [[maybe_unused]] inline void QuorvJsonWrite(::jsonmap::Json& json_, const Type& record_) {            \
        (void)json_; (void)record_;                                                                       \
        QUORV_JSON_FOR_EACH(QUORV_JSON_WRITE_FIELD, __VA_ARGS__)                                          \
    }
