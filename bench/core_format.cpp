// Composite formatting of the overlay's per-frame lines against {fmt} writing the same
// numbers (the N0 baseline writes them without thousands groups). Read the ratio of each
// Quorv case to its Fmt baseline from the same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/format.h"

namespace {

const double kValues[] = {59.94, 16.683, 1234.5, 0.15, 120.0, 33.333333, 7.25, 1048576.75};

void Fmt_F1(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("Avg FPS: {:.1f}", kValues[i++ & 7]));
}
void Quorv_F1(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(core::FormatInvariant("Avg FPS: {0:F1}", kValues[i++ & 7]));
}

void Fmt_N0Pair(benchmark::State& state) {
    std::int64_t n = 1'234'567;
    for (auto _ : state) {
        ++n;
        benchmark::DoNotOptimize(fmt::format("Tris: {} | Verts: {}", n, n * 3));
    }
}
void Quorv_N0Pair(benchmark::State& state) {
    std::int64_t n = 1'234'567;
    for (auto _ : state) {
        ++n;
        benchmark::DoNotOptimize(core::FormatInvariant("Tris: {0:N0} | Verts: {1:N0}", n, n * 3));
    }
}

void Fmt_Plain(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("Draws: {} | Batches: {} | SetPass: {}", n++, 20, 30));
}
void Quorv_Plain(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(core::FormatInvariant("Draws: {0} | Batches: {1} | SetPass: {2}", n++, 20, 30));
}

}  // namespace

BENCHMARK(Fmt_F1);
BENCHMARK(Quorv_F1);
BENCHMARK(Fmt_N0Pair);
BENCHMARK(Quorv_N0Pair);
BENCHMARK(Fmt_Plain);
BENCHMARK(Quorv_Plain);
BENCHMARK_MAIN();
