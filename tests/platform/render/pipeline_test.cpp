/*
 * Renders whole frames of small scenes and checks what comes out: pixels read back, log messages,
 * profiler counters, the pass queue and files on disk. A test builds its scene with the fixture's
 * helpers, calls Frame() and then reads Pixels() or a named texture. Tests that need to act in
 * mid-frame call AddPass, which hooks a LambdaFeature into a renderer built from JSON and returns
 * a LambdaPass whose functions the pipeline calls during Frame(). Those functions mostly capture
 * the test's locals by reference, so the locals must still be alive at the last Frame() that runs
 * them. Producers, keywords and the feature registry are reached through static calls, so a test
 * takes back what it switched on there.
 */
#include "render_fixture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/file.h"
#include "support/log_capture.h"

using namespace render;
using namespace render_test;

TEST_F(RenderFixture, AQuadInFrontOfTheCameraIsDrawnInItsColour) {
    AddCamera();
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0}, BuiltinMesh::Quad);
    Frame();
    auto p = Pixels();
    // The centre shows the quad; pixel (1, 1) lies outside it and must keep the black background,
    // so a quad that flooded the whole view would fail.
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {255, 0, 0, 255})) << At(p, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(At(p, 1, 1), {0, 0, 0, 255})) << At(p, 1, 1);
}

namespace {

// A feature with one pass whose body a test chooses, so tests drive the pipeline's
// operations as a renderer feature would.
class LambdaPass final : public ScriptableRenderPass {
public:
    // Each function may stay empty and is then skipped, because calling an empty std::function
    // throws. A test can assign a new body between two frames to change what the same pass does.
    std::function<void(ScriptableRenderContext&, RenderingData&)> body;
    std::function<void(CommandBuffer&, RenderingData&)> setup;
    std::function<void(CommandBuffer*)> cleanup;
    void OnCameraSetup(CommandBuffer& cmd, RenderingData& data) override {
        if (setup) setup(cmd, data);
    }
    void Execute(ScriptableRenderContext& context, RenderingData& data) override {
        if (body) body(context, data);
    }
    void OnCameraCleanup(CommandBuffer* cmd) override {
        if (cleanup) cleanup(cmd);
    }
};

class LambdaFeature final : public ScriptableRendererFeature {
public:
    // The feature owns the passes, while the renderer is handed raw pointers. Holding them through
    // unique_ptr keeps their addresses fixed when the vector grows, so references from earlier
    // AddPass calls stay valid.
    std::vector<std::unique_ptr<LambdaPass>> passes;
    void Create() override {}
    void AddRenderPasses(ScriptableRenderer& renderer, RenderingData&) override {
        // Passes are queued in the order they were added, which is what decides between two passes
        // of the same event.
        for (auto& p : passes) renderer.EnqueuePass(p.get());
    }
};

// A shader whose only pass has a light mode the renderer's own passes never draw, so only a
// test's DrawRenderers draws it.
ShaderPtr TagOnlyShader() {
    // Parsed on the first call and shared afterwards. Colours therefore belong on the materials
    // made from it; one that sets none draws in the white default of _BaseColor.
    static ShaderPtr shader = Shader::FromJson(nlohmann::ordered_json::parse(R"({
      "name": "Test/TagOnly", "properties": {"_BaseColor": [1, 1, 1, 1]},
      "passes": [{"tags": {"LightMode": "TestTag"},
        "vertex": "void main() { gl_Position = _ViewProjMatrix * (_ObjectToWorld * vec4(_Position, 1.0)); }",
        "fragment": "uniform vec4 _BaseColor; out vec4 color; void main() { color = _BaseColor; }"}]})"));
    return shader;
}

}  // namespace

class PipelineTest : public RenderFixture {
protected:
    // The event is a plain int, so a caller can place a pass between the named events, as in
    // BeforeRenderingOpaques - 1.
    LambdaPass& AddPass(int event) {
        // The feature is attached on the first pass, so feature_ and renderer_ stay null in a test
        // that never calls AddPass.
        if (!feature_) AttachFeature(std::make_unique<LambdaFeature>());
        feature_->passes.push_back(std::make_unique<LambdaPass>());
        feature_->passes.back()->renderPassEvent = event;
        return *feature_->passes.back();
    }
    // A pass that blits the camera's target onto itself through `material`.
    LambdaPass& AddBlitPass(int event, const MaterialPtr& material) {
        LambdaPass& pass = AddPass(event);
        // The material is captured by value: the copied pointer keeps it alive until the pass
        // runs, even if the caller's own pointer is gone by then.
        pass.body = [material](ScriptableRenderContext& context, RenderingData&) {
            CommandBuffer* cmd = CommandBufferPool::Get();
            cmd->Blit(RenderTargetIdentifier::CameraTarget(), RenderTargetIdentifier::CameraTarget(), material, 0);
            context.ExecuteCommandBuffer(cmd);
            // The buffer goes back to the pool only after it has been executed. Each Get needs its
            // Release, or the pool's outstanding count stays above zero.
            CommandBufferPool::Release(cmd);
        };
        return pass;
    }
    void AttachFeature(std::unique_ptr<LambdaFeature> f) {
        // Renderer data is the way features reach a renderer: register the instance's type
        // under a name whose factory hands out this very feature once.
        static LambdaFeature* pending = nullptr;
        // Ownership is parked in the static until the factory takes it. The exchange leaves null
        // behind, so a second call of the factory yields an empty pointer instead of a second
        // owner of the same feature.
        pending = f.release();
        RendererFeatureRegistry::Register("LambdaFeature", typeid(LambdaFeature), [] {
            return std::unique_ptr<ScriptableRendererFeature>(std::exchange(pending, nullptr));
        });
        // The type in the JSON must match the name registered above, since that is how the factory
        // is found. The name "Test" turns up in the renderer's warnings.
        renderer_ = &pipeline().AddRenderer(ScriptableRenderer::FromJson(
            nlohmann::ordered_json::parse(R"({"name": "Test", "features": [{"type": "LambdaFeature", "name": "Lambda"}]})")));
        // Ownership went out through the factory's unique_ptr, so feature_ merely borrows the
        // feature from then on.
        feature_ = renderer_->FindFeature<LambdaFeature>();
    }
    LambdaFeature* feature_ = nullptr;
    ScriptableRenderer* renderer_ = nullptr;
};

TEST_F(PipelineTest, NothingIsRenderedWithoutAPresenter) {
    pipeline().RemovePresenter(presenter_);
    AddCamera();
    // The count is compared with this starting value, so frames rendered earlier do not matter.
    const auto rendered = pipeline().renderedFrameCount();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(pipeline().renderedFrameCount(), rendered);
    // A skipped frame must not publish counters either: the draw call counter does not even exist
    // yet.
    EXPECT_FALSE(engine::ProfilerCounters::Exists(engine::ProfilerCategory::Render, "Draw Calls Count"));
    // The new presenter is stored in the fixture's member, which would otherwise still name the
    // one removed above.
    presenter_ = pipeline().AddPresenter("test");
    Frame();
    EXPECT_EQ(pipeline().renderedFrameCount(), rendered + 1);
}

TEST_F(PipelineTest, WithoutACameraTheFrameIsBlackUnderTheUiPass) {
    const int token = engine::ScreenSpaceProducers::Add([](engine::DrawList2D& list, int w, int) {
        list.AddRect(0, 0, static_cast<float>(w) / 2, 8, {255, 255, 255, 128});   // top-left band, half transparent
    });
    Frame();
    // The producer is registered outside the pipeline object and would go on drawing into later
    // frames, so it is removed before any check runs.
    engine::ScreenSpaceProducers::Remove(token);
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, 2, 2), {128, 128, 128, 255})) << At(p, 2, 2);   // white at 50 % over black
    EXPECT_TRUE(Near(At(p, kWidth - 2, 2), {0, 0, 0, 255})) << At(p, kWidth - 2, 2);
    // The band is 8 pixels high and starts at the top, so this lower-left pixel must be black.
    // With the image upside down the band would show here instead.
    EXPECT_TRUE(Near(At(p, 2, kHeight - 2), {0, 0, 0, 255})) << At(p, 2, kHeight - 2);
}

TEST_F(PipelineTest, TheNearerOpaqueObjectHidesTheFartherAndTransparentOnesBlendOverThem) {
    AddCamera();
    // The near quad is made first so that it is also drawn first: only the depth test keeps
    // the far one, which fills the whole view behind it, from covering it.
    AddRenderer("Near red", Unlit({1, 0, 0, 1}), {0, 0, 0})->scale = {2, 2, 1};
    // Smaller z is nearer to the camera here: the glass at -1 is in front of the red quad at 0,
    // and this one at 2 is behind both.
    AddRenderer("Far green", Unlit({0, 1, 0, 1}), {0, 0, 2})->scale = {40, 40, 1};
    // Half opacity gives 0.5 * 255 = 127.5 in both red and blue, hence the 128 expected at the
    // centre and the wider tolerance of 4 for rounding.
    auto glass = Unlit({0, 0, 1, 0.5f}, "Quorv/UnlitTransparent");
    AddRenderer("Glass", glass, {0, 0, -1}, BuiltinMesh::Quad)->scale = {0.5f, 0.5f, 1};
    Frame();
    auto p = Pixels();
    // The glass covers the centre: blue at half over red.
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {128, 0, 128, 255}, 4)) << At(p, kWidth / 2, kHeight / 2);
    // Beside the glass the red quad is in front of the green one; farther out only green.
    EXPECT_TRUE(Near(At(p, kWidth / 2 + 5, kHeight / 2), {255, 0, 0, 255})) << At(p, kWidth / 2 + 5, kHeight / 2);
    // The sample points straddle the edges. The glass reaches 0.25 units from the centre and the
    // red quad 1 unit, so 5 pixels out is past the glass but still on red, and 15 pixels out is
    // past both.
    EXPECT_TRUE(Near(At(p, kWidth / 2 + 15, kHeight / 2), {0, 255, 0, 255})) << At(p, kWidth / 2 + 15, kHeight / 2);
}

TEST_F(PipelineTest, AnOverlayCameraDrawsOverItsBaseCameraWithoutClearingIt) {
    auto* base = AddCamera();
    AddRenderer("Wide red", Unlit({1, 0, 0, 1}), {0, 0, 0})->scale = {20, 20, 1};
    auto* overlay = AddCamera("Overlay", "Untagged");
    overlay->renderType = CameraRenderType::Overlay;
    // The two masks share no layer: the base camera sees layer 0 with the red quad, the overlay
    // sees layer 5 with the blue one. So blue in the image can come from the overlay alone.
    overlay->cullingMask = LayerMask{1 << 5};
    // The base camera refers to its overlay by name, so this must match the name given to
    // AddCamera above.
    base->stack = {"Overlay"};
    base->cullingMask = LayerMask{1 << 0};
    auto* small = AddRenderer("Small blue", Unlit({0, 0, 1, 1}), {0, 0, 3}, BuiltinMesh::Quad, 5);
    small->scale = {0.5f, 0.5f, 1};
    Frame();
    auto p = Pixels();
    // The blue quad is behind the red one in the world, but the overlay clears depth first.
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {0, 0, 255, 255})) << At(p, kWidth / 2, kHeight / 2);
    // The corner is outside the blue quad. Red there shows that the overlay kept the base camera's
    // colour; clearing it would have left the background.
    EXPECT_TRUE(Near(At(p, 2, 2), {255, 0, 0, 255})) << At(p, 2, 2);
}

TEST_F(PipelineTest, PassesRunByEventStablyAndBeforeTheRenderersOwnPassesAtTheSameEvent) {
    std::vector<std::string> order;
    // The passes are added out of event order on purpose: "late" comes first and "early" last. A
    // queue that merely kept the order of adding would fail.
    auto& late = AddPass(RenderPassEvent::BeforeRenderingPostProcessing);
    auto& first = AddPass(RenderPassEvent::AfterRenderingOpaques);
    auto& second = AddPass(RenderPassEvent::AfterRenderingOpaques);
    auto& early = AddPass(RenderPassEvent::AfterRenderingPrePasses);
    late.body = [&](auto&, auto&) { order.push_back("late"); };
    first.body = [&](auto&, auto&) { order.push_back("first"); };
    second.body = [&](auto&, auto&) { order.push_back("second"); };
    early.body = [&](auto&, auto&) { order.push_back("early"); };
    AddCamera()->clearFlags = CameraClearFlags::Skybox;   // so the skybox pass is queued too
    Frame();
    // Four of the nine passes are the test's, the other five the renderer's own. The check is an
    // assertion because index 6 is read below.
    ASSERT_EQ(renderer_->activeRenderPassQueue().size(), 9u);
    std::vector<int> events;
    for (auto* p : renderer_->activeRenderPassQueue()) events.push_back(p->renderPassEvent);
    // The two entries at 300 are "first" and "second", which share an event and must keep the
    // order they were added in. Of the two at 550 one is "late" and the other belongs to the
    // renderer.
    EXPECT_EQ(events, (std::vector<int>{200, 250, 300, 300, 350, 450, 550, 550, 1000}));
    EXPECT_EQ(renderer_->activeRenderPassQueue()[6], &late);   // ahead of "Post Processing" at 550
    EXPECT_EQ(order, (std::vector<std::string>{"early", "first", "second", "late"}));
}

TEST_F(PipelineTest, FilteringSettingsChooseTheRenderersDrawn) {
    struct Case {
        const char* what;
        int queue, layer;
        std::uint32_t renderingLayers;
        bool motion;
        FilteringSettings filter;
        bool drawn;
    };
    // The bounds are inclusive: queue 2499 is drawn and 2500 is not.
    FilteringSettings opaque(RenderQueueRange{0, 2499});
    FilteringSettings layer3(RenderQueueRange::all(), LayerMask{1 << 3});
    // The rendering layers match when the two masks share a bit. Against the filter's 2, a
    // renderer with 3 passes (3 & 2 = 2) and one with 1 does not (1 & 2 = 0). The default layer
    // mask lets layer 0 through, as the first of these cases shows.
    FilteringSettings renderingLayer2(RenderQueueRange::all(), LayerMask{}, 2);
    FilteringSettings noMotion;
    noMotion.excludeMotionVectorObjects = true;
    const Case cases[] = {
        {"queue at the upper bound", 2499, 0, 1, false, opaque, true},
        {"queue past the upper bound", 2500, 0, 1, false, opaque, false},
        {"layer in the mask", 2000, 3, 1, false, layer3, true},
        {"layer outside the mask", 2000, 4, 1, false, layer3, false},
        {"rendering layer shared", 2000, 0, 3, false, renderingLayer2, true},
        {"rendering layer not shared", 2000, 0, 1, false, renderingLayer2, false},
        {"motion vectors excluded", 2000, 0, 1, true, noMotion, false},
        {"no motion vectors", 2000, 0, 1, false, noMotion, true},
    };
    auto& pass = AddPass(RenderPassEvent::AfterRenderingOpaques);
    AddCamera();
    // None of the renderer's own passes draws this shader, so white at the centre can come from
    // nothing but the pass under test.
    auto material = Material::Create(TagOnlyShader());
    auto* r = AddRenderer("Subject", material, {0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same renderer serves all the cases, so every property the filters look at is set
        // again each time; otherwise a value from the case before would leak into this one.
        r->renderQueue = c.queue;
        r->gameObject()->layer = c.layer;
        r->renderingLayerMask = c.renderingLayers;
        r->motionVectors = c.motion;
        // The body refers to the current case by reference, so it is replaced in each round before
        // Frame() runs it.
        pass.body = [&](ScriptableRenderContext& context, RenderingData& data) {
            context.DrawRenderers(data.cullResults, DrawingSettings(ShaderTagId("TestTag"), SortingSettings(SortingCriteria::CommonOpaque)), c.filter);
        };
        Frame();
        const bool white = Near(At(Pixels(), kWidth / 2, kHeight / 2), {255, 255, 255, 255});
        EXPECT_EQ(white, c.drawn);
    }
}

TEST_F(PipelineTest, TagsOverrideMaterialAndPassIndexChooseTheShaderPassesDrawn) {
    auto& pass = AddPass(RenderPassEvent::AfterRenderingOpaques);
    AddCamera();
    auto own = Material::Create(TagOnlyShader());
    // Green stands for the renderer's own material, red for the override and black for no draw, so
    // the centre pixel tells which of the three happened.
    own->SetColor("_BaseColor", {0, 1, 0, 1});
    AddRenderer("Subject", own, {0, 0, 0});
    auto red = Unlit({1, 0, 0, 1});   // its pass 0 is "SRPDefaultUnlit"
    struct Case {
        const char* what;
        std::vector<std::string> tags;
        MaterialPtr override;
        int passIndex;
        engine::Color32 centre;
    };
    // The pass index counts only together with an override. Without one the tags decide alone: the
    // second case has index 0 and the material does have a pass 0, yet nothing is drawn. With an
    // override, 0 or more picks the pass directly and ignores the tags, an index past the end
    // draws nothing, and -1 goes back to choosing by tag.
    const Case cases[] = {
        {"the renderer's pass of the tag", {"TestTag"}, nullptr, 0, {0, 255, 0, 255}},
        {"no pass of the tag: nothing", {"UniversalForward"}, nullptr, 0, {0, 0, 0, 255}},
        {"override pass 0 whatever the tag", {"TestTag"}, red, 0, {255, 0, 0, 255}},
        {"override past its last pass: nothing", {"TestTag"}, red, 7, {0, 0, 0, 255}},
        {"override pass chosen by tag", {"SRPDefaultUnlit"}, red, -1, {255, 0, 0, 255}},
        {"override without a pass of the tag", {"TestTag"}, red, -1, {0, 0, 0, 255}},
        {"no tags: nothing", {}, nullptr, 0, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pass.body = [&](ScriptableRenderContext& context, RenderingData& data) {
            DrawingSettings drawing;
            // Tags are stored by position. For the case with no tags the loop does not run, and
            // the settings keep no pass name to match.
            for (std::size_t i = 0; i < c.tags.size(); ++i) drawing.SetShaderPassName(static_cast<int>(i), ShaderTagId(c.tags[i]));
            drawing.overrideMaterial = c.override;
            drawing.overrideMaterialPassIndex = c.passIndex;
            context.DrawRenderers(data.cullResults, drawing, FilteringSettings(RenderQueueRange::all()));
        };
        Frame();
        EXPECT_TRUE(Near(At(Pixels(), kWidth / 2, kHeight / 2), c.centre)) << At(Pixels(), kWidth / 2, kHeight / 2);
    }
}

TEST_F(PipelineTest, GlobalKeywordsSwitchedAroundADrawSelectTheShaderVariant) {
    // After the renderer's own transparent pass, which draws the emitter too (keyword off,
    // black): this pass's draw is the last word on the centre pixel.
    auto& pass = AddPass(RenderPassEvent::AfterRenderingTransparents);
    AddCamera();
    auto lit = Material::Create(Shader::Find("Quorv/Lit"));
    // A black base colour leaves the emission as the only source of green, so the centre pixel
    // shows which shader variant was used.
    lit->SetColor("_BaseColor", {0, 0, 0, 1});
    lit->SetColor("_EmissionColor", {0, 1, 0, 1});
    // Queue 2600 lies in the range 2501 to 5000 that the pass filters for.
    AddRenderer("Emitter", lit, {0, 0, 0})->renderQueue = 2600;
    pass.body = [&](ScriptableRenderContext& context, RenderingData& data) {
        CommandBuffer* cmd = CommandBufferPool::Get();
        cmd->EnableShaderKeyword("_EMISSION");
        // A command buffer only records. It has to be executed here, before DrawRenderers, for the
        // keyword to be on when the variant is chosen.
        context.ExecuteCommandBuffer(cmd);
        // Without the Clear, the second execute below would replay the enable command as well.
        cmd->Clear();
        EXPECT_TRUE(Shader::IsKeywordEnabled("_EMISSION"));
        context.DrawRenderers(data.cullResults, DrawingSettings(ShaderTagId("UniversalForward"), SortingSettings()),
                              FilteringSettings(RenderQueueRange{2501, 5000}));
        // The keyword is global, so leaving it on would change the draws of later frames,
        // including the second one of this test.
        cmd->DisableShaderKeyword("_EMISSION");
        context.ExecuteCommandBuffer(cmd);
        CommandBufferPool::Release(cmd);
    };
    Frame();
    EXPECT_TRUE(Near(At(Pixels(), kWidth / 2, kHeight / 2), {0, 255, 0, 255}, 4)) << At(Pixels(), kWidth / 2, kHeight / 2);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_EMISSION"));
    // Zero outstanding buffers means that the Get in the pass was matched by its Release.
    EXPECT_EQ(CommandBufferPool::OutstandingCount(), 0);
    // Without the keyword the same draw is the black base colour.
    pass.body = [&](ScriptableRenderContext& context, RenderingData& data) {
        context.DrawRenderers(data.cullResults, DrawingSettings(ShaderTagId("UniversalForward"), SortingSettings()),
                              FilteringSettings(RenderQueueRange{2501, 5000}));
    };
    Frame();
    EXPECT_TRUE(Near(At(Pixels(), kWidth / 2, kHeight / 2), {0, 0, 0, 255}, 4)) << At(Pixels(), kWidth / 2, kHeight / 2);
}

TEST_F(PipelineTest, AnImageChangedBetweenFramesShowsItsNewPixelsAfterAPlainRectangle) {
    engine::Texture2D texture(4, 4);
    texture.Fill({255, 0, 0, 255});
    texture.Apply();
    const int token = engine::ScreenSpaceProducers::Add([&](engine::DrawList2D& list, int, int) {
        list.AddRect(0, 0, 8, 8, {255, 255, 255, 255});   // leaves the plain white texture bound
        // The image covers 16 to 32 on both axes and the rectangle 0 to 8, so the samples at (24,
        // 24) and (4, 4) fall in the middle of each.
        list.AddImage(&texture, 16, 16, 16, 16, 0, 0, 1, 1);
    });
    Frame();
    EXPECT_TRUE(Near(At(Pixels(), 24, 24), {255, 0, 0, 255})) << At(Pixels(), 24, 24);
    // A graph redrawn by code: new pixels, applied, uploaded in the middle of the list.
    texture.Fill({0, 255, 0, 255});
    // Fill changes the pixels on the texture object; Apply is what submits them for the next frame
    // to show.
    texture.Apply();
    Frame();
    // The producer holds a reference to the local texture, so it must be gone before the test
    // returns.
    engine::ScreenSpaceProducers::Remove(token);
    EXPECT_TRUE(Near(At(Pixels(), 24, 24), {0, 255, 0, 255})) << At(Pixels(), 24, 24);
    // The rectangle must still be white: the new green pixels belong to the image's texture and
    // not to the plain one that was bound before it.
    EXPECT_TRUE(Near(At(Pixels(), 4, 4), {255, 255, 255, 255})) << At(Pixels(), 4, 4);
}

TEST_F(PipelineTest, APassTimeCountsOnceUnderItsSamplerThoughItOpensAScopeOfThatSamplerItself) {
    auto& pass = AddPass(RenderPassEvent::AfterRenderingOpaques);
    // The pipeline times the pass under this sampler, and the body opens a scope on the very same
    // one.
    pass.profilingSampler = std::make_shared<ProfilingSampler>("Timed Pass");
    const ProfilingSampler inner("Timed Pass Inner");
    // 2 ms in the pass's own scope, 3 ms of them in a scope of another sampler inside it, and
    // 1 ms outside any scope of its own: 6 ms of the pass in all, counted once (the manual
    // clock is the pipeline's measure while the Player runs).
    pass.body = [&](ScriptableRenderContext& context, RenderingData&) {
        CommandBuffer* cmd = CommandBufferPool::Get();
        {
            ProfilingScope scope(cmd, pass.profilingSampler.get());
            // Whatever the scope has recorded in the buffer is run now, ahead of the work it
            // encloses, and the Clear keeps it from running again with the next execute.
            context.ExecuteCommandBuffer(cmd);
            cmd->Clear();
            clock_->Advance(0.002);
            {
                ProfilingScope nested(cmd, &inner);
                context.ExecuteCommandBuffer(cmd);
                cmd->Clear();
                clock_->Advance(0.003);
            }
        }
        // Both scopes have closed by now, so this runs what they recorded on closing, before the
        // buffer goes back to the pool.
        context.ExecuteCommandBuffer(cmd);
        CommandBufferPool::Release(cmd);
        clock_->Advance(0.001);
    };
    AddCamera();
    Frame();
    Frame();   // the sampler tells the last finished frame's time
    // The whole pass takes 2 + 3 + 1 = 6 ms and its own scope 2 + 3 = 5 ms of that. Adding both up
    // would give 11. Both frames ran the pass, so a sampler that summed over frames would give 12.
    EXPECT_NEAR(pass.profilingSampler->cpuElapsedMilliseconds(), 6.0, 1e-6);
    EXPECT_NEAR(inner.cpuElapsedMilliseconds(), 3.0, 1e-6);
}

TEST_F(PipelineTest, APassAskingForDepthAndColourSamplesCopiesOfTheCameraTargetsAsTheyStoodBeforeIt) {
    testsupport::LogCapture log;
    auto& asking = AddPass(RenderPassEvent::AfterRenderingOpaques);
    asking.ConfigureInput(static_cast<ScriptableRenderPassInput>(1 | 4));   // depth and colour
    // After the transparent objects: the screen becomes a picture of the depth copy, white
    // where something was drawn into depth before the asking pass, black where nothing was.
    auto depthView = Material::Create(Shader::FromJson(nlohmann::ordered_json::parse(R"({
      "name": "Test/DepthView", "passes": [{"state": {"zwrite": false, "ztest": "always", "cull": "off"},
        "vertex": "out vec2 uv; void main() { uv = _UV; gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
        "fragment": "uniform sampler2D _CameraDepthTexture; in vec2 uv; out vec4 color; void main() { float d = texture(_CameraDepthTexture, uv).r; color = d < 0.999 ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0); }"}]})")));
    // The blit runs after the transparent objects, yet it must show depth as it was at the asking
    // pass. The shader takes a depth below 0.999 as drawn, because untouched pixels hold the far
    // value of 1.
    AddBlitPass(RenderPassEvent::AfterRenderingTransparents, depthView);
    AddCamera();
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0});
    // Drawn after the asking pass over the red quad's centre: neither copy holds it.
    AddRenderer("Green glass", Unlit({0, 1, 0, 1}, "Quorv/UnlitTransparent"), {0, 0, -1})->scale = {0.2f, 0.2f, 1};
    Frame();

    int w = 0, h = 0;
    const auto colour = pipeline().ReadTexture(RenderTargetIdentifier("_CameraColorTexture"), w, h);
    // The sizes are asserted first because the indices below are worked out from kWidth and
    // kHeight and could otherwise run past the end.
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    // Pixels lie row after row, so (x, y) is at y * kWidth + x. The centre is red, not green: the
    // colour copy was taken before the glass was drawn over it.
    EXPECT_TRUE(Near(colour[static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2], {255, 0, 0, 255}));
    EXPECT_TRUE(Near(colour[static_cast<std::size_t>(1) * kWidth + 1], {0, 0, 0, 255}));
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {255, 255, 255, 255})) << At(p, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(At(p, 1, 1), {0, 0, 0, 255})) << At(p, 1, 1);
    // Depth and colour are inputs the pipeline can provide, so asking for them must not bring the
    // warning that normals and motion vectors do.
    EXPECT_EQ(log.Count(core::LogType::Warning), 0);
}

TEST_F(PipelineTest, ABlitThroughAShaderWithTheDefaultCullingCoversTheTarget) {
    // No state: back faces are culled, as for any pass that does not say otherwise.
    auto magenta = Material::Create(Shader::FromJson(nlohmann::ordered_json::parse(R"({
      "name": "Test/Magenta", "passes": [{
        "vertex": "void main() { gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
        "fragment": "out vec4 color; void main() { color = vec4(1.0, 0.0, 1.0, 1.0); }"}]})")));
    // With back faces culled, the target is covered only if the blit's own geometry faces front;
    // wound the other way, it would vanish and leave the frame black.
    AddBlitPass(RenderPassEvent::AfterRenderingTransparents, magenta);
    AddCamera();
    Frame();
    auto p = Pixels();
    // Naming std::pair in the first element fixes the type of the list, so the plain braces after
    // it work. Two opposite corners and the centre are sampled, to catch a blit that fills just
    // part of the target.
    for (auto [x, y] : {std::pair{1, 1}, {kWidth / 2, kHeight / 2}, {kWidth - 2, kHeight - 2}})
        EXPECT_TRUE(Near(At(p, x, y), {255, 0, 255, 255})) << x << "," << y << ": " << At(p, x, y);
}

TEST_F(PipelineTest, AShaderThatDoesNotCompileIsReportedOnceWithTheDriversMessage) {
    testsupport::LogCapture log;
    auto broken = Material::Create(Shader::FromJson(nlohmann::ordered_json::parse(R"({
      "name": "Test/Broken", "passes": [{
        "vertex": "void main() { gl_Position = vec4(_Position.xy, 0.0, 1.0); }",
        "fragment": "out vec4 color; void main() { color = undeclared_name; }"}]})")));
    AddBlitPass(RenderPassEvent::AfterRenderingTransparents, broken);
    AddCamera();
    Frame();
    // The second frame uses the broken shader again; a pipeline that forgot the failure would
    // report it twice.
    Frame();
    const auto errors = log.Messages(core::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The rest of the message is the driver's own text and differs between drivers.
    EXPECT_EQ(errors[0].rfind("render: shader Test/Broken pass 0 does not compile: ", 0), 0u) << errors[0];
    // The driver names what it could not compile.
    EXPECT_NE(errors[0].find("undeclared_name"), std::string::npos) << errors[0];
}

TEST_F(PipelineTest, InputsThePipelineCannotProvideAreToldOncePerRenderer) {
    testsupport::LogCapture log;
    // The flags 2 | 8 ask for normals and motion vectors. The next pass asks for normals again, so
    // over two frames normals are requested four times and motion vectors twice, yet one warning
    // for each is expected.
    AddPass(RenderPassEvent::AfterRenderingOpaques).ConfigureInput(static_cast<ScriptableRenderPassInput>(2 | 8));
    AddPass(RenderPassEvent::AfterRenderingTransparents).ConfigureInput(ScriptableRenderPassInput::Normal);
    AddCamera();
    Frame();
    Frame();
    EXPECT_EQ(log.Messages(core::LogType::Warning),
              (std::vector<std::string>{
                  "render: renderer Test: a pass asks for the camera's normals, which the pipeline does not provide",
                  "render: renderer Test: a pass asks for motion vectors, which the pipeline does not provide"}));
}

namespace {
// Does nothing when run; it exists so that renderer data can list many features of a registered
// type.
class NothingFeature final : public ScriptableRendererFeature {
public:
    void Create() override {}
    void AddRenderPasses(ScriptableRenderer&, RenderingData&) override {}
};
}  // namespace

TEST_F(PipelineTest, RendererDataWithMoreFeaturesThanTheLimitIsRefusedAsItLoads) {
    RendererFeatureRegistry::Register<NothingFeature>("NothingFeature");
    auto data = [](int count) {
        nlohmann::ordered_json features = nlohmann::ordered_json::array();
        for (int i = 0; i < count; ++i) features.push_back({{"type", "NothingFeature"}});
        return nlohmann::ordered_json{{"name", "Many"}, {"features", features}};
    };
    // Exactly the limit is still accepted, so the refusal must begin above 32 and not at it.
    EXPECT_EQ(ScriptableRenderer::FromJson(data(ScriptableRenderer::maxFeatureCount))->rendererFeatures().size(), 32u);
    try {
        ScriptableRenderer::FromJson(data(100000));
        // Reached only if loading did not throw. Catching by hand, instead of using EXPECT_THROW,
        // lets the test compare the message too.
        ADD_FAILURE() << "100000 features loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "renderer Many: 100000 features, at most 32");
    }
}

TEST_F(PipelineTest, AScreenshotIsAWholePngUnderItsNameOrAFailureWithTheReasonAndTheOldFileKept) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quorv-screenshot-" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would upset the count of entries
    // further down.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path shot = dir / "shot.png";
    AddCamera();
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0});
    Frame();
    pipeline().WriteScreenshot(shot.string());
    const auto png = core::ReadWholeFile(shot.string());
    ASSERT_TRUE(png);
    // This guards the subtraction below: with fewer than 8 bytes, size() - 8 would wrap round to a
    // huge offset.
    ASSERT_GT(png->size(), 20u);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // A chunk's type is followed by a 4-byte checksum, so in a complete file the type of the last
    // chunk starts 8 bytes from the end. A file cut short would not have IEND there.
    EXPECT_EQ(png->substr(png->size() - 8, 4), "IEND");   // the end chunk, then its checksum

    // A file size limit of 16 bytes fails the write part-way, as a full disk does.
    std::ofstream(shot) << "old";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. The hard limit stays, because an unprivileged process that
    // lowered it could not raise it again.
    const rlimit small{16, limit.rlim_max};
    // By default SIGXFSZ ends the process. While it is ignored, the write that passes the limit
    // fails with an error the code can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // The exception is caught here so that the limit and the signal handler are restored before
    // any check. Both apply to the whole process and would hit every other file it writes.
    try {
        pipeline().WriteScreenshot(shot.string());
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    // If nothing was thrown, the string is still empty and this check fails, so a missing error
    // does not go unnoticed.
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    // The result is an optional, so a file that has disappeared compares unequal, just as one with
    // other contents does.
    EXPECT_EQ(core::ReadWholeFile(shot.string()), "old");
    // Counts the folder's entries: shot.png alone gives 1, and a partly written file left next to
    // it would give 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);   // nothing left beside it

    EXPECT_THROW(pipeline().WriteScreenshot(dir.string()), std::runtime_error);   // a folder in its place
    fs::remove_all(dir);
}

TEST_F(PipelineTest, EachSamplerTakesTheMaterialsTextureOfItsOwnNameElseTheGlobalOneElseItsDefault) {
    // Left half of the quad samples _TexA, right half _TexB; _TexB's default is black.
    auto shader = Shader::FromJson(nlohmann::ordered_json::parse(R"({
      "name": "Test/TwoSamplers", "properties": {"_TexA": "white", "_TexB": "black"},
      "passes": [{"tags": {"LightMode": "SRPDefaultUnlit"},
        "vertex": "out vec2 uv; void main() { uv = _UV; gl_Position = _ViewProjMatrix * (_ObjectToWorld * vec4(_Position, 1.0)); }",
        "fragment": "uniform sampler2D _TexA; uniform sampler2D _TexB; in vec2 uv; out vec4 color; void main() { color = uv.x < 0.5 ? texture(_TexA, uv) : texture(_TexB, uv); }"}]})"));
    engine::Texture2D red(2, 2), blue(2, 2);
    red.Fill({255, 0, 0, 255});
    red.Apply();
    blue.Fill({0, 0, 255, 255});
    blue.Apply();
    auto material = Material::Create(shader);
    AddCamera();
    AddRenderer("Quad", material, {0, 0, 0})->scale = {2, 2, 1};
    // One step before the opaque event, so that a texture published here is in place when the quad
    // is drawn. The pass has no body for the first two frames and does nothing in them.
    auto& publish = AddPass(RenderPassEvent::BeforeRenderingOpaques - 1);
    const int left = kWidth / 2 - 5, right = kWidth / 2 + 5, row = kHeight / 2;

    material->SetTexture("_TexA", &red);
    material->SetTexture("_TexB", &blue);
    Frame();
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, left, row), {255, 0, 0, 255})) << At(p, left, row);
    EXPECT_TRUE(Near(At(p, right, row), {0, 0, 255, 255})) << At(p, right, row);

    // A new material starts with no textures set, so nothing remains of the blue _TexB from the
    // first frame.
    material = Material::Create(shader);   // only _TexA set: _TexB is the shader's black
    material->SetTexture("_TexA", &red);
    // The quad is the one renderer in the scene, so the front of the list is the one to give the
    // new material.
    MeshRenderer::allRenderers().front()->material = material;
    Frame();
    p = Pixels();
    EXPECT_TRUE(Near(At(p, left, row), {255, 0, 0, 255})) << At(p, left, row);
    EXPECT_TRUE(Near(At(p, right, row), {0, 0, 0, 255})) << At(p, right, row);

    // A global _TexB, published before the draw, stands in for the material's missing one.
    publish.body = [&](ScriptableRenderContext& context, RenderingData&) {
        const int green = Shader::PropertyToID("_TestGreen");
        CommandBuffer* cmd = CommandBufferPool::Get();
        cmd->GetTemporaryRT(green, 4, 4);
        // The target has to be set before the clear, which fills whatever target is current.
        cmd->SetRenderTarget(RenderTargetIdentifier(green));
        cmd->ClearRenderTarget(ClearFlag::Color, Color{0, 1, 0, 1});
        // The name is the sampler's own, which is how the shader finds the texture. The material
        // still lacks _TexB, so the right half turns from the default black to green while _TexA
        // keeps coming from the material.
        cmd->SetGlobalTexture("_TexB", RenderTargetIdentifier(green));
        context.ExecuteCommandBuffer(cmd);
        CommandBufferPool::Release(cmd);
    };
    Frame();
    p = Pixels();
    EXPECT_TRUE(Near(At(p, left, row), {255, 0, 0, 255})) << At(p, left, row);
    EXPECT_TRUE(Near(At(p, right, row), {0, 255, 0, 255})) << At(p, right, row);
}

TEST_F(PipelineTest, TheVertexAndTriangleCountsAreThoseOfTheMeshesDrawn) {
    AddCamera();
    auto vertices = engine::ProfilerRecorder::StartNew(engine::ProfilerCategory::Render, "Vertices Count");
    auto triangles = engine::ProfilerRecorder::StartNew(engine::ProfilerCategory::Render, "Triangles Count");
    Frame();
    // An empty scene already counts something, so this is taken as the baseline and subtracted
    // from the later values.
    const auto baseVertices = vertices.LastValue(), baseTriangles = triangles.LastValue();   // the copy to the screen
    AddRenderer("Cube", Unlit({1, 0, 0, 1}), {0, 0, 0}, BuiltinMesh::Cube);
    Frame();
    // The cube has 6 faces with 4 vertices and 2 triangles each: 24 and 12. Vertices are counted
    // once per mesh, not once per index, which would give 36.
    EXPECT_EQ(vertices.LastValue() - baseVertices, 24);
    EXPECT_EQ(triangles.LastValue() - baseTriangles, 12);
    AddRenderer("Quad", Unlit({0, 1, 0, 1}), {1, 0, 0}, BuiltinMesh::Quad);
    Frame();
    // The quad adds 4 vertices and 2 triangles to the cube's: 24 + 4 = 28 and 12 + 2 = 14.
    EXPECT_EQ(vertices.LastValue() - baseVertices, 28);
    EXPECT_EQ(triangles.LastValue() - baseTriangles, 14);
}

TEST_F(PipelineTest, ATargetOfEachDepthSizeDepthTests) {
    // The near quad is drawn first (no sorting), the far one after it over the whole view: only
    // the depth test keeps the near one in the middle. 16 bits is a depth-only attachment, 24
    // and 32 bits a depth-stencil one.
    auto& pass = AddPass(RenderPassEvent::AfterRenderingOpaques);
    AddCamera();
    auto material = Material::Create(TagOnlyShader());
    material->SetColor("_BaseColor", {1, 0, 0, 1});
    AddRenderer("Near", material, {0, 0, 0});
    // The far quad needs a material of its own, because both use the same shader and the colour is
    // held by the material.
    auto far = Material::Create(TagOnlyShader());
    far->SetColor("_BaseColor", {0, 0, 1, 1});
    AddRenderer("Far", far, {0, 0, 3})->scale = {40, 40, 1};
    const int target = Shader::PropertyToID("_TestDepthTarget");
    for (int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        // Runs from OnCameraSetup, ahead of the body, so the target exists and is chosen by the
        // time DrawRenderers draws into it. It reads the loop's current depth size and is
        // therefore set again in each round.
        pass.setup = [&](CommandBuffer& cmd, RenderingData&) {
            cmd.GetTemporaryRT(target, RenderTextureDescriptor(kWidth, kHeight, ColorFormat::ARGB32, bits));
            pass.ConfigureTarget(RenderTargetIdentifier(target));
            // Depth is cleared along with colour; stale depth in the new target could hide either
            // quad.
            pass.ConfigureClear(ClearFlag::All, Color{0, 0, 0, 1});
        };
        pass.body = [&](ScriptableRenderContext& context, RenderingData& data) {
            // Sorting is off so that the quads are drawn in the order they were made. Sorting them
            // front to back or back to front would let the result depend on more than the depth
            // test.
            context.DrawRenderers(data.cullResults, DrawingSettings(ShaderTagId("TestTag"), SortingSettings(SortingCriteria::None)),
                                  FilteringSettings(RenderQueueRange::all()));
            CommandBuffer* cmd = CommandBufferPool::Get();
            // Publishing the target under a global name lets the test look it up once the frame is
            // over.
            cmd->SetGlobalTexture("_TestDepthResult", RenderTargetIdentifier(target));
            context.ExecuteCommandBuffer(cmd);
            CommandBufferPool::Release(cmd);
        };
        Frame();
        EXPECT_EQ(pipeline().DescribeTexture(RenderTargetIdentifier("_TestDepthResult")).depthBufferBits, bits);
        int w = 0, h = 0;
        const auto pixels = pipeline().ReadTexture(RenderTargetIdentifier("_TestDepthResult"), w, h);
        ASSERT_EQ(w, kWidth);
        EXPECT_TRUE(Near(pixels[static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2], {255, 0, 0, 255}));
        // Blue in the corner proves that the far quad really was drawn, so the red centre is the
        // work of the depth test and not of a missing quad.
        EXPECT_TRUE(Near(pixels[static_cast<std::size_t>(1) * kWidth + 1], {0, 0, 255, 255}));
    }
}
