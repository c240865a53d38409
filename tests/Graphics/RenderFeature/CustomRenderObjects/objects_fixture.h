#pragma once
// The render fixture with the object-drawing features registered, a renderer built from
// renderer data, small shaders of the tests' own, and the frame's recorded command lines.
#include <string>
#include <vector>

#include "Plugins/Graphics/RenderFeature/CustomRenderObjects/CustomRenderObjectsFeature.h"
#include "Plugins/Graphics/RenderFeature/RenderObjectsToTexture/RenderObjectsToTextureFeature.h"
#include "platform/render/render_fixture.h"

namespace objects_test {

// Colour channels only (blending and copies may leave any alpha on the screen).
inline bool NearRgb(engine::Color32 a, engine::Color32 b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class ObjectsFixture : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        CustomRenderObjectsFeature::Register();
        RenderObjectsToTextureFeature::Register();
        render::Shader::Find("");   // the built-in shaders first, then the tests' own
        for (const char* text : kShaders) render::Shader::Add(render::Shader::FromJson(nlohmann::ordered_json::parse(text)));
    }
    void TearDown() override {
        render::ScriptableRenderContext::AttachRecording(nullptr);
        RenderFixture::TearDown();
    }

    // Makes a renderer of these features the default one (cameras naming none draw with it).
    render::ScriptableRenderer& UseFeatures(const nlohmann::ordered_json& features) {
        return pipeline().AddRenderer(
            render::ScriptableRenderer::FromJson(nlohmann::ordered_json{{"name", "Objects"}, {"features", features}}));
    }

    // Lines of the next frame's commands and draws, without the renderer's own draws of
    // opaque and transparent objects.
    std::vector<std::string> RecordFrame(bool withOwnDraws = false) {
        render::ScriptableRenderContext::Recording recording;
        render::ScriptableRenderContext::AttachRecording(&recording);
        Frame();
        render::ScriptableRenderContext::AttachRecording(nullptr);
        if (withOwnDraws) return recording.lines;
        std::vector<std::string> lines;
        for (auto& line : recording.lines)
            if (line.rfind("DrawRenderers queues 0..2500 ", 0) != 0 && line.rfind("DrawRenderers queues 2501..5000 ", 0) != 0)
                lines.push_back(line);
        return lines;
    }

    // A texture by name (a held temporary, else the global texture), rows from the top.
    std::vector<engine::Color32> TexturePixels(const std::string& name, int& width, int& height) {
        auto p = pipeline().ReadTexture(render::RenderTargetIdentifier(name), width, height);
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(p.begin() + y * width, p.begin() + (y + 1) * width, p.begin() + (height - 1 - y) * width);
        return p;
    }

    // Screen positions of the quads the tests place at x = -1.5, 0 and 1.5 (camera at z -5).
    static constexpr int kLeftX = 20, kMiddleX = 32, kRightX = 44, kRowY = 24;

    // "Test/KeywordProbe": light mode "TestProbe", which the renderer's own passes never draw;
    // "Test/KeywordUnlit": the same colours in an "SRPDefaultUnlit" pass. Both are green
    // while "_TEST_GREEN" is on, else red.
    // "Test/Swizzle": blit passes, 0 -> gbra, 1 -> (1 - rgb, a).
    // "Test/ShowMyTexture": unlit, the colour of the global "_MyTexture" at its centre.
    static constexpr const char* kShaders[] = {
        R"({"name": "Test/KeywordProbe", "renderQueue": 2000, "passes": [{"name": "Probe", "tags": {"LightMode": "TestProbe"},
            "keywords": ["_TEST_GREEN"],
            "vertex": "void main() { gl_Position = _ViewProjMatrix * (_ObjectToWorld * vec4(_Position, 1.0)); }",
            "fragment": ["out vec4 color;", "void main() {", "#ifdef _TEST_GREEN", "    color = vec4(0.0, 1.0, 0.0, 1.0);", "#else",
                         "    color = vec4(1.0, 0.0, 0.0, 1.0);", "#endif", "}"]}]})",
        R"({"name": "Test/KeywordUnlit", "renderQueue": 3000, "passes": [{"name": "Unlit", "tags": {"LightMode": "SRPDefaultUnlit"},
            "keywords": ["_TEST_GREEN"],
            "vertex": "void main() { gl_Position = _ViewProjMatrix * (_ObjectToWorld * vec4(_Position, 1.0)); }",
            "fragment": ["out vec4 color;", "void main() {", "#ifdef _TEST_GREEN", "    color = vec4(0.0, 1.0, 0.0, 1.0);", "#else",
                         "    color = vec4(1.0, 0.0, 0.0, 1.0);", "#endif", "}"]}]})",
        R"({"name": "Test/Swizzle", "passes": [
            {"name": "Rotate", "state": {"zwrite": false, "ztest": "always", "cull": "off"},
             "vertex": "out vec2 uv; void main() { uv = _UV; gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
             "fragment": "in vec2 uv; out vec4 color; void main() { color = texture(_BlitTexture, uv).gbra; }"},
            {"name": "Invert", "state": {"zwrite": false, "ztest": "always", "cull": "off"},
             "vertex": "out vec2 uv; void main() { uv = _UV; gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
             "fragment": "in vec2 uv; out vec4 color; void main() { vec4 c = texture(_BlitTexture, uv); color = vec4(1.0 - c.rgb, c.a); }"}]})",
        R"({"name": "Test/ShowMyTexture", "renderQueue": 3000, "passes": [{"name": "Show", "tags": {"LightMode": "SRPDefaultUnlit"},
            "vertex": "void main() { gl_Position = _ViewProjMatrix * (_ObjectToWorld * vec4(_Position, 1.0)); }",
            "fragment": "uniform sampler2D _MyTexture; out vec4 color; void main() { color = texture(_MyTexture, vec2(0.5, 0.5)); }"}]})",
    };
};

}  // namespace objects_test
