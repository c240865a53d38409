#include "render_setup.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/player.h"
#include "render/components.h"
#include "render/pipeline.h"

namespace client {

namespace {
bool ParseSize(const std::string& text, int& w, int& h) {
    const auto x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    try {
        std::size_t a = 0, b = 0;
        w = std::stoi(text.substr(0, x), &a);
        h = std::stoi(text.substr(x + 1), &b);
        return a == x && b == text.size() - x - 1 && w >= 1 && h >= 1 && w <= 16384 && h <= 16384;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

void AddRenderOptions(CLI::App& app, RenderOptions& options) {
    app.add_flag("--window", options.window, "show the frames in a window (needs a display)");
    app.add_option("--screenshot", options.screenshot, "write the last frame as PNG to this file when the client ends");
    app.add_option("--size", options.size, "screen size WxH (default 1280x720)")
        ->check([](const std::string& value) {
            int w = 0, h = 0;
            return ParseSize(value, w, h) ? std::string() : std::string("--size takes WxH, e.g. 1280x720");
        });
}

RenderSession::RenderSession(const RenderOptions& options, engine::Player& player) : options_(options) {
    int w = 1280, h = 720;
    ParseSize(options_.size, w, h);
    engine::Screen::SetResolution(w, h);
    render::RegisterComponents();
    auto& pipeline = render::RenderPipeline::Instance();
    const std::string folder = engine::Application::streamingAssetsPath() + "/Render";
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) pipeline.LoadAssetFolder(folder);
    if (options_.window) {
        try {
            pipeline.OpenWindow("Quorv");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorv-client: --window: %s\n", e.what());
            throw;
        }
    }
    if (!options_.screenshot.empty()) {
        presenter_ = pipeline.AddPresenter("screenshot");
        // A GPU that cannot start is found now, not after the whole start-up.
        pipeline.StartBackend();
    }
    pipeline.Attach(player);
}

RenderSession::~RenderSession() {
    auto& pipeline = render::RenderPipeline::Instance();
    pipeline.Detach();
    if (presenter_) pipeline.RemovePresenter(presenter_);
}

bool RenderSession::Finish() {
    if (options_.screenshot.empty()) return true;
    if (render::RenderPipeline::Instance().WriteScreenshot(options_.screenshot)) return true;
    std::fprintf(stderr, "quorv-client: the screenshot %s could not be written\n", options_.screenshot.c_str());
    return false;
}

}  // namespace client
