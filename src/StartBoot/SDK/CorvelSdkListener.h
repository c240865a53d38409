#pragma once
// The way back from the publisher's SDK. A concrete subclass sits on a scene object whose
// name is registered with the activity (CorvelSdk::setListener); the SDK then calls, on
// that object, a receiver of a fixed name with one text. Each receiver reads the text into
// typed values and calls exactly one handler, which the subclass implements.
//
// Receivers are reached by message name (Component::RegisterMessage). Called directly, a
// JSON receiver throws JsonError for a text it cannot read; delivered as a message, that
// error is written to the log at error level and no handler runs.
//
// Receivers and handlers often share a name (onInitFailed(text) reads, onInitFailed(ErrorMsg)
// handles). A subclass that overrides a handler hides the receiver of the same name in its
// own scope; call receivers through a CorvelSdkListener reference or by message.
#include <cstdint>
#include <string>
#include <vector>

#include "StartBoot/SDK/SdkJson.h"
#include "StartBoot/SDK/SdkRecords.h"
#include "engine/object.h"

namespace corvelsdk {

class CorvelSdkListener : public engine::Component {
public:
    // The names of the receivers below, as the SDK's messages name them.
    static const std::vector<std::string>& ReceiverNames();
    // Calls the receiver of that name directly, so whatever it raises comes out (the message
    // path logs it instead); false when no receiver has that name.
    bool CallReceiver(const std::string& name, const std::string& text);

    // ----- receivers: one text each -----
    void onInitSuccess(const std::string& text);
    void onInitFailed(const std::string& text);
    void onLoginSuccess(const std::string& json);
    void onSwitchAccountSuccess(const std::string& json);
    void onSwitchAccountFailed(const std::string& json);
    void onLoginFailed(const std::string& text);
    void onLoginCancel(const std::string& text);
    void onLogoutSuccess(const std::string& text);
    void onLogoutFailed(const std::string& text);
    void onExitSuccess(const std::string& text);
    void onExitFailed(const std::string& text);
    void onGuestUpgradeSuccess(const std::string& text);
    void onGuestUpgradeFailed(const std::string& text);
    void onOpenPageSuccess(const std::string& text);
    void onOpenPageComplete(const std::string& json);
    void onOpenPageFailed(const std::string& text);
    void onBackDownSuccess(const std::string& text);
    void onNotchSuccess(const std::string& json);
    void onNotchFailed(const std::string& text);
    void onExtendNativeSuccess(const std::string& json);
    void onExtendNativeFailed(const std::string& json);
    void onStorageNativeSuccess(const std::string& text);
    void onStorageNativeFailed(const std::string& text);
    void onSuccess(const std::string& text);
    void onFail(const std::string& text);
    void onSharedSuccess(const std::string& text);
    void onSharedCancel(const std::string& text);
    void onSharedNativeFail(const std::string& json);
    void acceptAgreement(const std::string& text);
    void onNativeIsSupportRewardedVideoAd(const std::string& json);
    void onNativeRewardedVideoAdShow(const std::string& json);
    void onNativeShareQuery(const std::string& json);
    void onNativeMsgSecCheck(const std::string& json);

    // ----- handlers -----
    virtual void onInitSuccess() = 0;
    virtual void onInitFailed(const ErrorMsg& message) = 0;
    virtual void onLoginSuccess(const UserInfo& userInfo) = 0;
    virtual void onLoginFailed(const ErrorMsg& errMsg) = 0;
    virtual void onLoginCancel(const ErrorMsg& errMsg) = 0;
    virtual void onSwitchAccountSuccess(const UserInfo& userInfo) = 0;
    virtual void onSwitchAccountFailed(const ErrorMsg& errMsg) = 0;
    virtual void onSwitchAccountCancel() = 0;
    virtual void onLogoutSuccess() = 0;
    virtual void onLogoutFailed() = 0;
    virtual void onOpenPageSuccess() = 0;
    virtual void onOpenPageComplete(const PageResult& pageResult) = 0;
    virtual void onOpenPageFailed(const ErrorMsg& errMsg) = 0;
    virtual void onGuestUpgradeSuccess() = 0;
    virtual void onGuestUpgradeFailed(const ErrorMsg& errMsg) = 0;
    virtual void onBackDownSuccess() = 0;
    virtual void onSucceed(const std::string& infos) = 0;
    virtual void onFailed(const std::string& message) = 0;
    virtual void onNotch(const NotchResult& notchResult) = 0;
    virtual void onExtendSuccess(const std::string& modName, const std::string& jsonRes) = 0;
    virtual void onExtendFailed(const std::string& modName, const ErrorMsg& errMsg) = 0;
    virtual void onStorageSuccess(const std::string& value) = 0;
    virtual void onStorageFailed(const ErrorMsg& errMsg) = 0;
    virtual void onExitSuccess() = 0;
    virtual void onExitFailed() = 0;
    virtual void onSharedSuccess() = 0;
    virtual void onSharedCancel() = 0;
    virtual void onSharedFail(std::int32_t code, const std::string& msg) = 0;
    virtual void onReferrer(const std::string& referrer) = 0;
    virtual void onLocalNotificationClickSuccess(const std::string& notifyId) = 0;
    virtual void onAcceptAgreement(bool isAgree) = 0;
    virtual void onAcceptAgreement(const std::string& isAgree) = 0;
    // A literal would otherwise pick the boolean form.
    void onAcceptAgreement(const char*) = delete;
    virtual void onIsSupportRewardedVideoAd(std::int32_t status) = 0;
    virtual void onRewardedVideoAdShow(const std::string& type, std::int32_t status) = 0;
    virtual void onShareQuery(const std::string& openId, const std::string& serverId, const std::string& roleId) = 0;
    virtual void onMsgSecCheck(const std::string& content, const std::string& suggest, std::int32_t label) = 0;

protected:
    CorvelSdkListener();
    // A copy answers the messages itself, not through the original.
    CorvelSdkListener(const CorvelSdkListener& other);

private:
    void RegisterReceivers();
    static UserInfo ReadUserInfo(const JsonDocument& doc, bool withAccountType);
};

}  // namespace corvelsdk
