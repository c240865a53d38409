// Temporary: the frame is built in the next step.
#include "render/internal.h"
#include "render/pipeline.h"

namespace render {
namespace detail {
void ExecuteCommands(const CommandBuffer&) {}
void DrawRenderersNow(const CullingResults&, const DrawingSettings&, const FilteringSettings&) {}
std::uint32_t AllocateHandleTexture(const RenderTextureDescriptor&, const SamplerSettings&, const std::string&) { return 0; }
void ReleaseHandleTexture(std::uint32_t) {}
double SamplerMilliseconds(int) { return 0; }
void Record(std::string) {}
bool Recording() { return false; }
}  // namespace detail
void ScriptableRenderContext::AttachRecording(Recording*) {}
DebugManager& DebugManager::instance() { static DebugManager m; return m; }
struct RenderPipeline::Impl {};
RenderPipeline::RenderPipeline() : impl_(std::make_unique<Impl>()) {}
RenderPipeline::~RenderPipeline() = default;
RenderPipeline& RenderPipeline::Instance() { static RenderPipeline p; return p; }
}  // namespace render
