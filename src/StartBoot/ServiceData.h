#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StartBoot/ENetWorkType.h"
#include "StartBoot/ServerUrl.h"
#include "json/jsonmap.h"

namespace StartBoot {

// The remote service record.
struct ServiceData {
    std::string abPath;
    std::string abFallbackPath;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::string serverIp;
    bool serverOpen = false;
    std::string shortTs;
    bool isDebug = true;  // a record that does not say otherwise is a debug one
    std::string baseVer;
    std::string battle_version;
    std::string MaintenanceNoticeConfigPath;
    std::string ActivityNoticeConfigPath;
    std::string InfoNoticeConfigPath;
    std::string UpdateNoticeConfigPath;
    std::string ServiceNoticeConfigPath;
    std::vector<ServerUrl> serverList;

    // First entry of that type in list order, or nullptr.
    const ServerUrl* GetServerUrl(RKGameKit::ENetWorkType type) const;
    ServerUrl* GetServerUrl(RKGameKit::ENetWorkType type);

    // The entry's address; without an entry of that type an error line is logged and "" returned.
    std::string GetCdnUrl(RKGameKit::ENetWorkType type) const;
    std::string GetLoginUrl(RKGameKit::ENetWorkType type) const;
    std::string GetWebUrl(RKGameKit::ENetWorkType type) const;  // may throw, see ServerUrl::GetWebURL

    // "major.minor.build", e.g. "1.4.20".
    std::string GetClientVersion() const;
    std::string GetBattleServerVersion() const { return battle_version; }

    // Same reading rules as AppConfig::FromJson; serverList is an array of entry objects.
    static std::optional<ServiceData> FromJson(std::string_view text);
};

QUORV_JSON_RECORD(ServiceData, abPath, abFallbackPath, major, minor, build, serverIp, serverOpen, shortTs, isDebug,
                  baseVer, battle_version, MaintenanceNoticeConfigPath, ActivityNoticeConfigPath,
                  InfoNoticeConfigPath, UpdateNoticeConfigPath, ServiceNoticeConfigPath, serverList)

}  // namespace StartBoot
