#include "StartBoot/ServiceData.h"

#include "StartBoot/AppConfig.h"
#include "core/log.h"

namespace StartBoot {

namespace {

void LogMissing(RKGameKit::ENetWorkType type) {
    core::Log::Error("网络类型没有对应的URL，请检查网络类型， " + RKGameKit::ToString(type));
}

}  // namespace

std::optional<AppConfig> AppConfig::FromJson(std::string_view text) { return jsonmap::Parse<AppConfig>(text); }

std::optional<ServiceData> ServiceData::FromJson(std::string_view text) { return jsonmap::Parse<ServiceData>(text); }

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
