#pragma once
// A renderer feature that adds one CustomRenderObjectsPass to every camera its renderer draws
// (see CustomRenderObjectsPass.h for what the pass draws and when).
//
// Renderer data: {"type": "CustomRenderObjectsFeature", "name": "..", "settings": {..}} with
// the settings record's field names as keys, every key optional:
//   Material (a material reference, see render::Material::FromJson), MaterialPassIndex,
//   RenderPassEvent, eventOffset, RenderPassInput, RenderQueueLowerBound,
//   RenderQueueUpperBound, SortingCriteria, LayerMask, LightModeTags (array of text),
//   GlobalShaderKeywords (array of {Name, Disabled, BeforeRenderMode, AfterRenderMode};
//   modes 0 none, 1 enable, 2 disable).
// The pass keeps a reference to Settings: edits of what it reads per execution show on the
// next frame; the rest needs Create() again.
// Main thread only.
#include <memory>

#include "Plugins/Graphics/RenderFeature/CustomRenderObjects/CustomRenderObjectsPass.h"
#include "render/renderer.h"

class CustomRenderObjectsFeature : public render::ScriptableRendererFeature {
public:
    CustomRenderObjectsPass::Settings Settings;

    void ReadSettings(const nlohmann::ordered_json& settings) override;
    // Builds a new pass from the feature's name and Settings (the previous one is dropped).
    void Create() override;
    void AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) override;

    // The pass built by the last Create (null before).
    CustomRenderObjectsPass* renderPass() const { return _renderPass.get(); }

    // Registers the feature type "CustomRenderObjectsFeature" for renderer data.
    static void Register();

private:
    std::unique_ptr<CustomRenderObjectsPass> _renderPass;
};
