// The login adapter against the desktop stand-in of the publisher SDK, inside a whole start.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchOperation.h"
#include "StartBoot/SDK/CorvelSdkProxy.h"
#include "StartBoot/Patch/StartupFixture.h"
#include "StartBoot/SDK/sdk_test_support.h"
#include "engine/application.h"
#include "engine/object.h"
#include "support/log_capture.h"

namespace {

class SdkProxyTest : public patchtest::StartupFixture {
protected:
    CorvelSdkProxy* Proxy() const {
        engine::SceneObject* sdkObject = engine::SceneObject::Find("SDK");
        return sdkObject ? sdkObject->GetComponent<CorvelSdkProxy>() : nullptr;
    }
    bool Initialising() const {
        return std::find(steps.begin(), steps.end(), "初始化资源包！") != steps.end();
    }
    static constexpr const char* Agreement = "请先同意用户信息,点击确认同意";
};

}  // namespace

TEST_F(SdkProxyTest, LoginSuccessLetsStartUpGoOn) {
    android::DesktopSdkSettings settings;
    settings.accountType = "Phone_Quick";
    SetSdk(settings);
    BuildSame();
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Initialising(); }));

    CorvelSdkProxy* proxy = Proxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(Boot::Instance()->m_corvelSdkProxy.get(), proxy);
    EXPECT_TRUE(proxy->m_IsSdkLoginSuccess);
    ASSERT_NE(proxy->m_SdkLoginData, nullptr);
    EXPECT_EQ(proxy->m_SdkLoginData->sdk_user_id, "10001");
    EXPECT_EQ(proxy->m_SdkLoginData->sdk_open_id, "desktop-open-10001");
    EXPECT_EQ(proxy->m_SdkLoginData->client_version, "1.4.20");
    EXPECT_EQ(proxy->m_SdkLoginData->login_type, 2);
    EXPECT_FALSE(proxy->m_SdkLoginData->sdk_token.empty());
    EXPECT_EQ(CorvelSdkProxy::m_Instance.get(), proxy);
    EXPECT_EQ(sdk->callbackObject(), "SDK");

    for (const char* line : {"[CorvelSdkProxy] Init() clicked", "[CorvelSdkProxy] Auto-added ProxyListener",
                             "[CorvelSdkProxy] setListener(listener) invoked", "SdkLoadingEnter",
                             "[CorvelSdkProxy] onInitSuccess", "[CorvelSdkProxy] AcceptAgreement() clicked",
                             "[CorvelSdkProxy] onAcceptAgreement: True", "[CorvelSdkProxy] Login() clicked",
                             "[CorvelSdkProxy] onLoginSuccess uid=10001"})
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_FALSE(Logged(proxy->m_SdkLoginData->sdk_token));
}

// Debug mode: the SDK is still initialised, but neither agreement nor login is asked for.
TEST_F(SdkProxyTest, DebugModeAsksForNeitherAgreementNorLogin) {
    serviceRecord["isDebug"] = true;
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Initialising(); }));
    Frames(10);
    EXPECT_TRUE(sdk->initialised());
    EXPECT_TRUE(Logged("[CorvelSdkProxy] onInitSuccess"));
    EXPECT_FALSE(Logged("AcceptAgreement() clicked"));
    EXPECT_FALSE(Logged("Login() clicked"));
    EXPECT_FALSE(sdk->loggedIn());
    EXPECT_FALSE(Proxy()->m_IsSdkLoginSuccess);
}

TEST_F(SdkProxyTest, RefusedAgreementIsAskedAgainUntilGiven) {
    android::DesktopSdkSettings settings;
    settings.agreementRefusals = 2;
    SetSdk(settings);
    StartClient();
    for (int refusal = 1; refusal <= 2; ++refusal) {
        ASSERT_TRUE(RunUntil([&] { return HasBox(Agreement); })) << refusal;
        EXPECT_EQ(OpenBoxes().size(), 1u);
        EXPECT_EQ(CurrentState(), "SDKLoading");
        ASSERT_TRUE(ClickBox(Agreement));
    }
    ASSERT_TRUE(RunUntil([&] { return Initialising(); }));
    EXPECT_EQ(CountLogged("[CorvelSdkProxy] onAcceptAgreement: False"), 2);
    EXPECT_EQ(CountLogged("[CorvelSdkProxy] AcceptAgreement() clicked"), 3);
    EXPECT_TRUE(Proxy()->m_IsSdkLoginSuccess);
}

TEST_F(SdkProxyTest, FailedInitialisationEndsInTheQuitBox) {
    android::DesktopSdkSettings settings;
    settings.initSucceeds = false;
    settings.initFailMessage = "no network";
    SetSdk(settings);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("SDK初始化失败:no network"); }));
    EXPECT_TRUE(Logged("[CorvelSdkProxy] onInitFailed: no network"));
    EXPECT_FALSE(engine::Application::isQuitting());
    ASSERT_TRUE(ClickBox("SDK初始化失败:"));
    EXPECT_TRUE(engine::Application::isQuitting());
    EXPECT_EQ(CurrentState(), "SDKLoading");
}

// A cancelled login is only logged: start-up waits, without limit.
TEST_F(SdkProxyTest, CancelledLoginLeavesStartUpWaiting) {
    android::DesktopSdkSettings settings;
    settings.login = android::LoginOutcome::Cancel;
    SetSdk(settings);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Logged("[CorvelSdkProxy] onLoginCancel: desktop SDK: login cancelled"); }));
    Frames(600, 1.0);
    EXPECT_EQ(CurrentState(), "SDKLoading");
    EXPECT_FALSE(Proxy()->m_IsSdkLoginSuccess);
    EXPECT_EQ(Proxy()->m_SdkLoginData, nullptr);
    EXPECT_TRUE(OpenBoxes().empty());
}

// Init again reuses the listener and clears both flags; Login(Debug) still asks for type -1.
TEST_F(SdkProxyTest, InitTwiceReusesTheListener) {
    BuildSame();
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Initialising(); }));
    CorvelSdkProxy* proxy = Proxy();
    proxy->m_IsLogOutSuccess = true;
    proxy->Init();
    EXPECT_FALSE(proxy->m_IsSdkLoginSuccess);
    EXPECT_FALSE(proxy->m_IsLogOutSuccess);
    int listeners = 0;
    for (const auto& c : proxy->gameObject()->components())
        listeners += dynamic_cast<CorvelSdkProxy::ProxyListener*>(c.get()) != nullptr;
    EXPECT_EQ(listeners, 1);
    EXPECT_EQ(CountLogged("Auto-added ProxyListener"), 1);

    proxy->Login(CorvelSdkProxy::SDKLoginState::Debug);
    EXPECT_EQ(proxy->loginType(), CorvelSdkProxy::SDKLoginState::Debug);
    ASSERT_TRUE(RunUntil([&] { return proxy->m_IsSdkLoginSuccess; }, 1.0 / 60, 30));
}

// Without the adapter no login can arrive: only a debug record lets start-up past the SDK wait.
TEST_F(SdkProxyTest, WithoutTheAdapterOnlyDebugModeGoesOn) {
    StartClient(/*withWindow=*/true, /*withSdk=*/false);
    ASSERT_TRUE(RunUntil([&] { return CurrentState() == "SDKLoading"; }));
    Frames(120);
    EXPECT_EQ(CurrentState(), "SDKLoading");
    EXPECT_TRUE(Logged("SDKLoading: no CorvelSdkProxy"));

    TearDown();
    SetUp();
    serviceRecord["isDebug"] = true;
    StartClient(/*withWindow=*/true, /*withSdk=*/false);
    ASSERT_TRUE(RunUntil([&] { return Initialising(); }));
}

TEST(ProxyListenerTest, LoginTypesByExactAccountType) {
    const std::pair<corvelsdk::Text, int> cases[] = {
        {"Phone", 2}, {"Phone_Quick", 2}, {"Password", 3}, {"TapTap", 4},
        {"phone", 0}, {"PHONE", 0},       {"", 0},         {std::nullopt, 0},
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(CorvelSdkProxy::ProxyListener::LoginTypeOf(type), expected) << type.value_or("(absent)");
}

// The stored value is the player's data and stays out of the log; other lines carry their values.
TEST(ProxyListenerTest, StorageValueIsNotLogged) {
    testsupport::LogCapture log;
    CorvelSdkProxy::ProxyListener listener;
    listener.onStorageSuccess("secret-dk-value");
    listener.onSharedFail(-3, "denied");
    listener.onNotch(corvelsdk::NotchResult{.hasNotch = true});
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"[CorvelSdkProxy] onStorageSuccess",
                                                        "[CorvelSdkProxy] onSharedFail code=-3 msg=denied",
                                                        "[CorvelSdkProxy] onNotch hasNotch=True"}));
}

// A second successful login replaces the record of the first.
TEST_F(SdkProxyTest, ASecondLoginKeepsTheSecondRecord) {
    BuildSame();
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Initialising(); }));
    CorvelSdkProxy* proxy = Proxy();
    ASSERT_NE(proxy->m_SdkLoginData, nullptr);
    const std::shared_ptr<WebCorvelSDKLoginData> first = proxy->m_SdkLoginData;
    EXPECT_EQ(first->sdk_user_id, "10001");

    android::DesktopSdkSettings second = sdk->settings();
    second.uid = "20002";
    second.openId = "desktop-open-20002";
    second.accountType = "TapTap";
    sdk->SetSettings(second);
    proxy->Login(CorvelSdkProxy::SDKLoginState::Normal);
    EXPECT_FALSE(proxy->m_IsSdkLoginSuccess);
    ASSERT_TRUE(RunUntil([&] { return proxy->m_IsSdkLoginSuccess; }, 1.0 / 60, 30));
    ASSERT_NE(proxy->m_SdkLoginData, nullptr);
    EXPECT_EQ(proxy->m_SdkLoginData->sdk_user_id, "20002");
    EXPECT_EQ(proxy->m_SdkLoginData->sdk_open_id, "desktop-open-20002");
    EXPECT_EQ(proxy->m_SdkLoginData->login_type, 4);
    EXPECT_NE(proxy->m_SdkLoginData->sdk_token, first->sdk_token);
    EXPECT_EQ(first->sdk_user_id, "10001");   // the first record itself is left as it was
}

namespace {

using android::JavaArg;

class AdapterTest : public sdktest::SdkFixture {
protected:
    CorvelSdkProxy* MakeProxy() {
        object = engine::SceneObject::Create("SDK");
        return object->AddComponent<CorvelSdkProxy>();
    }
    std::shared_ptr<engine::SceneObject> object;
};

// The sample role's eighteen fields in their order (those it leaves unset empty), then the type.
std::vector<JavaArg> SampleRoleReport(const char* type) {
    std::vector<std::string> fields = {"s1", "Server 1", "1001", "TestRole", "10", "1"};
    fields.resize(18);
    fields.emplace_back(type);
    return std::vector<JavaArg>(fields.begin(), fields.end());
}

}  // namespace

// Each operation writes its line and makes its one SDK call with its fixed arguments; the
// login always asks for type -1.
TEST_F(AdapterTest, OperationsLogAndCallTheSdkWithTheirFixedArguments) {
    CorvelSdkProxy* proxy = MakeProxy();
    struct Case {
        const char* line;
        std::function<void()> call;
        const char* method;
        std::vector<JavaArg> args;
    } cases[] = {
        {"Login() clicked", [&] { proxy->Login(CorvelSdkProxy::SDKLoginState::Normal); }, "requestLogin",
         {std::int32_t{-1}}},
        {"Login() clicked", [&] { proxy->Login(CorvelSdkProxy::SDKLoginState::Debug); }, "requestLogin",
         {std::int32_t{-1}}},
        {"LogOut() clicked", [&] { proxy->LogOut(true); }, "requestLogout", {}},
        {"LogOut() clicked", [&] { proxy->LogOut(false); }, "requestLogoutWithoutPop", {}},
        {"RestartActivity() clicked", [&] { proxy->RestartActivity(); }, "requestRestartActivity", {}},
        {"CreateRole() clicked", [&] { proxy->CreateRole(); }, "requestUpdateRole", SampleRoleReport("1")},
        {"EnterGame() clicked", [&] { proxy->EnterGame(); }, "requestUpdateRole", SampleRoleReport("2")},
        {"UpdateRole() clicked", [&] { proxy->UpdateRole(); }, "requestUpdateRole", SampleRoleReport("3")},
        {"UserUnset() clicked", [&] { proxy->UserUnset(); }, "taUserUnset", {std::string("test_prop")}},
        {"UserDelete() clicked", [&] { proxy->UserDelete(); }, "taUserDelete", {}},
        {"UserAppend() clicked", [&] { proxy->UserAppend(); }, "taUserAppend",
         {std::string(R"({"fruit":["apple","orange"]})")}},
        {"UserUniqAppend() clicked", [&] { proxy->UserUniqAppend(); }, "taUserUniqAppend",
         {std::string(R"({"fruit":["apple","orange","banana"]})")}},
        {"ScanQRCodeLogin() clicked", [&] { proxy->ScanQRCodeLogin(); }, "requestExtend",
         {std::string("scanQRCodeLogin"), std::string("{}")}},
        {"AcceptAgreement() clicked", [&] { proxy->AcceptAgreement(); }, "acceptAgreement", {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        activity->Clear();
        sdktest::LogCapture log;
        c.call();
        ASSERT_EQ(activity->calls().size(), 1u);
        EXPECT_EQ(activity->calls()[0].method, c.method);
        EXPECT_EQ(activity->calls()[0].args, c.args);
        EXPECT_TRUE(log.Has(core::LogType::Log, std::string("[CorvelSdkProxy] ") + c.line));
    }
    EXPECT_EQ(proxy->loginType(), CorvelSdkProxy::SDKLoginState::Debug);
    EXPECT_FALSE(proxy->m_IsSdkLoginSuccess);
}

// Every handler outside the start-up flow writes exactly its one line, at its level.
TEST_F(AdapterTest, EachHandlerWritesItsOneLine) {
    CorvelSdkProxy::ProxyListener listener;
    auto error = [](const char* text) {
        corvelsdk::ErrorMsg e;
        e.errMsg = text;
        return e;
    };
    corvelsdk::UserInfo user;
    user.uid = "u1";
    user.token = "secret-token";
    corvelsdk::PageResult page;
    page.tp = "page-result";
    using core::LogType;
    struct Case {
        std::function<void()> call;
        LogType type;
        const char* line;
    } cases[] = {
        {[&] { listener.onSwitchAccountSuccess(user); }, LogType::Log, "onSwitchAccountSuccess uid=u1"},
        {[&] { listener.onSwitchAccountFailed(error("e1")); }, LogType::Error, "onSwitchAccountFailed: e1"},
        {[&] { listener.onSwitchAccountCancel(); }, LogType::Warning, "onSwitchAccountCancel"},
        {[&] { listener.onLoginFailed(error("e2")); }, LogType::Error, "onLoginFailed: e2"},
        {[&] { listener.onLoginFailed(corvelsdk::ErrorMsg{}); }, LogType::Error, "onLoginFailed: "},
        {[&] { listener.onLoginCancel(error("e3")); }, LogType::Warning, "onLoginCancel: e3"},
        {[&] { listener.onLogoutSuccess(); }, LogType::Log, "onLogoutSuccess"},
        {[&] { listener.onLogoutFailed(); }, LogType::Error, "onLogoutFailed"},
        {[&] { listener.onOpenPageSuccess(); }, LogType::Log, "onOpenPageSuccess"},
        {[&] { listener.onOpenPageComplete(page); }, LogType::Log, "onOpenPageComplete"},
        {[&] { listener.onOpenPageFailed(error("e4")); }, LogType::Error, "onOpenPageFailed: e4"},
        {[&] { listener.onGuestUpgradeSuccess(); }, LogType::Log, "onGuestUpgradeSuccess"},
        {[&] { listener.onGuestUpgradeFailed(error("e5")); }, LogType::Error, "onGuestUpgradeFailed: e5"},
        {[&] { listener.onBackDownSuccess(); }, LogType::Log, "onBackDownSuccess"},
        {[&] { listener.onSucceed("infos"); }, LogType::Log, "onSucceed: infos"},
        {[&] { listener.onFailed("message"); }, LogType::Error, "onFailed: message"},
        {[&] { listener.onNotch(corvelsdk::NotchResult{}); }, LogType::Log, "onNotch hasNotch=False"},
        {[&] { listener.onExtendSuccess("mod", R"({"r":1})"); }, LogType::Log, "onExtendSuccess mod=mod"},
        {[&] { listener.onExtendFailed("mod", error("e6")); }, LogType::Error, "onExtendFailed mod=mod msg=e6"},
        {[&] { listener.onStorageFailed(error("e7")); }, LogType::Error, "onStorageFailed: e7"},
        {[&] { listener.onExitSuccess(); }, LogType::Log, "onExitSuccess"},
        {[&] { listener.onExitFailed(); }, LogType::Error, "onExitFailed"},
        {[&] { listener.onSharedSuccess(); }, LogType::Log, "onSharedSuccess"},
        {[&] { listener.onSharedCancel(); }, LogType::Warning, "onSharedCancel"},
        {[&] { listener.onReferrer("ref"); }, LogType::Log, "onReferrer: ref"},
        {[&] { listener.onLocalNotificationClickSuccess("7"); }, LogType::Log, "onLocalNotificationClickSuccess: 7"},
        {[&] { listener.onAcceptAgreement(std::string("maybe")); }, LogType::Log, "onAcceptAgreement str: maybe"},
        {[&] { listener.onIsSupportRewardedVideoAd(-1); }, LogType::Log, "onIsSupportRewardedVideoAd: -1"},
        {[&] { listener.onRewardedVideoAdShow("t", 2); }, LogType::Log, "onRewardedVideoAdShow type=t status=2"},
        {[&] { listener.onShareQuery("o", "server-9", "role-9"); }, LogType::Log, "onShareQuery openId=o"},
        {[&] { listener.onMsgSecCheck("content-9", "pass", 100); }, LogType::Log, "onMsgSecCheck suggest=pass label=100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sdktest::LogCapture log;
        c.call();
        ASSERT_EQ(log.lines.size(), 1u) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(log.lines[0].first, c.type);
        EXPECT_EQ(log.lines[0].second, std::string("[CorvelSdkProxy] ") + c.line);
    }
    EXPECT_TRUE(activity->calls().empty());
}
