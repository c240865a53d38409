// The login adapter against the desktop stand-in of the publisher SDK, inside a whole start.
#include <gtest/gtest.h>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchOperation.h"
#include "StartBoot/SDK/CorvelSdkProxy.h"
#include "StartBoot/Patch/StartupFixture.h"
#include "engine/application.h"
#include "engine/object.h"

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
    std::vector<std::string> lines;
    int token = core::Log::Subscribe([&](const std::string& m, const std::string&, core::LogType) { lines.push_back(m); });
    CorvelSdkProxy::ProxyListener listener;
    listener.onStorageSuccess("secret-dk-value");
    listener.onSharedFail(-3, "denied");
    listener.onNotch(corvelsdk::NotchResult{.hasNotch = true});
    core::Log::Unsubscribe(token);
    EXPECT_EQ(lines, (std::vector<std::string>{"[CorvelSdkProxy] onStorageSuccess",
                                               "[CorvelSdkProxy] onSharedFail code=-3 msg=denied",
                                               "[CorvelSdkProxy] onNotch hasNotch=True"}));
}
