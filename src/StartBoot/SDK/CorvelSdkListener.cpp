/*
 * Turns the texts the SDK sends back into typed calls on the virtual handlers that a subclass
 * implements. One table pairs each message name with a receiver; the constructors register a
 * message for each entry, and CallReceiver searches the same table for a direct call. A receiver
 * ignores its text, passes it on, wraps it in an ErrorMsg or parses it as JSON before it calls its
 * handler. A new receiver needs an entry in the table, since both ways in start there.
 */
#include "StartBoot/SDK/CorvelSdkListener.h"

#include <exception>

#include "core/log.h"

namespace corvelsdk {

namespace {

using Receiver = void (CorvelSdkListener::*)(const std::string&);

// Pairs a message name with the member function that reads its text. The name points at a string
// literal, so an entry can be copied freely and its name stays valid.
struct ReceiverEntry {
    const char* name;
    Receiver receiver;
};

// Several of these names are overloaded as receiver and handler. The Receiver type of the field
// picks the overload that takes one string, so the table can't bind a handler by mistake. The
// names are matched exactly, including case.
const ReceiverEntry Receivers[] = {
    {"onInitSuccess", &CorvelSdkListener::onInitSuccess},
    {"onInitFailed", &CorvelSdkListener::onInitFailed},
    {"onLoginSuccess", &CorvelSdkListener::onLoginSuccess},
    {"onSwitchAccountSuccess", &CorvelSdkListener::onSwitchAccountSuccess},
    {"onSwitchAccountFailed", &CorvelSdkListener::onSwitchAccountFailed},
    {"onLoginFailed", &CorvelSdkListener::onLoginFailed},
    {"onLoginCancel", &CorvelSdkListener::onLoginCancel},
    {"onLogoutSuccess", &CorvelSdkListener::onLogoutSuccess},
    {"onLogoutFailed", &CorvelSdkListener::onLogoutFailed},
    {"onExitSuccess", &CorvelSdkListener::onExitSuccess},
    {"onExitFailed", &CorvelSdkListener::onExitFailed},
    {"onGuestUpgradeSuccess", &CorvelSdkListener::onGuestUpgradeSuccess},
    {"onGuestUpgradeFailed", &CorvelSdkListener::onGuestUpgradeFailed},
    {"onOpenPageSuccess", &CorvelSdkListener::onOpenPageSuccess},
    {"onOpenPageComplete", &CorvelSdkListener::onOpenPageComplete},
    {"onOpenPageFailed", &CorvelSdkListener::onOpenPageFailed},
    {"onBackDownSuccess", &CorvelSdkListener::onBackDownSuccess},
    {"onNotchSuccess", &CorvelSdkListener::onNotchSuccess},
    {"onNotchFailed", &CorvelSdkListener::onNotchFailed},
    {"onExtendNativeSuccess", &CorvelSdkListener::onExtendNativeSuccess},
    {"onExtendNativeFailed", &CorvelSdkListener::onExtendNativeFailed},
    {"onStorageNativeSuccess", &CorvelSdkListener::onStorageNativeSuccess},
    {"onStorageNativeFailed", &CorvelSdkListener::onStorageNativeFailed},
    {"onSuccess", &CorvelSdkListener::onSuccess},
    {"onFail", &CorvelSdkListener::onFail},
    {"onSharedSuccess", &CorvelSdkListener::onSharedSuccess},
    {"onSharedCancel", &CorvelSdkListener::onSharedCancel},
    {"onSharedNativeFail", &CorvelSdkListener::onSharedNativeFail},
    {"acceptAgreement", &CorvelSdkListener::acceptAgreement},
    {"onNativeIsSupportRewardedVideoAd", &CorvelSdkListener::onNativeIsSupportRewardedVideoAd},
    {"onNativeRewardedVideoAdShow", &CorvelSdkListener::onNativeRewardedVideoAdShow},
    {"onNativeShareQuery", &CorvelSdkListener::onNativeShareQuery},
    {"onNativeMsgSecCheck", &CorvelSdkListener::onNativeMsgSecCheck},
};

// Builds the error record for the failure receivers, whose whole text or "msg" value is the error
// message.
ErrorMsg Failure(const std::string& text) {
    ErrorMsg e;
    e.errMsg = text;
    return e;
}

}  // namespace

const std::vector<std::string>& CorvelSdkListener::ReceiverNames() {
    // Built on the first call and then kept for the life of the program, so the returned reference
    // stays valid. The names stand in table order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& entry : Receivers) v.emplace_back(entry.name);
        return v;
    }();
    return names;
}

bool CorvelSdkListener::CallReceiver(const std::string& name, const std::string& text) {
    for (const auto& entry : Receivers) {
        // Compares the contents of the strings, not pointers, because name is a std::string. An
        // unknown name falls through the loop to false and has no other effect.
        if (name != entry.name) continue;
        (this->*entry.receiver)(text);
        return true;
    }
    return false;
}

// Registration runs while the subclass part isn't built yet, and the handlers are pure virtual
// here. That works because registering only stores the callbacks; a message must not be delivered
// before the subclass constructor is done.
CorvelSdkListener::CorvelSdkListener() { RegisterReceivers(); }

// The callbacks capture this, so the copy registers its own set, bound to the new object.
CorvelSdkListener::CorvelSdkListener(const CorvelSdkListener& other) : engine::Component(other) { RegisterReceivers(); }

void CorvelSdkListener::RegisterReceivers() {
    for (const auto& entry : Receivers) {
        // The entry is captured by value and the listener by pointer, so the callback must not run
        // after the listener is gone. The handler runs inside the receiver, so what a handler
        // throws is caught here as well.
        RegisterMessage(entry.name, [this, entry](const std::string& text) {
            // The SDK's callbacks end here: nothing they raise may reach the frame loop.
            try {
                (this->*entry.receiver)(text);
            } catch (const JsonError& e) {
                // Unreadable JSON gets a line that names the message, for example
                // "CorvelSdkListener.onLoginSuccess: " and the parser's text. This clause has to
                // stay ahead of the general one to keep that name in the log.
                core::Log::Error(std::string("CorvelSdkListener.") + entry.name + ": " + e.what());
            } catch (const std::exception& e) {
                core::Log::Exception(e);
            }
        });
    }
}

// Copies the login fields from JSON keys to members; note that "msg" fills errMsg. Without
// withAccountType, accountType keeps its default, which is how an account switch differs from a
// login.
UserInfo CorvelSdkListener::ReadUserInfo(const JsonDocument& doc, bool withAccountType) {
    UserInfo u;
    u.uid = doc.GetText("uid");
    u.open_id = doc.GetText("open_id");
    u.channel_user_id = doc.GetText("channel_user_id");
    u.token = doc.GetText("token");
    u.userName = doc.GetText("userName");
    u.is_guest = doc.GetInt("is_guest");
    u.age = doc.GetText("age");
    u.errMsg = doc.GetText("msg");
    if (withAccountType) u.accountType = doc.GetText("account_type");
    u.isWhite = doc.GetBool("is_white");
    return u;
}

// The call without arguments picks the virtual handler, not this receiver again. The same overload
// choice drives the other pairs that share a name.
void CorvelSdkListener::onInitSuccess(const std::string&) { onInitSuccess(); }
void CorvelSdkListener::onInitFailed(const std::string& text) { onInitFailed(Failure(text)); }

void CorvelSdkListener::onLoginSuccess(const std::string& json) {
    onLoginSuccess(ReadUserInfo(JsonDocument::Parse(json), true));
}

void CorvelSdkListener::onSwitchAccountSuccess(const std::string& json) {
    onSwitchAccountSuccess(ReadUserInfo(JsonDocument::Parse(json), false));
}

// Unlike onLoginFailed, which takes its text as the message itself, this one expects JSON and
// takes the message from "msg".
void CorvelSdkListener::onSwitchAccountFailed(const std::string& json) {
    onSwitchAccountFailed(Failure(JsonDocument::Parse(json).GetText("msg")));
}

void CorvelSdkListener::onLoginFailed(const std::string& text) { onLoginFailed(Failure(text)); }
void CorvelSdkListener::onLoginCancel(const std::string& text) { onLoginCancel(Failure(text)); }
void CorvelSdkListener::onLogoutSuccess(const std::string&) { onLogoutSuccess(); }
void CorvelSdkListener::onLogoutFailed(const std::string&) { onLogoutFailed(); }
void CorvelSdkListener::onExitSuccess(const std::string&) { onExitSuccess(); }
void CorvelSdkListener::onExitFailed(const std::string&) { onExitFailed(); }
void CorvelSdkListener::onGuestUpgradeSuccess(const std::string&) { onGuestUpgradeSuccess(); }
void CorvelSdkListener::onGuestUpgradeFailed(const std::string& text) { onGuestUpgradeFailed(Failure(text)); }
void CorvelSdkListener::onOpenPageSuccess(const std::string&) { onOpenPageSuccess(); }

void CorvelSdkListener::onOpenPageComplete(const std::string& json) {
    PageResult r;
    r.tp = JsonDocument::Parse(json).GetText("tp");
    onOpenPageComplete(r);
}

void CorvelSdkListener::onOpenPageFailed(const std::string& text) { onOpenPageFailed(Failure(text)); }
void CorvelSdkListener::onBackDownSuccess(const std::string&) { onBackDownSuccess(); }

// The fields are all read before the handler is called, so an error while reading leaves the
// handler uncalled instead of giving it half a result.
void CorvelSdkListener::onNotchSuccess(const std::string& json) {
    const JsonDocument doc = JsonDocument::Parse(json);
    NotchResult r;
    r.hasNotch = doc.GetBool("has_notch");
    r.top = doc.GetInt("top");
    r.bottom = doc.GetInt("bottom");
    r.left = doc.GetInt("left");
    r.right = doc.GetInt("right");
    onNotch(r);
}

// A failed query goes to the same handler as a successful one, with a default NotchResult, so a
// subclass has a single place to deal with the notch.
void CorvelSdkListener::onNotchFailed(const std::string&) { onNotch(NotchResult{}); }

void CorvelSdkListener::onExtendNativeSuccess(const std::string& json) {
    const JsonDocument doc = JsonDocument::Parse(json);
    onExtendSuccess(doc.GetText("mod_name"), doc.GetText("msg"));
}

void CorvelSdkListener::onExtendNativeFailed(const std::string& json) {
    const JsonDocument doc = JsonDocument::Parse(json);
    const std::string modName = doc.GetText("mod_name");
    onExtendFailed(modName, Failure(doc.GetText("msg")));
}

void CorvelSdkListener::onStorageNativeSuccess(const std::string& text) { onStorageSuccess(text); }
void CorvelSdkListener::onStorageNativeFailed(const std::string& text) { onStorageFailed(Failure(text)); }
// This handler and the next have names of their own because they take a plain string too: under
// the receiver's name they would have the same signature as the receiver.
void CorvelSdkListener::onSuccess(const std::string& text) { onSucceed(text); }
void CorvelSdkListener::onFail(const std::string& text) { onFailed(text); }
void CorvelSdkListener::onSharedSuccess(const std::string&) { onSharedSuccess(); }
void CorvelSdkListener::onSharedCancel(const std::string&) { onSharedCancel(); }

void CorvelSdkListener::onSharedNativeFail(const std::string& json) {
    // The raw text is logged before parsing, so it is in the log even when the parse throws.
    core::Log::Info(json);
    const JsonDocument doc = JsonDocument::Parse(json);
    onSharedFail(doc.GetInt("code"), doc.GetText("msg"));
}

// Only the exact text "true" counts as consent; "True", "1" or an empty text gives false. The
// comparison yields a bool, which selects the boolean handler.
void CorvelSdkListener::acceptAgreement(const std::string& text) { onAcceptAgreement(text == "true"); }

void CorvelSdkListener::onNativeIsSupportRewardedVideoAd(const std::string& json) {
    onIsSupportRewardedVideoAd(JsonDocument::Parse(json).GetInt("status"));
}

void CorvelSdkListener::onNativeRewardedVideoAdShow(const std::string& json) {
    const JsonDocument doc = JsonDocument::Parse(json);
    onRewardedVideoAdShow(doc.GetText("type"), doc.GetInt("status"));
}

// The keys here are in camel case ("openId"), unlike the snake case of most other messages, and
// must match the SDK's spelling.
void CorvelSdkListener::onNativeShareQuery(const std::string& json) {
    const JsonDocument doc = JsonDocument::Parse(json);
    onShareQuery(doc.GetText("openId"), doc.GetText("serverId"), doc.GetText("roleId"));
}

void CorvelSdkListener::onNativeMsgSecCheck(const std::string& json) {
    const JsonDocument doc = JsonDocument::Parse(json);
    onMsgSecCheck(doc.GetText("content"), doc.GetText("suggest"), doc.GetInt("label"));
}

}  // namespace corvelsdk
