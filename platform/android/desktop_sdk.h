#pragma once
// A desktop stand-in of the publisher's SDK, behind the activity interface. It implements
// the activity methods the client calls and answers the way the SDK on a phone does: later,
// by a message to a receiver of the registered scene object, with one text (delivered on the
// main thread at a frame start). What it answers is chosen by DesktopSdkSettings, so every
// branch of the sign-in can be run: initialisation failing, the agreement refused N times,
// a login that succeeds, fails or is cancelled, shares that fail, ...
//
// Storage entries survive a restart: they live in a file in the persistent-data folder.
// Nothing it logs carries a token, a storage value or an argument: only method names.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "android/java_object.h"

namespace android {

enum class LoginOutcome { Success, Fail, Cancel };
enum class ShareOutcome { Success, Cancel, Fail };

struct DesktopSdkSettings {
    bool initSucceeds = true;
    std::string initFailMessage = "desktop SDK: initialisation failed";
    // The agreement is refused this many times, then given.
    int agreementRefusals = 0;
    LoginOutcome login = LoginOutcome::Success;
    std::string loginFailMessage = "desktop SDK: login failed";
    std::string loginCancelMessage = "desktop SDK: login cancelled";
    // The account a successful login reports; its token is made fresh for every login.
    std::string uid = "10001";
    std::string userName = "desktop";
    std::string openId = "desktop-open-10001";
    std::string channelUserId = "desktop-10001";
    std::string age = "18";
    std::string accountType = "Password";
    int isGuest = 0;
    bool isWhite = false;
    ShareOutcome share = ShareOutcome::Success;
    int shareFailCode = -1;
    std::string shareFailMessage = "desktop SDK: share failed";
    bool extendFails = false;
    bool notchFails = false;
    bool hasNotch = false;
    int notchTop = 0, notchBottom = 0, notchLeft = 0, notchRight = 0;
    // Delay of every answer in seconds of the Player's clock; 0 answers at the next frame.
    double answerDelaySeconds = 0;
    // Storage file; empty: "corvel_sdk_storage.json" in the persistent-data folder.
    std::string storageFile;

    // A JSON object whose keys are the field names; "login" is "success", "fail" or
    // "cancel", "share" is "success", "cancel" or "fail". Absent keys keep their defaults,
    // unknown keys are ignored. Throws std::runtime_error for unreadable text or a wrong type.
    static DesktopSdkSettings FromJson(std::string_view text);
    static DesktopSdkSettings LoadFile(const std::string& path);
};

class DesktopSdkActivity final : public JavaObject {
public:
    // The activity method that registers the scene object receiving the answers.
    static constexpr const char* RegisterMethod = "registerCallbackObject";

    explicit DesktopSdkActivity(DesktopSdkSettings settings = {});
    JavaResult Invoke(const std::string& method, const std::vector<JavaArg>& args, ResultKind result) override;

    const DesktopSdkSettings& settings() const { return settings_; }
    // Also restarts the count of agreement refusals.
    void SetSettings(DesktopSdkSettings settings);

    // What the stand-in was told (for tests and the client's summary).
    const std::string& callbackObject() const { return callbackObject_; }
    bool initialised() const { return initialised_; }
    bool loggedIn() const { return loggedIn_; }
    const std::string& language() const { return language_; }
    struct Received {
        std::string method;
        std::vector<JavaArg> args;
    };
    const std::vector<Received>& analytics() const { return analytics_; }   // ta* and super properties
    const std::vector<Received>& shares() const { return shares_; }
    const std::vector<std::vector<std::string>>& roleReports() const { return roleReports_; }
    const std::vector<std::string>& logBatches() const { return logBatches_; }
    struct Notification {
        std::int32_t id = 0;
        std::int32_t delayed = 0;
        Text iconPath, title, message;
    };
    const std::map<std::int32_t, Notification>& notifications() const { return notifications_; }
    std::size_t pendingAnswers() const;

    // Delayed answers; shared with the frame callbacks that deliver them, which drop them
    // once the stand-in is gone.
    struct AnswerQueue;

private:
    struct Method {
        std::vector<char> params;   // 'S' String or null, 'Z' boolean, 'I' int, 'A' int[] or null
        ResultKind result = ResultKind::None;
        std::function<JavaResult(const std::vector<JavaArg>&)> run;
    };
    void Define(std::string name, std::string params, ResultKind result,
                std::function<JavaResult(const std::vector<JavaArg>&)> run);
    void DefineMethods();
    void Answer(const std::string& receiver, std::string text);
    void Share(const std::string& method, const std::vector<JavaArg>& args);
    void LoadStorage();
    void SaveStorage() const;
    std::string StoragePath() const;
    std::string PresetProperties() const;

    DesktopSdkSettings settings_;
    std::map<std::string, Method> methods_;
    std::string callbackObject_;
    bool initialised_ = false;
    bool loggedIn_ = false;
    int refusalsLeft_ = 0;
    std::string language_;
    std::vector<Received> analytics_;
    std::vector<Received> shares_;
    std::vector<std::vector<std::string>> roleReports_;
    std::vector<std::string> logBatches_;
    std::map<std::int32_t, Notification> notifications_;
    bool storageLoaded_ = false;
    std::map<std::string, std::string> storage_;
    std::shared_ptr<AnswerQueue> queue_;
};

}  // namespace android
