/*
 * Drives the boot component in an in-process player on a manual clock, with temporary asset
 * folders and a loopback HTTP server as the service host. The fixture subscribes to the log and
 * then starts a player; a test writes service.dat, creates the component and steps frames until a
 * condition holds. Outcomes are read from the component's static state, the server's request
 * counts and the error lines that replace message boxes when there is no window. Because that
 * state is static, a second start-up within one test needs StopPlayer and StartPlayer before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "core/time.h"
#include "crash/crash.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "events/events.h"
#include "StartBoot/Boot.h"
#include "StartBoot/BootAssetLoader.h"
#include "StartBoot/PatchOperation.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/Registration.h"
#include "net/web_request.h"
#include "support/io_pacing.h"
#include "support/loopback_server.h"
#include "platform/net/hostile_replies.h"

using testsupport::LoopbackServer;
using testsupport::Reply;
using testsupport::TempDir;

namespace {

// Its baseVer equals the default shortTs of WriteServiceDat, so a start-up that receives this
// record passes the version comparison.
constexpr const char* kRecord =
    R"({"abPath":"http://cdn.example/ab","serverIp":"10.1.2.3:7000","baseVer":"20270101","isDebug":false})";

// Holds routines that the tests start.
struct Runner : engine::Component {};

// Keeps type and text only; the stack that the log passes along is dropped by the subscriber in
// SetUp.
struct LogEntry {
    core::LogType type;
    std::string message;
};

// TearDown stops the player explicitly, so it is gone before the folders, the server and the log
// vector are destroyed as members.
class BootTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Subscribed before the player starts and released after it stops, so lines logged during
        // start and stop are recorded too.
        logToken_ = core::Log::Subscribe([this](const std::string& m, const std::string&, core::LogType t) {
            log_.push_back({t, m});
        });
        StartPlayer();
    }

    void TearDown() override {
        StopPlayer();
        core::Log::Unsubscribe(logToken_);
    }

    // Also serves as the second half of a restart within a test. The folders belong to the fixture
    // and not to the player, so a service.dat written earlier is still there afterwards. LoginSvr
    // and operation are static and have to be cleared by hand: left over, they would end the next
    // wait for LoginSvr at once and break the checks that start-up stopped early.
    void StartPlayer() {
        engine::Application::ResetForTesting();
        RegisterQuorvComponents();
        player_ = std::make_unique<engine::Player>(clock_);
        engine::Application::SetStreamingAssetsPath(streaming_.Path().string());
        engine::Application::SetPersistentDataPath(persistent_.Path().string());
        // CreationConfiguresCrashReportingFrameRateAndInstance expects crash reporting to hold
        // exactly these two values.
        streaming_.Write("client.settings.json",
                         R"({"crashEndpoint":"https://crash.example.com/pb/async","crashAppId":"0123456789"})");
        Boot::LoginSvr.clear();
        Boot::operation = nullptr;
    }

    // The player is destroyed first, the process-wide managers after it, so that the next start-up
    // does not find what the last one set up.
    void StopPlayer() {
        player_.reset();
        assets::AssetManager::Destroy();
        events::UniEvent::Destroy();
        crash::CrashReport::ResetForTesting();
        engine::Application::ResetForTesting();
    }

    // Both values are spliced into the JSON unescaped, so neither may contain a quote or a
    // backslash.
    void WriteServiceDat(const std::string& serviceUrl, const std::string& shortTs = "20270101") {
        streaming_.Write("service.dat", R"({"serviceUrl":")" + serviceUrl + R"(","shortTs":")" + shortTs + R"("})");
    }

    // The fragment is a single object, so it is wrapped in a scene of its own. Call this before
    // CreateBoot: the component looks for the window in its start routine.
    void AddWindow() {
        std::string fragment = TempDir::Read(std::string(QUORV_SOURCE_DIR) + "/demo/fragments/PatchWindow.json");
        engine::SceneManager::InstantiateText(R"({"name":"Start","objects":[)" + fragment + "]}");
    }

    // The loader is added first, so it is already on the object when the boot component is
    // created; ResLoad is later expected to return this very loader. The start routine needs
    // frames, so callers step the player afterwards.
    Boot* CreateBoot() {
        auto object = engine::SceneObject::Create("Boot");
        object->AddComponent<BootAssetLoader>();
        return object->AddComponent<Boot>();
    }

    // Frames of 1/60 s on the manual clock until `done`; the clock waits while requests or
    // asset work are in flight, so a limit is reached by frames, not by the machine's load.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 4000) {
        // Web requests and asset work are added up, because a start-up can be waiting for either
        // of them.
        testsupport::IoPacer pace(*player_, [] { return net::WebRequest::IoPendingCount() + assets::AssetManager::IoPendingCount(); });
        // With the default limit this covers 4000 / 60, about 66.7 seconds of manual time, before
        // it gives up and returns false.
        return pace.Until(done, 1.0 / 60, maxFrames);
    }

    // The default empty prefix matches any message, so leaving it out returns all lines of that
    // type in the order logged.
    std::vector<std::string> Lines(core::LogType type, const std::string& prefix = "") const {
        std::vector<std::string> out;
        for (const auto& e : log_)
            if (e.type == type && e.message.starts_with(prefix)) out.push_back(e.message);
        return out;
    }
    // Without a window a prompt is logged as one error line with this prefix. Stripping the prefix
    // leaves the box text, so the result lists the prompts in the order they were shown.
    std::vector<std::string> Fallbacks() const {
        std::vector<std::string> out;
        for (auto& line : Lines(core::LogType::Error, "Startup message fallback: "))
            out.push_back(line.substr(std::string("Startup message fallback: ").size()));
        return out;
    }

    // Handed to each player that StartPlayer makes, so a restart keeps the same clock object.
    std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
    std::unique_ptr<engine::Player> player_;
    TempDir streaming_;
    TempDir persistent_;
    LoopbackServer server_;
    std::vector<LogEntry> log_;
    int logToken_ = 0;
};

// Stopped at the service configuration: nothing after it ran.
void ExpectStoppedBeforeThePatchStep() {
    // Quitting alone could also come from a later step. The remaining checks narrow it down: no
    // login server was stored, no patch operation was created and neither manager was initialised.
    EXPECT_TRUE(engine::Application::isQuitting());
    EXPECT_EQ(Boot::LoginSvr, "");
    EXPECT_EQ(Boot::operation, nullptr);
    EXPECT_FALSE(assets::AssetManager::Initialized());
    EXPECT_FALSE(events::UniEvent::IsInitialized());
    // Goes through the instance, so call this helper before StopPlayer.
    EXPECT_EQ(Boot::Instance()->ResLoad(), nullptr);
}

}  // namespace

// ---------- prompts ----------

TEST(BootPrompts, CategorizedErrorLines) {
    struct Case { const char* stage; const char* error; int tryNo; bool parse; const char* expected; };
    // The cases fix how the category is chosen. The parse flag comes first, so "read timed out"
    // with the flag set is still 解析异常; without it a timeout marker gives 超时, and anything else is
    // 网络异常. An empty error is replaced by 未知错误, and the try number is not clamped: 12 of 3 is
    // printed as 12/3.
    const Case cases[] = {
        {"下载资源", "", 1, false, "下载资源网络异常（1/3）：未知错误"},
        {"拉取资源配置", "Request timed out after 60 s", 2, false,
         "拉取资源配置超时（2/3）：Request timed out after 60 s"},
        {"拉取公告", "read timed out", 3, true, "拉取公告解析异常（3/3）：read timed out"},
        {"加载资源清单", "连接超时", 1, false, "加载资源清单超时（1/3）：连接超时"},
        {"拉取资源配置", "HTTP/1.1 500 Internal Server Error", 2, false,
         "拉取资源配置网络异常（2/3）：HTTP/1.1 500 Internal Server Error"},
        {"下载资源", "", 12, true, "下载资源解析异常（12/3）：未知错误"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Boot::BuildCategorizedError(c.stage, c.error, c.tryNo, 3, c.parse), c.expected) << c.error;
}

TEST(BootPrompts, TimeoutMarkers) {
    // Matching ignores case and looks anywhere in the text for "timeout", "timed out" or 超时. Near
    // misses stay false: "time out" is none of the markers, and "timed  out" has two spaces.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"Operation TIMED OUT after 25 s", true},
        {"TimeOut", true},
        {"Request timed out after 60 s", true},
        {"网络连接超时了", true},
        {"time out", false},
        {"timed  out", false},
        {"Couldn't connect to server", false},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(Boot::IsTimeoutError(text), expected) << text;
}

TEST_F(BootTest, WithoutAWindowAPromptLogsConfirmsAndEndsAtOnce) {
    Boot* boot = CreateBoot();   // its start routine has not run: no window known
    auto* runner = engine::SceneObject::Create("Runner")->AddComponent<Runner>();
    int confirmed = 0;
    bool ended = false;
    // StartCoroutine runs the routine up to its first suspension, and without a window the wait
    // never suspends, so everything is over when this call returns. The state goes in as
    // parameters and not as captures: captures live in the temporary lambda, which is gone after
    // this statement, while parameters are kept in the coroutine frame.
    runner->StartCoroutine([](Boot* b, int& c, bool& e) -> engine::Routine {
        co_await b->ShowStartupMessageAndWait("网络异常\n点击确定后重试。", [&c] { ++c; });
        e = true;
    }(boot, confirmed, ended));
    EXPECT_TRUE(ended);   // no frame has run
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(Fallbacks(), std::vector<std::string>{"网络异常\n点击确定后重试。"});
}

TEST_F(BootTest, BoxesWaitForOkAndTheActionRunsBeforeTheWaitEnds) {
    AddWindow();
    // No service.dat: every try fails and shows its box in the window.
    Boot* boot = CreateBoot();
    auto* window = engine::SceneObject::Find("PatchWindow")->GetComponent<PatchWindow>();
    // An open box means that the start routine has already run and found the window, so LoadingUI
    // can be checked from here on.
    ASSERT_TRUE(RunUntil([&] { return window->OpenMessageBoxes().size() == 1; }));
    EXPECT_EQ(boot->LoadingUI(), window);
    EXPECT_TRUE(Lines(core::LogType::Error, "PatchWindow not found!").empty());

    // A second box of our own on top of the step's.
    auto* runner = engine::SceneObject::Create("Runner")->AddComponent<Runner>();
    std::vector<std::string> order;
    runner->StartCoroutine([](Boot* b, std::vector<std::string>& o) -> engine::Routine {
        co_await b->ShowStartupMessageAndWait("第二个提示", [&o] { o.push_back("confirm"); });
        o.push_back("ended");
    }(boot, order));
    // Ten frames without a click: neither the action nor the code after the wait may run.
    for (int i = 0; i < 10; ++i) player_->Step(1.0 / 60);
    auto boxes = window->OpenMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(order.empty());
    // The list is in opening order, so index 0 is the step's box and index 1 the one opened by
    // this test.
    EXPECT_TRUE(boxes[0]->Content().starts_with("拉取资源配置网络异常（1/3）：拉取资源地址失败："))
        << boxes[0]->Content();
    EXPECT_TRUE(boxes[0]->Content().ends_with("\n点击确定后重试。"));
    EXPECT_EQ(boxes[1]->Content(), "第二个提示");

    // The click runs the action at once, but the waiting routine resumes only with the next frame.
    // That is why "ended" is missing right after the click and present after one step.
    boxes[1]->OkButton()->Click();
    EXPECT_EQ(order, std::vector<std::string>{"confirm"});
    player_->Step(1.0 / 60);
    EXPECT_EQ(order, (std::vector<std::string>{"confirm", "ended"}));

    // OK without an action ends the step's wait: it tries again, up to the quit box.
    for (int tryNo = 1; tryNo <= 3; ++tryNo) {
        // The first pass finds the box of try 1 still open, because only the test's own box has
        // been closed; the later passes wait for new boxes.
        ASSERT_TRUE(RunUntil([&] { return window->OpenMessageBoxes().size() == 1; })) << tryNo;
        std::string content = window->OpenMessageBoxes()[0]->Content();
        EXPECT_NE(content.find("（" + std::to_string(tryNo) + "/3）"), std::string::npos) << content;
        // Comparing with tryNo == 3 demands the quit text on the third box and forbids it on the
        // first two.
        EXPECT_EQ(content.ends_with("\n连续失败3次，点击确定后退出游戏。"), tryNo == 3) << content;
        // Even the third box quits only once its OK has been pressed.
        EXPECT_FALSE(engine::Application::isQuitting());
        window->OpenMessageBoxes()[0]->OkButton()->Click();
        player_->Step(1.0 / 60);
    }
    EXPECT_TRUE(Fallbacks().empty());
    ExpectStoppedBeforeThePatchStep();
}

// ---------- creation ----------

TEST_F(BootTest, CreationConfiguresCrashReportingFrameRateAndInstance) {
    // No frame is stepped in this test, so whatever it expects must already be in place when the
    // scene has been instantiated.
    auto objects = engine::SceneManager::InstantiateText(
        R"({"name":"Start","objects":[{"name":"Boot","components":[{"type":"Boot","fields":{"PlayMode":1}}]}]})");
    Boot* boot = objects.at(0)->GetComponent<Boot>();
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(Boot::Instance(), boot);
    // The field value 1 shows up as OfflinePlayMode, so the scene's fields are applied before the
    // component logs its mode.
    EXPECT_EQ(Lines(core::LogType::Log, "资源系统运行模式："), std::vector<std::string>{"资源系统运行模式：OfflinePlayMode"});
    EXPECT_EQ(engine::Application::targetFrameRate(), 60);
    EXPECT_TRUE(engine::Application::runInBackground());
    EXPECT_EQ(crash::CrashReport::endpoint(), "https://crash.example.com/pb/async");
    EXPECT_EQ(crash::CrashReport::appId(), "0123456789");
    EXPECT_TRUE(crash::CrashReport::handlerEnabled());
}

// ---------- service configuration ----------

struct FailureCase {
    const char* name;
    Reply reply;
    // Stands between the stage name and the try number in the expected line.
    const char* category;
    const char* error;   // the failure text, or its beginning when `prefixOnly`
    bool prefixOnly;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BootServiceFailure : public BootTest, public ::testing::WithParamInterface<FailureCase> {};

// There is no window, so each prompt confirms itself and the three tries run through to the quit
// without a click.
TEST_P(BootServiceFailure, ThreeConfirmedTriesThenQuit) {
    const FailureCase& c = GetParam();
    server_.Route("/service.json", c.reply);
    WriteServiceDat(server_.Url("/service.json"));
    CreateBoot();
    ASSERT_TRUE(RunUntil([] { return engine::Application::isQuitting(); }));

    auto boxes = Fallbacks();
    ASSERT_EQ(boxes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // For Status500 and i = 0 this gives "拉取资源配置网络异常（1/3）：拉取资源配置失败：HTTP/1.1 500 Internal
        // Server Error".
        std::string head = std::string("拉取资源配置") + c.category + "（" + std::to_string(i + 1) + "/3）：" + c.error;
        std::string tail = i < 2 ? "\n点击确定后重试。" : "\n连续失败3次，点击确定后退出游戏。";
        EXPECT_TRUE(boxes[i].starts_with(head)) << boxes[i];
        EXPECT_TRUE(boxes[i].ends_with(tail)) << boxes[i];
        // Where the rest of the text comes from the parser or the transport, only its beginning is
        // fixed. The other cases must match in full, with nothing between head and tail.
        if (!c.prefixOnly) {
            EXPECT_EQ(boxes[i], head + tail);
        }
    }
    EXPECT_EQ(server_.Count("/service.json"), 3);
    // The missing window is reported once per start-up, not once per prompt.
    EXPECT_EQ(Lines(core::LogType::Error, "PatchWindow not found!").size(), 1u);
    ExpectStoppedBeforeThePatchStep();
}

// A reply that arrives can still count as a network failure: an error status, an empty body and a
// record that parses to null all do. Only text that cannot be turned into a record is 解析异常,
// including valid JSON with a number where serverIp needs a string. The names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, BootServiceFailure,
    ::testing::Values(
        FailureCase{"Status500", {.status = 500, .body = "down"}, "网络异常",
                    "拉取资源配置失败：HTTP/1.1 500 Internal Server Error", false},
        FailureCase{"EmptyBody", {.body = ""}, "网络异常", "拉取资源配置失败：返回内容为空", false},
        FailureCase{"NotJson", {.body = "{\"serverIp\":"}, "解析异常", "拉取资源配置失败：解析异常 ", true},
        FailureCase{"WrongType", {.body = R"({"serverIp":5})"}, "解析异常", "拉取资源配置失败：解析异常 ", true},
        FailureCase{"Null", {.body = "null"}, "网络异常", "拉取资源配置失败：配置解析为空", false},
        FailureCase{"Dropped", {.delivery = {.dropBeforeReply = true}}, "网络异常", "拉取资源配置失败：", true}),
    [](const auto& test) { return std::string(test.param.name); });

// A record that unpacks to far more than any real one, or that never ends, fails its try at the
// size limit like a network failure: three boxes, then the quit box.
TEST_F(BootTest, RecordPastTheSizeLimitFailsEachTry) {
    hostile::EndlessServer endless;
    // 64 << 20 is 67108864 bytes once unpacked, sixteen times the limit of 4194304, while the
    // compressed body is far smaller. The expected error therefore depends on the limit counting
    // unpacked bytes.
    server_.Route("/service.json", {.body = hostile::GzipBomb(std::size_t{64} << 20),
                                    .contentType = "application/octet-stream",
                                    .headers = {{"Content-Encoding", "gzip"}}});
    for (const std::string& url : {server_.Url("/service.json"), endless.Url("/service.json")}) {
        SCOPED_TRACE(url);
        WriteServiceDat(url);
        // The log outlives the player, so the three boxes of the first address are dropped before
        // those of the second are counted.
        log_.clear();
        CreateBoot();
        ASSERT_TRUE(RunUntil([] { return engine::Application::isQuitting(); }));
        auto boxes = Fallbacks();
        ASSERT_EQ(boxes.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(boxes[i], "拉取资源配置网络异常（" + std::to_string(i + 1) +
                                    "/3）：拉取资源配置失败：Reply larger than 4194304 bytes" +
                                    (i < 2 ? "\n点击确定后重试。" : "\n连续失败3次，点击确定后退出游戏。"));
        ExpectStoppedBeforeThePatchStep();
        // Without a restart the quit flag of the first address would still be set, and the next
        // RunUntil would return before any request was made.
        StopPlayer();
        StartPlayer();
    }
    EXPECT_EQ(server_.Count("/service.json"), 3);
    EXPECT_EQ(endless.Requests(), 3);
}

TEST_F(BootTest, ServiceDatWithoutAddressMakesNoRequest) {
    // A missing field, an empty address and a JSON null all end in the same message. They count as
    // failed tries of the network category, not as parse errors.
    for (const char* text : {R"({"shortTs":"20270101"})", R"({"serviceUrl":"","shortTs":"20270101"})", "null"}) {
        streaming_.Write("service.dat", text);
        log_.clear();
        CreateBoot();
        ASSERT_TRUE(RunUntil([] { return engine::Application::isQuitting(); })) << text;
        auto boxes = Fallbacks();
        ASSERT_EQ(boxes.size(), 3u) << text;
        EXPECT_EQ(boxes[2], "拉取资源配置网络异常（3/3）：拉取资源地址失败：service.dat 内容为空\n连续失败3次，点击确定后退出游戏。");
        ExpectStoppedBeforeThePatchStep();
        StopPlayer();
        StartPlayer();
    }
    EXPECT_EQ(server_.TotalCount(), 0);
}

TEST_F(BootTest, MissingOrUnreadableServiceDatCountsAsAFailedTry) {
    CreateBoot();   // no service.dat at all
    ASSERT_TRUE(RunUntil([] { return engine::Application::isQuitting(); }));
    auto boxes = Fallbacks();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[0].starts_with("拉取资源配置网络异常（1/3）：拉取资源地址失败：")) << boxes[0];
    StopPlayer();
    StartPlayer();

    // This file can be read but not parsed, so the category changes from 网络异常 to 解析异常; the number
    // of tries stays three.
    streaming_.Write("service.dat", "{\"serviceUrl\":");
    log_.clear();
    CreateBoot();
    ASSERT_TRUE(RunUntil([] { return engine::Application::isQuitting(); }));
    boxes = Fallbacks();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[0].starts_with("拉取资源配置解析异常（1/3）：拉取资源地址失败：解析异常 ")) << boxes[0];
    ExpectStoppedBeforeThePatchStep();
}

TEST_F(BootTest, RecordOnTheSecondTryCompletesAndIsKept) {
    // The request number starts at 1, so the first try gets the 503 and the second the record.
    server_.Handle("/service.json", [](const auto&, int number) {
        return number == 1 ? Reply{.status = 503, .body = "busy"} : Reply{.body = kRecord};
    });
    WriteServiceDat(server_.Url("/service.json"));
    Boot* boot = CreateBoot();
    // LoginSvr stays empty through the failed first try. The checks below rely on the managers and
    // the patch operation being in place by the time this wait ends.
    ASSERT_TRUE(RunUntil([] { return !Boot::LoginSvr.empty(); }));

    EXPECT_EQ(Fallbacks(), std::vector<std::string>{
                               "拉取资源配置网络异常（1/3）：拉取资源配置失败：HTTP/1.1 503 Service Unavailable\n点击确定后重试。"});
    EXPECT_EQ(Lines(core::LogType::Log, kRecord).size(), 1u);   // the response text, as it came
    EXPECT_EQ(Boot::LoginSvr, "10.1.2.3:7000");
    ASSERT_NE(boot->ServiceData(), nullptr);
    EXPECT_EQ(boot->ServiceData()->abPath, "http://cdn.example/ab");
    EXPECT_FALSE(boot->ServiceData()->isDebug);
    // shortTs comes from service.dat, whereas the ServiceData fields above come from the
    // downloaded record.
    EXPECT_EQ(boot->AppConfig()->shortTs, "20270101");
    EXPECT_EQ(server_.Count("/service.json"), 2);
    EXPECT_FALSE(engine::Application::isQuitting());
    EXPECT_TRUE(assets::AssetManager::Initialized());
    EXPECT_TRUE(events::UniEvent::IsInitialized());
    EXPECT_EQ(boot->ResLoad(), boot->GetComponent<BootAssetLoader>());
    ASSERT_NE(Boot::operation, nullptr);
    EXPECT_EQ(Boot::operation->PackageName(), "DefaultPackage");

    // The records stay readable through the instance after the start-up scene is gone.
    engine::SceneObject::Destroy(boot->gameObject());
    // One frame is stepped so that a destruction put off to the end of the frame has also happened
    // before the instance is read.
    player_->Step(1.0 / 60);
    ASSERT_NE(Boot::Instance(), nullptr);
    EXPECT_EQ(Boot::Instance()->ServiceData()->serverIp, "10.1.2.3:7000");
}

TEST_F(BootTest, BaseVersionThatDiffersOnlyInCaseStopsStartUp) {
    server_.Route("/service.json", {.body = R"({"serverIp":"10.1.2.3:7000","baseVer":"Build-A"})"});
    WriteServiceDat(server_.Url("/service.json"), "build-a");
    Boot* boot = CreateBoot();
    ASSERT_TRUE(RunUntil([] { return engine::Application::isQuitting(); }));
    // A single prompt, and below a single request: a version mismatch is final and is not tried
    // again.
    EXPECT_EQ(Fallbacks(), std::vector<std::string>{"游戏版本过低，请升级最新版本！"});
    // The record is logged and kept in ServiceData even though its version is then refused.
    EXPECT_EQ(Lines(core::LogType::Log, R"({"serverIp")").size(), 1u);
    ASSERT_NE(boot->ServiceData(), nullptr);
    EXPECT_EQ(server_.Count("/service.json"), 1);
    ExpectStoppedBeforeThePatchStep();
}

// Run in a zone eight hours east of UTC (no daylight saving), so that local ticks and UTC
// ticks cannot be mistaken for each other.
TEST_F(BootTest, EachRunAsksWithItsOwnLocalTicks) {
    // Puts the zone back on every way out of the test, including a failed ASSERT, which returns
    // early. An empty optional records that TZ was not set, so it is unset again and not left as
    // an empty string.
    struct ZoneEastOfUtc {
        std::optional<std::string> before;
        ZoneEastOfUtc() {
            if (const char* tz = std::getenv("TZ")) before = tz;
            // POSIX counts zone offsets westwards, so -8 means eight hours ahead of UTC; the
            // letters before it are just a label. tzset makes the C library take up the new value.
            setenv("TZ", "QRV-8", 1);
            tzset();
        }
        ~ZoneEastOfUtc() {
            if (before) setenv("TZ", before->c_str(), 1);
            else unsetenv("TZ");
            tzset();
        }
    } zone;
    constexpr std::int64_t hour = 3600 * core::DateTime::TicksPerSecond;
    server_.Route("/service.json", {.body = kRecord});
    WriteServiceDat(server_.Url("/service.json"));
    std::vector<std::string> values;
    for (int run = 0; run < 2; ++run) {
        if (run) {
            StopPlayer();
            StartPlayer();
        }
        CreateBoot();
        ASSERT_TRUE(RunUntil([] { return !Boot::LoginSvr.empty(); }));
        // Read after the request was sent, so the ticks in its query cannot be later than this.
        const std::int64_t now = core::DateTime::Now().ticks;
        const std::int64_t utcNow = core::DateTime::UtcNow().ticks;
        // The difference should be eight hours less the moment between the two reads, which the
        // bound of seven allows for.
        ASSERT_GT(now - utcNow, 7 * hour) << "the zone did not take effect";
        std::string target = server_.Requests().back().target;
        ASSERT_TRUE(target.starts_with("/service.json?v=")) << target;
        std::string v = target.substr(std::string("/service.json?v=").size());
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.find_first_not_of("0123456789"), std::string::npos) << v;
        std::int64_t ticks = std::stoll(v);
        EXPECT_LE(ticks, now);
        // UTC ticks would lie about eight hours back and miss this 60-second window, so passing
        // both bounds means local ticks.
        EXPECT_GT(ticks, now - 60 * core::DateTime::TicksPerSecond);
        values.push_back(v);
    }
    EXPECT_NE(values[0], values[1]);
    // Nothing may still be sending (and reading the environment) when the zone is put back.
    StopPlayer();
}
