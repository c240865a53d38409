// CPU time of a frame of the render pipeline, against the same draws issued by a plain loop of
// GL calls, headless at 1280x720 (EGL surfaceless, Mesa's software rasterizer):
//   - the pipeline: a renderer with the five render features (depth-normals pre-pass, custom
//     object drawing with a keyword switched around it, objects into a named texture, screen
//     grab, radial blur driven by a global volume), a main camera and 1,000 lit cubes (a tenth
//     of them drawn again by the custom drawing, another tenth into the named texture);
//   - the baseline, in a context of its own: one program, one cube, per-object matrices
//     computed beforehand, as many cube draws and full-screen triangles as the pipeline's frame
//     counted, the program bound as often as the pipeline bound a pass.
// Both wait for the GPU at the end of each frame (glFinish), so what is timed is the calling
// thread's CPU time per frame (Google Benchmark's default clock); the ratio of the two is the
// pipeline's overhead over the bare GL calls. "allocs/frame" counts heap allocations per
// steady frame (goal 0). A last case reports the radial blur's GPU time ("GPU Frame Time" with
// and without the blur's volume) at 1280x720.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StartBoot/Registration.h"
#include "alloc_counter/counting_new.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/profiler.h"
#include "engine/scene.h"
#include "render/render.h"
#include "runtime/runtime.h"

namespace {

// The pipeline's screen and the baseline's textures and viewport both use this size, so the two
// sides fill targets of equal area.
constexpr int kWidth = 1280, kHeight = 720;
// SceneJson and Model both lay these out 40 to a row, so 1,000 gives 25 rows, with y from -12 to
// 12. Another count shifts the grid off centre vertically and no longer fits the name of the
// pipeline case.
constexpr int kRenderers = 1000;

// The parts of this text depend on SceneJson. The camera asks for the renderer by the name
// "BenchRenderer", and the two layer masks pick cubes by layer: 8 is 1 << 3 for layer 3, 16 is 1
// << 4 for layer 4. A mask changed here without the layer there leaves that feature with nothing
// to draw. The blur has useVolume set, so its strength comes from the scene's volume and not from
// these settings.
constexpr const char* kRendererData = R"json({
  "name": "BenchRenderer",
  "features": [
    {"type": "DepthNormalsFeature", "name": "DepthNormals"},
    {"type": "CustomRenderObjectsFeature", "name": "Glowing",
     "settings": {"RenderPassEvent": 300, "LayerMask": 8, "LightModeTags": ["UniversalForward"],
                  "GlobalShaderKeywords": [{"Name": "_EMISSION", "Disabled": false, "BeforeRenderMode": 1, "AfterRenderMode": 2}]}},
    {"type": "RenderObjectsToTextureFeature", "name": "ToTexture",
     "settings": {"RenderPassEvent": 300, "LayerMask": 16, "TextureName": "_BenchTexture", "LightMode": 15}},
    {"type": "GrabPassFeature", "name": "GrabPass", "settings": {"OrderOffset": -1, "Event": 500, "rtDownsampling": 2}},
    {"type": "RadialBlurRenderFeature", "name": "RadialBlur", "settings": {"useVolume": true, "renderPassEvent": 550}}
  ]
})json";

// Builds the scene as JSON for SceneManager::Instantiate. The blur flag only adds or omits the
// global volume; the renderer data keeps the blur feature either way, so the two GPU cases differ
// by that one object.
nlohmann::ordered_json SceneJson(bool blur) {
    using nlohmann::ordered_json;
    ordered_json objects = ordered_json::array();
    objects.push_back({{"name", "Main Camera"}, {"tag", "MainCamera"},
                       {"components", {{{"type", "Camera"}, {"fields", {{"renderer", "BenchRenderer"}, {"clearFlags", 2},
                                                                         {"position", {0, 0, -30}}, {"farClipPlane", 200}}}}}}});
    objects.push_back({{"name", "Sun"}, {"components", {{{"type", "Light"}}}}});
    if (blur)
        objects.push_back(ordered_json::parse(R"({"name": "Volume", "components": [{"type": "Volume", "fields": {"isGlobal": true, "weight": 1,
          "profile": [{"type": "RadialBlurVolume", "parameters": {"isEnabled": true, "blurRadius": 0.5, "blurIteration": 12}}]}}]})"));
    for (int i = 0; i < kRenderers; ++i) {
        // Column and row of the cube in the 40-wide grid. Cube 57 is in column 17, row 1, and so
        // at x = 17 - 19.5 = -2.5 and y = 1 - 12 = -11.
        const int col = i % 40, row = i / 40;
        // Cubes 0, 10, 20 and so on get layer 3, cubes 5, 15, 25 and so on layer 4, which makes
        // 100 of each; the other 800 stay on layer 0. No cube is in both groups, so neither
        // feature draws the other's cubes.
        const int layer = i % 10 == 0 ? 3 : i % 10 == 5 ? 4 : 0;
        objects.push_back({{"name", "Cube " + std::to_string(i)}, {"layer", layer},
                           {"components", {{{"type", "MeshRenderer"},
                                            {"fields", {{"mesh", "cube"}, {"position", {col - 19.5, row - 12.0, 0.0}},
                                                        {"rotation", {i % 7 * 10, i % 11 * 8, 0}}, {"scale", {0.7, 0.7, 0.7}},
                                                        {"material", {{"shader", "Quorv/Lit"},
                                                                      {"properties", {{"_BaseColor", {0.2 + i % 5 * 0.15, 0.5, 0.8, 1}},
                                                                                      {"_EmissionColor", {0.3, 0.2, 0, 1}}}}}}}}}}}});
    }
    return {{"name", "Bench"}, {"objects", objects}};
}

// ----- the baseline's own GL ----------------------------------------------------------------

struct Gl {
#define QUORV_GL(type, name) type name = nullptr;
#define QUORV_GL_LIST                                                                                                   \
    QUORV_GL(PFNGLCREATESHADERPROC, CreateShader) QUORV_GL(PFNGLSHADERSOURCEPROC, ShaderSource)                         \
    QUORV_GL(PFNGLCOMPILESHADERPROC, CompileShader) QUORV_GL(PFNGLCREATEPROGRAMPROC, CreateProgram)                     \
    QUORV_GL(PFNGLATTACHSHADERPROC, AttachShader) QUORV_GL(PFNGLLINKPROGRAMPROC, LinkProgram)                           \
    QUORV_GL(PFNGLGETPROGRAMIVPROC, GetProgramiv) QUORV_GL(PFNGLUSEPROGRAMPROC, UseProgram)                             \
    QUORV_GL(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) QUORV_GL(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)     \
    QUORV_GL(PFNGLUNIFORM4FPROC, Uniform4f) QUORV_GL(PFNGLUNIFORM1IPROC, Uniform1i)                                     \
    QUORV_GL(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays) QUORV_GL(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)             \
    QUORV_GL(PFNGLGENBUFFERSPROC, GenBuffers) QUORV_GL(PFNGLBINDBUFFERPROC, BindBuffer)                                 \
    QUORV_GL(PFNGLBUFFERDATAPROC, BufferData) QUORV_GL(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)       \
    QUORV_GL(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) QUORV_GL(PFNGLDRAWELEMENTSPROC, DrawElements)           \
    QUORV_GL(PFNGLDRAWARRAYSPROC, DrawArrays) QUORV_GL(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                       \
    QUORV_GL(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer) QUORV_GL(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)   \
    QUORV_GL(PFNGLGENTEXTURESPROC, GenTextures) QUORV_GL(PFNGLBINDTEXTUREPROC, BindTexture)                             \
    QUORV_GL(PFNGLTEXIMAGE2DPROC, TexImage2D) QUORV_GL(PFNGLTEXPARAMETERIPROC, TexParameteri)                           \
    QUORV_GL(PFNGLACTIVETEXTUREPROC, ActiveTexture) QUORV_GL(PFNGLVIEWPORTPROC, Viewport)                               \
    QUORV_GL(PFNGLCLEARPROC, Clear) QUORV_GL(PFNGLCLEARCOLORPROC, ClearColor) QUORV_GL(PFNGLENABLEPROC, Enable)         \
    QUORV_GL(PFNGLDISABLEPROC, Disable) QUORV_GL(PFNGLDEPTHMASKPROC, DepthMask) QUORV_GL(PFNGLFINISHPROC, Finish)
    // The list expands with whatever QUORV_GL means at this point, here a member declaration. The
    // macro must be undefined before Load gives it its second meaning.
    QUORV_GL_LIST
#undef QUORV_GL
    void Load() {
// #name turns the entry into text, so the entry Clear looks up "glClear". A null result throws at
// once and names the function, before anything calls through the pointer.
#define QUORV_GL(type, name)                                                                  \
    name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));                             \
    if (!name) throw std::runtime_error("no gl" #name);
        QUORV_GL_LIST
#undef QUORV_GL
    }
};

// A second context on the surfaceless display, so the baseline's state never meets the
// pipeline's cached state; the pipeline's context is made current again afterwards.
class BaselineContext {
public:
    // The pipeline's context must already be current on this thread, because its display is reused
    // and its context is what the destructor returns to. The new context is created without a
    // share context, so programs, buffers and textures of one side don't exist in the other.
    BaselineContext() {
        savedDisplay_ = eglGetCurrentDisplay();
        savedContext_ = eglGetCurrentContext();
        display_ = savedDisplay_;
        if (display_ == EGL_NO_DISPLAY) throw std::runtime_error("the pipeline's context is not current");
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // No config and no surface are given, since all drawing goes to a framebuffer object. This
        // relies on the EGL display supporting contexts without a config and without a surface.
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
        if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
            throw std::runtime_error("no second OpenGL 4.5 context");
    }
    // Switches back before destroying, because EGL only marks a context for deletion while it is
    // still current. The baseline's GL objects are shared with no other context and go with this
    // one, which is why the case has no delete calls.
    ~BaselineContext() {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, savedContext_);
        eglDestroyContext(display_, context_);
    }
private:
    EGLDisplay display_ = EGL_NO_DISPLAY, savedDisplay_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT, savedContext_ = EGL_NO_CONTEXT;
};

// Compiles both stages and links them. Compile status is not queried, but a stage that failed to
// compile makes the link fail, so the one check below catches both and throws.
GLuint Program(Gl& gl, const char* vs, const char* fs) {
    auto stage = [&](GLenum type, const char* text) {
        GLuint s = gl.CreateShader(type);
        gl.ShaderSource(s, 1, &text, nullptr);
        gl.CompileShader(s);
        return s;
    };
    GLuint p = gl.CreateProgram();
    gl.AttachShader(p, stage(GL_VERTEX_SHADER, vs));
    gl.AttachShader(p, stage(GL_FRAGMENT_SHADER, fs));
    gl.LinkProgram(p);
    GLint ok = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) throw std::runtime_error("baseline program does not link");
    return p;
}

// Column-major, as GL reads it when the transpose argument is GL_FALSE: m[12] to m[14] hold the
// translation.
struct Mat4 {
    float m[16];
};
// Object-to-world matrix of cube i on the same grid as SceneJson: a scale of 0.7, a turn about the
// y axis, then the translation. For cube 57 the angle is 57 % 11 * 0.14 = 0.28 radians and the
// translation is (-2.5, -11, 0).
Mat4 Model(int i) {
    const float x = static_cast<float>(i % 40) - 19.5f, y = static_cast<float>(i / 40) - 12.0f;
    const float a = static_cast<float>(i % 11) * 0.14f, s = 0.7f;
    const float c = std::cos(a), n = std::sin(a);
    return Mat4{{c * s, 0, -n * s, 0, 0, s, 0, 0, n * s, 0, c * s, 0, x, y, 0, 1}};
}

// ----- the cases ------------------------------------------------------------------------------

struct Pipeline {
    render::RenderPipeline& p = render::RenderPipeline::Instance();
    // Not attached: it only wakes the scene's objects and lets them go at its frame's end.
    engine::Player player{std::make_shared<engine::ManualClock>()};
    int presenter = 0;
    Pipeline() {
        // Google Benchmark may call a case several times while it looks for an iteration count,
        // and several cases create this struct. The static's initializer makes the resolution and
        // the component registrations happen once per process.
        static const bool once = [] {
            engine::Screen::SetResolution(kWidth, kHeight);
            RegisterQuorvComponents();
            render::RegisterComponents();
            return true;
        }();
        (void)once;
        presenter = p.AddPresenter("benchmark");
        p.StartBackend();
        p.AddRenderer(render::ScriptableRenderer::FromJson(nlohmann::ordered_json::parse(kRendererData)));
    }
    // The destroyed objects go only at the end of a player frame, hence the step. Without it the
    // cubes of this run could still be in the scene when the next run instantiates its own.
    ~Pipeline() {
        for (auto* root : engine::SceneObject::Roots()) engine::SceneObject::Destroy(root);
        player.Step(1.0 / 60.0);
        p.RemovePresenter(presenter);
    }
};

// Counts of one pipeline frame, from which the baseline works out how many draws and binds to
// issue.
struct FrameShape {
    std::int64_t draws = 0, triangles = 0, setPasses = 0;
};
// Written by the pipeline case and read by the baseline case. Zero draws means that the pipeline
// case has not run yet, for instance because a filter left it out.
FrameShape g_shape;

// Blocks until the GPU has finished all issued work. The pointer is looked up once and kept, and a
// context must be current at every call.
void Finish() {
    static auto finish = reinterpret_cast<PFNGLFINISHPROC>(eglGetProcAddress("glFinish"));
    finish();
}

void BM_PipelineFrame_FiveFeatures_1000Renderers(benchmark::State& state) {
    Pipeline pipeline;
    engine::SceneManager::Instantiate(SceneJson(true));
    // Warm: programs compiled, targets and pooled textures made.
    for (int i = 0; i < 30; ++i) {
        pipeline.p.RenderFrame();
        Finish();
    }
    const auto& stats = pipeline.p.lastFrameStats();
    // Taken from the last warm-up frame, so the baseline copies a steady frame and not one that
    // still compiles programs.
    g_shape = {stats.drawCalls, stats.triangles, stats.setPassCalls};
    // Read after the warm-up, so allocations for loading the scene and first use don't count.
    const std::int64_t allocs0 = quorv::alloc::AllocationCount();
    for (auto _ : state) {
        pipeline.p.RenderFrame();
        Finish();
    }
    // The right side of an assignment is evaluated first, so the count is read before the counters
    // map allocates its new entry.
    state.counters["allocs/frame"] = static_cast<double>(quorv::alloc::AllocationCount() - allocs0) / static_cast<double>(state.iterations());
    state.counters["draws"] = static_cast<double>(stats.drawCalls);
    state.counters["setpass"] = static_cast<double>(stats.setPassCalls);
    state.counters["triangles"] = static_cast<double>(stats.triangles);
}
// Must be registered before the baseline, since cases run in order of registration and the
// baseline needs g_shape.
BENCHMARK(BM_PipelineFrame_FiveFeatures_1000Renderers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Replays the counted frame with bare GL calls. Programs, buffers, textures and matrices are all
// made before the timed loop, so the loop holds only state changes, uniforms, draws and the final
// wait.
void BM_Baseline_PlainGlLoop_SameDraws(benchmark::State& state) {
    if (g_shape.draws == 0) {
        state.SkipWithError("runs after the pipeline case, which measures the frame's draws");
        return;
    }
    // Has to come before gl and all GL calls below; at the end of the function it hands the thread
    // back to the pipeline's context.
    BaselineContext context;
    Gl gl;
    gl.Load();
    // Normals go through the model matrix itself. That keeps their direction right because the
    // scale is uniform, and the fragment shader normalizes away the factor 0.7.
    const char* vs = R"(#version 450 core
layout(location = 0) in vec3 _Position; layout(location = 1) in vec3 _Normal;
uniform mat4 _ObjectToWorld; uniform mat4 _WorldToObject; uniform mat4 _ViewProjMatrix; out vec3 normalWS;
void main() { normalWS = mat3(_ObjectToWorld) * _Normal; gl_Position = _ViewProjMatrix * (_ObjectToWorld * vec4(_Position, 1.0)); })";
    const char* fs = R"(#version 450 core
uniform vec4 _BaseColor; in vec3 normalWS; out vec4 color;
void main() { color = vec4(_BaseColor.rgb * (0.25 + max(dot(normalize(normalWS), vec3(0.5, 0.7, -0.5)), 0.0)), 1.0); })";
    // Makes one triangle from the vertex index alone. Indices 0, 1 and 2 give uv (0,0), (2,0) and
    // (0,2), hence corners (-1,-1), (3,-1) and (-1,3), which cover the whole screen with uv from 0
    // to 1 in the visible part.
    const char* fsvs = R"(#version 450 core
out vec2 uv; void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); uv = p; gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); })";
    const char* fsfs = R"(#version 450 core
uniform sampler2D _BlitTexture; in vec2 uv; out vec4 color; void main() { color = texture(_BlitTexture, uv); })";
    const GLuint lit = Program(gl, vs, fs), blit = Program(gl, fsvs, fsfs);
    const GLint uModel = gl.GetUniformLocation(lit, "_ObjectToWorld"), uInverse = gl.GetUniformLocation(lit, "_WorldToObject"),
                uViewProj = gl.GetUniformLocation(lit, "_ViewProjMatrix"), uColor = gl.GetUniformLocation(lit, "_BaseColor"),
                uBlit = gl.GetUniformLocation(blit, "_BlitTexture");

    // A cube: 24 vertices (position, normal), 36 indices.
    std::vector<float> vertices;
    std::vector<unsigned> indices;
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        const float* a = n[f];
        const float u[3] = {a[1] + a[2], a[2] + a[0], a[0] + a[1]};   // some axis in the face
        const float v[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
        // A vertex takes six floats, so after the first face's 24 floats the second face starts at
        // vertex 4.
        const unsigned base = static_cast<unsigned>(vertices.size() / 6);
        for (int k = 0; k < 4; ++k) {
            // The two bits of k choose the corner: 0 is (-,-), 1 is (+,-), 2 is (-,+) and 3 is
            // (+,+).
            const float su = (k & 1) ? 0.5f : -0.5f, sv = (k & 2) ? 0.5f : -0.5f;
            for (int c = 0; c < 3; ++c) vertices.push_back(a[c] * 0.5f + u[c] * su + v[c] * sv);
            for (int c = 0; c < 3; ++c) vertices.push_back(a[c]);
        }
        // Two triangles that share the edge between corners 1 and 2 and wind the same way.
        for (unsigned i : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(base + i);
    }
    GLuint vao = 0, vbo = 0, ibo = 0, empty = 0;
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    gl.GenBuffers(1, &ibo);
    // The vertex array remembers the index buffer bound while it is bound itself, so the draw loop
    // only has to bind vao.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned)), indices.data(), GL_STATIC_DRAW);
    gl.EnableVertexAttribArray(0);
    // The stride of 24 bytes is six floats; the normal starts after three of them, at byte 12.
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    // A core profile refuses to draw without a vertex array bound, even when the shader reads no
    // attributes, so the full-screen triangles use this empty one.
    gl.GenVertexArrays(1, &empty);

    // Target: colour and depth at the screen's size, and a texture the full-screen draws read.
    GLuint color = 0, depth = 0, source = 0, fbo = 0;
    auto texture = [&](GLuint& t, GLint internal, GLenum format, GLenum type) {
        gl.GenTextures(1, &t);
        gl.BindTexture(GL_TEXTURE_2D, t);
        gl.TexImage2D(GL_TEXTURE_2D, 0, internal, kWidth, kHeight, 0, format, type, nullptr);
        // The default minifying filter wants mipmaps. With only level 0 defined, a texture would
        // be incomplete for sampling until this is set.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    };
    texture(color, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    texture(depth, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    texture(source, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    gl.GenFramebuffers(1, &fbo);
    // The context has no surface and so no default framebuffer to draw to or take a viewport from;
    // both are set by hand.
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    gl.Viewport(0, 0, kWidth, kHeight);

    std::vector<Mat4> models(kRenderers), inverses(kRenderers);
    for (int i = 0; i < kRenderers; ++i) models[static_cast<std::size_t>(i)] = inverses[static_cast<std::size_t>(i)] = Model(i);
    const float s = 1.0f / (30.0f * 0.577f);
    // Multiplied from left to right, s * kHeight is a float before the division; kHeight / kWidth
    // on its own would be integer division and give 0.
    const Mat4 viewProj{{s * kHeight / kWidth, 0, 0, 0, 0, s, 0, 0, 0, 0, 0.01f, 1.0f / 30, 0, 0, 0, 1}};

    // The pipeline's frame in the same shape: cube draws (12 triangles) and full-screen
    // triangles (1) adding up to its draws and triangles, and a program bind per set-pass.
    const std::int64_t cubeDraws = std::max<std::int64_t>(0, (g_shape.triangles - g_shape.draws) / 11);
    const std::int64_t screenDraws = std::max<std::int64_t>(0, g_shape.draws - cubeDraws);
    // Takes one set-pass off for each full-screen draw and leaves the rest to the cubes. The upper
    // bound is kept at 1 or more because std::clamp is undefined when it lies below the lower one.
    const std::int64_t binds = std::clamp<std::int64_t>(g_shape.setPasses - screenDraws, 1, std::max<std::int64_t>(1, cubeDraws));
    for (auto _ : state) {
        // The previous iteration ended with the depth test off and the empty vertex array bound,
        // so the state is set again each time. Depth writes must be on for the clear to reach the
        // depth buffer.
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.ClearColor(0, 0, 0, 1);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthMask(GL_TRUE);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.BindVertexArray(vao);
        for (std::int64_t d = 0; d < cubeDraws; ++d) {
            // Draws beyond the 1,000 cubes start over, so draw 1,005 uses the matrices of cube 5.
            const std::size_t i = static_cast<std::size_t>(d % kRenderers);
            // The quotient rises by one at evenly spaced draws. With 10 draws and 3 binds it runs
            // 0,0,0,0,1,1,1,2,2,2, which binds at draws 0, 4 and 7. Draw 0 is tested apart, since
            // -3 / 10 also truncates to 0 and would show no change. Binds never exceed cube draws,
            // so no step is skipped.
            if (d == 0 || d * binds / cubeDraws != (d - 1) * binds / cubeDraws) {   // `binds` times in all
                gl.UseProgram(lit);
                gl.UniformMatrix4fv(uViewProj, 1, GL_FALSE, viewProj.m);
                gl.Uniform4f(uColor, 0.2f + static_cast<float>(i % 5) * 0.15f, 0.5f, 0.8f, 1.0f);
            }
            gl.UniformMatrix4fv(uModel, 1, GL_FALSE, models[i].m);
            gl.UniformMatrix4fv(uInverse, 1, GL_FALSE, inverses[i].m);
            gl.DrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        }
        gl.Disable(GL_DEPTH_TEST);
        gl.UseProgram(blit);
        gl.ActiveTexture(GL_TEXTURE0);
        // Reads a texture other than the colour target, as sampling the attachment being drawn to
        // is undefined.
        gl.BindTexture(GL_TEXTURE_2D, source);
        gl.Uniform1i(uBlit, 0);
        gl.BindVertexArray(empty);
        for (std::int64_t d = 0; d < screenDraws; ++d) gl.DrawArrays(GL_TRIANGLES, 0, 3);
        gl.Finish();
    }
    state.counters["draws"] = static_cast<double>(cubeDraws + screenDraws);
    state.counters["cube draws"] = static_cast<double>(cubeDraws);
    state.counters["binds"] = static_cast<double>(binds);
}
BENCHMARK(BM_Baseline_PlainGlLoop_SameDraws)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// GPU time of the frame with and without the radial blur's volume: the difference is the blur's.
void GpuTime(benchmark::State& state, bool blur) {
    Pipeline pipeline;
    engine::SceneManager::Instantiate(SceneJson(blur));
    // Keeps program compilation and texture creation out of the sum. The wait after each frame
    // also lets its timer query complete before the next frame begins.
    for (int i = 0; i < 30; ++i) {
        pipeline.p.RenderFrame();
        Finish();
    }
    double sum = 0;
    for (auto _ : state) {
        pipeline.p.RenderFrame();
        Finish();
        sum += static_cast<double>(pipeline.p.lastFrameStats().gpuFrameTimeNs);
    }
    // Mean in milliseconds: a sum of 200,000,000 ns over 40 frames gives 5 ms. Only this counter
    // holds GPU time; the time columns of the table still show the benchmark's own clocks.
    state.counters["gpu ms"] = sum / static_cast<double>(state.iterations()) / 1e6;
}
void BM_GpuTime_FrameWithRadialBlur(benchmark::State& state) { GpuTime(state, true); }
void BM_GpuTime_FrameWithoutRadialBlur(benchmark::State& state) { GpuTime(state, false); }
// A fixed iteration count makes both cases average over the same number of frames.
BENCHMARK(BM_GpuTime_FrameWithoutRadialBlur)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_GpuTime_FrameWithRadialBlur)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    runtime::Runtime runtime;   // the services, for the whole run
    // Removes the flags it knows from argv, so whatever the next check finds is a mistyped or
    // foreign argument, and the program ends with status 1 before any case runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
