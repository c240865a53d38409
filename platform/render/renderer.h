#pragma once
// The pipeline model: renderers, renderer features, render passes, camera data and the
// render context.
//
// A renderer (ScriptableRenderer) is built from renderer data, a JSON asset:
//   {"name": "ForwardRenderer", "standard": true,
//    "features": [{"type": "GrabPassFeature", "name": "Grab", "active": true,
//                  "settings": { ..the feature's settings record, keys = field names.. }}]}
// Feature types are created by registered type name (RendererFeatureRegistry); the feature
// reads its settings in ReadSettings (absent keys keep their defaults), then the pipeline
// calls Create() once. An unknown type, settings the feature refuses or more than
// ScriptableRenderer::maxFeatureCount features make the whole asset fail to load
// (std::runtime_error naming the feature or the count); nothing of it is kept.
//
// For each camera, each rendered frame:
//   1. the renderer's queue is emptied; AddRenderPasses(renderer, renderingData) of every
//      active feature, in list order (a feature enqueues its passes with EnqueuePass); then
//      the renderer's own passes are added: "Draw Opaque Objects" (250), "Draw Skybox" (350),
//      "Draw Transparent Objects" (450), "Post Processing" (550; no effect of its own yet:
//      the slot where post effects go) and "Final Blit" (1000, the camera target to the
//      screen; for the last camera of a stack only). "Draw Skybox" draws only for a base
//      camera with skybox clear flags;
//   2. the queue is sorted by renderPassEvent, stable: equal events keep the enqueue order,
//      so a feature's pass runs before the renderer's own pass at the same event;
//   3. OnCameraSetup(cmd, renderingData) of every queued pass, in order;
//   4. for each pass in order: Configure(cmd, cameraTargetDescriptor), the pass's target is
//      bound (ConfigureTarget; by default the camera's colour and depth targets) and cleared
//      as ConfigureClear asks, then Execute(context, renderingData);
//   5. OnCameraCleanup(cmd) of every queued pass; after the last camera of a stack,
//      OnFinishCameraStackRendering(cmd) (frame clean-up) of that camera's passes;
//   6. the camera's temporary render targets still held are released.
// Overlay cameras of a base camera's stack draw into the base camera's colour and depth
// targets (the depth cleared first), after it.
// An exception from a feature or a pass ends that camera's frame: it is logged (once per
// message and pass), the camera's temporary targets are released, buffers taken from the
// pool inside the failing pass go back to it, and the other cameras still render.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/command_buffer.h"
#include "render/culling.h"
#include "render/types.h"

namespace render {

class Camera;
class ScriptableRenderer;
class ScriptableRenderPass;
class VolumeStack;

struct CameraData {
    Camera* camera = nullptr;
    CameraType cameraType = CameraType::Game;
    CameraRenderType renderType = CameraRenderType::Base;
    bool isSceneViewCamera = false;          // cameraType == SceneView
    bool isPreviewCamera = false;            // cameraType == Preview
    std::string cameraTag;                   // the camera object's tag, e.g. "MainCamera"
    RenderTextureDescriptor cameraTargetDescriptor;   // the camera's colour target (size, format, depth, samples)
    int pixelWidth = 0, pixelHeight = 0;
    ScriptableRenderer* renderer = nullptr;
    Matrix4x4 viewMatrix, projectionMatrix;
    Vector3 worldSpaceCameraPos;
    SortingCriteria defaultOpaqueSortFlags = SortingCriteria::CommonOpaque;
    bool isHdrEnabled = false;
    bool IsCameraProjectionMatrixFlipped() const { return false; }
};

struct RenderingData {
    CameraData cameraData;
    CullingResults cullResults;
    PerObjectData perObjectData = PerObjectData::None;
    VolumeStack* volumeStack = nullptr;      // the camera's blended stack
};

// Executes command buffers and draws renderers, at once, on the pipeline's GPU backend.
class ScriptableRenderContext {
public:
    // Runs the buffer's commands in order (the buffer is not cleared).
    void ExecuteCommandBuffer(CommandBuffer& cmd);
    void ExecuteCommandBuffer(CommandBuffer* cmd);   // null: ArgumentNullException("cmd")
    // Draws the renderers that pass the filter, with the drawing settings, into the bound
    // target (see culling.h).
    void DrawRenderers(const CullingResults& cullingResults, const DrawingSettings& drawingSettings,
                       const FilteringSettings& filteringSettings);
    // Nothing is deferred; kept so a pass may end as the engine's passes do.
    void Submit() {}

    // Tests: every executed command and draw, as text, while a recording is attached.
    struct Recording {
        std::vector<std::string> lines;
    };
    static void AttachRecording(Recording* recording);
};

class ScriptableRenderPass {
public:
    virtual ~ScriptableRenderPass() = default;
    ScriptableRenderPass() = default;
    ScriptableRenderPass(const ScriptableRenderPass&) = delete;
    ScriptableRenderPass& operator=(const ScriptableRenderPass&) = delete;

    int renderPassEvent = RenderPassEvent::AfterRenderingOpaques;
    ScriptableRenderPassInput input = ScriptableRenderPassInput::None;
    void ConfigureInput(ScriptableRenderPassInput passInput) { input = passInput; }

    // The sampler the pipeline opens around the pass (may be null).
    std::shared_ptr<ProfilingSampler> profilingSampler;

    // Where the pass draws: by default the camera's colour and depth targets. Set in
    // OnCameraSetup or Configure; reset to the default after every camera.
    void ConfigureTarget(const RenderTargetIdentifier& color,
                         const RenderTargetIdentifier& depth = RenderTargetIdentifier());
    void ConfigureTarget(const RTHandlePtr& color, const RTHandlePtr& depth = nullptr);
    void ConfigureClear(ClearFlag flags, Color color);
    const RenderTargetIdentifier& colorAttachment() const { return color_; }
    const RenderTargetIdentifier& depthAttachment() const { return depth_; }
    ClearFlag clearFlag() const { return clearFlag_; }
    Color clearColor() const { return clearColor_; }
    bool overridesCameraTarget() const { return overrideTarget_; }

    virtual void OnCameraSetup(CommandBuffer& /*cmd*/, RenderingData& /*renderingData*/) {}
    virtual void Configure(CommandBuffer& /*cmd*/, const RenderTextureDescriptor& /*cameraTextureDescriptor*/) {}
    virtual void Execute(ScriptableRenderContext& context, RenderingData& renderingData) = 0;
    virtual void OnCameraCleanup(CommandBuffer* /*cmd*/) {}
    virtual void OnFinishCameraStackRendering(CommandBuffer* /*cmd*/) {}

    // Used by the pipeline after each camera.
    void ResetTarget();

private:
    RenderTargetIdentifier color_ = RenderTargetIdentifier::CameraTarget();
    RenderTargetIdentifier depth_;
    ClearFlag clearFlag_ = ClearFlag::None;
    Color clearColor_{0, 0, 0, 0};
    bool overrideTarget_ = false;
};

class ScriptableRendererFeature {
public:
    virtual ~ScriptableRendererFeature() = default;
    std::string name;                  // from the renderer data
    bool isActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }

    // Settings record from the renderer data ("settings" object; may be absent = {}).
    // Throws std::runtime_error for a value it refuses. The default reads nothing.
    virtual void ReadSettings(const nlohmann::ordered_json& /*settings*/) {}
    virtual void Create() = 0;
    virtual void AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) = 0;
    // Called once when the renderer is dropped (disposing true). The base does nothing.
    virtual void Dispose(bool /*disposing*/) {}
private:
    bool active_ = true;
};

class ScriptableRenderer {
public:
    explicit ScriptableRenderer(std::string name);
    ~ScriptableRenderer();   // disposes the features
    ScriptableRenderer(const ScriptableRenderer&) = delete;
    ScriptableRenderer& operator=(const ScriptableRenderer&) = delete;

    const std::string& name() const { return name_; }
    // The pipeline's standard (forward) renderer; false for a renderer data asset with
    // "standard": false (a 2D or custom renderer in the engine's terms).
    bool isStandardRenderer() const { return standard_; }

    void EnqueuePass(ScriptableRenderPass* pass);   // null: ArgumentNullException("pass")
    const std::vector<ScriptableRenderPass*>& activeRenderPassQueue() const { return queue_; }

    const std::vector<std::unique_ptr<ScriptableRendererFeature>>& rendererFeatures() const { return features_; }
    template <class T> T* FindFeature() const {
        for (auto& f : features_) if (auto* t = dynamic_cast<T*>(f.get())) return t;
        return nullptr;
    }

    // The current camera's colour and depth targets (valid while a camera renders).
    const RTHandlePtr& cameraColorTargetHandle() const { return cameraColor_; }
    const RTHandlePtr& cameraDepthTargetHandle() const { return cameraDepth_; }
    RenderTargetIdentifier cameraColorTarget() const { return RenderTargetIdentifier(cameraColor_); }

    // Features one renderer data asset may list. A renderer lists a handful; each feature may
    // hold camera-sized targets of its own, so a list without bound would take the memory of
    // the whole machine (a thousand screen effects at 1080p take several GB).
    static constexpr int maxFeatureCount = 32;

    // Builds a renderer from renderer data (see above).
    static std::unique_ptr<ScriptableRenderer> FromJson(const nlohmann::ordered_json& data);

private:
    friend class RenderPipeline;
    std::string name_;
    bool standard_ = true;
    std::vector<std::unique_ptr<ScriptableRendererFeature>> features_;
    std::vector<ScriptableRenderPass*> queue_;
    std::vector<std::unique_ptr<ScriptableRenderPass>> ownPasses_;
    RTHandlePtr cameraColor_, cameraDepth_;
    std::int32_t inputsToldMissing_ = 0;   // pass inputs the pipeline said it does not provide
};

struct RendererFeatureRegistry {
    using Factory = std::function<std::unique_ptr<ScriptableRendererFeature>()>;
    template <class T>
    static void Register(const std::string& typeName) {
        Register(typeName, typeid(T), [] { return std::unique_ptr<ScriptableRendererFeature>(new T()); });
    }
    static void Register(const std::string& typeName, std::type_index type, Factory make);
    static bool Has(const std::string& typeName);
    // Throws std::runtime_error "unknown renderer feature type: X".
    static std::unique_ptr<ScriptableRendererFeature> Create(const std::string& typeName);
};

}  // namespace render
