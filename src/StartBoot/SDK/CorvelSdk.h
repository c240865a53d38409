#pragma once
// The publisher SDK's facade for the login adapter and the downloaded game layer: one
// operation per SDK feature. Each goes through the native layer to the Android bridge;
// results that do not come back directly arrive later through the CorvelSdkListener
// registered with setListener. Arguments are passed on untouched, and a failure of the
// bridge (no current activity, a failing call) reaches the caller.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "StartBoot/SDK/CVPresetProperties.h"
#include "StartBoot/SDK/CorvelSdkListener.h"
#include "StartBoot/SDK/MinSharedContent.h"
#include "StartBoot/SDK/RoleInfo.h"
#include "StartBoot/SDK/SdkText.h"
#include "StartBoot/SDK/SharedContent.h"
#include "engine/object.h"

namespace corvelsdk {

class CorvelSdk {
public:
    CorvelSdk() = default;
    static CorvelSdk* getInstance();
    // The last listener given to setListener (absent when that was absent, or once it is destroyed).
    static CorvelSdkListener* getListener();

    // Set-up and account.
    void setListener(CorvelSdkListener* listener);
    void init();
    void reInit();
    void exit();
    void enableFloatBall(bool enable);
    void accountInherit();
    void acceptAgreement(bool isShow);
    void login();
    void loginWithType(std::int32_t loginType);
    void logout(bool isShowWindow);
    void guestUpgrade();
    Text getUid();
    std::int32_t getProcessMemory();
    void restartGame();
    void exitGame();

    // Role reports.
    void createRole(const RoleInfo* roleInfo);
    void enterGame(const RoleInfo* roleInfo);
    void updateRole(const RoleInfo* roleInfo);
    void createRole(const RoleInfo& roleInfo) { createRole(&roleInfo); }
    void enterGame(const RoleInfo& roleInfo) { enterGame(&roleInfo); }
    void updateRole(const RoleInfo& roleInfo) { updateRole(&roleInfo); }

    // Pages, screen and language.
    void openPage(std::int32_t tp, const Text& url);
    void userCenter();
    void customServer();
    void openAppStore();
    void getDeviceNotch();
    void setLanguage(const Text& language);

    // Analytics and log reports. An absent or empty reply gives a record with its initial
    // values; a reply that is not a JSON object raises JsonError.
    CVPresetProperties getCVPresetProperties();
    void setCVSuperProperties(const Text& properties);
    void clearCVSuperProperties();
    void taEvent(const Text& eventName, const Text& properties);
    void timeEvent(const Text& eventName);
    void taUserSet(const Text& properties);
    void taUserSetOnce(const Text& properties);
    void taUserAdd(const Text& properties);
    void userUnset(const Text& propertyName);
    void userDelete();
    void userAppend(const Text& properties);
    void userUniqAppend(const Text& properties);
    void logReport(const Text& level, const Text& msg);

    // Extension modules, storage (always under the key "dk"), sharing and notifications.
    void getExtend(const Text& modName, const Text& args);
    void getExtend(const Text& modName);
    void getStorage();
    void setStorage(const Text& value);
    void shared(const std::shared_ptr<SharedContent>& sharedContent);
    void showNotification(std::int32_t notifyId, std::int32_t delayed, const Text& iconPath, const Text& title,
                          const Text& message);
    void cancelNotification(const std::optional<std::vector<std::int32_t>>& notifyIds);

    // Not offered on Android: they return at once.
    void minIsSupportRewardedVideoAd();
    void minShowRewardedVideoAd(const Text& type);
    void minDefaultShareAppMessage(const MinSharedContent* minSharedContent);
    void minShareAppMessage(const MinSharedContent* minSharedContent);
    void minGetShareQuery();
    void minMsgSecCheck(const Text& content);
    void sendInputData(const Text& data);

    // Drops the instance and forgets the listener.
    static void ResetForTesting();

private:
    static std::unique_ptr<CorvelSdk> _instance;
    static engine::Weak<CorvelSdkListener> _listener;
};

}  // namespace corvelsdk
