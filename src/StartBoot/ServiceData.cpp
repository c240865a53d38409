#include "StartBoot/ServiceData.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "StartBoot/AppConfig.h"
#include "core/log.h"

namespace StartBoot {

namespace {

using Json = nlohmann::ordered_json;

// Plain-record reading of the service documents: keys equal field names, an absent key or a
// JSON null keeps the field's default, unknown keys are ignored, a wrong type throws.
class Reader {
public:
    explicit Reader(const Json& object) : object_(object) {}

    void Text(const char* key, std::string& field) const {
        if (const Json* v = Find(key)) {
            if (!v->is_string()) Wrong(key, "a string");
            field = v->get<std::string>();
        }
    }
    void Flag(const char* key, bool& field) const {
        if (const Json* v = Find(key)) {
            if (!v->is_boolean()) Wrong(key, "true or false");
            field = v->get<bool>();
        }
    }
    void Int32(const char* key, std::int32_t& field) const {
        if (const Json* v = Find(key)) field = ToInt32(*v, key);
    }
    template <class E>
    void Enum(const char* key, E& field) const {
        if (const Json* v = Find(key)) field = static_cast<E>(ToInt32(*v, key));
    }
    const Json* Array(const char* key) const {
        const Json* v = Find(key);
        if (v && !v->is_array()) Wrong(key, "an array");
        return v;
    }

    static std::int32_t ToInt32(const Json& v, const char* key) {
        constexpr auto lo = std::numeric_limits<std::int32_t>::min();
        constexpr auto hi = std::numeric_limits<std::int32_t>::max();
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(hi)) OutOfRange(key);
            return static_cast<std::int32_t>(u);
        }
        if (v.is_number_integer()) {
            const auto i = v.get<std::int64_t>();
            if (i < lo || i > hi) OutOfRange(key);
            return static_cast<std::int32_t>(i);
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (d != static_cast<double>(static_cast<std::int64_t>(d))) Wrong(key, "a whole number");
            if (d < lo || d > hi) OutOfRange(key);
            return static_cast<std::int32_t>(d);
        }
        Wrong(key, "an integer");
    }

private:
    const Json* Find(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    [[noreturn]] static void Wrong(const char* key, const char* expected) {
        throw std::runtime_error(std::string("field '") + key + "': expected " + expected);
    }
    [[noreturn]] static void OutOfRange(const char* key) {
        throw std::runtime_error(std::string("field '") + key + "': number out of range for a 32-bit integer");
    }
    const Json& object_;
};

// nullopt for the document null; throws for unreadable text or a non-object.
std::optional<Json> ParseObject(std::string_view text) {
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw std::runtime_error(e.what());
    }
    if (doc.is_null()) return std::nullopt;
    if (!doc.is_object()) throw std::runtime_error("expected a JSON object");
    return doc;
}

ServerUrl ReadServerUrl(const Json& v) {
    if (!v.is_object()) throw std::runtime_error("field 'serverList': expected an array of objects");
    ServerUrl e;
    Reader r(v);
    r.Enum("serverType", e.serverType);
    r.Text("loginURL", e.loginURL);
    r.Text("cdnURL", e.cdnURL);
    r.Text("webURL", e.webURL);
    return e;
}

void LogMissing(RKGameKit::ENetWorkType type) {
    core::Log::Error("网络类型没有对应的URL，请检查网络类型， " + RKGameKit::ToString(type));
}

}  // namespace

std::optional<AppConfig> AppConfig::FromJson(std::string_view text) {
    auto doc = ParseObject(text);
    if (!doc) return std::nullopt;
    AppConfig c;
    Reader r(*doc);
    r.Text("serviceUrl", c.serviceUrl);
    r.Text("shortTs", c.shortTs);
    return c;
}

std::optional<ServiceData> ServiceData::FromJson(std::string_view text) {
    auto doc = ParseObject(text);
    if (!doc) return std::nullopt;
    ServiceData d;
    Reader r(*doc);
    r.Text("abPath", d.abPath);
    r.Text("abFallbackPath", d.abFallbackPath);
    r.Int32("major", d.major);
    r.Int32("minor", d.minor);
    r.Int32("build", d.build);
    r.Text("serverIp", d.serverIp);
    r.Flag("serverOpen", d.serverOpen);
    r.Text("shortTs", d.shortTs);
    r.Flag("isDebug", d.isDebug);
    r.Text("baseVer", d.baseVer);
    r.Text("battle_version", d.battle_version);
    r.Text("MaintenanceNoticeConfigPath", d.MaintenanceNoticeConfigPath);
    r.Text("ActivityNoticeConfigPath", d.ActivityNoticeConfigPath);
    r.Text("InfoNoticeConfigPath", d.InfoNoticeConfigPath);
    r.Text("UpdateNoticeConfigPath", d.UpdateNoticeConfigPath);
    r.Text("ServiceNoticeConfigPath", d.ServiceNoticeConfigPath);
    if (const Json* list = r.Array("serverList"))
        for (const auto& v : *list) d.serverList.push_back(ReadServerUrl(v));
    return d;
}

const ServerUrl* ServiceData::GetServerUrl(RKGameKit::ENetWorkType type) const {
    for (const auto& e : serverList)
        if (e.serverType == type) return &e;
    return nullptr;
}

ServerUrl* ServiceData::GetServerUrl(RKGameKit::ENetWorkType type) {
    return const_cast<ServerUrl*>(static_cast<const ServiceData*>(this)->GetServerUrl(type));
}

std::string ServiceData::GetCdnUrl(RKGameKit::ENetWorkType type) const {
    if (const auto* e = GetServerUrl(type)) return e->cdnURL;
    LogMissing(type);
    return {};
}

std::string ServiceData::GetLoginUrl(RKGameKit::ENetWorkType type) const {
    if (const auto* e = GetServerUrl(type)) return e->loginURL;
    LogMissing(type);
    return {};
}

std::string ServiceData::GetWebUrl(RKGameKit::ENetWorkType type) const {
    if (const auto* e = GetServerUrl(type)) return e->GetWebURL();
    LogMissing(type);
    return {};
}

std::string ServiceData::GetClientVersion() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

}  // namespace StartBoot
