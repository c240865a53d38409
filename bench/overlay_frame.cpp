// The performance overlay's whole frame step: a Player frame with the overlay of the demo's game
// scene (its twelve default performance lines, the system lines and both graphs, from the
// profile's defaults) against the same Player frame with an empty scene; and that frame with
// the overlay's widgets also laid out into the UI pass's 2D list (what a presented frame adds
// on the CPU before the GPU draws it). Each reports the heap allocations per frame
// ("allocs/frame", "bytes/frame", from the counting operator new linked in).
#include <benchmark/benchmark.h>

#include <memory>

#include "StartBoot/Registration.h"
#include "alloc_counter/counting_new.h"
#include "engine/graphics.h"
#include "engine/player.h"
#include "engine/scene.h"

namespace {

constexpr const char* kOverlay = R"json({"name":"Bench","objects":[{"name":"PerformanceOverlay","active":true,"components":[{"type":"ScreenScaler","fields":{"referenceResolution":[1920,1080]}},{"type":"NuvexFpsCounter","fields":{"activeProfile":{},"performanceMetricsContainer":"PerformanceMetrics","graphsContainer":"Graphs","systemInfoContainer":"SystemInfo","metricTextTemplate":"Templates/MetricLine","systemInfoTextTemplate":"Templates/SystemInfoLine","graphTemplate":"Templates/Graph"}}],"children":[{"name":"PerformanceMetrics","components":[{"type":"LayoutRect","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,1],"anchoredPosition":[16,-16],"sizeDelta":[470,404]}},{"type":"Image","fields":{"color":[0.02,0.03,0.05,0.6]}},{"type":"VerticalLayoutGroup","fields":{"padding":[12,12,8,8],"spacing":2}}]},{"name":"Graphs","components":[{"type":"LayoutRect","fields":{"anchorMin":[1,1],"anchorMax":[1,1],"pivot":[1,1],"anchoredPosition":[-16,-16],"sizeDelta":[536,212]}},{"type":"Image","fields":{"color":[0.02,0.03,0.05,0.6]}},{"type":"VerticalLayoutGroup","fields":{"padding":[12,12,34,8],"spacing":34}}]},{"name":"SystemInfo","components":[{"type":"LayoutRect","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[16,16],"sizeDelta":[1000,232]}},{"type":"Image","fields":{"color":[0.02,0.03,0.05,0.6]}},{"type":"VerticalLayoutGroup","fields":{"padding":[12,12,8,8],"spacing":2}}]},{"name":"Templates","active":false,"children":[{"name":"MetricLine","components":[{"type":"LayoutRect","fields":{"sizeDelta":[446,26]}},{"type":"Text","fields":{"text":"","fontSize":20,"wordWrap":false}}]},{"name":"SystemInfoLine","components":[{"type":"LayoutRect","fields":{"sizeDelta":[976,22]}},{"type":"Text","fields":{"text":"","fontSize":16,"wordWrap":false,"color":[0.8,0.85,0.9,1]}}]},{"name":"Graph","components":[{"type":"LayoutRect","fields":{"sizeDelta":[512,64]}},{"type":"RawImage"}],"children":[{"name":"Caption","components":[{"type":"LayoutRect","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,0],"anchoredPosition":[0,4],"sizeDelta":[300,22]}},{"type":"Text","fields":{"text":"","fontSize":16}}]}]}]}]}]})json";

struct World {
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    std::unique_ptr<engine::Player> player = std::make_unique<engine::Player>(clock);
    explicit World(bool overlay) {
        static const bool registered = [] { RegisterQuorvComponents(); return true; }();
        (void)registered;
        if (overlay) engine::SceneManager::InstantiateText(kOverlay);
        // Past the first statistics window, so the lows and averages are being computed.
        for (int i = 0; i < 180; ++i) player->Step(1.0 / 60.0);
    }
    ~World() {
        for (auto* root : engine::SceneObject::Roots()) engine::SceneObject::Destroy(root);
        player->Step(1.0 / 60.0);   // destruction happens at the frame's end
    }
};

void Report(benchmark::State& state, std::int64_t count0, std::int64_t bytes0) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs/frame"] = static_cast<double>(quorv::alloc::AllocationCount() - count0) / frames;
    state.counters["bytes/frame"] = static_cast<double>(quorv::alloc::AllocatedBytes() - bytes0) / frames;
}

void Frames(benchmark::State& state, bool overlay, bool layout) {
    World world(overlay);
    engine::DrawList2D list;
    const std::int64_t count0 = quorv::alloc::AllocationCount(), bytes0 = quorv::alloc::AllocatedBytes();
    for (auto _ : state) {
        world.player->Step(1.0 / 60.0);
        if (layout) {
            list.Clear();
            engine::ScreenSpaceProducers::BuildAll(list, 1280, 720);
            benchmark::DoNotOptimize(list.indices.data());
        }
    }
    Report(state, count0, bytes0);
    if (layout) state.counters["triangles"] = static_cast<double>(list.indices.size() / 3);
}

void BM_Baseline_EmptyPlayerFrame(benchmark::State& state) { Frames(state, false, false); }
BENCHMARK(BM_Baseline_EmptyPlayerFrame)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_OverlayFrameStep(benchmark::State& state) { Frames(state, true, false); }
BENCHMARK(BM_OverlayFrameStep)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_OverlayFrameStepWithUiList(benchmark::State& state) { Frames(state, true, true); }
BENCHMARK(BM_OverlayFrameStepWithUiList)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
