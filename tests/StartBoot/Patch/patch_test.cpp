// The patch state machine run frame by frame against a package on a loopback asset host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/PatchOperation.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/StateNodes/FsmDownloadPackageFiles.h"
#include "StartBoot/StateNodes/FsmInitializePackage.h"
#include "StartBoot/UserEventDefine.h"
#include "StartBoot/Patch/StartupFixture.h"
#include "assets/asset_manager.h"
#include "assets/package.h"
#include "core/format.h"
#include "support/unwritable_folders.h"

namespace fs = std::filesystem;
using patchtest::PackageContent;

namespace {

const std::vector<std::string> NoDownloadSteps = {"初始化资源包！", "请求资源版本 !", "更新资源清单！",
                                                  "创建资源下载器！", "开始游戏！"};

}  // namespace

// A state of the game layer's own that counts its updates.
struct CountingNode : fsm::IStateNode {
    int updates = 0;
    void OnCreate(fsm::StateMachine*) override {}
    void OnEnter() override {}
    void OnUpdate() override { ++updates; }
    void OnExit() override {}
};

namespace {

using testsupport::UnwritableFolders;

class PatchTest : public patchtest::StartupFixture {
protected:
    // The bundles of `now` that `before` lacks: what a device holding `before` downloads.
    static std::vector<assets::BundleInfo> NewBundles(const assets::BuildResult& now, const assets::BuildResult& before) {
        std::vector<assets::BundleInfo> out;
        for (const auto& b : now.manifest.bundles) {
            bool had = false;
            for (const auto& o : before.manifest.bundles) had |= o.name == b.name;
            if (!had) out.push_back(b);
        }
        return out;
    }
    static std::string SizeText(std::uint64_t bytes) {
        return core::FormatInvariant("{0:F1}", std::max(static_cast<float>(bytes) / 1048576.0f, 0.1f));
    }
    bool Reached(const std::string& step) const {
        return std::find(steps.begin(), steps.end(), step) != steps.end();
    }
    int Count(const std::string& step) const { return static_cast<int>(std::count(steps.begin(), steps.end(), step)); }
};

}  // namespace

TEST(RemoteServicesTest, HostBaseJoinsWithASlashUnlessTheHostEndsInEquals) {
    struct Case {
        const char* host;
        const char* base;
    } cases[] = {
        {"https://cdn.example/res", "https://cdn.example/res/Android/T/DefaultPackage/1.4.20"},
        {"https://cdn.example/get?path=", "https://cdn.example/get?path=Android/T/DefaultPackage/1.4.20"},
        {"https://cdn.example/res/", "https://cdn.example/res//Android/T/DefaultPackage/1.4.20"},
        {"", "/Android/T/DefaultPackage/1.4.20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FsmInitializePackage::RemoteServices::HostBase(c.host, "T", "DefaultPackage", "1.4.20"), c.base)
            << c.host;
}

// Nothing to download: the steps in order without the download states, then the hot code and
// the game scene; the operation itself never finishes.
TEST_F(PatchTest, NothingToDownloadGoesStraightToTheGame) {
    BuildSame();
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); })) << ::testing::PrintToString(OpenBoxes());

    EXPECT_EQ(steps, NoDownloadSteps);
    EXPECT_TRUE(Logged("HostSvr " + server.Url("/cdn/Android/T1/DefaultPackage/1.4.20") + " back host " +
                       server.Url("/cdn2/Android/T1/DefaultPackage/1.4.20")));
    EXPECT_TRUE(Logged("Cur play mode HostPlayMode"));
    EXPECT_TRUE(Logged("Not found any download files !"));
    EXPECT_TRUE(Logged("LoadMetadataForAOTAssembly:Meta"));
    RunUntil([&] { return Logged("QuorvGameEntry started"); }, 1.0 / 60, 10);
    EXPECT_TRUE(Logged("QuorvGameEntry started"));

    ASSERT_NE(Operation(), nullptr);
    EXPECT_EQ(CurrentState(), "FsmStartGame");
    EXPECT_EQ(Operation()->Status(), assets::OperationStatus::Processing);
    EXPECT_EQ(Operation()->Steps(), PatchOperation::ESteps::Update);
    EXPECT_EQ(assets::AssetManager::DefaultPackage(), assets::AssetManager::TryGetPackage("DefaultPackage"));
    EXPECT_EQ(std::any_cast<std::string>(Operation()->GetBlackboardValue("PackageVersion")), "1.4.20");
}

// Files to download: the box with count and size, its OK starts the download, the progress
// reaches the window, the cache is cleared of files no manifest uses, and the game starts.
TEST_F(PatchTest, FilesToDownloadAreConfirmedDownloadedAndTheCacheCleared) {
    PackageContent before, now;
    before.data = "old data";
    now.data = std::string(300000, 'n');
    auto old = BuildBuiltin(before, "1.4.19");
    auto host = BuildHost(now);
    auto needed = NewBundles(host, old);
    ASSERT_FALSE(needed.empty());
    std::uint64_t bytes = 0;
    for (const auto& b : needed) bytes += b.size;
    const fs::path stale = CacheBundles() / "0000stale.bundle";
    dir.Write(stale.lexically_relative(dir.Path()), "left over by an earlier version");

    std::string percentAtEnd;
    float barAtEnd = -1;
    events::EventGroup watch;
    watch.AddListener<PatchEventDefine::PatchStepsChange>([&](const PatchEventDefine::PatchStepsChange& m) {
        if (m.Tips == "资源文件下载完毕！" && Window()) {
            percentAtEnd = Window()->ProgressText()->text;
            barAtEnd = Window()->ProgressSlider()->value;
        }
    });

    StartClient();
    const std::string box = core::FormatInvariant("发现更新文件, {0}个，总大小{1}MB", needed.size(), SizeText(bytes));
    ASSERT_TRUE(RunUntil([&] { return HasBox(box); })) << ::testing::PrintToString(OpenBoxes());
    EXPECT_EQ(CurrentState(), "FsmCreateDownloader");
    EXPECT_FALSE(Reached("开始下载资源文件！"));

    ASSERT_TRUE(ClickBox("发现更新文件"));
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));

    const std::vector<std::string> expected = {"初始化资源包！", "请求资源版本 !", "更新资源清单！", "创建资源下载器！",
                                               "开始下载资源文件！", "资源文件下载完毕！", "清理未使用的缓存文件！",
                                               "开始游戏！"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(percentAtEnd, "正在下载资源");
    EXPECT_FLOAT_EQ(barAtEnd, 1.0f);
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& b : needed) EXPECT_TRUE(fs::exists(CacheBundles() / b.name)) << b.name;
    EXPECT_TRUE(OpenBoxes().empty());
}

// The manifest host fails every time: three confirmed tries, the offline fall-back, three more
// in offline mode, and start-up goes on from the built-in copy.
TEST_F(PatchTest, ManifestFailingThreeTimesFallsBackToTheBuiltInCopy) {
    BuildBuiltin({}, "1.4.19");
    BuildHost({});
    const std::string manifest = assets::Manifest::FileName("DefaultPackage", Version);
    server.SetFault(HostPath(manifest), {.failFirst = 1000});
    server.SetFault("/cdn2/Android/T1/DefaultPackage/1.4.20/" + manifest, {.failFirst = 1000});
    StartClient();

    const std::string prefix = "加载资源清单网络异常（";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::string head = prefix + std::to_string(attempt) + "/3）：";
        ASSERT_TRUE(RunUntil([&] { return HasBox(head); })) << attempt;
        ASSERT_EQ(OpenBoxes().size(), 1u);
        EXPECT_TRUE(OpenBoxes()[0].ends_with("\n点击确定后重试。")) << OpenBoxes()[0];
        ASSERT_TRUE(ClickBox(head));
    }
    ASSERT_TRUE(RunUntil([&] { return HasBox(prefix + "3/3）："); }));
    EXPECT_TRUE(OpenBoxes()[0].ends_with("\n连续失败3次，已自动切换离线模式继续启动。")) << OpenBoxes()[0];
    EXPECT_EQ(Count("初始化资源包！"), 1);
    ASSERT_TRUE(ClickBox("3/3"));
    ASSERT_TRUE(RunUntil([&] { return Count("初始化资源包！") == 2; }));

    // Offline: the built-in copy is 1.4.19, so its manifest cannot be brought to 1.4.20 either.
    EXPECT_EQ(std::any_cast<bool>(Operation()->GetBlackboardValue("StartupOfflineFallbackUsed")), true);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::string head = "加载资源清单网络异常（" + std::to_string(attempt) + "/3）：";
        ASSERT_TRUE(RunUntil([&] { return HasBox(head); }));
        ASSERT_TRUE(ClickBox(head));
    }
    ASSERT_TRUE(RunUntil([&] { return HasBox("（3/3）："); }));
    EXPECT_TRUE(OpenBoxes()[0].ends_with("\n连续失败3次且离线降级已使用，将尝试继续启动。")) << OpenBoxes()[0];
    ASSERT_TRUE(ClickBox("3/3"));

    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
    EXPECT_TRUE(Logged("Cur play mode OfflinePlayMode"));
    EXPECT_EQ(Count("创建资源下载器！"), 1);
    EXPECT_FALSE(Reached("开始下载资源文件！"));
    EXPECT_EQ(assets::AssetManager::DefaultPackage()->Mode(), assets::PlayMode::Offline);
}

// A manifest update that never answers counts as a timed-out try after 25 seconds of the
// manual clock, whatever the asset manager's own 60-second limit.
TEST_F(PatchTest, ManifestStallOf25SecondsIsATimedOutTry) {
    BuildBuiltin({}, "1.4.19");
    BuildHost({});
    testsupport::Fault stall;
    stall.delivery.delaySeconds = 600;
    server.SetFault(HostPath(assets::Manifest::FileName("DefaultPackage", Version)), stall);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Reached("更新资源清单！"); }));

    // The limit is tested once a frame, so the box comes with the first frame past 25 s.
    Frames(24, 1.0);
    EXPECT_TRUE(OpenBoxes().empty()) << ::testing::PrintToString(OpenBoxes());
    Frames(2, 1.0);
    ASSERT_EQ(OpenBoxes().size(), 1u);
    EXPECT_EQ(OpenBoxes()[0], "加载资源清单超时（1/3）：ManifestUpdateOperation timeout (25s)\n点击确定后重试。");

    // Each try gets its own 25 seconds.
    ASSERT_TRUE(ClickBox("1/3"));
    Frames(24, 1.0);
    EXPECT_TRUE(OpenBoxes().empty());
    Frames(2, 1.0);
    EXPECT_TRUE(HasBox("加载资源清单超时（2/3）：ManifestUpdateOperation timeout (25s)"));
}

// Without any new byte for 45 seconds the try fails with the watchdog text; the downloader
// itself is not stopped.
TEST_F(PatchTest, DownloadWithoutProgressFor45SecondsIsAFailedTry) {
    PackageContent now;
    now.data = "new data";
    auto old = BuildBuiltin({}, "1.4.19");
    auto host = BuildHost(now);
    testsupport::Fault stall;
    stall.delivery.stallAfterBytes = 0;
    stall.delivery.stallSeconds = 600;
    for (const auto& b : NewBundles(host, old)) server.SetFault(HostPath(b.name), stall);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("发现更新文件"); }));
    ASSERT_TRUE(ClickBox("发现更新文件"));
    ASSERT_TRUE(Reached("开始下载资源文件！"));

    Frames(44, 1.0);
    EXPECT_TRUE(OpenBoxes().empty()) << ::testing::PrintToString(OpenBoxes());
    Frames(1, 1.0);
    ASSERT_EQ(OpenBoxes().size(), 1u);
    EXPECT_EQ(OpenBoxes()[0], "下载资源网络异常（1/3）：下载长时间无进度 (45s)\n点击确定后重试。");
    auto downloader = std::any_cast<std::shared_ptr<assets::ResourceDownloader>>(
        Operation()->GetBlackboardValue("Downloader"));
    EXPECT_FALSE(downloader->IsDone());
    EXPECT_EQ(Operation()->GetStateNode<FsmDownloadPackageFiles>()->FailedTryCount(), 1);
}

// Byte progress sets the watchdog back: two stretches of 40 seconds without progress, with
// bytes arriving between them, do not end the try.
TEST_F(PatchTest, ByteProgressResetsTheDownloadWatchdog) {
    PackageContent now;
    now.data = std::string(20000, 'a');
    now.data2 = std::string(20000, 'b');
    auto old = BuildBuiltin({}, "1.4.19");
    auto host = BuildHost(now);
    auto needed = NewBundles(host, old);
    ASSERT_EQ(needed.size(), 2u);
    // Both stall after their first bytes; the first resumes well before the second.
    for (std::size_t i = 0; i < needed.size(); ++i) {
        testsupport::Fault stall;
        stall.delivery.stallAfterBytes = 100;
        stall.delivery.stallSeconds = i == 0 ? 0.3 : 1.5;
        server.SetFault(HostPath(needed[i].name), stall);
    }
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("发现更新文件"); })) << ::testing::PrintToString(OpenBoxes());
    // Only from the download on: until then every frame waits for the start-up's own I/O, so a
    // slow machine does not run the start-up's time limits out.
    ioTime = testsupport::IoTime::Passes;   // frames run while the files are held back
    ASSERT_TRUE(ClickBox("发现更新文件"));
    auto downloader =
        std::any_cast<std::shared_ptr<assets::ResourceDownloader>>(Operation()->GetBlackboardValue("Downloader"));

    // Frames of no time while real I/O goes on, so only the 40-second frames count.
    ASSERT_TRUE(RunUntil([&] { return downloader->CurrentDownloadBytes() >= 200; }, 0.0));
    Frames(40, 1.0);
    const std::int64_t seen = downloader->CurrentDownloadBytes();
    ASSERT_TRUE(RunUntil([&] { return downloader->CurrentDownloadBytes() > seen; }, 0.0));
    ASSERT_FALSE(downloader->IsDone()) << "the second file should still be held back";
    Frames(40, 1.0);
    ASSERT_TRUE(RunUntil([&] { return downloader->IsDone(); }, 0.0));
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); })) << ::testing::PrintToString(OpenBoxes());
    EXPECT_EQ(Operation()->GetStateNode<FsmDownloadPackageFiles>()->FailedTryCount(), 0);
}

// The download failing three times: each retry goes back through a new downloader and the
// update-files box for what is still missing; the third failure ends start-up.
TEST_F(PatchTest, DownloadFailingThreeTimesEndsStartUp) {
    PackageContent now;
    now.data = "new data";
    now.data2 = "new data two";
    auto old = BuildBuiltin({}, "1.4.19");
    auto host = BuildHost(now);
    auto needed = NewBundles(host, old);
    ASSERT_EQ(needed.size(), 2u);
    // One of the two files never comes; the other arrives with the first try.
    const assets::BundleInfo& bad = needed[1];
    server.SetFault(HostPath(bad.name), {.failFirst = 1000, .failStatus = 404});
    server.SetFault("/cdn2/Android/T1/DefaultPackage/1.4.20/" + bad.name, {.failFirst = 1000, .failStatus = 404});
    StartClient();

    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::uint64_t size = attempt == 1 ? needed[0].size + bad.size : bad.size;
        const std::string plan = core::FormatInvariant("发现更新文件, {0}个，总大小{1}MB", attempt == 1 ? 2 : 1, SizeText(size));
        ASSERT_TRUE(RunUntil([&] { return HasBox(plan); })) << attempt << ::testing::PrintToString(OpenBoxes());
        ASSERT_TRUE(ClickBox("发现更新文件"));
        const std::string head = "下载资源网络异常（" + std::to_string(attempt) + "/3）：";
        ASSERT_TRUE(RunUntil([&] { return HasBox(head); })) << attempt;
        // The window's own box names the file; the retry box sits above it.
        ASSERT_EQ(OpenBoxes().size(), 2u);
        EXPECT_EQ(OpenBoxes()[0], "下载失败: " + bad.name);
        EXPECT_TRUE(OpenBoxes()[1].starts_with(head)) << OpenBoxes()[1];
        ASSERT_TRUE(ClickBox("下载失败: "));
        Frames(5);
        EXPECT_EQ(CurrentState(), "FsmDownloadPackageFiles");
        if (attempt < 3) {
            EXPECT_TRUE(OpenBoxes()[0].ends_with("\n点击确定后重试。"));
            ASSERT_TRUE(ClickBox(head));
            EXPECT_EQ(CurrentState(), "FsmCreateDownloader");
        } else {
            EXPECT_TRUE(OpenBoxes()[0].ends_with("\n连续失败3次，请检查网络后重启游戏。")) << OpenBoxes()[0];
            ASSERT_TRUE(ClickBox(head));
        }
    }
    Frames(120);
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(CurrentState(), "FsmDownloadPackageFiles");
    EXPECT_EQ(Count("创建资源下载器！"), 3);
    EXPECT_EQ(Operation()->GetStateNode<FsmDownloadPackageFiles>()->FailedTryCount(), 3);
    EXPECT_FALSE(InGameScene());
}

// Without a signing key no manifest can be verified: the initialisation fails, its box's OK
// runs the whole initialisation again.
TEST_F(PatchTest, FailedInitialisationIsRetriedFromItsBox) {
    BuildSame();
    dir.Write("streaming/client.settings.json",
              R"({"crashEndpoint": "https://crash.quorv.test/pb/async", "crashAppId": "0123456789"})");
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("初始化失败!"); }));
    EXPECT_EQ(Count("初始化资源包！"), 1);
    EXPECT_FLOAT_EQ(Window()->ProgressSlider()->value, 0.5f);
    ASSERT_TRUE(ClickBox("初始化失败!"));
    EXPECT_EQ(Count("初始化资源包！"), 2);
    ASSERT_TRUE(RunUntil([&] { return HasBox("初始化失败!"); }));
    EXPECT_EQ(CurrentState(), "FsmInitializePackage");
    EXPECT_FALSE(Reached("请求资源版本 !"));
}

// A persistent folder that cannot be written: empty, the initialisation box that repeats on
// every retry says why; holding a valid cache, the log says that the cache is not used and
// why, and start-up goes on from the built-in copy as with any manifest it cannot keep.
TEST_F(PatchTest, AnUnwritablePersistentFolderIsNamedWithItsReason) {
    BuildSame();
    fs::create_directories(Persistent());
    {
        UnwritableFolders locked({Persistent()});
        const std::string reason = locked.Reason();
        if (reason.empty()) GTEST_SKIP() << "folders stay writable for this user";
        StartClient();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(RunUntil([&] { return HasBox("初始化失败!"); })) << attempt;
            const std::string box = OpenBoxes().back();
            EXPECT_TRUE(box.starts_with("初始化失败!\n")) << box;
            EXPECT_NE(box.find(Persistent().string()), std::string::npos) << box;
            EXPECT_NE(box.find(reason), std::string::npos) << box;
            ASSERT_TRUE(ClickBox("初始化失败!"));
        }
    }

    TearDown();
    SetUp();
    PackageContent before, now;
    before.data = "old data";
    now.data = "new data";
    BuildBuiltin(before, "1.4.19");
    BuildHost(now);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("发现更新文件"); }));
    ASSERT_TRUE(ClickBox("发现更新文件"));
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));

    TearDown();
    SetUp();
    std::vector<fs::path> folders{Persistent()};
    for (const auto& e : fs::recursive_directory_iterator(Persistent()))
        if (e.is_directory()) folders.push_back(e.path());
    UnwritableFolders locked(folders);
    const std::string reason = locked.Reason();
    if (reason.empty()) GTEST_SKIP() << "folders stay writable for this user";
    const std::string cacheDir = (Persistent() / "Packages/DefaultPackage").string();
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return Logged("cannot be written"); }));
    const auto logs = Logs();
    const auto line = std::find_if(logs.begin(), logs.end(), [](const auto& l) {
        return l.text.find("cannot be written") != std::string::npos;
    });
    EXPECT_EQ(line->type, core::LogType::Warning);
    EXPECT_NE(line->text.find("\"" + cacheDir + "\""), std::string::npos) << line->text;
    EXPECT_NE(line->text.find(reason), std::string::npos) << line->text;
    // The host's manifest cannot be kept either: each try's box names the file and the reason.
    ASSERT_TRUE(RunUntil([&] { return HasBox("加载资源清单网络异常（1/3）："); }));
    EXPECT_NE(OpenBoxes().back().find(reason), std::string::npos) << OpenBoxes().back();
}

// Without a start-up window the prompts confirm themselves, but nobody shows the boxes of the
// patch messages: a found download then waits without end.
TEST_F(PatchTest, WithoutAWindowOnlyTheDownloadWaits) {
    BuildSame();
    StartClient(/*withWindow=*/false);
    ASSERT_TRUE(RunUntil([&] { return InGameScene(); }));
    EXPECT_EQ(steps, NoDownloadSteps);
    EXPECT_EQ(CountLogged("PatchWindow not found!"), 1);

    TearDown();
    SetUp();
    PackageContent now;
    now.data = "new data";
    BuildBuiltin({}, "1.4.19");
    BuildHost(now);
    StartClient(/*withWindow=*/false);
    ASSERT_TRUE(RunUntil([&] { return Reached("创建资源下载器！"); }));
    Frames(600, 1.0);
    EXPECT_EQ(CurrentState(), "FsmCreateDownloader");
    EXPECT_FALSE(Reached("开始下载资源文件！"));
}

// User messages reach the operation whatever its state; a routine left running goes on.
TEST_F(PatchTest, UserMessagesChangeStateAtOnceAndSetFinishStopsThem) {
    PackageContent now;
    now.data = "new data";
    BuildBuiltin({}, "1.4.19");
    BuildHost(now);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("发现更新文件"); }));

    // Two in a row leave and enter the downloader state twice, each making a new downloader.
    auto first = std::any_cast<std::shared_ptr<assets::ResourceDownloader>>(Operation()->GetBlackboardValue("Downloader"));
    UserEventDefine::UserTryDownloadWebFiles::SendEventMessage();
    UserEventDefine::UserTryDownloadWebFiles::SendEventMessage();
    EXPECT_EQ(Count("创建资源下载器！"), 3);
    auto third = std::any_cast<std::shared_ptr<assets::ResourceDownloader>>(Operation()->GetBlackboardValue("Downloader"));
    EXPECT_NE(first, third);

    UserEventDefine::UserTryInitialize::SendEventMessage();
    EXPECT_EQ(CurrentState(), "FsmInitializePackage");

    // The machine is updated once a frame until SetFinish, and no more after it.
    Operation()->AddNode<CountingNode>();
    Operation()->ChangeToState<CountingNode>();
    CountingNode* node = Operation()->GetStateNode<CountingNode>();
    ASSERT_NE(node, nullptr);
    Frames(3);
    EXPECT_EQ(node->updates, 3);

    Operation()->SetFinish();
    EXPECT_EQ(Operation()->Status(), assets::OperationStatus::Succeed);
    EXPECT_TRUE(Logged("Package DefaultPackage patch done !"));
    UserEventDefine::UserTryDownloadWebFiles::SendEventMessage();
    UserEventDefine::UserTryInitialize::SendEventMessage();
    EXPECT_EQ(CurrentState(), "CountingNode");
    EXPECT_EQ(Count("创建资源下载器！"), 3);
    Frames(3);
    EXPECT_EQ(node->updates, 3);
}

// A user message that leaves the download state does not stop the download it started: its
// routine goes on, stores the files and reports the download done.
TEST_F(PatchTest, LeavingTheDownloadStateLetsItsDownloadGoOn) {
    PackageContent now;
    now.data = "new data";
    const assets::BuildResult before = BuildBuiltin({}, "1.4.19");
    const assets::BuildResult built = BuildHost(now);
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return HasBox("发现更新文件"); }));

    ASSERT_TRUE(ClickBox("发现更新文件"));
    EXPECT_EQ(CurrentState(), "FsmDownloadPackageFiles");
    UserEventDefine::UserTryInitialize::SendEventMessage();
    EXPECT_EQ(CurrentState(), "FsmInitializePackage");
    EXPECT_FALSE(Reached("资源文件下载完毕！"));

    ASSERT_TRUE(RunUntil([&] { return Reached("资源文件下载完毕！"); })) << ::testing::PrintToString(steps);
    const auto fresh = NewBundles(built, before);
    ASSERT_FALSE(fresh.empty());
    for (const auto& bundle : fresh) EXPECT_TRUE(fs::exists(CacheBundles() / bundle.name)) << bundle.name;
}

TEST_F(PatchTest, AMessageOutsideTheTableIsNotImplemented) {
    PatchOperation operation("DefaultPackage", assets::PlayMode::Host);
    EXPECT_EQ(operation.CurState(), nullptr);   // constructing enters nothing
    // The same error as the window's handler raises, naming the message type.
    try {
        operation.OnHandleEventMessage(PatchEventDefine::InitializeFailed());
        FAIL() << "no error";
    } catch (const NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "InitializeFailed");
    }
}
