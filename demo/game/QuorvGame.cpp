// The demo's game code module. The package carries it as bytes; start-up loads it and then the
// game scene, whose "GameRoot" object holds QuorvGameMain. As the scene comes up, the component
// reads what start-up left for the game layer and logs it, one "[QuorvGame] " line per topic
// (the build label is a field the package's scene sets); at its first frame it loads a text of
// the package and logs it, then "[QuorvGame] ready".
#include <memory>
#include <string>

#include "assets/asset.h"
#include "assets/asset_manager.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/object.h"
#include "engine/player.h"
#include "engine/routine.h"
#include "engine/scene.h"
#include "hotupdate/module_api.h"
#include "StartBoot/Boot.h"
#include "StartBoot/GameDataManager.h"
#include "StartBoot/NetworkURL.h"
#include "StartBoot/Notice/NoticeUIMgr.h"
#include "StartBoot/SDK/CorvelSdkProxy.h"

namespace {

using RKGameKit::ENetWorkType;
using RKGameKit::NetworkURL;

void Say(const std::string& line) { core::Log::Info("[QuorvGame] " + line); }

class QuorvGameMain : public engine::Component {
public:
    void ReadFields(const nlohmann::ordered_json& fields) override {
        auto it = fields.find("build");
        if (it != fields.end() && it->is_string()) build_ = it->get<std::string>();
    }

    // Within the scene load, so everything start-up handed over is reported even when the
    // player stops right after entering the scene.
    void Awake() override {
        Say("package build " + build_);
        Say(core::FormatInvariant("scene started at frame {0}, {1:F3} s after start-up", engine::Time::frameCount(),
                                  engine::Time::realtimeSinceStartup()));
        ReportStartup();
        ReportAddresses();
        ReportMaintenance();
        ReportNotices();
        ReportLogin();
    }

    void Start() override { StartCoroutine(LoadWelcome()); }

private:
    std::string build_ = "(unknown)";

    static void ReportStartup() {
        Boot* boot = Boot::Instance();
        if (!boot || !boot->ServiceData()) {
            Say("no start-up records");
            return;
        }
        const auto& service = *boot->ServiceData();
        std::string baseStamp = boot->AppConfig() ? boot->AppConfig()->shortTs : std::string();
        Say(core::FormatInvariant("client {0}, base package {1}, battle server {2}, login server {3}",
                                  service.GetClientVersion(), baseStamp, service.GetBattleServerVersion(),
                                  Boot::LoginSvr));
    }

    static void ReportAddresses() {
        Say("content network " + NetworkURL::GetCDNURL(ENetWorkType::External));
        Say("login " + NetworkURL::LoginURL() + ", register " + NetworkURL::RegisterURL());
        Say("service notice " + NetworkURL::GetServiceNoticeConfigURL(ENetWorkType::External));
    }

    static void ReportMaintenance() {
        std::shared_ptr<StartBoot::MaintenanceData> data;
        bool inForce = StartBoot::GameDataManager::NeedShowMaintenance(data);
        if (!data) {
            Say("maintenance: no notice");
        } else if (!inForce) {
            Say("maintenance: not in force (\"" + data->title + "\")");
        } else {
            Say("maintenance: in force (\"" + data->title + "\")");
            // Quits when this device's user is not on the white list.
            StartBoot::GameDataManager::CanLogin();
        }
    }

    static void ReportNotices() {
        auto& store = Quorvane::NoticeUIMgr::Instance();
        std::string line = "announcements:";
        for (auto type : {Quorvane::NoticeType::Activity, Quorvane::NoticeType::Update, Quorvane::NoticeType::Info}) {
            const Quorvane::NoticeList* list = store.GetNoticesByType(type);
            std::size_t count = list ? list->size() : 0;
            line += " " + Quorvane::ToString(type) + " " + std::to_string(count);
            if (count > 0 && list->front()) line += " (newest \"" + list->front()->title + "\")";
        }
        Say(line);
    }

    static void ReportLogin() {
        Boot* boot = Boot::Instance();
        CorvelSdkProxy* proxy = boot ? boot->m_corvelSdkProxy.get() : nullptr;
        if (!proxy) proxy = CorvelSdkProxy::m_Instance.get();
        if (!proxy) {
            Say("login: no login adapter");
            return;
        }
        const auto& login = proxy->m_SdkLoginData;
        if (!login) {
            Say("login: none");
            return;
        }
        // The token stays out of the log.
        Say(core::FormatInvariant("login: user {0}, type {1}, client {2}", login->sdk_user_id, login->login_type,
                                  login->client_version));
    }

    engine::Routine LoadWelcome() {
        auto handle = assets::AssetManager::LoadAssetAsync("Assets/Data/Text/welcome");
        co_await *handle;
        auto text = handle->GetAssetObject<assets::TextAsset>();
        std::string line = text ? std::string(text->text()) : std::string("(not loaded)");
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        Say("welcome text: " + line);
        Say("ready");
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int QuorvModuleMain(const QuorvModuleContext* context) {
    if (!context || context->abiVersion != QUORV_MODULE_ABI) return 2;
    engine::ComponentRegistry::Instance().Register<QuorvGameMain>("QuorvGameMain");
    return 0;
}
