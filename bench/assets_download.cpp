// One download run of the resource downloader, for bench/run_assets.sh:
//   bench_assets_download --base URL --version V --pubkey HEX --persistent DIR [--package P]
// initialises the package in host mode with an empty cache under DIR, updates the manifest
// of version V from URL (main and fall-back address alike), downloads every bundle with 10
// transfers at once and 3 tries per file, and prints one line:
//   download_seconds=S durable_seconds=D files=N bytes=B total_seconds=T
// where S runs from BeginDownload to the downloader's end as the frame loop sees it (every
// file verified and renamed into the cache), D to the moment the batch is on the disk (the
// flush behind the download done and its journal gone), and T from the start of the program.
//
// The floor it is measured against, the same files copied locally with no network:
//   bench_assets_download --copy-from DIR --copy-to DIR
// copies every regular file of DIR into DIR2 (read and write in 256 KiB pieces, one file
// after the other) and flushes the file system, printing
//   copy_seconds=S files=N bytes=B
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "engine/application.h"
#include "engine/player.h"
#include "runtime/runtime.h"

using namespace assets;

namespace {

struct Remote : IRemoteAddresses {
    std::string base;
    explicit Remote(std::string b) : base(std::move(b)) {}
    std::string MainAddress(const std::string& f) override { return base + "/" + f; }
    std::string FallbackAddress(const std::string& f) override { return base + "/" + f; }
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

template <class Op>
bool Run(engine::Player& player, const std::shared_ptr<Op>& op, double limitSeconds) {
    double end = Now() + limitSeconds;
    while (!op->IsDone() && Now() < end) {
        player.RunFrame();
        if (!op->IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return op->IsDone();
}

// The floor: a plain copy of the same files and one flush of the file system.
int Copy(const std::string& from, const std::string& to) {
    ::mkdir(to.c_str(), 0755);
    double begin = Now();
    DIR* d = ::opendir(from.c_str());
    if (!d) {
        std::fprintf(stderr, "cannot open %s\n", from.c_str());
        return 1;
    }
    std::vector<char> buffer(256 * 1024);
    long long bytes = 0;
    int files = 0;
    while (dirent* e = ::readdir(d)) {
        std::string src = from + "/" + e->d_name;
        struct stat st;
        if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open((to + "/" + e->d_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0) {
            std::fprintf(stderr, "cannot copy %s\n", src.c_str());
            return 1;
        }
        for (ssize_t k; (k = ::read(in, buffer.data(), buffer.size())) > 0;) {
            if (::write(out, buffer.data(), static_cast<size_t>(k)) != k) {
                std::fprintf(stderr, "cannot write a copy of %s\n", src.c_str());
                return 1;
            }
            bytes += k;
        }
        ::close(in);
        ::close(out);
        files++;
    }
    ::closedir(d);
    int dirfd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(dirfd);
    ::close(dirfd);
    std::printf("copy_seconds=%.4f files=%d bytes=%lld\n", Now() - begin, files, bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double start = Now();
    runtime::Runtime runtime;   // the services, for the whole run
    std::string base, version, pubkey, persistent, package = "DefaultPackage", copyFrom, copyTo;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--base") base = next();
        else if (a == "--version") version = next();
        else if (a == "--pubkey") pubkey = next();
        else if (a == "--persistent") persistent = next();
        else if (a == "--package") package = next();
        else if (a == "--copy-from") copyFrom = next();
        else if (a == "--copy-to") copyTo = next();
    }
    if (!copyFrom.empty() && !copyTo.empty()) return Copy(copyFrom, copyTo);
    if (base.empty() || version.empty() || pubkey.empty() || persistent.empty()) {
        std::printf("bench_assets_download is run by bench/run_assets.sh\n");
        return 0;
    }
    engine::Player player;
    engine::Application::SetPersistentDataPath(persistent);
    engine::Application::SetStreamingAssetsPath(persistent + "/streaming");
    AssetSettings settings;
    settings.manifestPublicKey = pubkey;
    AssetManager::Initialize(settings);
    auto p = AssetManager::CreatePackage(package);
    HostPlayModeParameters params;
    params.cacheFileSystem = FileSystemParameters::Cache(std::make_shared<Remote>(base));
    auto init = p->InitializeAsync(params);
    auto update = Run(player, init, 30) ? p->UpdatePackageManifestAsync(version) : nullptr;
    if (!update || !Run(player, update, 30) || update->Status() != OperationStatus::Succeed) {
        std::fprintf(stderr, "manifest update failed: %s\n", update ? update->Error().c_str() : init->Error().c_str());
        return 1;
    }
    auto d = p->CreateResourceDownloader(10, 3);
    double begin = Now();
    d->BeginDownload();
    if (!Run(player, d, 300) || d->Status() != OperationStatus::Succeed) {
        std::fprintf(stderr, "download failed: %s\n", d->Error().c_str());
        return 1;
    }
    double done = Now();
    // Durable once the flush behind the batch has run and taken the journal away.
    const std::string journal = persistent + "/Packages/" + package + "/bundles/.unsynced";
    struct stat st;
    while (::lstat(journal.c_str(), &st) == 0 && Now() < done + 60) std::this_thread::sleep_for(std::chrono::microseconds(100));
    double durable = Now();
    std::printf("download_seconds=%.4f durable_seconds=%.4f files=%d bytes=%lld total_seconds=%.4f\n", done - begin,
                durable - begin, d->TotalDownloadCount(), static_cast<long long>(d->TotalDownloadBytes()), durable - start);
    AssetManager::Destroy();
    return 0;
}
