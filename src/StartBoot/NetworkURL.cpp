#include "StartBoot/NetworkURL.h"

#include <algorithm>

#include "StartBoot/Boot.h"
#include "StartBoot/ServiceData.h"
#include "core/time.h"

namespace RKGameKit {

namespace {

ENetWorkType netWorkType = ENetWorkType::Intranet;
std::shared_ptr<StartBoot::ServiceData> recordForTesting;

// The one place that reaches the record held by the start-up component; nullptr before
// start-up has read it.
StartBoot::ServiceData* HeldServiceData() {
    if (recordForTesting) return recordForTesting.get();
    auto* boot = Boot::Instance();
    return boot ? boot->ServiceData().get() : nullptr;
}

}  // namespace

void NetworkURL::SetServiceDataForTesting(std::shared_ptr<StartBoot::ServiceData> record) {
    recordForTesting = std::move(record);
}

void NetworkURL::SetNetWorkType(ENetWorkType type) { netWorkType = type; }
ENetWorkType NetworkURL::GetNetWorkType() { return netWorkType; }

void NetworkURL::SetCustomLoginURL(const std::string& url) {
    if (auto* record = HeldServiceData())
        if (auto* entry = record->GetServerUrl(ENetWorkType::Custom)) entry->loginURL = url;
}

std::string NetworkURL::GetCDNURL(ENetWorkType type) {
    const auto* record = HeldServiceData();
    return record ? record->GetCdnUrl(type) : std::string();
}

std::string NetworkURL::GetWebURL() {
    const auto* record = HeldServiceData();
    return record ? record->GetWebUrl(netWorkType) : std::string();
}

std::string NetworkURL::LoginURL() {
    const auto* record = HeldServiceData();
    return (record ? record->GetLoginUrl(netWorkType) : std::string()) + "/login";
}

std::string NetworkURL::RegisterURL() {
    const auto* record = HeldServiceData();
    return (record ? record->GetLoginUrl(netWorkType) : std::string()) + "/register";
}

std::string NetworkURL::CombineCDNURL(ENetWorkType type, const std::string& path) {
    std::string cdn = GetCDNURL(type);
    if (cdn.empty()) return {};
    if (path.empty()) return cdn;
    while (!cdn.empty() && cdn.back() == '/') cdn.pop_back();
    std::string cleaned = path.substr(std::min(path.find_first_not_of("/\\"), path.size()));
    for (char& c : cleaned)
        if (c == '\\') c = '/';
    const std::int64_t seconds = core::DateTime::UtcNow().ToUnixSeconds();
    return cdn + "/" + cleaned + "?v=" + std::to_string(seconds);
}

std::string NetworkURL::GetMaintenanceNoticeConfigURL(ENetWorkType type) {
    const auto* record = HeldServiceData();
    return CombineCDNURL(type, record ? record->MaintenanceNoticeConfigPath : std::string());
}

std::string NetworkURL::GetActivityNoticeConfigURL(ENetWorkType type) {
    const auto* record = HeldServiceData();
    return CombineCDNURL(type, record ? record->ActivityNoticeConfigPath : std::string());
}

std::string NetworkURL::GetInfoNoticeConfigURL(ENetWorkType type) {
    const auto* record = HeldServiceData();
    return CombineCDNURL(type, record ? record->InfoNoticeConfigPath : std::string());
}

std::string NetworkURL::GetUpdateNoticeConfigURL(ENetWorkType type) {
    const auto* record = HeldServiceData();
    return CombineCDNURL(type, record ? record->UpdateNoticeConfigPath : std::string());
}

std::string NetworkURL::GetServiceNoticeConfigURL(ENetWorkType type) {
    const auto* record = HeldServiceData();
    return CombineCDNURL(type, record ? record->ServiceNoticeConfigPath : std::string());
}

}  // namespace RKGameKit
