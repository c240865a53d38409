#pragma once
// Draws the visible renderers of a render-queue range and a layer mask, choosing shader passes
// by light-mode tag (optionally through an override material and pass index), with global
// shader keywords switched on or off just before and just after the draw.
//
// Fixed when the pass is built: event (RenderPassEvent + eventOffset), profiling name,
// filtering (queue range, layer mask, every rendering layer, motion-vector objects kept) and
// the requested input. Read at every execution: tags, sorting, override material and pass
// index, keyword switches; so edits of those show on the next frame.
//
// Execution order: tags -> drawing settings -> pooled buffer + profiling scope -> keywords
// before -> execute, clear -> draw -> keywords after -> scope end -> execute -> buffer back.
// A keyword mode other than None/Enable/Disable throws render::ArgumentOutOfRangeException at
// that entry: what the buffer recorded since its last execution is not executed, and the
// buffer still goes back to the pool before the error reaches the pipeline.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/renderer.h"

class CustomRenderObjectsPass : public render::ScriptableRenderPass {
public:
    struct Settings {
        struct GlobalKeyword {
            enum class Mode : std::int32_t { None = 0, Enable = 1, Disable = 2 };
            std::string Name;
            bool Disabled = false;
            Mode BeforeRenderMode = Mode::None;
            Mode AfterRenderMode = Mode::None;
        };

        render::MaterialPtr Material;        // empty: no override
        std::int32_t MaterialPassIndex = -1;
        int RenderPassEvent = render::RenderPassEvent::AfterRenderingOpaques;
        std::int32_t eventOffset = 0;
        render::ScriptableRenderPassInput RenderPassInput = render::ScriptableRenderPassInput::None;
        std::int32_t RenderQueueLowerBound = 0;
        std::int32_t RenderQueueUpperBound = 2499;
        render::SortingCriteria SortingCriteria = render::SortingCriteria::CommonOpaque;
        render::LayerMask LayerMask{-1};
        // Missing or null entries and entries of only blanks are skipped.
        std::vector<std::string> LightModeTags{"UniversalForward", "SRPDefaultUnlit"};
        std::vector<GlobalKeyword> GlobalShaderKeywords;

        render::RenderQueueRange RenderQueueRange() const { return {RenderQueueLowerBound, RenderQueueUpperBound}; }
        // A new list on each call: the tag ids of the usable LightModeTags entries, in order.
        std::vector<render::ShaderTagId> GetLightModeShaderTags() const;
        // The same into out (cleared first), without allocating once out has grown.
        void GetLightModeShaderTags(std::vector<render::ShaderTagId>& out) const;

        // Reads the record from renderer data: keys are the field names; absent or null keys
        // keep the defaults. Throws std::runtime_error naming a field of the wrong shape, or
        // LightModeTags with more usable tags than a draw takes (DrawingSettings::maxShiftPassCount).
        void Read(const nlohmann::ordered_json& json);
    };

    CustomRenderObjectsPass(const std::string& profilingName, const Settings& settings);

    void OnCameraSetup(render::CommandBuffer& cmd, render::RenderingData& renderingData) override;
    void OnCameraCleanup(render::CommandBuffer* cmd) override;
    void Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) override;

    void UpdateKeywordsBeforeRender(render::CommandBuffer& cmd) const;
    void UpdateKeywordsAfterRender(render::CommandBuffer& cmd) const;

    const render::FilteringSettings& filteringSettings() const { return _filteringSettings; }

private:
    const Settings& _settings;
    render::FilteringSettings _filteringSettings;
    std::vector<render::ShaderTagId> tags_;   // reused by every execution
};

namespace render_feature_detail {

// True for an empty text or one of blanks only.
bool IsNullOrWhiteSpace(const std::string& text);

// Records the switches of one phase (mode is BeforeRenderMode or AfterRenderMode): disabled
// entries are skipped, None does nothing, Enable and Disable record a switch of the global
// keyword, any other value throws render::ArgumentOutOfRangeException at that entry.
template <class Keyword>
void RecordKeywordSwitches(render::CommandBuffer& cmd, const std::vector<Keyword>& keywords,
                           typename Keyword::Mode Keyword::*mode, const char* field) {
    using Mode = typename Keyword::Mode;
    for (const Keyword& keyword : keywords) {
        if (keyword.Disabled) continue;
        switch (keyword.*mode) {
            case Mode::None: break;
            case Mode::Disable: cmd.DisableShaderKeyword(keyword.Name); break;
            case Mode::Enable: cmd.EnableShaderKeyword(keyword.Name); break;
            default: throw render::ArgumentOutOfRangeException(field);
        }
    }
}

// Gives a pooled command buffer back however the scope is left.
class PooledCommandBuffer {
public:
    PooledCommandBuffer();
    ~PooledCommandBuffer();
    PooledCommandBuffer(const PooledCommandBuffer&) = delete;
    PooledCommandBuffer& operator=(const PooledCommandBuffer&) = delete;
    render::CommandBuffer* get() const { return cmd_; }
    render::CommandBuffer& operator*() const { return *cmd_; }
    render::CommandBuffer* operator->() const { return cmd_; }
private:
    render::CommandBuffer* cmd_;
};

// The object-drawing passes' execution: drawing settings from the tags and the settings'
// sorting, override material and pass index; a pooled buffer inside the pass's profiling scope;
// the keyword switches before the draw, executed ahead of it; the draw; then afterDraw(cmd)
// and the switches after the draw, executed with the scope's end. The buffer goes back to the
// pool however the scope is left.
template <class Pass, class Settings, class AfterDraw>
void ExecuteObjectDraw(const Pass& pass, render::ScriptableRenderContext& context, render::RenderingData& renderingData,
                       const std::vector<render::ShaderTagId>& tags, const Settings& settings,
                       const render::FilteringSettings& filtering, AfterDraw afterDraw) {
    render::DrawingSettings drawingSettings = render::RenderingUtils::CreateDrawingSettings(tags, renderingData, settings.SortingCriteria);
    drawingSettings.overrideMaterial = settings.Material;
    drawingSettings.overrideMaterialPassIndex = settings.MaterialPassIndex;

    PooledCommandBuffer cmd;
    {
        render::ProfilingScope scope(cmd.get(), pass.profilingSampler.get());
        pass.UpdateKeywordsBeforeRender(*cmd);
        context.ExecuteCommandBuffer(*cmd);
        cmd->Clear();

        context.DrawRenderers(renderingData.cullResults, drawingSettings, filtering);

        afterDraw(*cmd);
        pass.UpdateKeywordsAfterRender(*cmd);
    }
    context.ExecuteCommandBuffer(*cmd);
}

// Reads a material reference field (absent keeps it, null or "" empties it).
void ReadMaterial(const nlohmann::ordered_json& json, const char* key, render::MaterialPtr& material);

}  // namespace render_feature_detail
