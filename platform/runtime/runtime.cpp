#include "runtime/runtime.h"

#include <stdexcept>

#include "assets/transfer.h"
#include "assets/worker_pool.h"
#include "net/curl_engine.h"
#include "net/web_request.h"
#include "render/pipeline.h"

namespace runtime {

// Members are made in this order and destroyed in the reverse one; each service needs only
// those above it while it lives.
struct Runtime::Services {
    net::Engine io;
    net::WebTransport web;
    assets::detail::WorkerPool workers;
    assets::detail::TransferEngine transfers;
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
