#pragma once
// Shaders, materials, property ids, shader tag ids and keywords.
//
// A shader is an asset: one JSON file per shader, found by its "name":
//   {"name": "Quorv/Unlit", "renderQueue": 2000,
//    "properties": {"_BaseColor": [1, 1, 1, 1], "_MainTex": "white", "_Cutoff": 0.5},
//    "passes": [{"name": "Unlit", "tags": {"LightMode": "SRPDefaultUnlit"},
//                "keywords": ["_ALPHATEST_ON"],
//                "state": {"blend": "off"|"alpha"|"additive"|"premultiplied", "zwrite": true,
//                          "ztest": "less"|"lequal"|"equal"|"always"|"greater"|"gequal"|"never"|"notequal",
//                          "cull": "back"|"front"|"off"},
//                "vertex": "GLSL text or an array of lines", "fragment": "..."}]}
// A pass without a LightMode tag is an "SRPDefaultUnlit" pass. GLSL is version 450 core
// without the #version line: the backend adds it, a #define for every keyword of the pass's
// "keywords" list that is on (globally or on the material), and declarations of what every
// shader may read (unused ones cost nothing):
//   vertex inputs: vec3 _Position (location 0), vec3 _Normal (1), vec2 _UV (2), object space
//   per draw:   mat4 _ObjectToWorld, _WorldToObject
//   per camera: mat4 _ViewMatrix, _ProjMatrix, _ViewProjMatrix, _InvViewProjMatrix;
//               vec3 _WorldSpaceCameraPos; vec4 _ScreenParams (target width, height,
//               1 + 1/width, 1 + 1/height); vec4 _ProjectionParams (1, near, far, 1/far);
//               vec4 _Time (t/20, t, 2t, 3t)
//   lighting:   vec4 _MainLightPosition (direction towards the light, w 0), _MainLightColor
//   blits:      sampler2D _BlitTexture (the source), vec4 _BlitTexture_TexelSize (1/w, 1/h,
//               w, h); _Position.xy is a full-screen triangle in clip space, _UV 0..1 on screen
// Every other uniform is the shader's own declaration, looked up by name: the material's
// value, else the global value a command buffer set, else the shader's default (textures:
// "white", "black", "grey", "bump"; a texture with none of these is white). The view looks
// down +z; front faces wind clockwise.
// Property ids and tag ids are interned names: equal names give equal ids for the life of
// the process. Shader assets are compiled by the backend on first use; a pass that does not
// compile is logged once with the driver's message and draws nothing.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/types.h"

namespace engine { class Texture2D; }

namespace render {

// The id of a light-mode (or other) tag value, e.g. ShaderTagId("UniversalForward").
struct ShaderTagId {
    int id = 0;   // 0: none
    ShaderTagId() = default;
    explicit ShaderTagId(std::string_view name);
    std::string_view name() const;
    bool operator==(const ShaderTagId&) const = default;
    static const ShaderTagId none;
};

enum class BlendMode { Off, Alpha, Additive, Premultiplied };
enum class CompareFunction { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class CullMode { Off, Front, Back };

struct RenderState {
    BlendMode blend = BlendMode::Off;
    bool zWrite = true;
    CompareFunction zTest = CompareFunction::LessEqual;
    CullMode cull = CullMode::Back;
};

struct ShaderPass {
    std::string name;
    ShaderTagId lightMode;                 // "SRPDefaultUnlit" when the asset names none
    std::vector<std::string> keywords;     // keywords this pass is compiled with, when on
    RenderState state;
    std::string vertexSource;
    std::string fragmentSource;
};

// A default value of a shader property.
struct ShaderProperty {
    enum class Kind { Float, Vector, Texture };
    Kind kind = Kind::Float;
    Vector4 value;                         // Float: x
    std::string texture;                   // Texture: "white", "black", "grey" or "bump"
};

class Shader {
public:
    // Parses a shader asset. Throws std::runtime_error naming the problem (not an object, no
    // name, no passes, a pass without both sources, an unknown render-state word).
    static std::shared_ptr<Shader> FromJson(const nlohmann::ordered_json& asset);

    // The shader of that name among the loaded shader assets; null when none.
    static std::shared_ptr<Shader> Find(std::string_view name);
    // Loads every "*.shader.json" of a folder (later folders replace shaders of the same
    // name). A file that does not parse is logged as an error and skipped. Returns how many
    // were loaded. The built-in folder is loaded when the pipeline starts.
    static int LoadFolder(const std::string& folder);
    static void Add(std::shared_ptr<Shader> shader);

    // Process-wide interned ids.
    static int PropertyToID(std::string_view name);
    static std::string_view PropertyName(int id);

    // Global state, as command buffers leave it (for readers and tests).
    static bool IsKeywordEnabled(std::string_view keyword);
    static Vector4 GetGlobalVector(int nameId);
    static bool HasGlobalTexture(int nameId);
    // Drops keywords, vectors and textures set globally (a new pipeline starts clean).
    static void ResetGlobalsForTesting();

    const std::string& name() const { return name_; }
    int renderQueue() const { return renderQueue_; }
    int passCount() const { return static_cast<int>(passes_.size()); }
    const ShaderPass& pass(int index) const { return passes_.at(static_cast<std::size_t>(index)); }
    // Index of the first pass with this light mode, or -1.
    int FindPass(ShaderTagId lightMode) const;
    const std::unordered_map<int, ShaderProperty>& properties() const { return properties_; }
    // Unique per shader object; the backend caches compiled programs by it.
    std::uint64_t instanceId() const { return instanceId_; }

private:
    std::string name_;
    int renderQueue_ = RenderQueue::Geometry;
    std::vector<ShaderPass> passes_;
    std::unordered_map<int, ShaderProperty> properties_;
    std::uint64_t instanceId_ = 0;
};
using ShaderPtr = std::shared_ptr<Shader>;

// A shader with values of its properties and keywords of its own.
class Material {
public:
    // Throws std::invalid_argument for a null shader.
    explicit Material(ShaderPtr shader);
    static std::shared_ptr<Material> Create(ShaderPtr shader) { return std::make_shared<Material>(std::move(shader)); }

    // A material reference as renderer data and scene files write it: null or "" (none), a
    // shader name (a new material of that shader), or {"shader": name, "renderQueue": n,
    // "keywords": [..], "properties": {"_BaseColor": [r, g, b, a], "_Cutoff": 0.5}}.
    // A shader that is not found gives none, with a warning naming it; a malformed value
    // throws std::runtime_error.
    static std::shared_ptr<Material> FromJson(const nlohmann::ordered_json& reference);

    const ShaderPtr& shader() const { return shader_; }
    std::string name;
    int passCount() const { return shader_->passCount(); }

    // -1: the shader's queue.
    int renderQueue() const { return renderQueue_ >= 0 ? renderQueue_ : shader_->renderQueue(); }
    void SetRenderQueue(int queue) { renderQueue_ = queue; }

    void SetFloat(int nameId, float value);
    void SetFloat(std::string_view property, float value) { SetFloat(Shader::PropertyToID(property), value); }
    void SetVector(int nameId, Vector4 value);
    void SetVector(std::string_view property, Vector4 value) { SetVector(Shader::PropertyToID(property), value); }
    void SetColor(std::string_view property, Color c) { SetVector(property, Vector4{c.r, c.g, c.b, c.a}); }
    // The texture is not owned; it must outlive its use by the material.
    void SetTexture(int nameId, const engine::Texture2D* texture);
    void SetTexture(std::string_view property, const engine::Texture2D* texture) { SetTexture(Shader::PropertyToID(property), texture); }
    // The material's value, else the shader's default, else zero.
    Vector4 GetVector(int nameId) const;
    float GetFloat(int nameId) const { return GetVector(nameId).x; }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;

    // Destroyed materials count as none wherever a material is used.
    bool destroyed() const { return destroyed_; }
    // Bumped by every change, so the backend uploads values only when they changed.
    std::uint64_t version() const { return version_; }
    std::uint64_t instanceId() const { return instanceId_; }

    struct Value {
        int nameId;
        Vector4 vector;
        const engine::Texture2D* texture = nullptr;
        bool isTexture = false;
    };
    const std::vector<Value>& values() const { return values_; }
    const std::vector<int>& keywordIds() const { return keywords_; }

private:
    friend void DestroyObject(std::shared_ptr<Material>& material);
    ShaderPtr shader_;
    int renderQueue_ = -1;
    std::vector<Value> values_;
    std::vector<int> keywords_;
    bool destroyed_ = false;
    std::uint64_t version_ = 1;
    std::uint64_t instanceId_ = 0;
};
using MaterialPtr = std::shared_ptr<Material>;

// Destroys an engine object made by code: the material counts as none from now on (for
// every holder) and the reference is emptied. Null does nothing.
void DestroyObject(std::shared_ptr<Material>& material);
// True when the reference is empty or its material destroyed.
inline bool IsNone(const MaterialPtr& material) { return !material || material->destroyed(); }

// Interned keyword ids (shared by global and material keywords).
int KeywordToID(std::string_view keyword);
std::string_view KeywordName(int id);

}  // namespace render
