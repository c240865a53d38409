// The whole exchange with the desktop stand-in of the SDK, through the engine's frame loop:
// the facade calls the stand-in, and its answers come back as messages to the listener's
// scene object at later frames.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "android/desktop_sdk.h"
#include "sdk_test_support.h"

namespace {

using android::DesktopSdkActivity;
using android::DesktopSdkSettings;
using corvelsdk::CorvelSdk;
using sdktest::LogCapture;
using sdktest::SdkFixture;

// Drives sign-in the way the login adapter does: agreement after initialisation (asked
// again after a refusal), then a login.
class SignInListener : public sdktest::TraceListener {
public:
    using TraceListener::onAcceptAgreement;
    // Keeps the user of the last successful login. Nothing clears it between cases, so after a
    // failed or cancelled login it still holds the one before.
    corvelsdk::UserInfo user;
    void onInitSuccess() override {
        Put("onInitSuccess()");
        CorvelSdk::getInstance()->acceptAgreement(true);
    }
    // The using line above keeps the string overload visible, which this override alone would
    // hide. A refusal asks again at once, so the asking ends only when an answer is true: with two
    // refusals the trace shows false, false, true, then the login.
    void onAcceptAgreement(bool isAgree) override {
        TraceListener::onAcceptAgreement(isAgree);
        if (isAgree) CorvelSdk::getInstance()->loginWithType(-1);
        else CorvelSdk::getInstance()->acceptAgreement(true);
    }
    void onLoginSuccess(const corvelsdk::UserInfo& u) override {
        user = u;
        Put("onLoginSuccess(uid=" + sdktest::D(u.uid) + " accountType=" + sdktest::D(u.accountType) + ")");
    }
};

class SignInFlowTest : public SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("quorv-sdk-flow-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        // Set after the base SetUp, because that one resets Application.
        engine::Application::SetPersistentDataPath(dir.string());
        object = engine::SceneObject::Create("SDK");
        listener = object->AddComponent<SignInListener>();
    }
    void TearDown() override {
        // The base teardown drops the SDK layers and the player first; the data folder is removed
        // only after that.
        SdkFixture::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::shared_ptr<DesktopSdkActivity> StandIn(const char* settings) {
        auto sdk = std::make_shared<DesktopSdkActivity>(DesktopSdkSettings::FromJson(settings));
        UseActivity(sdk);
        return sdk;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Step(1.0 / 60);
    }

    std::filesystem::path dir;
    std::shared_ptr<engine::SceneObject> object;
    SignInListener* listener = nullptr;
};

TEST_F(SignInFlowTest, InitialiseAgreeAndLogInThroughTheFrameLoop) {
    const std::string login = "onLoginSuccess(uid='10001' accountType='Password')";
    struct Case {
        const char* settings;
        std::vector<std::string> trace;
    } cases[] = {
        {"{}", {"onInitSuccess()", "onAcceptAgreement(true)", login}},
        {R"({"agreementRefusals":2})",
         {"onInitSuccess()", "onAcceptAgreement(false)", "onAcceptAgreement(false)", "onAcceptAgreement(true)", login}},
        {R"({"agreementRefusals":1,"answerDelaySeconds":0.5})",
         {"onInitSuccess()", "onAcceptAgreement(false)", "onAcceptAgreement(true)", login}},
        {R"({"initSucceeds":false,"initFailMessage":"no service"})", {"onInitFailed(errMsg='no service' tp=<absent>)"}},
        {R"({"login":"fail"})",
         {"onInitSuccess()", "onAcceptAgreement(true)", "onLoginFailed(errMsg='desktop SDK: login failed' tp=<absent>)"}},
        {R"({"login":"cancel"})",
         {"onInitSuccess()", "onAcceptAgreement(true)",
          "onLoginCancel(errMsg='desktop SDK: login cancelled' tp=<absent>)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        listener->trace.clear();
        // Each case starts with a fresh facade, which has to be given the listener again. The
        // listener object itself stays the same, so its trace is cleared by hand.
        sdktest::ResetSdkLayers();
        auto sdk = StandIn(c.settings);
        LogCapture logs;
        CorvelSdk::getInstance()->setListener(listener);
        CorvelSdk::getInstance()->init();
        EXPECT_EQ(sdk->callbackObject(), "SDK");
        EXPECT_TRUE(listener->trace.empty()) << "the SDK answers later, never inside the call";
        // Each handler asks its next question while it runs, and that answer has to wait for
        // another frame, so one step gives one line. With a delay of 0.5 s a single frame of 1/60
        // s is too short for an answer, so the check is skipped.
        if (sdk->settings().answerDelaySeconds == 0) {
            Frames(1);
            EXPECT_EQ(listener->trace.size(), 1u) << "one answer per frame hop";
        }
        // 240 frames of 1/60 s make 4 s, while init, refusal, consent and login at 0.5 s each need
        // about 2 s. The whole trace is compared, so a surplus call fails too.
        Frames(240);   // four hops of half a second at most
        EXPECT_EQ(listener->trace, c.trace);
        if (listener->user.token) {
            EXPECT_FALSE(logs.Mentions(*listener->user.token));
        }
    }
    // By now user dates from the third case, the last one to log in.
    EXPECT_EQ(listener->user.token->size(), 32u);
    EXPECT_EQ(listener->user.open_id, corvelsdk::Text("desktop-open-10001"));
    EXPECT_EQ(listener->user.is_guest, 0);
}

TEST_F(SignInFlowTest, StorageSetThroughTheFacadeIsReadBackAfterARestart) {
    StandIn("{}");
    CorvelSdk::getInstance()->setListener(listener);
    LogCapture logs;
    // No frame runs between this call and the reset, so the value has to be stored without waiting
    // for one.
    CorvelSdk::getInstance()->setStorage("{\"coins\":30}");

    sdktest::ResetSdkLayers();   // a new process: new layers, new stand-in, same data folder
    StandIn("{}");
    CorvelSdk::getInstance()->setListener(listener);
    CorvelSdk::getInstance()->getStorage();
    Frames(2);
    // The trace holds the read alone: setting the value adds no line of its own.
    EXPECT_EQ(listener->trace, std::vector<std::string>{"onStorageSuccess('{\"coins\":30}')"});
    EXPECT_FALSE(logs.Mentions("coins"));
}

}  // namespace
