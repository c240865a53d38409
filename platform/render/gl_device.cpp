// The OpenGL 4.5 core device: textures and framebuffers, programs of shader passes, draws of
// the built-in meshes, blits, the 2D list, read-back, presentation, timer queries and the
// frame counters, on a context of egl_context (headless) or sdl_window (a window). With those
// two and gl_functions.h, the only files of the layer that include GL, EGL or SDL headers.
//
// Sections: 1 textures and targets · 2 programs · 3 meshes and textures held
//           · the device (Impl) · 4 the device's face
#include "render/backend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "core/log.h"
#include "engine/application.h"
#include "render/builtin_meshes.h"
#include "render/egl_context.h"
#include "render/gl_functions.h"
#include "render/internal.h"
#include "render/sdl_window.h"

namespace render::gpu {

namespace {

// ===== 1. textures and targets (formats) ======================================================

struct GlFormat {
    // The three values TexImage2D takes: how the GPU stores the texel, then the layout and type of
    // the client data.
    GLenum internal, format, type;
};

GlFormat ColorFormatOf(ColorFormat f) {
    switch (f) {
        case ColorFormat::ARGB32: case ColorFormat::Default: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case ColorFormat::ARGBHalf: case ColorFormat::DefaultHDR: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case ColorFormat::ARGBFloat: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
        case ColorFormat::RGHalf: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
        case ColorFormat::RFloat: return {GL_R32F, GL_RED, GL_FLOAT};
        case ColorFormat::RHalf: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
        case ColorFormat::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case ColorFormat::RGB111110Float: case ColorFormat::B10G11R11_UFloatPack32:
            return {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV};
        case ColorFormat::Depth: break;
    }
    // Reached for Depth, which has no colour storage; CreateTexture doesn't ask for a colour
    // format in that case.
    return {0, 0, 0};
}

GLint FilterOf(FilterMode f, bool min) {
    (void)min;
    // Textures here have a single level, so the minifying filter is the same as the magnifying
    // one. A mipmap filter would make such a texture incomplete, and it would not sample properly.
    return f == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
}
GLint WrapOf(TextureWrapMode w) {
    switch (w) {
        case TextureWrapMode::Repeat: return GL_REPEAT;
        case TextureWrapMode::Clamp: return GL_CLAMP_TO_EDGE;
        case TextureWrapMode::Mirror: return GL_MIRRORED_REPEAT;
        case TextureWrapMode::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

// ===== 2. programs (preambles) =================================================================

constexpr const char* kCommonUniforms = R"(
uniform mat4 _ObjectToWorld;
uniform mat4 _WorldToObject;
uniform mat4 _ViewMatrix;
uniform mat4 _ProjMatrix;
uniform mat4 _ViewProjMatrix;
uniform mat4 _InvViewProjMatrix;
uniform vec3 _WorldSpaceCameraPos;
uniform vec4 _ScreenParams;
uniform vec4 _ProjectionParams;
uniform vec4 _Time;
uniform vec4 _MainLightPosition;
uniform vec4 _MainLightColor;
uniform sampler2D _BlitTexture;
uniform vec4 _BlitTexture_TexelSize;
)";

// The locations match the attributes that MakeGpuMesh sets up: 0 position, 1 normal, 2 texture
// coordinate. Changing one side means changing the other.
constexpr const char* kVertexInputs = R"(
layout(location = 0) in vec3 _Position;
layout(location = 1) in vec3 _Normal;
layout(location = 2) in vec2 _UV;
)";

// The positions of the blit mesh are already in clip space, so no matrix is applied and the mesh
// covers whatever the viewport is set to.
constexpr const char* kCopyVertex = R"(
out vec2 uv;
void main() { uv = _UV; gl_Position = vec4(_Position.xy, 0.0, 1.0); }
)";
constexpr const char* kCopyFragment = R"(
in vec2 uv;
out vec4 color;
void main() { color = texture(_BlitTexture, uv); }
)";

// Turns pixel positions with y pointing down into clip space. On an 800 x 600 target (0, 0)
// becomes (-1, 1), the top left, and (400, 300) becomes (0, 0). The source has its own #version
// line, so it goes through LinkRaw and not Link.
constexpr const char* kListVertex = R"(
#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uvIn;
layout(location = 2) in vec4 colorIn;
uniform vec2 _Screen;
out vec2 uv;
out vec4 tint;
void main() {
    uv = uvIn;
    tint = colorIn;
    gl_Position = vec4(position.x / _Screen.x * 2.0 - 1.0, 1.0 - position.y / _Screen.y * 2.0, 0.0, 1.0);
}
)";
constexpr const char* kListFragment = R"(
#version 450 core
in vec2 uv;
in vec4 tint;
uniform sampler2D _MainTex;
out vec4 color;
void main() { color = texture(_MainTex, uv) * tint; }
)";

// Where the value of a uniform comes from. Link sorts the names once, so that setting a pass
// switches on a number and compares no strings. Sampler and Value are the names a material, the
// globals or the shader's properties supply.
enum class UKind : std::uint8_t {
    ObjectToWorld, WorldToObject, View, Proj, ViewProj, InvViewProj, CameraPos, ScreenParams, ProjectionParams,
    Time, LightPosition, LightColor, BlitTexelSize, BlitTexture, Sampler, Value,
};

struct Uniform {
    UKind kind;
    GLint location;
    GLenum type;
    // The property id of the name, filled in only for Sampler and Value; it stays 0 for the
    // built-in kinds.
    int nameId;
    int unit;   // samplers
};

struct Program {
    GLuint id = 0;
    // Kept so that a broken shader is remembered as broken and not compiled again at each draw.
    bool failed = false;
    std::vector<Uniform> uniforms;
    // Kept apart from the list because they change with each draw and not with each pass; -1 when
    // the shader doesn't use them.
    GLint objectToWorld = -1, worldToObject = -1;
    std::uint64_t serial = 0;
};

struct ProgramKey {
    // One compiled variant: a shader instance, a pass of it, and the set of that pass's keywords
    // that are on, one bit for each.
    std::uint64_t shader;
    int pass;
    std::uint32_t mask;
    bool operator==(const ProgramKey&) const = default;
};
struct ProgramKeyHash {
    std::size_t operator()(const ProgramKey& k) const {
        // Only spreads the keys over the buckets; two keys with an equal hash are still told apart
        // by operator==.
        return std::hash<std::uint64_t>{}(k.shader * 1000003u ^ (static_cast<std::uint64_t>(k.pass) << 40) ^ k.mask);
    }
};

// ===== 3. meshes and textures held =============================================================

struct Mesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    std::int64_t vertexCount = 0;
    // Size of the vertex and index data together, as added to bufferBytes.
    std::int64_t bytes = 0;
};

struct Texture {
    // GL names, 0 when there is none. A colour texture can carry its own depth texture, and a
    // depth-only one has just the second.
    GLuint color = 0;
    GLuint depth = 0;
    TextureInfo info;
    std::int64_t bytes = 0;
};

struct Upload {
    // The GPU copy of one engine texture: its number in the texture table, the applied version it
    // holds, and the frame it was last asked for, which TrimUploads goes by.
    std::uint32_t texture = 0;
    std::uint64_t version = 0;
    std::int64_t lastFrame = 0;
};

}  // namespace

// ===== Impl ======================================================================================

struct Device::Impl {
    GL gl;
    EglContext egl;
    SdlWindow sdl;
    bool windowed = false;
    engine::GraphicsInfo info;

    std::unordered_map<std::uint32_t, Texture> textures;
    // Numbers start at 1 because 0 means no texture throughout the device.
    std::uint32_t nextTexture = 1;
    std::int64_t created = 0, destroyed = 0;
    std::int64_t textureBytes = 0, bufferBytes = 0;
    // Keyed by the colour and depth texture numbers. An entry lives until one of its textures is
    // destroyed.
    std::map<std::pair<std::uint32_t, std::uint32_t>, GLuint> framebuffers;
    std::unordered_map<std::uint64_t, Upload> uploads;
    std::array<std::uint32_t, 4> builtinTextures{};   // white, black, grey, bump

    // The element addresses of an unordered_map survive a rehash, which current relies on when it
    // points into this one.
    std::unordered_map<ProgramKey, Program, ProgramKeyHash> programs;
    std::set<std::string> reportedFailures;
    std::uint64_t programSerial = 1;
    Program copyProgram;
    GLuint listProgram = 0;
    GLint listScreen = -1, listTexture = -1;

    std::array<Mesh, 4> meshes;
    Mesh blitMesh;
    GLuint listVao = 0, listVbo = 0, listIbo = 0;
    std::size_t listVboSize = 0, listIboSize = 0;

    // State.
    std::uint32_t targetColor = 0, targetDepth = 0;
    int width = 0, height = 0;
    CameraConstants camera;
    // Goes up with each SetCameraConstants; SetPass compares it with currentCamera to see whether
    // the uniforms are out of date.
    std::uint64_t cameraVersion = 1;
    const Program* current = nullptr;
    const Material* currentMaterial = nullptr;
    // What the uniforms of the current program were last filled from. If one of these differs,
    // SetPass fills them again.
    std::uint64_t currentMaterialVersion = 0, currentGlobals = 0, currentCamera = 0, currentSerial = 0;
    std::uint32_t blitSource = 0;
    RenderState state;
    // False when GL may not match state, for example after DrawList has set blending by itself;
    // ApplyState then sets it all.
    bool stateKnown = false;
    // Program, material and mesh of the last indexed draw; a draw where all three are equal
    // doesn't count as a new batch.
    const void* lastBatchKey[3] = {nullptr, nullptr, nullptr};

    // Counters.
    FrameStats frame;
    // A ring of timer queries. The GPU finishes a frame later than the CPU issues it, so with
    // several slots a new query can start while older results are still on the way.
    std::array<GLuint, 4> queries{};
    std::array<bool, 4> queryPending{};
    int queryIndex = 0;
    bool queryOpen = false;
    std::int64_t lastGpuTime = 0;
    std::int64_t frameNumber = 0;
    std::int64_t totalMemory = 0;

    // ----- start and end -----
    template <class Loader>
    void Start(Loader load) {
        // Everything below calls through the loaded functions, so this comes first, and the
        // context must already be current.
        gl.Load(load);
        auto str = [&](GLenum e) {
            const GLubyte* s = gl.GetString(e);
            return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
        };
        info.deviceName = str(GL_RENDERER);
        info.deviceVendor = str(GL_VENDOR);
        info.deviceVersion = "OpenGL " + str(GL_VERSION);
        GLint major = 0, minor = 0;
        gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        gl.GetIntegerv(GL_MINOR_VERSION, &minor);
        // Compares the version as one number: 4.5 gives 45 and passes, 4.3 gives 43 and throws.
        if (major * 10 + minor < 45)
            throw std::runtime_error("OpenGL 4.5 core is needed; the driver gives " + info.deviceVersion);
        GLint extensions = 0;
        gl.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; i < extensions; ++i) {
            const GLubyte* e = gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            // Total memory is known only from drivers with this extension; elsewhere totalMemory
            // and memoryMB stay 0. The driver answers in kilobytes, hence the factor 1024.
            if (e && std::strcmp(reinterpret_cast<const char*>(e), "GL_NVX_gpu_memory_info") == 0) {
                GLint kb = 0;
                gl.GetIntegerv(0x9048 /* GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX */, &kb);
                totalMemory = static_cast<std::int64_t>(kb) * 1024;
            }
        }
        info.memoryMB = static_cast<int>(totalMemory / (1024 * 1024));
        info.running = true;
        // Takes an error left by the queries above out of the flag. CreateTexture reads the same
        // flag and would blame it on its own texture.
        gl.GetError();

        gl.GenQueries(static_cast<GLsizei>(queries.size()), queries.data());
        // The loop number is cast to the enum, so a mesh sits at the index of its enum value,
        // which is how DrawMesh finds it.
        for (int i = 0; i < 4; ++i) meshes[static_cast<std::size_t>(i)] = MakeGpuMesh(MakeMesh(static_cast<BuiltinMesh>(i)));
        blitMesh = MakeGpuMesh(BlitTriangle());

        // Linked outside the program table because no Shader object stands behind it; Stop
        // therefore deletes it on its own.
        copyProgram = Link("Hidden/Blit", kCopyVertex, kCopyFragment, {});
        if (copyProgram.failed) throw std::runtime_error("the backend's copy program does not compile");
        listProgram = LinkRaw("the 2D list", kListVertex, kListFragment);
        if (!listProgram) throw std::runtime_error("the backend's 2D program does not compile");
        listScreen = gl.GetUniformLocation(listProgram, "_Screen");
        listTexture = gl.GetUniformLocation(listProgram, "_MainTex");
        gl.GenVertexArrays(1, &listVao);
        gl.GenBuffers(1, &listVbo);
        gl.GenBuffers(1, &listIbo);
        // The vertex array object records the attribute layout and the index buffer binding, so
        // DrawList only has to bind it. The buffers get their storage there, on first use.
        gl.BindVertexArray(listVao);
        gl.BindBuffer(GL_ARRAY_BUFFER, listVbo);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, listIbo);
        const GLsizei stride = sizeof(engine::Vertex2D);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(engine::Vertex2D, x)));
        gl.EnableVertexAttribArray(1);
        gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(engine::Vertex2D, u)));
        gl.EnableVertexAttribArray(2);
        // GL_TRUE scales the four bytes to 0..1, so a colour byte of 255 reaches the shader as
        // 1.0.
        gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(engine::Vertex2D, color)));
        gl.BindVertexArray(0);

        // In the order DefaultTexture expects: white, black, grey, bump. The last one is a flat
        // normal: (128, 128, 255) decodes to about (0, 0, 1).
        const engine::Color32 fills[4] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {128, 128, 255, 255}};
        for (int i = 0; i < 4; ++i) {
            // Made through the ordinary path, so these four also appear in liveTextures,
            // texturesCreated and the memory figures.
            const std::uint32_t t = CreateTexture(RenderTextureDescriptor(1, 1), SamplerSettings{FilterMode::Bilinear}, "builtin");
            ScratchBind(textures[t].color);
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &fills[i]);
            builtinTextures[static_cast<std::size_t>(i)] = t;
        }
        // Clockwise triangles are the front ones. ApplyState sets only the side to cull and
        // depends on this staying as it is.
        gl.FrontFace(GL_CW);
    }

    void Stop() {
        // The destructor also runs when opening the context threw, before any function was loaded.
        // There is nothing to delete then, and calling a null function would crash.
        if (!gl.DeleteTextures) return;
        for (auto& [n, t] : textures) {
            if (t.color) gl.DeleteTextures(1, &t.color);
            if (t.depth) gl.DeleteTextures(1, &t.depth);
        }
        textures.clear();
        for (auto& [k, fb] : framebuffers) gl.DeleteFramebuffers(1, &fb);
        framebuffers.clear();
        for (auto& [k, p] : programs)
            if (p.id) gl.DeleteProgram(p.id);
        programs.clear();
        if (copyProgram.id) gl.DeleteProgram(copyProgram.id);
        if (listProgram) gl.DeleteProgram(listProgram);
        auto dropMesh = [&](Mesh& m) {
            if (m.vao) gl.DeleteVertexArrays(1, &m.vao);
            if (m.vbo) gl.DeleteBuffers(1, &m.vbo);
            if (m.ibo) gl.DeleteBuffers(1, &m.ibo);
            m = Mesh{};
        };
        for (auto& m : meshes) dropMesh(m);
        dropMesh(blitMesh);
        if (listVao) gl.DeleteVertexArrays(1, &listVao);
        if (listVbo) gl.DeleteBuffers(1, &listVbo);
        if (listIbo) gl.DeleteBuffers(1, &listIbo);
        // The device can end between BeginFrame and EndFrame, with a query still running.
        if (queryOpen) gl.EndQuery(GL_TIME_ELAPSED);
        gl.DeleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
        gl.Finish();
        // Back to unloaded functions, so a second Stop returns at its first line.
        gl = GL{};
    }

    // ----- textures -----
    std::uint32_t CreateTexture(const RenderTextureDescriptor& d, const SamplerSettings& s, const std::string& name) {
        // The arguments are checked before anything is made, so a refused descriptor leaves no GL
        // object behind.
        if (d.width < 1 || d.height < 1) throw std::invalid_argument("render texture size below 1: " + name);
        if (!IsSupported(d.colorFormat)) throw std::invalid_argument("unsupported colour format for " + name);
        if (d.depthBufferBits != 0 && d.depthBufferBits != 16 && d.depthBufferBits != 24 && d.depthBufferBits != 32)
            throw std::invalid_argument("depth bits must be 0, 16, 24 or 32 for " + name);
        Texture t;
        t.info = {d, s, name};
        if (d.colorFormat != ColorFormat::Depth) {
            const GlFormat f = ColorFormatOf(d.colorFormat);
            gl.GenTextures(1, &t.color);
            ScratchBind(t.color);
            gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), d.width, d.height, 0, f.format, f.type, nullptr);
            ApplySampler(s);
            // The width is widened before it is multiplied, so a large texture doesn't overflow an
            // int.
            t.bytes += static_cast<std::int64_t>(d.width) * d.height * BytesPerPixel(d.colorFormat);
        }
        // A Depth texture that asks for no bits gets 24. The descriptor keeps its 0, and code that
        // looks for stencil tests for "not 16", which comes out right for this case too.
        const int depthBits = d.colorFormat == ColorFormat::Depth && d.depthBufferBits == 0 ? 24 : d.depthBufferBits;
        if (depthBits > 0) {
            gl.GenTextures(1, &t.depth);
            ScratchBind(t.depth);
            // 16 bits is the one format without stencil. 24 and 32 both become 24 bits of depth
            // with 8 of stencil, 4 bytes a pixel: a 1920 x 1080 one counts 8,294,400 bytes.
            const GLenum internal = depthBits == 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
            const GLenum format = depthBits == 16 ? GL_DEPTH_COMPONENT : GL_DEPTH_STENCIL;
            const GLenum type = depthBits == 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT_24_8;
            gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), d.width, d.height, 0, format, type, nullptr);
            // Depth is read unfiltered and clamped, whatever sampler the caller gave for the
            // colour part.
            ApplySampler(SamplerSettings{FilterMode::Point, TextureWrapMode::Clamp});
            t.bytes += static_cast<std::int64_t>(d.width) * d.height * (depthBits == 16 ? 2 : 4);
        }
        // GL reports running out of memory only through the error flag. Both names are deleted
        // before the throw, and the totals haven't been touched yet.
        if (gl.GetError() != GL_NO_ERROR) {
            if (t.color) gl.DeleteTextures(1, &t.color);
            if (t.depth) gl.DeleteTextures(1, &t.depth);
            throw std::runtime_error("the GPU refused the texture " + name);
        }
        const std::uint32_t number = nextTexture++;
        textureBytes += t.bytes;
        textures.emplace(number, std::move(t));
        ++created;
        return number;
    }

    // Binds outside a draw use a unit no program samples, so a cached pass keeps its units.
    void ScratchBind(GLuint texture) {
        // Unit 31 stays the active one afterwards, so code that binds for sampling has to choose
        // its unit again, as BindTextureUnit does.
        gl.ActiveTexture(GL_TEXTURE0 + 31);
        gl.BindTexture(GL_TEXTURE_2D, texture);
    }

    // Acts on the texture bound to the active unit, so ScratchBind comes before it.
    void ApplySampler(const SamplerSettings& s) {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FilterOf(s.filterMode, true));
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, FilterOf(s.filterMode, false));
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapOf(s.wrapMode));
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapOf(s.wrapMode));
        gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, s.mipMapBias);
    }

    // An unknown number, 0 included, is ignored, so destroying twice does no harm.
    void DestroyTexture(std::uint32_t n) {
        auto it = textures.find(n);
        if (it == textures.end()) return;
        // Framebuffers that have the texture attached go with it; otherwise the cache would hand
        // out one whose attachment is gone. erase returns the next entry, so the loop steps
        // forward only when nothing was removed.
        for (auto f = framebuffers.begin(); f != framebuffers.end();) {
            if (f->first.first == n || f->first.second == n) {
                gl.DeleteFramebuffers(1, &f->second);
                f = framebuffers.erase(f);
            } else {
                ++f;
            }
        }
        if (it->second.color) gl.DeleteTextures(1, &it->second.color);
        if (it->second.depth) gl.DeleteTextures(1, &it->second.depth);
        textureBytes -= it->second.bytes;
        textures.erase(it);
        ++destroyed;
        // Clear looks up the current target with at(), which would throw for a number that is no
        // longer in the table.
        if (targetColor == n) targetColor = 0;
        if (targetDepth == n) targetDepth = 0;
    }

    GLuint SampleHandle(std::uint32_t n) {
        auto it = textures.find(n);
        if (it == textures.end()) return 0;
        // A depth-only texture is sampled through its depth. An unknown number gives 0, which
        // BindTextureUnit replaces with white.
        return it->second.color ? it->second.color : it->second.depth;
    }

    // Finds or makes the framebuffer for a pair of textures. A cached one is returned without
    // being bound, while making one leaves it bound for both reading and drawing, so callers bind
    // the result themselves.
    GLuint Framebuffer(std::uint32_t color, std::uint32_t depth) {
        auto key = std::make_pair(color, depth);
        if (auto it = framebuffers.find(key); it != framebuffers.end()) return it->second;
        GLuint fb = 0;
        gl.GenFramebuffers(1, &fb);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
        const Texture* c = color ? &textures.at(color) : nullptr;
        // Depth 0 means the colour texture's own depth, if it has one. The pairs (5, 0) and (5, 5)
        // thus attach the same textures but are two entries in the cache.
        const Texture* d = depth ? &textures.at(depth) : c;
        if (c && c->color) {
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->color, 0);
            gl.DrawBuffer(GL_COLOR_ATTACHMENT0);
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        } else {
            // Depth only: no colour output is written or read.
            gl.DrawBuffer(GL_NONE);
            gl.ReadBuffer(GL_NONE);
        }
        if (d && d->depth) {
            // The attachment point must suit the format chosen in CreateTexture: everything but 16
            // bits has stencil.
            const bool stencil = d->info.descriptor.depthBufferBits != 16;
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                    GL_TEXTURE_2D, d->depth, 0);
        }
        const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
        // Thrown before the framebuffer is stored, so a bad pair is tried afresh and not returned
        // from the cache.
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            gl.DeleteFramebuffers(1, &fb);
            throw std::runtime_error("render target incomplete (" + (c ? c->info.name : std::string("-")) + ", " +
                                     (d ? d->info.name : std::string("-")) + ")");
        }
        framebuffers.emplace(key, fb);
        return fb;
    }

    void Bind(std::uint32_t color, std::uint32_t depth) {
        // No target: Clear and Blit do nothing until a new one is set.
        if (!color && !depth) {
            targetColor = targetDepth = 0;
            width = height = 0;
            return;
        }
        // A depth attachment of another size than the colour one cannot be bound: draw
        // without depth then.
        if (color && depth) {
            auto& c = textures.at(color).info.descriptor;
            auto& d = textures.at(depth).info.descriptor;
            if (c.width != d.width || c.height != d.height) depth = 0;
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, Framebuffer(color, depth));
        // Binding a target resets the viewport to its full size, so a smaller viewport has to be
        // set after the bind.
        const auto& desc = textures.at(color ? color : depth).info.descriptor;
        width = desc.width;
        height = desc.height;
        gl.Viewport(0, 0, width, height);
        targetColor = color;
        targetDepth = depth;
    }

    // ----- programs -----
    // The driver's message for a shader or program that did not compile or link.
    template <typename GetInfoLog>
    static void AppendInfoLog(GetInfoLog getInfoLog, GLuint object, std::string& log) {
        // Zero-filled and one byte longer than the driver may write, so the text is always
        // terminated; a message above 4095 characters is cut.
        char buffer[4096] = {};
        getInfoLog(object, sizeof buffer - 1, nullptr, buffer);
        log += buffer;
    }

    // Returns 0 on failure, with the driver's message added to the log and the shader object
    // already deleted.
    GLuint CompileStage(GLenum stage, const std::string& source, std::string& log) {
        GLuint s = gl.CreateShader(stage);
        const char* text = source.c_str();
        gl.ShaderSource(s, 1, &text, nullptr);
        gl.CompileShader(s);
        GLint ok = 0;
        gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            AppendInfoLog(gl.GetShaderInfoLog, s, log);
            gl.DeleteShader(s);
            return 0;
        }
        return s;
    }

    GLuint LinkStages(const std::string& vs, const std::string& fs, std::string& log) {
        GLuint v = CompileStage(GL_VERTEX_SHADER, vs, log);
        // With a broken vertex stage the fragment stage isn't compiled, so the log holds one
        // stage's errors.
        GLuint f = v ? CompileStage(GL_FRAGMENT_SHADER, fs, log) : 0;
        if (!v || !f) {
            if (v) gl.DeleteShader(v);
            return 0;
        }
        GLuint p = gl.CreateProgram();
        gl.AttachShader(p, v);
        gl.AttachShader(p, f);
        gl.LinkProgram(p);
        // The shaders are still attached, so GL only marks them and frees them together with the
        // program.
        gl.DeleteShader(v);
        gl.DeleteShader(f);
        GLint ok = 0;
        gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            AppendInfoLog(gl.GetProgramInfoLog, p, log);
            gl.DeleteProgram(p);
            return 0;
        }
        return p;
    }

    // For complete sources that bring their own #version line. It builds no uniform table, so the
    // caller asks for the locations it needs.
    GLuint LinkRaw(const std::string& what, const char* vs, const char* fs) {
        std::string log;
        GLuint p = LinkStages(vs, fs, log);
        if (!p) core::Log::Error("render: " + what + " does not compile: " + log);
        return p;
    }

    // Builds one variant of a pass and the table that Uniforms walks later. A failure is returned
    // in the program and not thrown, so that one bad shader only loses its own draws.
    Program Link(const std::string& what, const std::string& vertex, const std::string& fragment,
                 const std::vector<std::string>& defines) {
        // GLSL wants #version before any other statement, so the defines and the shared
        // declarations come after it.
        std::string head = "#version 450 core\n";
        for (auto& d : defines) head += "#define " + d + " 1\n";
        head += kCommonUniforms;
        std::string log;
        Program program;
        program.id = LinkStages(head + kVertexInputs + "#line 1\n" + vertex, head + "#line 1\n" + fragment, log);
        if (!program.id) {
            program.failed = true;
            // insert reports whether the name is new. Keyword variants of a pass share the name,
            // so the pass is logged once however many of its variants fail.
            if (reportedFailures.insert(what).second) core::Log::Error("render: shader " + what + " does not compile: " + log);
            return program;
        }
        program.serial = programSerial++;
        GLint count = 0;
        gl.GetProgramiv(program.id, GL_ACTIVE_UNIFORMS, &count);
        // Uniform1i writes to the program in use. This one stays in use afterwards; SetPass sees
        // that it isn't the current one and selects it properly.
        gl.UseProgram(program.id);
        int unit = 0;
        for (GLint i = 0; i < count; ++i) {
            char name[256] = {};
            GLint size = 0;
            GLenum type = 0;
            gl.GetActiveUniform(program.id, static_cast<GLuint>(i), sizeof name - 1, nullptr, &size, &type, name);
            std::string n = name;
            // GL reports an array by its first element: "_Weights[0]" is looked up as "_Weights".
            if (auto bracket = n.find('['); bracket != std::string::npos) n.resize(bracket);
            const GLint location = gl.GetUniformLocation(program.id, n.c_str());
            // Active uniforms inside a block have no location and can't be set one by one.
            if (location < 0) continue;
            Uniform u{UKind::Value, location, type, 0, -1};
            static const std::pair<const char*, UKind> builtins[] = {
                {"_ObjectToWorld", UKind::ObjectToWorld}, {"_WorldToObject", UKind::WorldToObject},
                {"_ViewMatrix", UKind::View}, {"_ProjMatrix", UKind::Proj}, {"_ViewProjMatrix", UKind::ViewProj},
                {"_InvViewProjMatrix", UKind::InvViewProj}, {"_WorldSpaceCameraPos", UKind::CameraPos},
                {"_ScreenParams", UKind::ScreenParams}, {"_ProjectionParams", UKind::ProjectionParams},
                {"_Time", UKind::Time}, {"_MainLightPosition", UKind::LightPosition},
                {"_MainLightColor", UKind::LightColor}, {"_BlitTexture_TexelSize", UKind::BlitTexelSize},
                {"_BlitTexture", UKind::BlitTexture}};
            bool builtin = false;
            for (auto& [bn, kind] : builtins)
                if (n == bn) {
                    u.kind = kind;
                    builtin = true;
                }
            const bool sampler = type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_SHADOW;
            if (sampler) {
                // Units are handed out in the order the samplers are reported and stored in the
                // program for good. Later only the texture on a unit changes, never the number in
                // the uniform.
                u.unit = unit++;
                gl.Uniform1i(location, u.unit);
                // _BlitTexture is a sampler too but keeps its own kind, because it takes the
                // source of the blit and not a property.
                if (!builtin) u.kind = UKind::Sampler;
            }
            if (!builtin) u.nameId = Shader::PropertyToID(n);
            // The two object matrices stay out of the list; DrawMesh sets them for each object
            // through these locations.
            if (u.kind == UKind::ObjectToWorld) program.objectToWorld = location;
            else if (u.kind == UKind::WorldToObject) program.worldToObject = location;
            else program.uniforms.push_back(u);
        }
        return program;
    }

    // Chooses the variant for the keywords that are on now, and compiles it the first time it is
    // needed. Returns null when it failed to compile, and that answer is cached like a good one.
    const Program* ProgramFor(const Shader& shader, int passIndex, const Material* material) {
        const ShaderPass& pass = shader.pass(passIndex);
        std::uint32_t mask = 0;
        const auto& globals = detail::GlobalValues();
        // The mask has 32 bits, so keywords past the 32nd of a pass have no effect.
        for (std::size_t i = 0; i < pass.keywords.size() && i < 32; ++i) {
            const int id = detail::Keywords().Find(pass.keywords[i]);
            bool on = globals.Keyword(id);
            // A keyword counts when it is on globally or in the material. For a pass with keywords
            // A, B, C where A is off, B is on globally and C in the material, the mask is 2 + 4 =
            // 6.
            if (!on && material)
                on = std::find(material->keywordIds().begin(), material->keywordIds().end(), id) != material->keywordIds().end();
            if (on) mask |= 1u << i;
        }
        const ProgramKey key{shader.instanceId(), passIndex, mask};
        auto it = programs.find(key);
        if (it == programs.end()) {
            std::vector<std::string> defines;
            for (std::size_t i = 0; i < pass.keywords.size() && i < 32; ++i)
                if (mask & (1u << i)) defines.push_back(pass.keywords[i]);
            const std::string what = shader.name() + " pass " + std::to_string(passIndex) +
                                     (pass.name.empty() ? std::string() : " (" + pass.name + ")");
            it = programs.emplace(key, Link(what, pass.vertexSource, pass.fragmentSource, defines)).first;
        }
        return it->second.failed ? nullptr : &it->second;
    }

    void ApplyState(const RenderState& s) {
        // Nothing to do when GL already holds these values. Code that changes blending, depth or
        // culling directly must clear stateKnown, or this test would skip a change that is needed.
        if (stateKnown && s.blend == state.blend && s.zWrite == state.zWrite && s.zTest == state.zTest && s.cull == state.cull) return;
        switch (s.blend) {
            case BlendMode::Off: gl.Disable(GL_BLEND); break;
            case BlendMode::Alpha:
                gl.Enable(GL_BLEND);
                // Alpha has its own factors so that it adds up as coverage: alpha 0.5 drawn over
                // 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. With the colour factors it would be 0.25 +
                // 0.25 = 0.5.
                gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                break;
            case BlendMode::Additive:
                gl.Enable(GL_BLEND);
                gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
                break;
            case BlendMode::Premultiplied:
                gl.Enable(GL_BLEND);
                // The colour has been multiplied by its alpha already, so it is added as it is.
                gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                break;
        }
        gl.DepthMask(s.zWrite ? GL_TRUE : GL_FALSE);
        // GL writes no depth while the test is disabled. A pass that always passes but does write
        // depth therefore keeps the test on, with GL_ALWAYS.
        if (s.zTest == CompareFunction::Always && !s.zWrite) {
            gl.Disable(GL_DEPTH_TEST);
        } else {
            gl.Enable(GL_DEPTH_TEST);
            // Indexed by the value of CompareFunction, so this order has to follow the order of
            // the enum.
            static const GLenum funcs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
            gl.DepthFunc(funcs[static_cast<int>(s.zTest)]);
        }
        if (s.cull == CullMode::Off) {
            gl.Disable(GL_CULL_FACE);
        } else {
            gl.Enable(GL_CULL_FACE);
            gl.CullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
        }
        state = s;
        stateKnown = true;
    }

    void SetVectorUniform(const Uniform& u, const Vector4& v) {
        // The type declared in the shader decides how much of the vector is used. A float takes x
        // only, an int or bool takes x cut to a whole number (2.7 gives 2), and any other type is
        // left unset.
        switch (u.type) {
            case GL_FLOAT: gl.Uniform1f(u.location, v.x); break;
            case GL_FLOAT_VEC2: gl.Uniform2f(u.location, v.x, v.y); break;
            case GL_FLOAT_VEC3: gl.Uniform3f(u.location, v.x, v.y, v.z); break;
            case GL_FLOAT_VEC4: gl.Uniform4f(u.location, v.x, v.y, v.z, v.w); break;
            case GL_INT: case GL_BOOL: gl.Uniform1i(u.location, static_cast<GLint>(v.x)); break;
            default: break;
        }
    }

    void BindTextureUnit(int unit, std::uint32_t texture) {
        gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        GLuint handle = SampleHandle(texture);
        // A missing or destroyed texture samples as white, so a multiplication with it changes
        // nothing.
        if (!handle) handle = SampleHandle(builtinTextures[0]);
        gl.BindTexture(GL_TEXTURE_2D, handle);
    }

    std::uint32_t DefaultTexture(const std::string& name) {
        if (name == "black") return builtinTextures[1];
        if (name == "grey") return builtinTextures[2];
        if (name == "bump") return builtinTextures[3];
        // Any name other than the three above gives white.
        return builtinTextures[0];
    }

    // Fills every listed uniform of the program in use. A property is looked for in the material,
    // then in the globals, then in the shader's defaults; a value found nowhere is zero.
    void Uniforms(const Program& p, const Shader& shader, const Material* material) {
        const auto& globals = detail::GlobalValues();
        const CameraConstants& c = camera;
        for (const Uniform& u : p.uniforms) {
            switch (u.kind) {
                case UKind::View: gl.UniformMatrix4fv(u.location, 1, GL_FALSE, c.view.m); break;
                case UKind::Proj: gl.UniformMatrix4fv(u.location, 1, GL_FALSE, c.projection.m); break;
                case UKind::ViewProj: gl.UniformMatrix4fv(u.location, 1, GL_FALSE, c.viewProjection.m); break;
                case UKind::InvViewProj: gl.UniformMatrix4fv(u.location, 1, GL_FALSE, c.inverseViewProjection.m); break;
                case UKind::CameraPos: gl.Uniform3f(u.location, c.cameraPosition.x, c.cameraPosition.y, c.cameraPosition.z); break;
                case UKind::ScreenParams: SetVectorUniform(u, c.screenParams); break;
                case UKind::ProjectionParams: SetVectorUniform(u, c.projectionParams); break;
                case UKind::Time: SetVectorUniform(u, c.time); break;
                case UKind::LightPosition: SetVectorUniform(u, c.mainLightPosition); break;
                case UKind::LightColor: SetVectorUniform(u, c.mainLightColor); break;
                case UKind::BlitTexture: BindTextureUnit(u.unit, blitSource); break;
                case UKind::BlitTexelSize: {
                    auto it = textures.find(blitSource);
                    // Stands when the source isn't a known texture. Otherwise a 1920 x 1080 source
                    // gives (1/1920, 1/1080, 1920, 1080), so a shader can step by one texel or
                    // learn the size.
                    Vector4 v{1, 1, 1, 1};
                    if (it != textures.end()) {
                        const auto& d = it->second.info.descriptor;
                        v = {1.0f / d.width, 1.0f / d.height, static_cast<float>(d.width), static_cast<float>(d.height)};
                    }
                    SetVectorUniform(u, v);
                    break;
                }
                case UKind::Sampler: {
                    std::uint32_t texture = 0;
                    bool found = false;
                    if (material)
                        for (auto& v : material->values())
                            if (v.nameId == u.nameId && v.isTexture) {
                                // This can create and upload a texture in the middle of a pass. It
                                // binds on the scratch unit, so samplers set earlier in this loop
                                // keep their textures.
                                if (v.texture) texture = TextureFor(*v.texture);
                                // A material slot with no texture in it counts as not set, and the
                                // search goes on to the globals.
                                found = v.texture != nullptr;
                            }
                    if (!found) texture = globals.Texture(u.nameId);
                    if (!texture) {
                        auto it = shader.properties().find(u.nameId);
                        texture = DefaultTexture(it != shader.properties().end() ? it->second.texture : "white");
                    }
                    BindTextureUnit(u.unit, texture);
                    break;
                }
                case UKind::Value: {
                    const Vector4* value = nullptr;
                    if (material)
                        for (auto& v : material->values())
                            if (v.nameId == u.nameId && !v.isTexture) value = &v.vector;
                    if (!value) value = globals.Vector(u.nameId);
                    Vector4 fallback{};
                    if (!value) {
                        auto it = shader.properties().find(u.nameId);
                        if (it != shader.properties().end()) fallback = it->second.value;
                        value = &fallback;
                    }
                    SetVectorUniform(u, *value);
                    break;
                }
                default: break;
            }
        }
    }

    // Makes a pass current for the draws that follow. On false the pass set before stays current,
    // so the caller must test the result before drawing.
    bool SetPass(const Shader& shader, int passIndex, const Material* material) {
        if (passIndex < 0 || passIndex >= shader.passCount()) return false;
        const Program* p = ProgramFor(shader, passIndex, material);
        if (!p) return false;
        const std::uint64_t materialVersion = material ? material->version() : 0;
        const std::uint64_t globalsVersion = detail::GlobalValues().version;
        // Applied before the early return below: the program and uniforms may still be right while
        // the blend or depth state was changed in between, by Clear for example.
        ApplyState(shader.pass(passIndex).state);
        // The versions stand in for the contents: a material edited in place keeps its address but
        // gets a new version, and so has its values set again.
        if (p == current && material == currentMaterial && materialVersion == currentMaterialVersion &&
            globalsVersion == currentGlobals && cameraVersion == currentCamera && currentSerial == p->serial)
            return true;
        if (p != current) gl.UseProgram(p->id);
        Uniforms(*p, shader, material);
        current = p;
        currentMaterial = material;
        currentMaterialVersion = materialVersion;
        currentGlobals = globalsVersion;
        currentCamera = cameraVersion;
        currentSerial = p->serial;
        // Counts only passes that had to be set; the early return above costs none.
        ++frame.setPassCalls;
        return true;
    }

    // Makes the next SetPass choose its program and fill its uniforms again. DrawMesh draws
    // nothing until then.
    void Invalidate() {
        current = nullptr;
        currentMaterial = nullptr;
    }

    // ----- meshes and draws -----
    Mesh MakeGpuMesh(const MeshData& data) {
        Mesh m;
        gl.GenVertexArrays(1, &m.vao);
        gl.GenBuffers(1, &m.vbo);
        gl.GenBuffers(1, &m.ibo);
        gl.BindVertexArray(m.vao);
        gl.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(float)), data.vertices.data(), GL_STATIC_DRAW);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)), data.indices.data(), GL_STATIC_DRAW);
        // Eight floats a vertex, interleaved: three of position, three of normal, two of texture
        // coordinate, at float offsets 0, 3 and 6.
        const GLsizei stride = 8 * sizeof(float);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        gl.EnableVertexAttribArray(1);
        gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        gl.EnableVertexAttribArray(2);
        gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
        // Unbound so that a later bind of an index buffer can't replace the one this object has
        // recorded.
        gl.BindVertexArray(0);
        m.indexCount = static_cast<GLsizei>(data.indices.size());
        // 192 floats, for example, are 192 / 8 = 24 vertices.
        m.vertexCount = static_cast<std::int64_t>(data.vertices.size() / 8);
        m.bytes = static_cast<std::int64_t>(data.vertices.size() * sizeof(float) + data.indices.size() * sizeof(std::uint32_t));
        bufferBytes += m.bytes;
        return m;
    }

    // The vertex array GL has bound, so that repeated draws of a mesh skip the bind. Code that
    // binds another one has to keep this in step.
    GLuint boundVao = 0;
    void DrawIndexed(const Mesh& m, const void* batchMaterial) {
        if (boundVao != m.vao) {
            gl.BindVertexArray(m.vao);
            boundVao = m.vao;
        }
        gl.DrawElements(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr);
        ++frame.drawCalls;
        // Three indices make a triangle: 36 indices count as 12.
        frame.triangles += m.indexCount / 3;
        frame.vertices += m.vertexCount;
        const void* key[3] = {current, batchMaterial, &m};
        // Drawing a mesh three times in a row with the same program and material counts three draw
        // calls and one batch; other matrices don't start a new batch.
        if (key[0] != lastBatchKey[0] || key[1] != lastBatchKey[1] || key[2] != lastBatchKey[2]) {
            ++frame.batches;
            std::copy(key, key + 3, lastBatchKey);
        }
    }

    void DrawMesh(BuiltinMesh kind, const Matrix4x4& objectToWorld) {
        // Needs a successful SetPass first. A Blit in between drops the current pass, so it must
        // be set again.
        if (!current) return;
        if (current->objectToWorld >= 0) gl.UniformMatrix4fv(current->objectToWorld, 1, GL_FALSE, objectToWorld.m);
        if (current->worldToObject >= 0) {
            // The inverse is worked out only for shaders that use it.
            const Matrix4x4 inverse = objectToWorld.Inverse();
            gl.UniformMatrix4fv(current->worldToObject, 1, GL_FALSE, inverse.m);
        }
        DrawIndexed(meshes[static_cast<std::size_t>(kind)], currentMaterial);
    }

    // Draws the blit mesh over the viewport of the current target, with a pass of the shader or,
    // without one, as a plain copy. Returns false when there is no colour target or the pass can't
    // be used.
    bool Blit(std::uint32_t source, const Shader* shader, int pass, const Material* material) {
        if (!targetColor) return false;
        // Set before SetPass, because filling _BlitTexture and its texel size reads it.
        blitSource = source;
        bool ok = true;
        // Two blits with the same pass and material but another source look equal to the cache in
        // SetPass, so it is emptied first.
        Invalidate();
        if (shader) {
            ok = SetPass(*shader, pass, material);
        } else {
            // A plain copy replaces what is there: no blending, no depth test or write, and no
            // culling.
            ApplyState(RenderState{BlendMode::Off, false, CompareFunction::Always, CullMode::Off});
            if (current != &copyProgram) gl.UseProgram(copyProgram.id);
            current = &copyProgram;
            currentMaterial = nullptr;
            for (auto& u : copyProgram.uniforms)
                if (u.kind == UKind::BlitTexture) BindTextureUnit(u.unit, source);
            ++frame.setPassCalls;
        }
        if (ok) {
            // Blit uniforms depend on the source: the next pass binds its values again.
            DrawIndexed(blitMesh, material);
            Invalidate();
        }
        blitSource = 0;
        return ok;
    }

    // ----- uploads -----
    std::uint32_t TextureFor(const engine::Texture2D& t) {
        // Creates an empty entry for a texture seen for the first time; its number 0 leads to the
        // creation below.
        auto& up = uploads[t.id()];
        up.lastFrame = frameNumber;
        if (up.texture && Exists(up.texture)) {
            // GPU storage has a fixed size here, so a resized texture gets a new one under a new
            // number.
            auto& d = textures.at(up.texture).info.descriptor;
            if (d.width != t.width() || d.height != t.height()) {
                DestroyTexture(up.texture);
                up.texture = 0;
            }
        }
        if (!up.texture || !Exists(up.texture)) {
            up.texture = CreateTexture(RenderTextureDescriptor(t.width(), t.height()), SamplerSettings{FilterMode::Bilinear, TextureWrapMode::Clamp},
                                       t.name.empty() ? std::string("Texture2D") : t.name);
            // A version no real texture is expected to have, so the pixels of a new copy are
            // uploaded just below.
            up.version = ~0ull;
        }
        // Pixels are sent only when the applied version has moved on, so a texture that doesn't
        // change costs one upload.
        if (up.version != t.appliedVersion()) {
            ScratchBind(textures.at(up.texture).color);
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width(), t.height(), GL_RGBA, GL_UNSIGNED_BYTE, t.GetPixels32().data());
            up.version = t.appliedVersion();
        }
        return up.texture;
    }

    bool Exists(std::uint32_t n) const { return textures.count(n) != 0; }

    void TrimUploads() {
        for (auto it = uploads.begin(); it != uploads.end();) {
            // A copy last used in frame 10 stays through frame 130 and goes at 131, since 131 - 10
            // = 121. The next use of the texture uploads it again.
            if (frameNumber - it->second.lastFrame > 120) {
                DestroyTexture(it->second.texture);
                it = uploads.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ----- 2D list -----
    void DrawList(const engine::DrawList2D& list, std::uint32_t target) {
        if (list.empty() || !Exists(target)) return;
        // The list draws to its own target, which stays the current one afterwards.
        Bind(target, 0);
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl.Disable(GL_DEPTH_TEST);
        gl.DepthMask(GL_FALSE);
        gl.Disable(GL_CULL_FACE);
        // The calls above went past ApplyState, so its record of the state no longer holds.
        stateKnown = false;
        gl.UseProgram(listProgram);
        Invalidate();
        ++frame.setPassCalls;
        gl.Uniform2f(listScreen, static_cast<float>(width), static_cast<float>(height));
        gl.Uniform1i(listTexture, 0);
        // The index buffer binding belongs to the vertex array object, so this bind also selects
        // listIbo for the uploads below.
        gl.BindVertexArray(listVao);
        boundVao = listVao;
        const std::size_t vbytes = list.vertices.size() * sizeof(engine::Vertex2D);
        const std::size_t ibytes = list.indices.size() * sizeof(std::uint32_t);
        gl.BindBuffer(GL_ARRAY_BUFFER, listVbo);
        // The buffers only grow. After sizes of 1000, 600 and 1500 bytes the second list reuses
        // the storage and the third makes it anew, which adds 500 to bufferBytes.
        if (vbytes > listVboSize) {
            bufferBytes += static_cast<std::int64_t>(vbytes - listVboSize);
            listVboSize = vbytes;
            gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbytes), list.vertices.data(), GL_STREAM_DRAW);
        } else {
            gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), list.vertices.data());
        }
        if (ibytes > listIboSize) {
            bufferBytes += static_cast<std::int64_t>(ibytes - listIboSize);
            listIboSize = ibytes;
            gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibytes), list.indices.data(), GL_STREAM_DRAW);
        } else {
            gl.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), list.indices.data());
        }
        // A value that no texture has. Null can't serve as the start, because it is a real case
        // here: a command without a texture, drawn with white.
        const void* lastTexture = reinterpret_cast<const void*>(1);
        for (const auto& cmd : list.commands) {
            if (cmd.indexCount == 0 || cmd.firstIndex + cmd.indexCount > list.indices.size()) continue;
            if (cmd.texture != lastTexture) {
                // An upload binds on the scratch unit: the unit is chosen after it.
                const std::uint32_t t = cmd.texture ? TextureFor(*cmd.texture) : builtinTextures[0];
                // The program reads unit 0, while an upload leaves the scratch unit active.
                gl.ActiveTexture(GL_TEXTURE0);
                gl.BindTexture(GL_TEXTURE_2D, SampleHandle(t));
                lastTexture = cmd.texture;
                gl.BindVertexArray(listVao);
            }
            // The last argument is a place in the index buffer in bytes: first index 6 is offset
            // 24.
            gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_INT,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(cmd.firstIndex) * sizeof(std::uint32_t)));
            ++frame.drawCalls;
            ++frame.batches;
            frame.triangles += cmd.indexCount / 3;
            frame.vertices += cmd.indexCount;
        }
        gl.BindVertexArray(0);
        // Keeps the record equal to GL, so the next mesh draw binds its own array.
        boundVao = 0;
    }
};

// ===== 4. the device's face =====================================================================

Device::Device() : impl_(std::make_unique<Impl>()) {}

Device::~Device() {
    // GL objects can be deleted only while their context is current, so Stop comes before the two
    // closes. The context that was never opened has nothing to give back.
    impl_->Stop();
    impl_->egl.Close();
    impl_->sdl.Close();
}

std::unique_ptr<Device> Device::CreateHeadless() {
    // The device is complete before the context is opened, so if Open or Start throws, the
    // destructor cleans up whatever exists by then.
    std::unique_ptr<Device> device(new Device());
    auto& impl = *device->impl_;
    impl.egl.Open();
    impl.Start(EglContext::ProcAddress);
    return device;
}

std::unique_ptr<Device> Device::CreateWindowed(const std::string& title, int width, int height) {
    std::unique_ptr<Device> device(new Device());
    auto& impl = *device->impl_;
    impl.sdl.Open(title, width, height);
    impl.windowed = true;
    impl.Start(SdlWindow::ProcAddress);
    return device;
}

const engine::GraphicsInfo& Device::info() const { return impl_->info; }
bool Device::windowed() const { return impl_->windowed; }

std::uint32_t Device::CreateTexture(const RenderTextureDescriptor& desc, const SamplerSettings& sampler, const std::string& name) {
    return impl_->CreateTexture(desc, sampler, name);
}
void Device::DestroyTexture(std::uint32_t texture) { impl_->DestroyTexture(texture); }
bool Device::Exists(std::uint32_t texture) const { return impl_->Exists(texture); }
const TextureInfo* Device::Info(std::uint32_t texture) const {
    auto it = impl_->textures.find(texture);
    // The pointer is into the texture table and ends with the texture.
    return it == impl_->textures.end() ? nullptr : &it->second.info;
}
std::uint32_t Device::TextureFor(const engine::Texture2D& texture) { return impl_->TextureFor(texture); }
int Device::liveTextures() const { return static_cast<int>(impl_->textures.size()); }
std::int64_t Device::texturesCreated() const { return impl_->created; }
std::int64_t Device::texturesDestroyed() const { return impl_->destroyed; }

// Starts the counters at zero and drops what is remembered of the GL state, so the first pass and
// draw of the frame set everything. Then it gathers finished timings and starts a new one if a
// query is free.
void Device::BeginFrame() {
    auto& d = *impl_;
    ++d.frameNumber;
    d.frame = FrameStats{};
    d.lastBatchKey[0] = d.lastBatchKey[1] = d.lastBatchKey[2] = nullptr;
    d.stateKnown = false;
    d.Invalidate();
    d.boundVao = 0;
    // Collect finished timer results without waiting for the GPU.
    for (std::size_t i = 0; i < d.queries.size(); ++i) {
        if (!d.queryPending[i]) continue;
        GLint available = 0;
        d.gl.GetQueryObjectiv(d.queries[i], GL_QUERY_RESULT_AVAILABLE, &available);
        if (available) {
            GLuint64 ns = 0;
            d.gl.GetQueryObjectui64v(d.queries[i], GL_QUERY_RESULT, &ns);
            d.lastGpuTime = static_cast<std::int64_t>(ns);
            d.queryPending[i] = false;
        }
    }
    const auto slot = static_cast<std::size_t>(d.queryIndex);
    // If this slot's result still hasn't arrived, the frame goes untimed; reusing the query would
    // lose the result. queryOpen then stays false and EndFrame leaves the ring where it is.
    if (!d.queryPending[slot]) {
        d.gl.BeginQuery(GL_TIME_ELAPSED, d.queries[slot]);
        d.queryOpen = true;
    }
}

void Device::EndFrame() {
    auto& d = *impl_;
    if (d.queryOpen) {
        d.gl.EndQuery(GL_TIME_ELAPSED);
        d.queryOpen = false;
        // Marked as waiting only after the query has ended; the result is picked up in a later
        // BeginFrame.
        d.queryPending[static_cast<std::size_t>(d.queryIndex)] = true;
        d.queryIndex = (d.queryIndex + 1) % static_cast<int>(d.queries.size());
    }
    d.gl.Flush();
    if (const GLenum e = d.gl.GetError(); e != GL_NO_ERROR) {
        static int reported = 0;
        // The counter is static, so five messages are the limit for the whole process and not for
        // each device.
        if (reported++ < 5) core::Log::Warning("render: OpenGL error " + std::to_string(e) + " in the frame");
    }
}

FrameStats Device::stats() const {
    FrameStats s = impl_->frame;
    // The time of an earlier frame, as the result for this one is not back yet; 0 until the first
    // one arrives.
    s.gpuFrameTimeNs = impl_->lastGpuTime;
    s.usedGpuMemoryBytes = impl_->textureBytes + impl_->bufferBytes;
    s.totalGpuMemoryBytes = impl_->totalMemory;
    return s;
}

void Device::SetRenderTarget(std::uint32_t color, std::uint32_t depth) {
    // A texture that is gone counts as none, so a stale number leaves the target without that part
    // and doesn't throw in Bind.
    if (color && !impl_->Exists(color)) color = 0;
    if (depth && !impl_->Exists(depth)) depth = 0;
    impl_->Bind(color, depth);
}

void Device::Clear(ClearFlag flags, Color color) {
    auto& d = *impl_;
    if (!d.targetColor && !d.targetDepth) return;
    GLbitfield bits = 0;
    if (HasFlag(flags, ClearFlag::Color) && d.targetColor) {
        // The mask applies to clears as well as to draws.
        d.gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        d.gl.ClearColor(color.r, color.g, color.b, color.a);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    // The same choice Framebuffer makes: the depth target, or else the colour texture's own depth.
    const std::uint32_t depthOwner = d.targetDepth ? d.targetDepth : d.targetColor;
    const bool hasDepth = depthOwner && d.textures.at(depthOwner).depth != 0;
    if (HasFlag(flags, ClearFlag::Depth) && hasDepth) {
        // A clear obeys the depth mask, so after a pass that writes no depth it would do nothing.
        // The mask changes behind ApplyState's back, hence stateKnown is reset.
        d.gl.DepthMask(GL_TRUE);
        d.stateKnown = false;
        d.gl.ClearDepth(1.0);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    // 16-bit depth has no stencil part to clear.
    if (HasFlag(flags, ClearFlag::Stencil) && hasDepth && d.textures.at(depthOwner).info.descriptor.depthBufferBits != 16) {
        d.gl.ClearStencil(0);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (bits) d.gl.Clear(bits);
}

void Device::SetCameraConstants(const CameraConstants& constants) {
    impl_->camera = constants;
    // Without a new version SetPass could take its early return and draw with the old camera.
    ++impl_->cameraVersion;
}

bool Device::SetPass(const Shader& shader, int pass, const Material* material) { return impl_->SetPass(shader, pass, material); }
void Device::DrawMesh(BuiltinMesh mesh, const Matrix4x4& objectToWorld) { impl_->DrawMesh(mesh, objectToWorld); }

bool Device::Blit(std::uint32_t source, const Shader& shader, int pass, const Material* material) {
    return impl_->Blit(source, &shader, pass, material);
}

// Draws the source into a rectangle of the destination, scaled to fit it; a width or height of 0
// or less means the whole destination. The destination is the current target afterwards.
void Device::CopyTexture(std::uint32_t source, std::uint32_t dest, int x, int y, int w, int h) {
    auto& d = *impl_;
    if (!d.Exists(source) || !d.Exists(dest)) return;
    d.Bind(dest, 0);
    // Blit fills the viewport, so the viewport alone decides where the copy lands.
    if (w > 0 && h > 0) d.gl.Viewport(x, y, w, h);
    d.Blit(source, nullptr, 0, nullptr);
    if (w > 0 && h > 0) d.gl.Viewport(0, 0, d.width, d.height);
}

void Device::CopyDepth(std::uint32_t source, std::uint32_t dest) {
    auto& d = *impl_;
    if (!d.Exists(source) || !d.Exists(dest) || !d.textures.at(source).depth || !d.textures.at(dest).depth) return;
    const auto& desc = d.textures.at(source).info.descriptor;
    // Both made first: making a framebuffer binds it for reading and drawing.
    const GLuint read = d.Framebuffer(0, source), draw = d.Framebuffer(0, dest);
    d.gl.BindFramebuffer(GL_READ_FRAMEBUFFER, read);
    d.gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    // GL allows only nearest filtering for depth. Both rectangles have the source's size, so
    // nothing is scaled.
    d.gl.BlitFramebuffer(0, 0, desc.width, desc.height, 0, 0, desc.width, desc.height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    // Puts back the target that was set before the call, as the binds above replaced it.
    if (d.targetColor || d.targetDepth) d.Bind(d.targetColor, d.targetDepth);
    else d.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Device::DrawList(const engine::DrawList2D& list, std::uint32_t target) { impl_->DrawList(list, target); }

std::vector<engine::Color32> Device::ReadPixels(std::uint32_t texture, int& width, int& height) {
    auto& d = *impl_;
    width = height = 0;
    auto it = d.textures.find(texture);
    // Nothing to read without a colour part: the result is empty and both sizes are 0.
    if (it == d.textures.end() || !it->second.color) return {};
    const auto& desc = it->second.info.descriptor;
    width = desc.width;
    height = desc.height;
    std::vector<engine::Color32> pixels(static_cast<std::size_t>(width) * height);
    const std::uint32_t oldColor = d.targetColor, oldDepth = d.targetDepth;
    d.gl.BindFramebuffer(GL_FRAMEBUFFER, d.Framebuffer(texture, 0));
    // Rows are packed without padding, which is how the vector lays them out. GL gives the bottom
    // row first.
    d.gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (desc.colorFormat == ColorFormat::ARGB32 || desc.colorFormat == ColorFormat::Default) {
        d.gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    } else {
        // Float formats: read as floats and clamp, so the driver's conversion rules do not matter.
        std::vector<float> f(pixels.size() * 4);
        d.gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, f.data());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // 0.5 becomes 127.5 and rounds to 128, and an HDR value of 1.7 is held at 255.
            // Channels the format lacks are read as 0, alpha as 1.
            auto q = [&](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            pixels[i] = {q(f[i * 4]), q(f[i * 4 + 1]), q(f[i * 4 + 2]), q(f[i * 4 + 3])};
        }
    }
    if (oldColor || oldDepth) d.Bind(oldColor, oldDepth);
    return pixels;
}

void Device::Present(std::uint32_t texture) {
    auto& d = *impl_;
    if (!d.windowed || !d.Exists(texture)) return;
    // The window's close request is seen here, so it is noticed only in programs that keep
    // presenting.
    if (d.sdl.PollQuit()) engine::Application::Quit(0);
    int w = 0, h = 0;
    d.sdl.DrawableSize(w, h);
    const auto& desc = d.textures.at(texture).info.descriptor;
    d.gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.Framebuffer(texture, 0));
    // Bound after the line above, which may have made a framebuffer and bound it for drawing too.
    // 0 is the window itself.
    d.gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Stretches the picture to the window's size in pixels, without keeping its proportions.
    d.gl.BlitFramebuffer(0, 0, desc.width, desc.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    d.sdl.Swap();
    d.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window was bound last, so no texture is the target any more; SetRenderTarget has to be
    // called before the next Clear or Blit.
    d.targetColor = d.targetDepth = 0;
}

void Device::TrimUploads() { impl_->TrimUploads(); }

}  // namespace render::gpu
