#include "render/sdl_window.h"

#include <SDL2/SDL.h>

#include <stdexcept>

namespace render::gpu {

void SdlWindow::Open(const std::string& title, int width, int height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("no display: ") + SDL_GetError());
    // Without a display SDL falls back to a driver whose windows nobody sees.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("no display: SDL found only its " + driver + " video driver (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    // The GL driver stays loaded once a window used it, as the display does (see Close).
    static const bool driverKept = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)driverKept;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_OPENGL);
    if (!window_) {
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("no window: " + why);
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        std::string why = SDL_GetError();
        Close();
        throw std::runtime_error("no OpenGL 4.5 core context for the window: " + why);
    }
    // Pacing is the Player's; presenting must not wait for the display as well.
    SDL_GL_SetSwapInterval(0);
}

void SdlWindow::Close() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    // The video subsystem and its GL driver are kept for the process: the driver loses memory
    // with every unload, and the next window would load them again.
    context_ = nullptr;
    window_ = nullptr;
}

void* SdlWindow::ProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

bool SdlWindow::PollQuit() {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) quit = true;
    return quit;
}

void SdlWindow::DrawableSize(int& width, int& height) const { SDL_GL_GetDrawableSize(window_, &width, &height); }

void SdlWindow::Swap() { SDL_GL_SwapWindow(window_); }

}  // namespace render::gpu
