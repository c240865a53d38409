#pragma once
// The client's picture: --window (an SDL2 window showing every frame), --screenshot PATH (the
// last frame written as PNG when the client ends) and --size WxH (the screen's size, 1280x720
// by default; at most 16384 a side and 7680x4320 pixels in all, refused as a bad option). Without --window or --screenshot nothing is rendered: the frames cost what they
// cost without a GPU.
#include <string>

#include <CLI/CLI.hpp>

namespace engine { class Player; }

namespace client {

struct RenderOptions {
    bool window = false;
    std::string screenshot;
    std::string size = "1280x720";
};

void AddRenderOptions(CLI::App& app, RenderOptions& options);

// Sets the screen size, registers the render components, loads the streaming assets' "Render"
// folder (shaders and renderer data), opens the window and attaches the pipeline. Throws
// std::runtime_error when the screenshot's place cannot take it (no such folder, a folder or a
// device at the path, a read-only or forbidden folder), the window cannot open (no display) or
// the GPU cannot start.
class RenderSession {
public:
    RenderSession(const RenderOptions& options, engine::Player& player);
    ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;
    // Writes the screenshot when one was asked for; false (with the system's reason on stderr)
    // when it could not be written. No partial picture is left under the asked name.
    bool Finish();
private:
    RenderOptions options_;
    int presenter_ = 0;
};

}  // namespace client
