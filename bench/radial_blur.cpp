// GPU time of the radial blur at 1280x720 (its blurring blit through the shader and the copy
// back), against a plain full-screen blit of the same size, both measured in the same run by
// the pipeline's timer queries ("GPU Frame Time"). Each figure is a frame's GPU time less
// that of the same frame without the effect (clear and final copy only). A last run adds the
// depth-normals pre-pass and the screen grab to the blur.
//
// Heap allocations of a steady frame (the counting operator new) are counted beside each
// figure, so an effect that allocates per frame shows against the frame without it.
//
// Every iteration renders one frame and reads the screen back, so the frame's timer query has
// finished when the next frame collects it; the reported time of an iteration is the GPU time
// of the frame before it (manual time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Plugins/Graphics/RenderFeature/DepthNormals/DepthNormalsFeature.h"
#include "Plugins/Graphics/RenderFeature/GrabPass/GrabPassFeature.h"
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurRenderFeature.h"
#include "alloc_counter/counting_new.h"
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurVolume.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "render/render.h"
#include "runtime/runtime.h"

namespace {

using Json = nlohmann::ordered_json;
constexpr int kWidth = 1280, kHeight = 720;

// The baseline effect: one plain full-screen copy of the camera target into a temporary
// target of the same size, at the blur's place in the frame.
class PlainBlitFeature final : public render::ScriptableRendererFeature {
    class Pass final : public render::ScriptableRenderPass {
    public:
        Pass() { renderPassEvent = render::RenderPassEvent::BeforeRenderingPostProcessing; }
        void Execute(render::ScriptableRenderContext& context, render::RenderingData& data) override {
            render::CommandBuffer* cmd = render::CommandBufferPool::Get("Plain Blit");
            static const int temp = render::Shader::PropertyToID("_PlainBlitTemp");
            render::RenderTextureDescriptor desc = data.cameraData.cameraTargetDescriptor;
            desc.depthBufferBits = 0;
            desc.msaaSamples = 1;
            cmd->GetTemporaryRT(temp, desc, render::FilterMode::Bilinear);
            cmd->Blit(data.cameraData.renderer->cameraColorTarget(), render::RenderTargetIdentifier(temp));
            context.ExecuteCommandBuffer(cmd);
            render::CommandBufferPool::Release(cmd);
        }
    };
    Pass pass_;
public:
    void Create() override {}
    void AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData&) override { renderer.EnqueuePass(&pass_); }
};

struct Scene {
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    std::unique_ptr<engine::Player> player;
    int presenter = 0;

    explicit Scene(const Json& features) {
        engine::Screen::SetResolution(kWidth, kHeight);
        render::RegisterComponents();
        RadialBlurRenderFeature::Register();
        RadialBlurVolume::Register();
        GrabPassFeature::Register();
        vtrno::Core::DepthNormalsFeature::Register();
        render::RendererFeatureRegistry::Register<PlainBlitFeature>("PlainBlitFeature");
        player = std::make_unique<engine::Player>(clock);
        auto& pipeline = render::RenderPipeline::Instance();
        pipeline.Attach(*player);
        presenter = pipeline.AddPresenter("bench");
        pipeline.AddRenderer(render::ScriptableRenderer::FromJson(Json{{"name", "Bench"}, {"features", features}}));
        auto camera = engine::SceneObject::Create("Main Camera");
        camera->tag = "MainCamera";
        auto* cam = camera->AddComponent<render::Camera>();
        cam->clearFlags = render::CameraClearFlags::SolidColor;
        cam->position = {0, 0, -5};
        // Some content, so the blur reads varied texels.
        const render::Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
        for (int i = 0; i < 4; ++i) {
            auto o = engine::SceneObject::Create("Quad " + std::to_string(i));
            auto* r = o->AddComponent<render::MeshRenderer>();
            r->mesh = render::BuiltinMesh::Quad;
            r->material = render::Material::Create(render::Shader::Find("Quorv/Unlit"));
            r->material->SetColor("_BaseColor", colours[i]);
            r->position = {-2.0f + 1.4f * i, 0.3f * (i - 2), 0};
            r->scale = {1.5f, 1.5f, 1.5f};
        }
    }
    ~Scene() {
        player.reset();
        render::RenderPipeline::Instance().Shutdown();
        render::Shader::ResetGlobalsForTesting();
    }
    // Returns the heap allocations of the frame (the read-back after it not counted).
    std::int64_t Frame() {
        const std::int64_t before = quorv::alloc::AllocationCount();
        player->Step(1.0 / 60.0);
        const std::int64_t allocations = quorv::alloc::AllocationCount() - before;
        int w = 0, h = 0;
        benchmark::DoNotOptimize(render::RenderPipeline::Instance().ReadPixels(w, h));
        return allocations;
    }
};

void RunFrames(benchmark::State& state, const Json& features) {
    Scene scene(features);
    for (int i = 0; i < 8; ++i) scene.Frame();   // programs compiled, textures made, queries filled
    auto& pipeline = render::RenderPipeline::Instance();
    std::int64_t allocations = 0;
    for (auto _ : state) {
        allocations += scene.Frame();
        state.SetIterationTime(static_cast<double>(pipeline.lastFrameStats().gpuFrameTimeNs) * 1e-9);
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

Json RadialBlur(int iterations) {
    return Json::array({Json{{"type", "RadialBlurRenderFeature"},
                             {"settings", {{"useVolume", false}, {"blurRadius", 0.5}, {"blurIteration", iterations}}}}});
}

void BM_Frame_NoEffect(benchmark::State& state) { RunFrames(state, Json::array()); }
void BM_Frame_PlainBlit(benchmark::State& state) { RunFrames(state, Json::array({Json{{"type", "PlainBlitFeature"}}})); }
void BM_Frame_RadialBlur10(benchmark::State& state) { RunFrames(state, RadialBlur(10)); }
void BM_Frame_RadialBlur30(benchmark::State& state) { RunFrames(state, RadialBlur(30)); }
// The other two screen effects with the blur, for their heap allocations a frame.
void BM_Frame_DepthNormalsGrabRadialBlur10(benchmark::State& state) {
    Json features = RadialBlur(10);
    features.insert(features.begin(), Json{{"type", "GrabPassFeature"}});
    features.insert(features.begin(), Json{{"type", "DepthNormalsFeature"}});
    RunFrames(state, features);
}
BENCHMARK(BM_Frame_NoEffect)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_PlainBlit)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RadialBlur10)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RadialBlur30)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_DepthNormalsGrabRadialBlur10)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// After the usual table: each effect's GPU time (the frame less the frame without effects)
// as a ratio to the plain blit's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
                if (auto it = r.counters.find("allocs_per_frame"); it != r.counters.end()) allocs_[r.benchmark_name()] = it->second;
            }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double base = times_["BM_Frame_NoEffect/iterations:60/manual_time"];
        const double blit = times_["BM_Frame_PlainBlit/iterations:60/manual_time"] - base;
        if (blit <= 0) {
            std::printf("\nno GPU time for the plain blit: the driver gave no timer results\n");
            return;
        }
        std::printf("\nGPU time at %dx%d, less the frame without effects (%.3f ms; heap allocations counted: %s):\n", kWidth,
                    kHeight, base, quorv::alloc::Counting() ? "yes" : "no");
        const double baseAllocs = allocs_["BM_Frame_NoEffect/iterations:60/manual_time"];
        std::printf("  %-28s %8.3f ms   1.00x   heap allocations a frame beyond the frame without effects: %+.1f\n",
                    "plain full-screen blit", blit, allocs_["BM_Frame_PlainBlit/iterations:60/manual_time"] - baseAllocs);
        for (const char* name : {"RadialBlur10", "RadialBlur30", "DepthNormalsGrabRadialBlur10"}) {
            const std::string key = std::string("BM_Frame_") + name + "/iterations:60/manual_time";
            const double t = times_[key] - base;
            std::printf("  %-28s %8.3f ms %6.2fx   heap allocations a frame beyond the frame without effects: %+.1f\n", name, t,
                        t / blit, allocs_[key] - baseAllocs);
        }
    }
private:
    std::map<std::string, double> times_, allocs_;
};

}  // namespace

int main(int argc, char** argv) {
    runtime::Runtime runtime;   // the services, for the whole run
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
