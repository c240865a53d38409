/*
 * Records rendering work as a list of plain commands and manages the objects that recording needs.
 * The CommandBuffer methods only append to commands_; names become ids at that moment, so a
 * command carries numbers rather than text. Buffers come from a process-wide pool that tracks
 * which are free and which are taken, and go back to it emptied. Render target handles own their
 * texture unless it is external, and identifiers copy a handle's state when they are made.
 */
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "render/command_buffer.h"
#include "render/internal.h"

namespace render {

RenderTargetIdentifier::RenderTargetIdentifier(std::string_view name)
    : kind(Kind::NameId), nameId(Shader::PropertyToID(name)) {}

// A snapshot: the texture number is copied now, so an identifier made before ReAllocateIfNeeded
// replaces the texture still holds the old number. A handle without a texture is identified by its
// name id alone.
RenderTargetIdentifier::RenderTargetIdentifier(const RTHandle& handle) {
    if (handle.texture() != 0) {
        kind = Kind::Texture;
        texture = handle.texture();
        nameId = handle.nameId();
    } else {
        kind = Kind::NameId;
        nameId = handle.nameId();
    }
}

RenderTargetIdentifier::RenderTargetIdentifier(const std::shared_ptr<RTHandle>& handle) {
    // A null handle leaves the identifier with its default values.
    if (handle) *this = RenderTargetIdentifier(*handle);
}

void RenderTargetHandle::Init(std::string_view name) { id = Shader::PropertyToID(name); }

RTHandle::~RTHandle() { Release(); }

// Can be called repeatedly: the number is zeroed, so the destructor or a second call frees nothing
// more. An external texture is only forgotten here, not freed.
void RTHandle::Release() {
    if (texture_ != 0 && !external_) detail::ReleaseHandleTexture(texture_);
    texture_ = 0;
}

RTHandlePtr RTHandles::Alloc(int nameId, std::string name) {
    RTHandlePtr h(new RTHandle());
    h->nameId_ = nameId;
    h->name_ = std::move(name);
    return h;
}

RTHandlePtr RTHandles::Alloc(const RenderTargetIdentifier& id, std::string name) {
    // Carries over only the name id; a texture number in id does not reach the handle.
    return Alloc(id.nameId, std::move(name));
}

bool RenderingUtils::ReAllocateIfNeeded(RTHandlePtr& handle, const RenderTextureDescriptor& desc, FilterMode filterMode,
                                        TextureWrapMode wrapMode, bool /*isShadowMap*/, int anisoLevel,
                                        float mipMapBias, std::string_view name) {
    // Both checks come before any change, so a bad descriptor throws and leaves the caller's
    // handle and its texture as they were.
    if (desc.width < 1 || desc.height < 1) throw std::invalid_argument("render texture size below 1");
    if (!IsSupported(desc.colorFormat)) throw std::invalid_argument("unsupported colour format");
    const SamplerSettings sampler{filterMode, wrapMode, anisoLevel, mipMapBias};
    // Reuse needs a live texture and an equal descriptor and sampler; a change of filter mode
    // alone is enough to allocate again.
    if (handle && handle->texture_ != 0 && handle->descriptor_ == desc && handle->sampler_ == sampler) return false;
    // An empty name keeps the old handle's name. It is copied into a string because the old handle
    // is replaced below.
    std::string handleName(name.empty() && handle ? std::string_view(handle->name_) : name);
    // An existing handle keeps its id even when a different name is passed, so whatever refers to
    // the target by id still matches.
    const int nameId = handle ? handle->nameId_ : Shader::PropertyToID(handleName);
    // The old texture goes before the new one is made. If the allocation then throws, handle still
    // points to the old object, now with texture 0, and the next call allocates again.
    if (handle) handle->Release();
    RTHandlePtr fresh(new RTHandle());
    fresh->name_ = handleName;
    fresh->nameId_ = nameId != 0 ? nameId : Shader::PropertyToID(handleName);
    fresh->descriptor_ = desc;
    fresh->sampler_ = sampler;
    fresh->texture_ = detail::AllocateHandleTexture(desc, sampler, fresh->name_);
    // A new object takes the old one's place; anyone still holding the old one sees it without a
    // texture.
    handle = std::move(fresh);
    return true;
}

const char* ToString(CommandType type) {
    switch (type) {
        case CommandType::EnableKeyword: return "EnableKeyword";
        case CommandType::DisableKeyword: return "DisableKeyword";
        case CommandType::SetGlobalTexture: return "SetGlobalTexture";
        case CommandType::SetGlobalVector: return "SetGlobalVector";
        case CommandType::SetGlobalFloat: return "SetGlobalFloat";
        case CommandType::GetTemporaryRT: return "GetTemporaryRT";
        case CommandType::ReleaseTemporaryRT: return "ReleaseTemporaryRT";
        case CommandType::Blit: return "Blit";
        case CommandType::SetRenderTarget: return "SetRenderTarget";
        case CommandType::ClearRenderTarget: return "ClearRenderTarget";
        case CommandType::BeginSample: return "BeginSample";
        case CommandType::EndSample: return "EndSample";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

// The name id is worked out by the caller, so a throwing lookup records nothing.
Command& CommandBuffer::Push(CommandType type, int nameId) {
    // Callers fill in the returned command at once, before another Push could move it. Fields they
    // leave alone keep the defaults of Command.
    Command& c = commands_.emplace_back();
    c.type = type;
    c.nameId = nameId;
    return c;
}

void CommandBuffer::EnableShaderKeyword(std::string_view keyword) {
    // For keyword commands nameId holds an id from KeywordToID, not from Shader::PropertyToID, so
    // the command type decides how the number is to be read.
    Push(CommandType::EnableKeyword, KeywordToID(keyword));
}

void CommandBuffer::DisableShaderKeyword(std::string_view keyword) {
    Push(CommandType::DisableKeyword, KeywordToID(keyword));
}

void CommandBuffer::SetGlobalTexture(int nameId, const RenderTargetIdentifier& value) {
    Command& c = Push(CommandType::SetGlobalTexture, nameId);
    c.source = value;
}

void CommandBuffer::SetGlobalVector(int nameId, Vector4 value) {
    Command& c = Push(CommandType::SetGlobalVector, nameId);
    c.vector = value;
}

void CommandBuffer::SetGlobalFloat(int nameId, float value) {
    Command& c = Push(CommandType::SetGlobalFloat, nameId);
    // A float travels in the x part of the vector field.
    c.vector = {value, 0, 0, 0};
}

void CommandBuffer::GetTemporaryRT(int nameId, const RenderTextureDescriptor& desc, FilterMode filter) {
    Command& c = Push(CommandType::GetTemporaryRT, nameId);
    c.descriptor = desc;
    c.filter = filter;
}

void CommandBuffer::GetTemporaryRT(int nameId, int width, int height, int depthBits, FilterMode filter, ColorFormat format) {
    GetTemporaryRT(nameId, RenderTextureDescriptor(width, height, format, depthBits), filter);
}

void CommandBuffer::ReleaseTemporaryRT(int nameId) {
    Push(CommandType::ReleaseTemporaryRT, nameId);
}

void CommandBuffer::Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest, MaterialPtr material, int pass) {
    Command& c = Push(CommandType::Blit);
    c.source = source;
    c.dest = dest;
    c.material = std::move(material);
    c.pass = pass;
}

void CommandBuffer::SetRenderTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth) {
    Command& c = Push(CommandType::SetRenderTarget);
    // The two identifier fields of a blit are used again here: source is the colour target and
    // dest the depth target.
    c.source = color;
    c.dest = depth;
}

void CommandBuffer::ClearRenderTarget(ClearFlag flags, Color color) {
    Command& c = Push(CommandType::ClearRenderTarget);
    c.clear = flags;
    c.color = color;
}

// Depth comes first in the arguments: (true, false, color) gives DepthStencil alone, and both
// false gives None, which is still recorded.
void CommandBuffer::ClearRenderTarget(bool clearDepth, bool clearColor, Color color) {
    ClearFlag f = ClearFlag::None;
    if (clearDepth) f = f | ClearFlag::DepthStencil;
    if (clearColor) f = f | ClearFlag::Color;
    ClearRenderTarget(f, color);
}

void CommandBuffer::BeginSample(std::string_view name) {
    Push(CommandType::BeginSample, Shader::PropertyToID(name));
}

void CommandBuffer::EndSample(std::string_view name) {
    Push(CommandType::EndSample, Shader::PropertyToID(name));
}

namespace {
// all owns the buffers and never shrinks, and its unique_ptrs keep the addresses in free and out
// valid as it grows. A buffer is in either free or out. There is no lock, so callers have to share
// one thread.
struct Pool {
    std::vector<std::unique_ptr<CommandBuffer>> all;
    std::vector<CommandBuffer*> free;
    std::vector<CommandBuffer*> out;
};
Pool& ThePool() {
    static Pool pool;
    return pool;
}
}  // namespace

CommandBuffer* CommandBufferPool::Get() { return Get(""); }

CommandBuffer* CommandBufferPool::Get(std::string_view name) {
    auto& pool = ThePool();
    CommandBuffer* cmd;
    // A free buffer that already has this name, so naming it costs nothing; while the pool is
    // small, a new buffer rather than renaming one (the passes of a frame take and give back
    // buffers under a few fixed names, so a steady frame allocates nothing).
    constexpr std::size_t kNamedBuffers = 32;
    // Searches from the back, so the buffer given back last is found first.
    auto same = std::find_if(pool.free.rbegin(), pool.free.rend(), [&](const CommandBuffer* b) { return b->name() == name; });
    // The limit is no cap: with 32 or more buffers and none free, a new one is still made.
    if (same == pool.free.rend() && !pool.free.empty() && pool.all.size() >= kNamedBuffers) same = pool.free.rbegin();
    if (same != pool.free.rend()) {
        cmd = *same;
        // A reverse iterator's base() is one element further on, so next() is needed to erase the
        // buffer that was found.
        pool.free.erase(std::next(same).base());
    } else {
        pool.all.push_back(std::make_unique<CommandBuffer>());
        cmd = pool.all.back().get();
        // Room for every buffer in both lists, so moving one between them later does not allocate.
        pool.free.reserve(pool.all.size());
        pool.out.reserve(pool.all.size());
    }
    if (cmd->name() != name) cmd->SetName(std::string(name));
    pool.out.push_back(cmd);
    return cmd;
}

void CommandBufferPool::Release(CommandBuffer* buffer) {
    if (!buffer) return;
    auto& pool = ThePool();
    auto it = std::find(pool.out.begin(), pool.out.end(), buffer);
    // A buffer that is not in out throws before anything changes, so it cannot enter the free list
    // twice.
    if (it == pool.out.end()) throw std::logic_error("command buffer released twice or not from the pool");
    pool.out.erase(it);   // keeps the order in which they were taken (see PoolReleaseSince)
    buffer->Clear();
    pool.free.push_back(buffer);
}

int CommandBufferPool::OutstandingCount() { return static_cast<int>(ThePool().out.size()); }

namespace detail {
// The mark is a count, not a position tied to a buffer. With mark 2 and five buffers out,
// PoolReleaseSince gives back the newest three. Buffers taken before the mark must stay out until
// then, or the count no longer separates old from new.
std::size_t PoolMark() { return ThePool().out.size(); }
void PoolReleaseSince(std::size_t mark) {
    auto& pool = ThePool();
    while (pool.out.size() > mark) CommandBufferPool::Release(pool.out.back());
}
}  // namespace detail

// id_ is worked out from name_, not from the moved-from argument, so name_ has to be declared
// before id_ in the class. BeginSample derives the same id from the same name.
ProfilingSampler::ProfilingSampler(std::string name) : name_(std::move(name)), id_(Shader::PropertyToID(name_)) {}

double ProfilingSampler::cpuElapsedMilliseconds() const { return detail::SamplerMilliseconds(id_); }

ProfilingScope::ProfilingScope(CommandBuffer* cmd, const ProfilingSampler* sampler) : cmd_(cmd), sampler_(sampler) {
    if (cmd_ && sampler_) cmd_->BeginSample(sampler_->name());
}

// Tests the same two pointers as the constructor, so a begin always gets its end. The buffer must
// not go back to the pool before the scope ends, or the end would be recorded into a buffer
// already cleared.
ProfilingScope::~ProfilingScope() {
    if (cmd_ && sampler_) cmd_->EndSample(sampler_->name());
}

}  // namespace render
