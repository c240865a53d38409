// The frame: cameras and their stacks, culling, the pass queue, command execution, draws of
// renderers, temporary targets, the UI pass, counters, read-back and screenshots.
//
// Sections: 1 state · 2 the renderer's own passes · 3 targets and temporaries
//           4 command execution · 5 drawing renderers · 6 cameras · 7 the frame and the face
#include "render/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "core/live_instance.h"
#include "core/file.h"
#include "core/log.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/profiler.h"
#include "render/backend.h"
#include "render/components.h"
#include "render/internal.h"
#include "render/volume.h"

namespace render {

// ===== 1. state ================================================================================

namespace {

// The vertex stage unprojects each corner at the far and near ends of clip space and subtracts,
// which leaves the view ray. The fragment stage blends from the horizon colour towards the sky for
// y above 0, and towards the ground below it. Depth is fixed at the far end with lequal and no
// depth write, so the sky fills only what nothing nearer has covered.
constexpr const char* kSkyboxShader = R"({
  "name": "Hidden/Quorv/Skybox",
  "properties": {"_SkyTint": [0.38, 0.55, 0.82, 1], "_GroundColor": [0.33, 0.31, 0.29, 1], "_HorizonColor": [0.78, 0.82, 0.87, 1]},
  "passes": [{"name": "Skybox", "state": {"zwrite": false, "ztest": "lequal", "cull": "off"},
    "vertex": "out vec3 viewDir; void main() { vec4 far = _InvViewProjMatrix * vec4(_Position.xy, 1.0, 1.0); vec4 near = _InvViewProjMatrix * vec4(_Position.xy, -1.0, 1.0); viewDir = far.xyz / far.w - near.xyz / near.w; gl_Position = vec4(_Position.xy, 1.0, 1.0); }",
    "fragment": "uniform vec4 _SkyTint; uniform vec4 _GroundColor; uniform vec4 _HorizonColor; in vec3 viewDir; out vec4 color; void main() { float y = normalize(viewDir).y; vec3 c = y > 0.0 ? mix(_HorizonColor.rgb, _SkyTint.rgb, pow(y, 0.6)) : mix(_HorizonColor.rgb, _GroundColor.rgb, pow(-y, 0.4)); color = vec4(c, 1.0); }"}]
})";

// A name that currently stands for a pooled texture. The texture belongs to the pool entry; desc
// and filter are kept so that GetTemporary can recognise a repeated request.
struct Temporary {
    int nameId = 0;
    std::uint32_t texture = 0;
    RenderTextureDescriptor desc;
    FilterMode filter = FilterMode::Point;
};
// A temporary texture that outlives its name. inUse is true while an entry of held refers to it,
// and lastFrame is stamped on taking and on return, which is the age TrimPool goes by.
struct Pooled {
    std::uint32_t texture = 0;
    RenderTextureDescriptor desc;
    FilterMode filter = FilterMode::Point;
    bool inUse = false;
    std::int64_t lastFrame = 0;
};
// The textures of one base camera, shared by the overlays in its stack. RenderCameras drops an
// entry whose lastFrame is not the current frame.
struct CameraTargets {
    RTHandlePtr color, depth;
    RTHandlePtr depthInput, colorInput;   // copies for the passes that ask for them
    std::int64_t lastFrame = 0;
};
// An open profiling scope. The samples vector serves as a stack of these, innermost last.
struct Sample {
    int id;
    double startMs;
};
// One renderer that passed the filters, with its sort keys copied out. material is the instance
// id, 0 without a material; index is the place in the culled list and breaks ties.
struct DrawItem {
    MeshRenderer* renderer;
    int queue;
    float distance;
    std::uint64_t material;
    int index;
};

// Profiling time: the Player's clock while one runs (so a manual clock decides it), else the
// steady clock.
double NowMilliseconds() {
    if (engine::Player* player = engine::Player::Current()) return player->clock().Now() * 1000.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr const char* kDepthInputTexture = "_CameraDepthTexture";
constexpr const char* kColorInputTexture = "_CameraColorTexture";

// Text for warnings and recordings. A texture without a property name shows its number, as in
// "texture#7".
std::string Describe(const RenderTargetIdentifier& id) {
    switch (id.kind) {
        case RenderTargetIdentifier::Kind::None: return "none";
        case RenderTargetIdentifier::Kind::CameraTarget: return "camera";
        case RenderTargetIdentifier::Kind::NameId: return std::string(Shader::PropertyName(id.nameId));
        case RenderTargetIdentifier::Kind::Texture: {
            std::string n(Shader::PropertyName(id.nameId));
            return n.empty() ? "texture#" + std::to_string(id.texture) : n;
        }
    }
    return "?";
}

}  // namespace

// Everything behind RenderPipeline. The fields for the camera being rendered are overwritten for
// each camera, so only one camera can be in progress at a time, and the passes, command buffers
// and draws all read them from here.
struct RenderPipeline::Impl {
    std::unique_ptr<gpu::Device> device;
    // Filled when the backend fails to start. While it is set, Start throws the same text again
    // without another attempt and the render hook skips its frames; OpenWindow and Shutdown empty
    // it.
    std::string startFailure;
    // Token to reason. The render hook draws only while at least one entry is present.
    std::map<int, std::string> presenters;
    int nextPresenter = 1;
    int windowPresenter = 0;
    bool wantWindow = false;
    std::string windowTitle;

    engine::Player* player = nullptr;
    int renderHook = 0, guiHook = 0;
    // Set once the cameras are drawn and cleared by FinishFrame, so the UI, the counters and the
    // presentation happen once for each rendered frame and not at all after a skipped one.
    bool frameOpen = false;

    std::vector<std::unique_ptr<ScriptableRenderer>> renderers;
    std::set<std::string> warnedRenderers;
    // Texts already logged, shared by ReportOnce and WarnOnce. Shutdown empties it, after which a
    // message can appear again.
    std::set<std::string> reported;

    std::uint32_t screen = 0;
    int screenWidth = 0, screenHeight = 0;
    // Keyed by the base camera's address, which serves as an identity and is not followed through
    // this map. Map entries do not move, so the reference PrepareTargets returns stays valid when
    // other cameras are added.
    std::map<const Camera*, CameraTargets> cameraTargets;

    // Temporaries by name, at most one entry for a name. Each one points at a pool entry that is
    // marked in use.
    std::vector<Temporary> held;
    std::vector<Pooled> pool;

    // The camera being rendered.
    RenderingData rendering;
    // Not owned, and null between cameras. ProvideInputs relies on it to remember which warnings
    // were given.
    ScriptableRenderer* renderer = nullptr;
    std::uint32_t cameraColor = 0, cameraDepth = 0;
    ScriptableRenderContext context;

    // Profiling.
    std::vector<Sample> samples;
    // Indexed by sampler id. The current frame adds to samplerMs while readers get samplerMsLast,
    // so they never see a half-measured frame.
    std::vector<double> samplerMs, samplerMsLast;

    // Not owned; null means nothing is recorded.
    ScriptableRenderContext::Recording* recording = nullptr;
    engine::DrawList2D list;
    FrameStats stats;
    std::int64_t frames = 0;
    engine::GraphicsInfo noInfo;
    ShaderPtr skybox;
    MaterialPtr skyboxMaterial;

    // These three lists are scratch space, refilled for each use. As members they keep their
    // capacity, so a steady scene does not allocate them again in each frame.
    std::vector<Camera*> baseCameras;
    std::vector<Camera*> stack;
    std::vector<DrawItem> items;

    // The whole text is the key: two messages that differ by one number are both logged, an
    // identical one is dropped.
    void ReportOnce(const std::string& message) {
        if (reported.insert(message).second) core::Log::Error(message);
    }
    void WarnOnce(const std::string& message) {
        if (reported.insert(message).second) core::Log::Warning(message);
    }

    // For the renderer's passes, which should get an exception rather than a null pointer when no
    // device exists.
    gpu::Device& Device() {
        if (!device) throw std::runtime_error("render: the backend has not started");
        return *device;
    }

    void Start();
    void EnsureScreen();
    std::uint32_t Resolve(const RenderTargetIdentifier& id);
    void GetTemporary(int nameId, RenderTextureDescriptor desc, FilterMode filter);
    void ReleaseTemporary(int nameId);
    void ReleaseAllTemporaries();
    void TrimPool();
    void Execute(const CommandBuffer& cmd);
    void BeginSample(int samplerId);
    void EndSample(int samplerId);
    void Blit(const Command& c);
    void BindTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth);
    void DrawRenderers(const CullingResults& cull, const DrawingSettings& drawing, const FilteringSettings& filtering);
    void EnsureTarget(RTHandlePtr& handle, const RenderTextureDescriptor& desc, const char* name);
    void ProvideInputs(const ScriptableRenderPass& pass, CameraTargets& targets);
    void RenderCameras();
    // One camera's frame, in these steps.
    void RenderCamera(Camera& camera, Camera& base, bool last);
    ScriptableRenderer& RendererFor(const Camera& camera);
    CameraTargets& PrepareTargets(Camera& base, bool overlay, ScriptableRenderer& r);
    void SetUpCameraData(Camera& camera, bool overlay, const CameraTargets& targets, ScriptableRenderer& r);
    void Cull(Camera& camera, const Matrix4x4& viewProjection);
    void SetCameraConstants(const Camera& camera, const Matrix4x4& viewProjection);
    void QueuePasses(ScriptableRenderer& r, const Camera& camera, bool overlay, bool last);
    void ClearCameraTargets(const Camera& camera, bool overlay);
    void RunPasses(const std::vector<ScriptableRenderPass*>& queue, CommandBuffer& cmd, CameraTargets& targets, bool last);
    void EndCamera(ScriptableRenderer& r, CommandBuffer* cmd);
    void FinishFrame();
    void InstallOwnPasses(ScriptableRenderer& r);
};

// ===== 2. the renderer's own passes =============================================================

namespace {

// Serves both opaque and transparent objects; the flag chooses the event, the queue range and the
// sort order. Transparent objects always use CommonTransparent, while opaque ones follow the flags
// of the camera.
class DrawObjectsPass final : public ScriptableRenderPass {
public:
    DrawObjectsPass(std::string name, bool opaque) : opaque_(opaque) {
        profilingSampler = std::make_shared<ProfilingSampler>(std::move(name));
        renderPassEvent = opaque ? RenderPassEvent::BeforeRenderingOpaques : RenderPassEvent::BeforeRenderingTransparents;
        filtering_ = FilteringSettings(opaque ? RenderQueueRange::opaque() : RenderQueueRange::transparent());
    }
    void Execute(ScriptableRenderContext& context, RenderingData& data) override {
        // Created on the first call and reused afterwards. DrawRenderers tries the three names in
        // this order and draws once for each one the shader has, so a shader with two of them is
        // drawn twice.
        static const ShaderTagId unlit("SRPDefaultUnlit"), forward("UniversalForward"), forwardOnly("UniversalForwardOnly");
        DrawingSettings drawing(unlit, SortingSettings(opaque_ ? data.cameraData.defaultOpaqueSortFlags : SortingCriteria::CommonTransparent));
        drawing.SetShaderPassName(1, forward);
        drawing.SetShaderPassName(2, forwardOnly);
        context.DrawRenderers(data.cullResults, drawing, filtering_);
    }
private:
    bool opaque_;
    FilteringSettings filtering_;
};

class SkyboxPass final : public ScriptableRenderPass {
public:
    explicit SkyboxPass(RenderPipeline::Impl& p) : pipeline_(p) {
        profilingSampler = std::make_shared<ProfilingSampler>("Draw Skybox");
        renderPassEvent = RenderPassEvent::BeforeRenderingSkybox;
    }
    void Execute(ScriptableRenderContext&, RenderingData& data) override {
        // skybox is null when its shader failed to load in Start. The background colour from
        // ClearCameraTargets then stays visible.
        if (!pipeline_.skybox || !data.cameraData.camera) return;
        // QueuePasses makes the same test, but the camera's clearFlags can still change between
        // queueing and this point.
        if (data.cameraData.renderType != CameraRenderType::Base || data.cameraData.camera->clearFlags != CameraClearFlags::Skybox) return;
        // Source 0 stands for no texture, which this shader does not read. The target is the one
        // RunPasses bound for the pass.
        pipeline_.Device().Blit(0, *pipeline_.skybox, 0, pipeline_.skyboxMaterial.get());
    }
private:
    RenderPipeline::Impl& pipeline_;
};

class PostProcessPass final : public ScriptableRenderPass {
public:
    PostProcessPass() {
        profilingSampler = std::make_shared<ProfilingSampler>("Post Processing");
        renderPassEvent = RenderPassEvent::BeforeRenderingPostProcessing;
    }
    void Execute(ScriptableRenderContext&, RenderingData&) override {}
};

// Copies the finished colour of a camera stack to its place on the screen. It is queued for the
// last camera of a stack, so the overlays are already in the picture; RenderCamera also calls it
// directly after a failure.
class FinalBlitPass final : public ScriptableRenderPass {
public:
    explicit FinalBlitPass(RenderPipeline::Impl& p) : pipeline_(p) {
        profilingSampler = std::make_shared<ProfilingSampler>("Final Blit");
        renderPassEvent = RenderPassEvent::AfterRendering;
    }
    void Execute(ScriptableRenderContext&, RenderingData& data) override {
        auto* cam = data.cameraData.camera;
        if (!cam || !pipeline_.screen) return;
        const Vector4 r = cam->rect;
        // rect holds fractions of the screen: an x of 0.5 on a screen 1920 wide starts at pixel
        // 960.
        const int x = static_cast<int>(std::lround(r.x * pipeline_.screenWidth));
        const int y = static_cast<int>(std::lround(r.y * pipeline_.screenHeight));
        pipeline_.Device().CopyTexture(pipeline_.cameraColor, pipeline_.screen, x, y, data.cameraData.pixelWidth,
                                       data.cameraData.pixelHeight);
    }
private:
    RenderPipeline::Impl& pipeline_;
};

}  // namespace

// The order is a contract, because QueuePasses and the error path of RenderCamera pick these
// passes by index: 0 opaque, 1 sky, 2 transparent, 3 post processing, 4 final blit. Clearing first
// makes a second call replace the set instead of doubling it.
void RenderPipeline::Impl::InstallOwnPasses(ScriptableRenderer& r) {
    r.ownPasses_.clear();
    r.ownPasses_.push_back(std::make_unique<DrawObjectsPass>("Draw Opaque Objects", true));
    r.ownPasses_.push_back(std::make_unique<SkyboxPass>(*this));
    r.ownPasses_.push_back(std::make_unique<DrawObjectsPass>("Draw Transparent Objects", false));
    r.ownPasses_.push_back(std::make_unique<PostProcessPass>());
    r.ownPasses_.push_back(std::make_unique<FinalBlitPass>(*this));
}

// ===== 3. targets and temporaries ================================================================

void RenderPipeline::Impl::Start() {
    // Callers may call this freely: once a device exists it does nothing, so the choice between
    // window and headless is made a single time.
    if (device) return;
    // A failed start is not tried again on its own, which would repeat a costly failure in each
    // frame.
    if (!startFailure.empty()) throw std::runtime_error(startFailure);
    try {
        device = wantWindow ? gpu::Device::CreateWindowed(windowTitle, engine::Screen::width(), engine::Screen::height())
                            : gpu::Device::CreateHeadless();
    } catch (const std::exception& e) {
        startFailure = std::string("render: the GPU backend did not start: ") + e.what();
        throw std::runtime_error(startFailure);
    }
    // Publishes the device's data for the rest of the engine; Shutdown puts an empty value back.
    engine::GraphicsInfo::Current() = device->info();
    Shader::Find("");   // loads the built-in shaders
    // A broken sky shader does not stop the start. It is reported, and SkyboxPass then draws
    // nothing.
    try {
        skybox = Shader::FromJson(nlohmann::ordered_json::parse(kSkyboxShader));
        skyboxMaterial = Material::Create(skybox);
    } catch (const std::exception& e) {
        ReportOnce(std::string("render: the skybox shader is broken: ") + e.what());
    }
    core::Log::Info("render: " + device->info().deviceName + ", " + device->info().deviceVersion +
                    (device->windowed() ? " (window)" : " (headless)"));
}

void RenderPipeline::Impl::EnsureScreen() {
    const int w = engine::Screen::width(), h = engine::Screen::height();
    // Keeps the texture while its size matches and the device still knows it. The device must
    // exist here, so RenderCameras calls Start first.
    if (screen && w == screenWidth && h == screenHeight && device->Exists(screen)) return;
    if (screen) device->DestroyTexture(screen);
    screen = device->CreateTexture(RenderTextureDescriptor(w, h), SamplerSettings{FilterMode::Bilinear, TextureWrapMode::Clamp}, "Screen");
    screenWidth = w;
    screenHeight = h;
}

// Turns an identifier into a texture number, with 0 for "no such texture". The answer holds for
// this moment only: the same name can mean another texture after a temporary is released or a
// global changes.
std::uint32_t RenderPipeline::Impl::Resolve(const RenderTargetIdentifier& id) {
    switch (id.kind) {
        case RenderTargetIdentifier::Kind::None: return 0;
        case RenderTargetIdentifier::Kind::CameraTarget: return cameraColor;
        case RenderTargetIdentifier::Kind::NameId:
            // Held temporaries come first, so a temporary hides a global texture of the same name.
            for (auto& t : held)
                if (t.nameId == id.nameId) return t.texture;
            {
                const std::uint32_t g = detail::GlobalValues().Texture(id.nameId);
                return device && device->Exists(g) ? g : 0;
            }
        // Checks with the device, because a stored number may belong to a texture that was
        // destroyed since.
        case RenderTargetIdentifier::Kind::Texture: return device && device->Exists(id.texture) ? id.texture : 0;
    }
    return 0;
}

void RenderPipeline::Impl::GetTemporary(int nameId, RenderTextureDescriptor desc, FilterMode filter) {
    // Sizes of 0 or below follow the camera: -1 its size, -2 half of it, and so on.
    const int cw = rendering.cameraData.pixelWidth > 0 ? rendering.cameraData.pixelWidth : screenWidth;
    // The screen's size stands in as long as no camera has set a pixel size.
    const int ch = rendering.cameraData.pixelHeight > 0 ? rendering.cameraData.pixelHeight : screenHeight;
    // With a camera 1920 wide, -2 gives 1920 / 2 = 960 and 0 gives 1920 / 1 = 1920. The outer max
    // keeps at least one pixel: -4000 would give 0 and becomes 1.
    if (desc.width <= 0) desc.width = std::max(1, cw / std::max(1, -desc.width));
    if (desc.height <= 0) desc.height = std::max(1, ch / std::max(1, -desc.height));
    // Treats 0 samples as 1, so both spellings compare equal and can share a pool entry.
    desc.msaaSamples = std::max(1, desc.msaaSamples);
    for (auto& t : held)
        if (t.nameId == nameId) {
            // The same request under the same name keeps the texture and what is in it. A
            // different one gives the old texture back first, so the name stays unique in held.
            if (t.desc == desc && t.filter == filter) return;
            ReleaseTemporary(nameId);
            // ReleaseTemporary erased from held, which invalidates this loop's iterator, so the
            // loop must end here.
            break;
        }
    std::uint32_t texture = 0;
    // Reuse needs an equal descriptor and filter. Nothing clears a pooled texture here, so it
    // still holds its last picture; a pass that needs an empty target has to clear it.
    for (auto& p : pool)
        if (!p.inUse && p.desc == desc && p.filter == filter && device->Exists(p.texture)) {
            p.inUse = true;
            p.lastFrame = frames;
            texture = p.texture;
            break;
        }
    // No free match: create one and add it to the pool already in use, so another name cannot take
    // it in the meantime.
    if (!texture) {
        texture = device->CreateTexture(desc, SamplerSettings{filter, TextureWrapMode::Clamp}, std::string(Shader::PropertyName(nameId)));
        pool.push_back(Pooled{texture, desc, filter, true, frames});
    }
    held.push_back(Temporary{nameId, texture, desc, filter});
}

// Only forgets the name and marks the pool entry free; the texture lives on for the next
// GetTemporary. An unknown name is ignored, and returning after the first match is enough because
// names are unique in held.
void RenderPipeline::Impl::ReleaseTemporary(int nameId) {
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].nameId != nameId) continue;
        for (auto& p : pool)
            if (p.texture == held[i].texture) {
                p.inUse = false;
                p.lastFrame = frames;
            }
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void RenderPipeline::Impl::ReleaseAllTemporaries() {
    while (!held.empty()) ReleaseTemporary(held.back().nameId);
}

void RenderPipeline::Impl::TrimPool() {
    // Textures nobody took for a few seconds of frames go back to the GPU.
    for (std::size_t i = 0; i < pool.size();) {
        // An age above 180 frames is about 3 seconds at 60 frames per second. FinishFrame calls
        // this on every 60th frame, so a texture returned in frame 10 survives frame 180 (age 170)
        // and goes in frame 240 (age 230).
        if (!pool[i].inUse && frames - pool[i].lastFrame > 180) {
            device->DestroyTexture(pool[i].texture);
            // The next entry moves into slot i, so i must not advance here.
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// Binds a pass's or a command's target. Unknown names resolve to 0 and lead to a warning instead
// of an exception, so the rest of the frame goes on.
void RenderPipeline::Impl::BindTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth) {
    std::uint32_t c = Resolve(color);
    std::uint32_t d = depth.kind == RenderTargetIdentifier::Kind::None ? 0 : Resolve(depth);
    // Naming only the camera's colour brings its depth along, so a pass that did not mention depth
    // still tests against the scene.
    if (color.kind == RenderTargetIdentifier::Kind::CameraTarget && depth.kind == RenderTargetIdentifier::Kind::None) d = cameraDepth;
    if (!c && !d) {
        WarnOnce("render: render target " + Describe(color) + " does not exist; nothing is drawn into it");
    }
    device->SetRenderTarget(c, d);
}

// ===== 4. command execution =======================================================================

void RenderPipeline::Impl::Blit(const Command& c) {
    std::uint32_t src = Resolve(c.source);
    const std::uint32_t dst = Resolve(c.dest);
    // A missing end skips this one command with a single warning; the commands after it still run.
    if (!src || !dst) {
        WarnOnce("render: blit from " + Describe(c.source) + " to " + Describe(c.dest) + " skipped: " +
                 (!src ? "no source" : "no destination"));
        return;
    }
    std::uint32_t scratch = 0;
    if (src == dst) {
        // A texture cannot be read while it is written: copy it aside first.
        const auto* info = device->Info(src);
        // The copy takes the size, format and sampler of the texture, so the material samples it
        // just as it would have sampled the texture itself. It does not come from the pool and is
        // destroyed at the end of this method.
        scratch = device->CreateTexture(RenderTextureDescriptor(info->descriptor.width, info->descriptor.height,
                                                                info->descriptor.colorFormat),
                                        info->sampler, "blit copy");
        device->CopyTexture(src, scratch);
        src = scratch;
    }
    device->SetRenderTarget(dst, 0);
    // Three cases: no material is a plain copy, a negative pass runs all passes of the material,
    // and any other number runs that single pass if it exists.
    if (IsNone(c.material)) {
        device->CopyTexture(src, dst);
    } else if (c.pass < 0) {
        // Each pass reads the same src, not the output of the pass before it; what an earlier pass
        // leaves shows only through how the later ones write to dst.
        for (int p = 0; p < c.material->passCount(); ++p) device->Blit(src, *c.material->shader(), p, c.material.get());
    } else if (c.pass < c.material->passCount()) {
        if (!device->Blit(src, *c.material->shader(), c.pass, c.material.get()))
            WarnOnce("render: blit through " + c.material->shader()->name() + " pass " + std::to_string(c.pass) + " drew nothing");
    } else {
        WarnOnce("render: blit through " + c.material->shader()->name() + ": no pass " + std::to_string(c.pass));
    }
    if (scratch) device->DestroyTexture(scratch);
}

// Plays the commands in order, each with immediate effect on the globals, the temporaries or the
// device. The buffer itself is not changed; RunPasses clears its own after each use.
void RenderPipeline::Impl::Execute(const CommandBuffer& cmd) {
    auto& globals = detail::GlobalValues();
    for (const Command& c : cmd.commands()) {
        // The line is added before the command runs, so a command that throws is still the last
        // one listed.
        if (recording) {
            std::string line = std::string(ToString(c.type));
            switch (c.type) {
                case CommandType::EnableKeyword: case CommandType::DisableKeyword: line += " " + std::string(KeywordName(c.nameId)); break;
                case CommandType::SetGlobalTexture: line += " " + std::string(Shader::PropertyName(c.nameId)) + " " + Describe(c.source); break;
                case CommandType::SetGlobalVector: case CommandType::SetGlobalFloat: {
                    std::ostringstream o;
                    o << " " << Shader::PropertyName(c.nameId) << " (" << c.vector.x << ", " << c.vector.y << ", " << c.vector.z << ", " << c.vector.w << ")";
                    line += o.str();
                    break;
                }
                case CommandType::GetTemporaryRT:
                    // Writes the size as requested: a temporary that follows the camera appears as
                    // -1x-1, not as the pixel size GetTemporary works out.
                    line += " " + std::string(Shader::PropertyName(c.nameId)) + " " + std::to_string(c.descriptor.width) + "x" +
                            std::to_string(c.descriptor.height) + " " + ToString(c.descriptor.colorFormat) + " depth " +
                            std::to_string(c.descriptor.depthBufferBits) + " samples " + std::to_string(c.descriptor.msaaSamples) +
                            (c.filter == FilterMode::Point ? " point" : " bilinear");
                    break;
                case CommandType::ReleaseTemporaryRT: line += " " + std::string(Shader::PropertyName(c.nameId)); break;
                case CommandType::Blit:
                    line += " " + Describe(c.source) + " -> " + Describe(c.dest) +
                            (IsNone(c.material) ? std::string() : " " + c.material->shader()->name() + " pass " + std::to_string(c.pass));
                    break;
                case CommandType::SetRenderTarget: line += " " + Describe(c.source); break;
                case CommandType::ClearRenderTarget: line += " flags " + std::to_string(static_cast<int>(c.clear)); break;
                case CommandType::BeginSample: case CommandType::EndSample: line += " " + std::string(Shader::PropertyName(c.nameId)); break;
            }
            if (!cmd.name().empty() && c.type == CommandType::BeginSample) line += " [" + cmd.name() + "]";
            recording->lines.push_back(std::move(line));
        }
        switch (c.type) {
            case CommandType::EnableKeyword: globals.SetKeyword(c.nameId, true); break;
            case CommandType::DisableKeyword: globals.SetKeyword(c.nameId, false); break;
            // Stores the texture's number at this moment, not its name. A later release of the
            // temporary does not change the global, so a name taken anew has to be set again.
            case CommandType::SetGlobalTexture: globals.SetTexture(c.nameId, Resolve(c.source)); break;
            // A float travels in the command's vector, so both commands share one path.
            case CommandType::SetGlobalVector: case CommandType::SetGlobalFloat: globals.SetVector(c.nameId, c.vector); break;
            case CommandType::GetTemporaryRT: GetTemporary(c.nameId, c.descriptor, c.filter); break;
            case CommandType::ReleaseTemporaryRT: ReleaseTemporary(c.nameId); break;
            case CommandType::Blit: Blit(c); break;
            // For this command type source carries the colour target and dest the depth target.
            case CommandType::SetRenderTarget: BindTarget(c.source, c.dest); break;
            // Clears whatever is bound now, so a SetRenderTarget has to come before it in the
            // buffer.
            case CommandType::ClearRenderTarget: device->Clear(c.clear, c.color); break;
            case CommandType::BeginSample: BeginSample(c.nameId); break;
            case CommandType::EndSample: EndSample(c.nameId); break;
        }
    }
}

void RenderPipeline::Impl::BeginSample(int samplerId) { samples.push_back({samplerId, NowMilliseconds()}); }

// Closes the innermost open sample with this id and adds its time to the frame. An id that was
// never opened changes nothing.
void RenderPipeline::Impl::EndSample(int samplerId) {
    for (std::size_t i = samples.size(); i-- > 0;) {
        if (samples[i].id != samplerId) continue;
        // A scope inside an open sample of the same sampler (a pass's own scope inside the
        // pipeline's timing of that pass) is time already counted.
        const bool nested = std::any_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(i),
                                        [&](const Sample& outer) { return outer.id == samplerId; });
        // If a pass is opened at 10 ms, its own scope of the same sampler runs from 11 to 14, and
        // the pass ends at 16, the inner scope adds nothing and the outer one adds 6.
        if (!nested) {
            const auto slot = static_cast<std::size_t>(samplerId);
            // Grows with 64 spare slots, so a run of new ids does not resize the vector one by
            // one: slot 5 makes the size 69.
            if (slot >= samplerMs.size()) samplerMs.resize(slot + 64, 0.0);
            // Adds instead of assigning, because a sampler can run several times in a frame, once
            // for each camera for example.
            samplerMs[slot] += NowMilliseconds() - samples[i].startMs;
        }
        // Also drops samples opened later and never closed, so a forgotten inner EndSample cannot
        // confuse the outer scopes. Their time is not counted under their own id.
        samples.resize(i);
        return;
    }
}

// ===== 5. drawing renderers =======================================================================

void RenderPipeline::Impl::DrawRenderers(const CullingResults& cull, const DrawingSettings& drawing,
                                         const FilteringSettings& filtering) {
    // Comes before the device check, so a recording lists the draw even when no backend is
    // running.
    if (recording) {
        std::string line = "DrawRenderers queues " + std::to_string(filtering.renderQueueRange.lowerBound) + ".." +
                           std::to_string(filtering.renderQueueRange.upperBound) + " layers " + std::to_string(filtering.layerMask.value) + " tags";
        for (int i = 0; i < drawing.passNameCount(); ++i) line += " " + std::string(drawing.GetShaderPassName(i).name());
        line += " sort " + std::to_string(static_cast<int>(drawing.sortingSettings.criteria));
        if (!IsNone(drawing.overrideMaterial))
            line += " override " + drawing.overrideMaterial->shader()->name() + " pass " + std::to_string(drawing.overrideMaterialPassIndex);
        recording->lines.push_back(std::move(line));
    }
    if (!device) return;
    items.clear();
    int index = 0;
    for (const VisibleRenderer& v : cull.visibleRenderers) {
        MeshRenderer* r = v.renderer;
        // Counts before the filters, so index stays the position in the culled list whichever
        // entries are skipped.
        ++index;
        // Passes run after culling and may have disabled a renderer since, so its state is tested
        // again.
        if (!r || !r->isActiveAndEnabled()) continue;
        const int queue = r->effectiveRenderQueue();
        if (!filtering.renderQueueRange.Contains(queue)) continue;
        if (!filtering.layerMask.Contains(r->layer())) continue;
        // One common bit is enough: 0101 and 0100 match, 0101 and 0010 do not.
        if ((r->renderingLayerMask & filtering.renderingLayerMask) == 0) continue;
        if (filtering.excludeMotionVectorObjects && r->motionVectors) continue;
        items.push_back({r, queue, v.distance, IsNone(r->material) ? 0 : r->material->instanceId(), index});
    }
    const SortingCriteria criteria = drawing.sortingSettings.criteria;
    const float far = rendering.cameraData.camera ? rendering.cameraData.camera->farClipPlane : 1000.0f;
    // Splits the view into 32 depth steps for the quantized sort. With a far plane of 320 a step
    // is 10: distances 12 and 18 share step 1, so material or index decides between them, while 21
    // falls into step 2.
    const float bucket = far / 32.0f;
    // The keys are compared in a fixed order, and each counts only when its flag is set. A
    // comparison must answer consistently for any pair, so each key decides only when the two
    // values differ.
    std::sort(items.begin(), items.end(), [&](const DrawItem& a, const DrawItem& b) {
        if (HasFlag(criteria, SortingCriteria::SortingLayer)) {
            if (a.renderer->sortingLayer != b.renderer->sortingLayer) return a.renderer->sortingLayer < b.renderer->sortingLayer;
            if (a.renderer->sortingOrder != b.renderer->sortingOrder) return a.renderer->sortingOrder < b.renderer->sortingOrder;
        }
        if (HasFlag(criteria, SortingCriteria::RendererPriority) && a.renderer->rendererPriority != b.renderer->rendererPriority)
            return a.renderer->rendererPriority < b.renderer->rendererPriority;
        if (HasFlag(criteria, SortingCriteria::RenderQueue) && a.queue != b.queue) return a.queue < b.queue;
        if (HasFlag(criteria, SortingCriteria::BackToFront) && a.distance != b.distance) return a.distance > b.distance;
        if (HasFlag(criteria, SortingCriteria::QuantizedFrontToBack)) {
            const int qa = static_cast<int>(a.distance / bucket), qb = static_cast<int>(b.distance / bucket);
            if (qa != qb) return qa < qb;
        }
        if (HasFlag(criteria, SortingCriteria::OptimizeStateChanges) && a.material != b.material) return a.material < b.material;
        // The index differs for each item, so the order is complete. Without it std::sort, which
        // is not stable, could swap equal items and make them flicker.
        return a.index < b.index;
    });
    const Material* override = IsNone(drawing.overrideMaterial) ? nullptr : drawing.overrideMaterial.get();
    const int tagCount = drawing.passNameCount();
    auto& dev = *device;
    for (const DrawItem& item : items) {
        // The override also covers renderers that have no material; without an override such a
        // renderer is skipped.
        const Material* material = override ? override : (IsNone(item.renderer->material) ? nullptr : item.renderer->material.get());
        if (!material) continue;
        const Shader& shader = *material->shader();
        const Matrix4x4 model = item.renderer->localToWorldMatrix();
        // An override with a pass index is drawn once, whatever the shader pass names are, as long
        // as at least one name was given. With a negative index the names are looked up in the
        // override's shader below.
        if (override && drawing.overrideMaterialPassIndex >= 0) {
            if (tagCount > 0 && dev.SetPass(shader, drawing.overrideMaterialPassIndex, material)) dev.DrawMesh(item.renderer->mesh, model);
            continue;
        }
        for (int t = 0; t < tagCount; ++t) {
            const int pass = shader.FindPass(drawing.GetShaderPassName(t));
            // A shader without this pass name is simply not drawn for it, so a material can take
            // part in some passes and be absent from others.
            if (pass >= 0 && dev.SetPass(shader, pass, material)) dev.DrawMesh(item.renderer->mesh, model);
        }
    }
}

// ===== 6. cameras ==================================================================================

namespace {

// A point is on the inner side when a*x + b*y + c*z + d is 0 or more. (a, b, c) has length 1, so
// that value is the distance to the plane.
struct Plane {
    float a, b, c, d;
};

// Clip space keeps -w <= x <= w, and the same for y and z. Each bound turns into a plane: row 3
// plus or minus row 0, 1 or 2 of the matrix. For the identity the first plane is (1, 0, 0, 1),
// which means x >= -1.
void FrustumPlanes(const Matrix4x4& m, Plane (&planes)[6]) {
    // The matrix is stored by columns, so a row takes every fourth element.
    auto row = [&](int r) { return Vector4{m.m[r], m.m[4 + r], m.m[8 + r], m.m[12 + r]}; };
    const Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const Vector4 rows[6] = {{r3.x + r0.x, r3.y + r0.y, r3.z + r0.z, r3.w + r0.w}, {r3.x - r0.x, r3.y - r0.y, r3.z - r0.z, r3.w - r0.w},
                             {r3.x + r1.x, r3.y + r1.y, r3.z + r1.z, r3.w + r1.w}, {r3.x - r1.x, r3.y - r1.y, r3.z - r1.z, r3.w - r1.w},
                             {r3.x + r2.x, r3.y + r2.y, r3.z + r2.z, r3.w + r2.w}, {r3.x - r2.x, r3.y - r2.y, r3.z - r2.z, r3.w - r2.w}};
    for (int i = 0; i < 6; ++i) {
        const float len = std::sqrt(rows[i].x * rows[i].x + rows[i].y * rows[i].y + rows[i].z * rows[i].z);
        // Dividing by the length makes plane values true distances, which Cull compares with a
        // radius. A row without direction becomes all zeros, and a plane of zeros rejects nothing.
        const float k = len > 0 ? 1.0f / len : 0.0f;
        planes[i] = {rows[i].x * k, rows[i].y * k, rows[i].z * k, rows[i].w * k};
    }
}

}  // namespace

void RenderPipeline::Impl::EnsureTarget(RTHandlePtr& handle, const RenderTextureDescriptor& desc, const char* name) {
    // The whole descriptor is compared, so a new size or format, such as after a change of
    // allowHDR, leads to a new texture. Otherwise the handle and its contents stay from frame to
    // frame.
    if (handle && handle->hasTexture() && handle->descriptor() == desc && device->Exists(handle->texture())) return;
    if (handle) handle->Release();
    handle = RTHandles::Alloc(Shader::PropertyToID(name), name);
    handle->descriptor_ = desc;
    handle->sampler_ = SamplerSettings{FilterMode::Bilinear, TextureWrapMode::Clamp};
    handle->texture_ = device->CreateTexture(desc, handle->sampler_, name);
}

// Gives a pass copies of the camera's depth and colour as global textures, since it cannot sample
// the targets it may be drawing into. RunPasses calls this right before the pass, so the copies
// hold what the earlier passes drew, and they are made again for each pass that asks.
void RenderPipeline::Impl::ProvideInputs(const ScriptableRenderPass& pass, CameraTargets& targets) {
    using Input = ScriptableRenderPassInput;
    if (pass.input == Input::None) return;
    auto& globals = detail::GlobalValues();
    if (HasFlag(pass.input, Input::Depth) && targets.depth) {
        // The copy has the descriptor of its source, so size and format match for the copy that
        // follows.
        EnsureTarget(targets.depthInput, targets.depth->descriptor(), kDepthInputTexture);
        device->CopyDepth(targets.depth->texture(), targets.depthInput->texture());
        globals.SetTexture(Shader::PropertyToID(kDepthInputTexture), targets.depthInput->texture());
    }
    if (HasFlag(pass.input, Input::Color) && targets.color) {
        EnsureTarget(targets.colorInput, targets.color->descriptor(), kColorInputTexture);
        device->CopyTexture(targets.color->texture(), targets.colorInput->texture());
        globals.SetTexture(Shader::PropertyToID(kColorInputTexture), targets.colorInput->texture());
    }
    // Told once per renderer and input.
    auto tell = [&](Input missing, const char* what) {
        const auto bit = static_cast<std::int32_t>(missing);
        if (!HasFlag(pass.input, missing) || (renderer->inputsToldMissing_ & bit)) return;
        // The bits stay set on the renderer, so the same missing input is not logged again in each
        // frame.
        renderer->inputsToldMissing_ |= bit;
        core::Log::Warning("render: renderer " + renderer->name() + ": a pass asks for " + what + ", which the pipeline does not provide");
    };
    tell(Input::Normal, "the camera's normals");
    tell(Input::Motion, "motion vectors");
}

// Finds the camera's renderer by name; an empty or unknown name gets the first one. The list must
// not be empty here, which RenderCameras sees to before the first camera.
ScriptableRenderer& RenderPipeline::Impl::RendererFor(const Camera& camera) {
    if (!camera.rendererName.empty()) {
        for (auto& candidate : renderers)
            if (candidate->name() == camera.rendererName) return *candidate;
        if (warnedRenderers.insert(camera.rendererName).second)
            core::Log::Warning("render: no renderer named " + camera.rendererName + "; the default renderer draws the camera");
    }
    return *renderers.front();
}

CameraTargets& RenderPipeline::Impl::PrepareTargets(Camera& base, bool overlay, ScriptableRenderer& r) {
    // A base camera's own colour and depth textures at its pixel size; overlays draw into
    // their base camera's.
    const Vector4 rect = base.rect;
    // rect.z and rect.w are fractions of the screen: 0.5 of 1280 is 640. The lower bound of 1
    // keeps a tiny or empty rect from asking for a texture without pixels, and keeps later
    // divisions by the size valid.
    const int pw = std::max(1, static_cast<int>(std::lround(rect.z * screenWidth)));
    const int ph = std::max(1, static_cast<int>(std::lround(rect.w * screenHeight)));
    auto& targets = cameraTargets[&base];
    // Without this stamp RenderCameras would drop the targets at the end of the frame.
    targets.lastFrame = frames;
    // An overlay finds the textures ready because the base camera comes first in its stack.
    if (!overlay) {
        EnsureTarget(targets.color, RenderTextureDescriptor(pw, ph, base.allowHDR ? ColorFormat::DefaultHDR : ColorFormat::ARGB32, 0),
                     "_CameraColorAttachmentA");
        EnsureTarget(targets.depth, RenderTextureDescriptor(pw, ph, ColorFormat::Depth, 32), "_CameraDepthAttachment");
    }
    // Must follow EnsureTarget, which may have replaced the handles. An overlay can use a
    // different renderer from its base, so the handles are passed on for each camera.
    r.cameraColor_ = targets.color;
    r.cameraDepth_ = targets.depth;
    cameraColor = targets.color->texture();
    cameraDepth = targets.depth->texture();
    return targets;
}

void RenderPipeline::Impl::SetUpCameraData(Camera& camera, bool overlay, const CameraTargets& targets, ScriptableRenderer& r) {
    // The size is taken from the texture itself, so an overlay uses the pixels of its base
    // whatever its own rect says.
    const RenderTextureDescriptor& colorDesc = targets.color->descriptor();
    const int pw = colorDesc.width, ph = colorDesc.height;
    CameraData& cd = rendering.cameraData;
    // Starts from defaults, so nothing of the previous camera shows through in a field not set
    // below.
    cd = CameraData{};
    cd.camera = &camera;
    cd.cameraType = camera.cameraType;
    cd.renderType = overlay ? CameraRenderType::Overlay : CameraRenderType::Base;
    cd.isSceneViewCamera = camera.cameraType == CameraType::SceneView;
    cd.isPreviewCamera = camera.cameraType == CameraType::Preview;
    if (camera.gameObject()) cd.cameraTag = camera.gameObject()->tag;
    cd.cameraTargetDescriptor = RenderTextureDescriptor(pw, ph, colorDesc.colorFormat, 32);
    cd.cameraTargetDescriptor.msaaSamples = camera.msaaSamples;
    cd.pixelWidth = pw;
    cd.pixelHeight = ph;
    cd.renderer = &r;
    cd.viewMatrix = camera.worldToCameraMatrix();
    // The casts matter: as whole numbers 1920 / 1080 would be 1, not 1.78.
    cd.projectionMatrix = camera.projectionMatrix(static_cast<float>(pw) / static_cast<float>(ph));
    cd.worldSpaceCameraPos = camera.position;
    cd.isHdrEnabled = camera.allowHDR;
    rendering.perObjectData = PerObjectData::None;

    auto& volumes = VolumeManager::instance();
    // Brings the volumes up to date before the stack is handed out, for each camera anew.
    volumes.Update();
    rendering.volumeStack = &volumes.stack();
}

// Fills the list of renderers this camera may see, with their distances, for DrawRenderers to
// filter and sort. A sphere is dropped only when it lies wholly behind one plane: with radius 1 a
// plane value of -1.5 drops it and -0.5 keeps it. Near a corner of the view this can keep a sphere
// that is just outside, which costs a draw but loses nothing.
void RenderPipeline::Impl::Cull(Camera& camera, const Matrix4x4& viewProjection) {
    Plane planes[6];
    FrustumPlanes(viewProjection, planes);
    auto& visible = rendering.cullResults.visibleRenderers;
    visible.clear();
    rendering.cullResults.camera = &camera;
    for (MeshRenderer* mr : MeshRenderer::allRenderers()) {
        if (!mr->isActiveAndEnabled() || !camera.cullingMask.Contains(mr->layer())) continue;
        const Vector4 s = mr->boundingSphere();
        bool inside = true;
        for (const Plane& p : planes)
            if (p.a * s.x + p.b * s.y + p.c * s.z + p.d < -s.w) {
                inside = false;
                break;
            }
        if (!inside) continue;
        // The straight distance from the camera to the centre of the sphere, not the depth along
        // the view; both distance sorts use it.
        const float dx = s.x - camera.position.x, dy = s.y - camera.position.y, dz = s.z - camera.position.z;
        visible.push_back({mr, std::sqrt(dx * dx + dy * dy + dz * dz)});
    }
}

// Hands the device the values that stay the same for all passes of this camera. It reads
// cameraData, so SetUpCameraData has to run first.
void RenderPipeline::Impl::SetCameraConstants(const Camera& camera, const Matrix4x4& viewProjection) {
    const CameraData& cd = rendering.cameraData;
    const int pw = cd.pixelWidth, ph = cd.pixelHeight;
    gpu::CameraConstants constants;
    constants.view = cd.viewMatrix;
    constants.projection = cd.projectionMatrix;
    constants.viewProjection = viewProjection;
    constants.inverseViewProjection = viewProjection.Inverse();
    constants.cameraPosition = camera.position;
    // The last two hold 1 plus the size of a pixel: a width of 1000 gives 1.001.
    constants.screenParams = {static_cast<float>(pw), static_cast<float>(ph), 1.0f + 1.0f / pw, 1.0f + 1.0f / ph};
    constants.projectionParams = {1.0f, camera.nearClipPlane, camera.farClipPlane, 1.0f / camera.farClipPlane};
    const float t = static_cast<float>(engine::Time::time());
    constants.time = {t / 20.0f, t, t * 2.0f, t * 3.0f};
    // Without a main light the two light values keep the defaults of the struct. A w of 0 marks
    // the first one as a direction, not a position.
    if (Light* light = Light::mainLight()) {
        const Vector3 d = light->directionToLight();
        constants.mainLightPosition = {d.x, d.y, d.z, 0};
        constants.mainLightColor = {light->color.r * light->intensity, light->color.g * light->intensity,
                                    light->color.b * light->intensity, 1};
    }
    device->SetCameraConstants(constants);
}

void RenderPipeline::Impl::QueuePasses(ScriptableRenderer& r, const Camera& camera, bool overlay, bool last) {
    // The features' passes, then the renderer's own.
    auto& queue = r.queue_;
    // Features come before the renderer's own passes, and the sort below swaps only when an event
    // is strictly greater. For equal events a feature's pass therefore runs before the renderer's
    // own, and features keep their listed order.
    for (auto& f : r.features_)
        if (f->isActive()) f->AddRenderPasses(r, rendering);
    auto& own = r.ownPasses_;
    queue.push_back(own[0].get());
    // An overlay gets no sky, which would cover the picture of its base.
    if (!overlay && camera.clearFlags == CameraClearFlags::Skybox) queue.push_back(own[1].get());
    queue.push_back(own[2].get());
    queue.push_back(own[3].get());
    // Only the last camera of a stack copies to the screen, when the overlays are in as well.
    if (last) queue.push_back(own[4].get());
    // Insertion sort: stable, and no buffer to allocate.
    for (std::size_t i = 1; i < queue.size(); ++i)
        for (std::size_t k = i; k > 0 && queue[k - 1]->renderPassEvent > queue[k]->renderPassEvent; --k) std::swap(queue[k - 1], queue[k]);
}

// An overlay keeps the colour below it and clears depth alone, so its objects are drawn over the
// base whatever their distance. A sky camera is cleared to its background colour too, which shows
// if no sky is drawn. A base camera with any other flag keeps the previous contents of its
// targets.
void RenderPipeline::Impl::ClearCameraTargets(const Camera& camera, bool overlay) {
    // Clear works on the bound target, so the binding has to come first.
    device->SetRenderTarget(cameraColor, cameraDepth);
    if (overlay) {
        device->Clear(ClearFlag::DepthStencil, Color{});
    } else if (camera.clearFlags == CameraClearFlags::Skybox || camera.clearFlags == CameraClearFlags::SolidColor) {
        device->Clear(ClearFlag::All, camera.backgroundColor);
    } else if (camera.clearFlags == CameraClearFlags::Depth) {
        device->Clear(ClearFlag::DepthStencil, Color{});
    }
}

// Runs the queue in stages: setup for all passes, then each pass, then cleanup for all, and after
// the last camera of a stack the end of the stack. One command buffer serves them all; it is
// executed and cleared after each callback, so a pass starts with an empty one.
void RenderPipeline::Impl::RunPasses(const std::vector<ScriptableRenderPass*>& queue, CommandBuffer& cmd, CameraTargets& targets,
                                     bool last) {
    // All setups finish before the first pass draws, so a temporary made in OnCameraSetup is there
    // for any pass of the queue.
    for (ScriptableRenderPass* pass : queue) {
        pass->OnCameraSetup(cmd, rendering);
        Execute(cmd);
        cmd.Clear();
    }
    for (ScriptableRenderPass* pass : queue) {
        ProvideInputs(*pass, targets);
        pass->Configure(cmd, rendering.cameraData.cameraTargetDescriptor);
        // Has to happen before BindTarget: a temporary requested in Configure is not in held until
        // its command has run, and the attachment would resolve to nothing.
        Execute(cmd);
        cmd.Clear();
        BindTarget(pass->colorAttachment(), pass->depthAttachment());
        // Comes after the binding, so it clears the pass's own target.
        if (pass->clearFlag() != ClearFlag::None) device->Clear(pass->clearFlag(), pass->clearColor());
        // An id of 0 means the pass has no sampler and is not timed.
        const int samplerId = pass->profilingSampler ? pass->profilingSampler->id() : 0;
        if (samplerId > 0) BeginSample(samplerId);
        pass->Execute(context, rendering);
        if (samplerId > 0) EndSample(samplerId);
    }
    // Waits until the whole queue has drawn, so what a pass releases here was still available to
    // the passes after it.
    for (ScriptableRenderPass* pass : queue) {
        pass->OnCameraCleanup(&cmd);
        Execute(cmd);
        cmd.Clear();
    }
    if (last)
        for (ScriptableRenderPass* pass : queue) {
            pass->OnFinishCameraStackRendering(&cmd);
            Execute(cmd);
            cmd.Clear();
        }
}

// Runs after a completed camera and after one that threw, so it undoes whatever either may have
// left behind.
void RenderPipeline::Impl::EndCamera(ScriptableRenderer& r, CommandBuffer* cmd) {
    // A pass that threw left its sample open; without this it would look like an outer scope for
    // the next camera, whose times would then not count.
    samples.clear();
    for (ScriptableRenderPass* pass : r.queue_) pass->ResetTarget();
    // Passes that forgot to release a temporary, or never reached their cleanup, give it back to
    // the pool here.
    ReleaseAllTemporaries();
    CommandBufferPool::Release(cmd);
    renderer = nullptr;
    // The camera and its renderers may be gone before the next draw outside a camera's frame.
    rendering.cameraData.camera = nullptr;
    rendering.cullResults.camera = nullptr;
    rendering.cullResults.visibleRenderers.clear();
}

// The order of the steps matters: the camera data reads the size of the targets, culling and
// constants need the matrices from the camera data, and the features see the finished data when
// they queue their passes.
void RenderPipeline::Impl::RenderCamera(Camera& camera, Camera& base, bool last) {
    const bool overlay = &camera != &base;
    ScriptableRenderer& r = RendererFor(camera);
    renderer = &r;
    CameraTargets& targets = PrepareTargets(base, overlay, r);
    SetUpCameraData(camera, overlay, targets, r);
    // The view matrix applies first, then the projection.
    const Matrix4x4 viewProjection = rendering.cameraData.projectionMatrix * rendering.cameraData.viewMatrix;
    Cull(camera, viewProjection);
    SetCameraConstants(camera, viewProjection);

    r.queue_.clear();
    CommandBuffer* cmd = CommandBufferPool::Get("Camera");
    // Taken after the camera's own buffer, so a failure returns the buffers the passes took, while
    // EndCamera returns this one.
    const std::size_t mark = detail::PoolMark();
    try {
        QueuePasses(r, camera, overlay, last);
        ClearCameraTargets(camera, overlay);
        RunPasses(r.queue_, *cmd, targets, last);
    } catch (const std::exception& e) {
        ReportOnce("render: camera " + (camera.gameObject() ? camera.gameObject()->name() : std::string("?")) +
                   " with renderer " + r.name() + " stopped: " + e.what());
        detail::PoolReleaseSince(mark);
        if (last) {
            // The final copy still shows what the camera drew so far.
            try {
                // The last camera is the one that copies to the screen. Without this call a
                // failure there would also hide what the earlier cameras of the stack drew.
                r.ownPasses_[4]->Execute(context, rendering);
            } catch (const std::exception&) {
            }
        }
    }
    EndCamera(r, cmd);
}

// The first half of a frame: all base cameras with their overlays, drawn into their own textures
// and copied to the screen texture. FinishFrame adds the UI and ends the device's frame. Throws
// when the backend cannot start.
void RenderPipeline::Impl::RenderCameras() {
    Start();
    if (renderers.empty()) {
        // Cameras need at least one renderer. AddRenderer recognises this one by its name and
        // replaces it later.
        auto standard = std::make_unique<ScriptableRenderer>("Standard");
        InstallOwnPasses(*standard);
        renderers.push_back(std::move(standard));
    }
    // Advances before anything is stamped, so the lastFrame of all targets used now equals frames
    // at the end. A count of 0 means that nothing was rendered yet.
    ++frames;
    device->BeginFrame();
    // The finished frame's times move to samplerMsLast for the readers, and the older vector is
    // zeroed and used again.
    std::swap(samplerMs, samplerMsLast);
    std::fill(samplerMs.begin(), samplerMs.end(), 0.0);
    EnsureScreen();
    // Parts of the screen that no camera's rect covers show this black instead of the previous
    // frame.
    device->SetRenderTarget(screen, 0);
    device->Clear(ClearFlag::Color, Color{0, 0, 0, 1});

    baseCameras.clear();
    for (Camera* c : Camera::allCameras())
        if (c->isActiveAndEnabled() && c->renderType == CameraRenderType::Base) baseCameras.push_back(c);
    // A stable insertion sort, lowest depth first, so a camera with a higher depth is copied over
    // the others. Equal depths keep the order of allCameras.
    for (std::size_t i = 1; i < baseCameras.size(); ++i)
        for (std::size_t k = i; k > 0 && baseCameras[k - 1]->depth > baseCameras[k]->depth; --k) std::swap(baseCameras[k - 1], baseCameras[k]);
    for (Camera* base : baseCameras) {
        stack.clear();
        stack.push_back(base);
        for (const std::string& name : base->stack) {
            // Stack entries are names of scene objects. One that is missing, disabled or not an
            // overlay is left out with a warning, and the rest of the stack still draws.
            engine::SceneObject* o = engine::SceneObject::Find(name);
            Camera* overlay = o ? o->GetComponent<Camera>() : nullptr;
            if (overlay && overlay->isActiveAndEnabled() && overlay->renderType == CameraRenderType::Overlay) stack.push_back(overlay);
            else WarnOnce("render: camera stack entry " + name + " is not an enabled overlay camera");
        }
        // Every camera of the stack draws into the targets of base, and the last one is told so,
        // which queues the copy to the screen.
        for (std::size_t i = 0; i < stack.size(); ++i) RenderCamera(*stack[i], *base, i + 1 == stack.size());
    }
    // Targets of cameras that did not render this frame go.
    for (auto it = cameraTargets.begin(); it != cameraTargets.end();) {
        if (it->second.lastFrame != frames) it = cameraTargets.erase(it);
        else ++it;
    }
    frameOpen = true;
}

// The second half of a frame. Without a frame from RenderCameras it does nothing, so the hook can
// call it at each Gui phase.
void RenderPipeline::Impl::FinishFrame() {
    if (!frameOpen || !device) return;
    frameOpen = false;
    list.Clear();
    // Builds the UI after all cameras and draws it straight into the screen texture, so it lies on
    // top and is part of screenshots.
    engine::ScreenSpaceProducers::BuildAll(list, screenWidth, screenHeight);
    device->DrawList(list, screen);
    device->EndFrame();
    // Read after EndFrame, so the UI's draws are counted as well.
    stats = device->stats();
    using engine::ProfilerCategory;
    using engine::ProfilerCounters;
    ProfilerCounters::Publish(ProfilerCategory::Render, "Draw Calls Count", stats.drawCalls);
    ProfilerCounters::Publish(ProfilerCategory::Render, "Batches Count", stats.batches);
    ProfilerCounters::Publish(ProfilerCategory::Render, "SetPass Calls Count", stats.setPassCalls);
    ProfilerCounters::Publish(ProfilerCategory::Render, "Triangles Count", stats.triangles);
    ProfilerCounters::Publish(ProfilerCategory::Render, "Vertices Count", stats.vertices);
    ProfilerCounters::Publish(ProfilerCategory::Render, "GPU Frame Time", stats.gpuFrameTimeNs);
    // GPU memory under both categories: the profiler's table lists it with memory, the
    // overlay reads it with the render counters.
    for (auto category : {ProfilerCategory::Memory, ProfilerCategory::Render}) {
        ProfilerCounters::Publish(category, "Used GPU Memory", stats.usedGpuMemoryBytes);
        ProfilerCounters::Publish(category, "Total GPU Memory", stats.totalGpuMemoryBytes);
    }
    if (device->windowed()) device->Present(screen);
    // Looks for unused textures and uploads on every 60th frame only.
    if (frames % 60 == 0) {
        TrimPool();
        device->TrimUploads();
    }
}

// ===== 7. the frame and the face ===================================================================

namespace detail {

void ExecuteCommands(const CommandBuffer& cmd) {
    auto& p = RenderPipeline::Instance().impl();
    // Without a device the commands are dropped, not kept for later, and a recording does not get
    // them either.
    if (!p.device) return;
    p.Execute(cmd);
}

void DrawRenderersNow(const CullingResults& cull, const DrawingSettings& drawing, const FilteringSettings& filtering) {
    RenderPipeline::Instance().impl().DrawRenderers(cull, drawing, filtering);
}

std::uint32_t AllocateHandleTexture(const RenderTextureDescriptor& desc, const SamplerSettings& sampler, const std::string& name) {
    auto& p = RenderPipeline::Instance().impl();
    // Starts the backend on demand, so a handle can be allocated before the first frame; a failed
    // start reaches the caller as an exception. The texture stays until ReleaseHandleTexture or
    // the end of the device.
    p.Start();
    return p.device->CreateTexture(desc, sampler, name);
}

void ReleaseHandleTexture(std::uint32_t texture) {
    // A handle that outlives the pipeline (a static) finds its texture gone with the device.
    RenderPipeline* pipeline = RenderPipeline::Current();
    if (pipeline && pipeline->impl().device) pipeline->impl().device->DestroyTexture(texture);
}

double SamplerMilliseconds(int samplerId) {
    auto& p = RenderPipeline::Instance().impl();
    // Answers from the last completed frame. An id that is 0, negative or beyond the vector gives
    // 0, because the vector grows only when a sampler is first timed.
    return samplerId > 0 && static_cast<std::size_t>(samplerId) < p.samplerMsLast.size() ? p.samplerMsLast[static_cast<std::size_t>(samplerId)] : 0.0;
}

void Record(std::string line) {
    auto& p = RenderPipeline::Instance().impl();
    if (p.recording) p.recording->lines.push_back(std::move(line));
}
bool Recording() { return RenderPipeline::Instance().impl().recording != nullptr; }

}  // namespace detail

// Only the pointer is kept, so the recording must live until null is attached or the pipeline
// shuts down.
void ScriptableRenderContext::AttachRecording(Recording* recording) { RenderPipeline::Instance().impl().recording = recording; }

DebugManager& DebugManager::instance() {
    static DebugManager manager;
    return manager;
}

namespace {
core::LiveInstance<RenderPipeline> g_pipeline{"render", "a", "render pipeline"};
}  // namespace

RenderPipeline::RenderPipeline() : impl_(std::make_unique<Impl>()) {
    g_pipeline.Claim(this);
}

RenderPipeline::~RenderPipeline() {
    // Before the claim is released, because ReleaseHandleTexture finds the pipeline through
    // Current: textures given back during the shutdown still reach the device.
    Shutdown();
    g_pipeline.Release(this);
}

RenderPipeline& RenderPipeline::Instance() { return g_pipeline.Get(); }

RenderPipeline* RenderPipeline::Current() { return g_pipeline.Current(); }

void RenderPipeline::Attach(engine::Player& player) {
    auto& p = *impl_;
    // Attaching the same running player again keeps the hooks. The check against Player::Current
    // matters because a stored pointer alone does not prove that its player is still there.
    if (p.player == &player && engine::Player::Current() == &player && p.renderHook) return;
    Detach();
    p.player = &player;
    // Both hooks capture this pipeline, so they have to be removed before it goes; the destructor
    // does that through Shutdown and Detach.
    p.renderHook = player.AddHook(engine::FramePhase::Render, [this] {
        // With no presenter nothing is drawn, frameOpen stays false, and the Gui hook has nothing
        // to finish.
        if (!presenting()) return;
        auto& impl = *impl_;
        if (!impl.startFailure.empty()) return;   // logged once when it failed
        impl.RenderCameras();
    });
    p.guiHook = player.AddHook(engine::FramePhase::Gui, [this] { impl_->FinishFrame(); });
}

void RenderPipeline::Detach() {
    auto& p = *impl_;
    // Hooks are removed only from the player that is still current. Otherwise the pointer is
    // merely compared, never followed, as its player may be gone.
    if (p.player && engine::Player::Current() == p.player) {
        p.player->RemoveHook(p.renderHook);
        p.player->RemoveHook(p.guiHook);
    }
    p.player = nullptr;
    p.renderHook = p.guiHook = 0;
    p.frameOpen = false;
}

// Asks for frames to be drawn until the returned token is given to RemovePresenter. Tokens count
// up and are not reused, even after Shutdown, so an old token cannot remove a newer presenter.
int RenderPipeline::AddPresenter(std::string why) {
    const int token = impl_->nextPresenter++;
    impl_->presenters.emplace(token, std::move(why));
    return token;
}
void RenderPipeline::RemovePresenter(int token) { impl_->presenters.erase(token); }
bool RenderPipeline::presenting() const { return !impl_->presenters.empty(); }

// Starts the backend with a window. This works only before a device exists, because Start picks
// the kind of device once; a second call with the window open does nothing.
void RenderPipeline::OpenWindow(const std::string& title) {
    auto& p = *impl_;
    if (p.device) {
        if (p.device->windowed()) return;
        throw std::logic_error("the window must be opened before the first rendered frame");
    }
    p.wantWindow = true;
    p.windowTitle = title;
    // An earlier failure would otherwise make Start throw its old text again without trying the
    // window.
    p.startFailure.clear();
    try {
        p.Start();
    } catch (...) {
        // Back to headless with no remembered failure, so a later start can still succeed without
        // a window.
        p.wantWindow = false;
        p.startFailure.clear();
        throw;
    }
    // The window counts as a presenter, so opening it is enough for the render hook to draw.
    p.windowPresenter = AddPresenter("window");
}

bool RenderPipeline::windowOpen() const { return impl_->device && impl_->device->windowed(); }

void RenderPipeline::StartBackend() { impl_->Start(); }

// A whole frame on demand, without a player or a presenter.
void RenderPipeline::RenderFrame() {
    impl_->RenderCameras();
    impl_->FinishFrame();
}
void RenderPipeline::RenderCameras() { impl_->RenderCameras(); }
void RenderPipeline::FinishFrame() { impl_->FinishFrame(); }

std::vector<engine::Color32> RenderPipeline::ReadPixels(int& width, int& height) {
    auto& p = *impl_;
    width = height = 0;
    // Before the first frame the result is empty and both sizes are 0; WriteScreenshot turns that
    // into an exception.
    if (!p.device || !p.screen || p.frames == 0) return {};
    // The loop below swaps the first row with the last and works inwards. With a height of 5 it
    // swaps rows 0 and 4, then 1 and 3, and row 2 stays.
    auto pixels = p.device->ReadPixels(p.screen, width, height);
    // Rows from the top down, as an image is read.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * width,
                         pixels.begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * width);
    return pixels;
}

void RenderPipeline::WriteScreenshot(const std::string& path) {
    int w = 0, h = 0;
    auto pixels = ReadPixels(w, h);
    if (pixels.empty()) throw std::runtime_error("no frame was rendered, so there is no screenshot for " + path);
    // The screen is opaque: alpha would only make a viewer show a checkerboard.
    for (auto& px : pixels) px.a = 255;
    std::string png;
    // stb hands over the encoded bytes in pieces together with the context pointer, which is the
    // string below. The lambda captures nothing because stb takes a plain function pointer.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    // Four channels and rows of w * 4 bytes, which relies on Color32 being four packed bytes. The
    // image is encoded in memory first, so a failed encoding does not touch the file.
    if (!stbi_write_png_to_func(append, &png, w, h, 4, pixels.data(), w * 4))
        throw std::runtime_error("cannot encode the screenshot " + path + " as PNG");
    core::WriteFileAtomically(path, png);
}

std::vector<engine::Color32> RenderPipeline::ReadTexture(const RenderTargetIdentifier& id, int& width, int& height) {
    width = height = 0;
    if (!impl_->device) return {};
    // A name works only while it is a held temporary or a global texture. The rows come in the
    // device's order, without the flip ReadPixels makes.
    const std::uint32_t t = impl_->Resolve(id);
    return t ? impl_->device->ReadPixels(t, width, height) : std::vector<engine::Color32>{};
}

RenderTextureDescriptor RenderPipeline::DescribeTexture(const RenderTargetIdentifier& id) {
    if (!impl_->device) return {};
    const std::uint32_t t = impl_->Resolve(id);
    const auto* info = t ? impl_->device->Info(t) : nullptr;
    return info ? info->descriptor : RenderTextureDescriptor{};
}

// Takes ownership and returns the stored renderer. The reference survives growth of the list,
// since the renderer lives on the heap, and ends when the renderer is replaced or cleared.
ScriptableRenderer& RenderPipeline::AddRenderer(std::unique_ptr<ScriptableRenderer> renderer) {
    if (!renderer) throw ArgumentNullException("renderer");
    auto& p = *impl_;
    p.InstallOwnPasses(*renderer);
    for (auto& existing : p.renderers)
        if (existing->name() == renderer->name()) {
            // Replacing in place keeps the position, so a reloaded first renderer is still the
            // default one. The old renderer is destroyed here.
            existing = std::move(renderer);
            return *existing;
        }
    // A stand-in made for a frame without renderer data gives way to the first real one.
    if (p.renderers.size() == 1 && p.renderers.front()->name() == "Standard" && p.renderers.front()->features_.empty() &&
        renderer->name() != "Standard")
        p.renderers.clear();
    p.renderers.push_back(std::move(renderer));
    return *p.renderers.back();
}

ScriptableRenderer& RenderPipeline::LoadRendererData(const std::string& path) {
    const std::optional<std::string> text = core::ReadWholeFile(path);
    if (!text) throw std::runtime_error("cannot open renderer data " + path);
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, and the
    // error below can name the file.
    auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (j.is_discarded()) throw std::runtime_error("renderer data " + path + " is not JSON");
    return AddRenderer(ScriptableRenderer::FromJson(j));
}

// Returns the number of shaders and renderer files loaded together. A missing folder is not an
// error here, and a bad renderer file is logged and skipped so that the others still load.
int RenderPipeline::LoadAssetFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    int loaded = Shader::LoadFolder(folder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return loaded;
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().filename().string().ends_with(".renderer.json")) files.push_back(e.path());
    // The order of a directory listing is not specified. Sorting fixes which renderer comes first
    // and so becomes the default.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        try {
            LoadRendererData(f.string());
            ++loaded;
        } catch (const std::exception& e) {
            core::Log::Error("render: renderer data " + f.string() + " skipped: " + e.what());
        }
    }
    return loaded;
}

ScriptableRenderer& RenderPipeline::defaultRenderer() {
    auto& p = *impl_;
    if (p.renderers.empty()) {
        auto standard = std::make_unique<ScriptableRenderer>("Standard");
        p.InstallOwnPasses(*standard);
        p.renderers.push_back(std::move(standard));
    }
    return *p.renderers.front();
}

// The next frame or call of defaultRenderer makes a new "Standard" if nothing was added.
// Forgetting the warnings lets a name that is still missing be reported again.
void RenderPipeline::ClearRenderers() {
    impl_->renderers.clear();
    impl_->warnedRenderers.clear();
}

const FrameStats& RenderPipeline::lastFrameStats() const { return impl_->stats; }
std::int64_t RenderPipeline::renderedFrameCount() const { return impl_->frames; }
int RenderPipeline::liveTextureCount() const { return impl_->device ? impl_->device->liveTextures() : 0; }
std::int64_t RenderPipeline::texturesCreated() const { return impl_->device ? impl_->device->texturesCreated() : 0; }
std::int64_t RenderPipeline::texturesDestroyed() const { return impl_->device ? impl_->device->texturesDestroyed() : 0; }
// Returns a reference, so the empty answer must be a member that outlives the call.
const engine::GraphicsInfo& RenderPipeline::graphicsInfo() const { return impl_->device ? impl_->device->info() : impl_->noInfo; }

// Returns the pipeline to its state before the start; a later frame can start a new backend,
// headless unless OpenWindow is called again. Hooks go first so that no frame can begin, and the
// objects that may hold textures go before the device.
void RenderPipeline::Shutdown() {
    auto& p = *impl_;
    Detach();
    p.renderers.clear();
    p.warnedRenderers.clear();
    p.reported.clear();
    p.cameraTargets.clear();
    // held and pool contain plain texture numbers, so they are only forgotten; the textures
    // themselves end with the device.
    p.held.clear();
    p.pool.clear();
    p.presenters.clear();
    p.windowPresenter = 0;
    p.wantWindow = false;
    p.skyboxMaterial.reset();
    p.skybox.reset();
    p.screen = 0;
    p.frames = 0;
    p.stats = FrameStats{};
    p.startFailure.clear();
    p.device.reset();
    p.recording = nullptr;
    engine::GraphicsInfo::Current() = engine::GraphicsInfo{};
    // The globals hold texture numbers of the device that is gone, which a new device could give
    // to other textures.
    detail::GlobalValues().Reset();
}

}  // namespace render
