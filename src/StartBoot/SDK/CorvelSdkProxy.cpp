/*
 * Takes the player through the SDK's start-up: set-up, agreement, login. Init puts a ProxyListener
 * on the scene object, registers it and starts the SDK; from there each step is a request by the
 * adapter whose answer reaches the listener, which asks the adapter for the next. The chain moves
 * on by itself only when a service record exists and is not marked debug; otherwise the later
 * steps wait for a call from outside. The outcome is left in the adapter as the login data and
 * success flags.
 */
#include "StartBoot/SDK/CorvelSdkProxy.h"

#include <exception>
#include <string_view>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/SDK/CorvelSdk.h"
#include "StartBoot/SDK/RoleInfo.h"
#include "core/log.h"
#include "engine/application.h"

// A weak reference set by Init: it doesn't keep the adapter alive, so test it before use.
engine::Weak<CorvelSdkProxy> CorvelSdkProxy::m_Instance;

namespace {

constexpr std::string_view Tag = "[CorvelSdkProxy] ";

void Info(std::string_view line) { core::Log::Info(std::string(Tag) + std::string(line)); }
void Warning(std::string_view line) { core::Log::Warning(std::string(Tag) + std::string(line)); }
void Error(std::string_view line) { core::Log::Error(std::string(Tag) + std::string(line)); }

// Turns a null text into an empty string so that log lines and login fields can be built without a
// test at each place.
std::string OrEmpty(const corvelsdk::Text& text) { return text ? *text : std::string(); }
const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// Calls into the SDK can fail in the bridge (no activity, a refused call); the adapter is an
// edge of the system, so such a failure is logged and the flow stays where it is.
template <class F>
void CallSdk(const char* operation, F&& call) {
    try {
        // getInstance sits inside the try, so a failure to create the SDK object is logged in the
        // same way as a failed call. The caller isn't told of the failure and goes on.
        call(*corvelsdk::CorvelSdk::getInstance());
    } catch (const std::exception& e) {
        Error(std::string(operation) + " failed: " + e.what());
    }
}

// Fixed role data for CreateRole, EnterGame and UpdateRole, so their reports differ only in the
// operation. Levels are texts here, not numbers.
corvelsdk::RoleInfo SampleRole() {
    corvelsdk::RoleInfo role;
    role.serverId = "s1";
    role.serverName = "Server 1";
    role.roleId = "1001";
    role.roleName = "TestRole";
    role.roleLevel = "10";
    role.vipLevel = "1";
    return role;
}

// The service record's debug flag; nullptr-safe: without start-up or record, unknown.
const StartBoot::ServiceData* Record() {
    // The result is a plain pointer that doesn't own the record. The handlers ask for it anew each
    // time and use it at once; don't store it.
    Boot* boot = Boot::Instance();
    return boot ? boot->ServiceData().get() : nullptr;
}

}  // namespace

// ----- adapter -----

void CorvelSdkProxy::Init() {
    // The SDK's messages are addressed to this object by name, so it has to survive scene changes
    // along with the listener on it.
    if (engine::SceneObject* object = gameObject()) engine::SceneObject::DontDestroyOnLoad(object);
    // Both flags are cleared before the SDK is called, so a result that arrives during these calls
    // isn't wiped out.
    m_IsSdkLoginSuccess = false;
    m_IsLogOutSuccess = false;
    Info("Init() clicked");
    m_Instance = WeakSelf<CorvelSdkProxy>();

    // A listener already on the object is reused, so a second Init doesn't add another one.
    ProxyListener* listener = gameObject() ? gameObject()->GetComponent<ProxyListener>() : nullptr;
    if (!listener && gameObject()) {
        listener = gameObject()->AddComponent<ProxyListener>();
        Info("Auto-added ProxyListener");
    }
    if (listener) {
        // Registering and linking the listener both come before init. Without the link,
        // onInitSuccess would find no adapter and the chain would stop there. If setListener
        // fails, CallSdk logs it and init still runs.
        CallSdk("setListener", [&](corvelsdk::CorvelSdk& sdk) { sdk.setListener(listener); });
        listener->corvelSdkProxy = WeakSelf<CorvelSdkProxy>();
        Info("setListener(listener) invoked");
    } else {
        // Reached when there is no scene object or no listener could be added. The SDK is started
        // all the same, but this method has then registered no one to receive its answers.
        Warning("no CorvelSdkListener found on the scene object");
    }
    CallSdk("init", [](corvelsdk::CorvelSdk& sdk) { sdk.init(); });
}

// Only sends the request. The answer comes to the listener's onAcceptAgreement(bool), which goes
// on to the login.
void CorvelSdkProxy::AcceptAgreement() {
    Info("AcceptAgreement() clicked");
    CallSdk("acceptAgreement", [](corvelsdk::CorvelSdk& sdk) { sdk.acceptAgreement(true); });
}

void CorvelSdkProxy::Login(SDKLoginState state) {
    // Cleared before the request, so a true flag afterwards stands for a login that succeeded
    // since this call. The previous login data stays in place until then, so check the flag before
    // reading it.
    m_IsSdkLoginSuccess = false;
    Info("Login() clicked");
    loginType_ = state;
    // The SDK is given -1 whatever the state is; the state is only kept in loginType_.
    CallSdk("loginWithType", [](corvelsdk::CorvelSdk& sdk) { sdk.loginWithType(-1); });
}

// Stores the data first and raises the flag second, so code that sees the flag finds the data.
// Each login gets a new object, which leaves one handed out earlier unchanged.
void CorvelSdkProxy::OnLoginSuccess(WebCorvelSDKLoginData sdkLoginData) {
    m_SdkLoginData = std::make_shared<WebCorvelSDKLoginData>(std::move(sdkLoginData));
    m_IsSdkLoginSuccess = true;
}

void CorvelSdkProxy::LogOut(bool isShowWindow) {
    Info("LogOut() clicked");
    // Capturing by reference is fine because CallSdk runs the lambda before it returns. The
    // request itself changes no flag; m_IsLogOutSuccess is set when onLogoutSuccess arrives.
    CallSdk("logout", [&](corvelsdk::CorvelSdk& sdk) { sdk.logout(isShowWindow); });
}

void CorvelSdkProxy::RestartActivity() {
    Info("RestartActivity() clicked");
    CallSdk("restartGame", [](corvelsdk::CorvelSdk& sdk) { sdk.restartGame(); });
}

void CorvelSdkProxy::CreateRole() {
    Info("CreateRole() clicked");
    CallSdk("createRole", [](corvelsdk::CorvelSdk& sdk) { sdk.createRole(SampleRole()); });
}

void CorvelSdkProxy::EnterGame() {
    Info("EnterGame() clicked");
    CallSdk("enterGame", [](corvelsdk::CorvelSdk& sdk) { sdk.enterGame(SampleRole()); });
}

void CorvelSdkProxy::UpdateRole() {
    Info("UpdateRole() clicked");
    CallSdk("updateRole", [](corvelsdk::CorvelSdk& sdk) { sdk.updateRole(SampleRole()); });
}

void CorvelSdkProxy::UserUnset() {
    Info("UserUnset() clicked");
    CallSdk("userUnset", [](corvelsdk::CorvelSdk& sdk) { sdk.userUnset(std::string("test_prop")); });
}

void CorvelSdkProxy::UserDelete() {
    Info("UserDelete() clicked");
    CallSdk("userDelete", [](corvelsdk::CorvelSdk& sdk) { sdk.userDelete(); });
}

void CorvelSdkProxy::UserAppend() {
    Info("UserAppend() clicked");
    // The properties travel as one JSON object that maps a property name to a list of values. The
    // raw string literal keeps its quotes free of escapes.
    CallSdk("userAppend",
            [](corvelsdk::CorvelSdk& sdk) { sdk.userAppend(std::string(R"({"fruit":["apple","orange"]})")); });
}

void CorvelSdkProxy::UserUniqAppend() {
    Info("UserUniqAppend() clicked");
    CallSdk("userUniqAppend", [](corvelsdk::CorvelSdk& sdk) {
        sdk.userUniqAppend(std::string(R"({"fruit":["apple","orange","banana"]})"));
    });
}

void CorvelSdkProxy::ScanQRCodeLogin() {
    Info("ScanQRCodeLogin() clicked");
    // Asks for an extension by its module name, without data. The extension handlers below only
    // log, so an answer that comes through them doesn't set the login flag or data.
    CallSdk("getExtend", [](corvelsdk::CorvelSdk& sdk) { sdk.getExtend(std::string("scanQRCodeLogin")); });
}

// ----- listener -----

void CorvelSdkProxy::ProxyListener::SetCorvelSdkProxy(CorvelSdkProxy* proxy) {
    // Passing null removes the link. The weak reference lets the adapter be destroyed while the
    // listener still exists.
    corvelSdkProxy = proxy ? proxy->WeakSelf<CorvelSdkProxy>() : engine::Weak<CorvelSdkProxy>();
}

// Maps the SDK's account type to the number stored in login_type. The match is exact:
// "Phone_Quick" gives 2 like "Phone", while "phone", an unknown name or a null text gives 0.
std::int32_t CorvelSdkProxy::ProxyListener::LoginTypeOf(const corvelsdk::Text& accountType) {
    if (!accountType) return 0;
    const std::string& t = *accountType;
    if (t == "Phone" || t == "Phone_Quick") return 2;
    if (t == "Password") return 3;
    if (t == "TapTap") return 4;
    return 0;
}

// Shows the message in the loading window, which receives the ok action. With no start-up object
// or window, the message goes to the log and ok runs at once, before ShowBox returns, so a caller
// must be ready for its action to run immediately.
void CorvelSdkProxy::ProxyListener::ShowBox(const std::string& content, std::function<void()> ok) {
    Boot* boot = Boot::Instance();
    PatchWindow* window = boot ? boot->LoadingUI() : nullptr;
    if (window) {
        window->ShowMessageBox(content, std::move(ok));
        return;
    }
    core::Log::Error("Startup message fallback: " + content);
    if (ok) ok();
}

void CorvelSdkProxy::ProxyListener::onInitSuccess() {
    Info("onInitSuccess");
    const StartBoot::ServiceData* record = Record();
    // A missing record counts like a debug one: the agreement isn't requested automatically, and
    // someone else has to call AcceptAgreement.
    if (record && !record->isDebug && corvelSdkProxy) corvelSdkProxy->AcceptAgreement();
}

void CorvelSdkProxy::ProxyListener::onInitFailed(const corvelsdk::ErrorMsg& message) {
    Error("onInitFailed: " + OrEmpty(message.errMsg));
    // Quitting is the ok action, so the player can read the reason first; without a loading window
    // the quit follows directly after the log line.
    ShowBox("SDK初始化失败:" + OrEmpty(message.errMsg), [] { engine::Application::Quit(); });
}

void CorvelSdkProxy::ProxyListener::onAcceptAgreement(bool isAgree) {
    Info(std::string("onAcceptAgreement: ") + TrueFalse(isAgree));
    if (!isAgree) {
        // The box may still be open when the listener is gone, so the action holds a weak
        // reference and tests both listener and adapter when it runs. Agreeing to the box asks for
        // the agreement again, and another refusal leads back here.
        engine::Weak<ProxyListener> self = WeakSelf<ProxyListener>();
        ShowBox("请先同意用户信息,点击确认同意", [self] {
            if (self && self->corvelSdkProxy) self->corvelSdkProxy->AcceptAgreement();
        });
        return;
    }
    const StartBoot::ServiceData* record = Record();
    // Consent leads straight to the login under the same condition that onInitSuccess uses.
    if (record && !record->isDebug && corvelSdkProxy) corvelSdkProxy->Login(SDKLoginState::Normal);
}

void CorvelSdkProxy::ProxyListener::onLoginSuccess(const corvelsdk::UserInfo& userInfo) {
    // Logs the user id but not the token, which is a credential and should stay out of the log.
    Info("onLoginSuccess uid=" + OrEmpty(userInfo.uid));
    WebCorvelSDKLoginData data;
    data.sdk_token = OrEmpty(userInfo.token);
    data.sdk_user_id = OrEmpty(userInfo.uid);
    data.sdk_open_id = OrEmpty(userInfo.open_id);
    const StartBoot::ServiceData* record = Record();
    // Without a record the client version is empty, yet the login is still kept.
    data.client_version = record ? record->GetClientVersion() : std::string();
    // An account type "TapTap" is stored as 4, for example, and a missing one as 0.
    data.login_type = LoginTypeOf(userInfo.accountType);
    // The login belongs to the adapter that asked for it; the start-up component's adapter
    // stands in only for a listener that no adapter registered.
    CorvelSdkProxy* target = corvelSdkProxy.get();
    if (!target) {
        Boot* boot = Boot::Instance();
        target = boot ? boot->m_corvelSdkProxy.get() : nullptr;
    }
    // Neither adapter exists, so the data is dropped with a warning and no flag is raised.
    if (!target) {
        Warning("onLoginSuccess: no login adapter to keep the login");
        return;
    }
    // Same order as in OnLoginSuccess: data before flag. The fields are written directly on the
    // chosen adapter, which may not be the one linked to this listener.
    target->m_SdkLoginData = std::make_shared<WebCorvelSDKLoginData>(std::move(data));
    target->m_IsSdkLoginSuccess = true;
}

void CorvelSdkProxy::ProxyListener::onLogoutSuccess() {
    Info("onLogoutSuccess");
    // The adapter may already be gone by the time the answer arrives, hence the test.
    if (corvelSdkProxy) corvelSdkProxy->m_IsLogOutSuccess = true;
}

// Login has already cleared the success flag, so a failure or a cancel needs no change of state
// and is just logged.
void CorvelSdkProxy::ProxyListener::onLoginFailed(const corvelsdk::ErrorMsg& errMsg) {
    Error("onLoginFailed: " + OrEmpty(errMsg.errMsg));
}
void CorvelSdkProxy::ProxyListener::onLoginCancel(const corvelsdk::ErrorMsg& errMsg) {
    Warning("onLoginCancel: " + OrEmpty(errMsg.errMsg));
}
// Logs the new user id only; the adapter's stored login data and flags stay as they were.
void CorvelSdkProxy::ProxyListener::onSwitchAccountSuccess(const corvelsdk::UserInfo& userInfo) {
    Info("onSwitchAccountSuccess uid=" + OrEmpty(userInfo.uid));
}
void CorvelSdkProxy::ProxyListener::onSwitchAccountFailed(const corvelsdk::ErrorMsg& errMsg) {
    Error("onSwitchAccountFailed: " + OrEmpty(errMsg.errMsg));
}
void CorvelSdkProxy::ProxyListener::onSwitchAccountCancel() { Warning("onSwitchAccountCancel"); }
void CorvelSdkProxy::ProxyListener::onLogoutFailed() { Error("onLogoutFailed"); }
void CorvelSdkProxy::ProxyListener::onOpenPageSuccess() { Info("onOpenPageSuccess"); }
void CorvelSdkProxy::ProxyListener::onOpenPageComplete(const corvelsdk::PageResult&) { Info("onOpenPageComplete"); }
void CorvelSdkProxy::ProxyListener::onOpenPageFailed(const corvelsdk::ErrorMsg& errMsg) {
    Error("onOpenPageFailed: " + OrEmpty(errMsg.errMsg));
}
void CorvelSdkProxy::ProxyListener::onGuestUpgradeSuccess() { Info("onGuestUpgradeSuccess"); }
void CorvelSdkProxy::ProxyListener::onGuestUpgradeFailed(const corvelsdk::ErrorMsg& errMsg) {
    Error("onGuestUpgradeFailed: " + OrEmpty(errMsg.errMsg));
}
void CorvelSdkProxy::ProxyListener::onBackDownSuccess() { Info("onBackDownSuccess"); }
void CorvelSdkProxy::ProxyListener::onSucceed(const std::string& infos) { Info("onSucceed: " + infos); }
void CorvelSdkProxy::ProxyListener::onFailed(const std::string& message) { Error("onFailed: " + message); }
// A failed notch query arrives here too, because the base class reports it with a default result.
void CorvelSdkProxy::ProxyListener::onNotch(const corvelsdk::NotchResult& notchResult) {
    Info(std::string("onNotch hasNotch=") + TrueFalse(notchResult.hasNotch));
}
// The second argument is the extension's answer. It is left out of the log, which names just the
// module.
void CorvelSdkProxy::ProxyListener::onExtendSuccess(const std::string& modName, const std::string&) {
    Info("onExtendSuccess mod=" + modName);
}
void CorvelSdkProxy::ProxyListener::onExtendFailed(const std::string& modName, const corvelsdk::ErrorMsg& errMsg) {
    Error("onExtendFailed mod=" + modName + " msg=" + OrEmpty(errMsg.errMsg));
}
// The stored value is the player's own data: it stays out of the log.
void CorvelSdkProxy::ProxyListener::onStorageSuccess(const std::string&) { Info("onStorageSuccess"); }
void CorvelSdkProxy::ProxyListener::onStorageFailed(const corvelsdk::ErrorMsg& errMsg) {
    Error("onStorageFailed: " + OrEmpty(errMsg.errMsg));
}
void CorvelSdkProxy::ProxyListener::onExitSuccess() { Info("onExitSuccess"); }
void CorvelSdkProxy::ProxyListener::onExitFailed() { Error("onExitFailed"); }
void CorvelSdkProxy::ProxyListener::onSharedSuccess() { Info("onSharedSuccess"); }
// A cancelled share is logged as a warning and a failed one as an error, as with the login.
void CorvelSdkProxy::ProxyListener::onSharedCancel() { Warning("onSharedCancel"); }
void CorvelSdkProxy::ProxyListener::onSharedFail(std::int32_t code, const std::string& msg) {
    Error("onSharedFail code=" + std::to_string(code) + " msg=" + msg);
}
void CorvelSdkProxy::ProxyListener::onReferrer(const std::string& referrer) { Info("onReferrer: " + referrer); }
void CorvelSdkProxy::ProxyListener::onLocalNotificationClickSuccess(const std::string& notifyId) {
    Info("onLocalNotificationClickSuccess: " + notifyId);
}
// The acceptAgreement receiver passes a bool and so reaches the other overload. This one logs its
// text and starts no login.
void CorvelSdkProxy::ProxyListener::onAcceptAgreement(const std::string& isAgree) {
    Info("onAcceptAgreement str: " + isAgree);
}
void CorvelSdkProxy::ProxyListener::onIsSupportRewardedVideoAd(std::int32_t status) {
    Info("onIsSupportRewardedVideoAd: " + std::to_string(status));
}
void CorvelSdkProxy::ProxyListener::onRewardedVideoAdShow(const std::string& type, std::int32_t status) {
    Info("onRewardedVideoAdShow type=" + type + " status=" + std::to_string(status));
}
// Of the three values, only the open id is logged; the server and role ids are ignored.
void CorvelSdkProxy::ProxyListener::onShareQuery(const std::string& openId, const std::string&, const std::string&) {
    Info("onShareQuery openId=" + openId);
}
// The checked content is left out of the log line, which holds just the suggestion and the label.
void CorvelSdkProxy::ProxyListener::onMsgSecCheck(const std::string&, const std::string& suggest, std::int32_t label) {
    Info("onMsgSecCheck suggest=" + suggest + " label=" + std::to_string(label));
}
