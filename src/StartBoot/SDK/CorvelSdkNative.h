#pragma once
// The middle layer between the facade and the Android bridge. It fills in the role-report
// type, keeps the queue of info-level log lines and sends them as one batch with the next line
// of another level, chooses the share call by the kind of the share, and does nothing for
// the operations the Android SDK does not offer.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StartBoot/SDK/LogMessage.h"
#include "StartBoot/SDK/MinSharedContent.h"
#include "StartBoot/SDK/RoleInfo.h"
#include "StartBoot/SDK/SdkText.h"
#include "StartBoot/SDK/SharedContent.h"

namespace corvelsdk {

class CorvelSdkListener;

class CorvelSdkNative {
public:
    static CorvelSdkNative* getInstance();

    // Info lines waiting to be sent, oldest first.
    std::deque<LogMessage> logQueue;
    // The most info lines the queue keeps; the oldest leaves when one more arrives.
    const std::int32_t QUEUE_SIZE;

    void setListener(CorvelSdkListener* listener);
    void init();
    void exit();
    void enableFloatBall(bool enable);
    void accountInherit();
    void acceptAgreement(bool isShowAgreement);
    void login(std::int32_t loginType);
    void logout(bool isShowWindow);
    void guestUpgrade();
    Text getUid();
    std::int32_t getProcessMemory();
    void restartGame();
    void exitGame();

    void createRole(const RoleInfo* roleInfo) { updateRoleInfoWith(roleInfo, 1); }
    void enterGame(const RoleInfo* roleInfo) { updateRoleInfoWith(roleInfo, 2); }
    void updateRole(const RoleInfo* roleInfo) { updateRoleInfoWith(roleInfo, 3); }
    void updateRoleInfoWith(const RoleInfo* roleInfo, std::int32_t tp);

    void openPage(std::int32_t tp, const Text& url);
    void userCenter();
    void customServer();
    void openAppStore();
    void getDeviceNotch();
    void setLanguage(const Text& lang);

    Text getCVPresetProperties();
    void setCVSuperProperties(const Text& properties);
    void clearCVSuperProperties() {}
    void taEvent(const Text& eventName, const Text& properties);
    void timeEvent(const Text& eventName);
    void taUserSet(const Text& properties);
    void taUserSetOnce(const Text& properties);
    void taUserAdd(const Text& properties);
    void userUnset(const Text& propertyName);
    void userDelete();
    void userAppend(const Text& properties);
    void userUniqAppend(const Text& properties);
    // "info" lines (exactly so spelled) are queued; any other level sends the queued lines
    // and this one as one batch. The queue is emptied only once the batch was handed over,
    // so a batch that fails to go keeps its queued lines for the next try.
    void logReport(const Text& level, const Text& message);

    void getExtend(const Text& modName, const Text& data);
    void getStorage(const Text& key);
    void setStorage(const Text& key, const Text& value);
    void shared(const std::shared_ptr<SharedContent>& sharedContent);
    void showNotification(std::int32_t notifyId, std::int32_t delayed, const Text& iconPath, const Text& title,
                          const Text& message);
    void cancelNotification(const std::optional<std::vector<std::int32_t>>& notifyIds);

    // Not offered by the Android SDK: they return at once.
    void minIsSupportRewardedVideoAd() {}
    void minShowRewardedVideoAd(const Text&) {}
    void minDefaultShareAppMessage(const MinSharedContent*) {}
    void minShareAppMessage(const MinSharedContent*) {}
    void minGetShareQuery() {}
    void minMsgSecCheck(const Text&) {}
    void sendInputData(const Text&) {}
    void registerUserNotification() {}
    void clearIconBadge() {}

    // The batch text: "[ " objects joined by ", " " ]", each {"log_level":..., "log_message":...}.
    static std::string WriteLogBatch(const std::deque<LogMessage>& queued, const LogMessage& last);
    static void AppendJsonString(std::string& out, std::string_view text);

    // Drops the instance and its queue.
    static void ResetForTesting();

private:
    CorvelSdkNative();
    static std::unique_ptr<CorvelSdkNative> _instance;
};

}  // namespace corvelsdk
