#pragma once
#include <memory>

#include "StartBoot/MaintenanceData.h"

namespace StartBoot {

// Holds the maintenance notice that start-up read, for the game layer. No instances.
class GameDataManager {
public:
    GameDataManager() = delete;

    // Replaces the held record; nullptr clears it. The record is shared, so a caller that still
    // holds an earlier one keeps it valid.
    static void SetMaintenanceData(std::shared_ptr<MaintenanceData> maintenanceData);

    // data receives the held record (nullptr when none); true when one is held and in force now.
    static bool NeedShowMaintenance(std::shared_ptr<MaintenanceData>& data);

    // Quits the application when a record is held and its user may not log in.
    static void CanLogin();

private:
    static std::shared_ptr<MaintenanceData> MaintenanceData_;
};

}  // namespace StartBoot
