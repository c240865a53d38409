#pragma once
// The lowest layer of the way out to the publisher's SDK: it holds the game's current
// activity (read once, at construction) and turns each operation into exactly one call of
// an activity method by name. Method names, argument orders and argument kinds are the
// whole contract with the SDK. Without an activity every operation except setListener and
// a role report without a record raises std::runtime_error to its caller and calls nothing;
// failures of the calls themselves reach the caller as they are.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "StartBoot/SDK/RoleInfo.h"
#include "StartBoot/SDK/SdkText.h"
#include "StartBoot/SDK/SharedContent.h"
#include "android/java_object.h"

namespace corvelsdk {

class CorvelSdkListener;

class CorvelAndroidSupport {
public:
    // The activity method that registers the scene object receiving the SDK's callbacks.
    static constexpr const char* LISTENER_REGISTER_METHOD = "registerCallbackObject";

    static CorvelAndroidSupport* getInstance();

    void setListener(CorvelSdkListener* listener);

    void init();
    void exit();
    void accountInherit();
    void restartGame();
    void exitGame();
    void userCenter();
    void openAppStore();
    void customServer();
    void userDelete();
    void guestUpgrade();
    void getDeviceNotch();
    void logout(bool isShowWindow);

    Text getUid();
    std::int32_t getProcessMemory();
    Text getCVPresetProperties();

    void setCVSuperProperties(const Text& properties);
    void taEvent(const Text& eventName, const Text& properties);
    void timeEvent(const Text& eventName);
    void taUserSet(const Text& properties);
    void taUserSetOnce(const Text& properties);
    void taUserAdd(const Text& properties);
    void userUnset(const Text& propertyName);
    void userAppend(const Text& properties);
    void userUniqAppend(const Text& properties);
    void setLanguage(const Text& lang);
    void getExtend(const Text& modName, const Text& data);
    void getStorage(const Text& key);
    void setStorage(const Text& key, const Text& value);
    void logMulti(const Text& json);

    void enableFloatBall(bool enable);
    void login(std::int32_t loginType);
    void acceptAgreement(bool isShowAgreement);
    void openPage(std::int32_t tp, const Text& url);
    void showNotification(std::int32_t notifyId, std::int32_t delayed, const Text& iconPath, const Text& title,
                          const Text& message);
    void cancelNotifycation(const std::optional<std::vector<std::int32_t>>& values);
    // An absent record is logged and nothing is sent.
    void updateRoleInfo(const RoleInfo* roleInfo, std::int32_t tp);

    // A share whose record lacks what its call sends is logged and nothing is sent.
    void sharedApp(const std::shared_ptr<SharedContent>& content);
    void sharedLink(const std::shared_ptr<SharedContent>& content);
    void sharedPictureLocal(const std::shared_ptr<SharedContent>& content);
    void sharedPictureUrl(const std::shared_ptr<SharedContent>& content);
    void sharedVideo(const std::shared_ptr<SharedContent>& content);

    // Drops the instance, so that the next getInstance reads the current activity again.
    static void ResetForTesting();

private:
    CorvelAndroidSupport();
    android::JavaObject& Activity(const char* operation) const;

    static std::unique_ptr<CorvelAndroidSupport> instance;
    std::shared_ptr<android::JavaObject> ao;
};

}  // namespace corvelsdk
