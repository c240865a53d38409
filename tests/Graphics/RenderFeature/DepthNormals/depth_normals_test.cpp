#include "../screen_effects_fixture.h"

#include <cmath>
#include <functional>

#include "render/depth_normals.h"

using namespace render;
using namespace render_test;
using namespace effects_test;
using vtrno::Core::DepthNormalsFeature;

namespace {
const std::string kPrePassDraw =
    "DrawRenderers queues 0..2500 layers -1 tags DepthNormals sort 59 override Hidden/Internal-DepthNormalsTexture pass 0";
constexpr float kPi = 3.14159265f;
}  // namespace

class DepthNormalsTest : public EffectsFixture {
protected:
    DepthNormalsFeature* UseDepthNormals() {
        return UseFeatures(Json::array({Json{{"type", "DepthNormalsFeature"}, {"name", "DepthNormals"}}}))
            .FindFeature<DepthNormalsFeature>();
    }
};

TEST_F(DepthNormalsTest, ABaseGameCameraGetsThePassAtTwoHundredAndOthersDoNot) {
    struct Case {
        const char* what;
        std::function<void(Camera&)> setup;
        int draws;
    } cases[] = {
        {"game", [](Camera&) {}, 1},
        {"untagged game", [](Camera& c) { c.gameObject()->tag = "Untagged"; }, 1},
        {"scene view", [](Camera& c) { c.cameraType = CameraType::SceneView; }, 0},
        {"preview", [](Camera& c) { c.cameraType = CameraType::Preview; }, 0},
        {"reflection", [](Camera& c) { c.cameraType = CameraType::Reflection; }, 0},
    };
    auto* feature = UseDepthNormals();
    ASSERT_TRUE(feature && feature->pass());
    EXPECT_EQ(feature->pass()->renderPassEvent, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* camera = AddCamera();
        c.setup(*camera);
        EXPECT_EQ(Count(RecordFrame(), kPrePassDraw), c.draws);
        camera->gameObject()->SetActive(false);
    }
    // An overlay camera of a stack does not get it; its base camera does.
    auto* base = AddCamera("Base");
    auto* overlay = AddCamera("Overlay");
    overlay->renderType = CameraRenderType::Overlay;
    base->stack = {"Overlay"};
    EXPECT_EQ(Count(RecordFrame(), kPrePassDraw), 1);
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
}

TEST_F(DepthNormalsTest, ThePrePassDrawsOpaquesIntoItsTextureBeforeTheOpaquePassAndPublishesIt) {
    UseDepthNormals();
    AddCamera();
    AddRenderer("Quad", Unlit({1, 0, 0, 1}), {0, 0, 0});
    const auto lines = RecordFrame();
    const std::vector<std::string> expected = {
        "BeginSample Depth-Normals Render [Depth Normals Pre Pass]",
        kPrePassDraw,
        "SetGlobalTexture _CameraDepthNormalsTexture _CameraDepthNormalsTexture",
        "EndSample Depth-Normals Render",
    };
    const int first = IndexOf(lines, "BeginSample Depth-Normals Render");
    ASSERT_GE(first, 0);
    ASSERT_LE(first + 4, static_cast<int>(lines.size()));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + 4), expected);
    EXPECT_LT(first, IndexOf(lines, "DrawRenderers queues 0..2500 layers -1 tags SRPDefaultUnlit"));
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
    // The camera's own picture is untouched by the pre-pass.
    const auto p = Pixels();
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {255, 0, 0, 255})) << At(p, kWidth / 2, kHeight / 2);
}

TEST_F(DepthNormalsTest, ThePlaneFacingTheCameraDecodesToItsNormalAndEmptyAreasToTheClearColour) {
    UseDepthNormals();
    auto* camera = AddCamera();
    camera->farClipPlane = 20;
    // A quad turned 30 degrees about y, centred 5 in front of the camera, on the left.
    auto* tilted = AddRenderer("Tilted", Unlit({1, 1, 1, 1}), {-1.2f, 0, 0});
    tilted->rotation = {0, 30, 0};
    tilted->scale = {1.5f, 1.5f, 1.5f};
    // A transparent quad on the right, which the pre-pass leaves out.
    auto* glass = AddRenderer("Glass", Unlit({0, 0, 1, 0.5f}, "Quorv/UnlitTransparent"), {1.5f, 0, 0});
    ASSERT_GT(glass->effectiveRenderQueue(), 2500);
    Frame();

    int w = 0, h = 0;
    const auto texture = Texture(RenderTargetIdentifier("_CameraDepthNormalsTexture"), w, h);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    auto at = [&](int x, int y) { return texture[static_cast<std::size_t>(y) * w + x]; };

    // The screen position of the quads' centres: 5 in front, 60 degrees of view over 48 pixels.
    const float pixelsPerUnit = kHeight / (2.0f * 5.0f * std::tan(30.0f * kPi / 180.0f));
    const int tiltedX = static_cast<int>(kWidth / 2 - 1.2f * pixelsPerUnit), glassX = static_cast<int>(kWidth / 2 + 1.5f * pixelsPerUnit);
    const int y = kHeight / 2;

    const DepthNormal decoded = DecodeDepthNormal(at(tiltedX, y));
    // The quad faces -z; turned about y by 30 degrees its normal is (-sin 30, 0, -cos 30).
    EXPECT_NEAR(decoded.normal.x, -0.5f, 0.03f);
    EXPECT_NEAR(decoded.normal.y, 0.0f, 0.03f);
    EXPECT_NEAR(decoded.normal.z, -std::sqrt(3.0f) / 2, 0.03f);
    // Linear depth over the far plane, near the quad's centre (5 of 20).
    EXPECT_NEAR(decoded.depth01, 5.0f / 20.0f, 0.02f);

    const engine::Color32 clear{0, 0, 0, 255};
    EXPECT_EQ(at(glassX, y), clear);   // transparent: not drawn
    EXPECT_EQ(at(1, 1), clear);
    EXPECT_EQ(at(w - 2, h - 2), clear);
    // The screen shows the glass, so it was drawn by the camera itself.
    const auto screen = Pixels();
    EXPECT_GT(At(screen, glassX, kHeight - 1 - y).b, 60) << At(screen, glassX, kHeight - 1 - y);
}

TEST_F(DepthNormalsTest, TheTexturesFollowTheCameraSizeWithOneSample) {
    engine::Screen::SetResolution(1280, 720);
    auto* feature = UseDepthNormals();
    auto* camera = AddCamera();
    camera->msaaSamples = 4;
    Frame();
    auto* pass = feature->pass();
    ASSERT_TRUE(pass->_depthNormalsRT && pass->_depthRT);
    const auto color = pipeline().DescribeTexture(RenderTargetIdentifier(pass->_depthNormalsRT));
    const auto depth = pipeline().DescribeTexture(RenderTargetIdentifier(pass->_depthRT));
    EXPECT_EQ(color, RenderTextureDescriptor(1280, 720, ColorFormat::ARGB32, 0));
    EXPECT_EQ(depth, RenderTextureDescriptor(1280, 720, ColorFormat::ARGB32, 32));
    EXPECT_EQ(color.msaaSamples, 1);
    EXPECT_EQ(depth.msaaSamples, 1);
    EXPECT_EQ(pass->_depthNormalsRT->sampler(), (SamplerSettings{FilterMode::Point, TextureWrapMode::Repeat, 1, 0}));
    EXPECT_EQ(pass->_depthNormalsRT->name(), "_CameraDepthNormalsTexture");
    EXPECT_EQ(pass->_depthRT->name(), "_CameraDepthTexture_Q");
}

TEST_F(DepthNormalsTest, AResizeReallocatesBothTexturesOnceAndReleasesTheOldOnes) {
    // Textures made and freed by a resize and the frames after it: without the feature (the
    // screen and the camera's targets), then with it.
    auto resize = [&](DepthNormalsFeature* feature) {
        engine::Screen::SetResolution(kWidth, kHeight);
        auto* camera = AddCamera();
        Frame();
        Frame();
        const auto created = pipeline().texturesCreated(), destroyed = pipeline().texturesDestroyed();
        Frame();
        EXPECT_EQ(pipeline().texturesCreated(), created);   // steady frames keep them
        std::uint32_t old[2] = {};
        if (feature) old[0] = feature->pass()->_depthNormalsRT->texture(), old[1] = feature->pass()->_depthRT->texture();
        engine::Screen::SetResolution(kWidth * 2, kHeight);
        Frame();
        Frame();
        if (feature) {
            for (std::uint32_t t : old) {
                RenderTargetIdentifier id;
                id.kind = RenderTargetIdentifier::Kind::Texture;
                id.texture = t;
                EXPECT_EQ(pipeline().DescribeTexture(id).width, 0) << "texture " << t << " still exists";
            }
            EXPECT_EQ(pipeline().DescribeTexture(RenderTargetIdentifier(feature->pass()->_depthNormalsRT)).width, kWidth * 2);
            EXPECT_EQ(pipeline().DescribeTexture(RenderTargetIdentifier(feature->pass()->_depthRT)).width, kWidth * 2);
        }
        camera->gameObject()->SetActive(false);
        return std::make_pair(pipeline().texturesCreated() - created, pipeline().texturesDestroyed() - destroyed);
    };
    UseFeatures(Json::array());
    const auto without = resize(nullptr);
    pipeline().ClearRenderers();
    const auto with = resize(UseDepthNormals());
    EXPECT_EQ(with.first - without.first, 2);
    EXPECT_EQ(with.second - without.second, 2);
}

TEST_F(DepthNormalsTest, ReCreateAndDisposeLeakNoMaterialAndNoTexture) {
    auto* feature = UseDepthNormals();
    AddCamera();
    AddRenderer("Quad", Unlit({1, 0, 0, 1}), {0, 0, 0});
    Frame();
    const int live = pipeline().liveTextureCount();
    MaterialPtr first = feature->material();
    auto* firstPass = feature->pass();
    ASSERT_FALSE(IsNone(first));
    EXPECT_EQ(first->shader()->name(), DepthNormalsFeature::kShaderName);

    feature->Create();
    EXPECT_TRUE(IsNone(first));                  // the old material is destroyed
    EXPECT_FALSE(IsNone(feature->material()));
    EXPECT_NE(feature->pass(), firstPass);
    EXPECT_EQ(pipeline().liveTextureCount(), live - 2);   // the old pass's textures went with it
    Frame();
    EXPECT_EQ(pipeline().liveTextureCount(), live);
    EXPECT_EQ(Count(RecordFrame(), kPrePassDraw), 1);

    MaterialPtr second = feature->material();
    feature->Dispose(true);
    EXPECT_TRUE(IsNone(second));
    // With its material destroyed the pass is still queued but draws and publishes nothing.
    Shader::ResetGlobalsForTesting();
    const auto lines = RecordFrame();
    EXPECT_EQ(Count(lines, kPrePassDraw), 0);
    EXPECT_EQ(Count(lines, "SetGlobalTexture _CameraDepthNormalsTexture"), 0);
    EXPECT_FALSE(Shader::HasGlobalTexture(Shader::PropertyToID("_CameraDepthNormalsTexture")));
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
}

TEST_F(DepthNormalsTest, AStretchedSphereKeepsItsSurfaceNormals) {
    UseDepthNormals();
    auto* camera = AddCamera();
    camera->orthographic = true;
    camera->orthographicSize = 1.5f;   // 16 pixels a unit on 64x48
    camera->farClipPlane = 20;
    // An ellipsoid with semi-axes (1, 0.5, 0.5) at the origin, the view along +z.
    auto* sphere = AddRenderer("Ellipsoid", Unlit({1, 1, 1, 1}), {0, 0, 0}, BuiltinMesh::Sphere);
    sphere->scale = {2, 1, 1};
    Frame();
    int w = 0, h = 0;
    const auto texture = Texture(RenderTargetIdentifier("_CameraDepthNormalsTexture"), w, h);
    ASSERT_EQ(w, kWidth);

    const float a = 1, b = 0.5f, c = 0.5f;
    for (int px : {33, 41, 45}) {
        const int py = 23;
        const float x = (px + 0.5f - kWidth / 2) / 16.0f, y = (py + 0.5f - kHeight / 2) / 16.0f;
        // The front surface point as a point u of the unit sphere; the normal is the
        // gradient of the ellipsoid there.
        const float ux = x / a, uy = y / b, uz = -std::sqrt(1 - ux * ux - uy * uy);
        float n[3] = {ux / a, uy / b, uz / c};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const DepthNormal decoded = DecodeDepthNormal(texture[static_cast<std::size_t>(py) * w + px]);
        EXPECT_NEAR(decoded.normal.x, n[0] / len, 0.06f) << "pixel " << px;
        EXPECT_NEAR(decoded.normal.y, n[1] / len, 0.06f) << "pixel " << px;
        EXPECT_NEAR(decoded.normal.z, n[2] / len, 0.06f) << "pixel " << px;
        // The camera is 5 in front of the centre.
        EXPECT_NEAR(decoded.depth01, (5 + uz * c) / 20.0f, 0.01f) << "pixel " << px;
    }
}
