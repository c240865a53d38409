// The hot-code step: the list, the metadata images and the game modules from the package, the
// notice step, then the game scene; every failure a box whose OK starts over from the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/file.h"
#include "StartBoot/Boot.h"
#include "StartBoot/GameDataManager.h"
#include "assets/asset_manager.h"
#include "assets/builder.h"
#include "StartBoot/PatchOperation.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/StateNodes/FsmLoadHotDll.h"
#include "StartBoot/Patch/StartupFixture.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "hotupdate/hotupdate.h"
#include "platform/net/hostile_replies.h"

using patchtest::PackageContent;

namespace {

class HotDllTest : public patchtest::StartupFixture {
protected:
    // Index of the first log line containing `part`, or -1.
    int LineOf(const std::string& part) const {
        auto lines = Logs();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace

// Images are registered and modules loaded in list order, the notice is read, and the game
// scene starts the downloaded code.
TEST_F(HotDllTest, ImagesModulesNoticeThenTheGameScene) {
    PackageContent content;
    content.images = {"MetaA", "MetaB"};
    content.modules = {"Game"};
    BuildSame(content);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
    Frames(2);

    const int a = LineOf("LoadMetadataForAOTAssembly:MetaA. mode:SuperSet ret:");
    const int b = LineOf("LoadMetadataForAOTAssembly:MetaB. mode:SuperSet ret:");
    ASSERT_GE(a, 0);
    EXPECT_GT(b, a);
    EXPECT_TRUE(hotupdate::IsMetadataLoaded("MetaA"));
    EXPECT_TRUE(hotupdate::IsMetadataLoaded("MetaB"));
    EXPECT_TRUE(engine::ComponentRegistry::Instance().Has("QuorvGameEntry"));
    EXPECT_TRUE(Logged("QuorvGameEntry started"));

    std::shared_ptr<StartBoot::MaintenanceData> notice;
    EXPECT_FALSE(StartBoot::GameDataManager::NeedShowMaintenance(notice));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title, "维护");
    EXPECT_EQ(server.Count("/notices/notice/maintenance.json"), 1);
    // The SDK object survives into the game scene; the start-up scene is gone.
    EXPECT_NE(engine::SceneObject::Find("SDK"), nullptr);
    EXPECT_EQ(engine::SceneObject::Find("PatchWindow"), nullptr);
}

TEST_F(HotDllTest, EmptyListsGoStraightToNoticeAndScene) {
    PackageContent content;
    content.images = {};
    content.modules = {};
    BuildSame(content);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
    EXPECT_EQ(LineOf("LoadMetadataForAOTAssembly"), -1);
    EXPECT_EQ(server.Count("/notices/notice/maintenance.json"), 1);
}

// Each failure shows its box; its OK starts the step over from the list, so the images before
// the failing file are registered again.
TEST_F(HotDllTest, FailuresShowTheirBoxAndOkStartsOverFromTheList) {
    struct Case {
        const char* name;
        PackageContent content;
        std::string box;
        std::string log = {};
    };
    std::vector<Case> cases;
    {
        PackageContent c;
        c.modules = {"Game", "Missing"};
        c.missing = {"Missing"};
        cases.push_back({"second module missing", c, "加载本地资源失败：Missing.dll"});
    }
    {
        PackageContent c;
        c.modules = {"Broken"};
        c.broken = {"Broken"};
        cases.push_back({"module refused by the loader", c, "加载本地资源失败：Broken.dll"});
    }
    {
        PackageContent c;
        c.modules = {"Rec"};
        c.records = {"Rec"};
        cases.push_back({"module stored as a record", c, "加载本地资源失败：Rec.dll 内容为空"});
    }
    {
        PackageContent c;
        c.withList = false;
        cases.push_back({"no list in the package", c, "加载本地资源失败：AllHotATOs",
                         "Asset Assets/Design/GameCfg/AllHotATOs not exit."});
    }
    {
        PackageContent c;
        c.listOfWrongType = true;
        cases.push_back({"list of another type", c, "本地资源解析失败：AllHotATOs 配置为空"});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        BuildSame(c.content);
        StartClient();
        ASSERT_TRUE(RunUntil([&] { return !OpenBoxes().empty(); }));
        ASSERT_EQ(OpenBoxes(), std::vector<std::string>{c.box});
        const int imagesBefore = CountLogged("LoadMetadataForAOTAssembly:Meta.");
        ASSERT_TRUE(ClickBox(c.box));
        ASSERT_TRUE(RunUntil([&] { return !OpenBoxes().empty(); }));
        EXPECT_EQ(OpenBoxes(), std::vector<std::string>{c.box});
        if (c.content.withList && !c.content.listOfWrongType) {
            EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly:Meta."), imagesBefore + 1);
        }
        EXPECT_FALSE(InGameScene());
        if (!c.log.empty()) {
            EXPECT_EQ(CountLogged(c.log), 2);
        }
    }
}

// A game scene whose bundle does not verify gets the box of a failed load instead of a silent
// wait; its OK loads the scene again (the images and modules are not loaded twice), and with
// sound bytes start-up enters the game scene.
TEST_F(HotDllTest, GameSceneThatDoesNotLoadShowsTheLoadBoxAndOkLoadsItAgain) {
    PackageContent content;
    BuildHost(content);
    const assets::BuildResult builtin = BuildBuiltin(content, Version);
    const auto& m = builtin.manifest;
    const std::filesystem::path file =
        Streaming() / "Packages/DefaultPackage" / m.bundles[m.Find("Assets/Scenes/Quorv")->bundle].name;
    const std::string good = assets::ReadFile(file);
    std::string bad = good;
    bad[bad.size() / 2] ^= 0x01;
    core::WriteFileAtomically(file, bad);

    StartClient();
    ASSERT_TRUE(RunUntil([&] { return !OpenBoxes().empty(); }));
    EXPECT_EQ(OpenBoxes(), std::vector<std::string>{"加载本地资源失败：Quorv"});
    EXPECT_TRUE(Logged("Scene Assets/Scenes/Quorv did not load: "));
    EXPECT_FALSE(InGameScene());
    const int images = CountLogged("LoadMetadataForAOTAssembly:Meta.");
    EXPECT_EQ(images, 1);

    core::WriteFileAtomically(file, good);
    ASSERT_TRUE(ClickBox("加载本地资源失败：Quorv"));
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
    EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly:Meta."), images);
    EXPECT_EQ(server.Count("/notices/notice/maintenance.json"), 1);
}

// Three failed notice tries: each box after its try, the third lets start-up go on.
TEST_F(HotDllTest, NoticeFailingThreeTimesIsSkipped) {
    BuildSame();
    server.Route("/notices/notice/maintenance.json", {.status = 404, .body = "gone"});
    StartClient();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The failure text itself says "超时或失败", so the category is always the time-out one.
        const std::string head = "拉取公告超时（" + std::to_string(attempt) + "/3）：拉取公告超时或失败：HTTP/1.1 404";
        ASSERT_TRUE(RunUntil([&] { return HasBox(head); })) << attempt << ::testing::PrintToString(OpenBoxes());
        EXPECT_TRUE(OpenBoxes()[0].ends_with(attempt < 3 ? "\n点击确定后重试。" : "\n连续失败3次，已忽略公告继续进入游戏。"))
            << OpenBoxes()[0];
        EXPECT_FALSE(InGameScene());
        ASSERT_TRUE(ClickBox(head));
    }
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
    EXPECT_EQ(server.Count("/notices/notice/maintenance.json"), 3);
}

// Notice addresses of the record that name local files, or notices that never end, fail the
// try with their own text inside the step's box; OK tries again, and nothing local is held.
TEST_F(HotDllTest, HostileNoticeAddressesAndRepliesFailTheTry) {
    testsupport::TempDir local;
    local.Write("notice/maintenance.json",
                R"({"title":"local file","content":["x"],"startTime":0,"endTime":0,"maintenanceFlag":0})");
    for (const char* list : {"activity", "info", "update"}) local.Write(std::string("notice/") + list + ".json", "[]");
    hostile::EndlessServer endless;
    struct Case { std::string cdn; std::string error; };
    const Case cases[] = {
        {"file://" + local.Path().string(), "Address refused: scheme \"file\" is not allowed here (http and https only)"},
        {endless.Url("/notices"), "Reply larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cdn);
        TearDown();
        SetUp();
        BuildSame();
        serviceRecord["serverList"] = {{{"serverType", 2}, {"cdnURL", c.cdn}}};
        StartClient();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const std::string head = "拉取公告超时（" + std::to_string(attempt) + "/3）：拉取公告超时或失败：" + c.error +
                                     "；普通公告拉取失败：Get notice config failed: Activity, url: " + c.cdn;
            ASSERT_TRUE(RunUntil([&] { return HasBox(head); })) << attempt << ::testing::PrintToString(OpenBoxes());
            EXPECT_TRUE(OpenBoxes()[0].ends_with(", error: " + c.error + "\n点击确定后重试。")) << OpenBoxes()[0];
            EXPECT_FALSE(InGameScene());
            std::shared_ptr<StartBoot::MaintenanceData> held;
            StartBoot::GameDataManager::NeedShowMaintenance(held);
            EXPECT_TRUE(!held || held->title != "local file");
            ASSERT_TRUE(ClickBox(head));
        }
        EXPECT_EQ(server.Count("/notices/notice/maintenance.json"), 0);
    }
    EXPECT_GE(endless.Requests(), 8);   // two tries of four requests, a third may have begun
}

TEST_F(HotDllTest, UnreadableNoticeIsAParseFailure) {
    BuildSame();
    server.Route("/notices/notice/maintenance.json", {.body = R"({"title": 5})"});
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("拉取公告解析异常（1/3）：拉取公告失败：停服公告解析异常 "); }))
        << ::testing::PrintToString(OpenBoxes());
}

// The raw-file path, entered by the game layer: every file loads side by side, then the
// machine goes on to the game start.
TEST_F(HotDllTest, RawFilePathLoadsEveryFileThenStartsTheGame) {
    PackageContent before, now;
    before.images = now.images = {"MetaA", "MetaB"};
    before.modules = now.modules = {"Game"};
    now.data = "only the data changes";
    BuildBuiltin(before, "1.4.19");
    BuildHost(now);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("发现更新文件"); }));

    Operation()->ChangeToState<FsmLoadHotDll>();
    ASSERT_TRUE(RunUntil([&] { return CurrentState() == "FsmStartGame"; }));
    auto* node = Operation()->GetStateNode<FsmLoadHotDll>();
    EXPECT_TRUE(node->AllDllLoaded());
    EXPECT_EQ(node->WaitDllCount(), 0);
    EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly. mode:SuperSet ret:"), 2);
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
}

// Without a window every box confirms itself, so a package without the list retries without
// end; the client keeps running its frames meanwhile, one try a frame.
TEST_F(HotDllTest, WithoutAWindowAMissingListIsRetriedOnceAFrame) {
    PackageContent c;
    c.withList = false;
    BuildSame(c);
    StartClient(/*withWindow=*/false);
    ASSERT_TRUE(RunUntil([&] { return Logged("Asset Assets/Design/GameCfg/AllHotATOs not exit."); }));
    const int before = CountLogged("Asset Assets/Design/GameCfg/AllHotATOs not exit.");
    Frames(20);
    const int tries = CountLogged("Asset Assets/Design/GameCfg/AllHotATOs not exit.") - before;
    EXPECT_GE(tries, 19);
    EXPECT_LE(tries, 21);
    EXPECT_EQ(CountLogged("Startup message fallback: 加载本地资源失败：AllHotATOs"), before + tries);
    EXPECT_FALSE(InGameScene());
}

// While the notice request runs, the bar moves from 0 to 0.99 once and then holds there with
// the notice status line; the next try plays it from 0 again.
TEST_F(HotDllTest, NoticeTryPlaysTheBarOnceThenHoldsWhileTheRequestRuns) {
    BuildSame();
    // The server holds the notice request until the test opens the gate; the gate outlives
    // this test body, and opens at its end so that no reply waits on a finished test.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        void Set(bool value) {
            std::lock_guard lock(mutex);
            open = value;
            changed.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    std::shared_ptr<void> openAtEnd(nullptr, [gate](void*) { gate->Set(true); });
    server.Handle("/notices/notice/maintenance.json", [gate](const auto&, int number) {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; });
        if (number == 1) return testsupport::Reply{.status = 404, .body = "gone"};
        return testsupport::Reply{
            .body = R"({"title":"维护","content":["x"],"startTime":0,"endTime":0,"maintenanceFlag":0})"};
    });
    auto release = [&] { gate->Set(true); };
    auto hold = [&] { gate->Set(false); };
    ioTime = testsupport::IoTime::Passes;   // frames pass while the server holds the request
    // The frames below run while the request is held, so they are run by hand: the fixture's
    // own frames wait for requests in flight. The try starts in the frame that shows its status.
    auto reached = [&](int requests) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.Count("/notices/notice/maintenance.json") < requests && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return server.Count("/notices/notice/maintenance.json") == requests;
    };
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Window() && Window()->Tips()->text == "正在获取游戏公告"; }));
    ASSERT_TRUE(reached(1));

    // Three seconds of frames with the request held on the server.
    PatchWindow* window = Window();
    ASSERT_NE(window, nullptr);
    std::vector<float> bar;
    for (int i = 0; i < 180; ++i) {
        Frames(1);
        bar.push_back(window->ProgressSlider()->value);
        ASSERT_EQ(window->Tips()->text, "正在获取游戏公告") << "frame " << i;
    }
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << ::testing::PrintToString(bar);
    EXPECT_LT(bar.front(), 0.1f);
    EXPECT_FLOAT_EQ(bar[70], 0.99f);
    EXPECT_FLOAT_EQ(bar.back(), 0.99f);
    EXPECT_EQ(window->ProgressText()->text, "99%");
    EXPECT_FALSE(InGameScene());

    // The first try fails; its box's OK starts the second try, whose bar starts from 0 again.
    release();
    ASSERT_TRUE(RunUntil([&] { return HasBox("拉取公告超时（1/3）"); })) << ::testing::PrintToString(OpenBoxes());
    EXPECT_FLOAT_EQ(window->ProgressSlider()->value, 1.0f);
    hold();
    ASSERT_TRUE(ClickBox("拉取公告超时（1/3）"));
    ASSERT_TRUE(RunUntil([&] { return window->ProgressSlider()->value < 0.5f; }));
    ASSERT_TRUE(reached(2));
    Frames(2);
    EXPECT_LT(window->ProgressSlider()->value, 0.1f);
    EXPECT_EQ(window->Tips()->text, "正在获取游戏公告");
    release();
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
}

// The list's limit runs on unscaled time: with the game paused (time scale 0) a list that
// does not arrive still ends in the time-out box after 30 seconds.
TEST_F(HotDllTest, AListThatDoesNotArriveTimesOutOnUnscaledTimeWhilePaused) {
    PackageContent before, now;
    now.images = {"MetaA", "MetaB"};   // a new list, in a bundle the device does not hold
    BuildBuiltin(before, "1.4.19");
    const assets::BuildResult built = BuildHost(now);
    const auto* list = built.manifest.Find("Assets/Design/GameCfg/AllHotATOs");
    ASSERT_NE(list, nullptr);
    // The host takes far longer than the limit to answer for the list's bundle.
    server.SetFault(HostPath(built.manifest.bundles[list->bundle].name),
                    {.delivery = {.delaySeconds = 120}});
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("发现更新文件"); }));

    engine::Time::SetTimeScale(0.0f);
    std::shared_ptr<void> restoreScale(nullptr, [](void*) { engine::Time::SetTimeScale(1.0f); });
    assets::AssetManager::SetDefaultPackage(assets::AssetManager::TryGetPackage("DefaultPackage"));
    Boot::Instance()->LoadHotDllInfo();
    const std::string timeout = "加载本地资源超时（30s）：AllHotATOs";
    int frames = 0;
    while (!HasBox(timeout) && frames < 2400) {
        Frames(1);
        ++frames;
    }
    ASSERT_TRUE(HasBox(timeout)) << ::testing::PrintToString(OpenBoxes());
    // 30 seconds of frames of 1/60 s, give or take the frame that starts the load.
    EXPECT_GE(frames, 1799);
    EXPECT_LE(frames, 1802);
    EXPECT_FALSE(InGameScene());
}

// Entered with a list whose both lists are empty, the raw-file path has nothing to count
// down and never leaves.
TEST_F(HotDllTest, RawFilePathWithBothListsEmptyNeverLeaves) {
    PackageContent content;
    content.images = {};
    content.modules = {};
    BuildSame(content);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return CurrentState() == "FsmStartGame"; }));
    Operation()->ChangeToState<FsmLoadHotDll>();
    auto* node = Operation()->GetStateNode<FsmLoadHotDll>();
    // Frames with real time beside them, so the list itself has long arrived.
    EXPECT_FALSE(RunUntil([&] { return CurrentState() != "FsmLoadHotDll"; }, 1.0 / 60, 300));
    EXPECT_FALSE(Logged("AllHotATOs not exit"));
    EXPECT_FALSE(Logged("AllHotATOs did not load"));
    EXPECT_FALSE(Logged("the hot-code list did not load"));
    EXPECT_FALSE(node->AllDllLoaded());
    EXPECT_EQ(node->WaitDllCount(), 0);
    EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly. mode:SuperSet ret:"), 0);
}
