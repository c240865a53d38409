#pragma once
// The login adapter on the scene object "SDK": takes the publisher SDK from initialisation
// through the user agreement to a player login during start-up, and keeps the login for the
// game layer. Its ProxyListener receives every SDK callback and drives those steps.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "StartBoot/SDK/CorvelSdkListener.h"
#include "StartBoot/SDK/WebCorvelSDKLoginData.h"
#include "engine/object.h"

class CorvelSdkProxy : public engine::Component {
public:
    enum class SDKLoginState { Normal = 0, Debug = 1 };

    class ProxyListener : public corvelsdk::CorvelSdkListener {
    public:
        ProxyListener() = default;
        ProxyListener(const ProxyListener& other) : corvelsdk::CorvelSdkListener(other) {}

        // The adapter that registered this listener (set by Init).
        engine::Weak<CorvelSdkProxy> corvelSdkProxy;
        void SetCorvelSdkProxy(CorvelSdkProxy* proxy);

        void onInitSuccess() override;
        void onInitFailed(const corvelsdk::ErrorMsg& message) override;
        void onLoginSuccess(const corvelsdk::UserInfo& userInfo) override;
        void onLoginFailed(const corvelsdk::ErrorMsg& errMsg) override;
        void onLoginCancel(const corvelsdk::ErrorMsg& errMsg) override;
        void onSwitchAccountSuccess(const corvelsdk::UserInfo& userInfo) override;
        void onSwitchAccountFailed(const corvelsdk::ErrorMsg& errMsg) override;
        void onSwitchAccountCancel() override;
        void onLogoutSuccess() override;
        void onLogoutFailed() override;
        void onOpenPageSuccess() override;
        void onOpenPageComplete(const corvelsdk::PageResult& pageResult) override;
        void onOpenPageFailed(const corvelsdk::ErrorMsg& errMsg) override;
        void onGuestUpgradeSuccess() override;
        void onGuestUpgradeFailed(const corvelsdk::ErrorMsg& errMsg) override;
        void onBackDownSuccess() override;
        void onSucceed(const std::string& infos) override;
        void onFailed(const std::string& message) override;
        void onNotch(const corvelsdk::NotchResult& notchResult) override;
        void onExtendSuccess(const std::string& modName, const std::string& jsonRes) override;
        void onExtendFailed(const std::string& modName, const corvelsdk::ErrorMsg& errMsg) override;
        void onStorageSuccess(const std::string& value) override;
        void onStorageFailed(const corvelsdk::ErrorMsg& errMsg) override;
        void onExitSuccess() override;
        void onExitFailed() override;
        void onSharedSuccess() override;
        void onSharedCancel() override;
        void onSharedFail(std::int32_t code, const std::string& msg) override;
        void onReferrer(const std::string& referrer) override;
        void onLocalNotificationClickSuccess(const std::string& notifyId) override;
        void onAcceptAgreement(bool isAgree) override;
        void onAcceptAgreement(const std::string& isAgree) override;
        void onIsSupportRewardedVideoAd(std::int32_t status) override;
        void onRewardedVideoAdShow(const std::string& type, std::int32_t status) override;
        void onShareQuery(const std::string& openId, const std::string& serverId, const std::string& roleId) override;
        void onMsgSecCheck(const std::string& content, const std::string& suggest, std::int32_t label) override;

        // Account type of the SDK to the login type handed to the game layer.
        static std::int32_t LoginTypeOf(const corvelsdk::Text& accountType);

    private:
        // A one-button box on the start-up window; without a window the text goes to the
        // error log and OK counts as pressed at once, as the start-up prompts do.
        static void ShowBox(const std::string& content, std::function<void()> ok);
    };

    // The adapter that last ran Init.
    static engine::Weak<CorvelSdkProxy> m_Instance;

    // An SDK login has succeeded since the last Init or Login.
    bool m_IsSdkLoginSuccess = false;
    // An SDK log-out has succeeded since the last Init.
    bool m_IsLogOutSuccess = false;
    // The last successful login; absent before the first, never cleared.
    std::shared_ptr<WebCorvelSDKLoginData> m_SdkLoginData;

    SDKLoginState loginType() const { return loginType_; }

    CorvelSdkProxy() = default;
    CorvelSdkProxy(const CorvelSdkProxy& other) : engine::Component(other) {}

    // Clears both flags, registers the listener (adding one when the object has none) and
    // asks the SDK to initialise; its answers arrive later through the listener.
    void Init();
    void AcceptAgreement();
    void Login(SDKLoginState state);
    void OnLoginSuccess(WebCorvelSDKLoginData sdkLoginData);
    void LogOut(bool isShowWindow);
    void RestartActivity();
    void CreateRole();
    void EnterGame();
    void UpdateRole();
    void UserUnset();
    void UserDelete();
    void UserAppend();
    void UserUniqAppend();
    void ScanQRCodeLogin();

private:
    SDKLoginState loginType_ = SDKLoginState::Normal;
};
