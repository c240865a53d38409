// The measuring core of the performance overlay:
//   - Tick on a frame at which no clock fires, against the least a frame must do (append a
//     float to a reserved list, add it to a double sum and compare four clocks), with heap
//     allocations per frame counted;
//   - the statistics tick at the 3,000th frame (both lows of the window), random and all
//     equal frame times, against std::nth_element doing the same selections on the same
//     copy, and against the plain Lomuto quickselect (random pivot) that goes quadratic when
//     the frame times are equal.
// Every counter of the render layer is published, as in a running client. The ticking
// benchmarks rebuild their core outside the timed part, so they run a fixed number of
// iterations to bound the run's length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/NuvexPerformanceEngine.h"
#include "engine/profiler.h"

namespace {
std::atomic<long> g_allocations{0};
}

// The replacement delete frees what the replacement new got from malloc; GCC pairs the two
// only by name and would call it a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using NuvexPerformanceTools::NuvexPerformanceEngine;
using NuvexPerformanceTools::PerformanceProfile;

constexpr int kWindow = 3000;
constexpr int kBatch = 2000;   // frames per timed batch, fewer than any clock needs to fire

void PublishCounters() {
    using C = engine::ProfilerCategory;
    engine::ProfilerCounters::Publish(C::Internal, "PlayerLoop", 4'000'000);
    for (const char* name : {"GPU Frame Time", "Draw Calls Count", "Batches Count", "SetPass Calls Count",
                             "Vertices Count", "Triangles Count", "Used GPU Memory", "Total GPU Memory"})
        engine::ProfilerCounters::Publish(C::Render, name, 1000);
    engine::ProfilerCounters::Publish(C::Memory, "GC Allocated In Frame", 512);
}

// ---- per frame ----

void BM_Baseline_MinimalFrameWork(benchmark::State& state) {
    std::vector<float> history;
    history.reserve(kBatch);
    double sum = 0;
    float c[4] = {0, 0, 0, 0};
    const float limits[4] = {1e9f, 1e9f, 1e9f, 1e9f};
    long fired = 0;
    for (auto _ : state) {
        history.clear();
        for (int i = 0; i < kBatch; ++i) {
            const float dt = 1e-6f;
            benchmark::DoNotOptimize(dt);
            history.push_back(dt);
            sum += dt;
            for (int k = 0; k < 4; ++k) {
                c[k] += dt;
                if (c[k] >= limits[k]) ++fired;
            }
        }
        benchmark::DoNotOptimize(history.data());
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Baseline_MinimalFrameWork);

void BM_Tick_NoClockFiring(benchmark::State& state) {
    PublishCounters();
    auto profile = std::make_shared<PerformanceProfile>();   // intervals 0.1 s and more
    long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto core = std::make_unique<NuvexPerformanceEngine>(profile);
        core->StartLogging();   // not opened: no profile path issue, just keep it closed
        core->StopLogging();
        const long before = g_allocations.load(std::memory_order_relaxed);
        state.ResumeTiming();
        for (int i = 0; i < kBatch; ++i) core->Tick(1e-6f);   // 2 ms in all: nothing fires
        state.PauseTiming();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        if (core->CurrentFps() != 0) state.SkipWithError("a clock fired");
        core.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kBatch));
}
BENCHMARK(BM_Tick_NoClockFiring)->Iterations(5000);

// ---- statistics over 3,000 frame times ----

std::vector<float> Window(bool equal) {
    std::vector<float> v(kWindow, 1.0f / 60.0f);
    if (!equal) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(0.010f, 0.040f);
        for (auto& x : v) x = d(rng);
    }
    return v;
}

int LowIndex(int n, float share) { return std::max(n - static_cast<int>(std::ceil(static_cast<float>(n) * share)), 0); }

// The statistics tick of the core: the 3,000th frame fires the statistics clock.
void BM_StatsTick(benchmark::State& state) {
    PublishCounters();
    const auto frames = Window(state.range(0) != 0);
    auto profile = std::make_shared<PerformanceProfile>();
    profile->realtimeUpdateInterval = 1e9f;
    profile->graphUpdateInterval = 1e9f;
    float sum = 0;
    for (float f : frames) sum += f;
    profile->statsUpdateInterval = sum;
    std::unique_ptr<NuvexPerformanceEngine> core;   // made and dropped outside the timed part
    for (auto _ : state) {
        state.PauseTiming();
        core = std::make_unique<NuvexPerformanceEngine>(profile);
        for (int i = 0; i < kWindow - 1; ++i) core->Tick(frames[static_cast<std::size_t>(i)]);
        state.ResumeTiming();
        core->Tick(frames.back());
        benchmark::DoNotOptimize(core->PointOnePercentLowFps());
        state.PauseTiming();
        if (core->OnePercentLowFps() == 0) state.SkipWithError("the statistics did not fire");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StatsTick)->Arg(0)->Arg(1)->ArgName("equal")->Iterations(3000);

// What the statistics tick spends outside the selection: the heap size of the process.
void BM_UsedHeapSizeBytes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(engine::UsedHeapSizeBytes());
}
BENCHMARK(BM_UsedHeapSizeBytes);

// Baseline: the same two selections with std::nth_element, each on its own copy.
void BM_Baseline_NthElementTwoCopies(benchmark::State& state) {
    const auto frames = Window(state.range(0) != 0);
    std::vector<float> a, b;
    a.reserve(kWindow);
    b.reserve(kWindow);
    const int k1 = LowIndex(kWindow, 0.01f), k01 = LowIndex(kWindow, 0.001f);
    for (auto _ : state) {
        a.assign(frames.begin(), frames.end());
        std::nth_element(a.begin(), a.begin() + k1, a.end());
        b.assign(frames.begin(), frames.end());
        std::nth_element(b.begin(), b.begin() + k01, b.end());
        benchmark::DoNotOptimize(a[static_cast<std::size_t>(k1)] + b[static_cast<std::size_t>(k01)]);
    }
}
BENCHMARK(BM_Baseline_NthElementTwoCopies)->Arg(0)->Arg(1)->ArgName("equal");

// Baseline: one copy, one std::nth_element (the 1% low alone).
void BM_Baseline_NthElementOneCopy(benchmark::State& state) {
    const auto frames = Window(state.range(0) != 0);
    std::vector<float> a;
    a.reserve(kWindow);
    const int k1 = LowIndex(kWindow, 0.01f);
    for (auto _ : state) {
        a.assign(frames.begin(), frames.end());
        std::nth_element(a.begin(), a.begin() + k1, a.end());
        benchmark::DoNotOptimize(a[static_cast<std::size_t>(k1)]);
    }
}
BENCHMARK(BM_Baseline_NthElementOneCopy)->Arg(0)->Arg(1)->ArgName("equal");

// The core's selection alone on the same copy (both lows).
void BM_CoreSelection(benchmark::State& state) {
    const auto frames = Window(state.range(0) != 0);
    std::vector<float> a;
    a.reserve(kWindow);
    const int k1 = LowIndex(kWindow, 0.01f), k01 = LowIndex(kWindow, 0.001f);
    for (auto _ : state) {
        a.assign(frames.begin(), frames.end());
        float v = NuvexPerformanceEngine::NthElement(a, 0, kWindow - 1, k1);
        v += NuvexPerformanceEngine::NthElement(a, k1 + 1, kWindow - 1, k01);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CoreSelection)->Arg(0)->Arg(1)->ArgName("equal");

// The plain Lomuto quickselect with a random pivot, for comparison (two copies).
int LomutoPartition(std::vector<float>& list, int left, int right, int pivotIndex) {
    const float pivot = list[static_cast<std::size_t>(pivotIndex)];
    std::swap(list[static_cast<std::size_t>(pivotIndex)], list[static_cast<std::size_t>(right)]);
    int store = left;
    for (int i = left; i < right; ++i)
        if (list[static_cast<std::size_t>(i)] < pivot) std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(store++)]);
    std::swap(list[static_cast<std::size_t>(store)], list[static_cast<std::size_t>(right)]);
    return store;
}
float LomutoSelect(std::vector<float>& list, int n, std::mt19937& rng) {
    int left = 0, right = static_cast<int>(list.size()) - 1;
    while (left <= right) {
        const int pivot = std::uniform_int_distribution<int>(left, right)(rng);
        const int p = LomutoPartition(list, left, right, pivot);
        if (p == n) return list[static_cast<std::size_t>(n)];
        if (n < p) right = p - 1;
        else left = p + 1;
    }
    return -1;
}
void BM_LomutoQuickselectTwoCopies(benchmark::State& state) {
    const auto frames = Window(state.range(0) != 0);
    std::vector<float> a;
    a.reserve(kWindow);
    const int k1 = LowIndex(kWindow, 0.01f), k01 = LowIndex(kWindow, 0.001f);
    std::mt19937 rng(3);
    for (auto _ : state) {
        a.assign(frames.begin(), frames.end());
        float v = LomutoSelect(a, k1, rng);
        a.assign(frames.begin(), frames.end());
        v += LomutoSelect(a, k01, rng);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_LomutoQuickselectTwoCopies)->Arg(0)->Arg(1)->ArgName("equal")->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
