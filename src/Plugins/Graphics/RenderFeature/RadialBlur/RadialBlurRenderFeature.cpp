/*
 * Decides per camera whether a blur is due and with what values, then records it. Create prepares
 * shader, material and pass; AddRenderPasses resolves the runtime values, filters the camera and
 * stores both material and values in the single pass before enqueuing it. OnCameraSetup then fits
 * the intermediate texture to the camera, and Execute blurs into it and copies back. The pass owns
 * that texture while the feature owns the material, and Dispose lets go of both.
 */
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurRenderFeature.h"

#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurVolume.h"
#include "core/log.h"
#include "json/jsonmap.h"
#include "render/volume.h"

QUORV_JSON_RECORD(RadialBlurRenderFeature::Settings, isActive, useVolume, renderPassEvent, blurRadius, blurIteration,
                  blurRadialCenterX, blurRadialCenterY, onlyMainCamera, ignoreSceneViewCamera, ignorePreviewCamera,
                  ignoreOverlayCamera)

namespace {
const char* const kMainCameraTag = "MainCamera";
}  // namespace

// ---- pass ------------------------------------------------------------------------------------

RadialBlurRenderFeature::RadialBlurPass::RadialBlurPass()
    : tempColorTarget(render::RTHandles::Alloc(TempBlurTexId, "_RadialBlurTempTex")) {}

void RadialBlurRenderFeature::RadialBlurPass::Setup(const Settings& settings, const render::MaterialPtr& material) {
    blurMaterial = material;
    renderPassEvent = settings.renderPassEvent;
    // Called for every enqueued camera: one sampler of that name serves them all, so a
    // steady frame allocates nothing here.
    if (!profilingSampler) profilingSampler = std::make_shared<render::ProfilingSampler>(ProfilerTag);
}

// Resetting the handle after the release makes a second call harmless, and Execute skips its work
// while the handle is empty.
void RadialBlurRenderFeature::RadialBlurPass::ReleaseRT() {
    if (tempColorTarget) tempColorTarget->Release();
    tempColorTarget.reset();
}

bool RadialBlurRenderFeature::RadialBlurPass::TryGetVolumeSettings(const render::RenderingData& renderingData,
                                                                   RadialBlurRuntimeSettings& runtime) {
    // Cleared first, so each early return below leaves zeros rather than values from an earlier
    // camera.
    runtime = RadialBlurRuntimeSettings();
    if (!renderingData.cameraData.camera) return false;
    // A stack supplied with the rendering data takes precedence; the manager's shared stack is the
    // fallback.
    const render::VolumeStack& stack =
        renderingData.volumeStack ? *renderingData.volumeStack : render::VolumeManager::instance().stack();
    const RadialBlurVolume* volume = stack.GetComponent<RadialBlurVolume>();
    if (!volume || !volume->IsActive()) return false;
    runtime = RadialBlurRuntimeSettings(volume->blurRadius.value(), volume->blurIteration.value(),
                                        volume->blurRadialCenterX.value(), volume->blurRadialCenterY.value());
    return true;
}

// Returns true only for a radius above 0, so a camera that would get no visible blur costs no
// pass.
bool RadialBlurRenderFeature::RadialBlurPass::TryGetRuntimeSettings(const render::RenderingData& renderingData,
                                                                    const Settings& settings,
                                                                    RadialBlurRuntimeSettings& runtime) {
    // The volume is not mixed with the settings: if it is missing or inactive the result is false,
    // even when settings.blurRadius is above 0.
    if (settings.useVolume) {
        if (TryGetVolumeSettings(renderingData, runtime)) return runtime.BlurRadius > 0;
        runtime = RadialBlurRuntimeSettings();
        return false;
    }
    runtime = RadialBlurRuntimeSettings(settings.blurRadius, settings.blurIteration, settings.blurRadialCenterX,
                                        settings.blurRadialCenterY);
    return settings.blurRadius > 0;
}

void RadialBlurRenderFeature::RadialBlurPass::OnCameraSetup(render::CommandBuffer&, render::RenderingData& renderingData) {
    // This is a copy, so dropping depth and multisampling here does not touch the camera's own
    // descriptor. Only colour passes through the intermediate texture.
    render::RenderTextureDescriptor descriptor = renderingData.cameraData.cameraTargetDescriptor;
    descriptor.depthBufferBits = 0;
    descriptor.msaaSamples = 1;
    render::RenderingUtils::ReAllocateIfNeeded(tempColorTarget, descriptor, render::FilterMode::Bilinear,
                                               render::TextureWrapMode::Repeat, false, 1, 0.0f, "_RadialBlurTempTex");
}

void RadialBlurRenderFeature::RadialBlurPass::Execute(render::ScriptableRenderContext& context,
                                                      render::RenderingData& renderingData) {
    // runtimeSettings starts with radius 0, so a pass that never received UpdateRuntimeSettings
    // draws nothing.
    if (render::IsNone(blurMaterial) || runtimeSettings.BlurRadius <= 0 || !tempColorTarget) return;
    render::ScriptableRenderer* renderer = renderingData.cameraData.renderer;

    render::CommandBuffer* cmd = render::CommandBufferPool::Get(ProfilerTag);
    bool execute = false;
    try {
        // The scope closes at the end of the try block, before the buffer is submitted below, so
        // its end marker is part of what gets executed.
        render::ProfilingScope scope(cmd, profilingSampler.get());
        if (renderer && renderer->isStandardRenderer()) {
            const render::RenderTargetIdentifier source(renderer->cameraColorTargetHandle());
            const render::RenderTargetIdentifier temp(tempColorTarget);
            // Recorded ahead of the blit that reads it. The default settings give (0.25 x 0.04,
            // 10, 0.5, 0.5) = (0.01, 10, 0.5, 0.5).
            cmd->SetGlobalVector(RadialBlurDataId, runtimeSettings.ToShaderData());
            // The blur samples many texels of the source, so it cannot write into that same
            // target; it goes to the intermediate texture, and the second blit brings it back
            // unchanged.
            cmd->Blit(source, temp, blurMaterial, 0);
            cmd->Blit(temp, source);
            execute = true;
        }
    } catch (...) {
        render::CommandBufferPool::Release(cmd);
        throw;
    }
    // A renderer other than the standard one gets nothing: the buffer goes back unexecuted.
    if (execute) context.ExecuteCommandBuffer(cmd);
    render::CommandBufferPool::Release(cmd);
}

// ---- feature ---------------------------------------------------------------------------------

void RadialBlurRenderFeature::ReadSettings(const nlohmann::ordered_json& json) {
    // Read into a copy: a throw here or at the shader check leaves both settings and shader as
    // they were.
    Settings read = settings;
    jsonmap::Read(json, read);
    // The shader is not a field of Settings, so it is looked up by hand. A missing or null key
    // keeps the current shader; an empty or unknown name clears it, which makes Create fall back
    // to ShaderName.
    if (auto it = json.find("shader"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) throw std::runtime_error("shader: expected a shader name");
        const std::string shaderName = it->get<std::string>();
        render::ShaderPtr found = shaderName.empty() ? nullptr : render::Shader::Find(shaderName);
        if (!shaderName.empty() && !found) core::Log::Warning("RadialBlurRenderFeature: no shader named " + shaderName);
        shader = found;
    }
    settings = read;
}

void RadialBlurRenderFeature::Create() {
    if (!shader) shader = render::Shader::Find(ShaderName);
    // A material belongs to one shader, so it is rebuilt when the shader has changed; otherwise
    // repeated calls keep the existing one.
    if (shader && (render::IsNone(material) || material->shader() != shader)) {
        render::DestroyObject(material);
        material = render::Material::Create(shader);
    }
    if (!pass) pass = std::make_unique<RadialBlurPass>();
    pass->Setup(settings, material);
}

// Each enabled switch can only reject, so a camera has to get past all of them: an overlay camera
// tagged "MainCamera" is still refused while ignoreOverlayCamera is on. With every switch off, all
// cameras pass.
bool RadialBlurRenderFeature::ShouldRenderCamera(const render::CameraData& cameraData) const {
    if (settings.ignoreSceneViewCamera && cameraData.isSceneViewCamera) return false;
    if (settings.ignorePreviewCamera && cameraData.cameraType == render::CameraType::Preview) return false;
    if (settings.ignoreOverlayCamera && cameraData.renderType == render::CameraRenderType::Overlay) return false;
    if (settings.onlyMainCamera && cameraData.cameraTag != kMainCameraTag) return false;
    return true;
}

void RadialBlurRenderFeature::AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) {
    if (!settings.isActive || render::IsNone(material) || !pass) return;
    RadialBlurRuntimeSettings runtime;
    if (!RadialBlurPass::TryGetRuntimeSettings(renderingData, settings, runtime)) return;
    if (!ShouldRenderCamera(renderingData.cameraData)) return;
    // Repeated for each camera so that the pass carries the current event and material, not those
    // of the last Create.
    pass->Setup(settings, material);
    pass->UpdateRuntimeSettings(runtime);
    renderer.EnqueuePass(pass.get());
}

// Acts the same for either value of the argument. The pass object itself stays, without its
// texture; it may be null if Create never ran.
void RadialBlurRenderFeature::Dispose(bool) {
    if (pass) pass->ReleaseRT();
    render::DestroyObject(material);
}

void RadialBlurRenderFeature::Register() {
    render::RendererFeatureRegistry::Register<RadialBlurRenderFeature>("RadialBlurRenderFeature");
}
