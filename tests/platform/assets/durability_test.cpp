// What reaches the disk, and in which order. This program's own fsync and syncfs stand in
// front of the C library's for the asset layer's calls: they note what is being flushed (a
// file's path and size; a folder's entries, its journal and the bytes then in the part
// files beside it), then flush it for real. syncfs can be held back, to see what the cache
// looks like while the disk has not caught up.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "assets/builder.h"
#include "support/loopback_server.h"
#include "test_package.h"

namespace {

namespace fs = std::filesystem;

struct Flush {
    bool wholeFileSystem = false;   // syncfs
    std::string path;
    std::uint64_t size = 0;
    std::set<std::string> entries;  // of a folder
    std::string journal;            // of a folder that has one
    std::uint64_t partBytes = 0;    // in "../downloads" of a folder
};

struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Flush> flushes;
    bool holdSyncfs = false;
};
Recorder& Rec() {
    static Recorder r;
    return r;
}

Flush Describe(int fd) {
    Flush f;
    char link[4096];
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n > 0) f.path.assign(link, static_cast<std::size_t>(n));
    struct stat st;
    if (::fstat(fd, &st) != 0) return f;
    f.size = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode) || f.path.empty()) return f;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(f.path, ec)) f.entries.insert(e.path().filename().string());
    if (f.entries.count(".unsynced")) f.journal = assets::ReadFile(fs::path(f.path) / ".unsynced");
    for (const auto& e : fs::directory_iterator(fs::path(f.path).parent_path() / "downloads", ec))
        f.partBytes += e.is_regular_file(ec) ? e.file_size(ec) : 0;
    return f;
}

void Record(Flush f) {
    std::lock_guard lock(Rec().m);
    Rec().flushes.push_back(std::move(f));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    Record(Describe(fd));
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" __attribute__((visibility("default"))) int syncfs(int fd) {
    Flush f = Describe(fd);
    f.wholeFileSystem = true;
    Record(std::move(f));
    {
        std::unique_lock lock(Rec().m);
        Rec().cv.wait_for(lock, std::chrono::seconds(20), [] { return !Rec().holdSyncfs; });
    }
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace {

using namespace assets;

class DurabilityTest : public assets_test::PackageFixture {
protected:
    testsupport::LoopbackServer server;
    std::shared_ptr<Package> package;
    HostPlayModeParameters params;

    void SetUp() override {
        PackageFixture::SetUp();
        server.ServeFolder("/cdn", dir.Path() / "cdn");
        const std::string base = server.Url("/cdn/DefaultPackage/1.0.0");
        params.cacheFileSystem = FileSystemParameters::Cache(std::make_shared<assets_test::Remote>(base, base));
        std::lock_guard lock(Rec().m);
        Rec().flushes.clear();
        Rec().holdSyncfs = false;
    }
    void TearDown() override {
        HoldFlush(false);
        WaitJournalGone();
        PackageFixture::TearDown();
    }
    void HoldFlush(bool hold) {
        ioTime = hold ? testsupport::IoTime::Passes : testsupport::IoTime::Stops;   // a held flush is I/O in flight
        {
            std::lock_guard lock(Rec().m);
            Rec().holdSyncfs = hold;
        }
        Rec().cv.notify_all();
    }
    std::vector<Flush> Seen() {
        std::lock_guard lock(Rec().m);
        return Rec().flushes;
    }
    fs::path Bundles() const { return CacheDir() / "bundles"; }
    fs::path Journal() const { return Bundles() / ".unsynced"; }
    // The flush behind a download runs on a worker: a bounded wait for it.
    template <class Pred>
    static bool WaitFor(Pred done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    }
    bool WaitJournalGone() {
        return WaitFor([&] { return !fs::exists(Journal()); });
    }
    void Initialize() {
        auto init = package->InitializeAsync(params);
        Await(init);
        ASSERT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
    }
    // Initialises, updates to 1.0.0 and downloads what is missing; returns the file count.
    int DownloadAll() {
        if (!package) package = AssetManager::CreatePackage("DefaultPackage");
        Initialize();
        auto update = package->UpdatePackageManifestAsync("1.0.0");
        Await(update);
        EXPECT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
        auto d = package->CreateResourceDownloader(10, 3);
        d->BeginDownload();
        Await(d);
        EXPECT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
        return d->TotalDownloadCount();
    }
    static std::string Canonical(const fs::path& p) { return fs::weakly_canonical(p).string(); }
};

}  // namespace

// The journal of a download, listing every file it may write, is on the disk before the
// first byte is; the download reports its end without waiting for the disk; the journal
// stays until the file system has been flushed, and goes after. The manifest the update
// keeps in the cache is flushed with its folder.
TEST_F(DurabilityTest, JournalCoversADownloadUntilTheFileSystemIsFlushed) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    HoldFlush(true);
    ASSERT_EQ(DownloadAll(), static_cast<int>(v1.manifest.bundles.size()));
    // Reported while the flush is held back: the journal still covers every file.
    EXPECT_TRUE(fs::exists(Journal()));
    for (const auto& b : v1.manifest.bundles) EXPECT_TRUE(fs::exists(Bundles() / b.name)) << b.name;
    HoldFlush(false);
    ASSERT_TRUE(WaitJournalGone()) << "the journal stayed after the flush";
    const std::string bundles = Canonical(Bundles());
    // Its removal is flushed next, on the same worker.
    WaitFor([&] {
        auto seen = Seen();
        return !seen.empty() && seen.back().path == bundles && !seen.back().entries.count(".unsynced");
    });

    const std::vector<Flush> seen = Seen();
    std::size_t journalFlushed = seen.size(), syncfsAt = seen.size(), clearedAt = seen.size();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Flush& f = seen[i];
        if (f.path != bundles) continue;
        bool hasJournal = f.entries.count(".unsynced") > 0;
        if (!f.wholeFileSystem && hasJournal && journalFlushed == seen.size()) journalFlushed = i;
        if (f.wholeFileSystem && syncfsAt == seen.size()) syncfsAt = i;
        if (!f.wholeFileSystem && !hasJournal && syncfsAt < i) clearedAt = i;
    }
    ASSERT_LT(journalFlushed, seen.size()) << "the journal's name was not flushed with its folder";
    const Flush& first = seen[journalFlushed];
    EXPECT_EQ(first.partBytes, 0u) << "bytes were downloaded before the journal was on the disk";
    for (const auto& b : v1.manifest.bundles) {
        EXPECT_NE(first.journal.find(b.name + "\n"), std::string::npos) << b.name << " is not in the journal";
        EXPECT_EQ(first.entries.count(b.name), 0u) << b.name << " was there before the journal";
    }
    bool journalBytesFlushed = false;
    for (std::size_t i = 0; i < journalFlushed; ++i)
        journalBytesFlushed |= seen[i].path.rfind(bundles + "/.unsynced.tmp", 0) == 0 && seen[i].size > 0;
    EXPECT_TRUE(journalBytesFlushed) << "the journal's bytes were not flushed before its name";

    ASSERT_LT(syncfsAt, seen.size()) << "the file system was not flushed after the download";
    EXPECT_GT(syncfsAt, journalFlushed);
    EXPECT_TRUE(seen[syncfsAt].entries.count(".unsynced"));
    for (const auto& b : v1.manifest.bundles) EXPECT_TRUE(seen[syncfsAt].entries.count(b.name)) << b.name;
    EXPECT_LT(clearedAt, seen.size()) << "the journal's removal was not flushed after the file system";

    const std::string manifests = Canonical(CacheDir() / "manifests");
    const std::string manifestName = Manifest::FileName("DefaultPackage", "1.0.0");
    bool manifestFlushed = false, manifestFolderFlushed = false;
    for (const auto& f : seen) {
        manifestFlushed |= f.path.rfind(manifests + "/" + manifestName + ".tmp", 0) == 0 && f.size > 0;
        manifestFolderFlushed |= f.path == manifests && f.entries.count(manifestName) > 0;
    }
    EXPECT_TRUE(manifestFlushed);
    EXPECT_TRUE(manifestFolderFlushed);
}

// A journal left by a run that ended before its flush: opening the cache checks every file
// it lists against the active manifest. One of the right size with other bytes goes, and is
// downloaded again; one that verifies stays; one the manifest does not know goes; a name
// that is not a plain file name touches nothing outside the folder.
TEST_F(DurabilityTest, LeftoverJournalMakesItsFilesVerifiedWhenTheCacheOpens) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    DownloadAll();
    ASSERT_TRUE(WaitJournalGone());
    ASSERT_GE(v1.manifest.bundles.size(), 2u);
    const BundleInfo* big = &v1.manifest.bundles[0];
    for (const auto& b : v1.manifest.bundles)
        if (b.size > big->size) big = &b;
    const BundleInfo* good = big == &v1.manifest.bundles[0] ? &v1.manifest.bundles[1] : &v1.manifest.bundles[0];

    std::string bytes = ReadFile(Bundles() / big->name);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    dir.Write(Bundles() / big->name, bytes);   // the right size, other bytes
    dir.Write(Bundles() / "stray.bundle", "left over");
    dir.Write(Journal(), big->name + "\n" + good->name + "\nstray.bundle\nmissing.bundle\n../active.version\n");

    Initialize();
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_FALSE(fs::exists(Bundles() / big->name));
    EXPECT_FALSE(fs::exists(Bundles() / "stray.bundle"));
    EXPECT_TRUE(fs::exists(Bundles() / good->name));
    EXPECT_TRUE(fs::exists(CacheDir() / "active.version"));
    ASSERT_EQ(package->GetPackageVersion(), "1.0.0");

    auto d = package->CreateResourceDownloader(10, 3);
    EXPECT_EQ(d->TotalDownloadCount(), 1);
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    EXPECT_TRUE(HashBytes(ReadFile(Bundles() / big->name)) == big->hash) << "the file came back with other bytes";
}

// Clearing the cache while a finished download's flush is still to come leaves its journal:
// the files it lists are not yet known to be on the disk.
TEST_F(DurabilityTest, ClearingTheCacheLeavesAJournalWhoseFlushIsPending) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    HoldFlush(true);
    ASSERT_EQ(DownloadAll(), static_cast<int>(v1.manifest.bundles.size()));
    ASSERT_TRUE(fs::exists(Journal()));
    dir.Write(Bundles() / "0123stale.bundle", "old");
    for (auto mode : {ClearCacheMode::ClearUnusedBundleFiles, ClearCacheMode::ClearAllBundleFiles}) {
        auto clear = package->ClearCacheFilesAsync(mode);
        Await(clear);
        EXPECT_EQ(clear->Status(), OperationStatus::Succeed) << clear->Error();
        EXPECT_TRUE(fs::exists(Journal())) << "the clear removed the journal before the flush";
    }
    EXPECT_FALSE(fs::exists(Bundles() / "0123stale.bundle"));
    HoldFlush(false);
    EXPECT_TRUE(WaitJournalGone());
}
