// What reaches the disk, and in which order. This program's own fsync stands in front of the C
// library's for the asset layer's calls: it notes the file or folder being flushed, then
// flushes it for real. A flush through a descriptor that still reads as "<name>.part" with
// every byte written happened before the rename that makes <name> visible; a flush of the
// cache folder that already lists <name> happened after it.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/builder.h"
#include "support/loopback_server.h"
#include "test_package.h"

namespace {

struct Flush {
    std::string path;
    std::uint64_t size = 0;
    std::set<std::string> entries;   // of a folder
};

std::mutex& FlushMutex() {
    static std::mutex m;
    return m;
}
std::vector<Flush>& Flushes() {
    static std::vector<Flush> f;
    return f;
}

Flush Describe(int fd) {
    Flush f;
    char link[4096];
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n > 0) f.path.assign(link, static_cast<std::size_t>(n));
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        f.size = static_cast<std::uint64_t>(st.st_size);
        if (S_ISDIR(st.st_mode) && !f.path.empty())
            if (DIR* d = ::opendir(f.path.c_str())) {
                while (dirent* e = ::readdir(d)) f.entries.insert(e->d_name);
                ::closedir(d);
            }
    }
    return f;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    Flush f = Describe(fd);
    {
        std::lock_guard lock(FlushMutex());
        Flushes().push_back(std::move(f));
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;
using namespace assets;

class DurabilityTest : public assets_test::PackageFixture {
protected:
    testsupport::LoopbackServer server;
    void SetUp() override {
        PackageFixture::SetUp();
        server.ServeFolder("/cdn", dir.Path() / "cdn");
        std::lock_guard lock(FlushMutex());
        Flushes().clear();
    }
    std::vector<Flush> Seen() {
        std::lock_guard lock(FlushMutex());
        return Flushes();
    }
    static std::string Canonical(const fs::path& p) { return fs::weakly_canonical(p).string(); }
};

}  // namespace

// A downloaded file's bytes are flushed before its name appears in the cache, and the cache
// folder is flushed with the new names before the download reports its end; the manifest the
// update keeps in the cache is written the same way.
TEST_F(DurabilityTest, DownloadedFilesAreOnTheDiskBeforeTheyAreVisible) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    auto p = AssetManager::CreatePackage("DefaultPackage");
    HostPlayModeParameters params;
    const std::string base = server.Url("/cdn/DefaultPackage/1.0.0");
    params.cacheFileSystem = FileSystemParameters::Cache(std::make_shared<assets_test::Remote>(base, base));
    Await(p->InitializeAsync(params));
    auto update = p->UpdatePackageManifestAsync("1.0.0");
    Await(update);
    ASSERT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
    auto d = p->CreateResourceDownloader(10, 3);
    ASSERT_EQ(d->TotalDownloadCount(), static_cast<int>(v1.manifest.bundles.size()));
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();

    const std::vector<Flush> seen = Seen();
    const std::string bundles = Canonical(CacheDir() / "bundles");
    const std::string downloads = Canonical(CacheDir() / "downloads");
    for (const auto& b : v1.manifest.bundles) {
        bool flushedAsPart = false;
        for (const auto& f : seen)
            flushedAsPart |= f.path == downloads + "/" + b.name + ".part" && f.size == b.size;
        EXPECT_TRUE(flushedAsPart) << b.name << ": its bytes were not flushed before the rename";
    }
    bool folderFlushed = false;
    for (const auto& f : seen) {
        if (f.path != bundles) continue;
        bool all = true;
        for (const auto& b : v1.manifest.bundles) all &= f.entries.count(b.name) > 0;
        folderFlushed |= all;
    }
    EXPECT_TRUE(folderFlushed) << "the cache folder was not flushed after the renames";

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
