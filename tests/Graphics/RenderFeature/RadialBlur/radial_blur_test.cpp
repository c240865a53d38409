/*
 * Renders frames with the radial blur feature switched on and checks both what was recorded and
 * what ended up on screen. Most tests follow one path: UseFeatures builds a renderer from JSON
 * settings, AddCamera gives it something to render, and RecordFrame or Frame runs the frame, whose
 * command lines, pixels or pass objects are then compared. Settings usually carry useVolume false,
 * so that the blur runs without a volume in the scene. Cameras, volumes and shader globals outlive
 * a table row, which is why rows that add their own switch them off again before the next one. The
 * last fixture covers a process in which the built-in blur shader is absent.
 */
#include "../screen_effects_fixture.h"

#include <functional>

#include "support/log_capture.h"

using namespace render;
using namespace render_test;
using namespace effects_test;
using Runtime = RadialBlurRenderFeature::RadialBlurRuntimeSettings;

namespace {
// Start of the line recorded when the blur uploads its parameters. The upload happens once for
// each camera blurred, so counting these lines counts blurred cameras.
const std::string kSetData = "SetGlobalVector _RadialBlurData ";

// Reads the global as the last frame left it; after a frame without a blur it still holds whatever
// was there before.
Vector4 BlurData() { return Shader::GetGlobalVector(Shader::PropertyToID("_RadialBlurData")); }

// Compares by component with a small tolerance, because the spread is a product of floats and need
// not equal the decimal literal bit for bit. The text in what tells which table row failed.
void ExpectNear(Vector4 got, Vector4 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-6) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6) << what;
    EXPECT_NEAR(got.w, want.w, 1e-6) << what;
}

// The blur as the shader computes it: sample i of n at centre + (uv - centre) * (1 - spread * i).
std::vector<engine::Color32> ReferenceBlur(const std::vector<engine::Color32>& image, int w, int h, Vector4 data) {
    // data holds the spread per sample in x, the sample count in y and the centre in z and w, the
    // same layout the feature uploads.
    std::vector<engine::Color32> out(image.size());
    // The lower bound of 1 also keeps the division by samples below from dividing by zero.
    const int samples = std::clamp(static_cast<int>(data.y), 1, 64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Half a pixel is added to sample at pixel centres, as the rasteriser does: with w = 4
            // the columns fall at 0.125, 0.375, 0.625 and 0.875.
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            Rgba sum;
            for (int i = 0; i < samples; ++i) {
                // k shrinks in equal steps from 1, the pixel itself, towards the centre. With a
                // spread of 0.04 sample 10 has k = 0.6, so u = 0.9 around a centre of 0.5 reads at
                // 0.74. With 30 samples the last k is 1 - 0.04 * 29 = -0.16, which lies past the
                // centre on the other side.
                const float k = 1.0f - data.x * static_cast<float>(i);
                const Rgba s = SampleBilinear(image, w, h, data.z + (u - data.z) * k, data.w + (v - data.w) * k);
                sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
            }
            // The sum stays in floating point until here, so rounding to 8 bits happens once per
            // pixel and not once per sample.
            out[static_cast<std::size_t>(y) * w + x] = ToColor32({sum.r / samples, sum.g / samples, sum.b / samples, sum.a / samples});
        }
    return out;
}
}  // namespace

using RadialBlurTest = EffectsFixture;

// Each row pairs feature settings with an optional volume and gives the vector expected on the
// GPU. The rows fix the radius scale: 1.0 gives a spread of 0.04 and 2.0 gives 0.08. Values from a
// volume are limited first, so radius 3.0 counts as 1.0, 40 iterations become 30 and a centre of
// -1 becomes 0, while the same 40 iterations given in the settings pass through unchanged.
TEST_F(RadialBlurTest, TheBlurDataComesFromTheVolumeOrFromTheSettings) {
    struct Case {
        const char* what;
        Json settings;
        Json volume;   // null: no volume
        // 0 or 1, as there is one active camera per row. With 0 the data column is left empty and
        // is not compared.
        int draws;
        Vector4 data;
    } cases[] = {
        {"defaults, no volume", Json::object(), nullptr, 0, {}},
        {"volume not enabled", Json::object(), {{"blurRadius", 0.5}}, 0, {}},
        {"volume radius 0", Json::object(), {{"isEnabled", true}, {"blurRadius", 0.0}}, 0, {}},
        {"settings", {{"useVolume", false}}, nullptr, 1, {0.01f, 10, 0.5f, 0.5f}},
        {"settings ignore the volume", {{"useVolume", false}}, {{"isEnabled", true}, {"blurRadius", 1.0}}, 1, {0.01f, 10, 0.5f, 0.5f}},
        {"volume", Json::object(), {{"isEnabled", true}, {"blurRadius", 1.0}, {"blurIteration", 30}, {"blurRadialCenterX", 0.25}, {"blurRadialCenterY", 0.75}},
         1, {0.04f, 30, 0.25f, 0.75f}},
        {"volume clamps", Json::object(), {{"isEnabled", true}, {"blurRadius", 3.0}, {"blurIteration", 40}, {"blurRadialCenterX", -1.0}},
         1, {0.04f, 30, 0.0f, 0.5f}},
        {"settings radius 0", {{"useVolume", false}, {"blurRadius", 0.0}}, nullptr, 0, {}},
        {"settings are not clamped", {{"useVolume", false}, {"blurIteration", 40}, {"blurRadius", 2.0}}, nullptr, 1, {0.08f, 40, 0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the vector written by the row before, so a matching value can only come from this
        // row's frame.
        Shader::ResetGlobalsForTesting();
        UseFeatures(Json::array({Feature("RadialBlurRenderFeature", c.settings)}));
        auto* camera = AddCamera();
        render::Volume* volume = c.volume.is_null() ? nullptr : AddBlurVolume(c.volume);
        const auto lines = RecordFrame();
        EXPECT_EQ(Count(lines, kSetData), c.draws);
        EXPECT_EQ(Count(lines, "Blit _CameraColorAttachmentA -> _RadialBlurTempTex Hidden/PostProcess/RadialBlur pass 0"), c.draws);
        // Without a draw nothing uploads the vector, so there is nothing to compare.
        if (c.draws) ExpectNear(BlurData(), c.data, c.what);
        EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
        // Both are switched off before the next row: a leftover camera would add a second draw to
        // the count, and a leftover volume would feed its values to rows that expect none.
        camera->gameObject()->SetActive(false);
        if (volume) volume->gameObject()->SetActive(false);
    }
}

TEST_F(RadialBlurTest, TheBlurRunsBeforePostProcessingInAProfiledBufferAndBlitsBack) {
    auto& renderer = UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}})}));
    AddCamera();
    const auto lines = RecordFrame();
    const std::vector<std::string> expected = {
        "BeginSample Radial Blur [Radial Blur]",
        "SetGlobalVector _RadialBlurData (0.01, 10, 0.5, 0.5)",
        "Blit _CameraColorAttachmentA -> _RadialBlurTempTex Hidden/PostProcess/RadialBlur pass 0",
        "Blit _RadialBlurTempTex -> _CameraColorAttachmentA",
        "EndSample Radial Blur",
    };
    // The recorded line goes on with a bracketed part, so the search is for its beginning only.
    const int first = IndexOf(lines, "BeginSample Radial Blur");
    ASSERT_GE(first, 0);
    // Must be fatal: the range copied in the next statement would run past the end of the vector
    // if fewer than five lines followed.
    ASSERT_LE(first + 5, static_cast<int>(lines.size()));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + 5), expected);
    // Queues 2501 to 5000 are the transparent objects; the blur has to come after them or they
    // would stay sharp on a blurred background.
    EXPECT_TRUE(Before(lines, "DrawRenderers queues 2501..5000", "BeginSample Radial Blur"));

    auto* feature = renderer.FindFeature<RadialBlurRenderFeature>();
    ASSERT_TRUE(feature && feature->pass);
    EXPECT_EQ(feature->pass->renderPassEvent, RenderPassEvent::BeforeRenderingPostProcessing);
    ASSERT_TRUE(feature->pass->profilingSampler);
    EXPECT_EQ(feature->pass->profilingSampler->name(), "Radial Blur");
    // Ahead of the renderer's own post-processing pass at the same event.
    const auto& queue = renderer.activeRenderPassQueue();
    const auto at = std::find(queue.begin(), queue.end(), feature->pass.get());
    ASSERT_NE(at, queue.end());
    // Guards the dereference of at + 1 below, which needs a pass behind the blur in the queue.
    ASSERT_NE(at + 1, queue.end());
    EXPECT_EQ((*(at + 1))->profilingSampler->name(), "Post Processing");
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);

    // The event comes from the settings.
    auto& later = UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}, {"renderPassEvent", 600}})}));
    Frame();
    EXPECT_EQ(later.FindFeature<RadialBlurRenderFeature>()->pass->renderPassEvent, 600);
}

// The blur itself is forced on for all rows, so the number of draws depends on the camera filter
// alone. By default the main camera tag is required and scene view and preview cameras are turned
// away; each of those filters has a row that lifts it. A reflection camera passes with default
// settings as long as it keeps its tag.
TEST_F(RadialBlurTest, CamerasAreFilteredBySettings) {
    struct Case {
        const char* what;
        Json settings;
        std::function<void(Camera&)> setup;
        int draws;
    } cases[] = {
        {"main camera", Json::object(), [](Camera&) {}, 1},
        {"untagged", Json::object(), [](Camera& c) { c.gameObject()->tag = "Untagged"; }, 0},
        {"untagged, any camera", {{"onlyMainCamera", false}}, [](Camera& c) { c.gameObject()->tag = "Untagged"; }, 1},
        {"scene view", Json::object(), [](Camera& c) { c.cameraType = CameraType::SceneView; }, 0},
        {"scene view allowed", {{"ignoreSceneViewCamera", false}}, [](Camera& c) { c.cameraType = CameraType::SceneView; }, 1},
        {"preview", Json::object(), [](Camera& c) { c.cameraType = CameraType::Preview; }, 0},
        {"preview allowed", {{"ignorePreviewCamera", false}}, [](Camera& c) { c.cameraType = CameraType::Preview; }, 1},
        {"reflection", Json::object(), [](Camera& c) { c.cameraType = CameraType::Reflection; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, since the table row is const here and useVolume still has to be added.
        Json settings = c.settings;
        settings["useVolume"] = false;
        UseFeatures(Json::array({Feature("RadialBlurRenderFeature", settings)}));
        auto* camera = AddCamera();
        // Runs after AddCamera and before the frame, because the filter looks at the tag and type
        // the camera has when it is rendered.
        c.setup(*camera);
        EXPECT_EQ(Count(RecordFrame(), kSetData), c.draws);
        camera->gameObject()->SetActive(false);
    }

    // An overlay camera of a stack is skipped unless asked for.
    for (bool ignoreOverlay : {true, false}) {
        UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}, {"ignoreOverlayCamera", ignoreOverlay}})}));
        auto* base = AddCamera("Base");
        auto* overlay = AddCamera("Overlay");
        overlay->renderType = CameraRenderType::Overlay;
        base->stack = {"Overlay"};
        // The base camera is blurred either way. The overlay adds a second upload only when the
        // filter is off, hence 1 or 2.
        EXPECT_EQ(Count(RecordFrame(), kSetData), ignoreOverlay ? 1 : 2);
        base->gameObject()->SetActive(false);
        overlay->gameObject()->SetActive(false);
    }
}

// The settings are the ones that produce a blur in the other tests, so the empty result here is
// due to the renderer type. The check for the bare word Blit also rules out a copy made under some
// other name.
TEST_F(RadialBlurTest, ARendererOtherThanTheStandardOneGetsNothing) {
    UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}})}), false, "Custom2D");
    AddCamera();
    const auto lines = RecordFrame();
    EXPECT_EQ(IndexOf(lines, "BeginSample Radial Blur"), -1);
    EXPECT_EQ(Count(lines, kSetData), 0);
    EXPECT_EQ(Count(lines, "Blit"), 0);
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
}

TEST_F(RadialBlurTest, TheBlurredScreenMatchesTheFormulaOnTheUnblurredOne) {
    // Radius 0 makes the feature skip its draw, so the first frame yields the sharp image from the
    // same renderer, camera and scene that the blurred frames use later.
    auto& renderer = UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}, {"blurRadius", 0.0}})}));
    AddCamera();
    AddColourfulScene();
    Frame();
    int w = 0, h = 0;
    // Rows are taken from the bottom because ReferenceBlur treats row 0 as v near 0; with rows
    // from the top, a centre such as 0.4, 0.6 would be mirrored vertically.
    const auto sharp = ScreenFromBottom(w, h);

    struct Case {
        float radius;
        int iterations;
        float cx, cy;
    } cases[] = {{0.5f, 8, 0.4f, 0.6f}, {1.0f, 30, 0.5f, 0.5f}, {1.0f, 4, 0.9f, 0.1f}};
    auto* feature = renderer.FindFeature<RadialBlurRenderFeature>();
    for (const auto& c : cases) {
        // Changes the live feature in place, without a rebuild, so the next frame has to pick up
        // the new values.
        feature->ReadSettings({{"blurRadius", c.radius}, {"blurIteration", c.iterations}, {"blurRadialCenterX", c.cx}, {"blurRadialCenterY", c.cy}});
        Frame();
        int bw = 0, bh = 0;
        const auto blurred = ScreenFromBottom(bw, bh);
        ASSERT_EQ(bw, w);
        ASSERT_EQ(bh, h);
        // The reference takes its parameters through the feature's own conversion, so this test
        // covers the shader's arithmetic; the conversion has its numbers checked in the volume and
        // settings table.
        const Vector4 data = Runtime(c.radius, c.iterations, c.cx, c.cy).ToShaderData();
        const auto reference = ReferenceBlur(sharp, w, h, data);
        int worst = 0, changed = 0;
        for (std::size_t i = 0; i < blurred.size(); ++i) {
            // The largest error over the whole image is kept, so a single bad pixel fails the row.
            // Two steps out of 255 are allowed for differences in filtering and rounding.
            worst = std::max(worst, MaxChannelDifference(blurred[i], reference[i]));
            if (MaxChannelDifference(blurred[i], sharp[i]) > 8) ++changed;
        }
        EXPECT_LE(worst, 2) << c.radius << " " << c.iterations;
        // The blur really moved colour around.
        EXPECT_GT(changed, w * h / 20) << c.radius << " " << c.iterations;
    }
}

TEST_F(RadialBlurTest, TheIntermediateTextureFollowsTheCameraTarget) {
    auto& renderer = UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}})}));
    auto* feature = renderer.FindFeature<RadialBlurRenderFeature>();
    auto* camera = AddCamera();
    // The camera is multisampled on purpose: the intermediate must still come out with one sample
    // and no depth buffer, since it only receives a full-screen colour copy.
    camera->msaaSamples = 4;
    Frame();
    ASSERT_TRUE(feature->pass->tempColorTarget);
    const auto first = feature->pass->tempColorTarget->texture();
    const auto desc = pipeline().DescribeTexture(RenderTargetIdentifier(feature->pass->tempColorTarget));
    EXPECT_EQ(desc.width, kWidth);
    EXPECT_EQ(desc.height, kHeight);
    EXPECT_EQ(desc.depthBufferBits, 0);
    EXPECT_EQ(desc.msaaSamples, 1);
    EXPECT_EQ(feature->pass->tempColorTarget->sampler(), (SamplerSettings{FilterMode::Bilinear, TextureWrapMode::Repeat, 1, 0}));

    // Read after the first frame, which made the texture, so the two frames that follow must
    // create none.
    const auto created = pipeline().texturesCreated();
    Frame();
    Frame();
    EXPECT_EQ(feature->pass->tempColorTarget->texture(), first);
    EXPECT_EQ(pipeline().texturesCreated(), created);

    // A new camera size replaces it, and the old texture goes.
    engine::Screen::SetResolution(80, 40);
    Frame();
    EXPECT_NE(feature->pass->tempColorTarget->texture(), first);
    EXPECT_EQ(pipeline().DescribeTexture(RenderTargetIdentifier(feature->pass->tempColorTarget)).width, 80);
    // The pass's handle already points at the replacement, so the old texture has to be addressed
    // by an identifier built by hand. A width of 0 is how a texture that no longer exists is
    // described.
    RenderTargetIdentifier old;
    old.kind = RenderTargetIdentifier::Kind::Texture;
    old.texture = first;
    EXPECT_EQ(pipeline().DescribeTexture(old).width, 0);
}

TEST_F(RadialBlurTest, CreateKeepsThePassAndAMatchingMaterialAndDisposeFreesBoth) {
    auto& renderer = UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}})}));
    auto* feature = renderer.FindFeature<RadialBlurRenderFeature>();
    AddCamera();
    Frame();
    // Raw pointer kept only to compare identity: Create may be called again on a live feature and
    // must not swap the pass, which the renderer's queue refers to by address.
    const auto* pass = feature->pass.get();
    MaterialPtr material = feature->material;
    ASSERT_FALSE(IsNone(material));
    EXPECT_EQ(material->shader()->name(), RadialBlurRenderFeature::ShaderName);

    feature->Create();
    EXPECT_EQ(feature->pass.get(), pass);
    EXPECT_EQ(feature->material, material);

    // A material made for another shader is destroyed and replaced.
    feature->shader = Shader::FromJson(Json::parse(R"({"name": "Test/OtherBlur", "passes": [{"name": "Copy",
        "vertex": "out vec2 uv; void main() { uv = _UV; gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
        "fragment": "in vec2 uv; out vec4 color; void main() { color = texture(_BlitTexture, uv); }"}]})"));
    feature->Create();
    // The local pointer was not reassigned, so IsNone being true means the material object itself
    // was destroyed and not merely dropped by the feature.
    EXPECT_TRUE(IsNone(material));
    ASSERT_FALSE(IsNone(feature->material));
    EXPECT_EQ(feature->material->shader(), feature->shader);
    EXPECT_EQ(feature->pass.get(), pass);

    // Dispose releases the intermediate texture and destroys the material; a later Create
    // and frame bring both back.
    const int live = pipeline().liveTextureCount();
    MaterialPtr current = feature->material;
    feature->Dispose(true);
    EXPECT_TRUE(IsNone(current));
    EXPECT_TRUE(IsNone(feature->material));
    // The pass object survives Dispose and is read here; only its render target is empty.
    EXPECT_FALSE(feature->pass->tempColorTarget);
    EXPECT_EQ(pipeline().liveTextureCount(), live - 1);
    Frame();
    EXPECT_EQ(Count(RecordFrame(), kSetData), 0);   // no material, nothing enqueued
    // Create alone restores the material; the intermediate texture returns with the next frame
    // that blurs.
    feature->Create();
    EXPECT_EQ(Count(RecordFrame(), kSetData), 1);
    EXPECT_TRUE(feature->pass->tempColorTarget && feature->pass->tempColorTarget->hasTexture());
}

TEST_F(RadialBlurTest, TheShaderKeyNamesTheBlurShaderAndAnUnknownNameFallsBackToTheBuiltInOne) {
    Shader::Add(Shader::FromJson(Json::parse(R"({"name": "Test/NamedBlur", "passes": [{"name": "Copy",
        "vertex": "out vec2 uv; void main() { uv = _UV; gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
        "fragment": "in vec2 uv; out vec4 color; void main() { color = texture(_BlitTexture, uv); }"}]})")));
    struct Case {
        const char* shader;
        const char* used;
        bool warned;
    } cases[] = {{"Test/NamedBlur", "Test/NamedBlur", false}, {"Test/NoSuchBlur", RadialBlurRenderFeature::ShaderName, true}};
    auto* camera = AddCamera();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shader);
        // Opened before UseFeatures, so that a warning given while the settings are read is caught
        // as well as one given during the frame.
        testsupport::LogCapture log;
        UseFeatures(Json::array({Feature("RadialBlurRenderFeature", {{"useVolume", false}, {"shader", c.shader}})}));
        const auto lines = RecordFrame();
        EXPECT_EQ(Count(lines, std::string("Blit _CameraColorAttachmentA -> _RadialBlurTempTex ") + c.used + " pass 0"), 1);
        // Compared with the flag and not just expected, so a warning about a name that does exist
        // fails the first row.
        EXPECT_EQ(log.Contains(core::LogType::Warning, std::string("RadialBlurRenderFeature: no shader named ") + c.shader), c.warned);
    }
    camera->gameObject()->SetActive(false);
}

TEST_F(RadialBlurTest, TheVolumeComponentIsRegisteredWithItsMenuPathAndLimits) {
    ASSERT_TRUE(VolumeComponentRegistry::Has("RadialBlurVolume"));
    EXPECT_EQ(VolumeComponentRegistry::MenuPath("RadialBlurVolume"), "Post-processing/Radial Blur");
    auto component = VolumeComponentRegistry::Create("RadialBlurVolume");
    auto* volume = dynamic_cast<RadialBlurVolume*>(component.get());
    ASSERT_TRUE(volume);
    std::vector<std::string> names;
    // Parameters are visited in the order they are listed, and the comparison below depends on
    // that order as well as on the names.
    for (auto& [name, p] : volume->parameters()) {
        names.push_back(name);
        EXPECT_FALSE(p->overrideState) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"isEnabled", "blurRadius", "blurIteration", "blurRadialCenterX", "blurRadialCenterY"}));
    EXPECT_FALSE(volume->IsActive());
    // One iteration is below the lower limit and is raised to 2; the upper limit of 30 appears in
    // the volume rows of the first test.
    volume->Read({{"parameters", {{"isEnabled", true}, {"blurRadius", 0.3}, {"blurIteration", 1}}}});
    EXPECT_TRUE(volume->IsActive());
    EXPECT_EQ(volume->blurIteration.value(), 2);
    // isEnabled is still true here, so a zero radius is enough by itself to make the component
    // inactive.
    volume->blurRadius.SetValue(0);
    EXPECT_FALSE(volume->IsActive());
    EXPECT_TRUE(volume->IsTileCompatible());
}

// These run in their own ctest entry, over a built-in shader folder that lacks the blur shader
// (QUORV_RENDER_ASSETS); the built-in shaders load once per process, so the normal run of this
// program, which has the shader, skips them.
class RadialBlurWithoutItsShader : public EffectsFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, so the shader lookup below runs in a prepared environment.
        // GTEST_SKIP in SetUp returns from it and keeps the test body from running, while TearDown
        // still runs.
        EffectsFixture::SetUp();
        if (Shader::Find(RadialBlurRenderFeature::ShaderName))
            GTEST_SKIP() << "needs QUORV_RENDER_ASSETS naming a shader folder without the blur shader";
    }
};

TEST_F(RadialBlurWithoutItsShader, NoMaterialNoPassAndTheShaderKeyStillNamesItsShader) {
    // A "blur" that paints everything magenta, so its use shows in every pixel.
    Shader::Add(Shader::FromJson(Json::parse(R"({"name": "Test/MagentaBlur", "passes": [{"name": "Paint",
        "state": {"zwrite": false, "ztest": "always", "cull": "off"},
        "vertex": "void main() { gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
        "fragment": "out vec4 color; void main() { color = vec4(1.0, 0.0, 1.0, 1.0); }"}]})")));
    auto* camera = AddCamera();
    AddColourfulScene();
    // An empty feature list gives the image without any blur, against which the rows that enqueue
    // nothing are compared.
    UseFeatures(Json::array());
    Frame();
    const auto sharp = Pixels();
    const engine::Color32 magenta{255, 0, 255, 255};
    // If the plain scene were already all magenta, neither the magenta count nor the comparison
    // with sharp could tell whether the pass had run.
    ASSERT_NE(std::count(sharp.begin(), sharp.end(), magenta), static_cast<std::ptrdiff_t>(sharp.size()));

    struct Case {
        const char* what;
        Json shaderKey;   // null: no "shader" key
        const char* used;     // null: no material, nothing enqueued
        bool warned;
    } cases[] = {
        {"no shader key", nullptr, nullptr, false},
        {"a missing shader named", "Test/NoSuchBlur", nullptr, true},
        {"an existing shader named", "Test/MagentaBlur", "Test/MagentaBlur", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        // The radius must not be 0, since that alone would suppress the draw and the rows without
        // a material would pass for the wrong reason.
        Json settings = {{"useVolume", false}, {"blurRadius", 1.0}, {"blurIteration", 30}};
        if (!c.shaderKey.is_null()) settings["shader"] = c.shaderKey;
        auto& renderer = UseFeatures(Json::array({Feature("RadialBlurRenderFeature", settings)}));
        auto* feature = renderer.FindFeature<RadialBlurRenderFeature>();
        // The pass exists even without a material; what the missing material prevents is its being
        // enqueued.
        ASSERT_TRUE(feature && feature->pass);
        const auto lines = RecordFrame();
        const auto& queue = renderer.activeRenderPassQueue();
        const bool enqueued = std::find(queue.begin(), queue.end(), feature->pass.get()) != queue.end();
        const auto pixels = Pixels();
        if (c.used) {
            ASSERT_FALSE(IsNone(feature->material));
            EXPECT_EQ(feature->material->shader()->name(), c.used);
            EXPECT_TRUE(enqueued);
            EXPECT_EQ(Count(lines, std::string("Blit _CameraColorAttachmentA -> _RadialBlurTempTex ") + c.used + " pass 0"), 1);
            // All pixels must be magenta, which shows both that the named shader was used and that
            // its result was copied back over the whole screen.
            EXPECT_EQ(std::count(pixels.begin(), pixels.end(), magenta), static_cast<std::ptrdiff_t>(pixels.size()));
        } else {
            EXPECT_TRUE(IsNone(feature->material));
            EXPECT_FALSE(enqueued);
            EXPECT_EQ(IndexOf(lines, "BeginSample Radial Blur"), -1);
            // Exact equality, with no tolerance: with nothing enqueued the frame has to be the
            // same as without the feature.
            EXPECT_EQ(pixels, sharp);
        }
        // The missing built-in shader gets no message of the feature's own; a missing named one does.
        std::vector<std::string> told;
        for (const auto& entry : log.Entries())
            if (entry.message.find("RadialBlur") != std::string::npos) told.push_back(entry.message);
        // Comparing the full list also fails on a warning repeated within the row, which the
        // Contains check below would let through.
        EXPECT_EQ(told, c.warned ? std::vector<std::string>{"RadialBlurRenderFeature: no shader named Test/NoSuchBlur"}
                                 : std::vector<std::string>{});
        EXPECT_EQ(log.Contains(core::LogType::Warning, "RadialBlurRenderFeature: no shader named"), c.warned);
    }
    camera->gameObject()->SetActive(false);
}
