/*
 * Checks a renderer feature that draws chosen objects once more with its own settings, from the
 * JSON that configures it to the pixels it leaves. UseFeatures builds a renderer from that JSON;
 * the feature's Create makes the pass, which later draws with a queue range, layer mask, tags,
 * sorting, an optional override material and global keyword switches. Recorded lines show what was
 * issued and in which order, and pixels at fixed points show what was drawn. Some settings are
 * fixed at Create and others are read when the pass executes, which decides whether a change needs
 * a new Create.
 */
#include "objects_fixture.h"

#include <algorithm>

using namespace render;
using namespace render_test;
using namespace objects_test;
using Keyword = CustomRenderObjectsPass::Settings::GlobalKeyword;
using Mode = Keyword::Mode;
using Json = nlohmann::ordered_json;

namespace {

const engine::Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlack{0, 0, 0, 255};

// One feature entry as it stands in renderer data. The name "Custom" comes back as the name of the
// profiling sample.
Json Feature(Json settings) {
    return Json{{"type", "CustomRenderObjectsFeature"}, {"name", "Custom"}, {"settings", std::move(settings)}};
}

std::vector<std::string> TagNames(const std::vector<ShaderTagId>& tags) {
    std::vector<std::string> names;
    for (auto& t : tags) names.emplace_back(t.name());
    return names;
}

}  // namespace

using CustomRenderObjectsTest = ObjectsFixture;

TEST_F(CustomRenderObjectsTest, SettingsFromRendererDataPlaceThePassAndAskForItsInputs) {
    // The place of the pass is its event plus the offset: 300 without settings, 300 + 5 = 305, and
    // 450 - 1 = 449. The input value is passed on unchanged.
    struct Case {
        Json settings;
        int event;
        int input;
    } cases[] = {
        {Json::object(), 300, 0},
        {{{"eventOffset", 5}}, 305, 0},
        {{{"RenderPassEvent", 450}, {"eventOffset", -1}}, 449, 0},
        {{{"RenderPassInput", 5}}, 300, 5},
    };
    for (auto& c : cases) {
        auto& renderer = UseFeatures(Json::array({Feature(c.settings)}));
        auto* feature = renderer.FindFeature<CustomRenderObjectsFeature>();
        ASSERT_TRUE(feature && feature->renderPass()) << c.settings;
        EXPECT_EQ(feature->renderPass()->renderPassEvent, c.event) << c.settings;
        EXPECT_EQ(static_cast<int>(feature->renderPass()->input), c.input) << c.settings;
        EXPECT_EQ(feature->renderPass()->profilingSampler->name(), "Custom");
    }
}

TEST_F(CustomRenderObjectsTest, SettingsOfTheWrongShapeRefuseTheRendererData) {
    // Each value has the wrong JSON type for its field: text for a mask, text for a list of tags,
    // text for a keyword mode and a number for a material.
    for (Json settings : {Json{{"LayerMask", "everything"}}, Json{{"LightModeTags", "UniversalForward"}},
                          Json{{"GlobalShaderKeywords", Json::array({Json{{"BeforeRenderMode", "on"}}})}},
                          Json{{"Material", 12}}}) {
        try {
            UseFeatures(Json::array({Feature(settings)}));
            ADD_FAILURE() << "accepted " << settings;
        } catch (const std::runtime_error& e) {
            // The message has to name the feature type, so that the entry can be found among
            // others in the renderer data.
            EXPECT_NE(std::string(e.what()).find("CustomRenderObjectsFeature"), std::string::npos) << e.what();
        }
    }
}

TEST_F(CustomRenderObjectsTest, LightModeTagsSkipEmptyAndBlankEntriesAndKeepTheirOrder) {
    // An absent key keeps the two default tags, whereas an empty array gives no tags at all. Null
    // entries and those made of blanks, tabs or line breaks are skipped.
    struct Case {
        Json tags;   // null: the key is absent
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, {"UniversalForward", "SRPDefaultUnlit"}},
        {Json::array({"", "   ", "UniversalForward"}), {"UniversalForward"}},
        {Json::array({"DepthOnly", nullptr, "\t\n", "SRPDefaultUnlit"}), {"DepthOnly", "SRPDefaultUnlit"}},
        {Json::array(), {}},
    };
    for (auto& c : cases) {
        CustomRenderObjectsPass::Settings settings;
        Json json = Json::object();
        if (!c.tags.is_null()) json["LightModeTags"] = c.tags;
        settings.Read(json);
        EXPECT_EQ(TagNames(settings.GetLightModeShaderTags()), c.expected) << json;
    }
}

TEST_F(CustomRenderObjectsTest, MoreUsableLightModeTagsThanADrawTakesAreRefusedWhenTheSettingsLoad) {
    // The two blank entries do not count: these 18 entries hold 16 usable tags and load, and one
    // more usable tag makes 17.
    Json sixteen = Json::array({"", "   "});
    for (int i = 0; i < 16; ++i) sixteen.push_back("Tag" + std::to_string(i));
    auto& renderer = UseFeatures(Json::array({Feature({{"LightModeTags", sixteen}})}));
    EXPECT_EQ(renderer.FindFeature<CustomRenderObjectsFeature>()->Settings.GetLightModeShaderTags().size(), 16u);
    Json seventeen = sixteen;
    seventeen.push_back("Tag16");
    try {
        UseFeatures(Json::array({Feature({{"LightModeTags", seventeen}})}));
        ADD_FAILURE() << "17 tags loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("field 'LightModeTags': 17 usable tags, at most 16"), std::string::npos) << e.what();
    }
}

TEST_F(CustomRenderObjectsTest, TheQueueRangeLayerMaskAndSortingOfRendererDataReachTheDraw) {
    UseFeatures(Json::array({Feature({{"RenderQueueLowerBound", 2000},
                                      {"RenderQueueUpperBound", 2100},
                                      {"LayerMask", 3},
                                      {"SortingCriteria", 23},
                                      {"Material", {{"shader", "Quorv/Unlit"}, {"properties", {{"_BaseColor", {0, 1, 0, 1}}}}}}})}));
    // Queue 2000 lies inside 2000..2100 and turns green; 1000 and 2400 lie outside and keep their
    // red. Layer mask 3 has bits 0 and 1 set, so it admits layers 0 and 1.
    AddCamera();
    AddRenderer("Queue 1000", Unlit({1, 0, 0, 1}), {-1.5f, 0, 0})->renderQueue = 1000;
    AddRenderer("Queue 2000", Unlit({1, 0, 0, 1}), {0, 0, 0})->renderQueue = 2000;
    AddRenderer("Queue 2400", Unlit({1, 0, 0, 1}), {1.5f, 0, 0})->renderQueue = 2400;
    const auto lines = RecordFrame();
    // Searched for among the recorded lines, since the renderer's own draws may stand there as
    // well.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "DrawRenderers queues 2000..2100 layers 3 tags UniversalForward SRPDefaultUnlit sort 23 override Quorv/Unlit pass -1"),
              lines.end());
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, kLeftX, kRowY), kRed)) << At(p, kLeftX, kRowY);
    EXPECT_TRUE(Near(At(p, kMiddleX, kRowY), kGreen)) << At(p, kMiddleX, kRowY);
    EXPECT_TRUE(Near(At(p, kRightX, kRowY), kRed)) << At(p, kRightX, kRowY);
}

TEST_F(CustomRenderObjectsTest, DefaultSettingsDrawQueuesUpTo2499RightAfterOpaquesAndReturnTheirBuffer) {
    UseFeatures(Json::array({Feature({{"GlobalShaderKeywords", Json::array({{{"Name", "_K"}, {"BeforeRenderMode", 1}, {"AfterRenderMode", 2}}})}})}));
    AddCamera();
    const int outstanding = CommandBufferPool::OutstandingCount();
    auto lines = RecordFrame(true);
    // The opaque draw reaches queue 2500, the feature's draw stops at 2499 and the transparent
    // draw starts at 2501; the feature's commands stand between the other two. Modes 1 and 2 from
    // the settings appear as the enable before its draw and the disable after it.
    const std::vector<std::string> expected = {
        "DrawRenderers queues 0..2500 layers -1 tags SRPDefaultUnlit UniversalForward UniversalForwardOnly sort 59",
        "BeginSample Custom",
        "EnableKeyword _K",
        "DrawRenderers queues 0..2499 layers -1 tags UniversalForward SRPDefaultUnlit sort 59",
        "DisableKeyword _K",
        "EndSample Custom",
        "DrawRenderers queues 2501..5000 layers -1 tags SRPDefaultUnlit UniversalForward UniversalForwardOnly sort 23",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), outstanding);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_K"));
}

TEST_F(CustomRenderObjectsTest, AnOverrideMaterialRedrawsOpaqueObjectsAndLeavesQueue2500AndTransparentsAlone) {
    UseFeatures(Json::array({Feature({{"Material", {{"shader", "Quorv/Unlit"}, {"properties", {{"_BaseColor", {0, 1, 0, 1}}}}}}})}));
    AddCamera();
    // Drawn whatever its rendering layers and motion vectors: the pass filters on neither.
    auto* opaque = AddRenderer("Opaque", Unlit({1, 0, 0, 1}), {-1.5f, 0, 0});
    opaque->renderingLayerMask = 1u << 31;
    opaque->motionVectors = true;
    // Queue 2500 belongs to the opaque draw, 0..2500, but is one past the feature's 2499, so the
    // object stays red.
    AddRenderer("Queue2500", Unlit({1, 0, 0, 1}), {0, 0, 0})->renderQueue = 2500;
    AddRenderer("Transparent", Unlit({0, 0, 1, 0.5f}, "Quorv/UnlitTransparent"), {1.5f, 0, 0});
    Frame();
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, kLeftX, kRowY), kGreen)) << At(p, kLeftX, kRowY);
    EXPECT_TRUE(Near(At(p, kMiddleX, kRowY), kRed)) << At(p, kMiddleX, kRowY);
    // Half blue over the black background; over green it would have been (0, 128, 128).
    EXPECT_TRUE(NearRgb(At(p, kRightX, kRowY), {0, 0, 128, 255})) << At(p, kRightX, kRowY);
}

TEST_F(CustomRenderObjectsTest, KeywordSwitchesHoldDuringTheDrawAndAfterItAsTheirModesSay) {
    // The feature draws shader passes tagged TestProbe, so the left object shows the keyword's
    // state during its draw and the right one the state it leaves behind.
    auto& renderer = UseFeatures(Json::array({Feature({{"LightModeTags", {"TestProbe"}}})}));
    auto* feature = renderer.FindFeature<CustomRenderObjectsFeature>();
    AddCamera();
    // Left: drawn only by the feature's pass. Right: drawn later by the transparent pass.
    AddRenderer("Probe", Material::Create(Shader::Find("Test/KeywordProbe")), {-1.5f, 0, 0});
    AddRenderer("Later", Material::Create(Shader::Find("Test/KeywordUnlit")), {1.5f, 0, 0});
    // An entry gives the name, whether it is disabled, the mode before the draw and the mode after
    // it. In the last case Enable is followed by Disable before the draw, which gives red; after
    // the draw the first entry enables again and None changes nothing, so the right object is
    // green.
    struct Case {
        const char* name;
        std::vector<Keyword> keywords;
        engine::Color32 during, later;
        bool onAfterFrame;
    } cases[] = {
        {"on for the draw", {{"_TEST_GREEN", false, Mode::Enable, Mode::Disable}}, kGreen, kRed, false},
        {"disabled entry", {{"_TEST_GREEN", true, Mode::Enable, Mode::Enable}}, kRed, kRed, false},
        {"on after the draw", {{"_TEST_GREEN", false, Mode::None, Mode::Enable}}, kRed, kGreen, true},
        {"left on", {{"_TEST_GREEN", false, Mode::Enable, Mode::None}}, kGreen, kGreen, true},
        {"last entry wins", {{"_TEST_GREEN", false, Mode::Enable, Mode::Enable}, {"_TEST_GREEN", false, Mode::Disable, Mode::None}},
         kRed, kGreen, true},
    };
    for (auto& c : cases) {
        // Global keywords outlive a frame; without the reset, a case that leaves one on would
        // colour the next.
        Shader::ResetGlobalsForTesting();
        feature->Settings.GlobalShaderKeywords = c.keywords;   // read at every execution
        Frame();
        auto p = Pixels();
        EXPECT_TRUE(Near(At(p, kLeftX, kRowY), c.during)) << c.name << ": " << At(p, kLeftX, kRowY);
        EXPECT_TRUE(Near(At(p, kRightX, kRowY), c.later)) << c.name << ": " << At(p, kRightX, kRowY);
        EXPECT_EQ(Shader::IsKeywordEnabled("_TEST_GREEN"), c.onAfterFrame) << c.name;
    }
}

TEST_F(CustomRenderObjectsTest, TheLayerMaskIsFixedAtCreateWhileTheMaterialIsReadEveryFrame) {
    auto& renderer = UseFeatures(Json::array({Feature({{"LayerMask", 1 << 2},
                                                       {"Material", {{"shader", "Quorv/Unlit"}, {"properties", {{"_BaseColor", {0, 1, 0, 1}}}}}}})}));
    auto* feature = renderer.FindFeature<CustomRenderObjectsFeature>();
    AddCamera();
    AddRenderer("OnLayer2", Unlit({1, 0, 0, 1}), {0, 0, 0}, BuiltinMesh::Quad, 2);
    auto middle = [&] {
        Frame();
        return At(Pixels(), kMiddleX, kRowY);
    };
    EXPECT_TRUE(Near(middle(), kGreen));
    // A mask of 0 admits no layer, yet the pass goes on with the one it took at Create: 1 << 2 =
    // 4, which is layer 2 alone.
    feature->Settings.LayerMask = LayerMask::FromInt(0);
    EXPECT_TRUE(Near(middle(), kGreen)) << "the mask changed before a new create";
    feature->Settings.Material = Unlit({0, 0, 1, 1});
    EXPECT_TRUE(Near(middle(), {0, 0, 255, 255})) << "the material is read at every execution";
    feature->Create();
    // The blue material is still set, but the object no longer passes the mask, so the red of the
    // ordinary draw shows.
    EXPECT_TRUE(Near(middle(), kRed)) << "after a new create the mask excludes layer 2";
}

TEST_F(CustomRenderObjectsTest, AnOverridePassIndexDrawsThatPassWhateverTheTags) {
    // The built-in unlit shader's pass 2 ("DepthOnly") writes zero colour.
    UseFeatures(Json::array({Feature({{"Material", "Quorv/Unlit"}, {"MaterialPassIndex", 2}, {"LightModeTags", {"NoSuchLightMode"}}})}));
    // A blue background tells the black written by the override pass from a pixel where nothing
    // was drawn.
    AddCamera()->backgroundColor = {0, 0, 1, 1};
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0});
    Frame();
    auto p = Pixels();
    // The object turns black although the tag does not match its shader: a given pass index takes
    // the place of the tag match.
    EXPECT_TRUE(NearRgb(At(p, kMiddleX, kRowY), kBlack)) << At(p, kMiddleX, kRowY);
    EXPECT_TRUE(Near(At(p, 2, 2), {0, 0, 255, 255})) << At(p, 2, 2);
}

TEST_F(CustomRenderObjectsTest, AKeywordModeOutOfRangeStopsAtItsEntryAndStillGivesTheBufferBack) {
    pipeline().StartBackend();
    // A mode out of range throws at the entry that holds it. Before the draw, the sample start and
    // the enabling of _A have not reached the context yet, so nothing is executed and _A stays
    // off. After the draw they have been executed, but the disabling of _A has not, so _A stays
    // on.
    struct Case {
        const char* name;
        std::vector<Keyword> keywords;
        std::vector<std::string> executed;
        bool onAfter;
    } cases[] = {
        {"before the draw",
         {{"_A", false, Mode::Enable, Mode::None}, {"_B", false, static_cast<Mode>(3), Mode::None}},
         {},
         false},
        {"after the draw",
         {{"_A", false, Mode::Enable, Mode::Disable}, {"_B", false, Mode::None, static_cast<Mode>(-1)}},
         {"BeginSample Custom", "EnableKeyword _A", "DrawRenderers queues 0..2499 layers -1 tags UniversalForward SRPDefaultUnlit sort 59"},
         true},
        {"a disabled entry is not checked",
         {{"_A", false, Mode::Enable, Mode::Disable}, {"_B", true, static_cast<Mode>(9), static_cast<Mode>(9)}},
         {"BeginSample Custom", "EnableKeyword _A", "DrawRenderers queues 0..2499 layers -1 tags UniversalForward SRPDefaultUnlit sort 59",
          "DisableKeyword _A", "EndSample Custom"},
         false},
    };
    for (auto& c : cases) {
        Shader::ResetGlobalsForTesting();
        CustomRenderObjectsFeature feature;
        feature.name = "Custom";
        feature.Settings.GlobalShaderKeywords = c.keywords;
        // Create makes the pass, so the name and the settings are put in place before it, and
        // AddRenderPasses comes after it.
        feature.Create();
        ScriptableRenderer renderer("Direct");
        RenderingData data;
        feature.AddRenderPasses(renderer, data);
        ASSERT_EQ(renderer.activeRenderPassQueue().size(), 1u);
        ScriptableRenderContext context;
        ScriptableRenderContext::Recording recording;
        ScriptableRenderContext::AttachRecording(&recording);
        const int outstanding = CommandBufferPool::OutstandingCount();
        bool threw = false;
        try {
            renderer.activeRenderPassQueue()[0]->Execute(context, data);
        } catch (const ArgumentOutOfRangeException&) {
            threw = true;
        }
        // Reached on both paths because the exception is caught above; the recording is a local
        // and must not stay attached past its lifetime.
        ScriptableRenderContext::AttachRecording(nullptr);
        // A list without the closing EndSample marks a case that has to throw: the first two do,
        // the third does not.
        EXPECT_EQ(threw, c.executed.empty() || c.executed.back() != "EndSample Custom") << c.name;
        EXPECT_EQ(recording.lines, c.executed) << c.name;
        EXPECT_EQ(CommandBufferPool::OutstandingCount(), outstanding) << c.name;
        EXPECT_EQ(Shader::IsKeywordEnabled("_A"), c.onAfter) << c.name;
    }
}

TEST_F(CustomRenderObjectsTest, AFailingPassLeavesTheDrawsBeforeItOnScreenAndTheNextFrameDrawsAgain) {
    auto& renderer = UseFeatures(Json::array({Feature({{"Material", {{"shader", "Quorv/Unlit"}, {"properties", {{"_BaseColor", {0, 1, 0, 1}}}}}}})}));
    auto* feature = renderer.FindFeature<CustomRenderObjectsFeature>();
    AddCamera();
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0});
    // Mode 4 is out of range, so the pass throws before its own draw.
    feature->Settings.GlobalShaderKeywords = {{"_A", false, static_cast<Mode>(4), Mode::None}};
    const int outstanding = CommandBufferPool::OutstandingCount();
    // The exception does not leave the frame, and the pooled buffer has been returned by the time
    // it ends.
    Frame();
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), outstanding);
    EXPECT_TRUE(Near(At(Pixels(), kMiddleX, kRowY), kRed)) << "the opaque draw before the failing pass is shown";
    // The keyword list is read at execution, so clearing it is enough: the same feature draws
    // green in the next frame without a new Create.
    feature->Settings.GlobalShaderKeywords.clear();
    Frame();
    EXPECT_TRUE(Near(At(Pixels(), kMiddleX, kRowY), kGreen));
}
