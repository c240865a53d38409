/*
 * Turns renderer data into settings and draws the selected objects with them. Settings::Read
 * parses into a plain helper record, checks it and only then copies it over. The constructor fixes
 * the event, filter and input, whereas Execute rebuilds the tag list each time and leaves the draw
 * to ExecuteObjectDraw, which calls back into the two keyword methods around it. The pass refers
 * to the caller's settings rather than copying them.
 */
#include "Plugins/Graphics/RenderFeature/CustomRenderObjects/CustomRenderObjectsPass.h"

#include <algorithm>

#include "json/jsonmap.h"
#include "render/shader.h"

using render::ShaderTagId;

// Keyword entries travel as they are; a mode outside the enumeration is kept, so that the
// draw can refuse it where it is used.
QUORV_JSON_RECORD(CustomRenderObjectsPass::Settings::GlobalKeyword, Name, Disabled, BeforeRenderMode, AfterRenderMode)

namespace {

// The record's plain fields, as renderer data writes them.
struct SettingsFields {
    // Enumerations and the layer mask are held as integers here; Settings::Read converts them both
    // ways.
    std::int32_t MaterialPassIndex;
    std::int32_t RenderPassEvent;
    std::int32_t eventOffset;
    std::int32_t RenderPassInput;
    std::int32_t RenderQueueLowerBound;
    std::int32_t RenderQueueUpperBound;
    std::int32_t SortingCriteria;
    std::int32_t LayerMask;
    std::vector<std::string> LightModeTags;
    std::vector<CustomRenderObjectsPass::Settings::GlobalKeyword> GlobalShaderKeywords;
};
// Material is not listed because ReadMaterial handles it separately.
QUORV_JSON_RECORD(SettingsFields, MaterialPassIndex, RenderPassEvent, eventOffset, RenderPassInput, RenderQueueLowerBound,
                  RenderQueueUpperBound, SortingCriteria, LayerMask, LightModeTags, GlobalShaderKeywords)

}  // namespace

namespace render_feature_detail {

// An empty text gives true, as the loop never runs. Only these six ASCII characters count as
// blank, so a non-breaking space counts as text.
bool IsNullOrWhiteSpace(const std::string& text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    return true;
}

// Taking the buffer here and returning it in the destructor pairs the two calls even when a draw
// throws; with copying deleted, no second object can return the same buffer.
PooledCommandBuffer::PooledCommandBuffer() : cmd_(render::CommandBufferPool::Get()) {}
PooledCommandBuffer::~PooledCommandBuffer() { render::CommandBufferPool::Release(cmd_); }

void ReadMaterial(const nlohmann::ordered_json& json, const char* key, render::MaterialPtr& material) {
    auto it = json.find(key);
    if (it == json.end()) return;
    try {
        // Assigned only once FromJson has succeeded, so a bad reference leaves the previous
        // material in place. The error is thrown again with the key added, to show which field
        // failed.
        material = render::Material::FromJson(*it);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("field '") + key + "': " + e.what());
    }
}

}  // namespace render_feature_detail

std::vector<ShaderTagId> CustomRenderObjectsPass::Settings::GetLightModeShaderTags() const {
    std::vector<ShaderTagId> tags;
    GetLightModeShaderTags(tags);
    return tags;
}

void CustomRenderObjectsPass::Settings::GetLightModeShaderTags(std::vector<ShaderTagId>& out) const {
    // Clearing keeps the vector's capacity, which is what lets Execute refill one list without
    // allocating anew.
    out.clear();
    for (const std::string& tag : LightModeTags)
        if (!render_feature_detail::IsNullOrWhiteSpace(tag)) out.emplace_back(tag);
}

void CustomRenderObjectsPass::Settings::Read(const nlohmann::ordered_json& json) {
    // Starts from the current values, so a key that is absent keeps what the record already holds.
    // A second Read therefore builds on the first rather than on the defaults.
    SettingsFields f{MaterialPassIndex,
                     RenderPassEvent,
                     eventOffset,
                     static_cast<std::int32_t>(RenderPassInput),
                     RenderQueueLowerBound,
                     RenderQueueUpperBound,
                     static_cast<std::int32_t>(SortingCriteria),
                     LayerMask.value,
                     LightModeTags,
                     GlobalShaderKeywords};
    jsonmap::Read(json, f);
    // Refused here rather than failing every frame when the drawing settings are made.
    const auto usable = std::count_if(f.LightModeTags.begin(), f.LightModeTags.end(),
                                      [](const std::string& tag) { return !render_feature_detail::IsNullOrWhiteSpace(tag); });
    if (usable > render::DrawingSettings::maxShiftPassCount)
        throw std::runtime_error("field 'LightModeTags': " + std::to_string(usable) + " usable tags, at most " +
                                 std::to_string(render::DrawingSettings::maxShiftPassCount));
    // Comes after the other checks because it writes to the record directly: a malformed field or
    // too many tags leaves the material as it was, and a bad material leaves the fields below as
    // they were.
    render_feature_detail::ReadMaterial(json, "Material", Material);
    MaterialPassIndex = f.MaterialPassIndex;
    RenderPassEvent = f.RenderPassEvent;
    eventOffset = f.eventOffset;
    RenderPassInput = static_cast<render::ScriptableRenderPassInput>(f.RenderPassInput);
    RenderQueueLowerBound = f.RenderQueueLowerBound;
    RenderQueueUpperBound = f.RenderQueueUpperBound;
    SortingCriteria = static_cast<render::SortingCriteria>(f.SortingCriteria);
    LayerMask = render::LayerMask::FromInt(f.LayerMask);
    LightModeTags = std::move(f.LightModeTags);
    GlobalShaderKeywords = std::move(f.GlobalShaderKeywords);
}

// The settings are held by reference, so they must outlive the pass; a temporary must not be
// passed.
CustomRenderObjectsPass::CustomRenderObjectsPass(const std::string& profilingName, const Settings& settings)
    : _settings(settings) {
    // The offset shifts the pass within the frame: an eventOffset of 2 gives a value two above
    // RenderPassEvent.
    renderPassEvent = settings.RenderPassEvent + settings.eventOffset;
    profilingSampler = std::make_shared<render::ProfilingSampler>(profilingName);
    // The range and mask are copied here. With the default bounds, queues 0 to 2499 are drawn and
    // 2500 is left out.
    _filteringSettings = render::FilteringSettings(settings.RenderQueueRange(), settings.LayerMask, 0xFFFFFFFFu);
    _filteringSettings.excludeMotionVectorObjects = false;
    ConfigureInput(settings.RenderPassInput);
    // Room for as many tags as Settings::Read accepts, so that filling the list in Execute need
    // not grow it.
    tags_.reserve(render::DrawingSettings::maxShiftPassCount);
}

// The pass has no textures of its own to set up or release.
void CustomRenderObjectsPass::OnCameraSetup(render::CommandBuffer&, render::RenderingData&) {}

void CustomRenderObjectsPass::OnCameraCleanup(render::CommandBuffer*) {}

void CustomRenderObjectsPass::UpdateKeywordsBeforeRender(render::CommandBuffer& cmd) const {
    // The member pointer selects which of an entry's two modes is applied, so both phases share
    // one loop.
    render_feature_detail::RecordKeywordSwitches(cmd, _settings.GlobalShaderKeywords, &Settings::GlobalKeyword::BeforeRenderMode,
                                                 "BeforeRenderMode");
}

// Nothing is restored automatically: a keyword with BeforeRenderMode 1 and AfterRenderMode 0 stays
// on after the draw, and needs 2 here to be switched off again.
void CustomRenderObjectsPass::UpdateKeywordsAfterRender(render::CommandBuffer& cmd) const {
    render_feature_detail::RecordKeywordSwitches(cmd, _settings.GlobalShaderKeywords, &Settings::GlobalKeyword::AfterRenderMode,
                                                 "AfterRenderMode");
}

void CustomRenderObjectsPass::Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) {
    _settings.GetLightModeShaderTags(tags_);
    // The empty callback means that no extra commands are recorded between the draw and the
    // switches after it.
    render_feature_detail::ExecuteObjectDraw(*this, context, renderingData, tags_, _settings, _filteringSettings,
                                             [](render::CommandBuffer&) {});
}
