// A cache folder that the device's disk holds in any shape: links, folders and FIFOs where
// files belong, partial files of a stopped download, corrupted bundles, and manifests whose
// sizes do not add up. Real folders, a real loopback host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "assets/assets.h"
#include "assets/builder.h"
#include "core/file.h"
#include "support/loopback_server.h"
#include "test_package.h"

namespace fs = std::filesystem;
using namespace assets;
using assets_test::Remote;

namespace {

class HostileCacheTest : public assets_test::HostedPackageFixture {
protected:
    std::string HostPath(const std::string& name) const { return "/cdn/DefaultPackage/1.0.0/" + name; }
    fs::path HostFile(const std::string& name) const { return dir.Path() / "cdn/DefaultPackage/1.0.0" / name; }
    fs::path Outside() const { return dir.Path() / "outside"; }
    const BundleInfo& BundleOf(const BuildResult& built, const std::string& location) const {
        return built.manifest.bundles[built.manifest.Find(location)->bundle];
    }
    // Every bundle of the build is in the cache as a regular file with the manifest's bytes.
    void ExpectCacheHoldsEveryBundle(const BuildResult& built) const {
        for (const auto& b : built.manifest.bundles) {
            const fs::path file = CacheDir() / "bundles" / b.name;
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << b.name;
            EXPECT_EQ(HashBytes(ReadFile(file)), b.hash) << b.name;
        }
    }
    // Every file below the outside folder with the size and hash of its bytes, to see that
    // nothing changed there.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(Outside()))
            if (e.is_regular_file()) {
                const std::string bytes = ReadFile(e.path());
                files[fs::relative(e.path(), Outside()).string()] =
                    std::to_string(bytes.size()) + " bytes, " + ToHex(HashBytes(bytes));
            }
        return files;
    }
};

}  // namespace

// Each odd entry is put in the cache before the client starts; the download replaces it with the
// real file, and nothing outside the cache is read as a bundle or written.
TEST_F(HostileCacheTest, OddEntriesInTheCacheAreReplacedNeverWrittenThrough) {
    WriteSource(1);
    const BuildResult built = Build("1.0.0", false);
    const BundleInfo& big = BundleOf(built, "Assets/Big/blob");
    const int all = static_cast<int>(built.manifest.bundles.size());

    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const fs::path bundles = CacheDir() / "bundles", downloads = CacheDir() / "downloads";
    const fs::path victim = Outside() / "victim";
    const Case cases[] = {
        {"partial file is a link to a file outside",
         [&] { fs::create_symlink(victim, downloads / (big.name + ".part")); }},
        {"bundle is a link to an outside file of the bundle's size",
         [&] {
             core::WriteFileAtomically(Outside() / "same-size", std::string(big.size, 'x'));
             fs::create_symlink(Outside() / "same-size", bundles / big.name);
         }},
        {"bundle is a folder", [&] { fs::create_directories(bundles / big.name / "inner"); }},
        {"partial file is a FIFO", [&] { ASSERT_EQ(::mkfifo((downloads / (big.name + ".part")).c_str(), 0644), 0); }},
        {"downloads folder is a link to a folder outside",
         [&] {
             fs::remove_all(downloads);
             fs::create_directories(Outside() / "dl");
             fs::create_directory_symlink(Outside() / "dl", downloads);
         }},
        {"bundles folder is a link to a folder outside",
         [&] {
             fs::remove_all(bundles);
             fs::create_directories(Outside() / "bd");
             fs::create_directory_symlink(Outside() / "bd", bundles);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssetManager::Destroy();
        AssetManager::Initialize(Settings());
        fs::remove_all(dir.Path() / "persistent");
        fs::remove_all(Outside());
        fs::create_directories(bundles);
        fs::create_directories(downloads);
        fs::create_directories(Outside());
        core::WriteFileAtomically(victim, "not a bundle");
        c.plant();
        const auto before = Snapshot();

        auto p = InitAndUpdate();
        auto d = p->CreateResourceDownloader(10, 3);
        EXPECT_EQ(d->TotalDownloadCount(), all);
        d->BeginDownload();
        Await(d);
        EXPECT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
        ExpectCacheHoldsEveryBundle(built);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(bundles)));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(downloads)));
        EXPECT_EQ(Snapshot(), before);
        // The download's journal goes behind its end, on a worker: the folder is not removed under it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::exists(fs::symlink_status(bundles / ".unsynced")) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A cached bundle that is a link is not read through: the load removes it, fetches the file from
// the host into the cache and loads that.
TEST_F(HostileCacheTest, CachedBundleThatIsALinkIsFetchedAgainWhenLoaded) {
    WriteSource(1);
    const BuildResult built = Build("1.0.0", false);
    const BundleInfo& game = BundleOf(built, "Assets/HotDlls/Game.dll");
    fs::create_directories(Outside());
    fs::create_directories(CacheDir() / "bundles");
    fs::copy_file(HostFile(game.name), Outside() / "copy");
    fs::create_symlink(Outside() / "copy", CacheDir() / "bundles" / game.name);

    auto p = InitAndUpdate();
    server.ResetCounts();
    auto text = p->LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll");
    Await(text);
    ASSERT_EQ(text->Status(), OperationStatus::Succeed) << text->Error();
    EXPECT_EQ(text->GetAssetObject<TextAsset>()->bytes(), assets_test::GameDllBytes(1));
    EXPECT_EQ(server.Count(HostPath(game.name)), 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(CacheDir() / "bundles" / game.name)));
}

// A corrupted cached bundle of the right size fails its load and goes; the next load fetches it
// from the host, keeps it in the cache, and a third load reads the cache without a request. A
// host that sends wrong bytes meanwhile gets nothing into the cache.
TEST_F(HostileCacheTest, CorruptedCachedBundleFailsItsLoadAndTheNextLoadFetchesIt) {
    WriteSource(1);
    const BuildResult built = Build("1.0.0", false);
    const BundleInfo& game = BundleOf(built, "Assets/HotDlls/Game.dll");
    auto p = InitAndUpdate();
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    const fs::path cached = CacheDir() / "bundles" / game.name;
    std::string bytes = ReadFile(cached);
    bytes[bytes.size() / 2] ^= 0x40;
    core::WriteFileAtomically(cached, bytes);
    server.ResetCounts();

    auto load = [&] {
        auto h = p->LoadAssetAsync<TextAsset>("Assets/HotDlls/Game.dll");
        Await(h);
        return h;
    };
    auto first = load();
    EXPECT_EQ(first->Status(), OperationStatus::Failed);
    EXPECT_NE(first->Error().find("does not match the manifest"), std::string::npos) << first->Error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(cached)));
    EXPECT_EQ(server.Count(HostPath(game.name)), 0);

    server.SetFault(HostPath(game.name), {.delivery = {.corruptAt = 3}, .times = 1});
    auto lying = load();
    EXPECT_EQ(lying->Status(), OperationStatus::Failed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(cached)));

    auto second = load();
    ASSERT_EQ(second->Status(), OperationStatus::Succeed) << second->Error();
    EXPECT_EQ(second->GetAssetObject<TextAsset>()->bytes(), assets_test::GameDllBytes(1));
    EXPECT_EQ(HashBytes(ReadFile(cached)), game.hash);
    EXPECT_EQ(server.Count(HostPath(game.name)), 2);

    auto third = load();
    EXPECT_EQ(third->Status(), OperationStatus::Succeed) << third->Error();
    EXPECT_EQ(server.Count(HostPath(game.name)), 2);
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
}

// After a stop with most of a large file in its partial file, a disk with room for the rest
// (but not for the whole file again) still downloads: only the bytes still to come count.
TEST_F(HostileCacheTest, SpaceCheckCountsOnlyTheBytesStillToCome) {
    WriteSource(1);
    constexpr std::size_t kHuge = 32u << 20;
    dir.Write(dir.Path() / "src/Assets/Huge/h.bytes", assets_test::Blob(kHuge));
    const BuildResult built = Build("1.0.0", false);
    const BundleInfo& huge = BundleOf(built, "Assets/Huge/h");
    auto p = InitAndUpdate();
    const std::string host = ReadFile(HostFile(huge.name));
    const std::size_t held = host.size() - 1024;
    core::WriteFileAtomically(CacheDir() / "downloads" / (huge.name + ".part"), host.substr(0, held));

    auto d = p->CreateResourceDownloader(10, 3);
    const auto total = static_cast<std::uint64_t>(d->TotalDownloadBytes());
    ASSERT_GT(total, held);
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(CacheDir().c_str(), &vfs), 0);
    const std::uint64_t available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    ASSERT_GT(available, total + (64u << 20)) << "the test needs some free disk space";
    // Half of the held bytes short of room for the whole download, half of them beyond room
    // for what is still to come: other writers on the disk meanwhile do not tip it either way.
    AssetSettings s = Settings();
    s.cacheReserveBytes = available - total + held / 2;
    AssetManager::Initialize(s);
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    ExpectCacheHoldsEveryBundle(built);
    bool resumed = false;
    for (const auto& r : server.Requests())
        if (r.path == HostPath(huge.name)) resumed |= r.range == "bytes=" + std::to_string(held) + "-";
    EXPECT_TRUE(resumed);
}

// A signed manifest whose sizes add up beyond a signed 64-bit total (2^63 + 2^63 + 4 MiB would
// wrap to 4 MiB) is refused like any malformed manifest, and nothing of it is kept.
TEST_F(HostileCacheTest, ManifestWhoseSizesOverflowTheTotalIsRefused) {
    WriteSource(1);
    BuildResult built = Build("1.0.0", false);
    Manifest m = built.manifest;
    ASSERT_GE(m.bundles.size(), 2u);
    m.bundles[0].size = std::uint64_t(1) << 63;
    m.bundles[1].size = (std::uint64_t(1) << 63) + (4u << 20);
    const std::string text = m.Serialize();
    core::WriteFileAtomically(HostFile(Manifest::FileName("DefaultPackage", "1.0.0")), text);
    core::WriteFileAtomically(HostFile(Manifest::SignatureFileName("DefaultPackage", "1.0.0")),
                    ToHex(SignDigest(ManifestDigest(text), keys.secretKey)));

    auto p = InitHost();
    auto update = p->UpdatePackageManifestAsync("1.0.0");
    Await(update);
    EXPECT_EQ(update->Status(), OperationStatus::Failed);
    EXPECT_NE(update->Error().find("64-bit"), std::string::npos) << update->Error();
    EXPECT_EQ(p->GetPackageVersion(), "");
    EXPECT_FALSE(fs::exists(CacheDir() / "manifests" / Manifest::FileName("DefaultPackage", "1.0.0")));
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadBytes(), 0);
}

// The download list counts a cached bundle as present only when it is a regular file of the
// manifest's size, whether the folder holds a few entries against a large manifest (it is
// listed first) or many (every bundle is looked up). Sizes differ per bundle, so the bytes
// to download tell which bundles are on the list.
TEST_F(HostileCacheTest, DownloadListCountsOnlyRegularFilesOfTheManifestsSize) {
    constexpr int kBundles = 400;
    Manifest m;
    m.package = "DefaultPackage";
    m.version = "1.0.0";
    for (int i = 0; i < kBundles; ++i)
        m.bundles.push_back({"b" + std::to_string(1000 + i) + ".bundle", 100u + static_cast<std::uint64_t>(i),
                             HashBytes(std::to_string(i))});
    m.AddAsset("Assets/A", "", 0, AssetKind::Text);
    m.BuildIndex();
    const std::string text = m.Serialize();
    const fs::path bundles = CacheDir() / "bundles";
    auto file = [&](int i) { return bundles / m.bundles[i].name; };
    auto sized = [&](const fs::path& path, std::uint64_t size) { core::WriteFileAtomically(path, std::string(size, 'x')); };

    struct Case {
        const char* what;
        int alsoPresent;   // bundles from 20 on with an even index are cached as well
    };
    for (const Case c : {Case{"a few entries", 0}, Case{"many entries", kBundles}}) {
        SCOPED_TRACE(c.what);
        AssetManager::Destroy();
        AssetManager::Initialize(Settings());
        fs::remove_all(dir.Path() / "persistent");
        fs::remove_all(Outside());
        fs::create_directories(CacheDir() / "manifests");
        fs::create_directories(bundles);
        fs::create_directories(Outside());
        core::WriteFileAtomically(CacheDir() / "manifests" / Manifest::FileName(m.package, m.version), text);
        core::WriteFileAtomically(CacheDir() / "manifests" / Manifest::SignatureFileName(m.package, m.version),
                        ToHex(SignDigest(ManifestDigest(text), keys.secretKey)));
        core::WriteFileAtomically(CacheDir() / "active.version", m.version + "\n");

        std::set<int> present;
        sized(file(0), m.bundles[0].size);
        present.insert(0);
        sized(file(1), m.bundles[1].size + 1);                                   // one byte long
        sized(file(2), m.bundles[2].size - 1);                                   // one byte short
        sized(Outside() / "same-size", m.bundles[3].size);
        fs::create_symlink(Outside() / "same-size", file(3));                    // a link to a file that fits
        fs::create_symlink(Outside() / "absent", file(4));                       // a dangling link
        fs::create_directories(file(5));                                         // a folder
        ASSERT_EQ(::mkfifo(file(6).c_str(), 0644), 0);                           // a FIFO
        sized(file(7), m.bundles[7].size);
        fs::create_hard_link(file(7), file(8).string() + ".tmp");
        fs::rename(file(8).string() + ".tmp", file(8));                          // bundle 7's bytes: the wrong size for 8
        present.insert(7);
        sized(bundles / "stray.bundle", 100);                                    // not in the manifest
        for (int i = 20; i < c.alsoPresent; i += 2) {
            sized(file(i), m.bundles[i].size);
            present.insert(i);
        }

        auto p = InitHost();
        ASSERT_EQ(p->GetPackageVersion(), "1.0.0");
        auto d = p->CreateResourceDownloader(10, 3);
        std::int64_t missingBytes = 0;
        for (int i = 0; i < kBundles; ++i)
            if (!present.count(i)) missingBytes += static_cast<std::int64_t>(m.bundles[i].size);
        EXPECT_EQ(d->TotalDownloadCount(), kBundles - static_cast<int>(present.size()));
        EXPECT_EQ(d->TotalDownloadBytes(), missingBytes);
    }
}
