/*
 * Draws the opaque objects once more with an override material into a colour and a depth target,
 * then publishes the colour target as a global texture. The feature's Create makes the material
 * and the pass, and AddRenderPasses queues the pass for the cameras it accepts. Configure prepares
 * the targets before Execute draws into them. The material is shared: the feature creates and
 * destroys it, while the pass only uses it.
 */
#include "Plugins/Graphics/RenderFeature/DepthNormals/DepthNormalsFeature.h"

namespace vtrno::Core {

// ---- pass ------------------------------------------------------------------------------------

DepthNormalsPass::DepthNormalsPass(render::RenderQueueRange renderQueueRange, render::LayerMask layerMask,
                                   render::MaterialPtr material)
    : _material(std::move(material)),
      _filteringSettings(renderQueueRange, layerMask),
      _shaderTagId("DepthNormals"),
      _profilingSampler(std::make_shared<render::ProfilingSampler>("Depth-Normals Render")),
      _depthNormalsTextureName("_CameraDepthNormalsTexture"),
      _depthTextureName("_CameraDepthTexture_Q") {
    _filteringSettings.excludeMotionVectorObjects = false;
    // These first handles carry just the shader property ids; Configure replaces them with
    // textures that follow the camera's descriptor.
    _depthNormalsRT = render::RTHandles::Alloc(render::Shader::PropertyToID(_depthNormalsTextureName), _depthNormalsTextureName);
    _depthRT = render::RTHandles::Alloc(render::Shader::PropertyToID(_depthTextureName), _depthTextureName);
}

void DepthNormalsPass::Configure(render::CommandBuffer&, const render::RenderTextureDescriptor& cameraTextureDescriptor) {
    // Copying the camera's descriptor keeps its size. Depth bits are 0 because depth goes to a
    // target of its own.
    render::RenderTextureDescriptor colorDescriptor = cameraTextureDescriptor;
    colorDescriptor.depthBufferBits = 0;
    colorDescriptor.colorFormat = render::ColorFormat::ARGB32;
    colorDescriptor.msaaSamples = 1;

    render::RenderTextureDescriptor depthDescriptor = cameraTextureDescriptor;
    depthDescriptor.depthBufferBits = 32;
    depthDescriptor.colorFormat = render::ColorFormat::ARGB32;
    // Both targets use one sample, whatever the camera uses, since a colour and a depth target
    // bound together need matching sample counts.
    depthDescriptor.msaaSamples = 1;

    // Re-allocation releases the texture it replaces; the previous handle is released once
    // more by name, which does nothing for a handle that holds none.
    _lazyRThandle = _depthNormalsRT;
    // The call may put a new handle into _depthNormalsRT, which is why the old one is saved first.
    // It is released only when the call reports a re-allocation; otherwise it is still the handle
    // in use.
    if (render::RenderingUtils::ReAllocateIfNeeded(_depthNormalsRT, colorDescriptor, render::FilterMode::Point,
                                                   render::TextureWrapMode::Repeat, false, 1, 0.0f,
                                                   _depthNormalsTextureName) &&
        _lazyRThandle)
        _lazyRThandle->Release();
    _lazyRThandle = _depthRT;
    if (render::RenderingUtils::ReAllocateIfNeeded(_depthRT, depthDescriptor, render::FilterMode::Point,
                                                   render::TextureWrapMode::Repeat, false, 1, 0.0f, _depthTextureName) &&
        _lazyRThandle)
        _lazyRThandle->Release();
    // Lets go of the saved handle, so that the member does not keep a replaced one alive until the
    // next Configure.
    _lazyRThandle.reset();

    // Has to follow the re-allocation, or the pass could be bound to handles that were just
    // replaced.
    ConfigureTarget(_depthNormalsRT, _depthRT);
    ConfigureClear(render::ClearFlag::All, render::Color{0, 0, 0, 1});
}

void DepthNormalsPass::Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) {
    // Without a material, for instance when the shader was not found, nothing is drawn and the
    // global texture is not set. Returning before Get means there is no buffer to give back.
    if (render::IsNone(_material)) return;
    render::CommandBuffer* cmd = render::CommandBufferPool::Get(_profilerTag);
    try {
        {
            render::ProfilingScope scope(cmd, _profilingSampler.get());
            // The draw goes to the context and not to this buffer, so the scope's opening commands
            // must be submitted first to come ahead of it. Clearing then keeps them from running a
            // second time at the end.
            context.ExecuteCommandBuffer(cmd);
            cmd->Clear();

            render::DrawingSettings drawingSettings(
                _shaderTagId, render::SortingSettings(renderingData.cameraData.defaultOpaqueSortFlags));
            // No per-object data such as light probes is requested for this draw.
            drawingSettings.perObjectData = render::PerObjectData::None;
            drawingSettings.overrideMaterial = _material;
            context.DrawRenderers(renderingData.cullResults, drawingSettings, _filteringSettings);

            // Only recorded here; it takes effect with the last ExecuteCommandBuffer, after the
            // draw, so later passes can sample the result.
            cmd->SetGlobalTexture(_depthNormalsTextureName, render::RenderTargetIdentifier(_depthNormalsRT));
        }
        // Stands outside the inner block so that the commands recorded by the scope's end are
        // submitted too.
        context.ExecuteCommandBuffer(cmd);
    } catch (...) {
        // The buffer goes back to the pool on the error path as well, before the exception travels
        // on.
        render::CommandBufferPool::Release(cmd);
        throw;
    }
    render::CommandBufferPool::Release(cmd);
}

// ---- feature ---------------------------------------------------------------------------------

void DepthNormalsFeature::Create() {
    // A re-create replaces the material and the pass: the old material is destroyed here, and
    // the old pass releases its textures as it goes.
    render::DestroyObject(_depthNormalsMaterial);
    // When the shader is not found no new material is made, but the pass is still built; its
    // Execute returns early if it has no material.
    if (render::ShaderPtr shader = render::Shader::Find(kShaderName)) _depthNormalsMaterial = render::Material::Create(shader);
    // As a mask, -1 has all 32 bits set, so no layer is filtered out.
    _depthNormalsPass = std::make_unique<DepthNormalsPass>(render::RenderQueueRange::opaque(), render::LayerMask::FromInt(-1),
                                                           _depthNormalsMaterial);
    _depthNormalsPass->renderPassEvent = render::RenderPassEvent::AfterRenderingPrePasses;
}

void DepthNormalsFeature::AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) {
    const auto& cameraData = renderingData.cameraData;
    // Scene-view, preview, reflection and overlay cameras are turned away here, so for them the
    // pass neither draws nor sets the global texture.
    if (cameraData.isSceneViewCamera) return;
    if (cameraData.cameraType == render::CameraType::Preview || cameraData.cameraType == render::CameraType::Reflection) return;
    if (cameraData.renderType == render::CameraRenderType::Overlay) return;
    if (_depthNormalsPass) renderer.EnqueuePass(_depthNormalsPass.get());
}

void DepthNormalsFeature::Dispose(bool disposing) {
    ScriptableRendererFeature::Dispose(disposing);
    // A pass exists only after Create has run, so before that there is no material to destroy.
    if (_depthNormalsPass) render::DestroyObject(_depthNormalsMaterial);
}

void DepthNormalsFeature::Register() {
    render::RendererFeatureRegistry::Register<DepthNormalsFeature>("DepthNormalsFeature");
}

}  // namespace vtrno::Core
