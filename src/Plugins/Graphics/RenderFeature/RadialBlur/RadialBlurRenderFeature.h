#pragma once
// Radial blur: blurs the camera's colour target around a centre point, by a blit through the
// shader "Hidden/PostProcess/RadialBlur" into an intermediate texture and a plain blit back.
// Strength, sample count and centre come from the camera's blended RadialBlurVolume when
// settings.useVolume is on (the settings' own values are then never used), else from the
// settings. The shader reads "_RadialBlurData" = (radius x 0.04, samples, centre x, centre y).
//
// Renderer data settings (every key optional; the editor ranges are not enforced, so
// blurIteration 40 is passed on as 40):
//   {"isActive": true, "useVolume": true, "renderPassEvent": 550, "blurRadius": 0.25,
//    "blurIteration": 10, "blurRadialCenterX": 0.5, "blurRadialCenterY": 0.5,
//    "onlyMainCamera": true, "ignoreSceneViewCamera": true, "ignorePreviewCamera": true,
//    "ignoreOverlayCamera": true, "shader": "Hidden/PostProcess/RadialBlur"}
// "shader" names the blur shader; absent, empty or not found, the shader of ShaderName is
// looked up at Create. Without a shader there is no material and nothing is enqueued.
//
// Create may run many times: the pass survives it and a material made for another shader is
// destroyed and replaced. The intermediate texture follows the camera target's size and
// format (no depth, one sample), is replaced only when they change, and lives until Dispose.
// Main thread only.
#include <memory>
#include <string>

#include "render/renderer.h"
#include "render/shader.h"

class RadialBlurRenderFeature : public render::ScriptableRendererFeature {
public:
    struct Settings {
        bool isActive = true;
        // When enabled, Volume stack overrides the values below.
        bool useVolume = true;
        int renderPassEvent = render::RenderPassEvent::BeforeRenderingPostProcessing;
        float blurRadius = 0.25f;
        int blurIteration = 10;
        float blurRadialCenterX = 0.5f;
        float blurRadialCenterY = 0.5f;
        bool onlyMainCamera = true;
        bool ignoreSceneViewCamera = true;
        bool ignorePreviewCamera = true;
        bool ignoreOverlayCamera = true;
    };

    struct RadialBlurRuntimeSettings {
        float BlurRadius = 0;
        int BlurIteration = 0;
        float CenterX = 0;
        float CenterY = 0;

        RadialBlurRuntimeSettings() = default;
        RadialBlurRuntimeSettings(float blurRadius, int blurIteration, float centerX, float centerY)
            : BlurRadius(blurRadius), BlurIteration(blurIteration), CenterX(centerX), CenterY(centerY) {}
        render::Vector4 ToShaderData() const {
            return {BlurRadius * 0.04f, static_cast<float>(BlurIteration), CenterX, CenterY};
        }
        bool operator==(const RadialBlurRuntimeSettings&) const = default;
    };

    class RadialBlurPass : public render::ScriptableRenderPass {
    public:
        static inline const int TempBlurTexId = render::Shader::PropertyToID("_RadialBlurTempTex");

        RadialBlurPass();

        render::RTHandlePtr tempColorTarget;
        render::MaterialPtr blurMaterial;
        RadialBlurRuntimeSettings runtimeSettings;

        void Setup(const Settings& settings, const render::MaterialPtr& material);
        void UpdateRuntimeSettings(const RadialBlurRuntimeSettings& runtime) { runtimeSettings = runtime; }
        void ReleaseRT();

        static bool TryGetVolumeSettings(const render::RenderingData& renderingData, RadialBlurRuntimeSettings& runtime);
        static bool TryGetRuntimeSettings(const render::RenderingData& renderingData, const Settings& settings,
                                          RadialBlurRuntimeSettings& runtime);

        void OnCameraSetup(render::CommandBuffer& cmd, render::RenderingData& renderingData) override;
        void Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) override;
    };

    static constexpr const char* ProfilerTag = "Radial Blur";
    static constexpr const char* ShaderName = "Hidden/PostProcess/RadialBlur";
    static inline const int RadialBlurDataId = render::Shader::PropertyToID("_RadialBlurData");

    render::ShaderPtr shader;
    render::MaterialPtr material;
    std::unique_ptr<RadialBlurPass> pass;

    const Settings& FeatureSettings() const { return settings; }

    bool ShouldRenderCamera(const render::CameraData& cameraData) const;

    void ReadSettings(const nlohmann::ordered_json& json) override;
    void Create() override;
    void AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) override;
    void Dispose(bool disposing) override;

    // Registers the feature type "RadialBlurRenderFeature" for renderer data.
    static void Register();

private:
    Settings settings;
};
