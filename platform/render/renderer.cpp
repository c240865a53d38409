/*
 * Builds renderers from renderer data and holds the state that passes and draw settings carry
 * between pipeline steps; execution and drawing are handed straight to the detail functions.
 * FromJson makes features through the registry, a process-wide map, so a feature type has to be
 * registered before data naming it is loaded. The renderer owns its features but holds queued
 * passes as plain pointers. A pass's target and clear settings stay until ResetTarget puts the
 * defaults back.
 */
#include <map>
#include <stdexcept>

#include "core/log.h"
#include "render/internal.h"
#include "render/renderer.h"

namespace render {

namespace {
struct RegisteredFeature {
    std::type_index type;
    RendererFeatureRegistry::Factory make;
};
// The map is built on the first call, so a Register call made during static initialisation of
// another source file still finds it ready.
std::map<std::string, RegisteredFeature>& FeatureTypes() {
    static std::map<std::string, RegisteredFeature> types;
    return types;
}
}  // namespace

void ScriptableRenderContext::ExecuteCommandBuffer(CommandBuffer& cmd) { detail::ExecuteCommands(cmd); }

void ScriptableRenderContext::ExecuteCommandBuffer(CommandBuffer* cmd) {
    if (!cmd) throw ArgumentNullException("cmd");
    detail::ExecuteCommands(*cmd);
}

void ScriptableRenderContext::DrawRenderers(const CullingResults& cullingResults, const DrawingSettings& drawingSettings,
                                            const FilteringSettings& filteringSettings) {
    detail::DrawRenderersNow(cullingResults, drawingSettings, filteringSettings);
}

// Goes through SetShaderPassName so that the count is worked out as well; an empty first tag gives
// a count of 0.
DrawingSettings::DrawingSettings(ShaderTagId first, SortingSettings sorting) : sortingSettings(sorting) {
    SetShaderPassName(0, first);
}

// Tags may be set in any order, but the count stops at the first gap. With tags at 0 and 2 the
// count is 1; setting index 1 then makes it 3. Clearing index 0 brings it to 0, though the later
// tags stay stored.
void DrawingSettings::SetShaderPassName(int index, ShaderTagId tag) {
    if (index < 0 || index >= maxShiftPassCount) throw ArgumentOutOfRangeException("index", "0..15");
    tags_[index] = tag;
    // The list is the leading run of set tags.
    count_ = 0;
    while (count_ < maxShiftPassCount && tags_[count_].id != 0) ++count_;
}

// The first tag goes in through the constructor, the rest from index 1. An empty list gives
// settings with no pass names, and a list longer than maxShiftPassCount throws from
// SetShaderPassName.
DrawingSettings RenderingUtils::CreateDrawingSettings(const std::vector<ShaderTagId>& shaderTagIdList,
                                                      const RenderingData& renderingData, SortingCriteria sortingCriteria) {
    DrawingSettings settings(shaderTagIdList.empty() ? ShaderTagId() : shaderTagIdList.front(), SortingSettings(sortingCriteria));
    for (std::size_t i = 1; i < shaderTagIdList.size(); ++i) settings.SetShaderPassName(static_cast<int>(i), shaderTagIdList[i]);
    settings.perObjectData = renderingData.perObjectData;
    return settings;
}

ShaderTagId DrawingSettings::GetShaderPassName(int index) const {
    if (index < 0 || index >= maxShiftPassCount) throw ArgumentOutOfRangeException("index", "0..15");
    return tags_[index];
}

void ScriptableRenderPass::ConfigureTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth) {
    color_ = color;
    depth_ = depth;
    overrideTarget_ = true;
}

void ScriptableRenderPass::ConfigureTarget(const RTHandlePtr& color, const RTHandlePtr& depth) {
    ConfigureTarget(RenderTargetIdentifier(color), depth ? RenderTargetIdentifier(depth) : RenderTargetIdentifier());
}

// Leaves overrideTarget_ alone, so a pass may ask for a clear and still draw into the camera's own
// targets.
void ScriptableRenderPass::ConfigureClear(ClearFlag flags, Color color) {
    clearFlag_ = flags;
    clearColor_ = color;
}

// A pass object can serve several cameras, so what it set for one must not reach the next. Keep
// these values equal to the member initialisers in the class.
void ScriptableRenderPass::ResetTarget() {
    color_ = RenderTargetIdentifier::CameraTarget();
    depth_ = RenderTargetIdentifier();
    clearFlag_ = ClearFlag::None;
    clearColor_ = Color{0, 0, 0, 0};
    overrideTarget_ = false;
}

ScriptableRenderer::ScriptableRenderer(std::string name) : name_(std::move(name)) { queue_.reserve(32); }

// The features are still alive here, as members are destroyed after this body. An exception
// leaving a destructor would end the process, so it is logged and the remaining features are still
// disposed.
ScriptableRenderer::~ScriptableRenderer() {
    for (auto& f : features_) {
        try {
            f->Dispose(true);
        } catch (const std::exception& e) {
            core::Log::Error("render: dispose of feature " + f->name + " failed: " + e.what());
        }
    }
}

// The queue does not own the pass: it must outlive its use in the queue. The same pass enqueued
// twice stands in the queue twice.
void ScriptableRenderer::EnqueuePass(ScriptableRenderPass* pass) {
    if (!pass) throw ArgumentNullException("pass");
    queue_.push_back(pass);
}

std::unique_ptr<ScriptableRenderer> ScriptableRenderer::FromJson(const nlohmann::ordered_json& data) {
    if (!data.is_object()) throw std::runtime_error("renderer data must be a JSON object");
    auto nameIt = data.find("name");
    if (nameIt == data.end() || !nameIt->is_string() || nameIt->get<std::string>().empty())
        throw std::runtime_error("renderer data needs a \"name\"");
    auto renderer = std::make_unique<ScriptableRenderer>(nameIt->get<std::string>());
    if (auto s = data.find("standard"); s != data.end()) {
        if (!s->is_boolean()) throw std::runtime_error("renderer data: standard must be true or false");
        renderer->standard_ = s->get<bool>();
    }
    if (auto fs = data.find("features"); fs != data.end()) {
        if (!fs->is_array()) throw std::runtime_error("renderer data: features must be an array");
        // Checked before the first feature is made, so an oversized list allocates none of their
        // resources.
        if (fs->size() > static_cast<std::size_t>(maxFeatureCount))
            throw std::runtime_error("renderer " + renderer->name() + ": " + std::to_string(fs->size()) + " features, at most " +
                                     std::to_string(maxFeatureCount));
        int index = 0;
        for (auto& fj : *fs) {
            // The index counts from 0 in list order, so an error in the second entry reads
            // "feature 1".
            const std::string where = "renderer " + renderer->name() + " feature " + std::to_string(index++);
            if (!fj.is_object()) throw std::runtime_error(where + ": must be an object");
            auto type = fj.find("type");
            if (type == fj.end() || !type->is_string()) throw std::runtime_error(where + ": needs a \"type\"");
            std::unique_ptr<ScriptableRendererFeature> feature;
            try {
                feature = RendererFeatureRegistry::Create(type->get<std::string>());
                feature->name = fj.value("name", type->get<std::string>());
                if (auto a = fj.find("active"); a != fj.end()) {
                    if (!a->is_boolean()) throw std::runtime_error("active must be true or false");
                    feature->SetActive(a->get<bool>());
                }
                static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
                auto settings = fj.find("settings");
                if (settings != fj.end() && !settings->is_object()) throw std::runtime_error("settings must be an object");
                // Called even when the data has no settings, with an empty object, and before
                // Create so that Create can build from the values read.
                feature->ReadSettings(settings != fj.end() ? *settings : empty);
                feature->Create();
            } catch (const std::exception& e) {
                // Puts the place in front of the reason, for example "renderer R feature 0 (Foo):
                // unknown renderer feature type: Foo". The type is known to be a text by now, so
                // reading it again cannot throw a type error.
                throw std::runtime_error(where + " (" + type->get<std::string>() + "): " + e.what());
            }
            renderer->features_.push_back(std::move(feature));
        }
    }
    return renderer;
}

// Registering a name again replaces its factory; features already made are not touched.
void RendererFeatureRegistry::Register(const std::string& typeName, std::type_index type, Factory make) {
    FeatureTypes().insert_or_assign(typeName, RegisteredFeature{type, std::move(make)});
}
bool RendererFeatureRegistry::Has(const std::string& typeName) { return FeatureTypes().count(typeName) != 0; }
std::unique_ptr<ScriptableRendererFeature> RendererFeatureRegistry::Create(const std::string& typeName) {
    auto it = FeatureTypes().find(typeName);
    if (it == FeatureTypes().end()) throw std::runtime_error("unknown renderer feature type: " + typeName);
    return it->second.make();
}

}  // namespace render
