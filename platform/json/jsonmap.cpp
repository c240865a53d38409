#include "json/jsonmap.h"

#include <algorithm>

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

namespace {

// Builds the document from the parser's events. The library's own builder inserts each key of
// an ordered object with a linear search (n keys cost n^2) and lets any depth through; this one
// collects an object's members in a plain vector, removes repeated keys once at the object's
// end, and stops the parse at the depth limit, before the library or any reader walks deeper.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit DocumentBuilder(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() override { return Put(Json(nullptr)); }
    bool boolean(bool v) override { return Put(Json(v)); }
    bool number_integer(number_integer_t v) override { return Put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Put(Json(v)); }
    bool string(string_t& v) override { return Put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return Put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return Open(true); }
    bool key(string_t& k) override {
        stack_.back().members.emplace_back(std::move(k), Json());
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    // After a failed parse: why.
    const std::string& error() const { return error_; }
    Json TakeRoot() { return std::move(root_); }

private:
    struct Frame {
        bool isObject = false;
        std::vector<std::pair<std::string, Json>> members;  // an object's, in text order; repeats kept
        Json::array_t elements;                              // an array's
    };

    bool Put(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
        } else if (stack_.back().isObject) {
            stack_.back().members.back().second = std::move(value);  // key() opened the slot
        } else {
            stack_.back().elements.push_back(std::move(value));
        }
        return true;
    }

    bool Open(bool isObject) {
        if (static_cast<int>(stack_.size()) >= maxDepth_) {
            error_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
            return false;
        }
        stack_.emplace_back();
        stack_.back().isObject = isObject;
        return true;
    }

    bool Close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        Json value;
        if (frame.isObject) {
            value = Json(Json::value_t::object);
            auto& object = value.get_ref<Json::object_t&>();
            const std::vector<bool> dropped = Repeats(frame.members);
            object.reserve(frame.members.size());
            for (std::size_t i = 0; i < frame.members.size(); ++i)
                if (!dropped[i]) object.emplace_back(std::move(frame.members[i].first), std::move(frame.members[i].second));
        } else {
            value = Json(std::move(frame.elements));
        }
        return Put(std::move(value));
    }

    // A key given twice keeps its first place and its last value (as the library reads it).
    // Marks the later members of each repeated key; sorting keeps this n log n for any keys.
    static std::vector<bool> Repeats(std::vector<std::pair<std::string, Json>>& members) {
        const std::size_t n = members.size();
        std::vector<bool> dropped(n, false);
        if (n < 2) return dropped;
        constexpr std::size_t kLinearBelow = 16;
        if (n < kLinearBelow) {
            for (std::size_t i = 1; i < n; ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (!dropped[j] && members[j].first == members[i].first) {
                        members[j].second = std::move(members[i].second);
                        dropped[i] = true;
                        break;
                    }
                }
            }
            return dropped;
        }
        std::vector<std::uint32_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return members[a].first < members[b].first; });
        for (std::size_t g = 0; g < n;) {
            std::size_t end = g + 1;
            while (end < n && members[order[end]].first == members[order[g]].first) ++end;
            if (end - g > 1) {
                members[order[g]].second = std::move(members[order[end - 1]].second);
                for (std::size_t k = g + 1; k < end; ++k) dropped[order[k]] = true;
            }
            g = end;
        }
        return dropped;
    }

    int maxDepth_;
    std::vector<Frame> stack_;
    Json root_;
    std::string error_;
};

}  // namespace

Json ParseDocument(std::string_view text, int maxDepth) {
    DocumentBuilder builder(maxDepth);
    const bool ok =
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, /*strict=*/true);
    if (!ok) throw Error("unreadable JSON: " + builder.error());
    return builder.TakeRoot();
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
