// Readers of outside input against a plain parse of the same text in the same run:
//   ServiceRecord/n   the service record with n distinct keys, mapped   vs  nlohmann::json::parse
//   NoticeList/n      one announcement of n keys, keys matched in any case
//   Table/n           a configuration table of n rows (LoadU)
//   MonsterAi/n       n monster-AI rows in the short form, rewritten and loaded
//   LibraryOrdered/n  nlohmann::ordered_json::parse itself (a search per key), for comparison
//   DatePattern/n     a date pattern of n literal characters  vs  copying those characters
//   DateParse/n       a text read back with a pattern of n literal characters  vs  copying
//   DeepService/n     the service record with n values nested to the depth limit
//   LongText/n        the service record with one text of n characters, escapes among them
//   SdkLogin/n        an SDK login answer of n keys (the receivers' document)
//   Maintenance/n     the maintenance notice with n keys
//   DeepTable/n       a table of n rows, each with a field nested to the depth limit
//   Manifest/n        a package manifest of n bundles and n assets  vs  simdjson's DOM parse
//   Scene/n           a scene of n objects, instantiated (and torn down)  vs  nlohmann::json::parse
//   CompositeFormat/n a composite format of n literal characters  vs  copying
// Each case's `<case>_Baseline/n` runs the baseline on the same text; the closing lines give
// case CPU time / baseline CPU time, which stays flat as n grows when the reader is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "StartBoot/MaintenanceData.h"
#include "StartBoot/Notice/NoticeInfo.h"
#include "StartBoot/SDK/SdkJson.h"
#include "assets/manifest.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "StartBoot/ServiceData.h"
#include "StartBoot/Utility/JsonU.h"
#include "core/format.h"
#include "core/time.h"
#include "json/jsonmap.h"
#include "runtime/runtime.h"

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
    } else if (which == "deep") {
        // The record, its "extra" array and 198 more: the deepest a reader lets through.
        text = R"({"abPath":"cdn/1.4.20","major":1,"extra":[)";
        for (std::int64_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(198, '[') + std::to_string(i) + std::string(198, ']');
        text += "]}";
    } else if (which == "long") {
        text = R"({"abPath":")";
        for (std::int64_t i = 0; i < n; i += 12) text += R"(cdn\/\u516c\n)";
        text += R"(","major":1})";
    } else if (which == "sdk") {
        text = ManyKeys(n, R"("uid":"10001","token":"t","is_guest":"0")");
    } else if (which == "maintenance") {
        text = ManyKeys(n, R"("title":"维护","content":["a"],"startTime":1,"endTime":2,"maintenanceFlag":1)");
    } else if (which == "deeptable") {
        text = R"({"m_sClass":"DRBenchRow","m_sKey":"m_nKey","m_szItems":[)";
        // The wrapper, its rows array and the row: 197 more under the row's field.
        for (std::int64_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"m_nKey":)") + std::to_string(i) + R"(,"x":)" +
                    std::string(197, '[') + "1" + std::string(197, ']') + "}";
        text += "]}";
    } else if (which == "manifest") {
        text = R"({"format":1,"package":"DefaultPackage","version":"1.4.20","bundles":[)";
        char hex[65];
        for (std::int64_t i = 0; i < n; ++i) {
            std::snprintf(hex, sizeof hex, "%064llx", static_cast<unsigned long long>(i));
            text += (i ? "," : "") + std::string(R"({"name":")") + hex + R"(.bundle","size":)" + std::to_string(1000 + i) +
                    R"(,"hash":")" + hex + "\"}";
        }
        text += R"(],"assets":[)";
        for (std::int64_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"location":"Assets/Design/Cfg)") + std::to_string(i) +
                    R"(","kind":"record","type":"Cfg","bundle":)" + std::to_string(i) + "}";
        text += "]}";
    } else if (which == "scene") {
        // Under one root, so that tearing the copy down is one removal from the roots.
        text = R"({"name":"Bench","objects":[{"name":"root","children":[)";
        for (std::int64_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"name":"o)") + std::to_string(i) + R"(","layer":1,"tag":"t"})";
        text += "]}]}";
    } else if (which == "format") {
        text = std::string(static_cast<std::size_t>(n), '-') + "{0}";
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

void DateParse(benchmark::State& state) {
    const std::string& pattern = Text("date", state.range(0));
    const std::string text = pattern.substr(0, pattern.size() - 4) + "2024";
    for (auto _ : state) benchmark::DoNotOptimize(core::DateTime::ParseExact(text, pattern));
    SetBytes(state, text);
}
void DateParse_Baseline(benchmark::State& state) { DatePattern_Baseline(state); }

void DeepService(benchmark::State& state) {
    const std::string& text = Text("deep", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StartBoot::ServiceData::FromJson(text));
    SetBytes(state, text);
}
void DeepService_Baseline(benchmark::State& state) { PlainParse(state, "deep"); }

void LongText(benchmark::State& state) {
    const std::string& text = Text("long", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StartBoot::ServiceData::FromJson(text));
    SetBytes(state, text);
}
void LongText_Baseline(benchmark::State& state) { PlainParse(state, "long"); }

void SdkLogin(benchmark::State& state) {
    const std::string& text = Text("sdk", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(corvelsdk::JsonDocument::Parse(text).GetText("uid"));
    SetBytes(state, text);
}
void SdkLogin_Baseline(benchmark::State& state) { PlainParse(state, "sdk"); }

void Maintenance(benchmark::State& state) {
    const std::string& text = Text("maintenance", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StartBoot::MaintenanceData::FromJson(text));
    SetBytes(state, text);
}
void Maintenance_Baseline(benchmark::State& state) { PlainParse(state, "maintenance"); }

void DeepTable(benchmark::State& state) {
    const std::string& text = Text("deeptable", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(JsonU::LoadU<std::int32_t, benchrows::Row>(text));
    SetBytes(state, text);
}
void DeepTable_Baseline(benchmark::State& state) { PlainParse(state, "deeptable"); }

void Manifest(benchmark::State& state) {
    const std::string& text = Text("manifest", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(assets::Manifest::Parse(text));
    SetBytes(state, text);
}
void Manifest_Baseline(benchmark::State& state) {
    const std::string& text = Text("manifest", state.range(0));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const simdjson::padded_string copy(text);   // the reader copies a text it may not pad
        benchmark::DoNotOptimize(parser.parse(copy).get_object().value());
    }
    SetBytes(state, text);
}

void Scene(benchmark::State& state) {
    const std::string& text = Text("scene", state.range(0));
    engine::Player player(std::make_shared<engine::ManualClock>());
    for (auto _ : state) {
        for (engine::SceneObject* o : engine::SceneManager::InstantiateText(text)) engine::SceneObject::Destroy(o);
        player.Step(0.02);
    }
    SetBytes(state, text);
}
void Scene_Baseline(benchmark::State& state) { PlainParse(state, "scene"); }

void CompositeFormat(benchmark::State& state) {
    const std::string& text = Text("format", state.range(0));
    const std::vector<core::FormatArg> args = {core::FormatArg(std::int64_t{42})};
    for (auto _ : state) benchmark::DoNotOptimize(core::FormatArgs(core::Culture::Invariant(), text, args));
    SetBytes(state, text);
}
void CompositeFormat_Baseline(benchmark::State& state) {
    const std::string& text = Text("format", state.range(0));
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
            // CPU time: on a shared machine the wall clock also counts other processes' turns.
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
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

BENCHMARK(DateParse_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(DateParse)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepService_Baseline)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepService)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(LongText_Baseline)->Arg(160000)->Arg(1600000)->Unit(benchmark::kMillisecond);
BENCHMARK(LongText)->Arg(160000)->Arg(1600000)->Unit(benchmark::kMillisecond);
BENCHMARK(SdkLogin_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(SdkLogin)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(Maintenance_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(Maintenance)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepTable_Baseline)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepTable)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(Manifest_Baseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Manifest)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Scene_Baseline)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(Scene)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(CompositeFormat_Baseline)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(CompositeFormat)->Arg(16000)->Arg(160000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    runtime::Runtime runtime;   // the services, for the whole run
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
