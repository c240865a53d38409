#include "android/desktop_sdk.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/file.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/object.h"
#include "engine/player.h"

namespace android {

using nlohmann::ordered_json;

namespace {

const char* const Tag = "[DesktopSdk] ";

template <class T>
void Read(const ordered_json& doc, const char* key, T& field) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    try {
        field = it->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(std::string("desktop SDK settings: wrong type for \"") + key + "\"");
    }
}

template <class E>
void ReadOutcome(const ordered_json& doc, const char* key, E& field,
                 std::initializer_list<std::pair<const char*, E>> names) {
    std::string text;
    auto it = doc.find(key);
    if (it == doc.end()) return;
    Read(doc, key, text);
    for (auto& [name, value] : names) {
        if (text == name) {
            field = value;
            return;
        }
    }
    throw std::runtime_error(std::string("desktop SDK settings: unknown value for \"") + key + "\"");
}

std::string FreshToken() {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token += hex[rd() & 15];
    return token;
}

// A String argument; a null one reads as empty.
std::string TextArg(const std::vector<JavaArg>& args, std::size_t i) {
    if (auto* s = std::get_if<std::string>(&args[i])) return *s;
    return {};
}

Text NullableArg(const std::vector<JavaArg>& args, std::size_t i) {
    if (auto* s = std::get_if<std::string>(&args[i])) return *s;
    return std::nullopt;
}

bool Fits(char param, const JavaArg& arg) {
    switch (param) {
        case 'S': return std::holds_alternative<std::string>(arg) || std::holds_alternative<JavaNull>(arg);
        case 'Z': return std::holds_alternative<bool>(arg);
        case 'I': return std::holds_alternative<std::int32_t>(arg);
        case 'A': return std::holds_alternative<IntArray>(arg) || std::holds_alternative<JavaNull>(arg);
    }
    return false;
}

}  // namespace

struct DesktopSdkActivity::AnswerQueue {
    std::vector<std::pair<double, std::function<void()>>> items;   // (due time, delivery)
    // Only the newest posted drain works; a Player that ends drops posted work, and the next
    // answer then simply posts a new one.
    std::uint64_t generation = 0;
};

namespace {
using Queue = DesktopSdkActivity::AnswerQueue;

void Drain(const std::weak_ptr<Queue>& weak, std::uint64_t generation);

void Schedule(const std::shared_ptr<Queue>& queue) {
    const std::uint64_t generation = ++queue->generation;
    std::weak_ptr<Queue> weak = queue;
    engine::Player::Post([weak, generation] { Drain(weak, generation); });
}

void Drain(const std::weak_ptr<Queue>& weak, std::uint64_t generation) {
    auto queue = weak.lock();
    if (!queue) return;   // the stand-in is gone, and its answers with it
    if (generation != queue->generation) return;
    auto* player = engine::Player::Current();
    const double now = player ? player->clock().Now() : 0;
    // First in, first out: an answer never overtakes an earlier one.
    std::size_t done = 0;
    while (done < queue->items.size() && queue->items[done].first <= now) ++done;
    auto ready = std::vector<std::pair<double, std::function<void()>>>(
        std::make_move_iterator(queue->items.begin()), std::make_move_iterator(queue->items.begin() + done));
    queue->items.erase(queue->items.begin(), queue->items.begin() + done);
    for (auto& item : ready) item.second();
    if (!queue->items.empty()) Schedule(queue);
}
}  // namespace

// ----- settings -----

DesktopSdkSettings DesktopSdkSettings::FromJson(std::string_view text) {
    ordered_json doc = ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error("desktop SDK settings: not valid JSON");
    if (!doc.is_object()) throw std::runtime_error("desktop SDK settings: not a JSON object");
    DesktopSdkSettings s;
    Read(doc, "initSucceeds", s.initSucceeds);
    Read(doc, "initFailMessage", s.initFailMessage);
    Read(doc, "agreementRefusals", s.agreementRefusals);
    ReadOutcome(doc, "login", s.login,
                {{"success", LoginOutcome::Success}, {"fail", LoginOutcome::Fail}, {"cancel", LoginOutcome::Cancel}});
    Read(doc, "loginFailMessage", s.loginFailMessage);
    Read(doc, "loginCancelMessage", s.loginCancelMessage);
    Read(doc, "uid", s.uid);
    Read(doc, "userName", s.userName);
    Read(doc, "openId", s.openId);
    Read(doc, "channelUserId", s.channelUserId);
    Read(doc, "age", s.age);
    Read(doc, "accountType", s.accountType);
    Read(doc, "isGuest", s.isGuest);
    Read(doc, "isWhite", s.isWhite);
    ReadOutcome(doc, "share", s.share,
                {{"success", ShareOutcome::Success}, {"cancel", ShareOutcome::Cancel}, {"fail", ShareOutcome::Fail}});
    Read(doc, "shareFailCode", s.shareFailCode);
    Read(doc, "shareFailMessage", s.shareFailMessage);
    Read(doc, "extendFails", s.extendFails);
    Read(doc, "notchFails", s.notchFails);
    Read(doc, "hasNotch", s.hasNotch);
    Read(doc, "notchTop", s.notchTop);
    Read(doc, "notchBottom", s.notchBottom);
    Read(doc, "notchLeft", s.notchLeft);
    Read(doc, "notchRight", s.notchRight);
    Read(doc, "answerDelaySeconds", s.answerDelaySeconds);
    Read(doc, "storageFile", s.storageFile);
    if (s.agreementRefusals < 0) throw std::runtime_error("desktop SDK settings: \"agreementRefusals\" is negative");
    return s;
}

DesktopSdkSettings DesktopSdkSettings::LoadFile(const std::string& path) {
    const std::optional<std::string> text = core::ReadWholeFile(path);
    if (!text) throw std::runtime_error("desktop SDK settings: cannot read " + path);
    return FromJson(*text);
}

// ----- the stand-in -----

DesktopSdkActivity::DesktopSdkActivity(DesktopSdkSettings settings)
    : settings_(std::move(settings)), refusalsLeft_(settings_.agreementRefusals), queue_(std::make_shared<AnswerQueue>()) {
    DefineMethods();
}

void DesktopSdkActivity::SetSettings(DesktopSdkSettings settings) {
    settings_ = std::move(settings);
    refusalsLeft_ = settings_.agreementRefusals;
    storageLoaded_ = false;   // the storage file may have changed
}

std::size_t DesktopSdkActivity::pendingAnswers() const {
    return queue_->items.size();
}

JavaResult DesktopSdkActivity::Invoke(const std::string& method, const std::vector<JavaArg>& args, ResultKind result) {
    auto it = methods_.find(method);
    bool fits = it != methods_.end() && it->second.params.size() == args.size() && it->second.result == result;
    for (std::size_t i = 0; fits && i < args.size(); ++i) fits = Fits(it->second.params[i], args[i]);
    if (!fits) {
        throw JavaException("java.lang.NoSuchMethodError: no method " + method + " with these " +
                            std::to_string(args.size()) + " arguments returning " + ResultKindName(result));
    }
    core::Log::Info(Tag + method);
    return it->second.run(args);
}

void DesktopSdkActivity::Define(std::string name, std::string params, ResultKind result,
                                std::function<JavaResult(const std::vector<JavaArg>&)> run) {
    methods_[std::move(name)] = Method{std::vector<char>(params.begin(), params.end()), result, std::move(run)};
}

void DesktopSdkActivity::Answer(const std::string& receiver, std::string text) {
    if (callbackObject_.empty()) {
        core::Log::Warning(std::string(Tag) + "no callback object registered; answer " + receiver + " dropped");
        return;
    }
    if (settings_.answerDelaySeconds <= 0) {
        engine::SendMessageByName(callbackObject_, receiver, std::move(text));
        return;
    }
    auto* player = engine::Player::Current();
    const double due = (player ? player->clock().Now() : 0) + settings_.answerDelaySeconds;
    queue_->items.emplace_back(due, [object = callbackObject_, receiver, text = std::move(text)] {
        engine::SendMessageByName(object, receiver, text);
    });
    Schedule(queue_);
}

void DesktopSdkActivity::Share(const std::string& method, const std::vector<JavaArg>& args) {
    shares_.push_back({method, args});
    switch (settings_.share) {
        case ShareOutcome::Success: Answer("onSharedSuccess", ""); break;
        case ShareOutcome::Cancel: Answer("onSharedCancel", ""); break;
        case ShareOutcome::Fail:
            Answer("onSharedNativeFail",
                   ordered_json{{"code", settings_.shareFailCode}, {"msg", settings_.shareFailMessage}}.dump());
            break;
    }
}

std::string DesktopSdkActivity::StoragePath() const {
    if (!settings_.storageFile.empty()) return settings_.storageFile;
    return engine::Application::persistentDataPath() + "/corvel_sdk_storage.json";
}

void DesktopSdkActivity::LoadStorage() {
    if (storageLoaded_) return;
    storageLoaded_ = true;
    storage_.clear();
    const std::optional<std::string> text = core::ReadWholeFile(StoragePath());
    if (!text) return;   // nothing stored yet
    ordered_json doc = ordered_json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        core::Log::Warning(std::string(Tag) + "storage file unreadable; starting empty");
        return;
    }
    for (auto& [key, value] : doc.items()) {
        if (value.is_string()) storage_[key] = value.get<std::string>();
    }
}

void DesktopSdkActivity::SaveStorage() const {
    ordered_json doc = ordered_json::object();
    for (auto& [key, value] : storage_) doc[key] = value;
    const std::string path = StoragePath();
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw JavaException("desktop SDK: cannot write the storage file");
        ::chmod(tmp.c_str(), 0600);   // the game's own entries: readable by this user only
        out << doc.dump();
        out.flush();
        if (!out) throw JavaException("desktop SDK: cannot write the storage file");
    }
    // Written aside and renamed: a crash mid-write leaves the previous file whole.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw JavaException("desktop SDK: cannot replace the storage file");
}

std::string DesktopSdkActivity::PresetProperties() const {
    struct utsname un {};
    ::uname(&un);
    struct sysinfo si {};
    ::sysinfo(&si);
    std::int64_t totalMemory = static_cast<std::int64_t>(si.totalram) * si.mem_unit;
    std::int64_t totalSpace = 0;
    struct statvfs vfs {};
    const std::string& dataPath = engine::Application::persistentDataPath();
    if (::statvfs(dataPath.empty() ? "/" : dataPath.c_str(), &vfs) == 0) {
        totalSpace = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
    }
    std::string language = "en";
    if (const char* lang = std::getenv("LANG"); lang && *lang && std::string(lang) != "C" && std::string(lang) != "POSIX") {
        language = std::string(lang).substr(0, std::string(lang).find_first_of("_.@"));
    }
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    const auto net = engine::Application::internetReachability();
    ordered_json doc = {
        {"bundle_id", "com.quorv.client"},
        {"source_channel", "desktop"},
        {"ad_position", ""},
        {"os", "Linux"},
        {"system_language", language},
        {"screen_width", engine::Screen::width()},
        {"screen_height", engine::Screen::height()},
        {"cpu_name", core::KeyValueField("/proc/cpuinfo", "model name")},
        {"device_model", un.machine},
        {"total_memory", totalMemory},   // bytes
        {"total_space", totalSpace},     // bytes
        {"carrier", ""},
        {"manufacture", ""},
        {"network_type", net == engine::NetworkReachability::NotReachable ? "none"
                          : net == engine::NetworkReachability::ViaCarrier  ? "mobile"
                                                                            : "wifi"},
        {"os_version", un.release},
        {"app_version", "1.0.0"},
        {"distinct_id", "desktop-" + settings_.uid},
        {"cv_distinct_id", "desktop-" + settings_.uid},
        {"device_id", "desktop-device"},
        {"device_level", 2},
        {"refresh_rate", 60.0},
        {"country", ""},
        {"timezone", std::to_string(local.tm_gmtoff / 3600)},
        {"channel_device_id", ""},
        {"op_id", ""},
        {"op_game_id", ""},
        {"sdk_ver", "desktop-1"},
        {"timezone_str", local.tm_zone ? local.tm_zone : ""},
        {"channel_sdk_ver", ""},
        {"is_simulator", 1},
    };
    return doc.dump();
}

void DesktopSdkActivity::DefineMethods() {
    using R = ResultKind;
    auto none = [](auto fn) {
        return [fn](const std::vector<JavaArg>& args) -> JavaResult {
            fn(args);
            return std::monostate{};
        };
    };
    auto quiet = none([](const std::vector<JavaArg>&) {});

    Define(RegisterMethod, "S", R::None, none([this](const std::vector<JavaArg>& a) { callbackObject_ = TextArg(a, 0); }));

    // Set-up and account.
    Define("requestInit", "", R::None, none([this](const std::vector<JavaArg>&) {
        initialised_ = settings_.initSucceeds;
        if (settings_.initSucceeds) Answer("onInitSuccess", "");
        else Answer("onInitFailed", settings_.initFailMessage);
    }));
    Define("acceptAgreement", "Z", R::None, none([this](const std::vector<JavaArg>&) {
        if (refusalsLeft_ > 0) {
            --refusalsLeft_;
            Answer("acceptAgreement", "false");
        } else {
            Answer("acceptAgreement", "true");
        }
    }));
    Define("requestLogin", "I", R::None, none([this](const std::vector<JavaArg>&) {
        if (!initialised_) {
            Answer("onLoginFailed", "desktop SDK: not initialised");
            return;
        }
        switch (settings_.login) {
            case LoginOutcome::Success: {
                loggedIn_ = true;
                ordered_json user = {
                    {"uid", settings_.uid},
                    {"open_id", settings_.openId},
                    {"channel_user_id", settings_.channelUserId},
                    {"token", FreshToken()},
                    {"userName", settings_.userName},
                    {"is_guest", settings_.isGuest},
                    {"age", settings_.age},
                    {"msg", "login success"},
                    {"account_type", settings_.accountType},
                    {"is_white", settings_.isWhite},
                };
                Answer("onLoginSuccess", user.dump());
                break;
            }
            case LoginOutcome::Fail: Answer("onLoginFailed", settings_.loginFailMessage); break;
            case LoginOutcome::Cancel: Answer("onLoginCancel", settings_.loginCancelMessage); break;
        }
    }));
    auto logout = none([this](const std::vector<JavaArg>&) {
        if (loggedIn_) {
            loggedIn_ = false;
            Answer("onLogoutSuccess", "");
        } else {
            Answer("onLogoutFailed", "");
        }
    });
    Define("requestLogout", "", R::None, logout);
    Define("requestLogoutWithoutPop", "", R::None, logout);
    Define("requestExit", "", R::None, none([this](const std::vector<JavaArg>&) { Answer("onExitSuccess", ""); }));
    Define("enableFloatBall", "Z", R::None, quiet);
    Define("requestAccountInherit", "", R::None, quiet);
    Define("requestGuestUpgrade", "", R::None, none([this](const std::vector<JavaArg>&) {
        if (loggedIn_) Answer("onGuestUpgradeSuccess", "");
        else Answer("onGuestUpgradeFailed", "desktop SDK: not logged in");
    }));
    Define("getUid", "", R::Text, [this](const std::vector<JavaArg>&) -> JavaResult {
        return loggedIn_ ? Text(settings_.uid) : Text();
    });
    Define("getProcessMemory", "", R::Int, [](const std::vector<JavaArg>&) -> JavaResult {
        long pages = 0, resident = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        return static_cast<std::int32_t>(resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024));   // MB
    });
    Define("requestRestartActivity", "", R::None, quiet);
    Define("exitGame", "", R::None, none([](const std::vector<JavaArg>&) { engine::Application::Quit(0); }));

    // Role reports: 18 fields and the report type.
    Define("requestUpdateRole", std::string(19, 'S'), R::None, none([this](const std::vector<JavaArg>& a) {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < a.size(); ++i) fields.push_back(TextArg(a, i));
        roleReports_.push_back(std::move(fields));
    }));

    // Pages, screen and language.
    Define("openPage", "IS", R::None, none([this](const std::vector<JavaArg>& a) {
        Answer("onOpenPageSuccess", "");
        Answer("onOpenPageComplete", ordered_json{{"tp", std::to_string(std::get<std::int32_t>(a[0]))}}.dump());
    }));
    Define("userCenter", "", R::None, quiet);
    Define("customServer", "", R::None, quiet);
    Define("openAppStore", "", R::None, quiet);
    Define("requestNotch", "", R::None, none([this](const std::vector<JavaArg>&) {
        if (settings_.notchFails) {
            Answer("onNotchFailed", "");
            return;
        }
        Answer("onNotchSuccess", ordered_json{{"has_notch", settings_.hasNotch},
                                              {"top", settings_.notchTop},
                                              {"bottom", settings_.notchBottom},
                                              {"left", settings_.notchLeft},
                                              {"right", settings_.notchRight}}
                                     .dump());
    }));
    Define("requestSetLanguage", "S", R::None, none([this](const std::vector<JavaArg>& a) { language_ = TextArg(a, 0); }));

    // Analytics and the log batch.
    Define("getCVPresetProperties", "", R::Text, [this](const std::vector<JavaArg>&) -> JavaResult {
        return Text(PresetProperties());
    });
    auto record = [this](const char* name) {
        return [this, name](const std::vector<JavaArg>& a) -> JavaResult {
            analytics_.push_back({name, a});
            return std::monostate{};
        };
    };
    for (const char* name : {"setCVSuperProperties", "timeEvent", "taUserSet", "taUserSetOnce", "taUserAdd",
                             "taUserUnset", "taUserAppend", "taUserUniqAppend"}) {
        Define(name, "S", R::None, record(name));
    }
    Define("taEvent", "SS", R::None, record("taEvent"));
    Define("taUserDelete", "", R::None, record("taUserDelete"));
    Define("logMulti", "S", R::None, none([this](const std::vector<JavaArg>& a) { logBatches_.push_back(TextArg(a, 0)); }));

    // Extension modules and storage.
    Define("requestExtend", "SS", R::None, none([this](const std::vector<JavaArg>& a) {
        const std::string mod = TextArg(a, 0);
        if (settings_.extendFails) {
            Answer("onExtendNativeFailed", ordered_json{{"mod_name", mod}, {"msg", "desktop SDK: module unavailable"}}.dump());
        } else {
            Answer("onExtendNativeSuccess", ordered_json{{"mod_name", mod}, {"msg", "{}"}}.dump());
        }
    }));
    Define("requestStorage", "S", R::None, none([this](const std::vector<JavaArg>& a) {
        LoadStorage();
        auto it = storage_.find(TextArg(a, 0));
        if (it == storage_.end()) Answer("onStorageNativeFailed", "desktop SDK: nothing stored");
        else Answer("onStorageNativeSuccess", it->second);
    }));
    Define("requestSetStorage", "SS", R::None, none([this](const std::vector<JavaArg>& a) {
        LoadStorage();
        if (Text value = NullableArg(a, 1)) storage_[TextArg(a, 0)] = *value;
        else storage_.erase(TextArg(a, 0));
        SaveStorage();
    }));

    // Sharing and notifications.
    Define("sharedApp", "", R::None, none([this](const std::vector<JavaArg>& a) { Share("sharedApp", a); }));
    for (const char* name : {"sharedLink", "sharedPictureLocal", "sharedPictureUrl"}) {
        Define(name, "SS", R::None, none([this, name](const std::vector<JavaArg>& a) { Share(name, a); }));
    }
    Define("sharedVideo", "SSS", R::None, none([this](const std::vector<JavaArg>& a) { Share("sharedVideo", a); }));
    Define("showNotification", "IISSS", R::None, none([this](const std::vector<JavaArg>& a) {
        Notification n;
        n.id = std::get<std::int32_t>(a[0]);
        n.delayed = std::get<std::int32_t>(a[1]);
        n.iconPath = NullableArg(a, 2);
        n.title = NullableArg(a, 3);
        n.message = NullableArg(a, 4);
        notifications_[n.id] = std::move(n);
    }));
    Define("cancelNotification", "A", R::None, none([this](const std::vector<JavaArg>& a) {
        if (auto* ids = std::get_if<IntArray>(&a[0])) {
            for (std::int32_t id : *ids) notifications_.erase(id);
        }
    }));
}

}  // namespace android
