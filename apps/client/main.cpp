// quorv-client: the client player. Loads the first scene from the streaming-assets folder and
// runs the frame loop until the game scene is entered, the application quits, or time runs out.
//
//   quorv-client --streaming-assets DIR [--persistent-data DIR] [--log FILE] [--max-seconds N] [--yes]
//                [--sdk-settings FILE] [--sdk-init-fail] [--sdk-agreement-refusals N]
//                [--sdk-login success|fail|cancel]
//
// The publisher SDK is the desktop stand-in; the --sdk options choose how it answers.
//
// Exit status: 0 the game scene was entered, 3 the application quit through a box, 4 the time
// ran out, 1 the client could not start (no first scene, unreadable folders), 2 bad options.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "android/desktop_sdk.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/Registration.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstScene = "Scenes/Start.scene.json";
constexpr const char* kGameScene = "Assets/Scenes/Quorv";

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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    core::Log::AddStderrSink();
    try {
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

        engine::Player player;
        android::Bridge::SetCurrentActivity(std::make_shared<android::DesktopSdkActivity>(sdk));
        bool gameSceneEntered = false;
        engine::SceneManager::OnSceneLoaded([&](const std::string& name) {
            if (name == kGameScene) gameSceneEntered = true;
        });
        engine::SceneManager::LoadFirstScene(engine::Application::streamingAssetsPath() + "/" + kFirstScene);
        if (confirmBoxes) {
            // After the GUI pass, as a player's press would come: the box's OK action runs
            // on the main thread between frames' routine steps.
            player.AddHook(engine::FramePhase::Gui, [] {
                engine::SceneObject* object = engine::SceneObject::Find("PatchWindow");
                auto* window = object ? object->GetComponent<PatchWindow>() : nullptr;
                if (!window) return;
                for (PatchWindow::MessageBox* box : window->OpenMessageBoxes()) {
                    core::Log::Info("quorv-client: OK on the box \"" + box->Content() + "\"");
                    box->OnClickYes();
                }
            });
        }
        player.Run([&] { return gameSceneEntered; }, maxSeconds);

        if (gameSceneEntered) {
            core::Log::Info(std::string("quorv-client: entered ") + kGameScene);
            return 0;
        }
        if (engine::Application::isQuitting()) {
            core::Log::Info("quorv-client: the application quit");
            return 3;
        }
        core::Log::Warning(core::FormatInvariant("quorv-client: stopped after {0} s", maxSeconds));
        return 4;
    } catch (const std::exception& e) {
        core::Log::Exception(e);
        return 1;
    }
}
