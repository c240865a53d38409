#include "render_fixture.h"

using namespace render;
using namespace render_test;

TEST_F(RenderFixture, AQuadInFrontOfTheCameraIsDrawnInItsColour) {
    AddCamera();
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0}, BuiltinMesh::Quad);
    Frame();
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {255, 0, 0, 255})) << At(p, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(At(p, 1, 1), {0, 0, 0, 255})) << At(p, 1, 1);
}

namespace {

// A feature with one pass whose body a test chooses, so tests drive the pipeline's
// operations as a renderer feature would.
class LambdaPass final : public ScriptableRenderPass {
public:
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
    std::vector<std::unique_ptr<LambdaPass>> passes;
    void Create() override {}
    void AddRenderPasses(ScriptableRenderer& renderer, RenderingData&) override {
        for (auto& p : passes) renderer.EnqueuePass(p.get());
    }
};

// A shader whose only pass has a light mode the renderer's own passes never draw, so only a
// test's DrawRenderers draws it.
ShaderPtr TagOnlyShader() {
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
    LambdaPass& AddPass(int event) {
        if (!feature_) AttachFeature(std::make_unique<LambdaFeature>());
        feature_->passes.push_back(std::make_unique<LambdaPass>());
        feature_->passes.back()->renderPassEvent = event;
        return *feature_->passes.back();
    }
    void AttachFeature(std::unique_ptr<LambdaFeature> f) {
        // Renderer data is the way features reach a renderer: register the instance's type
        // under a name whose factory hands out this very feature once.
        static LambdaFeature* pending = nullptr;
        pending = f.release();
        RendererFeatureRegistry::Register("LambdaFeature", typeid(LambdaFeature), [] {
            return std::unique_ptr<ScriptableRendererFeature>(std::exchange(pending, nullptr));
        });
        renderer_ = &pipeline().AddRenderer(ScriptableRenderer::FromJson(
            nlohmann::ordered_json::parse(R"({"name": "Test", "features": [{"type": "LambdaFeature", "name": "Lambda"}]})")));
        feature_ = renderer_->FindFeature<LambdaFeature>();
    }
    LambdaFeature* feature_ = nullptr;
    ScriptableRenderer* renderer_ = nullptr;
};

TEST_F(PipelineTest, NothingIsRenderedWithoutAPresenter) {
    pipeline().RemovePresenter(presenter_);
    AddCamera();
    const auto rendered = pipeline().renderedFrameCount();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(pipeline().renderedFrameCount(), rendered);
    EXPECT_FALSE(engine::ProfilerCounters::Exists(engine::ProfilerCategory::Render, "Draw Calls Count"));
    presenter_ = pipeline().AddPresenter("test");
    Frame();
    EXPECT_EQ(pipeline().renderedFrameCount(), rendered + 1);
}

TEST_F(PipelineTest, WithoutACameraTheFrameIsBlackUnderTheUiPass) {
    const int token = engine::ScreenSpaceProducers::Add([](engine::DrawList2D& list, int w, int) {
        list.AddRect(0, 0, static_cast<float>(w) / 2, 8, {255, 255, 255, 128});   // top-left band, half transparent
    });
    Frame();
    engine::ScreenSpaceProducers::Remove(token);
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, 2, 2), {128, 128, 128, 255})) << At(p, 2, 2);   // white at 50 % over black
    EXPECT_TRUE(Near(At(p, kWidth - 2, 2), {0, 0, 0, 255})) << At(p, kWidth - 2, 2);
    EXPECT_TRUE(Near(At(p, 2, kHeight - 2), {0, 0, 0, 255})) << At(p, 2, kHeight - 2);
}

TEST_F(PipelineTest, TheNearerOpaqueObjectHidesTheFartherAndTransparentOnesBlendOverThem) {
    AddCamera();
    // The near quad is made first so that it is also drawn first: only the depth test keeps
    // the far one, which fills the whole view behind it, from covering it.
    AddRenderer("Near red", Unlit({1, 0, 0, 1}), {0, 0, 0})->scale = {2, 2, 1};
    AddRenderer("Far green", Unlit({0, 1, 0, 1}), {0, 0, 2})->scale = {40, 40, 1};
    auto glass = Unlit({0, 0, 1, 0.5f}, "Quorv/UnlitTransparent");
    AddRenderer("Glass", glass, {0, 0, -1}, BuiltinMesh::Quad)->scale = {0.5f, 0.5f, 1};
    Frame();
    auto p = Pixels();
    // The glass covers the centre: blue at half over red.
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {128, 0, 128, 255}, 4)) << At(p, kWidth / 2, kHeight / 2);
    // Beside the glass the red quad is in front of the green one; farther out only green.
    EXPECT_TRUE(Near(At(p, kWidth / 2 + 5, kHeight / 2), {255, 0, 0, 255})) << At(p, kWidth / 2 + 5, kHeight / 2);
    EXPECT_TRUE(Near(At(p, kWidth / 2 + 15, kHeight / 2), {0, 255, 0, 255})) << At(p, kWidth / 2 + 15, kHeight / 2);
}

TEST_F(PipelineTest, AnOverlayCameraDrawsOverItsBaseCameraWithoutClearingIt) {
    auto* base = AddCamera();
    AddRenderer("Wide red", Unlit({1, 0, 0, 1}), {0, 0, 0})->scale = {20, 20, 1};
    auto* overlay = AddCamera("Overlay", "Untagged");
    overlay->renderType = CameraRenderType::Overlay;
    overlay->cullingMask = LayerMask{1 << 5};
    base->stack = {"Overlay"};
    base->cullingMask = LayerMask{1 << 0};
    auto* small = AddRenderer("Small blue", Unlit({0, 0, 1, 1}), {0, 0, 3}, BuiltinMesh::Quad, 5);
    small->scale = {0.5f, 0.5f, 1};
    Frame();
    auto p = Pixels();
    // The blue quad is behind the red one in the world, but the overlay clears depth first.
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {0, 0, 255, 255})) << At(p, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(At(p, 2, 2), {255, 0, 0, 255})) << At(p, 2, 2);
}

TEST_F(PipelineTest, PassesRunByEventStablyAndBeforeTheRenderersOwnPassesAtTheSameEvent) {
    std::vector<std::string> order;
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
    ASSERT_EQ(renderer_->activeRenderPassQueue().size(), 9u);
    std::vector<int> events;
    for (auto* p : renderer_->activeRenderPassQueue()) events.push_back(p->renderPassEvent);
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
    FilteringSettings opaque(RenderQueueRange{0, 2499});
    FilteringSettings layer3(RenderQueueRange::all(), LayerMask{1 << 3});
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
    auto material = Material::Create(TagOnlyShader());
    auto* r = AddRenderer("Subject", material, {0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r->renderQueue = c.queue;
        r->gameObject()->layer = c.layer;
        r->renderingLayerMask = c.renderingLayers;
        r->motionVectors = c.motion;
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
    lit->SetColor("_BaseColor", {0, 0, 0, 1});
    lit->SetColor("_EmissionColor", {0, 1, 0, 1});
    AddRenderer("Emitter", lit, {0, 0, 0})->renderQueue = 2600;
    pass.body = [&](ScriptableRenderContext& context, RenderingData& data) {
        CommandBuffer* cmd = CommandBufferPool::Get();
        cmd->EnableShaderKeyword("_EMISSION");
        context.ExecuteCommandBuffer(cmd);
        cmd->Clear();
        EXPECT_TRUE(Shader::IsKeywordEnabled("_EMISSION"));
        context.DrawRenderers(data.cullResults, DrawingSettings(ShaderTagId("UniversalForward"), SortingSettings()),
                              FilteringSettings(RenderQueueRange{2501, 5000}));
        cmd->DisableShaderKeyword("_EMISSION");
        context.ExecuteCommandBuffer(cmd);
        CommandBufferPool::Release(cmd);
    };
    Frame();
    EXPECT_TRUE(Near(At(Pixels(), kWidth / 2, kHeight / 2), {0, 255, 0, 255}, 4)) << At(Pixels(), kWidth / 2, kHeight / 2);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_EMISSION"));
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
        list.AddImage(&texture, 16, 16, 16, 16, 0, 0, 1, 1);
    });
    Frame();
    EXPECT_TRUE(Near(At(Pixels(), 24, 24), {255, 0, 0, 255})) << At(Pixels(), 24, 24);
    // A graph redrawn by code: new pixels, applied, uploaded in the middle of the list.
    texture.Fill({0, 255, 0, 255});
    texture.Apply();
    Frame();
    engine::ScreenSpaceProducers::Remove(token);
    EXPECT_TRUE(Near(At(Pixels(), 24, 24), {0, 255, 0, 255})) << At(Pixels(), 24, 24);
    EXPECT_TRUE(Near(At(Pixels(), 4, 4), {255, 255, 255, 255})) << At(Pixels(), 4, 4);
}
