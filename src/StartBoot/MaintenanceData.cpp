#include "StartBoot/MaintenanceData.h"

#include <algorithm>

#include "core/time.h"
#include "engine/prefs.h"

namespace StartBoot {

namespace {

// Local reading of a Unix time. Times beyond the calendar (years 1 to 9999) are held at its
// ends, a day inside so the zone offset cannot push them out: "since ever" / "until further
// notice" rather than an error.
core::DateTime LocalReading(std::int64_t unixSeconds) {
    constexpr std::int64_t day = 86400;
    constexpr std::int64_t first = -core::DateTime::UnixEpochTicks / core::DateTime::TicksPerSecond + day;
    constexpr std::int64_t last = 253402300799 - day;  // 9999-12-31 23:59:59 UTC, less a day
    return core::DateTime::FromUnixSeconds(std::clamp(unixSeconds, first, last), core::DateTimeKind::Local);
}

}  // namespace

bool MaintenanceData::IsValid() const {
    if (maintenanceFlag == 0) return false;
    // Compared as local wall-clock readings, as the notice's authors see them.
    const auto start = LocalReading(startTime);
    const auto end = LocalReading(endTime);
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
