/*
 * Checks the SDK facade against a recording activity: each call on Sdk() or the native singleton
 * should turn into the right activity method, arguments and requested result kind. The fixture
 * supplies the activity, and UseActivity swaps it, including for none at all. Beyond plain
 * forwarding, the tests cover state that lasts between calls, namely the remembered listener and
 * the queue of info log lines, which is sent with the next line of another level. The rest deals
 * with JSON, both the log batch that is written and the preset properties that are read.
 */
#include <functional>
#include <string>
#include <vector>

#include "core/format.h"
#include "sdk_test_support.h"

namespace {

using android::IntArray;
using android::JavaArg;
using android::JavaNull;
using android::ResultKind;
using corvelsdk::CorvelSdk;
using corvelsdk::CorvelSdkNative;
using corvelsdk::RoleInfo;
using corvelsdk::Text;
using sdktest::LogCapture;
using sdktest::SdkFixture;

using Args = std::vector<JavaArg>;
// Makes the argument a string explicitly. A bare literal is a pointer, which C++ can also convert
// to bool, another kind of value a JavaArg holds.
JavaArg S(const char* s) { return std::string(s); }

class FacadeTest : public SdkFixture {};

// Each facade operation makes exactly one activity call: its method name and arguments in order.
TEST_F(FacadeTest, EveryOperationCallsItsActivityMethodWithItsArgumentsInOrder) {
    // Several rows pin down choices made by the facade. login() sends -1 as its type, just as
    // loginWithType(-1) does; logout(false) uses a different method instead of a flag; getExtend
    // without arguments sends "{}"; the storage calls supply the key "dk" themselves. Absent
    // values travel as JavaNull, so Java can tell them from empty ones. An empty RoleInfo still
    // sends 18 empty strings followed by the type.
    struct Case {
        const char* name;
        std::function<void(CorvelSdk&)> call;
        const char* method;
        Args args;
        ResultKind result = ResultKind::None;
    } cases[] = {
        {"init", [](CorvelSdk& s) { s.init(); }, "requestInit", {}},
        {"reInit", [](CorvelSdk& s) { s.reInit(); }, "requestInit", {}},
        {"exit", [](CorvelSdk& s) { s.exit(); }, "requestExit", {}},
        {"enableFloatBall", [](CorvelSdk& s) { s.enableFloatBall(true); }, "enableFloatBall", {true}},
        {"accountInherit", [](CorvelSdk& s) { s.accountInherit(); }, "requestAccountInherit", {}},
        {"acceptAgreement", [](CorvelSdk& s) { s.acceptAgreement(false); }, "acceptAgreement", {false}},
        {"login", [](CorvelSdk& s) { s.login(); }, "requestLogin", {std::int32_t{-1}}},
        {"loginWithType", [](CorvelSdk& s) { s.loginWithType(-1); }, "requestLogin", {std::int32_t{-1}}},
        {"loginWithType(4)", [](CorvelSdk& s) { s.loginWithType(4); }, "requestLogin", {std::int32_t{4}}},
        {"logout(true)", [](CorvelSdk& s) { s.logout(true); }, "requestLogout", {}},
        {"logout(false)", [](CorvelSdk& s) { s.logout(false); }, "requestLogoutWithoutPop", {}},
        {"guestUpgrade", [](CorvelSdk& s) { s.guestUpgrade(); }, "requestGuestUpgrade", {}},
        {"getUid", [](CorvelSdk& s) { s.getUid(); }, "getUid", {}, ResultKind::Text},
        {"getProcessMemory", [](CorvelSdk& s) { s.getProcessMemory(); }, "getProcessMemory", {}, ResultKind::Int},
        {"restartGame", [](CorvelSdk& s) { s.restartGame(); }, "requestRestartActivity", {}},
        {"exitGame", [](CorvelSdk& s) { s.exitGame(); }, "exitGame", {}},
        {"openPage", [](CorvelSdk& s) { s.openPage(2, "https://p.invalid"); }, "openPage",
         {std::int32_t{2}, S("https://p.invalid")}},
        {"openPage(absent url)", [](CorvelSdk& s) { s.openPage(2, std::nullopt); }, "openPage",
         {std::int32_t{2}, JavaNull{}}},
        {"userCenter", [](CorvelSdk& s) { s.userCenter(); }, "userCenter", {}},
        {"customServer", [](CorvelSdk& s) { s.customServer(); }, "customServer", {}},
        {"openAppStore", [](CorvelSdk& s) { s.openAppStore(); }, "openAppStore", {}},
        {"getDeviceNotch", [](CorvelSdk& s) { s.getDeviceNotch(); }, "requestNotch", {}},
        {"setLanguage", [](CorvelSdk& s) { s.setLanguage("zh-CN"); }, "requestSetLanguage", {S("zh-CN")}},
        {"getCVPresetProperties", [](CorvelSdk& s) { s.getCVPresetProperties(); }, "getCVPresetProperties", {},
         ResultKind::Text},
        {"setCVSuperProperties", [](CorvelSdk& s) { s.setCVSuperProperties("{\"a\":1}"); }, "setCVSuperProperties",
         {S("{\"a\":1}")}},
        {"taEvent", [](CorvelSdk& s) { s.taEvent("ev", "{}"); }, "taEvent", {S("ev"), S("{}")}},
        {"timeEvent", [](CorvelSdk& s) { s.timeEvent("ev"); }, "timeEvent", {S("ev")}},
        {"taUserSet", [](CorvelSdk& s) { s.taUserSet("{1}"); }, "taUserSet", {S("{1}")}},
        {"taUserSetOnce", [](CorvelSdk& s) { s.taUserSetOnce("{2}"); }, "taUserSetOnce", {S("{2}")}},
        {"taUserAdd", [](CorvelSdk& s) { s.taUserAdd("{3}"); }, "taUserAdd", {S("{3}")}},
        {"userUnset", [](CorvelSdk& s) { s.userUnset("test_prop"); }, "taUserUnset", {S("test_prop")}},
        {"userDelete", [](CorvelSdk& s) { s.userDelete(); }, "taUserDelete", {}},
        {"userAppend", [](CorvelSdk& s) { s.userAppend("{4}"); }, "taUserAppend", {S("{4}")}},
        {"userUniqAppend", [](CorvelSdk& s) { s.userUniqAppend("{5}"); }, "taUserUniqAppend", {S("{5}")}},
        {"getExtend(mod, args)", [](CorvelSdk& s) { s.getExtend("m", "{\"x\":1}"); }, "requestExtend",
         {S("m"), S("{\"x\":1}")}},
        {"getExtend(mod)", [](CorvelSdk& s) { s.getExtend("scanQRCodeLogin"); }, "requestExtend",
         {S("scanQRCodeLogin"), S("{}")}},
        {"getStorage", [](CorvelSdk& s) { s.getStorage(); }, "requestStorage", {S("dk")}},
        {"setStorage", [](CorvelSdk& s) { s.setStorage("v"); }, "requestSetStorage", {S("dk"), S("v")}},
        {"showNotification", [](CorvelSdk& s) { s.showNotification(7, 60, "icon", "title", std::nullopt); },
         "showNotification", {std::int32_t{7}, std::int32_t{60}, S("icon"), S("title"), JavaNull{}}},
        {"cancelNotification", [](CorvelSdk& s) { s.cancelNotification(IntArray{1, 2, 3}); }, "cancelNotification",
         {IntArray{1, 2, 3}}},
        {"cancelNotification(absent)", [](CorvelSdk& s) { s.cancelNotification(std::nullopt); }, "cancelNotification",
         {JavaNull{}}},
        {"logReport(error)", [](CorvelSdk& s) { s.logReport("error", "m"); }, "logMulti",
         {S(R"([ {"log_level":"error", "log_message":"m"} ])")}},
        {"createRole", [](CorvelSdk& s) { s.createRole(RoleInfo{}); }, "requestUpdateRole",
         [] { Args a(18, std::string()); a.push_back(S("1")); return a; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        activity->Clear();
        c.call(Sdk());
        // Asserted before calls()[0] is read, and strict enough to reject an operation that calls
        // the activity twice.
        ASSERT_EQ(activity->calls().size(), 1u);
        EXPECT_EQ(activity->calls()[0].method, c.method);
        EXPECT_EQ(activity->calls()[0].args, c.args);
        EXPECT_EQ(activity->calls()[0].result, c.result);
    }
}

TEST_F(FacadeTest, ResultsComeBackFromTheActivity) {
    activity->SetResult("getUid", Text("u-77"));
    activity->SetResult("getProcessMemory", std::int32_t{321});
    EXPECT_EQ(Sdk().getUid(), Text("u-77"));
    EXPECT_EQ(Sdk().getProcessMemory(), 321);
}

TEST_F(FacadeTest, OperationsTheAndroidSdkLacksCallNothing) {
    corvelsdk::MinSharedContent min;
    // Runs the same operations with an activity and without one. Operations that do reach the
    // activity throw when it is missing, so not throwing in the second round shows that these
    // never ask for it. The cast gives both list elements the same type.
    for (auto* a : {activity.get(), static_cast<android::RecordingActivity*>(nullptr)}) {
        UseActivity(a ? activity : nullptr);
        EXPECT_NO_THROW({
            Sdk().clearCVSuperProperties();
            Sdk().minIsSupportRewardedVideoAd();
            Sdk().minShowRewardedVideoAd("t");
            Sdk().minDefaultShareAppMessage(&min);
            Sdk().minShareAppMessage(nullptr);
            Sdk().minGetShareQuery();
            Sdk().minMsgSecCheck("c");
            Sdk().sendInputData("d");
            CorvelSdkNative::getInstance()->registerUserNotification();
            CorvelSdkNative::getInstance()->clearIconBadge();
        });
    }
    EXPECT_TRUE(activity->calls().empty());
}

TEST_F(FacadeTest, RoleReportsSendEighteenFieldsInTheirOrderThenTheType) {
    RoleInfo r;
    // Every field gets a distinct value, so two swapped arguments cannot go unnoticed.
    r.serverId = "sid"; r.serverName = "sname"; r.serverGroup = "GROUP"; r.serverArea = "AREA";
    r.roleId = "rid"; r.roleName = "rname"; r.roleLevel = "10"; r.vipLevel = "1"; r.roleBalance = "99";
    r.roleGender = "f"; r.rolePower = "5000"; r.roleCreateTime = "1700000000"; r.partyId = "pid";
    r.partyName = "pname"; r.professionId = "prid"; r.profession = "mage"; r.partyRoleId = "prole";
    r.partyRoleName = "prname"; r.friendlist = "[]"; r.appServerId = "app";
    // The order on the wire is not the order in which the fields are set above: the creation time
    // comes last, after appServerId. serverGroup and serverArea are not sent, so "GROUP" and
    // "AREA" must not appear.
    const std::vector<std::string> fields = {"sid", "sname", "rid", "rname", "10", "1", "99", "f", "5000", "pid",
                                             "pname", "prid", "mage", "prole", "prname", "[]", "app", "1700000000"};
    struct Case {
        std::function<void()> call;
        const char* type;
    } cases[] = {
        {[&] { Sdk().createRole(r); }, "1"},
        {[&] { Sdk().enterGame(r); }, "2"},
        {[&] { Sdk().updateRole(r); }, "3"},
        {[&] { CorvelSdkNative::getInstance()->createRole(&r); }, "1"},
        {[&] { CorvelSdkNative::getInstance()->enterGame(&r); }, "2"},
        {[&] { CorvelSdkNative::getInstance()->updateRole(&r); }, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        activity->Clear();
        LogCapture logs;
        c.call();
        // The range constructor turns each string into a JavaArg; the type follows as the
        // nineteenth argument, as text rather than as a number.
        Args expected(fields.begin(), fields.end());
        expected.push_back(S(c.type));
        ASSERT_EQ(activity->calls().size(), 1u);
        EXPECT_EQ(activity->calls()[0].method, "requestUpdateRole");
        EXPECT_EQ(activity->calls()[0].args, expected);
        EXPECT_TRUE(logs.Has(core::LogType::Warning, "updateRoleInfo executed"));
    }
    // Empty texts stay empty; an absent record is logged and nothing is sent.
    activity->Clear();
    LogCapture logs;
    // The null record is caught before the activity is called, so no half-filled report can go
    // out.
    Sdk().createRole(nullptr);
    EXPECT_TRUE(activity->calls().empty());
    EXPECT_TRUE(logs.Has(core::LogType::Error, "updateRoleInfo is error, roleInfo is null"));
}

TEST_F(FacadeTest, WithoutAnActivityOnlyTheListenerRegistrationIsForgiving) {
    UseActivity(nullptr);
    auto object = engine::SceneObject::Create("SDK");
    auto* listener = object->AddComponent<sdktest::TraceListener>();
    LogCapture logs;
    // The listener is remembered even though it could not be registered with an activity: the
    // missing activity is logged instead of thrown, and getListener still returns it.
    EXPECT_NO_THROW(Sdk().setListener(listener));
    EXPECT_TRUE(logs.Has(core::LogType::Error, "setListener error, current activity is null"));
    EXPECT_EQ(CorvelSdk::getListener(), listener);
    EXPECT_THROW(Sdk().init(), std::runtime_error);
    EXPECT_THROW(Sdk().getUid(), std::runtime_error);
    EXPECT_THROW(Sdk().logReport("error", "x"), std::runtime_error);
    EXPECT_THROW(Sdk().shared(SharedContent::newBuilder()->sharedApp().build()), std::runtime_error);
    // The activity is read once: one that appears later is not seen by the same bridge.
    android::Bridge::SetCurrentActivity(activity);
    EXPECT_THROW(Sdk().init(), std::runtime_error);
    EXPECT_TRUE(activity->calls().empty());
}

TEST_F(FacadeTest, SetListenerRegistersTheObjectNameAndRemembersTheListener) {
    auto object = engine::SceneObject::Create("SDK");
    auto* listener = object->AddComponent<sdktest::TraceListener>();
    LogCapture logs;
    Sdk().setListener(listener);
    ASSERT_EQ(activity->calls().size(), 1u);
    EXPECT_EQ(activity->calls()[0].method, corvelsdk::CorvelAndroidSupport::LISTENER_REGISTER_METHOD);
    // What gets registered is the name of the scene object that carries the listener, "SDK", not
    // anything from the component itself.
    EXPECT_EQ(activity->calls()[0].args, Args{S("SDK")});
    EXPECT_TRUE(logs.Has(core::LogType::Log, std::string(corvelsdk::CorvelAndroidSupport::LISTENER_REGISTER_METHOD) + " SDK"));
    EXPECT_EQ(CorvelSdk::getListener(), listener);

    // Absent, destroyed and unattached listeners register nothing; the facade keeps the last one given.
    activity->Clear();
    Sdk().setListener(nullptr);
    EXPECT_TRUE(logs.Has(core::LogType::Error, "set CorvelSdkListener error, listener is null"));
    // Passing null still replaces the remembered listener, although it logs an error and registers
    // nothing.
    EXPECT_EQ(CorvelSdk::getListener(), nullptr);
    engine::SceneObject::Destroy(listener);
    Sdk().setListener(listener);
    // This listener was never added to a scene object, so it has no object name to register.
    sdktest::TraceListener loose;
    const auto before = logs.lines.size();
    Sdk().setListener(&loose);
    EXPECT_EQ(logs.lines.size(), before) << "an unattached listener stops without a message";
    EXPECT_TRUE(activity->calls().empty());
}

// ----- the log batch -----

std::string Batch(const std::vector<std::pair<std::string, std::string>>& lines) {
    // Builds the expected batch with the exact spacing the facade uses, for example [
    // {"log_level":"info", "log_message":"a"} ]. Texts are inserted without escaping, so this
    // helper suits only plain ones; the escaping test spells out its expectation instead.
    std::string out = "[ ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ", ";
        out += "{\"log_level\":\"" + lines[i].first + "\", \"log_message\":\"" + lines[i].second + "\"}";
    }
    return out + " ]";
}

TEST_F(FacadeTest, InfoLinesWaitInABoundedQueueAndGoWithTheNextOtherLine) {
    for (int i = 1; i <= 31; ++i) Sdk().logReport("info", "line " + std::to_string(i));
    EXPECT_TRUE(activity->calls().empty());
    EXPECT_EQ(CorvelSdkNative::getInstance()->logQueue.size(), 30u);
    // A line of another level is not queued: it takes the waiting lines with it in one logMulti
    // call, placed after them, and leaves the queue empty.
    Sdk().logReport("warn", "last");
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 2; i <= 31; ++i) expected.emplace_back("info", "line " + std::to_string(i));
    expected.emplace_back("warn", "last");
    ASSERT_EQ(activity->calls().size(), 1u);
    EXPECT_EQ(activity->calls()[0].method, "logMulti");
    EXPECT_EQ(activity->calls()[0].args, Args{Batch(expected)});
    EXPECT_TRUE(CorvelSdkNative::getInstance()->logQueue.empty());

    // A level that differs from "info" only in letter case is not queued.
    activity->Clear();
    Sdk().logReport("info", "a");
    Sdk().logReport("Info", "b");
    ASSERT_EQ(activity->calls().size(), 1u);
    EXPECT_EQ(activity->calls()[0].args, Args{Batch({{"info", "a"}, {"Info", "b"}})});
    // An absent level is "another level"; absent texts are sent as empty ones.
    activity->Clear();
    Sdk().logReport(std::nullopt, std::nullopt);
    EXPECT_EQ(activity->calls()[0].args, Args{Batch({{"", ""}})});
}

TEST_F(FacadeTest, TheBatchEscapesItsTextsAsValidJson) {
    // The literal is split after \x0b because a hex escape takes in every hex digit that follows,
    // and the letter c would become part of it.
    Sdk().logReport("error", std::string("q\"b\\n\nt\tb\bf\fr\rv\x0b" "c\x01" "中文"));
    ASSERT_EQ(activity->calls().size(), 1u);
    EXPECT_EQ(activity->calls()[0].args,
              Args{S(R"([ {"log_level":"error", "log_message":"q\"b\\n\nt\tb\bf\fr\rv\u000bc\u0001中文"} ])")});
    // And a JSON reader gets back exactly what was logged.
    auto parsed = nlohmann::json::parse(std::get<std::string>(activity->calls()[0].args[0]));
    EXPECT_EQ(parsed[0]["log_message"], "q\"b\\n\nt\tb\bf\fr\rv\x0b" "c\x01" "中文");
}

TEST_F(FacadeTest, ABatchThatFailsToGoKeepsItsQueuedLines) {
    // Makes the activity throw on logMulti; the failure must reach the caller as a JavaException
    // rather than vanish.
    activity->FailOn("logMulti", "java.lang.RuntimeException");
    Sdk().logReport("info", "kept");
    EXPECT_THROW(Sdk().logReport("error", "failed"), android::JavaException);
    // Only the line that was already waiting remains. The error line that triggered the failed
    // send is not added, so it is absent from the later batch as well.
    ASSERT_EQ(CorvelSdkNative::getInstance()->logQueue.size(), 1u);
    auto healthy = std::make_shared<android::RecordingActivity>();
    // A new activity has to go through UseActivity, because a bridge reads its activity once. The
    // queued line must survive this change.
    UseActivity(healthy);
    Sdk().logReport("error", "again");
    ASSERT_EQ(healthy->calls().size(), 1u);
    EXPECT_EQ(healthy->calls()[0].args, Args{Batch({{"info", "kept"}, {"error", "again"}})});
}

// ----- preset properties -----

TEST_F(FacadeTest, PresetPropertiesFromTheReply) {
    // No reply, or an empty one: a record with its initial (absent) values.
    for (const Text& reply : {Text(), Text("")}) {
        activity->SetResult("getCVPresetProperties", reply);
        auto p = Sdk().getCVPresetProperties();
        EXPECT_EQ(p.bundle_id, std::nullopt);
        EXPECT_EQ(p.is_simulator, 0);
    }
    activity->SetResult("getCVPresetProperties", Text("{}"));
    auto empty = Sdk().getCVPresetProperties();
    // An empty object is still a reply: texts read from it become empty strings instead of staying
    // absent. device_brand is different and remains absent.
    EXPECT_EQ(empty.bundle_id, Text(""));
    EXPECT_EQ(empty.channel_sdk_ver, Text(""));
    EXPECT_EQ(empty.device_brand, std::nullopt);
    EXPECT_EQ(empty.screen_width, 0);

    // Numbers in JSON notation whatever the device's culture; totals beyond 32 bits kept.
    core::Culture german{"de-DE", ",", "."};
    core::Culture::SetCurrentForTesting(&german);
    activity->SetResult("getCVPresetProperties",
                        Text(R"({"bundle_id":"com.q","os":"Android","screen_width":1080,"screen_height":"2400",)"
                             R"("device_brand":"X","total_memory":8000000000,"total_space":"256000000000",)"
                             R"("device_level":"2.5","refresh_rate":"60.5","is_simulator":true,"timezone":8})"));
    auto p = Sdk().getCVPresetProperties();
    // The culture is a global pointer to a local variable, so it is cleared before the checks and
    // well before the variable goes out of scope.
    core::Culture::SetCurrentForTesting(nullptr);
    EXPECT_EQ(p.bundle_id, Text("com.q"));
    EXPECT_EQ(p.os, Text("Android"));
    EXPECT_EQ(p.screen_width, 1080);
    // The height arrives as quoted text and the width as a number; both forms must be read.
    EXPECT_EQ(p.screen_height, 2400);
    // Stays absent even though the reply contains "X" for it, just as it did for the empty object.
    EXPECT_EQ(p.device_brand, std::nullopt);
    EXPECT_EQ(p.total_memory, 8000000000LL);
    EXPECT_EQ(p.total_space, 256000000000LL);
    // device_level is a whole number here, so the text "2.5" does not parse and gives 0. In the
    // same way the JSON value true does not count as 1 for is_simulator.
    EXPECT_EQ(p.device_level, 0);
    EXPECT_FLOAT_EQ(p.refresh_rate, 60.5f);
    EXPECT_EQ(p.is_simulator, 0);
    // A number in the reply is accepted for a text field and kept as its digits, while carrier,
    // which the reply lacks, becomes an empty string.
    EXPECT_EQ(p.timezone, Text("8"));
    EXPECT_EQ(p.carrier, Text(""));

    // A reply that is no JSON object: an error, no record (an array too, unlike the receivers).
    for (const char* reply : {"not json", "[]", R"([{"bundle_id":"com.q"}])", "42"}) {
        SCOPED_TRACE(reply);
        activity->SetResult("getCVPresetProperties", Text(reply));
        EXPECT_THROW(Sdk().getCVPresetProperties(), corvelsdk::JsonError);
    }
}

TEST(SdkJsonNumbers, FloatsAndLongs) {
    using corvelsdk::JsonDocument;
    // Surrounding spaces, a sign and an exponent are accepted: -1.5 times 10 is -15. The next
    // check allows a leading plus and a missing digit before the point.
    EXPECT_FLOAT_EQ(JsonDocument::ToFloat(" -1.5e1 "), -15.0f);
    EXPECT_FLOAT_EQ(JsonDocument::ToFloat("+.5"), 0.5f);
    // Text that is not entirely a finite decimal number gives 0 instead of an error or a partial
    // value: "1,5" does not become 1, nor "1.5f" 1.5. "1e39" is well formed but exceeds the
    // largest float, about 3.4e38.
    for (const char* bad : {"", "1,5", "abc", "1e39", "inf", "nan", "0x10", "--1", "1.5f"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(JsonDocument::ToFloat(bad), 0.0f);
    }
    EXPECT_EQ(JsonDocument::ToLong("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(JsonDocument::ToLong("-9223372036854775808"), INT64_MIN);
    // One more than the largest 64-bit value gives 0; it is neither held at the limit nor wrapped
    // to a negative number.
    EXPECT_EQ(JsonDocument::ToLong("9223372036854775808"), 0);
    EXPECT_EQ(JsonDocument::ToLong("99999999999999999999"), 0);
}

}  // namespace
