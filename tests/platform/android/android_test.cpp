/*
 * Drives the Android bridge without a device: first the activity that records calls and plays back
 * scripted results, then the desktop activity that answers SDK requests itself. In the fixture's
 * tests a request goes in through Call, its answer waits until the player steps, and a component
 * on the scene object "SDK" collects it as a pair of receiver and text. The application's state,
 * the current activity and the log subscribers outlive a single test, so each is put back
 * afterwards. The data folder, the player and the listening object are set up before a test makes
 * its activity.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "android/desktop_sdk.h"
#include "android/java_object.h"
#include "android/recording_activity.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/object.h"
#include "engine/player.h"

namespace {

using android::DesktopSdkActivity;
using android::DesktopSdkSettings;
using android::IntArray;
using android::JavaArg;
using android::JavaException;
using android::JavaNull;
using android::RecordingActivity;
using android::ResultKind;
using android::Text;
using nlohmann::ordered_json;

// Collects log lines for as long as it lives. The subscription holds `this`, so an instance must
// stay where it was built: a copy would unsubscribe the same token while the callback still wrote
// to the original.
struct LogCapture {
    std::vector<std::pair<core::LogType, std::string>> lines;
    int token;
    LogCapture() {
        token = core::Log::Subscribe([this](const std::string& m, const std::string& s, core::LogType t) {
            // The second string, when there is one, is joined below the message, so one search
            // covers both.
            lines.emplace_back(t, s.empty() ? m : m + "\n" + s);
        });
    }
    // The destructor's body runs before the members are destroyed, so no log call can append to a
    // vector that is already gone.
    ~LogCapture() { core::Log::Unsubscribe(token); }
    // Plain, case-sensitive substring search, line by line; with nothing captured it is false for
    // whatever needle.
    bool Mentions(const std::string& needle) const {
        for (auto& [t, l] : lines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
};

// Two random numbers in the name keep parallel runs apart. The caller has to remove the folder.
std::filesystem::path FreshDir() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("quorv-android-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

// ----- the bridge and the recording activity -----

TEST(RecordingActivity, KeepsCallsInOrderWithTheirArgumentKinds) {
    RecordingActivity a;
    a.Call("first");
    a.Call("second", std::string("text"), Text(), true, 7, IntArray{1, 2, 3}, std::optional<IntArray>());
    ASSERT_EQ(a.calls().size(), 2u);
    EXPECT_EQ(a.calls()[0].method, "first");
    EXPECT_TRUE(a.calls()[0].args.empty());
    // The empty Text and the empty array both end up as JavaNull: the record keeps that an
    // argument was null, not which type it had.
    const std::vector<JavaArg> expected = {std::string("text"), JavaNull{}, true, std::int32_t{7}, IntArray{1, 2, 3},
                                           JavaNull{}};
    EXPECT_EQ(a.calls()[1].args, expected);
    EXPECT_EQ(a.calls()[1].result, ResultKind::None);
}

// Unscripted calls give null, 0 or false by the type asked for; a scripted result then replaces
// that default.
TEST(RecordingActivity, AnswersScriptedResultsOrTheKindsDefault) {
    RecordingActivity a;
    EXPECT_EQ(a.Call<Text>("getUid"), std::nullopt);
    EXPECT_EQ(a.Call<std::int32_t>("getProcessMemory"), 0);
    EXPECT_FALSE(a.Call<bool>("bindAlias", std::string("cid")));
    a.SetResult("getUid", Text("u-1"));
    a.SetResult("getProcessMemory", std::int32_t{512});
    EXPECT_EQ(a.Call<Text>("getUid"), Text("u-1"));
    EXPECT_EQ(a.Call<std::int32_t>("getProcessMemory"), 512);
    // Index 3 is the fourth call: the three unscripted ones come first, then the scripted getUid.
    EXPECT_EQ(a.calls()[3].result, ResultKind::Text);
    // A result of another kind than asked is a failing call, not a silent conversion.
    EXPECT_THROW(a.Call<bool>("getUid"), JavaException);
}

TEST(RecordingActivity, AFailingMethodIsRecordedAndThrows) {
    RecordingActivity a;
    a.FailOn("logMulti", "boom");
    EXPECT_THROW(a.Call("logMulti", std::string("[]")), JavaException);
    // The call is recorded although it threw, so a test can still see that it was attempted.
    ASSERT_EQ(a.calls().size(), 1u);
    EXPECT_EQ(a.calls()[0].method, "logMulti");
}

TEST(Bridge, CurrentActivityIsAbsentUntilSet) {
    // The current activity is process-wide: it is cleared first in case something was left set,
    // and again at the end so that later tests don't inherit this one.
    android::Bridge::SetCurrentActivity(nullptr);
    EXPECT_EQ(android::Bridge::CurrentActivity(), nullptr);
    auto a = std::make_shared<RecordingActivity>();
    android::Bridge::SetCurrentActivity(a);
    EXPECT_EQ(android::Bridge::CurrentActivity(), a);
    android::Bridge::SetCurrentActivity(nullptr);
}

// ----- the desktop stand-in -----

// Records what the stand-in answers to the scene object it was told about.
class Inbox : public engine::Component {
public:
    std::vector<std::pair<std::string, std::string>> got;
    void Listen(const std::vector<std::string>& receivers) {
        // Each handler keeps its own copy of the receiver's name, because it runs long after the
        // loop variable is gone.
        for (auto& r : receivers) RegisterMessage(r, [this, r](const std::string& text) { got.emplace_back(r, text); });
    }
};

// Only these names reach the inbox, so a test that expects it to be empty speaks for these
// receivers alone.
const std::vector<std::string> AllReceivers = {
    "onInitSuccess", "onInitFailed", "acceptAgreement", "onLoginSuccess", "onLoginFailed", "onLoginCancel",
    "onLogoutSuccess", "onLogoutFailed", "onStorageNativeSuccess", "onStorageNativeFailed", "onSharedSuccess",
    "onSharedCancel", "onSharedNativeFail", "onNotchSuccess", "onNotchFailed", "onExtendNativeSuccess",
    "onExtendNativeFailed", "onOpenPageSuccess", "onOpenPageComplete", "onGuestUpgradeSuccess",
    "onGuestUpgradeFailed", "onExitSuccess"};

class DesktopSdkTest : public ::testing::Test {
protected:
    // The reset comes first so that the new data path isn't lost to it. A test that replaces the
    // player has to build the object and the inbox again, in this same order.
    void SetUp() override {
        engine::Application::ResetForTesting();
        dir = FreshDir();
        engine::Application::SetPersistentDataPath(dir.string());
        clock = std::make_shared<engine::ManualClock>();
        player = std::make_unique<engine::Player>(clock);
        object = engine::SceneObject::Create("SDK");
        inbox = object->AddComponent<Inbox>();
        inbox->Listen(AllReceivers);
    }
    // Runs after the test body has returned, so the body's own pointers to activities are already
    // released. The player ends before its folder and the application state are taken away.
    void TearDown() override {
        player.reset();
        std::filesystem::remove_all(dir);
        engine::Application::ResetForTesting();
    }
    std::shared_ptr<DesktopSdkActivity> Make(DesktopSdkSettings s = {}) {
        auto sdk = std::make_shared<DesktopSdkActivity>(std::move(s));
        // Registers by name, not by pointer; it must match the name of the object that SetUp
        // creates, or the inbox hears nothing.
        sdk->Call(DesktopSdkActivity::RegisterMethod, std::string("SDK"));
        return sdk;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Step(1.0 / 60);
    }

    std::filesystem::path dir;
    std::shared_ptr<engine::ManualClock> clock;
    std::unique_ptr<engine::Player> player;
    std::shared_ptr<engine::SceneObject> object;
    Inbox* inbox = nullptr;
};

TEST_F(DesktopSdkTest, RefusesUnknownMethodsAndWrongSignatures) {
    auto sdk = Make();
    EXPECT_THROW(sdk->Call("noSuchMethod"), JavaException);
    EXPECT_THROW(sdk->Call("requestLogin", std::string("-1")), JavaException);   // int expected
    EXPECT_THROW(sdk->Call("enableFloatBall"), JavaException);                   // one boolean expected
    // Here the arguments are right but a Text is asked of a method that has no result.
    EXPECT_THROW(sdk->Call<Text>("requestInit"), JavaException);                 // returns nothing
    EXPECT_NO_THROW(sdk->Call("taEvent", Text(), Text()));                       // null Strings are fine
}

TEST_F(DesktopSdkTest, AnswersArriveAtALaterFrameAsMessagesToTheRegisteredObject) {
    DesktopSdkSettings s;
    s.agreementRefusals = 2;
    auto sdk = Make(s);
    EXPECT_EQ(sdk->callbackObject(), "SDK");
    sdk->Call("requestInit");
    // With two refusals set, the three calls answer false, false, true.
    for (int i = 0; i < 3; ++i) sdk->Call("acceptAgreement", true);
    EXPECT_TRUE(inbox->got.empty()) << "answers are never synchronous";
    // A single step delivers all four answers, in the order of the calls.
    Frames(1);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"onInitSuccess", ""}, {"acceptAgreement", "false"}, {"acceptAgreement", "false"}, {"acceptAgreement", "true"}};
    EXPECT_EQ(inbox->got, expected);
}

TEST_F(DesktopSdkTest, LoginOutcomesFollowTheSettings) {
    struct Case {
        const char* settings;
        const char* receiver;
        const char* text;   // nullptr: a login record (checked below)
    } cases[] = {
        {R"({"login":"success"})", "onLoginSuccess", nullptr},
        {R"({"login":"fail","loginFailMessage":"no network"})", "onLoginFailed", "no network"},
        {R"({"login":"cancel","loginCancelMessage":"closed"})", "onLoginCancel", "closed"},
        {R"({"initSucceeds":false})", "onLoginFailed", "desktop SDK: not initialised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // The inbox is shared by all the cases, so the last case's messages would upset the count
        // below.
        inbox->got.clear();
        auto sdk = Make(DesktopSdkSettings::FromJson(c.settings));
        sdk->Call("requestInit");
        sdk->Call("requestLogin", -1);
        Frames(1);
        // Entry 0 answers requestInit and entry 1 the login. In the last case the login fails
        // because the init did, though no login outcome was set.
        ASSERT_EQ(inbox->got.size(), 2u);
        EXPECT_EQ(inbox->got[1].first, c.receiver);
        if (c.text) {
            EXPECT_EQ(inbox->got[1].second, c.text);
            EXPECT_EQ(sdk->Call<Text>("getUid"), std::nullopt);
            continue;
        }
        auto user = ordered_json::parse(inbox->got[1].second);
        EXPECT_EQ(user["uid"], "10001");
        EXPECT_EQ(user["account_type"], "Password");
        EXPECT_EQ(user["token"].get<std::string>().size(), 32u);
        EXPECT_EQ(sdk->Call<Text>("getUid"), Text("10001"));
    }
}

TEST_F(DesktopSdkTest, EveryLoginGetsAFreshTokenAndNoLogLineShowsItOrAStoredValue) {
    // Subscribed before the activity is made, so its registration is watched as well.
    LogCapture logs;
    auto sdk = Make();
    sdk->Call("requestInit");
    sdk->Call("requestLogin", -1);
    sdk->Call("requestLogin", -1);
    sdk->Call("requestSetStorage", std::string("dk"), std::string("s3cr3t-value"));
    sdk->Call("requestStorage", std::string("dk"));
    Frames(1);
    std::vector<std::string> tokens;
    for (auto& [receiver, text] : inbox->got)
        if (receiver == "onLoginSuccess") tokens.push_back(ordered_json::parse(text)["token"]);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_NE(tokens[0], tokens[1]);
    // Without this check the searches below would also pass if nothing had been logged at all.
    EXPECT_FALSE(logs.lines.empty());
    for (auto& t : tokens) EXPECT_FALSE(logs.Mentions(t));
    EXPECT_FALSE(logs.Mentions("s3cr3t-value"));
}

TEST_F(DesktopSdkTest, DelayedAnswersWaitOnThePlayersClockAndKeepTheirOrder) {
    DesktopSdkSettings s;
    s.answerDelaySeconds = 2.0;
    auto sdk = Make(s);
    sdk->Call("requestInit");
    sdk->Call("acceptAgreement", false);
    // 1.0 + 0.5 = 1.5 s is short of the 2 s delay, so both answers are still pending.
    player->Step(1.0);
    player->Step(0.5);
    EXPECT_TRUE(inbox->got.empty());
    EXPECT_EQ(sdk->pendingAnswers(), 2u);
    player->Step(0.5);   // due now: handed to the message queue, delivered at the next frame start
    player->Step(0.01);
    const std::vector<std::pair<std::string, std::string>> expected = {{"onInitSuccess", ""}, {"acceptAgreement", "true"}};
    EXPECT_EQ(inbox->got, expected);
    EXPECT_EQ(sdk->pendingAnswers(), 0u);
}

TEST_F(DesktopSdkTest, DelayedAnswersStillArriveUnderANewPlayer) {
    DesktopSdkSettings s;
    s.answerDelaySeconds = 1.0;
    auto sdk = Make(s);
    sdk->Call("requestInit");   // its delivery is posted to a Player that then ends
    player.reset();
    clock = std::make_shared<engine::ManualClock>();
    player = std::make_unique<engine::Player>(clock);
    // The activity isn't registered again: it finds the new object because that has the same name.
    object = engine::SceneObject::Create("SDK");
    inbox = object->AddComponent<Inbox>();
    inbox->Listen(AllReceivers);
    sdk->Call("requestExit");
    // The steps end 0.75, 1.5 and 2.25 s after the exit request. Its 1 s delay has run out at the
    // second step, and the third delivers the message.
    for (int i = 0; i < 3; ++i) player->Step(0.75);
    const std::vector<std::pair<std::string, std::string>> expected = {{"onInitSuccess", ""}, {"onExitSuccess", ""}};
    EXPECT_EQ(inbox->got, expected);
}

TEST_F(DesktopSdkTest, StorageSurvivesARestartInThePersistentDataFolder) {
    {
        auto sdk = Make();
        sdk->Call("requestSetStorage", std::string("dk"), std::string("{\"level\":12}"));
        // Nothing is stored under this key. The failure is delivered only by the later Frames
        // call, ahead of the second activity's answers; storing a value sends no answer.
        sdk->Call("requestStorage", std::string("other"));
    }
    const auto file = dir / "corvel_sdk_storage.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask leaves the permission bits: only the owner may read or write the stored values.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto restarted = Make();
    restarted->Call("requestStorage", std::string("dk"));
    restarted->Call("requestSetStorage", std::string("dk"), Text());   // null removes the entry
    restarted->Call("requestStorage", std::string("dk"));
    Frames(1);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"onStorageNativeFailed", "desktop SDK: nothing stored"},
        {"onStorageNativeSuccess", "{\"level\":12}"},
        {"onStorageNativeFailed", "desktop SDK: nothing stored"}};
    EXPECT_EQ(inbox->got, expected);
}

TEST_F(DesktopSdkTest, AnUnreadableStorageFileStartsEmpty) {
    // The temporary stream closes at the end of the statement, so the broken text is on disk
    // before the activity exists.
    std::ofstream(dir / "corvel_sdk_storage.json") << "{broken";
    auto sdk = Make();
    sdk->Call("requestStorage", std::string("dk"));
    Frames(1);
    ASSERT_EQ(inbox->got.size(), 1u);
    EXPECT_EQ(inbox->got[0].first, "onStorageNativeFailed");
}

TEST_F(DesktopSdkTest, SharesNotchesExtensionsAndPagesAnswerAsSet) {
    auto sdk = Make(DesktopSdkSettings::FromJson(
        R"({"share":"fail","shareFailCode":-7,"shareFailMessage":"denied","hasNotch":true,"notchTop":80,"extendFails":true})"));
    sdk->Call("sharedLink", std::string("look"), std::string("https://example.invalid/x"));
    sdk->Call("requestNotch");
    sdk->Call("requestExtend", std::string("scanQRCodeLogin"), std::string("{}"));
    sdk->Call("openPage", 3, Text());
    Frames(1);
    // One openPage gives two messages, and its number 3 comes back as the string "3". Notch sides
    // that weren't set are 0.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"onSharedNativeFail", R"({"code":-7,"msg":"denied"})"},
        {"onNotchSuccess", R"({"has_notch":true,"top":80,"bottom":0,"left":0,"right":0})"},
        {"onExtendNativeFailed", R"({"mod_name":"scanQRCodeLogin","msg":"desktop SDK: module unavailable"})"},
        {"onOpenPageSuccess", ""},
        {"onOpenPageComplete", R"({"tp":"3"})"}};
    EXPECT_EQ(inbox->got, expected);
    // The share is kept although it was set to fail.
    ASSERT_EQ(sdk->shares().size(), 1u);
    EXPECT_EQ(sdk->shares()[0].method, "sharedLink");
}

TEST_F(DesktopSdkTest, KeepsWhatItIsToldWithoutAnswering) {
    auto sdk = Make();
    sdk->Call("showNotification", 5, 60, Text("icon.png"), Text("t"), Text("m"));
    sdk->Call("showNotification", 6, 0, Text(), Text(), Text());
    // 6 was shown above and is removed; 99 was never shown and is ignored. The null list that
    // follows cancels nothing, so only 5 is left.
    sdk->Call("cancelNotification", IntArray{6, 99});
    sdk->Call("cancelNotification", std::optional<IntArray>());
    sdk->Call("taEvent", std::string("level_up"), std::string("{\"lv\":2}"));
    sdk->Call("logMulti", std::string("[ ]"));
    sdk->Call("requestSetLanguage", std::string("zh-CN"));
    std::vector<std::string> role(19, "r");
    // Invoke takes the nineteen arguments as one vector, which saves writing them out for Call.
    sdk->Invoke("requestUpdateRole", std::vector<JavaArg>(role.begin(), role.end()), ResultKind::None);
    Frames(1);
    EXPECT_TRUE(inbox->got.empty());
    ASSERT_EQ(sdk->notifications().size(), 1u);
    EXPECT_EQ(sdk->notifications().at(5).iconPath, Text("icon.png"));
    ASSERT_EQ(sdk->analytics().size(), 1u);
    EXPECT_EQ(sdk->analytics()[0].method, "taEvent");
    EXPECT_EQ(sdk->logBatches(), std::vector<std::string>{"[ ]"});
    EXPECT_EQ(sdk->language(), "zh-CN");
    EXPECT_EQ(sdk->roleReports().size(), 1u);
    EXPECT_GE(sdk->Call<std::int32_t>("getProcessMemory"), 1);
    auto preset = ordered_json::parse(*sdk->Call<Text>("getCVPresetProperties"));
    EXPECT_EQ(preset["os"], "Linux");
    EXPECT_GT(preset["total_memory"].get<std::int64_t>(), 0);
}

TEST_F(DesktopSdkTest, WithoutARegisteredObjectAnswersAreDroppedWithAWarning) {
    LogCapture logs;
    // Built directly instead of through Make, so no object is registered, although the inbox is
    // there and listening.
    DesktopSdkActivity sdk;
    sdk.Call("requestInit");
    Frames(1);
    EXPECT_TRUE(inbox->got.empty());
    EXPECT_TRUE(logs.Mentions("no callback object registered"));
}

TEST(DesktopSdkSettings, ReadsEveryBranchAndRefusesWrongValues) {
    auto s = DesktopSdkSettings::FromJson(
        R"({"initSucceeds":false,"agreementRefusals":3,"login":"cancel","share":"cancel","uid":"42","unknown":1})");
    EXPECT_FALSE(s.initSucceeds);
    EXPECT_EQ(s.agreementRefusals, 3);
    EXPECT_EQ(s.login, android::LoginOutcome::Cancel);
    EXPECT_EQ(s.share, android::ShareOutcome::Cancel);
    EXPECT_EQ(s.uid, "42");
    // Keys that are left out keep their defaults; the unknown key above was passed over.
    EXPECT_TRUE(DesktopSdkSettings::FromJson("{}").initSucceeds);
    for (const char* bad : {"", "[]", R"({"login":"maybe"})", R"({"agreementRefusals":"2"})", R"({"agreementRefusals":-1})"}) {
        SCOPED_TRACE(bad);
        // The JSON library's own parse error doesn't derive from std::runtime_error, so letting it
        // through unchanged would fail here.
        EXPECT_THROW(DesktopSdkSettings::FromJson(bad), std::runtime_error);
    }
    EXPECT_THROW(DesktopSdkSettings::LoadFile("/nonexistent/desktop-sdk.json"), std::runtime_error);
}

}  // namespace
