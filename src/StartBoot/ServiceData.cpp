#include "StartBoot/ServiceData.h"

#include <stdexcept>

#include "StartBoot/AppConfig.h"
#include "StartBoot/RecordReader.h"
#include "core/log.h"

namespace StartBoot {

namespace {

using detail::Json;
using detail::RecordReader;

ServerUrl ReadServerUrl(const Json& v) {
    if (!v.is_object()) RecordReader::Wrong("serverList", "an array of objects");
    ServerUrl e;
    RecordReader r(v);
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
    auto doc = detail::ParseObject(text);
    if (!doc) return std::nullopt;
    AppConfig c;
    RecordReader r(*doc);
    r.Text("serviceUrl", c.serviceUrl);
    r.Text("shortTs", c.shortTs);
    return c;
}

std::optional<ServiceData> ServiceData::FromJson(std::string_view text) {
    auto doc = detail::ParseObject(text);
    if (!doc) return std::nullopt;
    ServiceData d;
    RecordReader r(*doc);
    r.Text("abPath", d.abPath);
    r.Text("abFallbackPath", d.abFallbackPath);
    r.Integer("major", d.major);
    r.Integer("minor", d.minor);
    r.Integer("build", d.build);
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
    if (const Json* list = r.List("serverList"))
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
