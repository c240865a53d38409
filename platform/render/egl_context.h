#pragma once
// The headless OpenGL 4.5 core context: EGL on Mesa's surfaceless platform, so no display and
// no GPU are needed. Part of the GL backend (see backend.h). Main thread only.
namespace render::gpu {

class EglContext {
public:
    // Makes the context current. Throws std::runtime_error with the reason (no surfaceless
    // platform, no OpenGL configuration, no 4.5 core context, EGL errors).
    void Open();
    // Releases and ends the display; nothing when it is not open.
    void Close();
    // A GL function of the current context; null when unknown.
    static void* ProcAddress(const char* name);

private:
    void* display_ = nullptr;   // EGLDisplay
    void* context_ = nullptr;   // EGLContext
};

}  // namespace render::gpu
