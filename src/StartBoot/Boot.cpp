#include "StartBoot/Boot.h"

#include <exception>
#include <cstdint>
#include <optional>

#include "assets/asset_manager.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time.h"
#include "core/utf8.h"
#include "crash/crash.h"
#include "engine/application.h"
#include "engine/player.h"
#include "events/events.h"
#include "hotupdate/hotupdate.h"
#include "net/web_request.h"
#include "render/pipeline.h"
#include "StartBoot/GameDataManager.h"
#include "StartBoot/HotATOCfg.h"
#include "StartBoot/NetworkURL.h"
#include "StartBoot/Notice/LocalNoticeFileMgr.h"
#include "StartBoot/PatchOperation.h"
#include "StartBoot/BootAssetLoader.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/ServiceRecordFetch.h"
#include "StartBoot/SDK/CorvelSdkProxy.h"

std::string Boot::LoginSvr;
std::shared_ptr<PatchOperation> Boot::operation;

namespace {

// Kept for the whole run: the game layer reads the records through Boot::Instance() after the
// start-up scene (and with it the component's scene object) is gone. Never destroyed, so no
// exit-time destructor runs after the engine is torn down.
std::shared_ptr<Boot>& InstanceHolder() {
    static auto* holder = new std::shared_ptr<Boot>();
    return *holder;
}

template <class T>
engine::Weak<T> WeakOf(T* component) {
    return component ? component->template WeakSelf<T>() : engine::Weak<T>();
}

// One confirmation of a prompt, shared by the waiting routine and the box's OK action.
struct Confirmation {
    bool clicked = false;
    std::function<void()> onConfirm;
};

// The client settings file beside the first scene: crash service and package signing key.
std::string ClientSettingsPath() {
    return engine::Application::streamingAssetsPath() + "/" + crash::ClientSettingsFileName;
}

// The public key that package manifests must be signed with; empty when the settings have
// none (the asset manager then refuses every manifest and says why).
std::string ManifestPublicKey() {
    const std::optional<std::string> text = core::ReadWholeFile(ClientSettingsPath());
    if (!text) return {};
    auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return {};
    auto it = doc.find("manifestPublicKey");
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Boot* Boot::Instance() { return InstanceHolder().get(); }

BootAssetLoader* Boot::ResLoad() const { return m_resLoad.get(); }
PatchWindow* Boot::LoadingUI() const { return m_loadingUI.get(); }

void Boot::ReadFields(const nlohmann::ordered_json& fields) {
    auto it = fields.find("PlayMode");
    if (it == fields.end()) return;
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 4) {
        core::Log::Warning("Boot: PlayMode must be 0 to 4, keeping " + std::string(assets::ToString(PlayMode)));
        return;
    }
    PlayMode = static_cast<assets::PlayMode>(it->get<int>());
}

void Boot::Awake() {
    ConfigureCrashReporting();
    InstanceHolder() = std::static_pointer_cast<Boot>(shared_from_this());
    core::Log::Info(core::Format("资源系统运行模式：{0}", assets::ToString(PlayMode)));
    engine::Application::SetTargetFrameRate(60);
    engine::Application::SetRunInBackground(true);
}

void Boot::ConfigureCrashReporting() {
    // Endpoint and application id are client settings, shipped beside the first scene.
    crash::Settings settings;
    try {
        settings = crash::LoadSettings(ClientSettingsPath());
    } catch (const std::exception& e) {
        core::Log::Error(std::string("Crash reporting not configured: ") + e.what());
        return;
    }
    crash::CrashReport::SetEndpoint(settings.endpoint);
    crash::CrashReport::Init(settings.appId, /*forceOnUiThread=*/false);
    crash::CrashReport::EnableHandler();
}

void Boot::Start() { StartCoroutine(StartRoutine()); }

engine::Routine Boot::StartRoutine() {
    render::DebugManager::instance().enableRuntimeUI = false;
    engine::SceneObject* windowObject = engine::SceneObject::Find("PatchWindow");
    engine::SceneObject* sdkObject = engine::SceneObject::Find("SDK");
    m_corvelSdkProxy = WeakOf(sdkObject ? sdkObject->GetComponent<CorvelSdkProxy>() : nullptr);
    m_loadingUI = WeakOf(windowObject ? windowObject->GetComponent<PatchWindow>() : nullptr);
    if (!m_loadingUI) core::Log::Error("PatchWindow not found!");

    co_await DownloadServiceData();
    if (!m_serviceDataCompleted) co_return;   // stopped by a quit box

    LoginSvr = m_serviceData->serverIp;
    events::UniEvent::Initialize();
    assets::AssetSettings assetSettings;
    assetSettings.manifestPublicKey = ManifestPublicKey();
    assets::AssetManager::Initialize(std::move(assetSettings));
    m_resLoad = WeakOf(GetComponent<BootAssetLoader>());

    co_await RunPatchOperation();
}

engine::Routine Boot::RunPatchOperation() {
    operation = std::make_shared<PatchOperation>("DefaultPackage", assets::PlayMode::Host);
    assets::AssetManager::StartOperation(operation);
    // Nothing marks the operation done: start-up goes on from its states (PackageUpdated
    // starts the hot-code step), and this wait lasts for the rest of the run.
    co_await operation;
}

engine::Routine Boot::DownloadServiceData() {
    m_serviceDataCompleted = false;
    bool completed = false;
    int retryCount = 0;
    while (true) {
        ++retryCount;
        StartBoot::ServiceRecordOutcome fetched;
        co_await StartBoot::FetchServiceRecords(
            StartBoot::ServiceRecordRequest::ForStartup(ServiceDataRequestTimeoutSeconds), fetched);
        // Each try replaces what its reads returned, also with nothing.
        if (fetched.AppConfigRead())
            m_appConfig = fetched.appConfig ? std::make_shared<StartBoot::AppConfig>(*fetched.appConfig) : nullptr;
        if (fetched.ServiceDataRead())
            m_serviceData =
                fetched.serviceData ? std::make_shared<StartBoot::ServiceData>(std::move(*fetched.serviceData)) : nullptr;

        using F = StartBoot::ServiceRecordFailure;
        std::string errorMessage;
        bool parseError = false;
        switch (fetched.failure) {
            case F::None:
                core::Log::Info(fetched.recordText);
                completed = true;
                break;
            case F::LocalRequestFailed: errorMessage = "拉取资源地址失败：" + fetched.error; break;
            // An unreadable "service.dat" is one more failed try, not a stuck start-up.
            case F::LocalParseError:
                parseError = true;
                errorMessage = "拉取资源地址失败：解析异常 " + fetched.error;
                break;
            case F::LocalEmpty:
            case F::NoServiceUrl: errorMessage = "拉取资源地址失败：service.dat 内容为空"; break;
            case F::RecordRequestFailed: errorMessage = "拉取资源配置失败：" + fetched.error; break;
            case F::RecordEmpty: errorMessage = "拉取资源配置失败：返回内容为空"; break;
            case F::RecordParseError:
                parseError = true;
                errorMessage = "拉取资源配置失败：解析异常 " + fetched.error;
                break;
            case F::NoRecord: errorMessage = "拉取资源配置失败：配置解析为空"; break;
        }
        if (completed) break;

        std::string line = BuildCategorizedError("拉取资源配置", errorMessage, retryCount, StartupMaxRetryCount, parseError);
        if (retryCount >= StartupMaxRetryCount) {
            co_await ShowStartupMessageAndWait(line + "\n连续失败3次，点击确定后退出游戏。",
                                               [] { engine::Application::Quit(); });
            co_return;
        }
        co_await ShowStartupMessageAndWait(line + "\n点击确定后重试。", nullptr);
    }

    if (m_appConfig->shortTs != m_serviceData->baseVer) {
        co_await ShowStartupMessageAndWait("游戏版本过低，请升级最新版本！", [] { engine::Application::Quit(); });
        co_return;
    }
    m_serviceDataCompleted = true;
}

engine::Routine Boot::ShowStartupMessageAndWait(std::string message, std::function<void()> onConfirm) {
    auto confirmation = std::make_shared<Confirmation>();
    confirmation->onConfirm = std::move(onConfirm);
    PatchWindow* window = LoadingUI();
    if (!window) {
        core::Log::Error("Startup message fallback: " + message);
        if (confirmation->onConfirm) confirmation->onConfirm();
        co_return;
    }
    window->ShowMessageBox(message, [confirmation] {
        confirmation->clicked = true;
        if (confirmation->onConfirm) confirmation->onConfirm();
    });
    // Named, not a temporary of the co_await expression: g++ 12 destroys a capturing lambda
    // temporary there a second time once the routine has suspended on it.
    engine::Until confirmed([confirmation] { return confirmation->clicked; });
    co_await std::move(confirmed);
}

engine::Routine Boot::ShowStartupErrorAndWaitRetry(std::string message, std::function<void()> retryAction) {
    co_await ShowStartupMessageAndWait(std::move(message), std::move(retryAction));
}

std::string Boot::BuildCategorizedError(std::string_view stage, std::string_view rawError, int retryCount,
                                        int maxRetryCount, bool parseError) {
    const char* category = parseError ? "解析异常" : IsTimeoutError(rawError) ? "超时" : "网络异常";
    std::string error = rawError.empty() ? std::string("未知错误") : std::string(rawError);
    return core::FormatInvariant("{0}{1}（{2}/{3}）：{4}", std::string(stage), category, retryCount, maxRetryCount,
                                 error);
}

bool Boot::IsTimeoutError(std::string_view error) {
    if (error.empty()) return false;
    if (core::utf8::ContainsIgnoreCase(error, "timeout") || core::utf8::ContainsIgnoreCase(error, "timed out"))
        return true;
    return error.find("超时") != std::string_view::npos;
}

// ----- hot-code step -----

namespace {

const char* const HotCodeListLocation = "Assets/Design/GameCfg/AllHotATOs";
const char* const GameSceneLocation = "Assets/Scenes/Quorv";

// One run of LoadHotDllInfoRoutine, shared with the list's two callbacks.
struct HotCodeListLoad {
    bool loaded = false;
    bool failed = false;
    // The run gave up waiting (time limit): a completion arriving later is ignored, since the
    // retry that the box offers loads the list again.
    bool abandoned = false;
};

}  // namespace

void Boot::LoadHotDllInfo() { StartCoroutine(LoadHotDllInfoRoutine()); }

engine::Routine Boot::LoadHotDllInfoRoutine() {
    const std::int64_t startFrame = engine::Time::frameCount();
    auto state = std::make_shared<HotCodeListLoad>();
    BootAssetLoader* loader = ResLoad();
    if (!loader) {
        core::Log::Error("LoadHotDllInfo: no BootAssetLoader beside Boot");
        co_return;
    }
    engine::Weak<Boot> self = WeakSelf<Boot>();
    loader->StartCoroutine(loader->LoadAssetASync(
        HotCodeListLocation,
        [self, state](const std::string& assetName, std::shared_ptr<assets::Asset> asset, float duration,
                      const std::any& userData) {
            if (state->abandoned || !self) return;
            state->loaded = true;
            self->LoadDllCfgSuc(assetName, std::move(asset), duration, userData);
        },
        [state] { state->failed = true; }, std::any()));

    float timer = 0.0f;
    while (!state->loaded) {
        if (state->failed || timer >= LocalAssetLoadTimeoutSeconds) break;
        timer += engine::Time::unscaledDeltaTime();
        co_await engine::NextFrame{};
    }
    if (state->loaded) co_return;
    state->abandoned = true;

    const std::string message =
        state->failed ? std::string("加载本地资源失败：AllHotATOs")
                      : core::FormatInvariant("加载本地资源超时（{0:0}s）：AllHotATOs", LocalAssetLoadTimeoutSeconds);
    auto retry = std::make_shared<bool>(false);
    // A named action: g++ 12 destroys a capturing lambda temporary of a co_await twice.
    std::function<void()> onRetry = [retry] { *retry = true; };
    co_await ShowStartupErrorAndWaitRetry(message, onRetry);
    if (!*retry) co_return;
    // An unknown location fails before the first wait, and without a window the box confirms
    // itself: starting the next run here would nest every retry inside this one until the stack
    // runs out. The retries then go on once a frame.
    if (engine::Time::frameCount() == startFrame) co_await engine::NextFrame{};
    StartCoroutine(LoadHotDllInfoRoutine());
}

void Boot::LoadDllCfgSuc(const std::string&, std::shared_ptr<assets::Asset> asset, float, const std::any&) {
    if (auto dllCfg = std::dynamic_pointer_cast<HotATOCfg>(asset)) {
        StartCoroutine(LoadHotDll(std::move(dllCfg)));
        return;
    }
    engine::Weak<Boot> self = WeakSelf<Boot>();
    StartCoroutine(ShowStartupErrorAndWaitRetry("本地资源解析失败：AllHotATOs 配置为空", [self] {
        if (self) self->StartCoroutine(self->LoadHotDllInfoRoutine());
    }));
}

engine::Routine Boot::LoadHotDll(std::shared_ptr<HotATOCfg> dllCfg) {
    const hotupdate::MetadataMode mode = hotupdate::MetadataMode::SuperSet;
    // Images first, then modules, each in list order and each awaited before the next.
    std::vector<std::pair<std::string, bool>> files;
    for (const std::string& name : dllCfg->allHotATOS) files.emplace_back(name, false);
    for (const std::string& name : dllCfg->allHotDllS) files.emplace_back(name, true);

    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, isModule] = files[i];
        std::string failure;
        std::shared_ptr<assets::AssetHandle> handle;
        try {
            handle = assets::AssetManager::LoadAssetAsync("Assets/HotDlls/" + name + ".dll", 0);
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        }
        if (handle) co_await handle;
        std::shared_ptr<assets::Asset> asset =
            handle && handle->Status() == assets::OperationStatus::Succeed ? handle->AssetObject() : nullptr;
        auto text = std::dynamic_pointer_cast<assets::TextAsset>(asset);
        if (!asset) {
            failure = "加载本地资源失败：" + name + ".dll";
        } else if (!text) {
            failure = "加载本地资源失败：" + name + ".dll 内容为空";
        } else if (!isModule) {
            const hotupdate::LoadImageResult result = hotupdate::LoadMetadataForAOTAssembly(text->bytes(), mode);
            core::Log::Info("LoadMetadataForAOTAssembly:" + name + ". mode:" + hotupdate::ToString(mode) +
                            " ret:" + hotupdate::ToString(result));
        } else {
            // A module the runtime refuses would leave start-up stuck without a word: it gets
            // the same box as a module that did not load.
            try {
                hotupdate::LoadModule(text->bytes(), name);
            } catch (const std::exception& e) {
                core::Log::Error("LoadModule " + name + ".dll: " + e.what());
                failure = "加载本地资源失败：" + name + ".dll";
            }
        }
        if (!failure.empty()) {
            auto retry = std::make_shared<bool>(false);
            std::function<void()> onRetry = [retry] { *retry = true; };   // named, see above
            co_await ShowStartupErrorAndWaitRetry(failure, onRetry);
            if (*retry) StartCoroutine(LoadHotDllInfoRoutine());
            co_return;
        }
    }

    co_await DownloadServerNotice();
    // A game scene that does not load (its bundle refused, or not to be fetched) gets the box of
    // a failed load instead of leaving start-up waiting in silence; its OK loads the scene again,
    // so the code modules loaded above are not loaded a second time. A scene that loads replaces
    // the boot object, and this routine ends with it.
    for (;;) {
        std::shared_ptr<assets::SceneHandle> scene;
        try {
            scene = assets::AssetManager::LoadSceneAsync(GameSceneLocation, assets::LoadSceneMode::Single,
                                                         assets::LocalPhysicsMode::None, false, 100);
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        }
        if (scene) co_await scene;
        if (scene && scene->Status() == assets::OperationStatus::Succeed) co_return;
        if (scene) core::Log::Error(std::string("Scene ") + GameSceneLocation + " did not load: " + scene->Error());
        auto retry = std::make_shared<bool>(false);
        std::function<void()> onRetry = [retry] { *retry = true; };   // named, see above
        co_await ShowStartupErrorAndWaitRetry("加载本地资源失败：Quorv", onRetry);
        if (!*retry) co_return;
        // Without a window the box confirms itself: one try a frame, not a loop within one.
        co_await engine::NextFrame{};
    }
}

// ----- notices -----

engine::Routine Boot::DownloadServerNotice() {
    // One address, with one "v" value, for every try of this run.
    const std::string url = RKGameKit::NetworkURL::GetMaintenanceNoticeConfigURL(RKGameKit::ENetWorkType::External);
    for (int retryCount = 1;; ++retryCount) {
        std::string errorMessage;
        bool parseError = false;

        std::shared_ptr<net::WebRequest> uwr = net::WebRequest::Get(url, MaintenanceRequestTimeoutSeconds);
        // The bar runs from 0 to 0.99 once per try, then holds while the request goes on.
        if (PatchWindow* window = LoadingUI())
            co_await window->PlayProgressAnimation(0.0f, 0.99f, "正在获取游戏公告", 1.0f);
        else
            co_await engine::NextFrame{};
        co_await uwr;
        co_await Quorvane::LocalNoticeFileMgr::Instance().OnGetNoticeListFromUrl();
        if (PatchWindow* window = LoadingUI()) window->SetProgress(1.0f, "正在获取游戏公告");

        if (uwr->Succeeded() && uwr->Text().empty()) {
            errorMessage = "拉取公告失败：停服公告内容为空";
        } else if (uwr->Succeeded()) {
            try {
                std::optional<StartBoot::MaintenanceData> record = StartBoot::MaintenanceData::FromJson(uwr->Text());
                StartBoot::GameDataManager::SetMaintenanceData(
                    record ? std::make_shared<StartBoot::MaintenanceData>(std::move(*record)) : nullptr);
            } catch (const std::exception& e) {
                parseError = true;
                errorMessage = std::string("拉取公告失败：停服公告解析异常 ") + e.what();
            }
        } else {
            errorMessage = "拉取公告超时或失败：" + uwr->Error();
        }

        const auto& notices = Quorvane::LocalNoticeFileMgr::Instance();
        if (!notices.LastRequestSucceeded()) {
            if (errorMessage.empty()) errorMessage = "拉取公告失败";
            errorMessage += "；普通公告拉取失败：" + notices.LastErrorMessage();
        }
        if (errorMessage.empty()) {
            uwr->Dispose();
            co_return;
        }

        core::Log::Error(errorMessage);
        const std::string line =
            BuildCategorizedError("拉取公告", errorMessage, retryCount, StartupMaxRetryCount, parseError);
        if (retryCount >= StartupMaxRetryCount) {
            co_await ShowStartupMessageAndWait(line + "\n连续失败3次，已忽略公告继续进入游戏。", nullptr);
            uwr->Dispose();
            co_return;
        }
        co_await ShowStartupMessageAndWait(line + "\n点击确定后重试。", nullptr);
        uwr->Dispose();
    }
}
