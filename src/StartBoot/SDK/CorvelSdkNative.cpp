/*
 * Passes the game's SDK calls on to the Android bridge, mostly one to one. Two operations do more:
 * logReport holds info lines back and sends them together with the next line of another level, and
 * shared picks the bridge call from the kind of content. The queue belongs to the single instance,
 * so callers that go through getInstance share it and its order.
 */
#include "StartBoot/SDK/CorvelSdkNative.h"

#include "StartBoot/SDK/CorvelAndroidSupport.h"
#include "core/log.h"

namespace corvelsdk {

// Owns the one instance, which is created on first use. After ResetForTesting, pointers obtained
// earlier are dangling, so callers should ask getInstance again instead of keeping one.
std::unique_ptr<CorvelSdkNative> CorvelSdkNative::_instance;

namespace {

// The bridge is looked up on each call, so this class holds no pointer to it that could go stale.
CorvelAndroidSupport& Android() { return *CorvelAndroidSupport::getInstance(); }

}  // namespace

CorvelSdkNative* CorvelSdkNative::getInstance() {
    // Uses new directly because the constructor is private and std::make_unique could not reach
    // it.
    if (!_instance) _instance.reset(new CorvelSdkNative());
    return _instance.get();
}

void CorvelSdkNative::ResetForTesting() { _instance.reset(); }

// QUEUE_SIZE is a const member, so its value is fixed here for the life of the instance.
CorvelSdkNative::CorvelSdkNative() : QUEUE_SIZE(30) {}

void CorvelSdkNative::setListener(CorvelSdkListener* listener) { Android().setListener(listener); }
void CorvelSdkNative::init() { Android().init(); }
void CorvelSdkNative::exit() { Android().exit(); }
void CorvelSdkNative::enableFloatBall(bool enable) { Android().enableFloatBall(enable); }
void CorvelSdkNative::accountInherit() { Android().accountInherit(); }
void CorvelSdkNative::acceptAgreement(bool isShowAgreement) { Android().acceptAgreement(isShowAgreement); }
void CorvelSdkNative::login(std::int32_t loginType) { Android().login(loginType); }
void CorvelSdkNative::logout(bool isShowWindow) { Android().logout(isShowWindow); }
void CorvelSdkNative::guestUpgrade() { Android().guestUpgrade(); }
Text CorvelSdkNative::getUid() { return Android().getUid(); }
std::int32_t CorvelSdkNative::getProcessMemory() { return Android().getProcessMemory(); }
void CorvelSdkNative::restartGame() { Android().restartGame(); }
void CorvelSdkNative::exitGame() { Android().exitGame(); }
// The shared path of createRole, enterGame and updateRole, which pass 1, 2 and 3 as tp. The value
// goes to the bridge unchanged, so a direct caller must supply the right one.
void CorvelSdkNative::updateRoleInfoWith(const RoleInfo* roleInfo, std::int32_t tp) {
    Android().updateRoleInfo(roleInfo, tp);
}

void CorvelSdkNative::openPage(std::int32_t tp, const Text& url) { Android().openPage(tp, url); }
void CorvelSdkNative::userCenter() { Android().userCenter(); }
void CorvelSdkNative::customServer() { Android().customServer(); }
void CorvelSdkNative::openAppStore() { Android().openAppStore(); }
void CorvelSdkNative::getDeviceNotch() { Android().getDeviceNotch(); }
void CorvelSdkNative::setLanguage(const Text& lang) { Android().setLanguage(lang); }

Text CorvelSdkNative::getCVPresetProperties() { return Android().getCVPresetProperties(); }
void CorvelSdkNative::setCVSuperProperties(const Text& properties) { Android().setCVSuperProperties(properties); }
void CorvelSdkNative::taEvent(const Text& eventName, const Text& properties) { Android().taEvent(eventName, properties); }
void CorvelSdkNative::timeEvent(const Text& eventName) { Android().timeEvent(eventName); }
void CorvelSdkNative::taUserSet(const Text& properties) { Android().taUserSet(properties); }
void CorvelSdkNative::taUserSetOnce(const Text& properties) { Android().taUserSetOnce(properties); }
void CorvelSdkNative::taUserAdd(const Text& properties) { Android().taUserAdd(properties); }
void CorvelSdkNative::userUnset(const Text& propertyName) { Android().userUnset(propertyName); }
void CorvelSdkNative::userDelete() { Android().userDelete(); }
void CorvelSdkNative::userAppend(const Text& properties) { Android().userAppend(properties); }
void CorvelSdkNative::userUniqAppend(const Text& properties) { Android().userUniqAppend(properties); }

// Appends text to out as a quoted JSON string. Quotes, backslashes and control characters are
// escaped, and an empty text gives "".
void CorvelSdkNative::AppendJsonString(std::string& out, std::string_view text) {
    static const char* const hex = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                // The cast matters where char is signed: byte 0xC3 would be -61 there, pass the
                // test and be escaped as a control character. As unsigned it is 195 and is copied
                // as it is.
                if (static_cast<unsigned char>(c) < 0x20) {
                    // A raw control character would make the whole batch invalid JSON.
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;   // non-ASCII bytes go as they are
                }
        }
    }
    out += '"';
}

std::string CorvelSdkNative::WriteLogBatch(const std::deque<LogMessage>& queued, const LogMessage& last) {
    std::string out = "[ ";
    // A null level or message is written as an empty string, so each object has both keys. The
    // separator goes in front of an object, which is why the caller has to say whether it is the
    // first.
    auto append = [&out](const LogMessage& m, bool first) {
        if (!first) out += ", ";
        out += "{\"log_level\":";
        AppendJsonString(out, m.level ? *m.level : std::string());
        out += ", \"log_message\":";
        AppendJsonString(out, m.message ? *m.message : std::string());
        out += '}';
    };
    bool first = true;
    for (const auto& m : queued) {
        append(m, first);
        first = false;
    }
    // With an empty queue, first is still true here, so the batch is the last line alone, without
    // a leading comma.
    append(last, first);
    out += " ]";
    return out;
}

void CorvelSdkNative::logReport(const Text& level, const Text& message) {
    // A null level is not "info": such a line triggers a batch at once and appears in it with an
    // empty level.
    if (level && *level == "info") {
        logQueue.push_back(LogMessage{level, message});
        while (logQueue.size() > static_cast<std::size_t>(QUEUE_SIZE)) logQueue.pop_front();
        return;
    }
    // The current line goes into the batch but never into the queue. If logMulti throws, clear()
    // is skipped; the queued lines stay, while the current line is not among them.
    const std::string batch = WriteLogBatch(logQueue, LogMessage{level, message});
    Android().logMulti(batch);
    logQueue.clear();
}

void CorvelSdkNative::getExtend(const Text& modName, const Text& data) { Android().getExtend(modName, data); }
void CorvelSdkNative::getStorage(const Text& key) { Android().getStorage(key); }
void CorvelSdkNative::setStorage(const Text& key, const Text& value) { Android().setStorage(key, value); }

void CorvelSdkNative::shared(const std::shared_ptr<SharedContent>& sharedContent) {
    CorvelAndroidSupport& android = Android();
    // A null content is logged and dropped here, because the switch below reads its type. The
    // listener gets no callback for it from this method.
    if (!sharedContent) {
        core::Log::Error("shared:参数错误");
        return;
    }
    switch (sharedContent->getSharedType()) {
        case SharedContent::SHARED_APP: android.sharedApp(sharedContent); break;
        case SharedContent::SHARED_LINK: android.sharedLink(sharedContent); break;
        case SharedContent::SHARED_PICTURE_PATH: android.sharedPictureLocal(sharedContent); break;
        case SharedContent::SHARED_PICTURE_URL: android.sharedPictureUrl(sharedContent); break;
        case SharedContent::SHARED_VIDEO: android.sharedVideo(sharedContent); break;
        default: break;   // no share at all
    }
}

void CorvelSdkNative::showNotification(std::int32_t notifyId, std::int32_t delayed, const Text& iconPath,
                                       const Text& title, const Text& message) {
    Android().showNotification(notifyId, delayed, iconPath, title, message);
}

// The optional is handed over as it is, so a missing list and an empty one remain different values
// for the bridge.
void CorvelSdkNative::cancelNotification(const std::optional<std::vector<std::int32_t>>& notifyIds) {
    Android().cancelNotifycation(notifyIds);
}

}  // namespace corvelsdk
