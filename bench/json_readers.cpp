// Readers of outside input against a plain parse of the same text in the same run:
//   ServiceRecord/n   the service record with n distinct keys, mapped   vs  nlohmann::json::parse
//   NoticeList/n      one announcement of n keys, keys matched in any case
//   Table/n           a configuration table of n rows (LoadU)
//   MonsterAi/n       n monster-AI rows in the short form, rewritten and loaded
//   LibraryOrdered/n  nlohmann::ordered_json::parse itself (a search per key), for comparison
//   DatePattern/n     a date pattern of n literal characters  vs  copying those characters
// Each case's `<case>_Baseline/n` runs the baseline on the same text; the closing lines give
// case time / baseline time, which stays flat as n grows when the reader is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StartBoot/Notice/NoticeInfo.h"
#include "StartBoot/ServiceData.h"
#include "StartBoot/Utility/JsonU.h"
#include "core/format.h"
#include "core/time.h"
#include "json/jsonmap.h"

namespace benchrows {
struct Row {
    std::int32_t m_nKey = 0;
    std::optional<std::string> m_sName;
};
QUORV_JSON_RECORD(Row, m_nKey, m_sName)
struct Skill {
    std::int32_t id = 0;
};
QUORV_JSON_RECORD(Skill, id)
struct MonsterAi {
    std::int32_t m_nKey = 0;
    std::optional<std::vector<Skill>> m_szBossSkillModelList;
};
QUORV_JSON_RECORD(MonsterAi, m_nKey, m_szBossSkillModelList)
}  // namespace benchrows
QUORV_JSON_ROW(benchrows::Row, "Quorvane.DRBenchRow", m_nKey, m_sName)
QUORV_JSON_ROW(benchrows::MonsterAi, "Quorvane.DRCPNAI", m_nKey, m_szBossSkillModelList)

namespace {

std::string ManyKeys(std::int64_t n, const char* first) {
    std::string text = "{";
    text += first;
    for (std::int64_t i = 0; i < n; ++i) text += ",\"key" + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

const std::string& Text(const std::string& which, std::int64_t n) {
    static std::map<std::pair<std::string, std::int64_t>, std::string> cache;
    auto& text = cache[{which, n}];
    if (!text.empty()) return text;
    if (which == "service" || which == "ordered") {
        text = ManyKeys(n, R"("abPath":"cdn/1.4.20","major":1,"isDebug":false)");
    } else if (which == "notice") {
        text = "[" + ManyKeys(n, R"("NoticeId":1,"Title":"公告")") + "]";
    } else if (which == "table") {
        text = R"({"m_sClass":"DRBenchRow","m_sKey":"m_nKey","m_szItems":[)";
        for (std::int64_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"m_nKey":)") + std::to_string(i) + R"(,"m_sName":"row"})";
        text += "]}";
    } else if (which == "monster") {
        text = R"({"m_sClass":"DRCPNAI","m_sKey":"m_nKey","m_szItems":[)";
        for (std::int64_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"m_nKey":)") + std::to_string(i) +
                    R"(,"m_szBossSkillModelList":{"id":7}})";
        text += "]}";
    } else if (which == "date") {
        text = std::string(static_cast<std::size_t>(n), '-') + "yyyy";
    }
    return text;
}

void SetBytes(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void PlainParse(benchmark::State& state, const char* which) {
    const std::string& text = Text(which, state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    SetBytes(state, text);
}

void ServiceRecord(benchmark::State& state) {
    const std::string& text = Text("service", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StartBoot::ServiceData::FromJson(text));
    SetBytes(state, text);
}
void ServiceRecord_Baseline(benchmark::State& state) { PlainParse(state, "service"); }

void NoticeList(benchmark::State& state) {
    // As the announcement manager reads a list: any letter case matches a field.
    const std::string& text = Text("notice", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(jsonmap::FromJson<std::vector<Quorvane::NoticeInfo>>(
            jsonmap::ParseDocument(text), jsonmap::Options{.ignoreCase = true}));
    SetBytes(state, text);
}
void NoticeList_Baseline(benchmark::State& state) { PlainParse(state, "notice"); }

void Table(benchmark::State& state) {
    const std::string& text = Text("table", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(JsonU::LoadU<std::int32_t, benchrows::Row>(text));
    SetBytes(state, text);
}
void Table_Baseline(benchmark::State& state) { PlainParse(state, "table"); }

void MonsterAi(benchmark::State& state) {
    const std::string& text = Text("monster", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(JsonU::LoadUNoErr<std::int32_t, benchrows::MonsterAi>(text));
    SetBytes(state, text);
}
void MonsterAi_Baseline(benchmark::State& state) { PlainParse(state, "monster"); }

void LibraryOrdered(benchmark::State& state) {
    const std::string& text = Text("ordered", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
    SetBytes(state, text);
}
void LibraryOrdered_Baseline(benchmark::State& state) { PlainParse(state, "ordered"); }

void DatePattern(benchmark::State& state) {
    const std::string& text = Text("date", state.range(0));
    const core::DateTime dt = core::DateTime::FromParts(2024, 5, 1, 14, 3, 9);
    for (auto _ : state) benchmark::DoNotOptimize(dt.ToString(text, core::Culture::Invariant()));
    SetBytes(state, text);
}
void DatePattern_Baseline(benchmark::State& state) {
    const std::string& text = Text("date", state.range(0));
    for (auto _ : state) {
        std::string out;
        for (char c : text) out += c;
        benchmark::DoNotOptimize(out);
    }
    SetBytes(state, text);
}

// Prints each case's time over its baseline's once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio (case / baseline on the same text)\n");
        for (const auto& [name, time] : times_) {
            const auto slash = name.find('/');
            if (slash == std::string::npos || name.find("_Baseline") != std::string::npos) continue;
            const std::string base = name.substr(0, slash) + "_Baseline" + name.substr(slash);
            auto it = times_.find(base);
            if (it != times_.end() && it->second > 0)
                std::printf("  %-28s %8.3f\n", name.c_str(), time / it->second);
        }
    }
private:
    std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(ServiceRecord_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(ServiceRecord)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(NoticeList_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(NoticeList)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(Table_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(Table)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(MonsterAi_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(MonsterAi)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
// The library's ordered reader at sizes it can still finish: four times the keys, sixteen
// times the time.
BENCHMARK(LibraryOrdered_Baseline)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryOrdered)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(DatePattern_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(DatePattern)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
