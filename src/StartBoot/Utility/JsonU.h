#pragma once
// Configuration tables: JSON text into a keyed table of rows, and back to a file.
//
// A row class is a plain record (QUORV_JSON_RECORD, in its own namespace) that also declares
// its fields by name for key lookup and empty-field filling (QUORV_JSON_ROW, at global scope):
//
//   namespace Quorvane {
//   struct DRItem { std::int32_t m_nKey = 0; std::optional<std::string> m_sName; };
//   QUORV_JSON_RECORD(DRItem, m_nKey, m_sName)
//   }
//   QUORV_JSON_ROW(Quorvane::DRItem, "Quorvane.DRItem", m_nKey, m_sName)
//
// Fields that may be absent (texts, lists, nested records) are std::optional; a key field of
// text type is std::optional<std::string>, absent when it holds no value.
//
// Tables are read with jsonmap::ParseDocument: a table nested deeper than
// jsonmap::MaxNestingDepth is unreadable text (jsonmap::Error), so the type-name pass and the
// monster-AI rewrite, which walk the document recursively, never go deeper than that.
#include <any>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "StartBoot/Utility/JsonWarp.h"
#include "core/log.h"
#include "json/jsonmap.h"

// Errors of the table loader (a key of the wrong type, a repeated key, a missing wrapper).
class JsonUError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One public field of a row class, by name.
template <class T>
struct JsonRowField {
    std::string name;
    bool isStatic = false;
    std::function<std::any(const T&)> get;  // empty std::any: the field holds no value
    std::function<void(T&)> fillEmpty;      // sets an empty value when the field holds none

    template <class M, class B>
    static JsonRowField Make(const char* name, M B::*member);
    template <class V>
    static JsonRowField Make(const char* name, V* staticField);
};

// Specialised by QUORV_JSON_ROW: FullName() (namespace and class, '.'-separated) and Fields().
template <class T>
struct JsonRow;

// Reads a value of one row field from the text's form into the form the field reads. Added
// to the reader of LoadU and LoadUNoErr; the first converter that takes a field reads it.
class JsonConverter {
public:
    virtual ~JsonConverter() = default;
    virtual bool CanConvert(std::string_view rowClass, std::string_view field) const = 0;
    // Throws to fail the load.
    virtual jsonmap::Json ReadJson(const jsonmap::Json& value) const = 0;
};
using JsonConverters = std::vector<std::shared_ptr<JsonConverter>>;

// A table keyed by the rows' keys, in the order of the text; a key occurs once.
template <class TKey, class TValue>
class JsonTable {
public:
    using Entry = std::pair<TKey, TValue>;
    void Add(TKey key, TValue value);
    const TValue* Find(const TKey& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool Contains(const TKey& key) const { return index_.count(key) != 0; }
    const TValue& at(const TKey& key) const {
        if (const TValue* v = Find(key)) return *v;
        throw std::out_of_range("no row with this key");
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
private:
    std::vector<Entry> entries_;
    std::map<TKey, std::size_t> index_;
};

class JsonU {
public:
    JsonU() = default;

    template <class TKey, class TValue>
    static JsonTable<TKey, TValue> Load(const std::string& sJson);
    template <class TKey, class TValue>
    static JsonTable<TKey, TValue> LoadMulU(const std::string& sJson, const std::string& sKey = "");
    template <class TKey, class TValue>
    static JsonTable<TKey, TValue> LoadU(const std::string& sJson, const JsonConverters* converters = nullptr);
    template <class TKey, class TValue>
    static JsonTable<TKey, TValue> LoadUNoErr(const std::string& sJson, const JsonConverters* converters = nullptr);

    template <class T>
    static void Save(const std::string& sPath, const JsonWarp<T>& jsonWarp);
    template <class T>
    static T& DataAnalysis(T& t);
    template <class T>
    static std::any GetValue(const T* obj, std::string_view fieldName);

    // Names of value classes that type names in a table may name ("$type"), besides the row
    // class being loaded. Process-wide; register before loading.
    static void RegisterTypeName(const std::string& fullName);

    // Non-template helpers.
    // A type name without its assembly parts, also inside generic arguments:
    // "List`1[[Ns.A, Game]], mscorlib" gives "List`1[[Ns.A]]".
    static std::string ClassPartOfTypeName(std::string_view name);
    static bool KnownTypeName(std::string_view name, std::string_view rowClass);
    static void ResolveTypeNames(jsonmap::Json& value, std::string_view rowClass);
    static void ApplyConverters(jsonmap::Json& document, std::string_view rowClass, const JsonConverters& converters);
    static std::string NormalizeMonsterAi(const std::string& sJson);
    static std::string StackOf(const std::exception& e);
    static void WriteTextFile(const std::string& path, const std::string& text);

private:
    template <class TValue>
    static std::string NormalizeJsonBeforeLoad(const std::string& sJson);
    template <class TValue>
    static std::optional<JsonWarp<TValue>> ReadWithSettings(const std::string& sJson, const JsonConverters* converters);
    template <class TKey, class TValue>
    static JsonTable<TKey, TValue> LoadWithSettings(const std::string& sJson, const JsonConverters* converters,
                                                    bool writeLines);
    // The row's key; empty when absent (the caller decides whether that skips or fails).
    template <class TKey, class TValue>
    static std::optional<TKey> KeyOf(const TValue& row, const std::optional<std::string>& keyField, std::size_t position,
                                     bool absentSkips);
    static std::string ShortName(std::string_view fullName) {
        const auto dot = fullName.rfind('.');
        return std::string(dot == std::string_view::npos ? fullName : fullName.substr(dot + 1));
    }
};

// ---- templates ----------------------------------------------------------------------------

namespace jsonu_detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class V>
std::any Boxed(const V& value) {
    if constexpr (IsOptional<V>::value) return value ? std::any(*value) : std::any();
    else return std::any(value);
}

// The field types whose absent value DataAnalysis fills.
template <class U>
constexpr bool Fillable =
    std::is_same_v<U, std::string> || std::is_same_v<U, std::vector<std::string>> ||
    std::is_same_v<U, std::vector<std::vector<std::string>>> || std::is_same_v<U, std::vector<std::int32_t>> ||
    std::is_same_v<U, std::vector<std::vector<std::int32_t>>> ||
    std::is_same_v<U, std::vector<std::vector<std::vector<std::int32_t>>>> || std::is_same_v<U, std::vector<float>> ||
    std::is_same_v<U, std::vector<std::vector<float>>> || std::is_same_v<U, std::vector<std::vector<std::vector<float>>>>;

template <class K>
std::string KeyText(const K& key) {
    if constexpr (std::is_same_v<K, std::string>) return key;
    else if constexpr (std::is_arithmetic_v<K>) return std::to_string(key);
    else if constexpr (std::is_enum_v<K>) return std::to_string(static_cast<long long>(key));
    else return "(key)";
}

}  // namespace jsonu_detail

template <class T>
template <class M, class B>
JsonRowField<T> JsonRowField<T>::Make(const char* name, M B::*member) {
    static_assert(std::is_base_of_v<B, T>, "a row field must belong to the row class or a base of it");
    JsonRowField field;
    field.name = name;
    field.get = [member](const T& row) { return jsonu_detail::Boxed(row.*member); };
    field.fillEmpty = [member](T& row) {
        (void)member;  // unused for the field types that are never filled
        (void)row;
        if constexpr (jsonu_detail::IsOptional<M>::value) {
            if constexpr (jsonu_detail::Fillable<typename M::value_type>) {
                if (!(row.*member)) (row.*member).emplace();
            }
        }
    };
    return field;
}

template <class T>
template <class V>
JsonRowField<T> JsonRowField<T>::Make(const char* name, V* staticField) {
    JsonRowField field;
    field.name = name;
    field.isStatic = true;
    field.get = [staticField](const T&) { return jsonu_detail::Boxed(*staticField); };
    field.fillEmpty = [](T&) {};
    return field;
}

template <class TKey, class TValue>
void JsonTable<TKey, TValue>::Add(TKey key, TValue value) {
    if (index_.count(key))
        throw JsonUError("An item with the same key has already been added. Key: " + jsonu_detail::KeyText(key));
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
}

template <class T>
std::any JsonU::GetValue(const T* obj, std::string_view fieldName) {
    if (!obj) throw JsonUError("GetValue: the object is absent");
    for (const auto& field : JsonRow<T>::Fields())
        if (field.name == fieldName) return field.get(*obj);
    core::Log::Error("field " + std::string(fieldName) + " not found.");
    return {};
}

template <class T>
T& JsonU::DataAnalysis(T& t) {
    for (const auto& field : JsonRow<T>::Fields())
        if (!field.isStatic) field.fillEmpty(t);
    return t;
}

template <class TKey, class TValue>
std::optional<TKey> JsonU::KeyOf(const TValue& row, const std::optional<std::string>& keyField, std::size_t position,
                                 bool absentSkips) {
    if (!keyField) throw JsonUError("the table names no key field (m_sKey)");
    const std::any value = GetValue(&row, *keyField);
    constexpr bool canBeAbsent = !std::is_arithmetic_v<TKey> && !std::is_enum_v<TKey>;
    if (!value.has_value()) {
        if (canBeAbsent && absentSkips) return std::nullopt;
        throw JsonUError("row " + std::to_string(position) + ": the key field '" + *keyField + "' holds no value");
    }
    if (value.type() != typeid(TKey))
        throw JsonUError("row " + std::to_string(position) + ": the key field '" + *keyField +
                         "' does not hold a value of the key type");
    return std::any_cast<TKey>(value);
}

template <class TKey, class TValue>
JsonTable<TKey, TValue> JsonU::Load(const std::string& sJson) {
    std::optional<JsonWarp<TValue>> warp = jsonmap::Parse<JsonWarp<TValue>>(sJson);
    if (!warp) throw JsonUError("the text holds no table");
    if (!warp->m_szItems) throw JsonUError("the table has no row list (m_szItems)");
    JsonTable<TKey, TValue> table;
    std::size_t position = 0;
    for (auto& row : *warp->m_szItems) {
        TKey key = *KeyOf<TKey>(row, warp->m_sKey, position++, false);
        table.Add(std::move(key), std::move(row));
    }
    return table;
}

template <class TValue>
std::optional<JsonWarp<TValue>> JsonU::ReadWithSettings(const std::string& sJson, const JsonConverters* converters) {
    jsonmap::Json document = jsonmap::ParseDocument(sJson);
    if (document.is_null()) return std::nullopt;
    const std::string rowClass = JsonRow<TValue>::FullName();
    ResolveTypeNames(document, rowClass);
    if (converters && !converters->empty()) ApplyConverters(document, rowClass, *converters);
    // A nested record read from the text replaces what the row's construction put there.
    return jsonmap::FromJson<JsonWarp<TValue>>(document, jsonmap::Options{.replaceRecords = true});
}

template <class TKey, class TValue>
JsonTable<TKey, TValue> JsonU::LoadMulU(const std::string& sJson, const std::string& sKey) {
    std::optional<JsonWarp<TValue>> warp = ReadWithSettings<TValue>(sJson, nullptr);
    JsonTable<TKey, TValue> table;
    if (!warp || !warp->m_szItems) {
        core::Log::Error("JSON反序列化失败: jsonWarp为null");
        return table;
    }
    std::optional<std::string> keyField = sKey.empty() ? warp->m_sKey : std::optional<std::string>(sKey);
    std::size_t position = 0;
    for (auto& row : *warp->m_szItems) {
        std::optional<TKey> key = KeyOf<TKey>(row, keyField, position++, true);
        if (key) table.Add(std::move(*key), std::move(row));
    }
    return table;
}

template <class TKey, class TValue>
JsonTable<TKey, TValue> JsonU::LoadWithSettings(const std::string& text, const JsonConverters* converters,
                                                bool writeLines) {
    const std::string sJson = NormalizeJsonBeforeLoad<TValue>(text);
    JsonTable<TKey, TValue> table;
    std::size_t position = 0;
    try {
        std::optional<JsonWarp<TValue>> warp = ReadWithSettings<TValue>(sJson, converters);
        if (!warp || !warp->m_szItems) {
            if (writeLines) core::Log::Error("JSON反序列化失败: jsonWarp为null");
            return table;
        }
        for (auto& row : *warp->m_szItems) {
            std::optional<TKey> key = KeyOf<TKey>(row, warp->m_sKey, position, true);
            if (key) table.Add(std::move(*key), std::move(row));
            ++position;
        }
    } catch (const std::exception& e) {
        if (writeLines)
            core::Log::Error("当前配表数据有误，配表序列化失败,  " + std::to_string(position) +
                             ShortName(JsonRow<TValue>::FullName()) + " error msg:" + e.what() + "\n" + StackOf(e));
        throw;
    }
    return table;
}

template <class TKey, class TValue>
JsonTable<TKey, TValue> JsonU::LoadU(const std::string& sJson, const JsonConverters* converters) {
    return LoadWithSettings<TKey, TValue>(sJson, converters, true);
}

template <class TKey, class TValue>
JsonTable<TKey, TValue> JsonU::LoadUNoErr(const std::string& sJson, const JsonConverters* converters) {
    return LoadWithSettings<TKey, TValue>(sJson, converters, false);
}

template <class TValue>
std::string JsonU::NormalizeJsonBeforeLoad(const std::string& sJson) {
    if (JsonRow<TValue>::FullName() != std::string_view("Quorvane.DRCPNAI")) return sJson;
    return NormalizeMonsterAi(sJson);
}

template <class T>
void JsonU::Save(const std::string& sPath, const JsonWarp<T>& jsonWarp) {
    const std::string text = jsonmap::ToJsonText(jsonWarp);
    core::Log::Error(text);
    WriteTextFile(sPath, text);
    core::Log::Info("保存成功");
}

// ---- row declaration ----------------------------------------------------------------------

#define QUORV_JSON_ROW_FIELD(field) JsonRowField<QuorvJsonRowType>::Make(#field, &QuorvJsonRowType::field),

// Declares a row class's name (namespace and class, joined by '.') and its public fields,
// instance or static, for JsonU. At global scope.
#define QUORV_JSON_ROW(Type, FullNameText, ...)                                                  \
    template <>                                                                                 \
    struct JsonRow<Type> {                                                                      \
        using QuorvJsonRowType = Type;                                                          \
        static const char* FullName() { return FullNameText; }                                  \
        static const std::vector<JsonRowField<Type>>& Fields() {                                \
            static const std::vector<JsonRowField<Type>> fields{                                \
                QUORV_JSON_FOR_EACH(QUORV_JSON_ROW_FIELD, __VA_ARGS__)};                         \
            return fields;                                                                      \
        }                                                                                       \
    };
