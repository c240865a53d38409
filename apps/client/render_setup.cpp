#include "render_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "core/handles.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/player.h"
#include "render/components.h"
#include "render/pipeline.h"

namespace client {

namespace {

// A frame at W x H holds the screen, the camera's colour and depth targets, the features'
// targets, the driver's copies and, for a screenshot, its read-back and PNG rows: 20 to 50
// bytes a pixel. 8K UHD (7680x4320) then takes 0.8 to 1.7 GB; 8192x8192 took 3.4 GB.
constexpr long long kMaxPixels = 7680LL * 4320;
// The largest texture side that OpenGL 4.5 drivers commonly give.
constexpr int kMaxSide = 16384;

// Empty when the text is a size the client can draw, else why not.
std::string SizeProblem(const std::string& text, int& w, int& h) {
    const std::string form = "--size takes WxH, e.g. 1280x720";
    const auto x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return form;
    try {
        std::size_t a = 0, b = 0;
        w = std::stoi(text.substr(0, x), &a);
        h = std::stoi(text.substr(x + 1), &b);
        if (a != x || b != text.size() - x - 1 || w < 1 || h < 1) return form;
    } catch (const std::exception&) {
        return form;
    }
    if (w > kMaxSide || h > kMaxSide || static_cast<long long>(w) * h > kMaxPixels)
        return text + " is too large: at most " + std::to_string(kMaxSide) + " pixels a side and " +
               std::to_string(kMaxPixels) + " pixels in all (7680x4320), so that the frame's targets fit in memory";
    return {};
}

// Why a screenshot could not be written to path, found before anything runs; empty when it can.
std::string ScreenshotPathProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    const fs::file_status status = fs::status(file, ec);
    if (fs::is_directory(status)) return path + " is a folder";
    // Only a regular file is replaced: the picture is written beside the path and renamed over it.
    if (fs::exists(status) && !fs::is_regular_file(status)) return path + " is not a regular file";
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::file_status folderStatus = fs::status(folder, ec);
    if (!fs::exists(folderStatus)) return "the folder " + folder.string() + " does not exist";
    if (!fs::is_directory(folderStatus)) return folder.string() + " is not a folder";
    // A file made and removed beside the path tells a read-only or forbidden place at once.
    std::string probe = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const core::UniqueFd fd(::mkstemp(probe.data()));
    if (!fd) return "cannot write in " + folder.string() + ": " + std::strerror(errno);
    ::unlink(probe.c_str());
    return {};
}

}  // namespace

void AddRenderOptions(CLI::App& app, RenderOptions& options) {
    app.add_flag("--window", options.window, "show the frames in a window (needs a display)");
    app.add_option("--screenshot", options.screenshot, "write the last frame as PNG to this file when the client ends");
    app.add_option("--size", options.size, "screen size WxH (default 1280x720)")
        ->check([](const std::string& value) {
            int w = 0, h = 0;
            return SizeProblem(value, w, h);
        });
}

RenderSession::RenderSession(const RenderOptions& options, engine::Player& player) : options_(options) {
    if (!options_.screenshot.empty()) {
        if (const std::string problem = ScreenshotPathProblem(options_.screenshot); !problem.empty())
            throw std::runtime_error("the screenshot " + options_.screenshot + " could not be written: " + problem);
    }
    int w = 1280, h = 720;
    SizeProblem(options_.size, w, h);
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
    try {
        render::RenderPipeline::Instance().WriteScreenshot(options_.screenshot);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorv-client: the screenshot %s could not be written: %s\n", options_.screenshot.c_str(), e.what());
        return false;
    }
}

}  // namespace client
