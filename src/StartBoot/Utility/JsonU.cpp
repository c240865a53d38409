#include "StartBoot/Utility/JsonU.h"

#include <mutex>
#include <set>

#include "core/type_name.h"
#include "core/utf8.h"

namespace {

std::mutex g_TypeNamesLock;

std::set<std::string, std::less<>>& TypeNames() {
    static auto* names = new std::set<std::string, std::less<>>;
    return *names;
}

// Type names are written with spaces and tabs between their parts; nothing else is a blank.
std::string_view Trim(std::string_view s) { return core::utf8::TrimView(s, " \t"); }

}  // namespace

std::string JsonU::ClassPartOfTypeName(std::string_view name) {
    // "Ns.Pair`2[[Ns.A, Asm, Version=1.0],[Ns.B, Asm]], Asm": the outer assembly follows the
    // first comma outside brackets; a type argument in its own brackets carries its assembly
    // after a comma at an even depth. Commas at odd depths separate arguments ("[A,B]", "[,]").
    std::string out;
    int depth = 0;
    bool skipping = false;   // inside an argument's assembly part, up to its closing bracket
    for (char c : Trim(name)) {
        if (skipping) {
            if (c == ']') {
                skipping = false;
                --depth;
                out += c;
            }
            continue;
        }
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == ',') {
            if (depth == 0) break;
            if (depth % 2 == 0) {
                skipping = true;
                while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
                continue;
            }
        } else if ((c == ' ' || c == '\t') && (out.empty() || out.back() == ',' || out.back() == '[')) {
            continue;
        }
        out += c;
    }
    return std::string(Trim(out));
}

void JsonU::RegisterTypeName(const std::string& fullName) {
    std::lock_guard guard(g_TypeNamesLock);
    TypeNames().insert(ClassPartOfTypeName(fullName));
}

bool JsonU::KnownTypeName(std::string_view name, std::string_view rowClass) {
    const std::string className = ClassPartOfTypeName(name);
    if (className == rowClass) return true;
    std::lock_guard guard(g_TypeNamesLock);
    return TypeNames().find(className) != TypeNames().end();
}

void JsonU::ResolveTypeNames(jsonmap::Json& value, std::string_view rowClass) {
    if (value.is_object()) {
        auto type = value.find("$type");
        if (type != value.end()) {
            if (!type->is_string()) throw JsonUError("a type name must be a string");
            // "Namespace.Class, Assembly": the class part names the class.
            const std::string& name = type->get_ref<const std::string&>();
            if (!KnownTypeName(name, rowClass))
                throw JsonUError("type name '" + ClassPartOfTypeName(name) + "' names no known class");
            auto values = value.find("$values");
            if (values != value.end()) {
                jsonmap::Json array = std::move(*values);
                value = std::move(array);
                ResolveTypeNames(value, rowClass);
                return;
            }
        }
        for (auto& member : value.items()) ResolveTypeNames(member.value(), rowClass);
    } else if (value.is_array()) {
        for (auto& element : value) ResolveTypeNames(element, rowClass);
    }
}

void JsonU::ApplyConverters(jsonmap::Json& document, std::string_view rowClass, const JsonConverters& converters) {
    if (!document.is_object()) return;
    auto items = document.find("m_szItems");
    if (items == document.end() || !items->is_array()) return;
    for (auto& row : *items) {
        if (!row.is_object()) continue;
        for (auto& member : row.items()) {
            for (const auto& converter : converters) {
                if (converter && converter->CanConvert(rowClass, member.key())) {
                    member.value() = converter->ReadJson(member.value());
                    break;
                }
            }
        }
    }
}

std::string JsonU::NormalizeMonsterAi(const std::string& sJson) {
    try {
        jsonmap::Json document = jsonmap::ParseDocument(sJson);
        if (!document.is_object()) throw JsonUError("the table is not a JSON object");
        auto items = document.find("m_szItems");
        if (items == document.end() || !items->is_array()) return sJson;
        bool changed = false;
        for (auto& element : *items) {
            if (!element.is_object()) continue;
            auto list = element.find("m_szBossSkillModelList");
            if (list == element.end() || !list->is_object()) continue;
            jsonmap::Json single = jsonmap::Json::array();
            single.push_back(std::move(*list));
            *list = std::move(single);
            changed = true;
            std::string key = "unknown";
            auto k = element.find("m_nKey");
            if (k != element.end()) {
                if (k->is_string()) key = k->get_ref<const std::string&>();
                else if (k->is_null()) key.clear();
                else key = k->dump();
            }
            core::Log::Error("MonsterAI m_szBossSkillModelList 使用了单模块简写格式，已自动按数组兼容。AIId=" + key +
                             "，如果需要多个出招模块请在配表中使用数组。");
        }
        return changed ? document.dump() : sJson;
    } catch (const std::exception& e) {
        core::Log::Error(std::string("MonsterAI m_szBossSkillModelList 简写格式兼容失败，请检查配置。error msg:") +
                         e.what());
        return sJson;
    }
}

std::string JsonU::StackOf(const std::exception& e) {
    // What an error knows of its origin here: its kind.
    return core::TypeName(typeid(e));
}

void JsonU::WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write the file " + path);
    out << "\xEF\xBB\xBF" << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write the file " + path);
}
