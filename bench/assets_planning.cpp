// Start-up planning and per-frame cost of the asset manager, against a plain nlohmann parse
// of the same manifest text measured in the same run.
//
// A package of 100,000 assets in 20,000 bundles (13.3 MB of manifest JSON), its signed
// manifest in the cache as a previous run left it, and half of its bundles already cached.
//   BM_PlainNlohmannParse   nlohmann::json::parse of the manifest text (the baseline)
//   BM_Planning             host-mode initialisation (read, verify the signature, parse) and
//                           the download list against the half-filled cache, through the API
//   BM_FirstRunPlanning     the same against a cache that holds no bundle yet
//   BM_ManifestParse / BM_ManifestDigest   the two halves of the verification, alone (the
//                           digest on one thread; the planning hashes beside the parse)
//   BM_ManagerFrame         AssetManager::Update with that package active, a long-running
//                           game operation (as the patch operation is) and no download
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets/assets.h"
#include "assets/builder.h"
#include "core/file.h"
#include "engine/application.h"
#include "runtime/runtime.h"

namespace fs = std::filesystem;
using namespace assets;

namespace {

constexpr int kBundles = 20'000;
constexpr int kAssets = 100'000;

struct NoRemote : IRemoteAddresses {
    std::string MainAddress(const std::string& f) override { return "http://127.0.0.1:9/" + f; }
    std::string FallbackAddress(const std::string& f) override { return "http://127.0.0.1:9/" + f; }
};

struct World {
    fs::path root;
    std::string text;
    KeyPair keys = GenerateKeyPair();

    World() {
        root = fs::temp_directory_path() / fmt::format("quorv-bench-planning-{}", ::getpid());
        fs::remove_all(root);
        Manifest m;
        m.package = "DefaultPackage";
        m.version = "1.4.20";
        m.bundles.reserve(kBundles);
        for (int i = 0; i < kBundles; ++i) {
            BundleInfo b;
            b.hash = HashBytes(std::to_string(i));
            b.name = ToHex(b.hash.data(), 16) + ".bundle";
            b.size = 1024 + static_cast<std::uint64_t>(i % 61) * 1000;
            m.bundles.push_back(std::move(b));
        }
        m.assets.reserve(kAssets);
        for (int i = 0; i < kAssets; ++i)
            m.AddAsset(fmt::format("Assets/Art/Characters/hero_{:05}/Prefabs/part_{}.prefab", i / 5, i % 5), "",
                       static_cast<std::uint32_t>(i / 5), AssetKind::Text);
        m.BuildIndex();
        text = m.Serialize();
        fs::path cache = root / "persistent/Packages/DefaultPackage";
        fs::create_directories(cache / "manifests");
        fs::create_directories(cache / "bundles");
        core::WriteFileAtomically(cache / "manifests" / Manifest::FileName(m.package, m.version), text);
        core::WriteFileAtomically(cache / "manifests" / Manifest::SignatureFileName(m.package, m.version),
                        ToHex(SignDigest(ManifestDigest(text), keys.secretKey)));
        core::WriteFileAtomically(cache / "active.version", m.version);
        for (int i = 0; i < kBundles; i += 2) {   // half of the bundles are on the device
            fs::path f = cache / "bundles" / m.bundles[i].name;
            int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(m.bundles[i].size)) != 0) std::abort();
            ::close(fd);
        }
        engine::Application::SetStreamingAssetsPath((root / "streaming").string());
        engine::Application::SetPersistentDataPath((root / "persistent").string());
        AssetSettings s;
        s.manifestPublicKey = ToHex(keys.publicKey);
        AssetManager::Initialize(s);
    }
    ~World() {
        AssetManager::Destroy();
        fs::remove_all(root);
    }

    std::shared_ptr<Package> Plan(int& toDownload) {
        auto p = AssetManager::TryGetPackage("DefaultPackage");
        if (!p) p = AssetManager::CreatePackage("DefaultPackage");
        HostPlayModeParameters params;
        params.cacheFileSystem = FileSystemParameters::Cache(std::make_shared<NoRemote>());
        auto init = p->InitializeAsync(params);
        // Polled as a frame loop would, without giving the processor away once it is done.
        for (AssetManager::Update(); !init->IsDone(); AssetManager::Update()) std::this_thread::yield();
        if (init->Status() != OperationStatus::Succeed) throw std::runtime_error(init->Error());
        toDownload = p->CreateResourceDownloader(10, 3)->TotalDownloadCount();
        return p;
    }
};

// Made on first use and dropped at the end of main, before the runtime ends.
std::unique_ptr<World>& WorldHolder() {
    static std::unique_ptr<World> w;
    return w;
}
World& W() {
    auto& w = WorldHolder();
    if (!w) w = std::make_unique<World>();
    return *w;
}

void BM_PlainNlohmannParse(benchmark::State& state) {
    const std::string& text = W().text;
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_PlainNlohmannParse)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void RunPlanning(benchmark::State& state, int expectedDownloads) {
    int toDownload = 0;
    AssetSettings settings = AssetManager::Settings();
    for (auto _ : state) {
        // Every iteration is a cold start: the previous run's package is dropped untimed.
        state.PauseTiming();
        AssetManager::Destroy();
        AssetManager::Initialize(settings);
        state.ResumeTiming();
        auto p = W().Plan(toDownload);
        benchmark::DoNotOptimize(p);
    }
    if (toDownload != expectedDownloads) state.SkipWithError("unexpected download list");
    state.counters["toDownload"] = toDownload;
}

void BM_Planning(benchmark::State& state) { RunPlanning(state, kBundles / 2); }
BENCHMARK(BM_Planning)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same on a first run: the manifest is cached, no bundle is yet.
void BM_FirstRunPlanning(benchmark::State& state) {
    const fs::path bundles = W().root / "persistent/Packages/DefaultPackage/bundles";
    const fs::path held = bundles.string() + ".held";
    fs::rename(bundles, held);
    fs::create_directory(bundles);
    RunPlanning(state, kBundles);
    fs::remove_all(bundles);
    fs::rename(held, bundles);
}
BENCHMARK(BM_FirstRunPlanning)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_ManifestParse(benchmark::State& state) {
    for (auto _ : state) {
        auto m = Manifest::Parse(W().text);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ManifestParse)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_ManifestDigest(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ManifestDigest(W().text));
}
BENCHMARK(BM_ManifestDigest)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

struct Forever : GameAsyncOperation {
    int updates = 0;
    void OnStart() override {}
    void OnUpdate() override { ++updates; }
    void OnAbort() override {}
};

void BM_ManagerFrame(benchmark::State& state) {
    int toDownload = 0;
    auto p = W().Plan(toDownload);
    AssetManager::SetDefaultPackage(p);
    auto op = std::make_shared<Forever>();
    AssetManager::StartOperation(op);
    AssetManager::Update();
    for (auto _ : state) AssetManager::Update();
    op->Abort();
    AssetManager::Update();
    state.counters["bundles"] = static_cast<double>(p->ActiveManifest()->bundles.size());
}
BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    runtime::Runtime runtime;   // the services, for the whole run
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WorldHolder().reset();
    return 0;
}
