/*
 * Checks a feature that draws selected objects into a named texture, optionally runs a material
 * over it and then publishes it as a shader global. Three kinds of evidence are used: the exact
 * command lines of a frame, the pixels of the texture beside those of the screen, and the order of
 * the pass queue. Most tests go from JSON settings through UseFeatures to a rendered frame. The
 * last two build the feature by hand, because they call the pass directly to reach its error
 * paths.
 */
#include "Graphics/RenderFeature/CustomRenderObjects/objects_fixture.h"

#include <algorithm>
#include <functional>

using namespace render;
using namespace render_test;
using namespace objects_test;
using Keyword = RenderObjectsToTexturePass::Settings::GlobalKeyword;
using Mode = Keyword::Mode;
using Json = nlohmann::ordered_json;

namespace {

// What a texel holds when no object covers it. Alpha 0 sets it apart from an object drawn in
// black.
const engine::Color32 kClear{0, 0, 0, 0};

Json Feature(Json settings) {
    return Json{{"type", "RenderObjectsToTextureFeature"}, {"name", "ToTexture"}, {"settings", std::move(settings)}};
}

std::vector<std::string> TagNames(const std::vector<ShaderTagId>& tags) {
    std::vector<std::string> names;
    for (auto& t : tags) names.emplace_back(t.name());
    return names;
}

}  // namespace

class RenderObjectsToTextureTest : public ObjectsFixture {
protected:
    // An orange opaque quad in the middle, a green transparent one on the right, a blue
    // background: the texture should hold the orange quad alone.
    void OrangeScene() {
        AddCamera()->backgroundColor = {0, 0, 1, 1};
        // Only this quad belongs in the texture: the default draw covers queues 0 to 2499, which
        // must leave out the transparent one.
        AddRenderer("Orange", Unlit({1, 0.5f, 0, 1}), {0, 0, 0});
        AddRenderer("Glass", Unlit({0, 1, 0, 1}, "Quorv/UnlitTransparent"), {1.5f, 0, 0});
    }
    // What the named texture must hold after the draw alone: the screen's orange pixels,
    // transparent black everywhere else.
    std::vector<engine::Color32> RawReference() {
        auto screen = Pixels();
        for (auto& px : screen) px = NearRgb(px, {255, 128, 0, 255}, 4) ? engine::Color32{px.r, px.g, px.b, 255} : kClear;
        return screen;
    }
};

// Each bit stands for one tag, and the tags come out from the lowest bit upwards. 15 is 1 + 2 + 4
// + 8 and gives the first four; 48 is 16 + 32 and gives DepthNormals, then DepthOnly; 32 | 1 lists
// the tag of bit 1 first although it is written last. 64 matches no tag and yields an empty list,
// not an error.
TEST_F(RenderObjectsToTextureTest, LightModeFlagsGiveTheirTagsInFlagOrder) {
    struct Case {
        int lightMode;
        std::vector<std::string> expected;
    } cases[] = {
        {15, {"SRPDefaultUnlit", "UniversalForward", "UniversalForwardOnly", "LightweightForward"}},
        {48, {"DepthNormals", "DepthOnly"}},
        {0, {}},
        {32 | 1, {"SRPDefaultUnlit", "DepthOnly"}},
        {64, {}},
    };
    for (auto& c : cases) {
        RenderObjectsToTexturePass::Settings settings;
        settings.Read({{"LightMode", c.lightMode}});
        EXPECT_EQ(TagNames(settings.LightModeShaderTags()), c.expected) << c.lightMode;
    }
    RenderObjectsToTexturePass::Settings defaults;
    EXPECT_EQ(TagNames(defaults.LightModeShaderTags()).size(), 4u);
}

TEST_F(RenderObjectsToTextureTest, SettingsTheTextureCannotHaveRefuseTheRendererData) {
    // One value is a number outside the accepted formats and the others have the wrong JSON type.
    // The exception comes from building the renderer, before any frame is rendered.
    for (Json settings : {Json{{"ColorFormat", 5}}, Json{{"TextureName", 3}}, Json{{"LightMode", 1.5}}, Json{{"BlitMaterial", true}}}) {
        EXPECT_THROW(UseFeatures(Json::array({Feature(settings)})), std::runtime_error) << settings;
    }
}

TEST_F(RenderObjectsToTextureTest, EachCameraGetsTheTextureAtItsSizeDrawsPublishesAndReleasesOnlyTheIntermediate) {
    struct Case {
        const char* name;
        Json settings;
        std::function<void(RenderObjectsToTextureFeature&)> edit;   // after create
        std::vector<std::string> perCamera;                          // "{size}" for the camera's size
    } cases[] = {
        {"defaults",
         Json::object(),
         nullptr,
         {"GetTemporaryRT _MyTexture {size} ARGB32 depth 32 samples 1 point",
          "GetTemporaryRT _TempBlitMaterialTexture {size} ARGB32 depth 32 samples 1 point", "BeginSample ToTexture",
          "DrawRenderers queues 0..2499 layers -1 tags SRPDefaultUnlit UniversalForward UniversalForwardOnly LightweightForward sort 59",
          "SetGlobalTexture _MyTexture _MyTexture", "EndSample ToTexture", "ReleaseTemporaryRT _TempBlitMaterialTexture"}},
        {"blit, keywords, format, and a name changed after create",
         {{"BlitMaterial", "Test/Swizzle"}, {"BlitMaterialPassIndex", 1}, {"ColorFormat", 2}, {"LightMode", 48}, {"LayerMask", 6},
          {"RenderQueueUpperBound", 3000}, {"SortingCriteria", 23},
          {"GlobalShaderKeywords", Json::array({{{"Name", "_K"}, {"BeforeRenderMode", 1}, {"AfterRenderMode", 2}}})}},
         [](RenderObjectsToTextureFeature& f) { f.Settings.TextureName = "_Renamed"; },
         {"GetTemporaryRT _MyTexture {size} ARGBHalf depth 32 samples 1 point",
          "GetTemporaryRT _TempBlitMaterialTexture {size} ARGBHalf depth 32 samples 1 point", "BeginSample ToTexture",
          "EnableKeyword _K", "DrawRenderers queues 0..3000 layers 6 tags DepthNormals DepthOnly sort 23",
          "Blit _MyTexture -> _TempBlitMaterialTexture Test/Swizzle pass 1", "Blit _TempBlitMaterialTexture -> _MyTexture",
          "SetGlobalTexture _Renamed _MyTexture", "DisableKeyword _K", "EndSample ToTexture",
          "ReleaseTemporaryRT _TempBlitMaterialTexture"}},
    };
    AddCamera("Main Camera");
    auto* second = AddCamera("Corner Camera", "Untagged");
    // The higher depth makes this camera render second, which fixes the order of the two blocks of
    // expected lines.
    second->depth = 1;
    // Half of 64x48 in each direction gives the 32x24 expected for this camera's textures.
    second->rect = {0.5f, 0.5f, 0.5f, 0.5f};
    second->msaaSamples = 4;   // the texture still has one sample
    for (auto& c : cases) {
        auto& renderer = UseFeatures(Json::array({Feature(c.settings)}));
        // The edit comes after the pass has been created. The expected lines show the effect: the
        // texture is still allocated as _MyTexture, but it is published under the new name
        // _Renamed.
        if (c.edit) c.edit(*renderer.FindFeature<RenderObjectsToTextureFeature>());
        const int outstanding = CommandBufferPool::OutstandingCount();
        std::vector<std::string> expected;
        for (const char* size : {"64x48", "32x24"})
            for (std::string line : c.perCamera) {
                if (auto at = line.find("{size}"); at != std::string::npos) line.replace(at, 6, size);
                expected.push_back(line);
            }
        // The whole list is compared, so an extra command or a changed order fails too. Only the
        // intermediate has a release line; the published texture must outlive the pass so that
        // later ones can sample it.
        EXPECT_EQ(RecordFrame(), expected) << c.name;
        EXPECT_EQ(CommandBufferPool::OutstandingCount(), outstanding) << c.name;
        // The second row turns _K on before the draw and off after it, so nothing may remain
        // enabled once the frame is over.
        EXPECT_FALSE(Shader::IsKeywordEnabled("_K")) << c.name;
    }
}

TEST_F(RenderObjectsToTextureTest, TheTextureHoldsTheDrawnObjectsOnTransparentBlackOrTheBlitsResult) {
    // The blit covers the full texture, background included. Rotation turns orange (255, 128, 0)
    // into (128, 0, 255) and leaves transparent black as it is. Inversion gives (0, 127, 255) for
    // orange and (255, 255, 255) with alpha 0 for the background, since alpha is passed through.
    auto rotate = [](engine::Color32 c) { return engine::Color32{c.g, c.b, c.r, c.a}; };
    auto invert = [](engine::Color32 c) {
        return engine::Color32{static_cast<std::uint8_t>(255 - c.r), static_cast<std::uint8_t>(255 - c.g),
                               static_cast<std::uint8_t>(255 - c.b), c.a};
    };
    // For rows in which no object qualifies: the texture must still exist at full size, holding
    // just its clear colour.
    auto none = [](engine::Color32) { return kClear; };
    struct Case {
        const char* name;
        Json settings;
        std::function<engine::Color32(engine::Color32)> fromRaw;
    } cases[] = {
        {"no blit", Json::object(), [](engine::Color32 c) { return c; }},
        {"blit pass 0", {{"BlitMaterial", "Test/Swizzle"}, {"BlitMaterialPassIndex", 0}}, rotate},
        {"blit pass 1", {{"BlitMaterial", "Test/Swizzle"}, {"BlitMaterialPassIndex", 1}}, invert},
        {"no light mode", {{"LightMode", 0}}, none},
        {"other layers", {{"LayerMask", 1 << 4}}, none},
    };
    OrangeScene();
    for (auto& c : cases) {
        UseFeatures(Json::array({Feature(c.settings)}));
        Frame();
        // Has to follow Frame, since it reads the screen of the frame that also filled the
        // texture.
        auto reference = RawReference();
        int w = 0, h = 0;
        auto texture = TexturePixels("_MyTexture", w, h);
        ASSERT_EQ(w, kWidth) << c.name;
        ASSERT_EQ(h, kHeight) << c.name;
        int wrong = 0;
        for (std::size_t i = 0; i < texture.size(); ++i) {
            const engine::Color32 expected = c.fromRaw(reference[i]);
            // wrong++ is reached only for a bad pixel, so it counts them all while just the first
            // three are printed; the total is checked after the loop.
            if (!Near(texture[i], expected, 2) && wrong++ < 3)
                ADD_FAILURE() << c.name << ": pixel " << i % kWidth << "," << i / kWidth << " is " << texture[i] << ", expected " << expected;
        }
        EXPECT_EQ(wrong, 0) << c.name;
        // The screen is the camera's own: the feature drew into its texture only.
        EXPECT_TRUE(NearRgb(At(Pixels(), kMiddleX, kRowY), {255, 128, 0, 255})) << c.name;
        EXPECT_TRUE(NearRgb(At(Pixels(), 2, 2), {0, 0, 255, 255})) << c.name;
    }
}

TEST_F(RenderObjectsToTextureTest, TheTextureIsClearedEveryFrameAndLaterPassesOfTheCameraSampleIt) {
    UseFeatures(Json::array({Feature({{"BlitMaterial", "Test/Swizzle"}, {"BlitMaterialPassIndex", 0}})}));
    AddCamera()->backgroundColor = {0, 0, 1, 1};
    auto* cover = AddRenderer("Cover", Unlit({1, 0.5f, 0, 1}), {0, 0, 0});
    // Scaled up so that the quad is sure to cover the centre of the texture, which is the texel
    // the Show quad displays.
    cover->scale = {20, 20, 1};
    // Drawn by the transparent pass, after the feature's: the colour at the texture's centre.
    AddRenderer("Show", Material::Create(Shader::Find("Test/ShowMyTexture")), {-1.5f, 0, -1});
    Frame();
    // Orange (1, 0.5, 0) rotated by the blit: (0.5, 0, 1).
    EXPECT_TRUE(NearRgb(At(Pixels(), kLeftX, kRowY), {128, 0, 255, 255})) << At(Pixels(), kLeftX, kRowY);

    cover->position = {0, 100, 0};   // out of view: nothing is drawn into the texture now
    Frame();
    int w = 0, h = 0;
    auto texture = TexturePixels("_MyTexture", w, h);
    ASSERT_EQ(texture.size(), static_cast<std::size_t>(kWidth * kHeight));
    // Tolerance 0, so any trace of the previous frame's orange counts. The blit does not disturb
    // this, because rotating zeros gives zeros.
    EXPECT_EQ(std::count_if(texture.begin(), texture.end(), [](engine::Color32 c) { return !Near(c, kClear, 0); }), 0)
        << "first pixel " << texture[0];
    // The quad that samples the texture now shows black, so later passes see the cleared content
    // and not last frame's.
    EXPECT_TRUE(NearRgb(At(Pixels(), kLeftX, kRowY), {0, 0, 0, 255})) << At(Pixels(), kLeftX, kRowY);
}

TEST_F(RenderObjectsToTextureTest, SteadyFramesAndANewCreateAllocateNoTextures) {
    auto& renderer = UseFeatures(Json::array({Feature({{"BlitMaterial", "Test/Swizzle"}})}));
    OrangeScene();
    // Lets the temporary textures be allocated before the counters are read; from then on frames
    // must reuse them.
    for (int i = 0; i < 3; ++i) Frame();
    const auto created = pipeline().texturesCreated();
    const int live = pipeline().liveTextureCount();
    // A second Create on a running feature must not abandon the textures in use, which would show
    // up as new allocations or a higher live count.
    renderer.FindFeature<RenderObjectsToTextureFeature>()->Create();
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(pipeline().texturesCreated(), created);
    EXPECT_EQ(pipeline().liveTextureCount(), live);
}

TEST_F(RenderObjectsToTextureTest, ThePassRunsAtTheEventOfItsSettingsAheadOfTheRenderersOwnPassThere) {
    for (int event : {250, 450, 700}) {
        auto& renderer = UseFeatures(Json::array({Feature({{"RenderPassEvent", event}})}));
        auto* pass = renderer.FindFeature<RenderObjectsToTextureFeature>()->renderPass();
        AddCamera();
        Frame();
        EXPECT_EQ(pass->renderPassEvent, event);
        const auto& queue = renderer.activeRenderPassQueue();
        const auto at = std::find(queue.begin(), queue.end(), pass);
        ASSERT_NE(at, queue.end()) << event;
        // Strictly smaller in front and greater or equal behind: together these place the pass
        // first among those that share its event.
        for (auto it = queue.begin(); it != at; ++it) EXPECT_LT((*it)->renderPassEvent, event);
        for (auto it = at + 1; it != queue.end(); ++it) EXPECT_GE((*it)->renderPassEvent, event);
    }
}

TEST_F(RenderObjectsToTextureTest, CameraCleanUpWithoutABufferNamesCmd) {
    RenderObjectsToTextureFeature feature;
    feature.Create();
    try {
        // The exception has to leave this call, so the line after it is reached only when none was
        // thrown.
        feature.renderPass()->OnCameraCleanup(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(e.paramName, "cmd");
    }
}

TEST_F(RenderObjectsToTextureTest, AKeywordModeOutOfRangeStopsTheExecutionAndStillGivesTheBufferBack) {
    // No frame is rendered in this test, so the backend has to be started explicitly.
    pipeline().StartBackend();
    RenderObjectsToTextureFeature feature;
    feature.name = "ToTexture";
    // _A is valid in both modes. _B does nothing before the draw and has an undefined mode, 3,
    // after it, so the failure comes only once the first keyword and the draw have been issued.
    feature.Settings.GlobalShaderKeywords = {{"_A", false, Mode::Enable, Mode::Disable}, {"_B", false, Mode::None, static_cast<Mode>(3)}};
    feature.Create();
    ScriptableRenderer renderer("Direct");
    RenderingData data;
    data.cameraData.cameraTargetDescriptor = RenderTextureDescriptor(16, 16);
    feature.AddRenderPasses(renderer, data);
    ScriptableRenderContext context;
    ScriptableRenderContext::Recording recording;
    ScriptableRenderContext::AttachRecording(&recording);
    const int outstanding = CommandBufferPool::OutstandingCount();
    EXPECT_THROW(renderer.activeRenderPassQueue().at(0)->Execute(context, data), ArgumentOutOfRangeException);
    // The recording is a local variable, so it must be detached before it goes out of scope.
    ScriptableRenderContext::AttachRecording(nullptr);
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), outstanding);
    // Executed up to the draw; the publication and the scope's end stay unexecuted.
    const std::vector<std::string> expected = {
        "BeginSample ToTexture", "EnableKeyword _A",
        "DrawRenderers queues 0..2499 layers -1 tags SRPDefaultUnlit UniversalForward UniversalForwardOnly LightweightForward sort 59"};
    EXPECT_EQ(recording.lines, expected);
    // The keyword stays on because its Disable belongs to the part after the draw, which did not
    // get executed.
    EXPECT_TRUE(Shader::IsKeywordEnabled("_A"));
}
