#include "StartBoot/MaintenanceData.h"

#include <algorithm>

#include "core/time.h"
#include "engine/prefs.h"

namespace StartBoot {

bool MaintenanceData::IsValid() const {
    if (maintenanceFlag == 0) return false;
    // Compared as local wall-clock readings, as the notice's authors see them.
    const auto start = core::DateTime::FromUnixSeconds(startTime, core::DateTimeKind::Local);
    const auto end = core::DateTime::FromUnixSeconds(endTime, core::DateTimeKind::Local);
    const auto now = core::DateTime::Now();
    return now >= start && now <= end;
}

bool MaintenanceData::CanLogin() const {
    if (!IsValid()) return true;
    const int uid = engine::PlayerPrefs::GetInt("UID", 0);
    return std::find(whiteUidList.begin(), whiteUidList.end(), uid) != whiteUidList.end();
}

std::optional<MaintenanceData> MaintenanceData::FromJson(std::string_view text) {
    return jsonmap::Parse<MaintenanceData>(text);
}

}  // namespace StartBoot
