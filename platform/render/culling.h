#pragma once
// What a camera sees and how a draw of renderers is chosen and ordered.
//
// Culling results: every enabled mesh renderer whose layer is in the camera's culling mask
// and whose bounding sphere meets the camera's view volume, with its distance to the camera.
//
// A draw of renderers (ScriptableRenderContext::DrawRenderers) takes:
//   - filtering settings: the renderers whose render queue is in the range (inclusive), whose
//     layer is in the layer mask, whose rendering-layer mask shares a bit with the settings'
//     mask, and, when excludeMotionVectorObjects is set, that do not write motion vectors;
//   - drawing settings: the shader passes to draw, by light-mode tag id, in the list's order
//     (at most 16); for each renderer, each listed tag draws the material's first pass with
//     that light mode (none: nothing for that tag). With an override material, its shader is
//     drawn instead of the renderer's material: overrideMaterialPassIndex >= 0 draws that pass
//     once a renderer (whatever the tags; an index past the last pass draws nothing), < 0
//     chooses the override's passes by tag like a renderer's own material. A destroyed
//     override counts as none.
//   - sorting: SortingCriteria flags, applied as keys in this order: sorting layer and order
//     (SortingLayer), priority (RendererPriority), render queue (RenderQueue), distance
//     (BackToFront: far first; QuantizedFrontToBack: near first, in buckets of 1/32 of the
//     far plane), material (OptimizeStateChanges); ties keep the culling order. CanvasOrder
//     has nothing to order here.
#include <cstdint>
#include <vector>

#include "render/shader.h"
#include "render/types.h"

namespace render {

class MeshRenderer;
class Camera;

struct FilteringSettings {
    RenderQueueRange renderQueueRange = RenderQueueRange::all();
    LayerMask layerMask;                        // -1: every layer
    std::uint32_t renderingLayerMask = 0xFFFFFFFFu;
    bool excludeMotionVectorObjects = false;

    FilteringSettings() = default;
    explicit FilteringSettings(RenderQueueRange range, LayerMask mask = LayerMask{},
                               std::uint32_t renderingLayers = 0xFFFFFFFFu)
        : renderQueueRange(range), layerMask(mask), renderingLayerMask(renderingLayers) {}
    static FilteringSettings defaultValue() { return FilteringSettings(); }
    bool operator==(const FilteringSettings&) const = default;
};

struct SortingSettings {
    SortingCriteria criteria = SortingCriteria::None;
    SortingSettings() = default;
    explicit SortingSettings(SortingCriteria c) : criteria(c) {}
};

class DrawingSettings {
public:
    static constexpr int maxShiftPassCount = 16;
    DrawingSettings() = default;
    DrawingSettings(ShaderTagId first, SortingSettings sorting);

    // Index 0..15; a tag id 0 ends the list there.
    void SetShaderPassName(int index, ShaderTagId tag);
    ShaderTagId GetShaderPassName(int index) const;
    int passNameCount() const { return count_; }

    SortingSettings sortingSettings;
    PerObjectData perObjectData = PerObjectData::None;
    MaterialPtr overrideMaterial;
    int overrideMaterialPassIndex = 0;
    bool enableDynamicBatching = false;
    bool enableInstancing = false;
    int mainLightIndex = 0;

private:
    ShaderTagId tags_[maxShiftPassCount];
    int count_ = 0;
};

struct VisibleRenderer {
    MeshRenderer* renderer = nullptr;
    float distance = 0;   // from the camera's position to the bounding sphere's centre
};

struct CullingResults {
    std::vector<VisibleRenderer> visibleRenderers;
    const Camera* camera = nullptr;
};

}  // namespace render
