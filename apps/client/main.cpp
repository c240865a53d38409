// quorv-client: the client player. Loads the first scene from the streaming-assets folder and
// runs the frame loop until the game scene is entered, the application quits, or time runs out.
//
//   quorv-client --streaming-assets DIR [--persistent-data DIR] [--log FILE] [--max-seconds N] [--yes]
//                [--no-window] [--verbose] [--sdk SPEC] [--sdk-settings FILE] [--sdk-init-fail]
//                [--sdk-agreement-refusals N] [--sdk-login success|fail|cancel] [--benchmark]
//                [--window] [--screenshot PATH] [--size WxH]
//
// The publisher SDK is the desktop stand-in; the --sdk options choose how it answers. On a
// terminal the start-up window is drawn in place and Enter presses OK on the newest box;
// without one, plain lines are printed.
//
// Exit status: 0 the game scene was entered, 3 the application quit through a box, 4 the time
// ran out, 1 the client could not start (no first scene, unreadable folders, no display for
// --window, no GPU) or its screenshot could not be written, 2 bad options,
// 5 --benchmark was given and the game scene's benchmark could not run or did not end in time.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <chrono>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "android/desktop_sdk.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkManager.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/Registration.h"
#include "presentation.h"
#include "render_setup.h"
#include "runtime/runtime.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstScene = "Scenes/Start.scene.json";
constexpr const char* kGameScene = "Assets/Scenes/Quorv";
// How long the game scene runs (paced, real time) before the client ends, so that its
// components start, finish their first loads and report.
constexpr double kSecondsInGameScene = 0.5;
// With a screenshot asked for, long enough for the overlay's statistics window (a second) and
// its graphs to fill, so the picture shows them.
constexpr double kSecondsInGameSceneForScreenshot = 3.0;

// --sdk SPEC: a comma-separated list of success | fail | cancel (how a login ends),
// init-fail, refuse=N (the agreement is refused N times). Throws on anything else.
void ApplySdkSpec(const std::string& spec, android::DesktopSdkSettings& sdk) {
    std::stringstream in(spec);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item == "success") sdk.login = android::LoginOutcome::Success;
        else if (item == "fail") sdk.login = android::LoginOutcome::Fail;
        else if (item == "cancel") sdk.login = android::LoginOutcome::Cancel;
        else if (item == "init-fail") sdk.initSucceeds = false;
        else if (item.rfind("refuse=", 0) == 0) {
            std::size_t used = 0;
            int n = -1;
            try { n = std::stoi(item.substr(7), &used); } catch (const std::exception&) {}
            if (n < 0 || used != item.size() - 7) throw CLI::ValidationError("--sdk", "refuse=N takes a whole number >= 0");
            sdk.agreementRefusals = n;
        } else {
            throw CLI::ValidationError("--sdk", "unknown item '" + item + "' (success, fail, cancel, init-fail, refuse=N)");
        }
    }
}

// The first scene as the file has it, or without its start-up window object.
nlohmann::ordered_json ReadFirstScene(const std::string& path, bool withoutWindow) {
    const std::optional<std::string> text = core::ReadWholeFile(path);
    if (!text) throw std::runtime_error("cannot open the first scene " + path);
    auto scene = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (scene.is_discarded() || !scene.is_object()) throw std::runtime_error("the first scene " + path + " is not a JSON object");
    if (withoutWindow && scene.contains("objects") && scene["objects"].is_array()) {
        auto& objects = scene["objects"];
        for (auto it = objects.begin(); it != objects.end();) {
            if (it->is_object() && it->value("name", "") == "PatchWindow") it = objects.erase(it);
            else ++it;
        }
    }
    return scene;
}

// --benchmark: starts the game scene's benchmark and runs frames until its end event has run
// (after its reports), it failed (its reason in `failure`), the application quits, or the time
// limit runs out (<= 0: the benchmark's own durations and half a minute).
bool RunSceneBenchmark(engine::Player& player, double maxSeconds, std::string& failure) {
    using NuvexPerformanceTools::BenchmarkManager;
    // One frame first, so the scene's components have started.
    player.RunFrame();
    BenchmarkManager* manager = nullptr;
    for (auto* root : engine::SceneObject::Roots())
        if (!manager && !root->IsDestroyed()) manager = root->GetComponentInChildren<BenchmarkManager>();
    if (!manager) {
        core::Log::Error("quorv-client: the game scene has no benchmark");
        return false;
    }
    bool ended = false;
    manager->OnBenchmarkEnd.AddListener([&ended] { ended = true; });
    manager->StartBenchmark();
    if (manager->State() == BenchmarkManager::BenchmarkState::Idle) return false;   // refused; it logged why
    // A run that cannot end (a report that cannot be written) is not waited for without end.
    const double ownLimit = manager->warmupDuration + manager->benchmarkDuration + 30.0;
    player.Run([&] { return ended || !manager->Failure().empty(); },
               maxSeconds > 0 ? std::min(maxSeconds, ownLimit) : ownLimit);
    failure = manager->Failure();
    return ended;
}

std::string Megabytes(std::int64_t bytes) {
    return core::FormatInvariant("{0:F1} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Quorv client: start-up from the first scene to the game scene"};
    std::string streamingAssets;
    std::string persistentData;
    std::string logFile;
    double maxSeconds = 0;
    bool confirmBoxes = false;
    std::string sdkSettingsFile;
    bool sdkInitFails = false;
    int sdkAgreementRefusals = -1;
    std::string sdkLogin;
    app.add_option("--streaming-assets", streamingAssets, "folder of the first scene, service.dat and the client settings")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--persistent-data", persistentData,
                   "folder for the cache, settings and crash reports (default: the user's data folder + /Quorv)");
    app.add_option("--log", logFile, "also write every log line, with its level, to this file");
    app.add_option("--max-seconds", maxSeconds, "stop after this many seconds of real time (0: no limit)")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--yes", confirmBoxes, "press OK on every message box of the start-up window as soon as it is shown");
    app.add_option("--sdk-settings", sdkSettingsFile, "answers of the desktop SDK stand-in (JSON object)")
        ->check(CLI::ExistingFile);
    app.add_flag("--sdk-init-fail", sdkInitFails, "the SDK's initialisation fails");
    app.add_option("--sdk-agreement-refusals", sdkAgreementRefusals, "the user agreement is refused this many times")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--sdk-login", sdkLogin, "how a login ends")->check(CLI::IsMember({"success", "fail", "cancel"}));
    std::string sdkSpec;
    app.add_option("--sdk", sdkSpec, "the SDK stand-in's answers: success|fail|cancel, init-fail, refuse=N (comma-separated)");
    bool noWindow = false;
    app.add_flag("--no-window", noWindow, "start without the start-up window (the prompts go to the log)");
    bool verbose = false;
    app.add_flag("--verbose", verbose, "on a terminal, show info log lines too");
    client::RenderOptions renderOptions;
    client::AddRenderOptions(app, renderOptions);
    bool benchmark = false;
    app.add_flag("--benchmark", benchmark,
                 "in the game scene, run its benchmark and stay until the benchmark's end event has run");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    const auto started = std::chrono::steady_clock::now();
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    client::Presentation presentation({terminal, confirmBoxes, !confirmBoxes});
    // The presentation's log listener goes before the presentation does.
    struct LogSubscription {
        int token = -1;
        ~LogSubscription() { if (token >= 0) core::Log::Unsubscribe(token); }
    } logSubscription;
    if (terminal) {
        // Log lines are drawn above the status line; info lines only when asked for.
        logSubscription.token = core::Log::Subscribe(
            [&presentation, verbose](const std::string& message, const std::string&, core::LogType type) {
                if (verbose || type != core::LogType::Log) presentation.OnLog(message, type);
            });
    } else {
        core::Log::AddStderrSink();
    }
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    try {
        // The long-lived services: made before anything uses them, ended after all of it.
        runtime::Runtime runtime;
        if (!logFile.empty()) core::Log::AddFileSink(logFile);
        engine::Application::SetStreamingAssetsPath(fs::absolute(streamingAssets).lexically_normal().string());
        if (!persistentData.empty())
            engine::Application::SetPersistentDataPath(fs::absolute(persistentData).lexically_normal().string());
        RegisterQuorvComponents();

        android::DesktopSdkSettings sdk;
        if (!sdkSettingsFile.empty()) sdk = android::DesktopSdkSettings::LoadFile(sdkSettingsFile);
        if (sdkInitFails) sdk.initSucceeds = false;
        if (sdkAgreementRefusals >= 0) sdk.agreementRefusals = sdkAgreementRefusals;
        if (sdkLogin == "success") sdk.login = android::LoginOutcome::Success;
        if (sdkLogin == "fail") sdk.login = android::LoginOutcome::Fail;
        if (sdkLogin == "cancel") sdk.login = android::LoginOutcome::Cancel;
        if (!sdkSpec.empty()) ApplySdkSpec(sdkSpec, sdk);

        engine::Player player;
        client::RenderSession renderSession(renderOptions, player);
        android::Bridge::SetCurrentActivity(std::make_shared<android::DesktopSdkActivity>(sdk));
        bool gameSceneEntered = false;
        double enteredAfter = 0;
        engine::SceneManager::OnSceneLoaded([&](const std::string& name) {
            if (name == kGameScene && !gameSceneEntered) {
                gameSceneEntered = true;
                enteredAfter = seconds();
            }
        });
        const std::string firstScene = engine::Application::streamingAssetsPath() + "/" + kFirstScene;
        engine::SceneManager::LoadFirstScene(fs::path(kFirstScene).stem().stem().string(), ReadFirstScene(firstScene, noWindow));
        presentation.Attach(player);
        player.Run([&] { return gameSceneEntered; }, maxSeconds);
        bool benchmarkEnded = false;
        std::string benchmarkFailure;
        if (benchmark && gameSceneEntered && !engine::Application::isQuitting())
            benchmarkEnded = RunSceneBenchmark(player, maxSeconds > 0 ? std::max(0.001, maxSeconds - seconds()) : 0,
                                               benchmarkFailure);
        if (gameSceneEntered && !engine::Application::isQuitting())
            player.Run(nullptr, renderOptions.screenshot.empty() ? kSecondsInGameScene : kSecondsInGameSceneForScreenshot);
        presentation.Finish();
        if (!renderSession.Finish()) return 1;

        const std::string took = core::FormatInvariant("{0:F2} s", gameSceneEntered ? enteredAfter : seconds());
        const std::string moved = Megabytes(presentation.DownloadedBytes());
        if (gameSceneEntered) {
            core::Log::Info(std::string("quorv-client: entered ") + kGameScene);
            std::printf("quorv-client: game scene entered in %s; %s downloaded\n", took.c_str(), moved.c_str());
            if (benchmark && !benchmarkFailure.empty()) {
                std::printf("quorv-client: the game scene's benchmark failed: %s\n", benchmarkFailure.c_str());
                return 5;
            }
            if (benchmark && !benchmarkEnded) {
                std::printf("quorv-client: the game scene's benchmark did not run to its end (see the log)\n");
                return 5;
            }
            return 0;
        }
        if (engine::Application::isQuitting()) {
            core::Log::Info("quorv-client: the application quit");
            std::printf("quorv-client: the game scene was not entered: the application quit through a box after %s; %s downloaded\n",
                        took.c_str(), moved.c_str());
            return 3;
        }
        core::Log::Warning(core::FormatInvariant("quorv-client: stopped after {0} s", maxSeconds));
        std::printf("quorv-client: the game scene was not entered: the time limit of %s s ran out; %s downloaded\n",
                    core::FormatInvariant("{0}", maxSeconds).c_str(), moved.c_str());
        return 4;
    } catch (const std::exception& e) {
        core::Log::Exception(e);
        return 1;
    }
}
