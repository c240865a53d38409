#pragma once
// The start-up component: drives a cold start from the first scene to the game scene and
// holds the service records, the start-up window and the login adapter for the whole run.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "assets/parameters.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "StartBoot/AppConfig.h"
#include "StartBoot/ServiceData.h"

class PatchWindow;
class CorvelSdkProxy;
class BootAssetLoader;
class PatchOperation;
class HotATOCfg;
namespace assets { class Asset; }

class Boot : public engine::Component {
public:
    // Login server address for the game layer, copied from the service record.
    static std::string LoginSvr;
    // The component; set at creation and kept for the rest of the run, also after the game
    // scene has replaced the start-up scene.
    static Boot* Instance();
    // The running patch operation.
    static std::shared_ptr<PatchOperation> operation;

    static constexpr int StartupMaxRetryCount = 3;
    static constexpr float ManifestOperationTimeoutSeconds = 25.0f;
    static constexpr float DownloadOperationWatchdogSeconds = 45.0f;

    // The asset loader on this component's scene object; absent until the start routine set it.
    BootAssetLoader* ResLoad() const;
    // The start-up window; absent when the first scene has none.
    PatchWindow* LoadingUI() const;
    // The asset manager's play mode set in the scene; only shown in the creation log line
    // (the patch operation always runs in host mode).
    assets::PlayMode PlayMode = assets::PlayMode::Host;
    // The remote service record; absent until the service configuration has read it.
    const std::shared_ptr<StartBoot::ServiceData>& ServiceData() const { return m_serviceData; }
    // The record of "service.dat".
    const std::shared_ptr<StartBoot::AppConfig>& AppConfig() const { return m_appConfig; }
    // The login adapter on the scene object "SDK"; absent when not found.
    engine::Weak<CorvelSdkProxy> m_corvelSdkProxy;

    // Shows the message in a one-button box and ends once OK was pressed; onConfirm (may be
    // empty) runs once, when OK is pressed. Without a start-up window the message goes to the
    // error log, onConfirm runs at once and the routine ends in the same frame.
    engine::Routine ShowStartupMessageAndWait(std::string message, std::function<void()> onConfirm);
    // "{stage}{category}（{try}/{max}）：{error}" with the category "解析异常", "超时" or "网络异常".
    static std::string BuildCategorizedError(std::string_view stage, std::string_view rawError, int retryCount,
                                             int maxRetryCount, bool parseError);
    // Whether the error text names a time-out ("timeout", "timed out" in any case, or "超时").
    static bool IsTimeoutError(std::string_view error);

    // Starts the hot-code step: the hot-code list, its metadata images and game modules, the
    // notices, then the game scene. Called once the package is up to date and the default one.
    void LoadHotDllInfo();

    void ReadFields(const nlohmann::ordered_json& fields) override;
    void Awake() override;
    void Start() override;

private:
    static constexpr float LocalAssetLoadTimeoutSeconds = 30.0f;
    static constexpr int ServiceDataRequestTimeoutSeconds = 60;
    static constexpr int MaintenanceRequestTimeoutSeconds = 20;

    engine::Routine StartRoutine();
    engine::Routine DownloadServiceData();
    engine::Routine ShowStartupErrorAndWaitRetry(std::string message, std::function<void()> retryAction);
    // Creates the patch operation for "DefaultPackage" in host mode, hands it to the asset
    // manager and waits on it; the end of the start routine.
    engine::Routine RunPatchOperation();
    void ConfigureCrashReporting();

    // The hot-code step. Every failure shows a box whose OK starts the step again from the list.
    engine::Routine LoadHotDllInfoRoutine();
    void LoadDllCfgSuc(const std::string& assetName, std::shared_ptr<assets::Asset> asset, float duration,
                       const std::any& userData);
    engine::Routine LoadHotDll(std::shared_ptr<HotATOCfg> dllCfg);
    // The maintenance notice and the announcement lists, up to three confirmed tries.
    engine::Routine DownloadServerNotice();

    engine::Weak<BootAssetLoader> m_resLoad;
    engine::Weak<PatchWindow> m_loadingUI;
    std::shared_ptr<StartBoot::ServiceData> m_serviceData;
    std::shared_ptr<StartBoot::AppConfig> m_appConfig;
    // Outcome of DownloadServiceData: both records held and the base versions equal.
    bool m_serviceDataCompleted = false;
};
