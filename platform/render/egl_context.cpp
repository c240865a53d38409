/*
 * Creates a GL context without a window and gives it back later. Open asks the client library for
 * a surfaceless display, binds the desktop GL API, picks a configuration only when the display
 * demands one, then makes a context current with no surface. Each step needs the one before it,
 * and a failed one throws. Close can follow a partly failed Open, because both handles start null
 * and are tested there.
 */
#include "render/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stdexcept>
#include <string>

namespace render::gpu {

namespace {

const char* EglErrorName(EGLint e) {
    switch (e) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        default: return "EGL error";
    }
}

}  // namespace

void EglContext::Open() {
    // Asking without a display lists the client extensions. The answer is null when the library
    // can't do that, which the next line turns into an empty list, so the search fails with a
    // clear message.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string ext = clientExtensions ? clientExtensions : "";
    if (ext.find("EGL_MESA_platform_surfaceless") == std::string::npos)
        throw std::runtime_error("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless); install libegl-mesa0");
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) throw std::runtime_error("EGL lacks eglGetPlatformDisplayEXT");
    display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY) throw std::runtime_error("EGL: no surfaceless display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display_, &major, &minor))
        throw std::runtime_error(std::string("EGL: eglInitialize failed: ") + EglErrorName(eglGetError()));
    // The default API of EGL is OpenGL ES, so without this call eglCreateContext would not make a
    // desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) throw std::runtime_error("EGL: the OpenGL API is not available");
    const char* displayExtensions = eglQueryString(display_, EGL_EXTENSIONS);
    const std::string dext = displayExtensions ? displayExtensions : "";
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // A display with this extension accepts a context without a configuration, and config stays
    // EGL_NO_CONFIG_KHR.
    if (dext.find("EGL_KHR_no_config_context") == std::string::npos) {
        const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display_, attribs, &config, 1, &count) || count < 1)
            throw std::runtime_error("EGL: no OpenGL configuration");
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
    if (context_ == EGL_NO_CONTEXT)
        throw std::runtime_error(std::string("EGL: no OpenGL 4.5 core context: ") + EglErrorName(eglGetError()));
    // There is no default surface to draw on, so drawing has to go to framebuffer objects.
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        throw std::runtime_error(std::string("EGL: eglMakeCurrent failed: ") + EglErrorName(eglGetError()));
}

void EglContext::Close() {
    if (display_ == EGL_NO_DISPLAY) return;
    // A context that is still current is only marked by eglDestroyContext, so it is released
    // first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    // The display stays initialised: it is the process's one surfaceless display, which the
    // next Open gets back as it is, and the driver loses memory with every terminate.
    display_ = EGL_NO_DISPLAY;
    context_ = EGL_NO_CONTEXT;
}

void* EglContext::ProcAddress(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

}  // namespace render::gpu
