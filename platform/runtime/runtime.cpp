#include "runtime/runtime.h"

#include <stdexcept>

#include "assets/transfer.h"
#include "assets/worker_pool.h"
#include "net/curl_engine.h"
#include "net/web_request.h"
#include "render/pipeline.h"

namespace runtime {

// Members are made in this order and destroyed in the reverse one; each service needs only
// those above it while it lives. The web transport ends first of those on the I/O thread, so
// the frame-facing requests stop before the asset downloads do.
struct Runtime::Services {
    net::Engine io;
    assets::detail::WorkerPool workers;
    assets::detail::TransferEngine transfers;
    net::WebTransport web;
    render::RenderPipeline pipeline;
};

namespace {
const Runtime* g_runtime = nullptr;
}  // namespace

Runtime::Runtime() {
    // Checked first, so a second runtime is named as such rather than by its first service.
    if (g_runtime) throw std::logic_error("runtime: a runtime already exists");
    services_ = std::make_unique<Services>();
    g_runtime = this;
}

Runtime::~Runtime() {
    services_.reset();
    g_runtime = nullptr;
}

}  // namespace runtime
