// One download run of the resource downloader, for bench/run_assets.sh:
//   bench_assets_download --base URL --version V --pubkey HEX --persistent DIR [--package P]
// initialises the package in host mode with an empty cache under DIR, updates the manifest
// of version V from URL (main and fall-back address alike), downloads every bundle with 10
// transfers at once and 3 tries per file, and prints one line:
//   download_seconds=S files=N bytes=B total_seconds=T
// where S runs from BeginDownload to the downloader's end as the frame loop sees it (every
// file verified and renamed into the cache) and T from the start of the program.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "assets/assets.h"
#include "engine/application.h"
#include "engine/player.h"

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

}  // namespace

int main(int argc, char** argv) {
    double start = Now();
    std::string base, version, pubkey, persistent, package = "DefaultPackage";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--base") base = next();
        else if (a == "--version") version = next();
        else if (a == "--pubkey") pubkey = next();
        else if (a == "--persistent") persistent = next();
        else if (a == "--package") package = next();
    }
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
    std::printf("download_seconds=%.4f files=%d bytes=%lld total_seconds=%.4f\n", done - begin, d->TotalDownloadCount(),
                static_cast<long long>(d->TotalDownloadBytes()), done - start);
    AssetManager::Destroy();
    return 0;
}
