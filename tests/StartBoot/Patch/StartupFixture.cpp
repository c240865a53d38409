#include "StartBoot/Patch/StartupFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "StartBoot/Boot.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/PatchOperation.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/Registration.h"
#include "StartBoot/SDK/CorvelAndroidSupport.h"
#include "StartBoot/SDK/CorvelSdk.h"
#include "StartBoot/SDK/CorvelSdkNative.h"
#include "android/java_object.h"
#include "assets/asset_manager.h"
#include "engine/application.h"
#include "net/web_request.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "hotupdate/hotupdate.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace patchtest {

namespace {

const char* const ShortTs = "T1";

ordered_json WindowObject() {
    auto text = [](const char* name) {
        return ordered_json{{"name", name}, {"active", true}, {"components", {{{"type", "Text"}}}}};
    };
    ordered_json box = {{"name", "MessgeBox"},
                        {"active", false},
                        {"components", ordered_json::array()},
                        {"children",
                         {text("txt_content"),
                          {{"name", "btn_ok"}, {"active", true}, {"components", {{{"type", "Button"}}}}}}}};
    ordered_json ui = {{"name", "UIWindow"},
                       {"active", true},
                       {"components", ordered_json::array()},
                       {"children",
                        {{{"name", "Slider"}, {"active", true}, {"components", {{{"type", "Slider"}}}}},
                         text("percent"), text("txt_tips"), box}}};
    return {{"name", "PatchWindow"},
            {"active", true},
            {"components", {{{"type", "PatchWindow"}}}},
            {"children", {ui}}};
}

}  // namespace

void StartupFixture::SetUp() {
    // A test may run a second start after TearDown and SetUp.
    steps.clear();
    log_.reset();
    engine::Application::ResetForTesting();
    RegisterQuorvComponents();
    player = std::make_unique<engine::Player>(clock);
    engine::Application::SetStreamingAssetsPath(Streaming().string());
    engine::Application::SetPersistentDataPath(Persistent().string());

    log_ = std::make_unique<testsupport::LogCapture>();

    if (std::getenv("QUORV_TEST_VERBOSE")) stderrSink_ = core::Log::AddStderrSink();

    dir.Write("streaming/client.settings.json",
              ordered_json{{"crashEndpoint", "https://crash.quorv.test/pb/async"},
                           {"crashAppId", "0123456789"},
                           {"manifestPublicKey", assets::ToHex(keys.publicKey)}}
                  .dump());
    dir.Write("streaming/service.dat",
              ordered_json{{"serviceUrl", server.Url("/service.json")}, {"shortTs", ShortTs}}.dump());

    serviceRecord = {{"abPath", server.Url("/cdn")},
                     {"abFallbackPath", server.Url("/cdn2")},
                     {"major", 1},
                     {"minor", 4},
                     {"build", 20},
                     {"serverIp", "127.0.0.1:9000"},
                     {"serverOpen", true},
                     {"shortTs", ShortTs},
                     {"isDebug", false},
                     {"baseVer", ShortTs},
                     {"MaintenanceNoticeConfigPath", "notice/maintenance.json"},
                     {"ActivityNoticeConfigPath", "notice/activity.json"},
                     {"InfoNoticeConfigPath", "notice/info.json"},
                     {"UpdateNoticeConfigPath", "notice/update.json"},
                     {"serverList", {{{"serverType", 2}, {"cdnURL", server.Url("/notices")}}}}};
    server.ServeFolder(std::string("/cdn/Android/") + ShortTs, dir.Path() / "cdn");
    server.ServeFolder(std::string("/cdn2/Android/") + ShortTs, dir.Path() / "cdn");
    server.Route("/notices/notice/maintenance.json",
                 {.body = R"({"title":"维护","content":["x"],"startTime":0,"endTime":0,"maintenanceFlag":0})"});
    for (const char* list : {"activity", "info", "update"})
        server.Route(std::string("/notices/notice/") + list + ".json", {.body = "[]"});

    corvelsdk::CorvelSdk::ResetForTesting();
    corvelsdk::CorvelSdkNative::ResetForTesting();
    corvelsdk::CorvelAndroidSupport::ResetForTesting();
    SetSdk({});

    stepGroup_.AddListener<PatchEventDefine::PatchStepsChange>(
        [this](const PatchEventDefine::PatchStepsChange& m) { steps.push_back(m.Tips); });
}

void StartupFixture::TearDown() {
    stepGroup_.RemoveAllListener();
    assets::AssetManager::Destroy();
    player.reset();
    Boot::operation.reset();
    android::Bridge::SetCurrentActivity(nullptr);
    corvelsdk::CorvelSdk::ResetForTesting();
    corvelsdk::CorvelSdkNative::ResetForTesting();
    corvelsdk::CorvelAndroidSupport::ResetForTesting();
    events::UniEvent::Destroy();
    if (stderrSink_ >= 0) core::Log::Unsubscribe(stderrSink_);
    stderrSink_ = -1;
    engine::Application::ResetForTesting();
}

void StartupFixture::WriteSource(const fs::path& root, const PackageContent& content) {
    fs::remove_all(root);
    ordered_json list = {{"$type", content.listOfWrongType ? "SomethingElse" : "HotATOCfg"},
                         {"allHotATOS", content.images},
                         {"allHotDllS", content.modules}};
    if (content.withList) dir.Write(root / "Assets/Design/GameCfg/AllHotATOs.json", list.dump());
    auto skipped = [&](const std::string& name) {
        return std::find(content.missing.begin(), content.missing.end(), name) != content.missing.end();
    };
    auto broken = [&](const std::string& name) {
        return std::find(content.broken.begin(), content.broken.end(), name) != content.broken.end();
    };
    for (const auto& name : content.records)
        dir.Write(root / ("Assets/HotDlls/" + name + ".dll.json"), R"({"note": "not raw bytes"})");
    auto record = [&](const std::string& name) {
        return std::find(content.records.begin(), content.records.end(), name) != content.records.end();
    };
    for (const auto& name : content.images)
        if (!skipped(name) && !record(name))
            dir.Write(root / ("Assets/HotDlls/" + name + ".dll.bytes"),
                      hotupdate::BuildMetadataImage(name, "metadata of " + name));
    const std::string moduleBytes = assets::ReadFile(QUORV_TEST_GAME_MODULE);
    for (const auto& name : content.modules)
        if (!skipped(name) && !record(name))
            dir.Write(root / ("Assets/HotDlls/" + name + ".dll.bytes"), broken(name) ? "not a module" : moduleBytes);
    // The game scene starts the module's component; without modules it has none to name.
    ordered_json components = ordered_json::array();
    if (!content.modules.empty()) components.push_back({{"type", "QuorvGameEntry"}});
    dir.Write(root / "Assets/Scenes/Quorv.scene",
              ordered_json{{"name", "Quorv"},
                           {"objects", {{{"name", "GameRoot"}, {"active", true}, {"components", components}}}}}
                  .dump());
    dir.Write(root / "Assets/Data/a.txt", content.data);
    dir.Write(root / "Assets/Data2/b.txt", content.data2);
}

assets::BuildResult StartupFixture::BuildHost(const PackageContent& content, const std::string& version) {
    WriteSource(dir.Path() / "src", content);
    assets::BuildOptions o;
    o.sourceDir = dir.Path() / "src";
    o.packageName = "DefaultPackage";
    o.version = version;
    o.outputDir = dir.Path() / "cdn";
    o.keys = keys;
    return assets::BuildPackage(o);
}

assets::BuildResult StartupFixture::BuildBuiltin(const PackageContent& content, const std::string& version) {
    WriteSource(dir.Path() / "src-builtin", content);
    assets::BuildOptions o;
    o.sourceDir = dir.Path() / "src-builtin";
    o.packageName = "DefaultPackage";
    o.version = version;
    o.builtinDir = Streaming() / "Packages";
    o.keys = keys;
    return assets::BuildPackage(o);
}

void StartupFixture::BuildSame(const PackageContent& content) {
    BuildHost(content);
    BuildBuiltin(content, Version);
}

std::string StartupFixture::HostPath(const std::string& file, const std::string& version) const {
    return std::string("/cdn/Android/") + ShortTs + "/DefaultPackage/" + version + "/" + file;
}

void StartupFixture::SetSdk(android::DesktopSdkSettings settings) {
    settings.storageFile = (dir.Path() / "sdk_storage.json").string();
    sdk = std::make_shared<android::DesktopSdkActivity>(std::move(settings));
    android::Bridge::SetCurrentActivity(sdk);
    corvelsdk::CorvelAndroidSupport::ResetForTesting();
}

void StartupFixture::StartClient(bool withWindow, bool withSdk) {
    server.Route("/service.json", {.body = serviceRecord.dump()});
    ordered_json objects = ordered_json::array();
    objects.push_back({{"name", "Boot"},
                       {"active", true},
                       {"components", {{{"type", "Boot"}, {"fields", {{"PlayMode", 2}}}}, {{"type", "BootAssetLoader"}}}}});
    if (withWindow) objects.push_back(WindowObject());
    if (withSdk)
        objects.push_back({{"name", "SDK"}, {"active", true}, {"components", {{{"type", "CorvelSdkProxy"}}}}});
    engine::SceneManager::Instantiate(ordered_json{{"name", "Start"}, {"objects", objects}});
}

bool StartupFixture::RunUntil(const std::function<bool()>& done, double dt, int maxFrames) {
    testsupport::IoPacer pace(*player, [] { return net::WebRequest::IoPendingCount() + assets::AssetManager::IoPendingCount(); });
    pace.time = ioTime;
    return pace.Until(done, dt, maxFrames);
}

void StartupFixture::Frames(int n, double dt) {
    for (int i = 0; i < n; ++i) player->Step(dt);
}

PatchWindow* StartupFixture::Window() const {
    engine::SceneObject* object = engine::SceneObject::Find("PatchWindow");
    return object ? object->GetComponent<PatchWindow>() : nullptr;
}

PatchOperation* StartupFixture::Operation() const { return Boot::operation.get(); }

std::string StartupFixture::CurrentState() const {
    PatchOperation* op = Operation();
    if (!op || !op->CurState()) return {};
    return fsm::TypeName(typeid(*op->CurState()));
}

std::vector<std::string> StartupFixture::OpenBoxes() const {
    std::vector<std::string> out;
    if (PatchWindow* window = Window())
        for (auto* box : window->OpenMessageBoxes()) out.push_back(box->Content());
    return out;
}

bool StartupFixture::ClickBox(const std::string& part) {
    PatchWindow* window = Window();
    if (!window) return false;
    auto boxes = window->OpenMessageBoxes();
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        if ((*it)->Content().find(part) != std::string::npos) {
            (*it)->OkButton()->Click();
            return true;
        }
    }
    return false;
}

bool StartupFixture::HasBox(const std::string& part) const {
    for (const auto& text : OpenBoxes())
        if (text.find(part) != std::string::npos) return true;
    return false;
}

bool StartupFixture::InGameScene() const {
    return engine::SceneManager::activeSceneName() == "Assets/Scenes/Quorv" && engine::SceneObject::Find("GameRoot");
}

bool StartupFixture::Logged(const std::string& part) const { return CountLogged(part) > 0; }

std::vector<StartupFixture::LogLine> StartupFixture::Logs() const {
    std::vector<LogLine> lines;
    if (log_)
        for (auto& e : log_->Entries()) lines.push_back({e.type, std::move(e.message)});
    return lines;
}

int StartupFixture::CountLogged(const std::string& part) const {
    int n = 0;
    for (const auto& line : Logs()) n += line.text.find(part) != std::string::npos;
    return n;
}

}  // namespace patchtest
