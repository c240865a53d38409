#include "StartBoot/GameDataManager.h"

#include "engine/application.h"

namespace StartBoot {

std::shared_ptr<MaintenanceData> GameDataManager::MaintenanceData_;

void GameDataManager::SetMaintenanceData(std::shared_ptr<MaintenanceData> maintenanceData) {
    MaintenanceData_ = std::move(maintenanceData);
}

bool GameDataManager::NeedShowMaintenance(std::shared_ptr<MaintenanceData>& data) {
    data = MaintenanceData_;
    return data && data->IsValid();
}

void GameDataManager::CanLogin() {
    if (MaintenanceData_ && !MaintenanceData_->CanLogin()) engine::Application::Quit();
}

}  // namespace StartBoot
