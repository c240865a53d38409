#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/jsonmap.h"

namespace StartBoot {

// The maintenance notice published on the content network.
struct MaintenanceData {
    std::string title;
    std::vector<std::string> content;
    // Unix seconds (UTC). Held in 64 bits so a window that ends after January 2038 still reads.
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::int32_t maintenanceFlag = 0;
    std::vector<std::int32_t> whiteUidList;
    std::vector<std::string> whiteIpList;

    // Maintenance is switched on and the device's local time lies within [startTime, endTime].
    bool IsValid() const;
    // Outside maintenance everybody; during it only the user ids of the white list.
    bool CanLogin() const;

    // Same reading rules as the service record (exact keys, absent keeps the default,
    // "null" gives no record, a wrong type throws jsonmap::Error).
    static std::optional<MaintenanceData> FromJson(std::string_view text);
};

QUORV_JSON_RECORD(MaintenanceData, title, content, startTime, endTime, maintenanceFlag, whiteUidList, whiteIpList)

}  // namespace StartBoot
