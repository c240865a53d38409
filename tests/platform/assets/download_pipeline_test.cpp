// How the downloader hands received bytes to the disk: a file whose bytes wait for the
// workers holds its transfer instead of piling up in memory, and a part file that cannot be
// written fails its try with the reason and is resumed from what reached it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "assets/assets.h"
#include "assets/builder.h"
#include "assets/worker_pool.h"
#include "support/loopback_server.h"
#include "test_package.h"

namespace fs = std::filesystem;
using namespace assets;
using assets_test::Remote;

namespace {

class DownloadPipelineTest : public assets_test::HostedPackageFixture {
protected:
    static const BundleInfo& Largest(const BuildResult& built) {
        const BundleInfo* largest = &built.manifest.bundles.front();
        for (const auto& b : built.manifest.bundles)
            if (b.size > largest->size) largest = &b;
        return *largest;
    }
    std::vector<std::string> RangesAsked(const std::string& bundle) const {
        std::vector<std::string> ranges;
        for (const auto& r : server.Requests())
            if (r.path.find(bundle) != std::string::npos) ranges.push_back(r.range);
        return ranges;
    }
};

// Holds every worker of the asset manager until released.
class HeldWorkers {
public:
    HeldWorkers() {
        for (int i = 0; i < 16; ++i)   // at least as many as the pool has threads
            detail::WorkerPool::Instance().Post([gate = gate_] {
                std::unique_lock lock(gate->m);
                gate->cv.wait(lock, [&] { return gate->open; });
            }, 100);
    }
    ~HeldWorkers() { Release(); }
    void Release() {
        {
            std::lock_guard lock(gate_->m);
            gate_->open = true;
        }
        gate_->cv.notify_all();
    }
private:
    // Shared with the tasks: those still queued run after this object is gone.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace

// While nothing is written, a 12 MiB file is taken in only up to a bound (a couple of MiB),
// not to its end; once the workers run again the same transfer goes on and the file arrives
// whole and right.
TEST_F(DownloadPipelineTest, TransferWaitsWhileItsBytesWaitForTheDisk) {
    WriteSource(1);
    dir.Write(dir.Path() / "src/Assets/Huge/huge.bytes", assets_test::Blob(12 << 20));
    BuildResult built = Build("1.0.0", false);
    const BundleInfo huge = Largest(built);
    ASSERT_GE(huge.size, 12u << 20);

    auto p = InitAndUpdate();
    auto d = p->CreateResourceDownloader(10, 3);
    const std::int64_t others = d->TotalDownloadBytes() - static_cast<std::int64_t>(huge.size);
    HeldWorkers held;
    d->BeginDownload();
    // Real transfers on loopback: a bounded wait in real time for the bytes to stop coming.
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (d->CurrentDownloadBytes() < others + (1 << 20) && Clock::now() < until) {
        player->Step(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(d->CurrentDownloadBytes(), others + (1 << 20)) << "the transfer did not start";
    // Unheld, the rest of the file would arrive over loopback within milliseconds.
    until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until) {
        player->Step(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(d->CurrentDownloadBytes() - others, 4 << 20);
    EXPECT_EQ(d->Status(), OperationStatus::Processing);

    held.Release();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    EXPECT_EQ(d->CurrentDownloadBytes(), d->TotalDownloadBytes());
    EXPECT_EQ(HashBytes(ReadFile(CacheDir() / "bundles" / huge.name)), huge.hash);
    EXPECT_EQ(RangesAsked(huge.name), std::vector<std::string>{""});   // one transfer, held and resumed
}

// On a slow link a file's bytes reach its part file within a moment of their arrival, not only
// once they fill a piece of the writer: a client killed meanwhile keeps what came and resumes
// from it.
TEST_F(DownloadPipelineTest, BytesOfASlowTransferReachThePartFileWhileItRuns) {
    WriteSource(1);
    BuildResult built = Build("1.0.0", false);
    const BundleInfo big = Largest(built);
    constexpr std::size_t kArrived = 100'000;   // well under the writer's 256 KiB piece
    ASSERT_GT(big.size, kArrived);
    server.SetFault("/cdn/DefaultPackage/1.0.0/" + big.name,
                    {.delivery = {.stallAfterBytes = kArrived, .stallSeconds = 600}, .times = 1});

    auto p = InitAndUpdate();
    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    const fs::path part = CacheDir() / "downloads" / (big.name + ".part");
    // Real transfers on loopback: a bounded wait in real time for the bytes to be written.
    std::error_code ec;
    auto partSize = [&] { return fs::exists(part, ec) ? fs::file_size(part, ec) : 0; };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (partSize() < kArrived && std::chrono::steady_clock::now() < until) {
        player->Step(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(partSize(), kArrived);
    const std::string whole = ReadFile(dir.Path() / "cdn/DefaultPackage/1.0.0" / big.name);
    EXPECT_EQ(ReadFile(part), whole.substr(0, kArrived));

    // What a killed client would find next time: the next downloader resumes from it.
    AssetManager::Destroy();
    AssetManager::Initialize(Settings());
    auto again = InitAndUpdate()->CreateResourceDownloader(10, 3);
    again->BeginDownload();
    Await(again);
    ASSERT_EQ(again->Status(), OperationStatus::Succeed) << again->Error();
    EXPECT_EQ(ReadFile(CacheDir() / "bundles" / big.name), whole);
    EXPECT_EQ(RangesAsked(big.name), (std::vector<std::string>{"", "bytes=100000-"}));
}

// A part file the disk refuses to grow (here: the process's file-size limit) fails each try
// with the reason; what reached the disk stays, and a later download resumes from it with a
// range and verifies the whole file.
TEST_F(DownloadPipelineTest, PartFileThatCannotBeWrittenFailsItsTriesAndIsResumedLater) {
    WriteSource(1);
    BuildResult built = Build("1.0.0", false);
    const BundleInfo big = Largest(built);
    constexpr rlim_t kLimit = 150'000;
    ASSERT_GT(big.size, kLimit);

    auto p = InitAndUpdate();
    auto d = p->CreateResourceDownloader(10, 3);
    std::vector<DownloadError> errors;
    d->SetErrorCallback([&](const DownloadError& e) { errors.push_back(e); });
    {
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails with EFBIG instead
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        limited.rlim_cur = kLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        d->BeginDownload();
        Await(d);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    for (int i = 0; i < 3; ++i) player->Step(1.0 / 60);
    ASSERT_EQ(d->Status(), OperationStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].FileName, big.name);
    EXPECT_NE(errors[0].Error.find("cannot write"), std::string::npos) << errors[0].Error;
    EXPECT_NE(errors[0].Error.find(std::strerror(EFBIG)), std::string::npos) << errors[0].Error;
    EXPECT_EQ(d->CurrentDownloadCount(), d->TotalDownloadCount() - 1);
    EXPECT_EQ(fs::file_size(CacheDir() / "downloads" / (big.name + ".part")), kLimit);
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / big.name));

    auto again = p->CreateResourceDownloader(10, 3);
    EXPECT_EQ(again->TotalDownloadCount(), 1);
    again->BeginDownload();
    Await(again);
    ASSERT_EQ(again->Status(), OperationStatus::Succeed) << again->Error();
    EXPECT_EQ(HashBytes(ReadFile(CacheDir() / "bundles" / big.name)), big.hash);
    const auto ranges = RangesAsked(big.name);
    ASSERT_EQ(ranges.size(), 4u);   // three refused tries, then the resumed one
    EXPECT_EQ(ranges.back(), "bytes=150000-");
}
