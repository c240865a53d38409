#pragma once
// Depth-normals pre-pass: renders the opaque geometry (render queues 0..2500, every layer)
// once more, early in the frame (event 200), with the shader
// "Hidden/Internal-DepthNormalsTexture" as override material, into a texture of its own that
// it publishes to every shader as "_CameraDepthNormalsTexture" (packing: render/depth_normals.h;
// where nothing was drawn it reads (0, 0, 0, 1)). The feature has no settings.
//
// Cameras: not the scene view, not preview or reflection cameras, not overlay cameras.
// The pass's two textures (colour: 8 bits a channel, no depth; depth: 8-bit colour with a
// 32-bit depth buffer; one sample each) follow the camera target's size, are replaced only
// when it changes, and stay allocated between frames; the pass owns them, so they go with it.
// Create builds a new material and pass each time it runs; the previous ones are destroyed
// with their textures, so a re-create leaks nothing. Without the shader the material is
// empty: the pass is still enqueued but draws and publishes nothing.
// Main thread only.
#include <memory>
#include <string>

#include "render/renderer.h"
#include "render/shader.h"

namespace vtrno::Core {

class DepthNormalsPass : public render::ScriptableRenderPass {
public:
    DepthNormalsPass(render::RenderQueueRange renderQueueRange, render::LayerMask layerMask, render::MaterialPtr material);

    render::MaterialPtr _material;
    render::FilteringSettings _filteringSettings;
    static constexpr const char* _profilerTag = "Depth Normals Pre Pass";
    render::ShaderTagId _shaderTagId;
    std::shared_ptr<render::ProfilingSampler> _profilingSampler;
    render::RTHandlePtr _depthNormalsRT;
    render::RTHandlePtr _depthRT;
    std::string _depthNormalsTextureName;
    std::string _depthTextureName;
    render::RTHandlePtr _lazyRThandle;

    void Configure(render::CommandBuffer& cmd, const render::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) override;
};

class DepthNormalsFeature : public render::ScriptableRendererFeature {
public:
    static constexpr const char* kShaderName = "Hidden/Internal-DepthNormalsTexture";

    void Create() override;
    void AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) override;
    void Dispose(bool disposing) override;

    // What the last Create built (null before; the material also when the shader is missing).
    DepthNormalsPass* pass() const { return _depthNormalsPass.get(); }
    const render::MaterialPtr& material() const { return _depthNormalsMaterial; }

    // Registers the feature type "DepthNormalsFeature" for renderer data.
    static void Register();

private:
    std::unique_ptr<DepthNormalsPass> _depthNormalsPass;
    render::MaterialPtr _depthNormalsMaterial;
};

}  // namespace vtrno::Core
