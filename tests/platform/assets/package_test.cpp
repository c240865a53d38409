#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "assets/assets.h"
#include "assets/builder.h"
#include "core/file.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "platform/net/hostile_replies.h"
#include "support/loopback_server.h"
#include "test_package.h"

namespace fs = std::filesystem;
using namespace assets;
using assets_test::Remote;
using testsupport::Fault;

namespace {

struct HotList : Asset {
    std::vector<std::string> allHotATOS, allHotDllS;
    void ReadJson(const nlohmann::ordered_json& j) {
        allHotATOS = j.value("allHotATOS", std::vector<std::string>{});
        allHotDllS = j.value("allHotDllS", std::vector<std::string>{});
    }
};

class PackageTest : public assets_test::PackageFixture {
protected:
    testsupport::LoopbackServer server;

    void SetUp() override {
        PackageFixture::SetUp();
        server.ServeFolder("/cdn", dir.Path() / "cdn");
        server.ServeFolder("/cdn2", dir.Path() / "cdn");
    }
    std::shared_ptr<Remote> HostRemote(const std::string& version, std::string main = "/cdn", std::string fallback = "/cdn2") {
        std::string tail = "/DefaultPackage/" + version;
        return std::make_shared<Remote>(server.Url(main + tail), server.Url(fallback + tail));
    }
    std::shared_ptr<Package> InitHost(const std::string& version, std::shared_ptr<Remote> remote = nullptr) {
        auto p = AssetManager::TryGetPackage("DefaultPackage");
        if (!p) p = AssetManager::CreatePackage("DefaultPackage");
        HostPlayModeParameters params;
        params.cacheFileSystem = FileSystemParameters::Cache(remote ? remote : HostRemote(version));
        auto init = p->InitializeAsync(params);
        Await(init);
        EXPECT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
        return p;
    }
    std::string BundlePath(const std::string& version, const std::string& name) {
        return "/cdn/DefaultPackage/" + version + "/" + name;
    }
    // Names of the bundles of `version` that its built-in copy `builtinVersion` lacks.
    std::vector<BundleInfo> NewBundles(const BuildResult& now, const BuildResult& before) {
        std::vector<BundleInfo> out;
        for (auto& b : now.manifest.bundles) {
            bool had = false;
            for (auto& o : before.manifest.bundles) had |= o.name == b.name;
            if (!had) out.push_back(b);
        }
        return out;
    }
};

}  // namespace

// Host mode whose built-in copy is the host's version: nothing to fetch, nothing to download,
// every kind of asset loads from the built-in files.
TEST_F(PackageTest, NothingToDownloadAndLoadsEveryKind) {
    WriteSource(1);
    Build("1.0.0", /*builtin=*/true);
    auto p = InitHost("1.0.0");
    EXPECT_EQ(p->GetPackageVersion(), "1.0.0");
    auto update = p->UpdatePackageManifestAsync("1.0.0", 60);
    Await(update);
    ASSERT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
    auto d = p->CreateResourceDownloader(10, 3);
    EXPECT_EQ(d->TotalDownloadCount(), 0);
    EXPECT_EQ(d->TotalDownloadBytes(), 0);
    EXPECT_EQ(server.TotalCount(), 0);

    AssetManager::SetDefaultPackage(p);
    EXPECT_TRUE(AssetManager::CheckLocationValid("Assets/Design/GameCfg/AllHotATOs"));
    EXPECT_FALSE(AssetManager::CheckLocationValid("Assets/Design/GameCfg/Missing"));

    auto typed = AssetManager::LoadAssetAsync<HotList>("Assets/Design/GameCfg/AllHotATOs", 0);
    auto text = AssetManager::LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll", 0);
    auto untyped = AssetManager::LoadAssetAsync("Assets/Design/GameCfg/AllHotATOs", 0);
    std::string raw;
    auto rawHandle = AssetManager::LoadRawFileAsync("Assets/HotDlls/Game.dll", 0);
    rawHandle->Completed([&](RawFileHandle& h) { raw = h.GetRawFileData(); });
    auto missing = AssetManager::LoadAssetAsync<TextAsset>("Assets/Nope", 0);
    Await(typed);
    Await(text);
    Await(untyped);
    Await(rawHandle);
    ASSERT_EQ(typed->Status(), OperationStatus::Succeed) << typed->Error();
    auto list = typed->GetAssetObject<HotList>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->allHotDllS, (std::vector<std::string>{"Game"}));
    EXPECT_EQ(list->name(), "Assets/Design/GameCfg/AllHotATOs");
    ASSERT_TRUE(text->GetAssetObject<TextAsset>());
    EXPECT_EQ(text->GetAssetObject<TextAsset>()->bytes(), assets_test::GameDllBytes(1));
    EXPECT_EQ(raw, assets_test::GameDllBytes(1));
    // Untyped: the record's type is not registered, so the JSON comes as a record asset.
    auto rec = untyped->GetAssetObject<RecordAsset>();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->json()["$type"], "HotATOCfg");
    EXPECT_EQ(missing->Status(), OperationStatus::Failed);
    EXPECT_NE(missing->Error().find("Assets/Nope"), std::string::npos);

    // A registered type is what an untyped load makes.
    AssetTypes::Register<HotList>("HotATOCfg");
    auto registered = AssetManager::LoadAssetAsync("Assets/Design/GameCfg/AllHotATOs", 0);
    Await(registered);
    EXPECT_TRUE(registered->GetAssetObject<HotList>());
    AssetTypes::Unregister("HotATOCfg");

    // A scene replaces the open scenes, under its location as the name.
    auto scene = AssetManager::LoadSceneAsync("Assets/Scenes/Quorv");
    Await(scene);
    ASSERT_EQ(scene->Status(), OperationStatus::Succeed) << scene->Error();
    EXPECT_EQ(engine::SceneManager::activeSceneName(), "Assets/Scenes/Quorv");
    EXPECT_NE(engine::SceneObject::Find("GameRoot"), nullptr);
}

// Version 2 on the host changes two folders: exactly their bundles are downloaded, progress
// is reported as it moves, and the next downloader finds nothing left.
TEST_F(PackageTest, DownloadsWhatTheDeviceLacks) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", true);
    WriteSource(2);
    BuildResult v2 = Build("2.0.0", false);
    auto fresh = NewBundles(v2, v1);
    ASSERT_EQ(fresh.size(), 2u);

    auto p = InitHost("2.0.0");
    auto update = p->UpdatePackageManifestAsync("2.0.0");
    Await(update);
    ASSERT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
    EXPECT_EQ(p->GetPackageVersion(), "2.0.0");

    auto d = p->CreateResourceDownloader(10, 3);
    ASSERT_EQ(d->TotalDownloadCount(), 2);
    EXPECT_EQ(d->TotalDownloadBytes(), static_cast<std::int64_t>(fresh[0].size + fresh[1].size));
    EXPECT_EQ(d->Status(), OperationStatus::None);
    std::vector<DownloadProgress> seen;
    int errors = 0, offMainThread = 0;
    const auto mainThread = std::this_thread::get_id();
    d->SetProgressCallback([&](const DownloadProgress& pr) {
        seen.push_back(pr);
        offMainThread += std::this_thread::get_id() != mainThread;
    });
    d->SetErrorCallback([&](const DownloadError&) { ++errors; });
    for (int i = 0; i < 3; ++i) player->Step(1.0 / 60);
    EXPECT_EQ(server.TotalCount(), 2);   // the manifest and its signature only: nothing before BeginDownload
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(offMainThread, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().CurrentDownloadCount, 2);
    EXPECT_EQ(seen.back().CurrentDownloadBytes, d->TotalDownloadBytes());
    EXPECT_EQ(seen.back().TotalDownloadCount, 2);
    EXPECT_EQ(seen.back().PackageName, "DefaultPackage");
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i].CurrentDownloadBytes != seen[i - 1].CurrentDownloadBytes ||
                    seen[i].CurrentDownloadCount != seen[i - 1].CurrentDownloadCount);
    for (auto& b : fresh) EXPECT_TRUE(fs::exists(CacheDir() / "bundles" / b.name)) << b.name;

    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    AssetManager::SetDefaultPackage(p);
    auto text = AssetManager::LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll");
    Await(text);
    ASSERT_EQ(text->Status(), OperationStatus::Succeed) << text->Error();
    EXPECT_EQ(text->GetAssetObject<TextAsset>()->bytes(), assets_test::GameDllBytes(2));

    // A restart finds the updated manifest in the cache and needs no request for it.
    AssetManager::Destroy();
    AssetManager::Initialize(Settings());
    server.ResetCounts();
    auto again = InitHost("2.0.0");
    EXPECT_EQ(again->GetPackageVersion(), "2.0.0");
    auto update2 = again->UpdatePackageManifestAsync("2.0.0");
    Await(update2);
    EXPECT_EQ(update2->Status(), OperationStatus::Succeed);
    EXPECT_EQ(server.TotalCount(), 0);
    EXPECT_EQ(again->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
}

// The main host answers 500 to everything; the fall-back serves the manifest and the files.
TEST_F(PackageTest, FallbackHostServesWhenTheMainFails) {
    WriteSource(1);
    Build("1.0.0", false);
    auto remote = HostRemote("1.0.0", "/down", "/cdn2");
    testsupport::Reply failing;
    failing.status = 500;
    server.Route("/down", failing);
    auto p = InitHost("1.0.0", remote);
    auto update = p->UpdatePackageManifestAsync("1.0.0");
    Await(update);
    ASSERT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
    auto d = p->CreateResourceDownloader(10, 3);
    ASSERT_GT(d->TotalDownloadCount(), 0);
    d->BeginDownload();
    Await(d);
    EXPECT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    EXPECT_EQ(d->CurrentDownloadCount(), d->TotalDownloadCount());
}

// A transfer cut after 100 kB resumes with a range request and the file verifies.
TEST_F(PackageTest, DroppedTransferResumesWithARange) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    std::string big;
    for (auto& b : v1.manifest.bundles)
        if (b.size > 300'000) big = b.name;
    ASSERT_FALSE(big.empty());
    Fault drop;
    drop.delivery.dropAfterBytes = 100'000;
    drop.times = 1;
    server.SetFault(BundlePath("1.0.0", big), drop);

    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    std::vector<std::string> ranges;
    for (auto& r : server.Requests())
        if (r.path.find(big) != std::string::npos) ranges.push_back(r.range);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=100000-");
    EXPECT_EQ(HashBytes(ReadFile(CacheDir() / "bundles" / big)), [&] {
        for (auto& b : v1.manifest.bundles)
            if (b.name == big) return b.hash;
        return Hash256{};
    }());
}

// Wrong bytes are refused on every try; the file is reported as the first failed one, once,
// and nothing of it reaches the cache.
TEST_F(PackageTest, WrongBytesAreRefusedRetriedAndReported) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    const std::string bad = v1.manifest.bundles[0].name;
    Fault corrupt;
    corrupt.delivery.corruptAt = 5;
    server.SetFault(BundlePath("1.0.0", bad), corrupt);
    server.SetFault("/cdn2/DefaultPackage/1.0.0/" + bad, corrupt);

    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    auto d = p->CreateResourceDownloader(10, 3);
    std::vector<DownloadError> errors;
    const auto mainThread = std::this_thread::get_id();
    bool onMainThread = true;
    d->SetErrorCallback([&](const DownloadError& e) {
        errors.push_back(e);
        onMainThread &= std::this_thread::get_id() == mainThread;
    });
    d->BeginDownload();
    Await(d);
    for (int i = 0; i < 3; ++i) player->Step(1.0 / 60);
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(errors[0].FileName, bad);
    EXPECT_NE(errors[0].Error.find("hash"), std::string::npos) << errors[0].Error;
    EXPECT_NE(d->Error().find(bad), std::string::npos);
    // Three tries: main, fall-back, main.
    EXPECT_EQ(server.Count(BundlePath("1.0.0", bad)), 2);
    EXPECT_EQ(server.Count("/cdn2/DefaultPackage/1.0.0/" + bad), 1);
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / bad));
    EXPECT_FALSE(fs::exists(CacheDir() / "downloads" / (bad + ".part")));
    // The other files made it.
    EXPECT_EQ(d->CurrentDownloadCount(), d->TotalDownloadCount() - 1);
}

// No more transfers at once than the downloader was made with: every file is held on the
// server for a moment, so the transfers that the downloader runs together overlap there.
TEST_F(PackageTest, DownloaderKeepsToItsNumberOfTransfersAtOnce) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    ASSERT_GE(v1.manifest.bundles.size(), 4u);
    std::atomic<int> now{0}, peak{0};
    for (const auto& b : v1.manifest.bundles) {
        std::string bytes = ReadFile(dir.Path() / "cdn/DefaultPackage/1.0.0" / b.name);
        server.Handle(BundlePath("1.0.0", b.name), [&now, &peak, bytes](const httplib::Request&, int) {
            int at = ++now;
            for (int seen = peak.load(); at > seen && !peak.compare_exchange_weak(seen, at);) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(150));   // real I/O time, see above
            --now;
            testsupport::Reply r;
            r.body = bytes;
            r.contentType = "application/octet-stream";
            return r;
        });
    }
    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    auto d = p->CreateResourceDownloader(2, 3);
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    EXPECT_EQ(peak.load(), 2);
}

// A downloader that nobody watches any more keeps running; a second one made meanwhile
// counts only what is still missing and waits for the file the first is fetching instead of
// writing the same part file.
TEST_F(PackageTest, SecondDownloaderSharesAFileStillInFlight) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    std::string big;
    for (auto& b : v1.manifest.bundles)
        if (b.size > 300'000) big = b.name;
    Fault slow;
    slow.delivery.delaySeconds = 1.0;   // real I/O time: the file is in flight while d2 starts
    slow.times = 1;
    server.SetFault(BundlePath("1.0.0", big), slow);
    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    auto d1 = p->CreateResourceDownloader(10, 3);
    d1->BeginDownload();
    // Frames while the big file is still held: they publish d1's progress.
    testsupport::IoPacer pace(*player, IoPending);
    pace.time = testsupport::IoTime::Passes;
    pace.Until([&] { return d1->CurrentDownloadCount() >= d1->TotalDownloadCount() - 1 || d1->IsDone(); });
    auto d2 = p->CreateResourceDownloader(10, 3);
    EXPECT_EQ(d2->TotalDownloadCount(), 1);
    d2->BeginDownload();
    Await(d2);
    Await(d1);
    EXPECT_EQ(d1->Status(), OperationStatus::Succeed) << d1->Error();
    EXPECT_EQ(d2->Status(), OperationStatus::Succeed) << d2->Error();
    EXPECT_EQ(d2->CurrentDownloadCount(), 1);
    EXPECT_EQ(server.Count(BundlePath("1.0.0", big)), 1);
}

// Manifests that must be refused, each with a clear error; nothing is activated.
TEST_F(PackageTest, RefusesTamperedUnsignedAndUnsafeManifests) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    const fs::path vdir = dir.Path() / "cdn/DefaultPackage/1.0.0";
    const std::string mName = Manifest::FileName("DefaultPackage", "1.0.0");
    const std::string sName = Manifest::SignatureFileName("DefaultPackage", "1.0.0");
    const std::string goodText = ReadFile(vdir / mName), goodSig = ReadFile(vdir / sName);
    KeyPair stranger = GenerateKeyPair();
    auto sign = [](const std::string& t, const KeyPair& k) { return ToHex(SignDigest(ManifestDigest(t), k.secretKey)); };
    Manifest escaping = v1.manifest;
    escaping.bundles[0].name = "../x";
    std::string escapingText = escaping.Serialize();

    struct Case { const char* what; std::string text, sig; bool removeSig; const char* expect; };
    std::string tampered = goodText;
    tampered[tampered.find("\"size\": ") + 8] ^= 1;
    const Case cases[] = {
        {"tampered", tampered, goodSig, false, "signature"},
        {"unsigned", goodText, "", true, "could not be fetched"},
        {"signed by another key", goodText, sign(goodText, stranger), false, "signature"},
        {"bundle named ../x", escapingText, sign(escapingText, keys), false, "unsafe bundle file name \"../x\""},
    };
    for (const auto& c : cases) {
        core::WriteFileAtomically(vdir / mName, c.text);
        if (c.removeSig) fs::remove(vdir / sName);
        else core::WriteFileAtomically(vdir / sName, c.sig);
        auto p = InitHost("1.0.0");
        auto update = p->UpdatePackageManifestAsync("1.0.0");
        Await(update);
        EXPECT_EQ(update->Status(), OperationStatus::Failed) << c.what;
        EXPECT_NE(update->Error().find(c.expect), std::string::npos) << c.what << ": " << update->Error();
        EXPECT_EQ(p->GetPackageVersion(), "") << c.what;
        EXPECT_FALSE(fs::exists(CacheDir() / "manifests" / mName)) << c.what;
        EXPECT_FALSE(fs::exists(CacheDir() / "x"));
    }
    // Versions from outside input never become paths: refused as such, before any request.
    auto p = InitHost("1.0.0");
    for (const char* v : {"../1.0.0", "1/0", ""}) {
        server.ResetCounts();
        auto update = p->UpdatePackageManifestAsync(v);
        Await(update);
        EXPECT_EQ(update->Status(), OperationStatus::Failed) << v;
        EXPECT_EQ(update->Error(), std::string("unusable package version \"") + v + "\"") << v;
        EXPECT_EQ(server.TotalCount(), 0) << v;
    }
}

TEST_F(PackageTest, TooLittleDiskSpaceFailsBeforeAByteIsWritten) {
    WriteSource(1);
    Build("1.0.0", false);
    AssetSettings s = Settings();
    s.cacheReserveBytes = std::uint64_t(1) << 62;   // more than any disk has free
    AssetManager::Initialize(s);
    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    server.ResetCounts();
    auto d = p->CreateResourceDownloader(10, 3);
    ASSERT_GT(d->TotalDownloadCount(), 0);
    int errorCalls = 0;
    d->SetErrorCallback([&](const DownloadError&) { ++errorCalls; });
    d->BeginDownload();
    EXPECT_EQ(d->Status(), OperationStatus::Failed);   // at once, before any transfer
    EXPECT_NE(d->Error().find("not enough free disk space"), std::string::npos) << d->Error();
    for (int i = 0; i < 5; ++i) player->Step(1.0 / 60);
    EXPECT_EQ(server.TotalCount(), 0);
    EXPECT_TRUE(fs::is_empty(CacheDir() / "downloads"));
    EXPECT_TRUE(fs::is_empty(CacheDir() / "bundles"));
    EXPECT_EQ(errorCalls, 0);   // no file failed
}

TEST_F(PackageTest, ClearingKeepsReferencedFilesAndRemovesTheRest) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    core::WriteFileAtomically(CacheDir() / "bundles" / "0123stale.bundle", "old");
    core::WriteFileAtomically(CacheDir() / "downloads" / "0456stale.bundle.part", "half");
    const std::string kept = v1.manifest.bundles[0].name;
    core::WriteFileAtomically(CacheDir() / "downloads" / (kept + ".part"), "x");   // referenced: may resume later

    bool called = false;
    auto clear = p->ClearUnusedBundleFilesAsync();
    clear->Completed([&](AsyncOperationBase& op) { called = op.Status() == OperationStatus::Succeed; });
    Await(clear);
    EXPECT_TRUE(called);
    EXPECT_EQ(clear->RemovedFiles(), 2);
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / "0123stale.bundle"));
    EXPECT_FALSE(fs::exists(CacheDir() / "downloads" / "0456stale.bundle.part"));
    EXPECT_TRUE(fs::exists(CacheDir() / "downloads" / (kept + ".part")));
    for (auto& b : v1.manifest.bundles) EXPECT_TRUE(fs::exists(CacheDir() / "bundles" / b.name)) << b.name;
}

// The offline fall-back: a package initialised in host mode against a dead host is
// initialised again in offline mode and loads from its built-in copy.
TEST_F(PackageTest, OfflineModeFromTheBuiltinCopyAfterHostMode) {
    WriteSource(1);
    Build("1.0.0", true);
    fs::remove_all(dir.Path() / "cdn");
    auto p = InitHost("1.0.0", HostRemote("1.0.0", "/gone", "/gone2"));
    auto update = p->UpdatePackageManifestAsync("9.9.9");
    Await(update);
    EXPECT_EQ(update->Status(), OperationStatus::Failed);
    EXPECT_NE(update->Error().find("HTTP 404"), std::string::npos) << update->Error();

    auto init = p->InitializeAsync(OfflinePlayModeParameters{});
    Await(init);
    ASSERT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
    EXPECT_EQ(p->Mode(), PlayMode::Offline);
    EXPECT_EQ(p->GetPackageVersion(), "1.0.0");
    auto same = p->UpdatePackageManifestAsync("1.0.0");
    auto other = p->UpdatePackageManifestAsync("9.9.9");
    Await(same);
    Await(other);
    EXPECT_EQ(same->Status(), OperationStatus::Succeed);
    EXPECT_EQ(other->Status(), OperationStatus::Failed);
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    auto text = p->LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll");
    Await(text);
    ASSERT_EQ(text->Status(), OperationStatus::Succeed) << text->Error();
    EXPECT_EQ(text->GetAssetObject<TextAsset>()->bytes(), assets_test::GameDllBytes(1));
}

TEST_F(PackageTest, OfflineWithoutKeyOrCopyFailsClearly) {
    auto p = AssetManager::CreatePackage("DefaultPackage");
    auto init = p->InitializeAsync(OfflinePlayModeParameters{});
    Await(init);
    EXPECT_EQ(init->Status(), OperationStatus::Failed);
    EXPECT_NE(init->Error().find("no built-in copy"), std::string::npos) << init->Error();
    AssetSettings s = Settings();
    s.manifestPublicKey.clear();
    AssetManager::Initialize(s);
    auto init2 = p->InitializeAsync(OfflinePlayModeParameters{});
    Await(init2);
    EXPECT_NE(init2->Error().find("no manifest public key"), std::string::npos) << init2->Error();
}

// Web mode reads every bundle from the host, caches nothing and has nothing to download.
TEST_F(PackageTest, WebModeReadsFromTheHostWithoutACache) {
    WriteSource(1);
    Build("1.0.0", false);
    auto p = AssetManager::CreatePackage("DefaultPackage");
    auto init = p->InitializeAsync(WebPlayModeParameters{FileSystemParameters::WebServer(HostRemote("1.0.0"))});
    Await(init);
    ASSERT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
    auto update = p->UpdatePackageManifestAsync("1.0.0");
    Await(update);
    ASSERT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    auto text = p->LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll");
    Await(text);
    ASSERT_EQ(text->Status(), OperationStatus::Succeed) << text->Error();
    EXPECT_EQ(text->GetAssetObject<TextAsset>()->bytes(), assets_test::GameDllBytes(1));
    const AssetInfo* info = p->ActiveManifest()->Find("Assets/HotDlls/Game.dll");
    EXPECT_EQ(server.Count(BundlePath("1.0.0", p->ActiveManifest()->bundles[info->bundle].name)), 1);
    EXPECT_FALSE(fs::exists(CacheDir()));
}

TEST_F(PackageTest, EditorSimulationBuildsFromTheSourceFolder) {
    WriteSource(2, dir.Path() / "source" / "DefaultPackage");
    AssetSettings s = Settings();
    s.editorSourceRoot = (dir.Path() / "source").string();
    AssetManager::Initialize(s);
    auto p = AssetManager::CreatePackage("DefaultPackage");
    std::string root = EditorSimulateModeHelper::SimulateBuild("DefaultPackage");
    auto init = p->InitializeAsync(EditorSimulateModeParameters{FileSystemParameters::Editor(root)});
    Await(init);
    ASSERT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
    auto update = p->UpdatePackageManifestAsync("1.0.0");
    Await(update);
    EXPECT_EQ(update->Status(), OperationStatus::Succeed);
    auto text = p->LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll");
    Await(text);
    ASSERT_EQ(text->Status(), OperationStatus::Succeed) << text->Error();
    EXPECT_EQ(text->GetAssetObject<TextAsset>()->bytes(), assets_test::GameDllBytes(2));
}

// A cached bundle that no longer matches its manifest is not used, and goes, so that the
// next downloader fetches it again.
TEST_F(PackageTest, CachedFileThatFailsVerificationIsNotTrusted) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed);
    const AssetInfo* info = p->ActiveManifest()->Find("Assets/HotDlls/Game.dll");
    const std::string name = p->ActiveManifest()->bundles[info->bundle].name;
    std::string bytes = ReadFile(CacheDir() / "bundles" / name);
    bytes[bytes.size() - 1] ^= 0x20;   // same size, other content
    core::WriteFileAtomically(CacheDir() / "bundles" / name, bytes);
    auto text = p->LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll");
    Await(text);
    EXPECT_EQ(text->Status(), OperationStatus::Failed);
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / name));
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 1);
}

// Work of the manager's own that ends while a frame runs is taken up as the next frame
// begins, not by the same frame's update: the frame an operation ends in does not depend on
// how fast the machine did its work.
TEST_F(PackageTest, WorkEndingDuringAFrameIsTakenUpAsTheNextOneBegins) {
    WriteSource(1);
    Build("1.0.0", false);
    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));   // now cached: an update is one task on a worker
    // Started after the frame's start, as a state's update would, and its task ended at once.
    std::shared_ptr<ManifestUpdateOperation> update;
    const int hook = player->AddHook(engine::FramePhase::FrameStart, [&] {
        if (update) return;
        update = p->UpdatePackageManifestAsync("1.0.0");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (AssetManager::IoPendingCount() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(AssetManager::IoPendingCount(), 0u);
    });
    player->Step(1.0 / 60);
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->IsDone());
    player->Step(1.0 / 60);
    EXPECT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
    player->RemoveHook(hook);
}

// Long-running game operations: start hook at once, update once a frame until they finish,
// awaitable, aborted with their hook.
TEST_F(PackageTest, GameOperationsAreStartedAndAdvancedOnceAFrame) {
    struct Counting : GameAsyncOperation {
        int starts = 0, updates = 0, aborts = 0;
        void OnStart() override { ++starts; }
        void OnUpdate() override {
            if (++updates == 3) SetStatus(OperationStatus::Succeed);
        }
        void OnAbort() override { ++aborts; }
    };
    auto op = std::make_shared<Counting>();
    bool completed = false;
    op->Completed([&](AsyncOperationBase&) { completed = true; });
    AssetManager::StartOperation(op);
    EXPECT_EQ(op->starts, 1);
    EXPECT_EQ(op->Status(), OperationStatus::Processing);
    for (int i = 0; i < 6; ++i) player->Step(1.0 / 60);
    EXPECT_EQ(op->updates, 3);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(op->IsDone());

    // A manager left initialised by an ended Player serves the next Player after Initialize.
    player.reset();
    player = std::make_unique<engine::Player>(clock);
    AssetManager::Initialize(Settings());
    auto next = std::make_shared<Counting>();
    AssetManager::StartOperation(next);
    for (int i = 0; i < 4; ++i) player->Step(1.0 / 60);
    EXPECT_EQ(next->updates, 3);

    auto aborted = std::make_shared<Counting>();
    AssetManager::StartOperation(aborted);
    aborted->Abort();
    player->Step(1.0 / 60);
    EXPECT_EQ(aborted->aborts, 1);
    EXPECT_EQ(aborted->updates, 0);
    EXPECT_EQ(aborted->Status(), OperationStatus::Failed);
}

// How source files become locations, kinds and bundles; what the builder refuses.
TEST_F(PackageTest, BuilderMapsSourceFilesToLocations) {
    const fs::path src = dir.Path() / "src";
    dir.Write(src / "Assets/Cfg/List.json", R"({"$type": "HotATOCfg", "a": 1})");
    dir.Write(src / "Assets/Cfg/Plain.json", R"({"a": 2})");
    dir.Write(src / "Assets/HotDlls/Game.dll.bytes", "module");
    dir.Write(src / "Assets/Text/readme.txt", "hello");
    dir.Write(src / "Assets/Text/image.png", "png");
    dir.Write(src / "Assets/Scenes/Main.scene", R"({"name": "Main", "objects": []})");
    dir.Write(src / "Assets/.hidden/secret.txt", "no");
    dir.Write(src / "Assets/Text/.DS_Store", "no");
    BuildResult r = Build("1.0.0", false);
    const Manifest& m = r.manifest;
    struct Case { const char* location; AssetKind kind; const char* type; };
    const Case cases[] = {
        {"Assets/Cfg/List", AssetKind::Record, "HotATOCfg"}, {"Assets/Cfg/Plain", AssetKind::Record, ""},
        {"Assets/HotDlls/Game.dll", AssetKind::Text, ""},    {"Assets/Text/readme", AssetKind::Text, ""},
        {"Assets/Text/image.png", AssetKind::Text, ""},      {"Assets/Scenes/Main", AssetKind::Scene, ""},
    };
    for (const auto& c : cases) {
        const AssetInfo* a = m.Find(c.location);
        ASSERT_NE(a, nullptr) << c.location;
        EXPECT_EQ(a->kind, c.kind) << c.location;
        EXPECT_EQ(a->type, c.type) << c.location;
    }
    EXPECT_EQ(m.assets.size(), 6u);   // hidden files are not part of the package
    EXPECT_EQ(m.bundles.size(), 4u);  // one bundle per folder
    EXPECT_EQ(m.Find("Assets/Cfg/List")->bundle, m.Find("Assets/Cfg/Plain")->bundle);
    for (auto& b : m.bundles) EXPECT_EQ(HashBytes(ReadFile(r.versionDir / b.name)), b.hash);
    EXPECT_EQ(ReadFile(dir.Path() / "cdn/DefaultPackage/DefaultPackage.version"), "1.0.0\n");

    dir.Write(src / "Assets/Text/readme.bytes", "clash");   // also "Assets/Text/readme"
    EXPECT_THROW(Build("1.0.1", false), std::runtime_error);
    fs::remove(src / "Assets/Text/readme.bytes");
    dir.Write(src / "Assets/Cfg/Broken.json", "{not json");
    EXPECT_THROW(Build("1.0.2", false), std::runtime_error);
    fs::remove(src / "Assets/Cfg/Broken.json");
    EXPECT_THROW(Build("../1.0.3", false), std::runtime_error);
}

// The transfer layer ends a try that receives no byte for its own stall limit, without
// waiting for the watchdog of the patch step above it: the file fails with a time-out and
// never reaches the cache.
TEST_F(PackageTest, ATransferWithoutBytesForTheStallLimitFailsItsTry) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    AssetSettings s = Settings();
    s.stallTimeoutSeconds = 1;
    AssetManager::Initialize(s);
    const std::string stalled = v1.manifest.bundles[0].name;
    Fault stall;
    stall.delivery.stallAfterBytes = 10;
    stall.delivery.stallSeconds = 120;   // far past the wait of Await
    server.SetFault(BundlePath("1.0.0", stalled), stall);

    auto p = InitHost("1.0.0");
    Await(p->UpdatePackageManifestAsync("1.0.0"));
    auto d = p->CreateResourceDownloader(10, 1);
    std::vector<DownloadError> errors;
    d->SetErrorCallback([&](const DownloadError& e) { errors.push_back(e); });
    d->BeginDownload();
    Await(d);
    for (int i = 0; i < 3; ++i) player->Step(1.0 / 60);
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].FileName, stalled);
    EXPECT_NE(errors[0].Error.find("timed out"), std::string::npos) << errors[0].Error;
    EXPECT_EQ(server.Count(BundlePath("1.0.0", stalled)), 1);
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / stalled));
    EXPECT_EQ(d->CurrentDownloadCount(), d->TotalDownloadCount() - 1);
}

// The manifest and its signature are fetched with limits of their own (a signature file holds
// 128 hex digits): a reply past its limit fails with the limit named, refused from its
// announced length before any of its body, and an endless one after about its limit's bytes.
TEST_F(PackageTest, ManifestAndSignatureRepliesPastTheirLimitsAreRefused) {
    WriteSource(1);
    Build("1.0.0", false);
    constexpr std::uint64_t kManifestLimit = 1 << 20;
    AssetSettings s = Settings();
    s.maxManifestBytes = kManifestLimit;
    AssetManager::Initialize(s);
    const std::string mName = Manifest::FileName("DefaultPackage", "1.0.0");
    const std::string sName = Manifest::SignatureFileName("DefaultPackage", "1.0.0");
    const std::string goodSig = ReadFile(dir.Path() / "cdn/DefaultPackage/1.0.0" / sName);
    hostile::EndlessServer endless;
    // Headers with the length, then nothing: only a refusal from the length ends these soon.
    const testsupport::Delivery held{.stallAfterBytes = 0, .stallSeconds = 600};
    server.Route("/held/" + mName, {.body = std::string(kManifestLimit + 1, ' '), .delivery = held});
    server.Route("/held/" + sName, {.body = std::string(kMaxSignatureFileBytes + 1, ' '), .delivery = held});
    server.Route("/padded/" + sName, {.body = goodSig + std::string(300 << 10, ' ')});

    // Each file from a host of its own.
    struct SplitRemote : IRemoteAddresses {
        std::string manifestBase, signatureBase, signatureName;
        std::string MainAddress(const std::string& f) override {
            return (f == signatureName ? signatureBase : manifestBase) + "/" + f;
        }
        std::string FallbackAddress(const std::string& f) override { return MainAddress(f); }
    };
    const std::string cdn = server.Url("/cdn/DefaultPackage/1.0.0");
    struct Case { const char* what; std::string manifestBase, signatureBase; std::uint64_t limit; };
    const Case cases[] = {
        {"endless manifest", endless.Url("/m"), cdn, kManifestLimit},
        {"endless signature", cdn, endless.Url("/s"), kMaxSignatureFileBytes},
        {"manifest announced too long", server.Url("/held"), cdn, kManifestLimit},
        {"signature announced too long", cdn, server.Url("/held"), kMaxSignatureFileBytes},
        {"valid signature followed by blanks", cdn, server.Url("/padded"), kMaxSignatureFileBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto remote = std::make_shared<SplitRemote>();
        remote->manifestBase = c.manifestBase;
        remote->signatureBase = c.signatureBase;
        remote->signatureName = sName;
        const std::size_t sentBefore = endless.BytesSent();
        auto p = AssetManager::TryGetPackage("DefaultPackage");
        if (!p) p = AssetManager::CreatePackage("DefaultPackage");
        HostPlayModeParameters params;
        params.cacheFileSystem = FileSystemParameters::Cache(remote);
        Await(p->InitializeAsync(params));
        auto update = p->UpdatePackageManifestAsync("1.0.0");
        Await(update);
        EXPECT_EQ(update->Status(), OperationStatus::Failed);
        const std::string limit = fmt::format("reply longer than the {} bytes this file may have", c.limit);
        EXPECT_NE(update->Error().find(limit), std::string::npos) << update->Error();
        // Two tries (main and fall-back address), each ended near the limit: what the server
        // got into the connection before it was dropped is far below the old 512 MiB.
        EXPECT_LT(endless.BytesSent() - sentBefore, std::size_t{64} << 20);
        EXPECT_FALSE(fs::exists(CacheDir() / "manifests" / mName));
        EXPECT_EQ(p->GetPackageVersion(), "");
    }
}
