#pragma once
// A window of the screen's size with an OpenGL 4.5 core context, through SDL2. Part of the GL
// backend (see backend.h). Main thread only.
#include <string>

struct SDL_Window;

namespace render::gpu {

class SdlWindow {
public:
    // Opens the window and makes its context current. Throws std::runtime_error "no display:
    // ..." when there is no display (SDL finds only a driver nobody sees), else with SDL's reason.
    void Open(const std::string& title, int width, int height);
    // Nothing when it is not open.
    void Close();
    // A GL function of the current context; null when unknown.
    static void* ProcAddress(const char* name);
    // Handles the window's pending events; true when one asked to close it.
    bool PollQuit();
    void DrawableSize(int& width, int& height) const;
    void Swap();

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;   // SDL_GLContext
};

}  // namespace render::gpu
