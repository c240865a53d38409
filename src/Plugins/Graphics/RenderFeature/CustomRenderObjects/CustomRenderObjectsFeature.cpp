/*
 * Builds a pass from the feature's settings and queues it with the renderer. Create has to come
 * before AddRenderPasses, because until then the pointer handed over is null.
 */
#include "Plugins/Graphics/RenderFeature/CustomRenderObjects/CustomRenderObjectsFeature.h"

void CustomRenderObjectsFeature::ReadSettings(const nlohmann::ordered_json& settings) { Settings.Read(settings); }

void CustomRenderObjectsFeature::Create() { _renderPass = std::make_unique<CustomRenderObjectsPass>(name, Settings); }

void CustomRenderObjectsFeature::AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData&) {
    // The renderer gets a plain pointer; the feature keeps ownership.
    renderer.EnqueuePass(_renderPass.get());
}

void CustomRenderObjectsFeature::Register() {
    render::RendererFeatureRegistry::Register<CustomRenderObjectsFeature>("CustomRenderObjectsFeature");
}
