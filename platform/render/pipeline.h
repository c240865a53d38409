#pragma once
// The render pipeline: owns the GPU backend, the renderers, and the frame.
//
// A picture costs nothing where nobody asks for one: attached to a Player, the pipeline
// renders a frame only while at least one presenter is registered (a window, a screenshot,
// a test that reads pixels or counters). The backend starts on the first rendered frame:
//   - headless (default): EGL on the surfaceless platform, OpenGL 4.5 core, the frame drawn
//     into an off-screen target of the screen's size (engine::Screen, set by --size);
//   - window: an SDL2 window of that size, the same frame presented on it (OpenWindow).
// A backend that cannot start throws std::runtime_error with the reason (no display, no GL
// 4.5, EGL errors) from OpenWindow / RenderFrame / Attach's first frame (logged there).
//
// Frame (Player phases): the Render hook renders every camera (base cameras by increasing
// depth, each followed by its overlay stack; see renderer.h); the Gui hook, after the
// immediate-mode GUI ran, draws the UI pass (engine::ScreenSpaceProducers::BuildAll, alpha
// blended over the frame, top-left origin), ends the GPU timer, presents to the window and
// publishes the frame counters:
//   Render: "Draw Calls Count", "Batches Count" (runs of consecutive draws with the same
//           program, material and mesh), "SetPass Calls Count" (program and material state
//           bound), "Triangles Count", "Vertices Count", "GPU Frame Time" (ns, from timer
//           queries, the latest finished frame's; 0 until one has finished)
//   Memory: "Used GPU Memory" (bytes of textures and buffers the backend holds),
//           "Total GPU Memory" (what the driver tells, else 0); both also under Render,
//           where the performance overlay reads them
// ("PlayerLoop" and "GC Allocated In Frame" are the Player's, frame-wide.)
// Pass inputs (ScriptableRenderPass::input): just before a pass that asks for them is
// configured, the camera's depth and colour as they stand then are copied and published as the
// global textures "_CameraDepthTexture" (depth, sampled as its value in r) and
// "_CameraColorTexture" (the colour target's format). Normals and motion vectors are not
// provided: a warning says so once per renderer.
// Profiling: the time of a pass's Execute counts under its sampler once, whether or not the
// pass opens a scope of the same sampler itself (ProfilingSampler::cpuElapsedMilliseconds).
// With no camera the frame is cleared to black before the UI pass.
// Main thread only; one pipeline at a time, made and ended by the runtime (runtime/runtime.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/graphics.h"
#include "render/renderer.h"

namespace engine { class Player; }

namespace render {

// The pipeline's runtime debug UI (an overlay the pipeline would draw). Start-up switches
// it off; nothing draws it while it is off.
struct DebugManager {
    static DebugManager& instance();
    bool enableRuntimeUI = true;
};

struct FrameStats {
    std::int64_t drawCalls = 0;
    std::int64_t batches = 0;
    std::int64_t setPassCalls = 0;
    std::int64_t triangles = 0;
    std::int64_t vertices = 0;
    std::int64_t gpuFrameTimeNs = 0;
    std::int64_t usedGpuMemoryBytes = 0;
    std::int64_t totalGpuMemoryBytes = 0;
};

class RenderPipeline {
public:
    // Throws std::logic_error while another pipeline lives. The backend starts later, on
    // the first frame that needs it.
    RenderPipeline();
    // Ends as Shutdown() does; handles that outlive it free nothing.
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;
    // The pipeline that lives now: Instance() throws std::logic_error when there is none (no
    // runtime made); Current() is null then.
    static RenderPipeline& Instance();
    static RenderPipeline* Current();

    // Hooks the pipeline into the player's Render and Gui phases (again for a new Player;
    // Detach or the Player's end removes the hooks). Renders only while presenting().
    void Attach(engine::Player& player);
    void Detach();

    // Presenters: while any is registered, attached frames render. Returns a token.
    int AddPresenter(std::string why);
    void RemovePresenter(int token);
    bool presenting() const;

    // Opens an SDL2 window of the screen's size and presents every rendered frame on it (it
    // registers a presenter). Throws std::runtime_error "no display: ..." without one.
    void OpenWindow(const std::string& title);
    bool windowOpen() const;

    // Starts the backend now (headless unless a window is open); throws std::runtime_error
    // with the reason. Idempotent. A failed start is not retried by attached frames.
    void StartBackend();

    // Renders one frame now (cameras, then the UI pass), outside any Player too.
    void RenderFrame();
    // Parts of RenderFrame, as the Player's hooks run them.
    void RenderCameras();
    void FinishFrame();

    // The last rendered frame: RGBA, rows from the top down. Empty before any frame.
    std::vector<engine::Color32> ReadPixels(int& width, int& height);
    // Writes the last rendered frame as PNG, beside the path and then renamed over it, so a
    // failed write leaves no partial picture. Throws std::runtime_error with the reason (no
    // frame yet, or the system's reason the file could not be written).
    void WriteScreenshot(const std::string& path);
    // Reads back a texture held by an RTHandle or by a temporary/global name id (tests):
    // rows from the bottom up, each pixel as RGBA 8-bit (float formats clamped to 0..1).
    std::vector<engine::Color32> ReadTexture(const RenderTargetIdentifier& id, int& width, int& height);
    // Descriptor of the texture an identifier names now (size 0 when none).
    RenderTextureDescriptor DescribeTexture(const RenderTargetIdentifier& id);

    // Renderer data assets (see renderer.h). The first one added is the default renderer
    // (for cameras naming none, or a name not found, with a warning once per name).
    // Replaces a renderer of the same name (the old one is disposed).
    ScriptableRenderer& AddRenderer(std::unique_ptr<ScriptableRenderer> renderer);
    ScriptableRenderer& LoadRendererData(const std::string& path);
    // Loads every "*.renderer.json" and "*.shader.json" of a folder; errors are logged and
    // the file skipped. Returns how many files loaded.
    int LoadAssetFolder(const std::string& folder);
    ScriptableRenderer& defaultRenderer();
    // Disposes every renderer.
    void ClearRenderers();

    const FrameStats& lastFrameStats() const;
    std::int64_t renderedFrameCount() const;
    // Textures the pipeline holds (render textures, temporary pool, uploaded Texture2D).
    int liveTextureCount() const;
    // GPU textures created and destroyed since the backend started (tests count
    // re-allocations with them).
    std::int64_t texturesCreated() const;
    std::int64_t texturesDestroyed() const;
    // The pipeline's device description (renderer, vendor, version); empty before start.
    const engine::GraphicsInfo& graphicsInfo() const;

    // Ends the backend (window, context, every GPU object) and drops renderers, presenters
    // and hooks. The next frame starts it again.
    void Shutdown();

    struct Impl;
    Impl& impl() { return *impl_; }
private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace render
