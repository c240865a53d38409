#pragma once
// Draws the visible renderers of a render-queue range and a layer mask into a texture of its
// own, cleared to transparent black, optionally runs that texture through a blit material,
// and publishes it to every shader as a global texture named TextureName.
//
// Per camera: AddRenderPasses calls Setup with the camera's target descriptor (colour format
// ColorFormat, 32-bit depth, one sample). Camera setup gets the named texture and the blit's
// intermediate "_TempBlitMaterialTexture" as temporary targets (point filtering) and makes the
// named texture the pass's target, cleared to (0, 0, 0, 0). Execute draws (keywords switched
// around the draw as CustomRenderObjectsPass does), blits through BlitMaterial into the
// intermediate and back when one is set, and sets the global texture. Camera clean-up
// releases the intermediate only: the named texture lives until the pipeline drops the
// camera's temporaries, so later passes of the camera can sample it.
//
// Fixed when the pass is built: event, filtering and the name id of the texture (renaming
// TextureName later publishes, under the new name, a texture still allocated under the old).
// Read at every execution: tags (LightMode), sorting, override and blit materials, keywords.
// A keyword mode outside None/Enable/Disable throws render::ArgumentOutOfRangeException; the
// pooled buffer still goes back to the pool.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/renderer.h"

class RenderObjectsToTexturePass : public render::ScriptableRenderPass {
public:
    static constexpr int DepthBufferBits = 32;

    struct Settings {
        enum class LightModeTags : std::int32_t {
            None = 0,
            SRPDefaultUnlit = 1,
            UniversalForward = 2,
            UniversalForwardOnly = 4,
            LightweightForward = 8,
            DepthNormals = 16,
            DepthOnly = 32,
            Standard = 15,
        };

        struct GlobalKeyword {
            enum class Mode : std::int32_t { None = 0, Enable = 1, Disable = 2 };
            std::string Name;
            bool Disabled = false;
            Mode BeforeRenderMode = Mode::None;
            Mode AfterRenderMode = Mode::None;
        };

        render::MaterialPtr Material;        // empty: no override
        std::int32_t MaterialPassIndex = -1;
        render::MaterialPtr BlitMaterial;    // empty: no blit
        std::int32_t BlitMaterialPassIndex = -1;
        int RenderPassEvent = render::RenderPassEvent::AfterRenderingOpaques;
        render::ScriptableRenderPassInput RenderPassInput = render::ScriptableRenderPassInput::None;
        std::int32_t RenderQueueLowerBound = 0;
        std::int32_t RenderQueueUpperBound = 2499;
        render::ColorFormat ColorFormat = render::ColorFormat::ARGB32;
        render::SortingCriteria SortingCriteria = render::SortingCriteria::CommonOpaque;
        render::LayerMask LayerMask{-1};
        std::string TextureName = "_MyTexture";
        LightModeTags LightMode = LightModeTags::Standard;
        std::vector<GlobalKeyword> GlobalShaderKeywords;

        render::RenderQueueRange RenderQueueRange() const { return {RenderQueueLowerBound, RenderQueueUpperBound}; }
        // A new list on each read: for the bits of LightMode, in the order of the flags'
        // values, "SRPDefaultUnlit", "UniversalForward", "UniversalForwardOnly",
        // "LightweightForward", "DepthNormals", "DepthOnly".
        std::vector<render::ShaderTagId> LightModeShaderTags() const;
        // The same into out (cleared first), without allocating once out has grown.
        void LightModeShaderTags(std::vector<render::ShaderTagId>& out) const;

        // Reads the record from renderer data: keys are the field names; absent or null keys
        // keep the defaults. Throws std::runtime_error naming a field of the wrong shape or
        // a colour format the pipeline cannot allocate.
        void Read(const nlohmann::ordered_json& json);
    };

    RenderObjectsToTexturePass(const std::string& profilingName, const Settings& settings);

    void Setup(const render::RenderTextureDescriptor& baseDescriptor);
    void OnCameraSetup(render::CommandBuffer& cmd, render::RenderingData& renderingData) override;
    // Null: render::ArgumentNullException("cmd").
    void OnCameraCleanup(render::CommandBuffer* cmd) override;
    void Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) override;

    void UpdateKeywordsBeforeRender(render::CommandBuffer& cmd) const;
    void UpdateKeywordsAfterRender(render::CommandBuffer& cmd) const;

    const render::RenderTextureDescriptor& descriptor() const { return _descriptor; }
    const render::FilteringSettings& filteringSettings() const { return _filteringSettings; }
    const render::RenderTargetHandle& textureHandle() const { return _textureHandle; }
    const render::RenderTargetHandle& tempTextureHandle() const { return _tempTextureHandle; }

private:
    const Settings& _settings;
    render::RenderTextureDescriptor _descriptor;
    render::FilteringSettings _filteringSettings;
    render::RenderTargetHandle _tempTextureHandle;
    render::RenderTargetHandle _textureHandle;
    std::vector<render::ShaderTagId> tags_;   // reused by every execution
};
