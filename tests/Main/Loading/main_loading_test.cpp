/*
 * Drives the loading screen without a real client: each test builds a scene from JSON,
 * instantiates it, calls Init on its MainLoading component and then checks the bar, labels, panel
 * and buttons it controls. The fixture owns the clock, the player and the log capture, while the
 * scene objects are reached by path through raw pointers set in Load. Time moves only through
 * Frame, so a test sets a state, steps game time by exact amounts and reads the controls
 * afterwards. Most steps are multiples of 1/8 second, which binary floats hold exactly, so many
 * positions and times can be compared with EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/log.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "Main/MainLoading.h"
#include "StartBoot/Registration.h"
#include "ui/layout.h"
#include "ui/widgets.h"
#include "support/log_capture.h"

// Reaches the private background fitting, which nothing in the client calls.
struct MainLoadingTestAccess {
    // The struct stays outside the unnamed namespace because MainLoading has to name it as a
    // friend; moved inside, it would be a different type and the private call would no longer
    // compile.
    static void ZoomImage_0(MainLoading& m) { m.ZoomImage_0(); }
};

namespace {

using Json = nlohmann::ordered_json;

// Components and children are JSON arrays, so nested calls describe a whole subtree in one
// expression. Child order is kept.
Json Obj(const std::string& name, Json components = Json::array(), Json children = Json::array()) {
    return Json{{"name", name}, {"components", std::move(components)}, {"children", std::move(children)}};
}
Json Comp(const std::string& type, Json fields = Json::object()) { return Json{{"type", type}, {"fields", std::move(fields)}}; }

// The nesting Bg/Txt matters: captions are read at that path and the fitted width is measured on
// Bg. With a glyph width of 20 and a padding of 10, two characters need 2 * 20 + 2 * 10 = 60.
Json PanelButton(const std::string& name) {
    return Obj(name, {Comp("Button")},
               {Obj("Bg", {Comp("LayoutRect", {{"glyphWidth", 20}, {"padding", 10}})}, {Obj("Txt", {Comp("Text")})})});
}

// Canvas (1920 x 1080) → LoadingUI (the component) → the screen's controls.
Json LoadingScene(Json extraFields = Json::object()) {
    // Keys are the component's field names and values are paths. A path without a leading slash
    // starts at LoadingUI, so "MsgUI/Text" is the panel's text and "Text" is the one directly
    // below LoadingUI.
    Json fields = {
        {"m_Slider", "Slider"}, {"m_Text", "Text"}, {"LoadingNumText", "Num"}, {"MsgUIText", "MsgUI/Text"},
        {"CancelBut", "MsgUI/Cancel"}, {"ConfirmBut", "MsgUI/Confirm"}, {"LoadingTestText", "TestText"},
        {"GameVersionText", "Version"}, {"defaultBg", "DefaultBg"}, {"GameAnnouncement", "Announcement"},
        {"m_pJumpVideo", "JumpVideo"}, {"MsgUI", "MsgUI"},
        // From a root: an object outside the component's own subtree.
        {"DefaultBgLoading", "/BgLoading"}, {"canvasScaler", "/Canvas"},
    };
    // Overrides come last, so a test can replace a reference by one that does not resolve, or add
    // a setting such as TipMsgCD, and keep the other defaults.
    fields.update(extraFields);
    // Several controls start with values that Init or a later call has to change: the bar at 0.7,
    // the version and test texts filled in. If they started empty, the checks for a reset would
    // pass without one happening.
    Json ui = Obj("LoadingUI", {Comp("MainLoading", fields)},
                  {Obj("Slider", {Comp("Slider", {{"value", 0.7}})}), Obj("Num", {Comp("Text")}), Obj("Text", {Comp("Text")}),
                   Obj("TestText", {Comp("Text", {{"text", "test"}})}), Obj("Version", {Comp("Text", {{"text", "1.0.3"}})}),
                   Obj("DefaultBg", {Comp("TextureImage", {{"texture", "bg"}, {"textureWidth", 400}, {"textureHeight", 200}})}),
                   Obj("Announcement"), Obj("JumpVideo"),
                   Obj("MsgUI", {Comp("LayoutRect")},
                       {Obj("Text", {Comp("Text")}), PanelButton("Cancel"), PanelButton("Confirm")})});
    Json canvas = Obj("Canvas", {Comp("LayoutRect", {{"sizeDelta", {1920, 1080}}}), Comp("ScreenScaler")}, {ui});
    // BgLoading has to stay the last root object, because the fixture's BgLoading() takes the last
    // entry of Roots().
    return Json{{"name", "Loading"}, {"objects", {canvas, Obj("BgLoading")}}};
}

// Shared set-up for the tests below: registers the component types, resets the screen and captures
// the log around each test, and offers short accessors for the controls of the loaded scene.
class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        // The static flag makes registration happen once per process, though gtest builds a new
        // fixture object for each test.
        if (!registered) { RegisterQuorvComponents(); registered = true; }
        engine::Screen::ResetForTesting();
        // Capturing starts anew for each test, so Errors() reports only lines logged since this
        // point.
        log.emplace();
    }
    void TearDown() override {
        log.reset();
        engine::Screen::ResetForTesting();
    }

    // Init is called by hand here, so tests start with the references already wired. The pointers
    // kept in ui and loading belong to the scene, not to the fixture.
    MainLoading& Load(Json extraFields = Json::object()) {
        engine::SceneManager::Instantiate(LoadingScene(std::move(extraFields)));
        ui = engine::SceneObject::Find("Canvas/LoadingUI");
        loading = ui->GetComponent<MainLoading>();
        loading->Init();
        return *loading;
    }
    engine::SceneObject* At(const std::string& path) const { return ui->FindChild(path); }
    template <class T> T* C(const std::string& path) const { return At(path)->GetComponent<T>(); }
    ui::LayoutRect* Rect(const std::string& path) const { return ui::LayoutRect::Of(At(path)); }
    ui::Button* Btn(const std::string& name) const { return C<ui::Button>("MsgUI/" + name); }
    std::string Num() const { return C<ui::Text>("Num")->text; }
    float Bar() const { return C<ui::Slider>("Slider")->value; }
    // Looks the object up by position among the roots, so a test that adds another root object
    // after it would get the wrong one.
    engine::SceneObject* BgLoading() const { return engine::SceneObject::Roots().back(); }
    // The message panel is shown and hidden by scale, not by its active flag: 0 is closed and 1 is
    // open, while the object stays active.
    float PanelScale() const { return Rect("MsgUI")->localScale[0]; }
    bool BarShown() const { return At("Slider")->activeSelf() && At("Num")->activeSelf(); }
    // One frame dt seconds of game time later (time scale 1).
    void Frame(double dt) { player.Step(dt); }

    // Must be declared before player, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Player player{clock};
    engine::SceneObject* ui = nullptr;
    MainLoading* loading = nullptr;
    std::optional<testsupport::LogCapture> log;
    // Error and exception lines, in order.
    std::vector<std::string> Errors() const {
        // Ordinary log lines and warnings are left out, so an empty result means no errors, not an
        // empty log.
        std::vector<std::string> out;
        if (log)
            for (const auto& e : log->Entries())
                if (e.type == core::LogType::Error || e.type == core::LogType::Exception) out.push_back(e.message);
        return out;
    }
};

TEST_F(LoadingTest, InitWiresTheSceneReferences) {
    auto& m = Load();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Bar(), 0.0f);
    EXPECT_FALSE(At("JumpVideo")->activeSelf());
    ASSERT_NE(m.UIFromRect(), nullptr);
    EXPECT_EQ(m.UIFromRect()->gameObject()->name(), "Canvas");
    EXPECT_EQ(m.DefaultBgImageOf(), C<ui::TextureImage>("DefaultBg"));
    EXPECT_EQ(m.DefaultBgRectOf(), Rect("DefaultBg"));
    EXPECT_EQ(m.canvasScaler.get(), engine::SceneObject::Find("Canvas")->GetComponent<ui::ScreenScaler>());
    EXPECT_EQ(m.DefaultBgLoading.get(), BgLoading());
    EXPECT_TRUE(At("MsgUI")->activeSelf());
    EXPECT_EQ(PanelScale(), 0.0f);
    EXPECT_EQ(Btn("Cancel")->onClick.Count(), 1u);
    EXPECT_EQ(Btn("Confirm")->onClick.Count(), 1u);
    // A second Init replaces the presses instead of adding them again.
    m.Init();
    EXPECT_EQ(Btn("Confirm")->onClick.Count(), 1u);

    // The scene gave the version label "1.0.3" and the test label "test". Both end up empty, and
    // the argument of OnSetLoadingTestText does not reach its label.
    m.ShowGameVersion();
    m.OnSetLoadingTestText("ignored");
    m.OnSetText("正在加载");
    EXPECT_EQ(C<ui::Text>("Version")->text, "");
    EXPECT_EQ(C<ui::Text>("TestText")->text, "");
    EXPECT_EQ(C<ui::Text>("Text")->text, "正在加载");
    EXPECT_EQ(m.TipMessages(), std::vector<std::string>{"欢迎进入Eldmere！"});
}

TEST_F(LoadingTest, BadReferencesAreReportedAndLeaveTheScreenWorking) {
    // Two different failures: "Nope" matches no object, while "Announcement" exists but carries no
    // component of the wanted type. Each is logged and the remaining fields are still wired.
    auto& m = Load({{"m_Slider", "Nope"}, {"m_Text", "Announcement"}});
    EXPECT_EQ(Errors(), (std::vector<std::string>{"MainLoading: \"Nope\" not found for m_Slider",
                                                "MainLoading: \"Announcement\" has no component for m_Text"}));
    // With neither slider nor text wired, both calls must return normally, and the percentage
    // label, which is wired, still updates.
    m.OnUPdateSlider(0.5f);
    m.OnSetText("x");
    EXPECT_EQ(Num(), "50%");

    // Malformed fields make the scene malformed.
    for (const char* fields : {R"({"MainLoading": {"MsgUI": 3}})", R"({"MainLoading": {"TipMsgCD": 1.5}})",
                               R"({"MainLoading": {"m_bCloseUI": 1}})", R"({"LayoutRect": {"sizeDelta": [1]}})",
                               R"({"LayoutRect": {"localScale": [1, "a", 1]}})", R"({"LayoutRect": {"glyphWidth": "x"}})",
                               R"({"TextureImage": {"textureWidth": -1}})", R"({"TextureImage": {"texture": 4}})",
                               R"({"ScreenScaler": {"referenceResolution": 1920}})"}) {
        SCOPED_TRACE(fields);
        // Each entry is an object with one key: the key is the component type and its value holds
        // the fields. Unlike a reference that does not resolve, a value of the wrong type makes
        // Instantiate throw.
        Json f = Json::parse(fields);
        const std::string type = f.begin().key();
        Json scene = {{"name", "Bad"}, {"objects", {Obj("X", {Comp(type, f.begin().value())})}}};
        EXPECT_THROW(engine::SceneManager::Instantiate(scene), std::runtime_error);
    }
}

TEST_F(LoadingTest, DrivenValueSetsBarLabelAndEnd) {
    // A negative value fills the bar, shows no percentage and does not count as the end.
    // Percentages are cut, not rounded, so 0.999 gives "99%". 0.29f lies just below 0.29, but its
    // float product with 100 rounds to 29; a double product would be cut to 28. Values above 1 are
    // not capped here, so 1.5 reads "150%".
    struct Case { float val; const char* label; float bar; bool end; } cases[] = {
        {-1.0f, "", 1.0f, false},
        {0.0f, "0%", 0.0f, false},
        {0.29f, "29%", 0.29f, false},
        {0.999f, "99%", 0.999f, false},
        {1.0f, "100%", 1.0f, true},
        {1.5f, "150%", 1.5f, true},
        {std::numeric_limits<float>::quiet_NaN(), "0%", 0.0f, false},
    };
    auto& m = Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.val);
        // The state is set to the opposite of what the call should leave, so a case cannot pass on
        // what the previous one left behind.
        m.IsEnd = false;
        m.sliderOpen = true;
        BgLoading()->SetActive(true);
        m.OnUPdateSlider(c.val);
        EXPECT_EQ(Num(), c.label);
        // NaN compares unequal to itself, so the bar needs its own check and the table's bar value
        // is not used for that row.
        if (std::isnan(c.val)) EXPECT_TRUE(std::isnan(Bar()));
        else EXPECT_EQ(Bar(), c.bar);
        EXPECT_EQ(m.IsEnd, c.end);
        EXPECT_FALSE(m.sliderOpen);
        EXPECT_FALSE(BgLoading()->activeSelf());
    }
}

// Follows the bar step by step through its creeping phase, then past the end. While loading is
// unfinished, the speed halves at intervals down to 0.01, so the bar keeps moving without getting
// full during the test; once OnSliderEnd is called it runs at MaxSpeed.
TEST_F(LoadingTest, AutoAdvanceCreepsHalvingItsSpeedUntilTheEnd) {
    auto& m = Load();
    Frame(0);
    m.SetsliderOpen(true);
    Frame(0.125);   // less than 0.2 s of game time: nothing moves
    EXPECT_EQ(m.slider_V, 0.0f);
    Frame(0.125);   // 0.25: 0.5 per second for one frame
    EXPECT_EQ(m.slider_V, 0.0625f);
    EXPECT_EQ(Bar(), 0.0625f);
    EXPECT_EQ(Num(), "6%");
    for (int i = 0; i < 3; ++i) Frame(0.25);   // 1.0: not yet CheckTime past LastCheckTime (0.5)
    EXPECT_EQ(m.speed, 0.5f);
    EXPECT_EQ(m.slider_V, 0.4375f);
    // The halving comes before the move within the same frame: 0.4375 + 0.25 * 0.25 = 0.5. Moving
    // first at the old speed would give 0.5625.
    Frame(0.25);    // 1.25: halved
    EXPECT_EQ(m.speed, 0.25f);
    EXPECT_EQ(m.slider_V, 0.5f);
    for (int i = 0; i < 60; ++i) Frame(0.25);
    EXPECT_EQ(m.speed, 0.01f);   // never below
    EXPECT_LT(m.slider_V, 1.0f);
    EXPECT_EQ(Num(), std::to_string(static_cast<int>(std::floor(m.slider_V * 100.0f))) + "%");

    m.OnSliderEnd();
    // Changed after OnSliderEnd and still picked up, so MaxSpeed is read while advancing. Eight
    // frames of 0.25 s at 2 per second add 4.
    m.MaxSpeed = 2.0f;
    const float before = m.slider_V;
    for (int i = 0; i < 8; ++i) Frame(0.25);   // past many halving intervals: no halving once ended
    EXPECT_EQ(m.speed, 2.0f);
    // The position now contains steps taken at 0.01, which binary floats cannot hold exactly,
    // hence the tolerant comparison.
    EXPECT_FLOAT_EQ(m.slider_V, before + 4.0f);
    EXPECT_GT(m.slider_V, 1.0f);
    // The automatic label stops at 100% while slider_V and the bar run on above 1, unlike a value
    // passed to OnUPdateSlider.
    EXPECT_EQ(Num(), "100%");
    EXPECT_EQ(Bar(), m.slider_V);
    EXPECT_TRUE(m.IsOpen());   // closing on its own needs m_bCloseUI
}

TEST_F(LoadingTest, AutoAdvanceFollowsScaledTimeAndClosesWhenAsked) {
    auto& m = Load({{"m_bCloseUI", true}, {"StartCheckTime", 1.0}});
    EXPECT_TRUE(m.ClosePending());
    Frame(0);
    m.SetsliderOpen(true);
    m.OnSliderEnd();
    engine::Time::SetTimeScale(0.5f);
    // Nine frames give 9 * 0.25 * 0.5 = 1.125 s of game time, short of 1.2. The next frame reaches
    // 1.25 and moves the bar by 0.125 * 0.5 = 0.0625.
    for (int i = 0; i < 9; ++i) Frame(0.25);   // 2.25 s, but 1.125 s of game time: before StartCheckTime + 0.2
    EXPECT_EQ(m.slider_V, 0.0f);
    Frame(0.25);   // game time 1.25: one step of 0.125 s at MaxSpeed
    EXPECT_EQ(m.slider_V, 0.0625f);
    engine::Time::SetTimeScale(1.0f);
    // Switched off first, so that the last check shows closing the screen turns it back on.
    BgLoading()->SetActive(false);
    int frames = 0;
    // The frame limit keeps the test from hanging if the screen never closes.
    while (m.IsOpen() && frames < 100) { Frame(0.25); ++frames; }
    EXPECT_FALSE(m.IsOpen());
    EXPECT_GE(m.slider_V, 1.0f);
    EXPECT_FALSE(m.ClosePending());
    EXPECT_TRUE(BgLoading()->activeSelf());
}

// Only the change from off to on zeroes the visible bar. slider_V is kept, so the advance
// continues from its old position, and a byte update turns the automatic mode off again.
TEST_F(LoadingTest, SwitchingAutoAdvanceOnResetsOnlyTheBar) {
    auto& m = Load();
    m.slider_V = 0.4f;
    C<ui::Slider>("Slider")->value = 0.7f;
    m.SetsliderOpen(true);
    EXPECT_EQ(Bar(), 0.0f);
    EXPECT_EQ(m.slider_V, 0.4f);
    C<ui::Slider>("Slider")->value = 0.7f;
    m.SetsliderOpen(true);   // already on: the bar keeps its value
    EXPECT_EQ(Bar(), 0.7f);
    m.OnUPdateSlider(std::int64_t{1}, std::int64_t{2});
    EXPECT_FALSE(m.sliderOpen);
}

// The speed text is the number of bytes since the last sample, and a sample is taken only when
// about a second has passed. Calls in between repeat the previous text. A byte update also clears
// IsEnd and hides the root background.
TEST_F(LoadingTest, ByteUpdatesShowSizesAndASpeedSampledEverySecond) {
    auto& m = Load();
    Frame(0);
    Frame(0.25);
    m.IsEnd = true;
    m.OnUPdateSlider(std::int64_t{500}, std::int64_t{2048});   // before the first sample: no speed yet
    // The trailing space separates the sizes from the speed and stays even while the speed is
    // empty.
    EXPECT_EQ(Num(), "500B/2.00K ");
    EXPECT_EQ(Bar(), 500.0f / 2048.0f);
    EXPECT_FALSE(m.IsEnd);
    EXPECT_FALSE(BgLoading()->activeSelf());
    for (int i = 0; i < 4; ++i) Frame(0.25);   // 1.25: the first sample counts everything since 0
    m.OnUPdateSlider(std::int64_t{1536}, std::int64_t{2048});
    EXPECT_EQ(Num(), "1.50K/2.00K 1.50kb/s");
    Frame(0.25);
    m.OnUPdateSlider(std::int64_t{2000}, std::int64_t{2048});   // within the second: the previous speed
    EXPECT_EQ(Num(), "1.95K/2.00K 1.50kb/s");
    for (int i = 0; i < 4; ++i) Frame(0.25);
    // 1.25 s after the last sample, 2000 - 1536 = 464 bytes have arrived. The text shows that
    // difference as it is; divided by the elapsed time it would be about 371.
    m.OnUPdateSlider(std::int64_t{2000}, std::int64_t{2048});
    EXPECT_EQ(Num(), "1.95K/2.00K 464b/s");
    EXPECT_EQ(m.LastSpeedText(), "464b/s");
    for (int i = 0; i < 5; ++i) Frame(0.25);
    // The count fell from 2000 to 10, so the difference is negative and shows as 0b/s. The float
    // division by a total of zero leaves infinity in the bar.
    m.OnUPdateSlider(std::int64_t{10}, std::int64_t{0});   // a restart with nothing to download
    EXPECT_EQ(Num(), "10B/0B 0b/s");
    EXPECT_TRUE(std::isinf(Bar()));
}

TEST_F(LoadingTest, ByteTexts) {
    constexpr std::int64_t K = 1024, M = K * K, G = M * K, T = G * K;
    // The unit is chosen before rounding, so one byte below a megabyte reads "1024.00K" instead of
    // "1.00M". T is the largest unit, so larger amounts keep growing in it. A negative count is
    // kept in the size text but becomes zero in the speed text.
    struct Case { std::int64_t bytes; const char* size; const char* speed; } cases[] = {
        {-5, "-5B", "0b/s"},
        {0, "0B", "0b/s"},
        {5, "5B", "5b/s"},
        {1023, "1023B", "1023b/s"},
        {1024, "1.00K", "1.00kb/s"},
        {1536, "1.50K", "1.50kb/s"},
        {2048, "2.00K", "2.00kb/s"},
        {M - 1, "1024.00K", "1024.00kb/s"},
        {M, "1.00M", "1.00M/s"},
        {G + G / 4, "1.25G", "1.25G/s"},
        {T, "1.00T", "1.00T/s"},
        {1024 * T, "1024.00T", "1024.00T/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(MainLoading::Byte_Conversion(c.bytes), c.size);
        EXPECT_EQ(MainLoading::Byte_Conversion_Speed(c.bytes), c.speed);
    }
    // Written in the device's culture.
    const core::Culture german = core::Culture::FromLocaleName("de_DE.UTF-8");
    // The culture is handed over by pointer to a local, so it must be cleared again before this
    // test returns. The check between the two calls is an EXPECT, which does not leave the
    // function when it fails.
    core::Culture::SetCurrentForTesting(&german);
    EXPECT_EQ(MainLoading::Byte_Conversion(1536), "1,50K");
    core::Culture::SetCurrentForTesting(nullptr);
}

TEST_F(LoadingTest, MessagePanelPresses) {
    auto& m = Load();
    int confirms = 0, cancels = 0;
    // The captures are references to locals of this test, and the component keeps the actions
    // after a press, so they may be used only while the test is running.
    m.ShowMsgUI("网络异常", [&] { ++confirms; }, [&] { ++cancels; });
    EXPECT_EQ(C<ui::Text>("MsgUI/Text")->text, "网络异常");
    EXPECT_EQ(PanelScale(), 1.0f);
    EXPECT_FALSE(At("Slider")->activeSelf());
    EXPECT_FALSE(At("Num")->activeSelf());

    EXPECT_TRUE(Btn("Confirm")->Click());
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(PanelScale(), 0.0f);
    EXPECT_TRUE(BarShown());
    // The actions stay stored after use.
    EXPECT_TRUE(Btn("Cancel")->Click());
    EXPECT_TRUE(Btn("Confirm")->Click());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(confirms, 2);

    // Without a confirm action the panel stays open, but the bar comes back.
    m.ShowMsgUI("无确认", nullptr, nullptr);
    Btn("Confirm")->Click();
    EXPECT_EQ(PanelScale(), 1.0f);
    EXPECT_TRUE(BarShown());
    // Without a cancel action a cancel press still closes it.
    Btn("Cancel")->Click();
    EXPECT_EQ(PanelScale(), 0.0f);
    EXPECT_TRUE(Errors().empty());

    // An action that opens the next question replaces the stored actions while it runs.
    int second = 0;
    // The press must not clear or restore the stored actions after the outer one returns;
    // otherwise the second question's action would be lost and the next press would not count.
    m.ShowMsgUI("第一", [&] { m.ShowMsgUI("第二", [&] { ++second; }, nullptr); }, nullptr);
    Btn("Confirm")->Click();
    EXPECT_EQ(C<ui::Text>("MsgUI/Text")->text, "第二");
    Btn("Confirm")->Click();
    EXPECT_EQ(second, 1);
}

TEST_F(LoadingTest, MessagePanelCaptionsAndFittedBackgrounds) {
    auto& m = Load();
    int confirms = 0;
    // This overload takes each action followed by its caption, with confirm ahead of cancel.
    m.ShowMsgUI("更新", [&] { ++confirms; }, "确定", nullptr, "稍后再说");
    EXPECT_EQ(C<ui::Text>("MsgUI/Cancel/Bg/Txt")->text, "稍后再说");
    EXPECT_EQ(C<ui::Text>("MsgUI/Confirm/Bg/Txt")->text, "确定");
    EXPECT_EQ(C<ui::Text>("MsgUI/Text")->text, "更新");
    EXPECT_EQ(PanelScale(), 1.0f);
    EXPECT_FALSE(At("Slider")->activeSelf());
    auto* cancelBg = Rect("MsgUI/Cancel/Bg");
    auto* confirmBg = Rect("MsgUI/Confirm/Bg");
    // Width counts characters, not UTF-8 bytes: four characters give 4 * 20 + 2 * 10 = 100, where
    // their twelve bytes would give 260.
    EXPECT_EQ(cancelBg->sizeDelta[0], 4 * 20.0f + 2 * 10.0f);
    EXPECT_EQ(confirmBg->sizeDelta[0], 2 * 20.0f + 2 * 10.0f);
    // One rebuild per background, with cancel laid out before confirm; the widths are available as
    // soon as ShowMsgUI returns.
    EXPECT_EQ(cancelBg->rebuildCount, 1);
    EXPECT_LT(cancelBg->lastRebuildOrder, confirmBg->lastRebuildOrder);
    Btn("Confirm")->Click();
    EXPECT_EQ(confirms, 1);
}

TEST_F(LoadingTest, APressAfterTheScreenIsGoneDoesNothing) {
    auto& m = Load();
    int confirms = 0;
    m.ShowMsgUI("x", [&] { ++confirms; }, nullptr);
    // Destroys the component but not its object, so the button and its listener remain. Click
    // still returns true, and the listener has to notice that its screen is gone before running
    // the stored action.
    engine::SceneObject::Destroy(loading);
    Frame(0);
    EXPECT_TRUE(Btn("Confirm")->Click());
    EXPECT_EQ(confirms, 0);
    EXPECT_TRUE(Errors().empty());
}

// The switches act on different things: SetDefaultBgState enables the image component, while
// SetDefaultBgRectState activates the separate root object BgLoading. Show_GameAnnouncement hides
// the announcement and brings the image back. IsOpen follows the active state of the screen's own
// object.
TEST_F(LoadingTest, SwitchesForSceneObjects) {
    auto& m = Load();
    auto* image = C<ui::TextureImage>("DefaultBg");
    m.SetDefaultBgState(false);
    EXPECT_FALSE(image->enabled());
    m.Show_GameAnnouncement();
    EXPECT_FALSE(At("Announcement")->activeSelf());
    EXPECT_TRUE(image->enabled());
    m.SetJumpVideoState(true);
    EXPECT_TRUE(At("JumpVideo")->activeSelf());
    m.SetDefaultBgRectState(true);
    EXPECT_TRUE(BgLoading()->activeSelf());
    m.SetDefaultBgRectState(false);
    EXPECT_FALSE(BgLoading()->activeSelf());
    m.SetSliderState(false);
    EXPECT_FALSE(At("Slider")->activeSelf());
    EXPECT_FALSE(At("Num")->activeSelf());
    EXPECT_TRUE(m.IsOpen());
    ui->SetActive(false);
    EXPECT_FALSE(m.IsOpen());
}

// The width becomes nine tenths of the screen's and the height follows at 16:9. For 960 that is
// 864 and 864 * 9 / 16 = 486; the screen height of 2000 plays no part.
TEST_F(LoadingTest, RectAdaptXFollowsTheScreenWidth) {
    auto& m = Load();
    auto* rect = Rect("DefaultBg");
    m.RectAdaptX(rect);
    EXPECT_EQ(rect->sizeDelta, (std::array<float, 2>{1728.0f, 972.0f}));
    engine::Screen::SetResolution(960, 2000);
    m.RectAdaptX(rect);
    EXPECT_EQ(rect->sizeDelta, (std::array<float, 2>{864.0f, 486.0f}));
}

TEST_F(LoadingTest, ZoomImageShrinksIntoTheBoxKeepingTheAspect) {
    // The box is given height first. The texture is 400 x 200, and the smaller of the two ratios
    // wins, capped at 1: for a height of 100 and a width of 1000 they are 0.5 and 2.5, so the
    // result is 200 x 100.
    struct Case { float destHeight, destWidth; std::array<float, 2> size; } cases[] = {
        {100, 1000, {200, 100}},    // the height limits
        {1000, 100, {100, 50}},     // the width limits
        {150, 300, {300, 150}},     // both limit, same aspect
        {500, 800, {400, 200}},     // a larger box: native size, not enlarged
    };
    auto& m = Load();
    auto* image = C<ui::TextureImage>("DefaultBg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destHeight);
        // A size no case expects, so a call that leaves the rectangle alone fails.
        Rect("DefaultBg")->sizeDelta = {9, 9};
        m.ZoomImage(image, c.destHeight, c.destWidth);
        EXPECT_EQ(Rect("DefaultBg")->sizeDelta, c.size);
    }
}

TEST_F(LoadingTest, BackgroundFittingCoversTheParentAtTheReferenceAspect) {
    // Here the larger ratio wins, so the image covers the parent and may overflow it. Against 1728
    // x 972, a parent of 3456 x 972 has ratios 2 and 1, giving 3456 x 1944. The shape is that of
    // the reference, not of the 2:1 texture, and an empty parent falls back to the reference size.
    struct Case { float w, h; std::array<float, 2> size; } cases[] = {
        {1728, 972, {1728, 972}},
        {3456, 972, {3456, 1944}},   // wider: the height grows
        {1728, 1944, {3456, 1944}},  // taller: the width grows
        {0, 0, {1728, 972}},         // no size yet
    };
    auto& m = Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        // The rectangle being fitted to is the Canvas's, which Init stored as the parent.
        m.UIFromRect()->sizeDelta = {c.w, c.h};
        MainLoadingTestAccess::ZoomImage_0(m);
        EXPECT_EQ(Rect("DefaultBg")->sizeDelta, c.size);
        EXPECT_EQ(m.LastFittedSize(), c.size);
        EXPECT_EQ(m.LastParentSize(), (std::array<float, 2>{c.w, c.h}));
    }
}

TEST_F(LoadingTest, TipTicksEveryIntervalOfGameTime) {
    auto& m = Load({{"TipMsgCD", 1}});
    // Nothing clears the flag, so only its first value can be seen: open before any tick.
    EXPECT_TRUE(m.TipOpen());
    Frame(0);
    m.ShowTipMsg();
    // Exactly one second has passed here and nothing ticks: the interval must be exceeded, not
    // just reached. The next frame, at 1.25, ticks and stores that time for both the tip and the
    // background.
    for (int i = 0; i < 4; ++i) Frame(0.25);
    EXPECT_EQ(m.TipLastTime(), 0.0f);
    Frame(0.25);
    EXPECT_EQ(m.TipLastTime(), 1.25f);
    EXPECT_EQ(m.BgLastTime(), 1.25f);
}

TEST_F(LoadingTest, ACopyDrivesItsOwnControls) {
    Load();
    // References inside the copied subtree must point at the copy's own controls. The original's
    // text staying empty and its Confirm button keeping a single listener show that Init on the
    // copy did not touch the first screen.
    auto* copyObject = engine::SceneObject::Instantiate(*ui, ui->parent());
    auto* copy = copyObject->GetComponent<MainLoading>();
    ASSERT_NE(copy, nullptr);
    copy->Init();
    int confirms = 0;
    copy->ShowMsgUI("copy", [&] { ++confirms; }, nullptr);
    EXPECT_EQ(copyObject->FindChild("MsgUI/Text")->GetComponent<ui::Text>()->text, "copy");
    EXPECT_EQ(C<ui::Text>("MsgUI/Text")->text, "");
    EXPECT_EQ(Btn("Confirm")->onClick.Count(), 1u);
    copyObject->FindChild("MsgUI/Confirm")->GetComponent<ui::Button>()->Click();
    EXPECT_EQ(confirms, 1);
}

}  // namespace
