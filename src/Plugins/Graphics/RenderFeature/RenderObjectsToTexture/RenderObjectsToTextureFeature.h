#pragma once
// A renderer feature that draws selected renderers of every camera into a named texture and
// publishes it to all shaders (see RenderObjectsToTexturePass.h).
//
// Renderer data: {"type": "RenderObjectsToTextureFeature", "name": "..", "settings": {..}} with
// the settings record's field names as keys, every key optional:
//   Material, BlitMaterial (material references, see render::Material::FromJson),
//   MaterialPassIndex, BlitMaterialPassIndex, RenderPassEvent, RenderPassInput,
//   RenderQueueLowerBound, RenderQueueUpperBound, ColorFormat (engine numbers, 0 ARGB32),
//   SortingCriteria, LayerMask, TextureName ("_MyTexture"), LightMode (flags, 15 standard),
//   GlobalShaderKeywords (array of {Name, Disabled, BeforeRenderMode, AfterRenderMode}).
// Main thread only.
#include <memory>

#include "Plugins/Graphics/RenderFeature/RenderObjectsToTexture/RenderObjectsToTexturePass.h"
#include "render/renderer.h"

class RenderObjectsToTextureFeature : public render::ScriptableRendererFeature {
public:
    RenderObjectsToTexturePass::Settings Settings;

    void ReadSettings(const nlohmann::ordered_json& settings) override;
    // Builds a new pass from the feature's name and Settings (the previous one is dropped).
    void Create() override;
    // Every camera: the pass set up for the camera's target descriptor, then enqueued.
    void AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) override;

    // The pass built by the last Create (null before).
    RenderObjectsToTexturePass* renderPass() const { return _renderPass.get(); }

    // Registers the feature type "RenderObjectsToTextureFeature" for renderer data.
    static void Register();

private:
    std::unique_ptr<RenderObjectsToTexturePass> _renderPass;
};
