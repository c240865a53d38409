#include "StartBoot/Boot.h"

#include <exception>
#include <fstream>
#include <optional>
#include <sstream>

#include "assets/asset_manager.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time.h"
#include "core/utf8.h"
#include "crash/crash.h"
#include "engine/application.h"
#include "events/events.h"
#include "net/web_request.h"
#include "StartBoot/BootAssetLoader.h"
#include "StartBoot/PatchWindow.h"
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
    std::ifstream in(ClientSettingsPath(), std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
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
    // This platform's render pipeline has no runtime debug UI to switch off.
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
    co_return;
}

engine::Routine Boot::DownloadServiceData() {
    m_serviceDataCompleted = false;
    bool completed = false;
    int retryCount = 0;
    while (true) {
        ++retryCount;
        std::string errorMessage;
        bool parseError = false;

        auto streaming = net::WebRequest::Get(engine::Application::streamingAssetsPath() + "/service.dat",
                                              ServiceDataRequestTimeoutSeconds);
        co_await streaming;
        if (streaming->Succeeded()) {
            std::optional<StartBoot::AppConfig> config;
            bool configRead = true;
            try {
                config = StartBoot::AppConfig::FromJson(streaming->Text());
            } catch (const std::exception& e) {
                // An unreadable "service.dat" is one more failed try, not a stuck start-up.
                configRead = false;
                parseError = true;
                errorMessage = std::string("拉取资源地址失败：解析异常 ") + e.what();
            }
            if (configRead) {
                m_appConfig = config ? std::make_shared<StartBoot::AppConfig>(*config) : nullptr;
                if (!m_appConfig || m_appConfig->serviceUrl.empty()) {
                    errorMessage = "拉取资源地址失败：service.dat 内容为空";
                } else {
                    // Local ticks in the query: a new value on every run, so no cache answers.
                    std::string url = core::FormatInvariant("{0}?v={1}", m_appConfig->serviceUrl,
                                                            core::DateTime::Now().ticks);
                    auto uwr = net::WebRequest::Get(url, ServiceDataRequestTimeoutSeconds);
                    co_await uwr;
                    if (uwr->Succeeded() && uwr->Text().empty()) {
                        errorMessage = "拉取资源配置失败：返回内容为空";
                    } else if (uwr->Succeeded()) {
                        const std::string& text = uwr->Text();
                        try {
                            std::optional<StartBoot::ServiceData> record = StartBoot::ServiceData::FromJson(text);
                            m_serviceData = record ? std::make_shared<StartBoot::ServiceData>(std::move(*record)) : nullptr;
                            if (!m_serviceData) {
                                errorMessage = "拉取资源配置失败：配置解析为空";
                            } else {
                                core::Log::Info(text);
                                completed = true;
                            }
                        } catch (const std::exception& e) {
                            parseError = true;
                            errorMessage = std::string("拉取资源配置失败：解析异常 ") + e.what();
                        }
                    } else {
                        errorMessage = "拉取资源配置失败：" + uwr->Error();
                    }
                    uwr->Dispose();
                }
            }
        } else {
            errorMessage = "拉取资源地址失败：" + streaming->Error();
        }
        streaming->Dispose();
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
