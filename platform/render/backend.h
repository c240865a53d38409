#pragma once
// The GPU backend as the pipeline sees it: textures by number, render targets, programs of
// shader passes, meshes, blits, the 2D list, read-back and presentation, and the frame's
// counters. No GPU API type appears here; gl_device.cpp, egl_context.cpp, sdl_window.cpp and
// gl_functions.h are the only files that include GL, EGL or SDL headers. Not part of the
// layer's interface. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics.h"
#include "render/components.h"
#include "render/pipeline.h"
#include "render/shader.h"
#include "render/types.h"

namespace render::gpu {

struct CameraConstants {
    Matrix4x4 view, projection, viewProjection, inverseViewProjection;
    Vector3 cameraPosition;
    Vector4 screenParams, projectionParams, time;
    Vector4 mainLightPosition{0, 1, 0, 0}, mainLightColor{1, 1, 1, 1};
};

struct TextureInfo {
    RenderTextureDescriptor descriptor;
    SamplerSettings sampler;
    std::string name;
};

class Device {
public:
    // Headless: EGL surfaceless, OpenGL 4.5 core. Window: SDL2 window of the given size.
    // Throw std::runtime_error with the reason.
    static std::unique_ptr<Device> CreateHeadless();
    static std::unique_ptr<Device> CreateWindowed(const std::string& title, int width, int height);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const engine::GraphicsInfo& info() const;
    bool windowed() const;

    // Textures: numbers > 0, never reused while the device lives. Throws
    // std::invalid_argument for a size below 1 or an unsupported format.
    std::uint32_t CreateTexture(const RenderTextureDescriptor& desc, const SamplerSettings& sampler, const std::string& name);
    void DestroyTexture(std::uint32_t texture);
    bool Exists(std::uint32_t texture) const;
    const TextureInfo* Info(std::uint32_t texture) const;
    // The GPU copy of a texture made by code (uploaded again when its applied version changed).
    std::uint32_t TextureFor(const engine::Texture2D& texture);
    int liveTextures() const;
    std::int64_t texturesCreated() const;
    std::int64_t texturesDestroyed() const;

    // Frame.
    void BeginFrame();
    void EndFrame();   // ends the GPU timer; collects finished timer results
    FrameStats stats() const;

    // Target: a colour texture and a depth texture (0: none; the colour texture's own depth
    // part when depth is 0 and it has one). Both 0 binds nothing usable (logged).
    void SetRenderTarget(std::uint32_t color, std::uint32_t depth);
    void Clear(ClearFlag flags, Color color);

    void SetCameraConstants(const CameraConstants& constants);
    // Binds the program of the shader's pass for the keywords on now (global and the
    // material's), its render state and its uniforms; false when the pass cannot be used
    // (does not compile: logged once). Counts a set-pass call when state changed.
    bool SetPass(const Shader& shader, int pass, const Material* material);
    void DrawMesh(BuiltinMesh mesh, const Matrix4x4& objectToWorld);
    // Full-screen triangle with source bound as _BlitTexture, into the bound target.
    bool Blit(std::uint32_t source, const Shader& shader, int pass, const Material* material);
    // Plain copy, sizes may differ (as the source samples); into the rectangle of dest when
    // w and h are above 0 (pixels, origin bottom left), else all of it.
    void CopyTexture(std::uint32_t source, std::uint32_t dest, int x = 0, int y = 0, int w = 0, int h = 0);
    // The depth part of source into that of dest (same size and depth bits); the bound target
    // stays bound.
    void CopyDepth(std::uint32_t source, std::uint32_t dest);
    void DrawList(const engine::DrawList2D& list, std::uint32_t target);

    // RGBA 8-bit, rows from the bottom up; empty for a texture without colour.
    std::vector<engine::Color32> ReadPixels(std::uint32_t texture, int& width, int& height);
    void Present(std::uint32_t texture);   // to the window; nothing headless

    // Drops the cache of uploaded Texture2D copies not used for a while.
    void TrimUploads();

    struct Impl;
private:
    Device();
    std::unique_ptr<Impl> impl_;
};

}  // namespace render::gpu
