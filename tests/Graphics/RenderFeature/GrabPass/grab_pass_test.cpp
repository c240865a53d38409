/*
 * Renders frames through a renderer that carries the grab feature and checks when its pass runs,
 * how large its texture is, which cameras fill it and what pixels it holds. The tests that draw
 * load the feature from JSON settings, add a camera and run a frame. They then inspect the
 * recorded command lines, the renderer's pass queue, the texture's description or pixels read back
 * from the GPU. Cameras, objects and shader globals carry over between the cases of one test, so
 * loops over cases reuse them on purpose or reset them before the next case.
 */
#include "../screen_effects_fixture.h"

using namespace render;
using namespace render_test;
using namespace effects_test;

namespace {
// Both strings are only the start of a recorded line. The size, format and sampling that follow
// the name differ with the settings, so the searches must not depend on them.
const std::string kGrabGet = "GetTemporaryRT _GrabPassTexture ";
const std::string kGrabRelease = "ReleaseTemporaryRT _GrabPassTexture";
}  // namespace

using GrabPassTest = EffectsFixture;

TEST_F(GrabPassTest, TheMainCameraIsGrabbedAfterTransparentsAndTheTargetIsReleasedAtCleanUp) {
    UseFeatures(Json::array({Feature("GrabPassFeature")}));
    AddCamera();
    AddColourfulScene();
    const auto lines = RecordFrame();

    // With no settings the 64x48 test screen is halved, hence 32x24. The order matters: the target
    // has to exist before the blit fills it, and it is published once it holds the picture.
    const std::vector<std::string> expected = {
        "GetTemporaryRT _GrabPassTexture 32x24 B10G11R11_UFloatPack32 depth 0 samples 1 bilinear",
        "Blit _CameraColorAttachmentA -> _GrabPassTexture",
        "SetGlobalTexture _GrabPassTexture _GrabPassTexture",
    };
    const int first = IndexOf(lines, kGrabGet);
    ASSERT_GE(first, 0);
    // Guards the iterator range below: with fewer than three lines left after the first match,
    // building the vector would read past the end of the recording.
    ASSERT_LE(first + 3, static_cast<int>(lines.size()));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + 3), expected);
    // After the transparent objects (500 - 1), released by the camera's and the frame's clean-up.
    EXPECT_TRUE(Before(lines, "DrawRenderers queues 2501..5000", kGrabGet));
    EXPECT_EQ(Count(lines, kGrabGet), 1);
    EXPECT_EQ(Count(lines, kGrabRelease), 2);
    // The three expected lines sit at first to first + 2, so the earliest release must come after
    // the texture has been published.
    EXPECT_GT(IndexOf(lines, kGrabRelease), first + 2);
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
    EXPECT_TRUE(Shader::HasGlobalTexture(Shader::PropertyToID("_GrabPassTexture")));

    // Steady frames reuse the pooled texture.
    Frame();
    // The count is taken after two frames have run, so the allocations of the first ones are not
    // mistaken for a leak in the two that follow.
    const auto created = pipeline().texturesCreated();
    Frame();
    Frame();
    EXPECT_EQ(pipeline().texturesCreated(), created);
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
}

TEST_F(GrabPassTest, TheEventIsTheOffsetPlusTheBaseEvent) {
    struct Case {
        Json settings;
        // Without settings the event is 499, that is 500 with an offset of -1. The other cases set
        // both values: 0 + 550 = 550 and 3 + 100 = 103.
        int event;
    } cases[] = {{Json::object(), 499}, {{{"OrderOffset", 0}, {"Event", 550}}, 550}, {{{"OrderOffset", 3}, {"Event", 100}}, 103}};
    AddCamera();
    for (const auto& c : cases) {
        auto& renderer = UseFeatures(Json::array({Feature("GrabPassFeature", c.settings)}));
        auto* feature = renderer.FindFeature<GrabPassFeature>();
        ASSERT_TRUE(feature && feature->pass());
        EXPECT_EQ(feature->pass()->renderPassEvent, c.event) << c.settings.dump();
        Frame();
        // Queued at its event: every pass before it has an earlier one, so the renderer's own
        // pass at the same event (550: post-processing) comes after it.
        const auto& queue = renderer.activeRenderPassQueue();
        // The queue is read after the frame has run, and the pass is looked up by pointer, so
        // another pass with the same event cannot be mistaken for it.
        auto at = std::find(queue.begin(), queue.end(), feature->pass());
        ASSERT_NE(at, queue.end());
        for (auto it = queue.begin(); it != at; ++it) EXPECT_LT((*it)->renderPassEvent, c.event) << c.settings.dump();
        for (auto it = at + 1; it != queue.end(); ++it) EXPECT_GE((*it)->renderPassEvent, c.event) << c.settings.dump();
    }
}

// Sizes come from integer division, rounded down and kept at 1 or more: 1001x601 over 4 gives
// 250x150, and 12x6 over 8 gives 1x1 although 6 / 8 is 0. Divisors of zero or below leave the
// screen size as it is. The setting may be a number or a name.
TEST_F(GrabPassTest, TheGrabIsTheScreenSizeOverTheDivisor) {
    struct Case {
        int screenWidth, screenHeight;
        Json downsampling;
        int width, height;
    } cases[] = {
        {1920, 1080, nullptr, 960, 540},   // the default, 2
        {1000, 600, 8, 125, 75},
        {1001, 601, "_4X", 250, 150},
        {64, 48, "None", 64, 48},
        // Values the enumeration does not name: never a division by zero, never a size of 0.
        {64, 48, 0, 64, 48},
        {64, 48, -4, 64, 48},
        {64, 48, 3, 21, 16},
        {12, 6, 8, 1, 1},
    };
    AddCamera();
    for (const auto& c : cases) {
        engine::Screen::SetResolution(c.screenWidth, c.screenHeight);
        Json settings = Json::object();
        // A null in the table means the key is left out altogether, which exercises the feature's
        // default rather than its handling of an explicit null.
        if (!c.downsampling.is_null()) settings["rtDownsampling"] = c.downsampling;
        UseFeatures(Json::array({Feature("GrabPassFeature", settings)}));
        Frame();
        const auto desc = pipeline().DescribeTexture(RenderTargetIdentifier("_GrabPassTexture"));
        EXPECT_EQ(desc.width, c.width) << c.screenWidth << "x" << c.screenHeight << " / " << c.downsampling.dump();
        EXPECT_EQ(desc.height, c.height) << c.screenWidth << "x" << c.screenHeight << " / " << c.downsampling.dump();
        EXPECT_EQ(desc.colorFormat, ColorFormat::B10G11R11_UFloatPack32);
        EXPECT_EQ(desc.depthBufferBits, 0);
    }
}

TEST_F(GrabPassTest, TheGrabFollowsTheScreenNotTheCamerasRect) {
    UseFeatures(Json::array({Feature("GrabPassFeature")}));
    AddCamera()->rect = {0, 0, 0.5f, 0.5f};   // a 32x24 camera on the 64x48 screen
    Frame();
    const auto desc = pipeline().DescribeTexture(RenderTargetIdentifier("_GrabPassTexture"));
    // Half of the 64x48 screen is 32x24. Had the size come from the camera's own 32x24 area, the
    // result would be 16x12.
    EXPECT_EQ(desc.width, kWidth / 2);
    EXPECT_EQ(desc.height, kHeight / 2);
}

// A name outside the enumeration fails while the renderer is being built, unlike an unnamed number
// such as 3, which is used as the divisor. The message has to contain the setting's key so that
// the bad entry can be found in the data.
TEST_F(GrabPassTest, AnUnknownDownsamplingNameIsRefusedWithTheRendererData) {
    try {
        UseFeatures(Json::array({Feature("GrabPassFeature", {{"rtDownsampling", "_3X"}})}));
        // Reached only if loading did not throw. FAIL returns from the test, so the check after
        // the catch block is skipped in that case.
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("rtDownsampling"), std::string::npos) << e.what();
    }
    EXPECT_THROW(UseFeatures(Json::array({Feature("GrabPassFeature", {{"Event", "late"}})})), std::runtime_error);
}

TEST_F(GrabPassTest, TheGrabHoldsADownscaledCopyOfTheScreen) {
    for (const char* downsampling : {"_2X", "_4X"}) {
        UseFeatures(Json::array({Feature("GrabPassFeature", {{"rtDownsampling", downsampling}})}));
        // The camera and scene are added on the first pass only; adding them again for "_4X" would
        // draw everything twice.
        if (Camera::allCameras().empty()) {
            AddCamera();
            AddColourfulScene();
        }
        Frame();
        int sw = 0, sh = 0, gw = 0, gh = 0;
        const auto screen = ScreenFromBottom(sw, sh);
        const auto grab = Texture(RenderTargetIdentifier("_GrabPassTexture"), gw, gh);
        // Takes the digit after the underscore, so "_2X" gives 2 and "_4X" gives 4. This works
        // only for names with a single digit in that place.
        const int divisor = downsampling[1] - '0';
        ASSERT_EQ(gw, kWidth / divisor);
        ASSERT_EQ(gh, kHeight / divisor);
        // What a bilinear copy reads: the screen sampled at the centre of every grab pixel.
        int worst = 0, coloured = 0;
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                // At half size the centre of grab pixel 0 is 0.5 / 32 of the width, which is 1.0
                // screen pixels: the border between pixels 0 and 1. The sample is therefore an
                // even mix of a 2x2 block.
                Rgba expected = SampleBilinear(screen, sw, sh, (x + 0.5f) / gw, (y + 0.5f) / gh);
                expected.a = 1;   // the packed float format has no alpha
                const auto got = grab[static_cast<std::size_t>(y) * gw + x];
                worst = std::max(worst, MaxChannelDifference(got, ToColor32(expected)));
                if (got.r + got.g + got.b > 0) ++coloured;
            }
        // Edges average to quarters, which the packed float format holds exactly.
        EXPECT_LE(worst, 2) << downsampling;
        // A black grab of a black screen would also pass the comparison, so more than a tenth of
        // the pixels must carry colour.
        EXPECT_GT(coloured, gw * gh / 10) << downsampling;
    }
}

TEST_F(GrabPassTest, OnlyTheMainCameraOutsideTheSceneViewUpdatesTheGrab) {
    struct Case {
        const char* tag;
        CameraType type;
        int grabs;
    } cases[] = {
        {"MainCamera", CameraType::Game, 1},
        {"Untagged", CameraType::Game, 0},
        {"MainCamera", CameraType::SceneView, 0},
    };
    UseFeatures(Json::array({Feature("GrabPassFeature")}));
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0});
    for (const auto& c : cases) {
        // Globals outlive a frame. Without the reset, the texture published by the first case
        // would still be found in the cases that expect none.
        Shader::ResetGlobalsForTesting();
        auto* camera = AddCamera("Camera", c.tag);
        camera->cameraType = c.type;
        const auto lines = RecordFrame();
        EXPECT_EQ(Count(lines, kGrabGet), c.grabs) << c.tag << " " << static_cast<int>(c.type);
        EXPECT_EQ(Count(lines, "SetGlobalTexture _GrabPassTexture"), c.grabs);
        EXPECT_EQ(Shader::HasGlobalTexture(Shader::PropertyToID("_GrabPassTexture")), c.grabs > 0);
        // Keeps this case's camera out of the next recording, where its grab would be counted too.
        camera->gameObject()->SetActive(false);
    }

    // A second camera, drawn after the main one, leaves the main camera's grab in place.
    Shader::ResetGlobalsForTesting();
    AddCamera("Main", "MainCamera");
    auto* second = AddCamera("Second", "Untagged");
    second->depth = 1;
    // Blue marks the second camera's picture. The grab's corner must stay black and its centre
    // red, so a copy made after this camera had cleared the screen would show up in the corner.
    second->backgroundColor = {0, 0, 1, 1};
    const auto lines = RecordFrame();
    EXPECT_EQ(Count(lines, kGrabGet), 1);
    int w = 0, h = 0;
    const auto grab = Texture(RenderTargetIdentifier("_GrabPassTexture"), w, h);
    ASSERT_FALSE(grab.empty());
    EXPECT_TRUE(Near(grab[static_cast<std::size_t>(h / 2) * w + w / 2], {255, 0, 0, 255})) << grab[static_cast<std::size_t>(h / 2) * w + w / 2];
    EXPECT_TRUE(Near(grab[0], {0, 0, 0, 255})) << grab[0];
}

TEST_F(GrabPassTest, AMaterialDrawnLaterSamplesWhatWasOnScreen) {
    // A "lens" in the transparent queue that shows the grab inverted; the grab runs just ahead
    // of the transparent objects (450 - 1).
    Shader::Add(Shader::FromJson(Json::parse(R"({"name": "Test/InvertGrab", "renderQueue": 3000,
        "passes": [{"name": "Lens", "tags": {"LightMode": "SRPDefaultUnlit"}, "state": {"blend": "off"},
          "vertex": "void main() { gl_Position = _ViewProjMatrix * (_ObjectToWorld * vec4(_Position, 1.0)); }",
          "fragment": ["uniform sampler2D _GrabPassTexture;", "out vec4 color;",
                       "void main() { vec3 c = texture(_GrabPassTexture, gl_FragCoord.xy / _ScreenParams.xy).rgb;",
                       "              color = vec4(1.0 - c, 1.0); }"]}]})")));
    // Only the base event is given, so the default offset of -1 still applies and the pass runs at
    // 449. At the default 499 the lens would be drawn before the frame's grab was made.
    UseFeatures(Json::array({Feature("GrabPassFeature", {{"Event", 450}})}));
    AddCamera();
    auto* red = AddRenderer("Red", Unlit({1, 0, 0, 1}), {-1, 0, 1});
    // The red quad is centred at x = -1 and two units wide, so its right edge lies at x = 0, the
    // middle column of the screen. It stands behind the lens, which straddles that edge.
    red->scale = {2, 4, 1};
    auto* lens = AddRenderer("Lens", Material::Create(Shader::Find("Test/InvertGrab")), {0, 0, 0});
    lens->scale = {2, 1, 1};
    Frame();
    const auto p = Pixels();
    // Left half of the lens over the red quad, right half over the black background.
    const int y = kHeight / 2;
    // Inverting red (1, 0, 0) gives cyan (0, 1, 1), and inverting black gives white. The samples
    // lie four pixels either side of the middle, clear of the edge that the half-size grab blurs.
    EXPECT_TRUE(Near(At(p, kWidth / 2 - 4, y), {0, 255, 255, 255}, 4)) << At(p, kWidth / 2 - 4, y);
    EXPECT_TRUE(Near(At(p, kWidth / 2 + 4, y), {255, 255, 255, 255}, 4)) << At(p, kWidth / 2 + 4, y);
    // Outside the lens the screen is as drawn.
    EXPECT_TRUE(Near(At(p, kWidth / 2 - 12, y), {255, 0, 0, 255})) << At(p, kWidth / 2 - 12, y);
}
