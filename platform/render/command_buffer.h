#pragma once
// Command buffers, render-target identifiers and handles, profiling samplers and scopes.
//
// A command buffer records typed commands; nothing happens until the render context
// executes it (ScriptableRenderContext::ExecuteCommandBuffer runs the commands at once, in
// order, then the caller clears or releases the buffer). Buffers come from a pool: Get()
// (unnamed) or Get(name), and go back with Release(); a released buffer is cleared and
// reused, so a steady frame allocates nothing. Releasing a buffer twice, or one not from
// the pool, throws std::logic_error.
//
// Render targets are named three ways:
//   - RenderTargetIdentifier: the camera's target, a name id (a temporary target got by that
//     id in this camera, else the global texture of that name), or a texture the pipeline
//     holds (what an RTHandle refers to).
//   - RenderTargetHandle: a name id, Init(name) = Shader::PropertyToID(name).
//   - RTHandle: a texture of its own (allocated by RenderingUtils::ReAllocateIfNeeded) or,
//     before that, only a reference to a global name id. Owned by whoever allocated it;
//     Release() frees the texture (a second Release does nothing; the destructor releases).
//
// Temporary render targets (GetTemporaryRT / ReleaseTemporaryRT) are keyed by name id and
// belong to the camera being rendered: getting one that is held by that id again keeps the
// existing one when the descriptor matches (else it is replaced); releasing one that is not
// held does nothing; whatever is still held when the camera has finished (after the camera
// clean-up of every pass and, for the last camera, the frame clean-up) is released by the
// pipeline. Textures are recycled from a pool keyed by descriptor, so a steady frame
// allocates no GPU memory.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/culling.h"
#include "render/shader.h"
#include "render/types.h"

namespace render {

class RTHandle;
struct RenderingData;

struct RenderTargetIdentifier {
    enum class Kind : std::uint8_t { None, CameraTarget, NameId, Texture };
    Kind kind = Kind::None;
    int nameId = 0;              // NameId
    std::uint32_t texture = 0;   // Texture: the pipeline's texture number

    RenderTargetIdentifier() = default;
    // A name id: the temporary target of that id, else the global texture of that name.
    explicit RenderTargetIdentifier(int id) : kind(Kind::NameId), nameId(id) {}
    explicit RenderTargetIdentifier(std::string_view name);
    RenderTargetIdentifier(const RTHandle& handle);          // what the handle refers to now
    RenderTargetIdentifier(const std::shared_ptr<RTHandle>& handle);   // null: None
    static RenderTargetIdentifier CameraTarget() {
        RenderTargetIdentifier r;
        r.kind = Kind::CameraTarget;
        return r;
    }
    bool operator==(const RenderTargetIdentifier&) const = default;
};

struct RenderTargetHandle {
    int id = 0;
    void Init(std::string_view name);
    RenderTargetIdentifier Identifier() const { return RenderTargetIdentifier(id); }
    bool operator==(const RenderTargetHandle&) const = default;
};

class RTHandle {
public:
    ~RTHandle();
    RTHandle(const RTHandle&) = delete;
    RTHandle& operator=(const RTHandle&) = delete;

    const std::string& name() const { return name_; }
    int nameId() const { return nameId_; }
    // The texture it holds (0: none, it only refers to its name id).
    std::uint32_t texture() const { return texture_; }
    bool hasTexture() const { return texture_ != 0; }
    const RenderTextureDescriptor& descriptor() const { return descriptor_; }
    const SamplerSettings& sampler() const { return sampler_; }
    RenderTargetIdentifier nameID() const { return RenderTargetIdentifier(*this); }
    // Frees the texture; the handle then refers to its name id only. Idempotent.
    void Release();

private:
    friend struct RTHandles;
    friend struct RenderingUtils;
    friend class RenderPipeline;
    RTHandle() = default;
    std::string name_;
    int nameId_ = 0;
    std::uint32_t texture_ = 0;
    bool external_ = false;   // a texture the pipeline owns (camera targets): Release does not free it
    RenderTextureDescriptor descriptor_;
    SamplerSettings sampler_;
};
using RTHandlePtr = std::shared_ptr<RTHandle>;

struct RTHandles {
    // A handle that refers to the global texture id, named name; no texture yet.
    static RTHandlePtr Alloc(int nameId, std::string name);
    static RTHandlePtr Alloc(const RenderTargetIdentifier& id, std::string name);
};

struct RenderingUtils {
    // Makes handle hold a texture for desc and sampling when it holds none or a different
    // one (the descriptor or the sampling differs): the previous handle is released and
    // replaced by a new one. Returns true when a new texture was made. The descriptor's size
    // below 1 or an unsupported format throws std::invalid_argument.
    static bool ReAllocateIfNeeded(RTHandlePtr& handle, const RenderTextureDescriptor& desc,
                                   FilterMode filterMode = FilterMode::Point,
                                   TextureWrapMode wrapMode = TextureWrapMode::Repeat,
                                   bool isShadowMap = false, int anisoLevel = 1, float mipMapBias = 0,
                                   std::string_view name = "");
    // Drawing settings for light-mode tags in list order (at most 16; an empty list draws
    // nothing), sorted by sortingCriteria, with the camera's per-object data.
    static DrawingSettings CreateDrawingSettings(const std::vector<ShaderTagId>& shaderTagIdList,
                                                 const RenderingData& renderingData, SortingCriteria sortingCriteria);
};

enum class CommandType : std::uint8_t {
    EnableKeyword, DisableKeyword, SetGlobalTexture, SetGlobalVector, SetGlobalFloat,
    GetTemporaryRT, ReleaseTemporaryRT, Blit, SetRenderTarget, ClearRenderTarget,
    BeginSample, EndSample,
};
const char* ToString(CommandType type);

struct Command {
    CommandType type{};
    int nameId = 0;                  // keyword id, property id, temporary target id or sample id
    RenderTargetIdentifier source;   // Blit source; SetGlobalTexture value; SetRenderTarget colour
    RenderTargetIdentifier dest;     // Blit destination; SetRenderTarget depth (None: the colour's)
    MaterialPtr material;            // Blit
    int pass = -1;                   // Blit: -1 every pass in order
    RenderTextureDescriptor descriptor;   // GetTemporaryRT
    FilterMode filter = FilterMode::Point;
    Vector4 vector;                  // SetGlobalVector / SetGlobalFloat (x)
    ClearFlag clear = ClearFlag::None;
    Color color;
};

class CommandBuffer {
public:
    explicit CommandBuffer(std::string name = "") : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    void EnableShaderKeyword(std::string_view keyword);
    void DisableShaderKeyword(std::string_view keyword);
    void SetGlobalTexture(int nameId, const RenderTargetIdentifier& value);
    void SetGlobalTexture(std::string_view name, const RenderTargetIdentifier& value) {
        SetGlobalTexture(Shader::PropertyToID(name), value);
    }
    void SetGlobalVector(int nameId, Vector4 value);
    void SetGlobalVector(std::string_view name, Vector4 value) { SetGlobalVector(Shader::PropertyToID(name), value); }
    void SetGlobalFloat(int nameId, float value);
    void GetTemporaryRT(int nameId, const RenderTextureDescriptor& desc, FilterMode filter = FilterMode::Point);
    void GetTemporaryRT(int nameId, int width, int height, int depthBits = 0, FilterMode filter = FilterMode::Point,
                        ColorFormat format = ColorFormat::ARGB32);
    void ReleaseTemporaryRT(int nameId);
    // Copies source into dest through the material's pass (-1: every pass in order); without
    // a material, a plain copy. The source is bound as _BlitTexture.
    void Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
              MaterialPtr material = nullptr, int pass = -1);
    // depth None: the colour target's own depth buffer (if it has one).
    void SetRenderTarget(const RenderTargetIdentifier& color,
                         const RenderTargetIdentifier& depth = RenderTargetIdentifier());
    void ClearRenderTarget(ClearFlag flags, Color color);
    void ClearRenderTarget(bool clearDepth, bool clearColor, Color color);
    void BeginSample(std::string_view name);
    void EndSample(std::string_view name);

    // Forgets the recorded commands (keeps the memory).
    void Clear() { commands_.clear(); }
    const std::vector<Command>& commands() const { return commands_; }
    std::size_t sizeInCommands() const { return commands_.size(); }

private:
    // Appends a command of that type and name id and returns it for its other fields.
    Command& Push(CommandType type, int nameId = 0);

    std::string name_;
    std::vector<Command> commands_;
};

struct CommandBufferPool {
    static CommandBuffer* Get();
    static CommandBuffer* Get(std::string_view name);
    // Clears it and takes it back; null does nothing.
    static void Release(CommandBuffer* buffer);
    // Buffers taken and not yet released (tests check the balance).
    static int OutstandingCount();
};

// A named place in the frame's profile.
class ProfilingSampler {
public:
    explicit ProfilingSampler(std::string name);
    const std::string& name() const { return name_; }
    int id() const { return id_; }
    // CPU time spent inside the sampler's scopes while commands ran, last rendered frame.
    double cpuElapsedMilliseconds() const;
private:
    std::string name_;
    int id_;
};

// Records BeginSample now and EndSample when it ends. A null buffer or sampler records
// nothing.
class ProfilingScope {
public:
    ProfilingScope(CommandBuffer* cmd, const ProfilingSampler* sampler);
    ~ProfilingScope();
    ProfilingScope(const ProfilingScope&) = delete;
    ProfilingScope& operator=(const ProfilingScope&) = delete;
private:
    CommandBuffer* cmd_;
    const ProfilingSampler* sampler_;
};

}  // namespace render
