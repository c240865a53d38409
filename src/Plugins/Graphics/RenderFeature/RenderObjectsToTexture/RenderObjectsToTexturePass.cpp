/*
 * Reads the settings of an object-to-texture draw and carries the draw out. Settings::Read
 * validates JSON into the settings, and the constructor derives the event, filters and texture
 * handles from them. For each camera, Setup must come first, because OnCameraSetup allocates both
 * textures from the descriptor it stores. Execute then passes the draw to a shared helper,
 * together with a callback that runs the optional material blit and publishes the texture.
 */
#include "Plugins/Graphics/RenderFeature/RenderObjectsToTexture/RenderObjectsToTexturePass.h"

#include "Plugins/Graphics/RenderFeature/CustomRenderObjects/CustomRenderObjectsPass.h"
#include "json/jsonmap.h"
#include "render/shader.h"

using render::ShaderTagId;

QUORV_JSON_RECORD(RenderObjectsToTexturePass::Settings::GlobalKeyword, Name, Disabled, BeforeRenderMode, AfterRenderMode)

namespace {

struct SettingsFields {
    std::int32_t MaterialPassIndex;
    std::int32_t BlitMaterialPassIndex;
    std::int32_t RenderPassEvent;
    std::int32_t RenderPassInput;
    std::int32_t RenderQueueLowerBound;
    std::int32_t RenderQueueUpperBound;
    std::int32_t ColorFormat;
    std::int32_t SortingCriteria;
    std::int32_t LayerMask;
    std::string TextureName;
    std::int32_t LightMode;
    std::vector<RenderObjectsToTexturePass::Settings::GlobalKeyword> GlobalShaderKeywords;
};
QUORV_JSON_RECORD(SettingsFields, MaterialPassIndex, BlitMaterialPassIndex, RenderPassEvent, RenderPassInput,
                  RenderQueueLowerBound, RenderQueueUpperBound, ColorFormat, SortingCriteria, LayerMask, TextureName, LightMode,
                  GlobalShaderKeywords)

}  // namespace

std::vector<ShaderTagId> RenderObjectsToTexturePass::Settings::LightModeShaderTags() const {
    std::vector<ShaderTagId> tags;
    LightModeShaderTags(tags);
    return tags;
}

// Fills a list supplied by the caller, so Execute can reuse one vector every frame. Tags come out
// in table order, and with none of the table's flags set the list is empty.
void RenderObjectsToTexturePass::Settings::LightModeShaderTags(std::vector<ShaderTagId>& out) const {
    // Static, so the tag ids are built on the first call only.
    static const struct {
        LightModeTags flag;
        ShaderTagId tag;
    } kTags[] = {
        {LightModeTags::SRPDefaultUnlit, ShaderTagId("SRPDefaultUnlit")},
        {LightModeTags::UniversalForward, ShaderTagId("UniversalForward")},
        {LightModeTags::UniversalForwardOnly, ShaderTagId("UniversalForwardOnly")},
        {LightModeTags::LightweightForward, ShaderTagId("LightweightForward")},
        {LightModeTags::DepthNormals, ShaderTagId("DepthNormals")},
        {LightModeTags::DepthOnly, ShaderTagId("DepthOnly")},
    };
    // Drops the previous frame's tags but keeps the vector's capacity.
    out.clear();
    const auto bits = static_cast<std::int32_t>(LightMode);
    for (const auto& t : kTags)
        if ((bits & static_cast<std::int32_t>(t.flag)) != 0) out.push_back(t.tag);
}

void RenderObjectsToTexturePass::Settings::Read(const nlohmann::ordered_json& json) {
    // Initialised by position: the values must stay in the order of the SettingsFields members.
    // Most are plain integers, so two swapped entries would still compile. Starting from the
    // current values lets absent keys keep them.
    SettingsFields f{MaterialPassIndex,
                     BlitMaterialPassIndex,
                     RenderPassEvent,
                     static_cast<std::int32_t>(RenderPassInput),
                     RenderQueueLowerBound,
                     RenderQueueUpperBound,
                     static_cast<std::int32_t>(ColorFormat),
                     static_cast<std::int32_t>(SortingCriteria),
                     LayerMask.value,
                     TextureName,
                     static_cast<std::int32_t>(LightMode),
                     GlobalShaderKeywords};
    // Fills only the local record; no member has changed yet, so a refused ColorFormat leaves the
    // settings untouched.
    jsonmap::Read(json, f);
    // Refused here rather than failing every frame when the texture is allocated.
    if (!render::IsSupported(static_cast<render::ColorFormat>(f.ColorFormat)))
        throw std::runtime_error("field 'ColorFormat': " + std::to_string(f.ColorFormat) + " is not a colour format of a render texture here");
    render_feature_detail::ReadMaterial(json, "Material", Material);
    render_feature_detail::ReadMaterial(json, "BlitMaterial", BlitMaterial);
    MaterialPassIndex = f.MaterialPassIndex;
    BlitMaterialPassIndex = f.BlitMaterialPassIndex;
    RenderPassEvent = f.RenderPassEvent;
    RenderPassInput = static_cast<render::ScriptableRenderPassInput>(f.RenderPassInput);
    RenderQueueLowerBound = f.RenderQueueLowerBound;
    RenderQueueUpperBound = f.RenderQueueUpperBound;
    ColorFormat = static_cast<render::ColorFormat>(f.ColorFormat);
    SortingCriteria = static_cast<render::SortingCriteria>(f.SortingCriteria);
    LayerMask = render::LayerMask::FromInt(f.LayerMask);
    TextureName = std::move(f.TextureName);
    LightMode = static_cast<LightModeTags>(f.LightMode);
    GlobalShaderKeywords = std::move(f.GlobalShaderKeywords);
}

RenderObjectsToTexturePass::RenderObjectsToTexturePass(const std::string& profilingName, const Settings& settings)
    : _settings(settings) {
    renderPassEvent = settings.RenderPassEvent;
    profilingSampler = std::make_shared<render::ProfilingSampler>(profilingName);
    // The last mask has all 32 bits set and so excludes nothing: queue range and layer mask do the
    // selecting.
    _filteringSettings = render::FilteringSettings(settings.RenderQueueRange(), settings.LayerMask, 0xFFFFFFFFu);
    // Objects that have motion vectors are to be drawn as well.
    _filteringSettings.excludeMotionVectorObjects = false;
    _textureHandle.Init(settings.TextureName);
    _tempTextureHandle.Init("_TempBlitMaterialTexture");
    // Room for all six rows of the light mode table, so refilling the list in Execute does not
    // allocate.
    tags_.reserve(6);
}

// Takes the size from the camera's descriptor but the colour format and depth from this pass. It
// runs again for each camera, since their sizes may differ.
void RenderObjectsToTexturePass::Setup(const render::RenderTextureDescriptor& baseDescriptor) {
    _descriptor = baseDescriptor;
    _descriptor.colorFormat = _settings.ColorFormat;
    _descriptor.depthBufferBits = DepthBufferBits;
    _descriptor.msaaSamples = 1;
    ConfigureInput(_settings.RenderPassInput);
}

void RenderObjectsToTexturePass::OnCameraSetup(render::CommandBuffer& cmd, render::RenderingData&) {
    cmd.GetTemporaryRT(_textureHandle.id, _descriptor, render::FilterMode::Point);
    // Redirects the draw from the camera's target to the named texture. With the clear below,
    // texels that no object covers read (0, 0, 0, 0).
    ConfigureTarget(_textureHandle.Identifier());
    ConfigureClear(render::ClearFlag::All, render::Color{0, 0, 0, 0});
    // Same descriptor as the named texture, so the blits in Execute copy texel for texel. It is
    // requested even without a BlitMaterial, which keeps it paired with the unconditional release
    // in OnCameraCleanup.
    cmd.GetTemporaryRT(_tempTextureHandle.id, _descriptor, render::FilterMode::Point);
}

void RenderObjectsToTexturePass::OnCameraCleanup(render::CommandBuffer* cmd) {
    if (!cmd) throw render::ArgumentNullException("cmd");
    cmd->ReleaseTemporaryRT(_tempTextureHandle.id);
}

// The pointer to member picks which of a keyword's two modes the shared helper applies;
// UpdateKeywordsAfterRender walks the same list with the other one.
void RenderObjectsToTexturePass::UpdateKeywordsBeforeRender(render::CommandBuffer& cmd) const {
    render_feature_detail::RecordKeywordSwitches(cmd, _settings.GlobalShaderKeywords, &Settings::GlobalKeyword::BeforeRenderMode,
                                                 "BeforeRenderMode");
}

void RenderObjectsToTexturePass::UpdateKeywordsAfterRender(render::CommandBuffer& cmd) const {
    render_feature_detail::RecordKeywordSwitches(cmd, _settings.GlobalShaderKeywords, &Settings::GlobalKeyword::AfterRenderMode,
                                                 "AfterRenderMode");
}

void RenderObjectsToTexturePass::Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) {
    // Rebuilt on each execution, so the tags follow the LightMode held in _settings.
    _settings.LightModeShaderTags(tags_);
    // The draw goes into the named texture: the pipeline bound and cleared it before Execute.
    render_feature_detail::ExecuteObjectDraw(*this, context, renderingData, tags_, _settings, _filteringSettings,
                                             [this](render::CommandBuffer& cmd) {
                                                 if (!render::IsNone(_settings.BlitMaterial)) {
                                                     // A blit cannot read and write one texture at once,
                                                     // so the material's result goes to the intermediate
                                                     // texture and is then copied back.
                                                     cmd.Blit(_textureHandle.Identifier(), _tempTextureHandle.Identifier(),
                                                              _settings.BlitMaterial, _settings.BlitMaterialPassIndex);
                                                     cmd.Blit(_tempTextureHandle.Identifier(), _textureHandle.Identifier());
                                                 }
                                                 // Outside the condition: the texture is published
                                                 // with or without a BlitMaterial. The copy back ends
                                                 // in the named texture, so the same identifier is
                                                 // right in both cases.
                                                 cmd.SetGlobalTexture(_settings.TextureName, _textureHandle.Identifier());
                                             });
}
