/*
 * Connects the settings, the pass and the renderer: ReadSettings comes first, Create builds the
 * pass from the result, and AddRenderPasses prepares it for each camera. Create must have run
 * before AddRenderPasses, which uses the pass without checking for null.
 */
#include "Plugins/Graphics/RenderFeature/RenderObjectsToTexture/RenderObjectsToTextureFeature.h"

void RenderObjectsToTextureFeature::ReadSettings(const nlohmann::ordered_json& settings) { Settings.Read(settings); }

void RenderObjectsToTextureFeature::Create() { _renderPass = std::make_unique<RenderObjectsToTexturePass>(name, Settings); }

void RenderObjectsToTextureFeature::AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) {
    _renderPass->Setup(renderingData.cameraData.cameraTargetDescriptor);
    renderer.EnqueuePass(_renderPass.get());
}

void RenderObjectsToTextureFeature::Register() {
    render::RendererFeatureRegistry::Register<RenderObjectsToTextureFeature>("RenderObjectsToTextureFeature");
}
