#pragma once
// State shared by the render layer's own files: interned names, the global shader values,
// and the bridge from the model (command buffers, the context) to the running pipeline.
// Not part of the layer's interface.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/command_buffer.h"
#include "render/culling.h"
#include "render/types.h"

namespace render::detail {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Names to small dense ids (1, 2, ...), never forgotten.
class Interner {
public:
    int Intern(std::string_view name);
    std::string_view Name(int id) const;
    int Find(std::string_view name) const;   // 0 when unknown
    int size() const { return static_cast<int>(names_.size()); }
private:
    std::unordered_map<std::string, int, StringHash, std::equal_to<>> ids_;
    std::vector<std::string> names_;
};
Interner& Properties();
Interner& Tags();
Interner& Keywords();

// Global shader values, indexed by property / keyword id.
struct Globals {
    std::vector<Vector4> vectors;
    std::vector<std::uint8_t> hasVector;
    std::vector<std::uint32_t> textures;   // pipeline texture numbers; 0 none
    std::vector<std::uint8_t> keywords;
    std::uint64_t version = 1;             // bumped by every change

    void SetVector(int id, Vector4 v);
    void SetTexture(int id, std::uint32_t texture);
    void SetKeyword(int id, bool on);
    bool Keyword(int id) const { return id > 0 && static_cast<std::size_t>(id) < keywords.size() && keywords[id]; }
    std::uint32_t Texture(int id) const {
        return id > 0 && static_cast<std::size_t>(id) < textures.size() ? textures[id] : 0;
    }
    const Vector4* Vector(int id) const {
        return id > 0 && static_cast<std::size_t>(id) < hasVector.size() && hasVector[id] ? &vectors[id] : nullptr;
    }
    void Reset();
};
Globals& GlobalValues();

// The running pipeline, as command buffers and the context reach it (pipeline.cpp).
void ExecuteCommands(const CommandBuffer& cmd);
void DrawRenderersNow(const CullingResults& cull, const DrawingSettings& drawing, const FilteringSettings& filtering);
// Texture numbers of the pipeline (RTHandle allocation).
std::uint32_t AllocateHandleTexture(const RenderTextureDescriptor& desc, const SamplerSettings& sampler, const std::string& name);
void ReleaseHandleTexture(std::uint32_t texture);
// Profiling: CPU milliseconds of a sampler id in the last frame.
double SamplerMilliseconds(int samplerId);
// Buffers taken from the pool since a mark go back (a pass that threw).
std::size_t PoolMark();
void PoolReleaseSince(std::size_t mark);
// Ends the frame's recording lines when a recording is attached.
void Record(std::string line);
bool Recording();

}  // namespace render::detail
