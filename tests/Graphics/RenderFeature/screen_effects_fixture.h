#pragma once
// The render fixture with the screen-grab, radial-blur and depth-normals features registered,
// renderers built from renderer data, the frame's recorded command lines, and read-back of
// textures by name.
#include <algorithm>
#include <string>
#include <vector>

#include "Plugins/Graphics/RenderFeature/DepthNormals/DepthNormalsFeature.h"
#include "Plugins/Graphics/RenderFeature/GrabPass/GrabPassFeature.h"
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurRenderFeature.h"
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurVolume.h"
#include "platform/render/render_fixture.h"

namespace effects_test {

using Json = nlohmann::ordered_json;

class EffectsFixture : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        GrabPassFeature::Register();
        RadialBlurRenderFeature::Register();
        RadialBlurVolume::Register();
        vtrno::Core::DepthNormalsFeature::Register();
    }
    void TearDown() override {
        render::ScriptableRenderContext::AttachRecording(nullptr);
        RenderFixture::TearDown();
        engine::Screen::SetResolution(kWidth, kHeight);
    }

    // Makes a renderer of these features the default one (cameras naming none draw with it).
    render::ScriptableRenderer& UseFeatures(const Json& features, bool standard = true, const std::string& name = "Effects") {
        return pipeline().AddRenderer(render::ScriptableRenderer::FromJson(
            Json{{"name", name}, {"standard", standard}, {"features", features}}));
    }
    static Json Feature(const std::string& type, Json settings = Json::object()) {
        return Json{{"type", type}, {"name", type}, {"settings", std::move(settings)}};
    }

    // Lines of the next frame's commands and draws.
    std::vector<std::string> RecordFrame() {
        render::ScriptableRenderContext::Recording recording;
        render::ScriptableRenderContext::AttachRecording(&recording);
        Frame();
        render::ScriptableRenderContext::AttachRecording(nullptr);
        return recording.lines;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    // Index of the first line starting with prefix, or -1.
    static int IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    // Both lines are there, the first of `earlier` ahead of the first of `later`.
    static ::testing::AssertionResult Before(const std::vector<std::string>& lines, const std::string& earlier,
                                             const std::string& later) {
        const int a = IndexOf(lines, earlier), b = IndexOf(lines, later);
        if (a < 0) return ::testing::AssertionFailure() << "no line " << earlier;
        if (b < 0) return ::testing::AssertionFailure() << "no line " << later;
        if (a >= b) return ::testing::AssertionFailure() << earlier << " (line " << a << ") is not before " << later << " (line " << b << ")";
        return ::testing::AssertionSuccess();
    }

    // A texture by identifier, rows from the bottom (as the GPU holds it).
    std::vector<engine::Color32> Texture(const render::RenderTargetIdentifier& id, int& width, int& height) {
        return pipeline().ReadTexture(id, width, height);
    }
    // The last frame, rows from the bottom, so (x, y) is the GPU's pixel.
    std::vector<engine::Color32> ScreenFromBottom(int& width, int& height) {
        auto p = pipeline().ReadPixels(width, height);
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(p.begin() + y * width, p.begin() + (y + 1) * width, p.begin() + (height - 1 - y) * width);
        return p;
    }

    // A global volume with a radial blur override of these parameters ({"isEnabled": true, ...}).
    render::Volume* AddBlurVolume(const Json& parameters, float weight = 1) {
        auto* v = Object("Global Volume")->AddComponent<render::Volume>();
        v->ReadFields(Json{{"isGlobal", true},
                           {"weight", weight},
                           {"profile", Json::array({Json{{"type", "RadialBlurVolume"}, {"parameters", parameters}}})}});
        return v;
    }

    // A few unlit quads of pure colours with edges at odd places, so filtering shows.
    void AddColourfulScene() {
        AddRenderer("Red", Unlit({1, 0, 0, 1}), {-1.3f, 0.4f, 0});
        AddRenderer("Green", Unlit({0, 1, 0, 1}), {0.45f, -0.6f, 0});
        AddRenderer("Blue", Unlit({0, 0, 1, 1}), {1.7f, 0.9f, 0});
        AddRenderer("White", Unlit({1, 1, 1, 1}), {-0.2f, 1.3f, 0.5f});
        AddRenderer("Yellow", Unlit({1, 1, 0, 1}), {-2.1f, -1.2f, 0});
    }
};

// Bilinear sample with clamp-to-edge of an RGBA image (rows from the bottom) at uv, 0..1 a channel.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};
inline Rgba SampleBilinear(const std::vector<engine::Color32>& image, int w, int h, float u, float v) {
    const float x = u * w - 0.5f, y = v * h - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    auto at = [&](int px, int py) {
        px = std::clamp(px, 0, w - 1);
        py = std::clamp(py, 0, h - 1);
        const auto& c = image[static_cast<std::size_t>(py) * w + px];
        return Rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    };
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const Rgba a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    auto mix = [](float p, float q, float t) { return p + (q - p) * t; };
    return {mix(mix(a.r, b.r, tx), mix(c.r, d.r, tx), ty), mix(mix(a.g, b.g, tx), mix(c.g, d.g, tx), ty),
            mix(mix(a.b, b.b, tx), mix(c.b, d.b, tx), ty), mix(mix(a.a, b.a, tx), mix(c.a, d.a, tx), ty)};
}
inline engine::Color32 ToColor32(Rgba c) {
    auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}
inline int MaxChannelDifference(engine::Color32 a, engine::Color32 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

}  // namespace effects_test
