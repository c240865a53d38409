#include "json/jsonmap.h"

namespace jsonmap {

namespace {
std::string Describe(const std::string& reason, const std::string& path) {
    return path.empty() ? reason : "field '" + path + "': " + reason;
}
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

Error::Error(std::string reason, std::string path)
    : std::runtime_error(Describe(reason, path)), path_(std::move(path)), reason_(std::move(reason)) {}

Json ParseDocument(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw Error(std::string("unreadable JSON: ") + e.what());
    }
}

const char* KindName(const Json& value) {
    if (value.is_number()) return "number";
    return value.type_name();
}

namespace detail {

void WrongType(const char* expected, const Json& got) {
    throw Error(std::string("expected ") + expected + ", got " + KindName(got));
}

void OutOfRange(const Json& got) {
    throw Error("number " + got.dump() + " out of range");
}

const Json* FindKey(const Json& object, const char* key, const Options& options) {
    auto it = object.find(key);
    if (it != object.end()) return &*it;
    if (options.ignoreCase) {
        for (auto i = object.begin(); i != object.end(); ++i)
            if (SameIgnoringCase(i.key(), key)) return &*i;
    }
    return nullptr;
}

std::string JoinPath(std::string_view head, const std::string& tail) {
    std::string path(head);
    if (!tail.empty()) {
        if (tail[0] != '[') path += '.';
        path += tail;
    }
    return path;
}

}  // namespace detail
}  // namespace jsonmap
