#pragma once
#include <memory>
#include <string>

#include "StartBoot/ENetWorkType.h"

namespace StartBoot { struct ServiceData; }

namespace RKGameKit {

// Addresses built from the service record that the start-up component holds. The login,
// register and web addresses follow the current network type; the content-network and notice
// addresses take the type as an argument.
class NetworkURL {
public:
    NetworkURL() = delete;

    static void SetNetWorkType(ENetWorkType type);
    static ENetWorkType GetNetWorkType();

    // Replaces loginURL of the held record's first Custom entry; nothing without one.
    static void SetCustomLoginURL(const std::string& url);

    static std::string GetCDNURL(ENetWorkType type);
    static std::string GetWebURL();
    static std::string LoginURL();
    static std::string RegisterURL();

    static std::string GetMaintenanceNoticeConfigURL(ENetWorkType type);
    static std::string GetActivityNoticeConfigURL(ENetWorkType type);
    static std::string GetInfoNoticeConfigURL(ENetWorkType type);
    static std::string GetUpdateNoticeConfigURL(ENetWorkType type);
    static std::string GetServiceNoticeConfigURL(ENetWorkType type);

    // Tests that run without a start-up component hand the record in here; nullptr goes back
    // to the start-up component's record.
    static void SetServiceDataForTesting(std::shared_ptr<StartBoot::ServiceData> record);

private:
    // "{cdn}/{path}?v={utc seconds}" with the address's trailing "/" and the path's leading
    // "/" and "\" removed; the address unchanged for an empty path, "" for an empty address.
    static std::string CombineCDNURL(ENetWorkType type, const std::string& path);
};

}  // namespace RKGameKit
