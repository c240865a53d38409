#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "assets/transfer.h"
#include "assets/worker_pool.h"
#include "engine/player.h"
#include "net/curl_engine.h"
#include "net/web_request.h"
#include "render/command_buffer.h"
#include "render/pipeline.h"
#include "support/io_pacing.h"
#include "support/loopback_server.h"

using net::WebRequest;

namespace {

// Waits, without running frames, until cond holds (bounded); for the real I/O of a request.
bool WaitFor(const std::function<bool()>& cond, double limitSeconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!cond() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
}

std::string LogicErrorOf(const std::function<void()>& use) {
    try {
        use();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "(no error)";
}

class RuntimeTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Player player{clock};
    testsupport::LoopbackServer server;

    void SetUp() override {
        server.Route("/hang", {.body = "late", .delivery = {.delaySeconds = 30}});
        server.Route("/quick", {.body = "served"});
    }

    // A request whose transfer runs on the I/O thread (the server holds its reply).
    std::shared_ptr<WebRequest> HangingRequest() {
        auto request = WebRequest::Get(server.Url("/hang"), 60);
        EXPECT_TRUE(WaitFor([] { return WebRequest::ActiveTransferCount() == 1; }));
        return request;
    }

    void ExpectServed() {
        auto request = WebRequest::Get(server.Url("/quick"), 60);
        testsupport::IoPacer pace{player, [] { return WebRequest::IoPendingCount(); }};
        pace.Until([&] { return request->IsDone(); });
        EXPECT_TRUE(request->Succeeded()) << request->Error();
        EXPECT_EQ(request->Text(), "served");
    }
};

}  // namespace

TEST_F(RuntimeTest, WithoutARuntimeEachServiceSaysWhatIsMissing) {
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"net: no I/O engine runs", [] { net::Engine::Instance(); }},
        {"net: no web transport runs", [] { WebRequest::Get("http://127.0.0.1:1/"); }},
        {"assets: no worker pool runs", [] { assets::detail::WorkerPool::Instance(); }},
        {"assets: no transfer engine runs", [] { assets::detail::TransferEngine::Instance(); }},
        {"render: no render pipeline runs", [] { render::RenderPipeline::Instance(); }},
    };
    for (const auto& [text, use] : uses) {
        const std::string error = LogicErrorOf(use);
        EXPECT_NE(error.find(text), std::string::npos) << error;
        EXPECT_NE(error.find("runtime::Runtime"), std::string::npos) << error;
    }
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);   // the refused request was never counted

    // What only ends or counts work has nothing to do.
    EXPECT_EQ(WebRequest::ActiveTransferCount(), 0u);
    EXPECT_EQ(WebRequest::IoPendingCount(), 0u);
    EXPECT_EQ(render::RenderPipeline::Current(), nullptr);
    auto batch = std::make_shared<assets::detail::DownloadBatch>();
    assets::detail::TransferEngine::Cancel(batch);
    EXPECT_TRUE(batch->cancelled);
    assets::detail::TransferEngine::CancelAll();
}

TEST_F(RuntimeTest, OneAtATimeAndALaterOneServesAgain) {
    {
        runtime::Runtime first;
        EXPECT_EQ(LogicErrorOf([] { runtime::Runtime second; }), "runtime: a runtime already exists");
        ExpectServed();
    }
    runtime::Runtime later;
    ExpectServed();
}

TEST_F(RuntimeTest, OwnersThatOutliveTheRuntimeLetGoQuietly) {
    std::shared_ptr<WebRequest> request;
    render::RTHandlePtr handle;
    {
        runtime::Runtime runtime;
        request = HangingRequest();
        auto& pipeline = render::RenderPipeline::Instance();
        pipeline.StartBackend();
        const int before = pipeline.liveTextureCount();
        render::RenderingUtils::ReAllocateIfNeeded(handle, render::RenderTextureDescriptor(4, 4));
        ASSERT_TRUE(handle);
        EXPECT_EQ(pipeline.liveTextureCount(), before + 1);
    }
    // As a static owner would at exit: its transfer and its texture already went with the runtime.
    request->Dispose();
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
    request.reset();
    handle.reset();
    EXPECT_EQ(WebRequest::ActiveTransferCount(), 0u);
}

TEST_F(RuntimeTest, EndingWhileTheIoThreadIsHeldWaitsForItBeforeTheTransportGoes) {
    std::optional<runtime::Runtime> runtime(std::in_place);
    auto request = HangingRequest();
    // The I/O thread is held from before the end until the transport's end has begun (it stops
    // counting transfers then), so that end's own work on the I/O thread queues behind the hold.
    std::latch holding(1);
    std::atomic<bool> laterServicesLived{false};
    net::Engine::Instance().Post([&] {
        holding.count_down();
        while (WebRequest::ActiveTransferCount() != 0) std::this_thread::yield();
        // The end waits here for the I/O thread: the services ended after the transport live.
        laterServicesLived = LogicErrorOf([] { assets::detail::TransferEngine::Instance(); }) == "(no error)";
    });
    holding.wait();
    runtime.reset();
    EXPECT_TRUE(laterServicesLived);
    request->Dispose();
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
}
