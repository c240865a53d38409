// Cost of the Player's frame: empty, with 1,000 components that have an Update, with 1,000
// routines waiting a frame, and both; each compared with a plain loop of 1,000 virtual calls
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/player.h"
#include "engine/routine.h"

namespace {

constexpr int kCount = 1000;

struct Base {
    virtual ~Base() = default;
    virtual void Update() = 0;
};
struct Counter final : Base {
    long n = 0;
    void Update() override { ++n; }
};

void BM_Baseline_1000VirtualCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<Base>> items;
    for (int i = 0; i < kCount; ++i) items.push_back(std::make_unique<Counter>());
    for (auto _ : state) {
        for (auto& item : items) item->Update();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_1000VirtualCalls);

struct Ticking : engine::Component {
    long n = 0;
    void Update() override { ++n; }
};

engine::Routine Waiting(long* ticks) {
    for (;;) {
        co_await engine::NextFrame{};
        ++*ticks;
    }
}

void RunFrames(benchmark::State& state, int components, int routines) {
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Player player(clock);
    long ticks = 0;
    auto holder = engine::SceneObject::Create("holder");
    for (int i = 0; i < components; ++i) holder->AddComponent<Ticking>();
    auto* host = holder->AddComponent<engine::Component>();
    for (int i = 0; i < routines; ++i) host->StartCoroutine(Waiting(&ticks));
    player.Step(0.016);   // Start runs here
    for (auto _ : state) {
        player.Step(0.016);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(ticks);
}

void BM_EmptyFrame(benchmark::State& state) { RunFrames(state, 0, 0); }
void BM_Frame_1000Components(benchmark::State& state) { RunFrames(state, kCount, 0); }
void BM_Frame_1000Routines(benchmark::State& state) { RunFrames(state, 0, kCount); }
void BM_Frame_1000Components_1000Routines(benchmark::State& state) { RunFrames(state, kCount, kCount); }
BENCHMARK(BM_EmptyFrame);
BENCHMARK(BM_Frame_1000Components);
BENCHMARK(BM_Frame_1000Routines);
BENCHMARK(BM_Frame_1000Components_1000Routines);

// Prints each result as a ratio to the baseline after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto base = times_.find("BM_Baseline_1000VirtualCalls");
        if (base == times_.end() || base->second <= 0) return;
        std::printf("\nRatio to 1,000 plain virtual calls (%.1f ns):\n", base->second);
        for (auto& [name, t] : times_) std::printf("  %-42s %8.2fx\n", name.c_str(), t / base->second);
    }
private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
