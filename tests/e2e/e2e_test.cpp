// The client from a cold start to the game scene, as separate processes: the demo content staged
// by demo/stage.sh, served by nginx (or a throttled host of our own), the built quorv-client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "assets/builder.h"
#include "core/file.h"
#include "e2e/e2e_support.h"
#include "support/loopback_server.h"
#include "support/unwritable_folders.h"

using namespace e2e;
using namespace std::chrono_literals;
using ::testing::IsEmpty;

namespace {

std::set<std::string> Names(const std::map<std::string, std::uint64_t>& bundles) {
    std::set<std::string> names;
    for (const auto& [name, size] : bundles) names.insert(name);
    return names;
}

// set_difference needs both inputs sorted, which std::set guarantees: {a, b, c} minus {b, d} gives
// {a, c}.
std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.begin()));
    return out;
}

std::set<std::string> Keys(const std::map<std::string, int>& m) {
    std::set<std::string> out;
    for (const auto& [k, v] : m) out.insert(k);
    return out;
}

// What a version on the host adds to the built-in copy: the bundles a device must download.
std::set<std::string> ToDownload(const Layout& layout, const std::string& version) {
    // Bundles are compared by name alone, so one counts as new only when its name is not among the
    // built-in ones. Both packages must have been staged before.
    return Minus(Names(HostManifest(layout, version).bundles), Names(BuiltinManifest(layout).bundles));
}

// Polls until the predicate holds, the process ends, or the limit passes.
bool WaitFor(Process& p, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        // The predicate is asked once more after the process has ended, because the awaited text
        // may have been written between the first check and the exit.
        if (!p.Running()) return done();
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// Inverts all eight bits, so the byte differs whatever it was while the file keeps its size; only
// a check on the content can notice. A failed ASSERT_LT leaves this helper, not the calling test.
void FlipByte(const fs::path& file, std::size_t offset) {
    std::string bytes = ReadText(file);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(~bytes[offset]);
    core::WriteFileAtomically(file, bytes);
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Downloads wait on the update-files box, which only the client's --yes confirms.
        if (!ClientSupports("--yes")) GTEST_SKIP() << "quorv-client has no --yes option yet";
    }

    // Members are built in order of declaration, so dir must stay above layout, whose root is
    // taken from it.
    testsupport::TempDir dir;
    Layout layout{dir.Path()};
    // Every box is confirmed as soon as it is shown.
    const std::vector<std::string> yes{"--yes", "--max-seconds", "60"};
};

TEST_F(EndToEnd, FirstRunDownloadsThePackageAndEntersTheGameSceneSecondRunDownloadsNothing) {
    // nginx comes before Stage because the staged content has to carry its URL, and the port is
    // not fixed in advance.
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url()});
    const auto needed = ToDownload(layout, "1.4.20");
    // With nothing to download, the comparisons below would hold without showing anything.
    ASSERT_FALSE(needed.empty());

    ClientRun first = RunClient(layout, yes);
    ASSERT_EQ(first.status, 0) << first.output;
    // The downloaded game module ran in the downloaded game scene and found what start-up left.
    EXPECT_TRUE(first.Saw("[QuorvGame] package build host 1.4.20")) << first.log;
    EXPECT_TRUE(first.Saw("[QuorvGame] client 1.4.20, base package 20270101")) << first.log;
    EXPECT_TRUE(first.Saw("[QuorvGame] maintenance: not in force")) << first.log;
    EXPECT_TRUE(first.Saw("[QuorvGame] announcements: Activity 2 (newest \"限时挑战\") Update 1")) << first.log;
    EXPECT_TRUE(first.Saw("[QuorvGame] login: user 10001, type 3")) << first.log;
    // The counts run from nginx's start, so this copy is what the second run is measured against:
    // equal maps at the end mean that it fetched no bundle.
    const auto requested = nginx.BundleRequests();
    EXPECT_EQ(Keys(requested), needed);
    for (const auto& [name, count] : requested) EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(CachedBundles(layout), needed);
    EXPECT_THAT(VerifyCache(layout, "1.4.20"), IsEmpty());

    ClientRun second = RunClient(layout, yes);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(second.Saw("Not found any download files !"));
    EXPECT_TRUE(second.Saw("[QuorvGame] package build host 1.4.20"));
    EXPECT_EQ(nginx.BundleRequests(), requested);
}

TEST_F(EndToEnd, NewVersionDownloadsOnlyTheChangedBundlesAndClearsTheStaleOnes) {
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url()});
    ASSERT_EQ(RunClient(layout, yes).status, 0);
    // Both snapshots have to be taken before the next client run: the request counts only grow,
    // and that run removes stale files from the cache.
    const auto before = nginx.BundleRequests();
    const auto cachedBefore = CachedBundles(layout);

    // The next version changes the game scene (its build label) and nothing else.
    Stage(layout, {.url = nginx.Url(), .version = "1.4.21", .streaming = false});
    // Both manifests are read from the host, so the folder of 1.4.20 has to survive the staging of
    // 1.4.21.
    const auto oldBundles = Names(HostManifest(layout, "1.4.20").bundles);
    const auto newBundles = Names(HostManifest(layout, "1.4.21").bundles);
    const auto changed = Minus(newBundles, oldBundles);
    // Taken from the cache and not from the old manifest, since a built-in bundle that was never
    // downloaded cannot go stale there.
    const auto stale = Minus(cachedBefore, newBundles);
    ASSERT_EQ(changed.size(), 1u);
    ASSERT_EQ(stale.size(), 1u);

    ClientRun run = RunClient(layout, yes);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Saw("[QuorvGame] package build host 1.4.21")) << run.log;
    // Keeps the names whose count grew: one that stood at 1 and still does is left out, one that
    // went from absent to 1 is kept.
    std::map<std::string, int> fresh;
    for (const auto& [name, count] : nginx.BundleRequests())
        if (count > (before.count(name) ? before.at(name) : 0)) fresh[name] = count;
    EXPECT_EQ(Keys(fresh), changed);
    EXPECT_EQ(CachedBundles(layout), ToDownload(layout, "1.4.21"));
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(layout.cache() / "bundles" / name)) << name;
    EXPECT_THAT(VerifyCache(layout, "1.4.21"), IsEmpty());
}

TEST_F(EndToEnd, AssetHostDownFallsBackToTheBuiltInCopyAfterThreePrompts) {
    // nginx still serves the service record here. Only the asset address points to a port that
    // refuses connections, so start-up gets as far as the resource manifest and fails there three
    // times.
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url(), .cdnUrl = "http://127.0.0.1:" + std::to_string(ClosedPort())});

    ClientRun run = RunClient(layout, yes);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* attempt : {"加载资源清单网络异常（1/3）", "加载资源清单网络异常（2/3）", "加载资源清单网络异常（3/3）"})
        EXPECT_TRUE(run.Saw(attempt)) << attempt << "\n" << run.log;
    EXPECT_TRUE(run.Saw("连续失败3次，已自动切换离线模式继续启动。")) << run.output;
    EXPECT_TRUE(run.Saw("[QuorvGame] package build built-in 1.4.0")) << run.log;
    EXPECT_THAT(CachedBundles(layout), IsEmpty());
}

TEST_F(EndToEnd, TamperedBundleIsRefusedReportedAndNeverLoaded) {
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url()});
    // The game scene's bundle (the host's scene differs from the built-in one, so it is downloaded).
    const std::string tampered = HostManifest(layout, "1.4.20").bundleOf.at("Assets/Scenes/Quorv");
    // If the scene were also in the built-in copy, the client would have no need to download it
    // and the flipped byte would go unnoticed.
    ASSERT_TRUE(ToDownload(layout, "1.4.20").count(tampered));
    FlipByte(layout.VersionDir("1.4.20") / tampered, 10);

    // Started as a Process and not through RunClient, because the test has to watch the output
    // while the client runs and end it once the last message is there.
    Process client(ClientCommand(layout, yes), dir.Path() / "client.out");
    const std::string last = "连续失败3次，请检查网络后重启游戏。";
    bool stopped = WaitFor(client, [&] { return ReadText(dir.Path() / "client.out").find(last) != std::string::npos; },
                           60s);
    client.Kill(SIGTERM);
    // Reaps the client, with SIGKILL if SIGTERM has not ended it within 10 seconds. Reading the
    // output again afterwards gives the checks all of it.
    client.Wait(10s);
    const std::string output = ReadText(dir.Path() / "client.out");
    ASSERT_TRUE(stopped) << output;
    EXPECT_NE(output.find("下载失败: " + tampered), std::string::npos) << output;
    EXPECT_NE(output.find("下载资源网络异常（3/3）"), std::string::npos) << output;
    // Lines with this tag come from the game module, so their absence shows that start-up stopped
    // before the game.
    EXPECT_EQ(output.find("[QuorvGame]"), std::string::npos);
    EXPECT_FALSE(CachedBundles(layout).count(tampered));
    EXPECT_THAT(VerifyCache(layout, "1.4.20"), IsEmpty());
}

TEST_F(EndToEnd, TamperedManifestIsRefusedAndTheBuiltInCopyStarts) {
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url()});
    // The signature file stays as it was, so it no longer matches the manifest's bytes.
    FlipByte(layout.VersionDir("1.4.20") / "DefaultPackage_1.4.20.manifest", 40);

    ClientRun run = RunClient(layout, yes);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Saw("加载资源清单网络异常（3/3）")) << run.log;
    EXPECT_TRUE(run.Saw("连续失败3次，已自动切换离线模式继续启动。")) << run.output;
    EXPECT_TRUE(run.Saw("[QuorvGame] package build built-in 1.4.0")) << run.log;
    // The client gives up on the host's manifest before fetching a bundle from it, so the tampered
    // list leads to no download.
    EXPECT_TRUE(nginx.BundleRequests().empty());
    EXPECT_FALSE(fs::exists(layout.cache() / "manifests/DefaultPackage_1.4.20.manifest"));
    EXPECT_THAT(CachedBundles(layout), IsEmpty());
}

TEST_F(EndToEnd, KilledTenTimesDuringTheDownloadThenRunAgainCompletesAndTheCacheVerifies) {
    // ThrottledHost resolves its root when constructed and throws if the folder is missing. Stage,
    // which fills the folder, needs the host's URL and so can only come later.
    fs::create_directories(layout.host());
    // 16 KiB every 20 ms per connection: a 2 MiB bundle takes about 2.6 s.
    ThrottledHost host(layout.host(), 16 * 1024, 20ms);
    Stage(layout, {.url = host.Url(), .artFolders = 4, .artKib = 2048});
    const auto needed = ToDownload(layout, "1.4.20");

    // QUORV_KILL_SEED replays the kill moments of an earlier run.
    const char* given = std::getenv("QUORV_KILL_SEED");
    // An unset or empty variable gives a fresh random seed. A given seed fixes the mt19937
    // sequence, so the same value yields the same ten delays with the same standard library.
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("kill moments from seed %u (QUORV_KILL_SEED=%u replays them)\n", seed, seed);
    std::fflush(stdout);
    SCOPED_TRACE("kill moments from seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The kill comes at most about 300 ms after the first bundle request is noticed, against about
    // 2.6 s for one large bundle, so it falls inside the download.
    std::uniform_int_distribution<int> afterMs(20, 300);
    int killedMidDownload = 0;
    for (int i = 0; i < 10; ++i) {
        // Reset before the start, so that a count above zero comes from this client and not from
        // the one killed before.
        host.ResetSeen();
        Process client(ClientCommand(layout, yes), dir.Path() / "killed.out");
        ASSERT_TRUE(WaitFor(client, [&] { return host.BundleRequestsSeen() > 0; }, 30s))
            << ReadText(dir.Path() / "killed.out");
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs(rng)));
        // Asked before the kill; afterwards the answer would not tell whether the client had
        // already finished by itself.
        bool wasRunning = client.Running();
        client.Kill(SIGKILL);
        // Reaping here keeps the next client from sharing the cache with one that is still ending.
        client.Wait(10s);
        killedMidDownload += wasRunning;
    }
    EXPECT_EQ(killedMidDownload, 10);

    ClientRun run = RunClient(layout, yes);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Saw("[QuorvGame] package build host 1.4.20")) << run.log;
    // CachedBundles lists whatever is in the folder, so a partial file left there under another
    // name would fail this too.
    EXPECT_EQ(CachedBundles(layout), needed);
    EXPECT_THAT(VerifyCache(layout, "1.4.20"), IsEmpty());
}

// A cached bundle of the right size whose bytes went bad on the device: its load fails, the
// player gets the failed-load box, and its OK fetches the file again and goes on to the game.
TEST_F(EndToEnd, CorruptedCachedBundleShowsTheLoadBoxAndItsRetryDownloadsTheFileAgain) {
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url()});
    ASSERT_EQ(RunClient(layout, yes).status, 0);
    const std::string scene = HostManifest(layout, "1.4.20").bundleOf.at("Assets/Scenes/Quorv");
    ASSERT_TRUE(CachedBundles(layout).count(scene));
    FlipByte(layout.cache() / "bundles" / scene, 10);
    // BundleRequests returns a new map, so [] gives 0 for a missing name and alters nothing in the
    // host.
    const int before = nginx.BundleRequests()[scene];

    ClientRun run = RunClient(layout, yes);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Saw("加载本地资源失败：Quorv")) << run.output;
    EXPECT_TRUE(run.Saw("[QuorvGame] package build host 1.4.20")) << run.log;
    EXPECT_EQ(nginx.BundleRequests()[scene], before + 1);
    EXPECT_THAT(VerifyCache(layout, "1.4.20"), IsEmpty());
}

// Every branch of the sign-in, through the desktop SDK stand-in's answers (--sdk).
TEST_F(EndToEnd, SignInBranchesThroughTheSdkOption) {
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url()});
    struct Case {
        const char* sdk;
        int status;
        std::vector<std::string> seen;
        // An entry that leaves this out expects no refusal; refuse=2 expects two before the login
        // goes through.
        int refusals = 0;
    };
    const std::vector<Case> cases = {
        {"success", 0, {"[CorvelSdkProxy] onLoginSuccess uid=10001", "[QuorvGame] login: user 10001, type 3"}},
        {"refuse=2", 0, {"请先同意用户信息,点击确认同意", "[QuorvGame] login: user 10001"}, 2},
        {"init-fail", 3, {"SDK初始化失败:desktop SDK: initialisation failed"}},
        {"fail", 4, {"[CorvelSdkProxy] onLoginFailed: desktop SDK: login failed"}},
        {"cancel", 4, {"[CorvelSdkProxy] onLoginCancel: desktop SDK: login cancelled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdk);
        // Each case starts with an empty device folder, so that nothing stored by the previous one
        // decides its outcome.
        fs::remove_all(layout.persistent());
        // A failed or cancelled login leaves start-up waiting for one: the time limit ends it.
        ClientRun run = RunClient(layout, {"--yes", "--max-seconds", c.status == 4 ? "2" : "60", "--sdk", c.sdk});
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const auto& text : c.seen) EXPECT_TRUE(run.Saw(text)) << text << "\n" << run.output;
        const std::string refused = "[CorvelSdkProxy] onAcceptAgreement: False";
        int refusals = 0;
        // Counts in the log alone, resuming one character past each match. For refuse=2 it should
        // find two and then npos.
        for (auto at = run.log.find(refused); at != std::string::npos; at = run.log.find(refused, at + 1)) ++refusals;
        EXPECT_EQ(refusals, c.refusals);
        // Only a signed-in player gets as far as the game.
        EXPECT_EQ(run.Saw("[QuorvGame]"), c.status == 0);
    }

    // A debug record asks for neither the agreement nor a login.
    Stage(layout, {.url = nginx.Url(), .debug = true, .streaming = false});
    // Cleared again, so that the missing agreement comes from the debug record and not from an
    // acceptance stored earlier.
    fs::remove_all(layout.persistent());
    ClientRun debug = RunClient(layout, yes);
    EXPECT_EQ(debug.status, 0) << debug.output;
    EXPECT_TRUE(debug.Saw("[QuorvGame] login: none")) << debug.log;
    EXPECT_FALSE(debug.Saw("AcceptAgreement() clicked"));
}

TEST_F(EndToEnd, BenchmarkWhoseReportCannotBeWrittenEndsTheRunWithItsReason) {
    NginxHost nginx(layout.host(), dir.Path() / "nginx");
    Stage(layout, {.url = nginx.Url()});
    // Fills the cache while the folder can still be written, so the benchmark run has nothing left
    // to download.
    ASSERT_EQ(RunClient(layout, yes).status, 0);
    // The device's folder takes no new file any more; the cache in it still verifies.
    testsupport::UnwritableFolders locked({layout.persistent()});
    // An empty reason means that the lock had no effect here; the report could then be written and
    // there would be no failure to check.
    if (locked.Reason().empty()) GTEST_SKIP() << "this file system lets the folder be written";

    ClientRun run = RunClient(layout, {"--yes", "--max-seconds", "60", "--benchmark"});
    EXPECT_EQ(run.status, 5) << run.output;
    EXPECT_TRUE(run.Saw("quorv-client: the game scene's benchmark failed: the text report cannot be written: "
                        "cannot write \"" + (layout.persistent() / "BenchmarkResult_").string()))
        << run.output;
    EXPECT_TRUE(run.Saw(locked.Reason())) << run.output;
}

}  // namespace
