/*
 * Gives the SDK tests a controlled environment and turns what happens in it into text that can be
 * compared. SdkFixture builds the engine player, puts a recording activity behind the bridge and
 * resets the SDK layers. A test then registers or messages a TraceListener, whose handlers format
 * their arguments with the D overloads and append one line each to trace. LogCapture collects log
 * output alongside for as long as it lives. The layers and the current activity are reached
 * through static calls, so setup and teardown both reset them to keep one test from affecting the
 * next.
 */
#pragma once
// Helpers of the SDK tests: a log capture, a listener that writes each handler call as one
// line, and a fixture that puts a recording activity behind fresh SDK layers.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "StartBoot/SDK/CorvelAndroidSupport.h"
#include "StartBoot/SDK/CorvelSdk.h"
#include "StartBoot/SDK/CorvelSdkListener.h"
#include "StartBoot/SDK/CorvelSdkNative.h"
#include "android/recording_activity.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/object.h"
#include "engine/player.h"

namespace sdktest {

// Records log lines from construction to destruction. The subscribed callback holds this, so use
// it as a local and do not copy or move it.
struct LogCapture {
    std::vector<std::pair<core::LogType, std::string>> lines;
    int token;
    LogCapture() {
        token = core::Log::Subscribe([this](const std::string& m, const std::string& s, core::LogType t) {
            // The second part goes on a new line only if it is not empty: "a" with "b" is kept as
            // "a\nb", "a" alone stays "a".
            lines.emplace_back(t, s.empty() ? m : m + "\n" + s);
        });
    }
    // Without this the log would go on calling into a destroyed object.
    ~LogCapture() { core::Log::Unsubscribe(token); }
    // Matches the type and the complete line, including an appended second part.
    bool Has(core::LogType type, const std::string& line) const {
        for (auto& [t, l] : lines)
            if (t == type && l == line) return true;
        return false;
    }
    // Looks for a substring under any log type, which suits checks that a value was not logged. An
    // empty needle matches any captured line.
    bool Mentions(const std::string& needle) const {
        for (auto& [t, l] : lines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
};

// The quotes keep an empty text, '', apart from one that is not set, <absent>.
inline std::string D(const corvelsdk::Text& t) { return t ? "'" + *t + "'" : "<absent>"; }
inline std::string D(const std::string& s) { return "'" + s + "'"; }
// A string literal passed to D would land here, because pointer to bool is a built-in conversion
// and outranks building a string. Wrap literals in std::string.
inline std::string D(bool b) { return b ? "true" : "false"; }

inline std::string D(const corvelsdk::ErrorMsg& e) { return "errMsg=" + D(e.errMsg) + " tp=" + D(e.tp); }

// Expected strings in the tests repeat this field order, so a change here has to be made there
// too. The cast picks the ErrorMsg overload for the base part; without it D(u) would call this
// function again without end.
inline std::string D(const corvelsdk::UserInfo& u) {
    return "uid=" + D(u.uid) + " userName=" + D(u.userName) + " token=" + D(u.token) + " age=" + D(u.age) +
           " open_id=" + D(u.open_id) + " channel_user_id=" + D(u.channel_user_id) +
           " is_guest=" + std::to_string(u.is_guest) + " accountType=" + D(u.accountType) + " isWhite=" + D(u.isWhite) +
           " " + D(static_cast<const corvelsdk::ErrorMsg&>(u)) + " extra=" + D(u.extra) + " is_new=" + D(u.is_new) +
           " ctime=" + std::to_string(u.ctime) + " corvel_account_ctime=" + D(u.corvel_account_ctime);
}

// Writes every handler call as one line into trace.
class TraceListener : public corvelsdk::CorvelSdkListener {
public:
    // Lines in call order. The handlers only append, so a test that runs several cases clears it
    // itself.
    std::vector<std::string> trace;
    void Put(std::string line) { trace.push_back(std::move(line)); }

    void onInitSuccess() override { Put("onInitSuccess()"); }
    void onInitFailed(const corvelsdk::ErrorMsg& m) override { Put("onInitFailed(" + D(m) + ")"); }
    // Hides the base class's string receiver of the same name, which is therefore reached by
    // message or through a base reference.
    void onLoginSuccess(const corvelsdk::UserInfo& u) override { Put("onLoginSuccess(" + D(u) + ")"); }
    void onLoginFailed(const corvelsdk::ErrorMsg& m) override { Put("onLoginFailed(" + D(m) + ")"); }
    void onLoginCancel(const corvelsdk::ErrorMsg& m) override { Put("onLoginCancel(" + D(m) + ")"); }
    void onSwitchAccountSuccess(const corvelsdk::UserInfo& u) override { Put("onSwitchAccountSuccess(" + D(u) + ")"); }
    void onSwitchAccountFailed(const corvelsdk::ErrorMsg& m) override { Put("onSwitchAccountFailed(" + D(m) + ")"); }
    void onSwitchAccountCancel() override { Put("onSwitchAccountCancel()"); }
    void onLogoutSuccess() override { Put("onLogoutSuccess()"); }
    void onLogoutFailed() override { Put("onLogoutFailed()"); }
    void onOpenPageSuccess() override { Put("onOpenPageSuccess()"); }
    void onOpenPageComplete(const corvelsdk::PageResult& p) override { Put("onOpenPageComplete(tp=" + D(p.tp) + ")"); }
    void onOpenPageFailed(const corvelsdk::ErrorMsg& m) override { Put("onOpenPageFailed(" + D(m) + ")"); }
    void onGuestUpgradeSuccess() override { Put("onGuestUpgradeSuccess()"); }
    void onGuestUpgradeFailed(const corvelsdk::ErrorMsg& m) override { Put("onGuestUpgradeFailed(" + D(m) + ")"); }
    void onBackDownSuccess() override { Put("onBackDownSuccess()"); }
    void onSucceed(const std::string& infos) override { Put("onSucceed(" + D(infos) + ")"); }
    void onFailed(const std::string& message) override { Put("onFailed(" + D(message) + ")"); }
    // Serves both outcomes of the notch query: a failed one arrives as false with four zeros.
    void onNotch(const corvelsdk::NotchResult& n) override {
        Put("onNotch(hasNotch=" + D(n.hasNotch) + " top=" + std::to_string(n.top) + " bottom=" + std::to_string(n.bottom) +
            " left=" + std::to_string(n.left) + " right=" + std::to_string(n.right) + ")");
    }
    void onExtendSuccess(const std::string& mod, const std::string& res) override {
        Put("onExtendSuccess(" + D(mod) + ", " + D(res) + ")");
    }
    void onExtendFailed(const std::string& mod, const corvelsdk::ErrorMsg& m) override {
        Put("onExtendFailed(" + D(mod) + ", " + D(m) + ")");
    }
    void onStorageSuccess(const std::string& value) override { Put("onStorageSuccess(" + D(value) + ")"); }
    void onStorageFailed(const corvelsdk::ErrorMsg& m) override { Put("onStorageFailed(" + D(m) + ")"); }
    void onExitSuccess() override { Put("onExitSuccess()"); }
    void onExitFailed() override { Put("onExitFailed()"); }
    void onSharedSuccess() override { Put("onSharedSuccess()"); }
    void onSharedCancel() override { Put("onSharedCancel()"); }
    void onSharedFail(std::int32_t code, const std::string& msg) override {
        Put("onSharedFail(" + std::to_string(code) + ", " + D(msg) + ")");
    }
    void onReferrer(const std::string& r) override { Put("onReferrer(" + D(r) + ")"); }
    void onLocalNotificationClickSuccess(const std::string& id) override { Put("onLocalNotificationClickSuccess(" + D(id) + ")"); }
    void onAcceptAgreement(bool isAgree) override { Put("onAcceptAgreement(" + D(isAgree) + ")"); }
    // The str mark shows which overload ran. The expected traces hold the bool form, so an
    // agreement message that ended here would fail its test.
    void onAcceptAgreement(const std::string& isAgree) override { Put("onAcceptAgreement(str " + D(isAgree) + ")"); }
    void onIsSupportRewardedVideoAd(std::int32_t status) override {
        Put("onIsSupportRewardedVideoAd(" + std::to_string(status) + ")");
    }
    void onRewardedVideoAdShow(const std::string& type, std::int32_t status) override {
        Put("onRewardedVideoAdShow(" + D(type) + ", " + std::to_string(status) + ")");
    }
    void onShareQuery(const std::string& openId, const std::string& serverId, const std::string& roleId) override {
        Put("onShareQuery(" + D(openId) + ", " + D(serverId) + ", " + D(roleId) + ")");
    }
    void onMsgSecCheck(const std::string& content, const std::string& suggest, std::int32_t label) override {
        Put("onMsgSecCheck(" + D(content) + ", " + D(suggest) + ", " + std::to_string(label) + ")");
    }
};

// Resets the facade, native and Android layers together. A test that calls this midway has to
// register its listener and set up its activity again before it goes on.
inline void ResetSdkLayers() {
    corvelsdk::CorvelSdk::ResetForTesting();
    corvelsdk::CorvelSdkNative::ResetForTesting();
    corvelsdk::CorvelAndroidSupport::ResetForTesting();
}

// A Player on a manual clock, a recording activity as the current activity, fresh SDK layers.
class SdkFixture : public ::testing::Test {
protected:
    // A derived SetUp calls this first, since its scene objects and paths belong to the
    // Application and player prepared here. The activity is set before the layers are reset, so
    // they start afresh with the new one in place.
    void SetUp() override {
        engine::Application::ResetForTesting();
        clock = std::make_shared<engine::ManualClock>();
        player = std::make_unique<engine::Player>(clock);
        activity = std::make_shared<android::RecordingActivity>();
        android::Bridge::SetCurrentActivity(activity);
        ResetSdkLayers();
    }
    // The SDK layers go first, while the player and the activity still exist; the Application
    // state is reset last, once the player is gone.
    void TearDown() override {
        ResetSdkLayers();
        android::Bridge::SetCurrentActivity(nullptr);
        player.reset();
        engine::Application::ResetForTesting();
    }
    // Replaces the current activity (nullptr: none) and makes the bridge read it again.
    void UseActivity(std::shared_ptr<android::JavaObject> a) {
        // Only the Android layer is reset, so the facade and its listener stay as they are. The
        // activity member still points to the recording activity from SetUp, which is no longer
        // the current one.
        android::Bridge::SetCurrentActivity(std::move(a));
        corvelsdk::CorvelAndroidSupport::ResetForTesting();
    }
    // Fetches the instance at each call, so it also gives the right one after a reset; do not keep
    // the reference across ResetSdkLayers.
    corvelsdk::CorvelSdk& Sdk() { return *corvelsdk::CorvelSdk::getInstance(); }

    // The player is built with this same clock, so both work from one time source.
    std::shared_ptr<engine::ManualClock> clock;
    std::unique_ptr<engine::Player> player;
    std::shared_ptr<android::RecordingActivity> activity;
};

}  // namespace sdktest
