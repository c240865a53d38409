// What the in-game benchmark costs:
//   - a frame of the Player with the performance overlay ticking (no display built), against
//     the same frame with a BenchmarkManager recording five metrics (four built-in read-outs
//     and one custom metric) from that overlay: the sampling a recording adds to every frame
//     it measures;
//   - the HTML report's datasets for a 30 s run at 60 frames a second (1,800 samples of two
//     metrics, "F2" in the invariant culture), against std::to_chars writing the same numbers
//     with two decimals into one buffer.
#include <benchmark/benchmark.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkManager.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/player.h"

namespace {

using namespace NuvexPerformanceTools;

struct Scene {
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    std::unique_ptr<engine::Player> player = std::make_unique<engine::Player>(clock);
    NuvexFpsCounter* overlay = nullptr;
    BenchmarkManager* bench = nullptr;

    explicit Scene(bool recording) {
        auto o = engine::SceneObject::Create("PerformanceOverlay");
        overlay = o->AddComponent<NuvexFpsCounter>();
        overlay->activeProfile = std::make_shared<PerformanceProfile>();
        overlay->OnSettingsChanged();
        overlay->RegisterCustomMetric("Test Counter", [] { return std::optional<MetricValue>(std::int32_t{7}); },
                                      NuvexFpsCounter::MetricCategory::Performance);
        if (recording) {
            auto b = engine::SceneObject::Create("Benchmark");
            bench = b->AddComponent<BenchmarkManager>();
            bench->targetCounter = overlay->WeakSelf<NuvexFpsCounter>();
            bench->warmupDuration = 0;
            bench->benchmarkDuration = 1e9f;
            bench->customMetricsToGraph = {"Test Counter"};
        }
        player->RunFrame();
    }
};

constexpr int kFrames = 200'000;

void BM_Baseline_FrameWithOverlay(benchmark::State& state) {
    Scene scene(false);
    for (auto _ : state) scene.player->Step(1.0 / 60.0);
}
BENCHMARK(BM_Baseline_FrameWithOverlay)->Iterations(kFrames)->Unit(benchmark::kNanosecond);

void BM_FrameWithOverlayAndRecordingBenchmark(benchmark::State& state) {
    Scene scene(true);
    if (scene.bench->State() != BenchmarkManager::BenchmarkState::Running) state.SkipWithError("not recording");
    for (auto _ : state) scene.player->Step(1.0 / 60.0);
    state.counters["samples"] = static_cast<double>(scene.bench->Samples()->at("FPS").size());
}
BENCHMARK(BM_FrameWithOverlayAndRecordingBenchmark)->Iterations(kFrames)->Unit(benchmark::kNanosecond);

BenchmarkReport ThirtySecondRun() {
    BenchmarkReport::SampleMap samples;
    for (int i = 0; i < 1800; ++i) {
        samples["FPS"].push_back(58.0f + static_cast<float>(i % 17) * 0.37f);
        samples["Frametime"].push_back(1000.0f / samples["FPS"].back());
    }
    return BenchmarkReport(std::make_shared<const BenchmarkReport::SampleMap>(std::move(samples)), 30, 5);
}

void BM_Baseline_ToCharsTwoDecimals(benchmark::State& state) {
    const auto report = ThirtySecondRun();
    std::string out;
    for (auto _ : state) {
        out.clear();
        char buf[32];
        for (const char* name : {"FPS", "Frametime"})
            for (float v : report.AllSamples().at(name)) {
                auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
                out.append(buf, r.ptr);
                out += ',';
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Baseline_ToCharsTwoDecimals)->Unit(benchmark::kMicrosecond);

void BM_HtmlDatasets_ThirtySecondRun(benchmark::State& state) {
    const auto report = ThirtySecondRun();
    for (auto _ : state) {
        auto s = BenchmarkOutput::ChartDatasets(report, {"FPS", "Frametime"}, BenchmarkOutput::DefaultGraphLineColors());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_HtmlDatasets_ThirtySecondRun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
