/*
 * Checks the phone component and its Android implementation on a machine without a phone. Battery,
 * network and orientation values are planted through test hooks of the engine, then read back
 * through the component, which passes them on from XPhoneUtils or falls back to fixed values when
 * that is null. Forwarded operations run once with no Android object and once with a recording
 * one, which keeps each method name, argument list and requested result kind. Captured log lines
 * confirm that the key and password used here are not written out.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StartBoot/PhoneFun/XPhoneFun.h"
#include "StartBoot/PhoneFun/XPhoneFunAndroidImpl.h"
#include "android/recording_activity.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/object.h"
#include "engine/player.h"

namespace {

using android::JavaArg;
using android::JavaNull;
using android::ResultKind;
using android::Text;
using Args = std::vector<JavaArg>;

// Collects log lines for as long as it lives. The subscription holds a pointer to this object, so
// it must stay at the same address until the destructor unsubscribes it.
struct LogCapture {
    std::vector<std::pair<core::LogType, std::string>> lines;
    int token;
    LogCapture() {
        token = core::Log::Subscribe([this](const std::string& m, const std::string&, core::LogType t) { lines.emplace_back(t, m); });
    }
    ~LogCapture() { core::Log::Unsubscribe(token); }
    // Searches the text of the collected lines and ignores their log type, so a secret is found at
    // whatever level it was written.
    bool Mentions(const std::string& needle) const {
        for (auto& [t, l] : lines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
};

class PhoneFunTest : public ::testing::Test {
protected:
    // Global engine state is reset before the player is created. The power supply root then points
    // to an empty directory with a random name, so neither the machine's real battery nor a
    // parallel test run can affect the results.
    void SetUp() override {
        engine::Application::ResetForTesting();
        player = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        std::random_device rd;
        power = std::filesystem::temp_directory_path() / ("quorv-power-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(power);
        engine::SystemInfo::SetPowerSupplyRootForTesting(power.string());
    }
    // The override is lifted before its directory is removed, and the player goes before the final
    // reset of the application state, so nothing global leaks into the next test.
    void TearDown() override {
        engine::SystemInfo::SetPowerSupplyRootForTesting(std::nullopt);
        engine::Screen::ResetForTesting();
        std::filesystem::remove_all(power);
        player.reset();
        engine::Application::ResetForTesting();
    }
    // Describes one power supply in the layout Linux uses: a directory holding a type file and a
    // capacity file. An empty capacity leaves that file out, as for a mains adapter.
    void Supply(const std::string& name, const std::string& type, const std::string& capacity) {
        std::filesystem::create_directories(power / name);
        std::ofstream(power / name / "type") << type << "\n";
        if (!capacity.empty()) std::ofstream(power / name / "capacity") << capacity << "\n";
    }
    // The fields are read before the component is attached, so appKey is already set when
    // attaching starts it up. The object member keeps the scene object alive, and with it the
    // returned raw pointer.
    XPhoneFun* Make(const char* appKey = "0123456789") {
        object = engine::SceneObject::Create("Phone");
        auto component = std::make_shared<XPhoneFun>();
        component->ReadFields(nlohmann::ordered_json{{"appKey", appKey}});
        return static_cast<XPhoneFun*>(object->Attach(component));
    }

    std::unique_ptr<engine::Player> player;
    std::filesystem::path power;
    std::shared_ptr<engine::SceneObject> object;
};

TEST_F(PhoneFunTest, CreationMakesTheAndroidImplementationAndNeverLogsTheKey) {
    LogCapture logs;
    XPhoneFun* phone = Make("9876543210");
    EXPECT_EQ(phone->appKey, "9876543210");
    ASSERT_NE(phone->XPhoneUtils, nullptr);
    EXPECT_NE(dynamic_cast<XPhoneFunAndroidImpl*>(phone->XPhoneUtils.get()), nullptr);
    EXPECT_TRUE(logs.Mentions("XPhoneFunAndroidImpl  ===>>>  InitXPhone === "));
    EXPECT_FALSE(logs.Mentions("9876543210"));
}

TEST_F(PhoneFunTest, BatteryLevelFromTheOperatingSystemOrFull) {
    XPhoneFun* phone = Make();
    EXPECT_FLOAT_EQ(phone->GetBatteryLevel(), 1.0f) << "no battery tells: full";
    // The mains entry has no capacity and must be passed over; the battery's 35 percent becomes
    // 0.35.
    Supply("AC", "Mains", "");
    Supply("BAT0", "Battery", "35");
    EXPECT_FLOAT_EQ(phone->GetBatteryLevel(), 0.35f);
    EXPECT_FLOAT_EQ(phone->XPhoneUtils->GetBatteryLevel(), 0.35f);
    // BAT0 still reports 35, so the 1.0 that follows is the component's own fallback without an
    // implementation.
    phone->XPhoneUtils = nullptr;
    EXPECT_FLOAT_EQ(phone->GetBatteryLevel(), 1.0f);
}

TEST_F(PhoneFunTest, NetStateFromReachability) {
    XPhoneFun* phone = Make();
    // 2 stands for a local network, 1 for a carrier connection and 0 for none.
    const std::pair<engine::NetworkReachability, int> cases[] = {
        {engine::NetworkReachability::ViaLocalArea, 2},
        {engine::NetworkReachability::ViaCarrier, 1},
        {engine::NetworkReachability::NotReachable, 0},
    };
    for (auto [reach, expected] : cases) {
        engine::Application::SetInternetReachabilityForTesting(reach);
        EXPECT_EQ(phone->GetNetState(), expected);
    }
    phone->XPhoneUtils = nullptr;
    // Capture starts after the component is created, so its start-up lines are not counted and the
    // fallback must log exactly one line.
    LogCapture logs;
    EXPECT_EQ(phone->GetNetState(), 2);
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_EQ(logs.lines[0], std::make_pair(core::LogType::Log, std::string("非手机不支持GetNetState！")));
}

TEST_F(PhoneFunTest, DirectionIsZeroOnlyForUprightPortrait) {
    XPhoneFunAndroidImpl impl(nullptr);
    const std::pair<engine::ScreenOrientation, int> cases[] = {
        {engine::ScreenOrientation::Portrait, 0},
        {engine::ScreenOrientation::PortraitUpsideDown, 1},
        {engine::ScreenOrientation::LandscapeLeft, 1},
        {engine::ScreenOrientation::LandscapeRight, 1},
        {engine::ScreenOrientation::AutoRotation, 1},
        {engine::ScreenOrientation::Unknown, 1},
    };
    for (auto [orientation, expected] : cases) {
        engine::Screen::SetOrientation(orientation);
        // Called between setting and reading the orientation: the result must still follow the
        // screen, not the value passed here.
        impl.changeDirection(0);   // changes nothing
        EXPECT_EQ(impl.getDirection(), expected);
    }
}

// Every forwarded operation: its Android method name and values. Without the Android object
// (as in this system) each returns at once with its type's default.
TEST_F(PhoneFunTest, ForwardedOperationsNameTheirMethodAndValuesOrDoNothing) {
    // The checks inside the lambdas hold in both passes, because the recording object also yields
    // defaults until a result is set. Method names need not match the C++ ones: Push_bindAlias
    // calls "bindAlias". An absent Text must arrive as JavaNull, not as an empty string.
    struct Case {
        const char* method;
        std::function<void(XPhoneFunAndroidImpl&)> call;
        Args args;
        // What the Java method is asked to return: a wrong kind reads as the default on a phone.
        ResultKind result = ResultKind::None;
    } cases[] = {
        {"SetUpImg", [](auto& p) { p.SetUpImg("u"); }, {std::string("u")}},
        {"U2P_Login", [](auto& p) { p.U2P_Login("n", "hunter2-pwd", Text()); }, {std::string("n"), std::string("hunter2-pwd"), JavaNull{}}},
        {"sendTextMessage", [](auto& p) { p.sendTextMessage("hi", "bob", 1); }, {std::string("hi"), std::string("bob"), 1}},
        {"Recording_start", [](auto& p) { p.Recording_start(); }, {}},
        {"Recording_stop", [](auto& p) { p.Recording_stop("bob", 2); }, {std::string("bob"), 2}},
        {"Recording_cancel", [](auto& p) { p.Recording_cancel(); }, {}},
        {"Recording_play", [](auto& p) { EXPECT_EQ(p.Recording_play("v", "m", 1), 0); }, {std::string("v"), std::string("m"), 1}, ResultKind::Int},
        {"stopPlayVoice", [](auto& p) { p.stopPlayVoice(); }, {}},
        {"downloadImg", [](auto& p) { p.downloadImg("r"); }, {std::string("r")}},
        {"getChatList", [](auto& p) { EXPECT_EQ(p.getChatList(), std::nullopt); }, {}, ResultKind::Text},
        {"initChatInfo", [](auto& p) { EXPECT_EQ(p.initChatInfo(3, "bob"), std::nullopt); }, {3, std::string("bob")}, ResultKind::Text},
        {"getMessage", [](auto& p) { EXPECT_EQ(p.getMessage("n", "id", 1), std::nullopt); }, {std::string("n"), std::string("id"), 1}, ResultKind::Text},
        {"SetNotifier", [](auto& p) { p.SetNotifier(1); }, {1}},
        {"deleteMsg", [](auto& p) { p.deleteMsg("g"); }, {std::string("g")}},
        {"P2U", [](auto& p) { p.P2U("s"); }, {std::string("s")}},
        {"U2P", [](auto& p) { p.U2P("s"); }, {std::string("s")}},
        {"OpenHttp", [](auto& p) { p.OpenHttp("n", "url"); }, {std::string("n"), std::string("url")}},
        {"selectPicture", [](auto& p) { p.selectPicture(2); }, {2}},
        {"ResendMessage", [](auto& p) { EXPECT_EQ(p.ResendMessage("m", 1), 0); }, {std::string("m"), 1}, ResultKind::Int},
        {"SetSYSetting", [](auto& p) { p.SetSYSetting("1", "0", "1"); }, {std::string("1"), std::string("0"), std::string("1")}},
        {"SetGroupSetting", [](auto& p) { p.SetGroupSetting("d"); }, {std::string("d")}},
        {"SetOneGroupSetting", [](auto& p) { p.SetOneGroupSetting("g", "s"); }, {std::string("g"), std::string("s")}},
        {"QuitChat", [](auto& p) { p.QuitChat(); }, {}},
        {"P2P_Logout", [](auto& p) { p.P2P_Logout(); }, {}},
        {"ViberateAndPlayTone", [](auto& p) { p.ViberateAndPlayTone(1, 0); }, {1, 0}},
        {"bindAlias", [](auto& p) { EXPECT_FALSE(p.Push_bindAlias("cid")); }, {std::string("cid")}, ResultKind::Bool},
        {"CopyText", [](auto& p) { p.CopyText("t"); }, {std::string("t")}},
        {"getStartData", [](auto& p) { EXPECT_EQ(p.getStartData(), std::nullopt); }, {}, ResultKind::Text},
    };
    // Covers both passes as well as the calls after them, so the checks at the end apply to the
    // login with its password and to InitXPhone with its key.
    LogCapture logs;
    XPhoneFunAndroidImpl bare(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_NO_THROW(c.call(bare));
    }
    // Had a port attached its object, these calls would reach it like so.
    auto phoneObject = std::make_shared<android::RecordingActivity>();
    XPhoneFunAndroidImpl attached(nullptr);
    attached.AttachPhoneObject(phoneObject);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Clearing per case makes the count of one meaningful: an operation that made a second
        // call would fail here.
        phoneObject->Clear();
        c.call(attached);
        ASSERT_EQ(phoneObject->calls().size(), 1u);
        EXPECT_EQ(phoneObject->calls()[0].method, c.method);
        EXPECT_EQ(phoneObject->calls()[0].args, c.args);
        // The values alone would not reveal a wrong result kind, since the defaults look the same;
        // the kind requested from Java is compared separately.
        EXPECT_EQ(phoneObject->calls()[0].result, c.result) << android::ResultKindName(phoneObject->calls()[0].result);
    }
    phoneObject->Clear();
    // These three stay on the C++ side: even with an object attached they make no Java call.
    attached.PlatformInit();
    attached.changeDirection(1);
    attached.InitXPhone("0123456789");
    EXPECT_TRUE(phoneObject->calls().empty());
    // The table saw only defaults from these operations. With results set, 7, true and "start"
    // must come back unchanged, which shows that the values are really taken from the call.
    phoneObject->SetResult("Recording_play", std::int32_t{7});
    phoneObject->SetResult("bindAlias", true);
    phoneObject->SetResult("getStartData", Text("start"));
    EXPECT_EQ(attached.Recording_play("v", "m", 0), 7);
    EXPECT_TRUE(attached.Push_bindAlias("cid"));
    EXPECT_EQ(attached.getStartData(), Text("start"));
    EXPECT_FALSE(logs.Mentions("hunter2-pwd"));
    EXPECT_FALSE(logs.Mentions("0123456789"));
}

}  // namespace
