// Frame pacing of the Player on the real clock: the frame rate reached for a target of 600
// and 1000 frames a second (the probe's uncapped rates) and for vSyncCount 1 at 60 Hz, each
// against a plain loop that sleeps out the rest of each frame's interval (the pacing the
// Player had before) measured in the same run. Each run lasts one second of real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "engine/application.h"
#include "engine/device.h"
#include "engine/player.h"

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_Baseline_SleepOnlyPacing(benchmark::State& state) {
    const double interval = 1.0 / static_cast<double>(state.range(0));
    double fps = 0;
    for (auto _ : state) {
        const double begin = Now();
        long frames = 0;
        while (Now() - begin < 1.0) {
            const double frameStart = Now();
            ++frames;
            const double left = frameStart + interval - Now();
            if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
        }
        fps = static_cast<double>(frames) / (Now() - begin);
    }
    state.counters["fps"] = fps;
    state.counters["of_target"] = fps * interval;
}
BENCHMARK(BM_Baseline_SleepOnlyPacing)->Arg(60)->Arg(600)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlayerPacing(benchmark::State& state) {
    engine::Application::ResetForTesting();
    const int target = static_cast<int>(state.range(0));
    const bool vsync = state.range(1) != 0;
    if (vsync) {
        engine::QualitySettings::SetVSyncCount(1);
        engine::Screen::SetRefreshRate(static_cast<unsigned>(target), 1);
    } else {
        engine::Application::SetTargetFrameRate(target);
    }
    double fps = 0;
    {
        engine::Player player;   // real clock
        for (auto _ : state) {
            const double begin = Now();
            const auto frames = player.Run(nullptr, 1.0);
            fps = static_cast<double>(frames) / (Now() - begin);
        }
    }
    state.counters["fps"] = fps;
    state.counters["of_target"] = fps / target;
    engine::Screen::ResetForTesting();
    engine::Application::ResetForTesting();
}
BENCHMARK(BM_PlayerPacing)->Args({60, 0})->Args({600, 0})->Args({1000, 0})->Args({60, 1})->ArgNames({"rate", "vsync"})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
