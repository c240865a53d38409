/*
 * Gives the game a single object whose operations forward to the CorvelSdkNative singleton, mostly
 * with their arguments unchanged. A few add something on the way: login and the role reports
 * supply a number, the storage calls supply a key, and getCVPresetProperties parses a JSON reply
 * into a record. The object has no fields of its own; the only other state is a static weak
 * reference to the listener, which setListener replaces before handing the listener down.
 */
#include "StartBoot/SDK/CorvelSdk.h"

#include "StartBoot/SDK/CorvelSdkNative.h"
#include "StartBoot/SDK/SdkJson.h"

namespace corvelsdk {

std::unique_ptr<CorvelSdk> CorvelSdk::_instance;
// Weak, because the scene object owns the listener: keeping it here must not prolong its life.
engine::Weak<CorvelSdkListener> CorvelSdk::_listener;

namespace {

// Looked up afresh on each call, so no reference to the native object is kept here. The result is
// dereferenced unchecked, which relies on getInstance not returning null.
CorvelSdkNative& Native() { return *CorvelSdkNative::getInstance(); }

}  // namespace

CorvelSdk* CorvelSdk::getInstance() {
    if (!_instance) _instance = std::make_unique<CorvelSdk>();
    return _instance.get();
}

// The pointer is borrowed and may be null. Ask again at each use instead of keeping it, since the
// scene can destroy the listener in between.
CorvelSdkListener* CorvelSdk::getListener() { return _listener.get(); }

// The listener is static and would outlive the instance, so it has to be reset separately.
void CorvelSdk::ResetForTesting() {
    _instance.reset();
    _listener.reset();
}

void CorvelSdk::setListener(CorvelSdkListener* listener) {
    // A listener not owned by a scene object (no shared owner) is kept as absent.
    std::shared_ptr<CorvelSdkListener> owned;
    // lock() yields a pointer that shares ownership with the listener's existing owner, or null if
    // there is none. The cast back to CorvelSdkListener holds because the pointer was obtained
    // from such an object.
    if (listener) owned = std::static_pointer_cast<CorvelSdkListener>(listener->weak_from_this().lock());
    // Replaces the earlier listener in either case, so passing null clears it.
    _listener = owned ? engine::Weak<CorvelSdkListener>(owned) : engine::Weak<CorvelSdkListener>();
    // The original pointer goes down whatever the outcome above. A listener without a shared owner
    // is therefore still handed to the native layer, although getListener then returns null.
    Native().setListener(listener);
}

void CorvelSdk::init() { Native().init(); }
// Does exactly what init does; no state is torn down first.
void CorvelSdk::reInit() { Native().init(); }
void CorvelSdk::exit() { Native().exit(); }
void CorvelSdk::enableFloatBall(bool enable) { Native().enableFloatBall(enable); }
void CorvelSdk::accountInherit() { Native().accountInherit(); }
void CorvelSdk::acceptAgreement(bool isShow) { Native().acceptAgreement(isShow); }
// Equivalent to loginWithType(-1), so the native layer can't tell the two calls apart.
void CorvelSdk::login() { loginWithType(-1); }
void CorvelSdk::loginWithType(std::int32_t loginType) { Native().login(loginType); }
void CorvelSdk::logout(bool isShowWindow) { Native().logout(isShowWindow); }
void CorvelSdk::guestUpgrade() { Native().guestUpgrade(); }
Text CorvelSdk::getUid() { return Native().getUid(); }
std::int32_t CorvelSdk::getProcessMemory() { return Native().getProcessMemory(); }
void CorvelSdk::restartGame() { Native().restartGame(); }
void CorvelSdk::exitGame() { Native().exitGame(); }

// The three role reports send the same record and differ only in the number: 1 for createRole, 2
// for enterGame, 3 for updateRole. A mixed-up number would report the wrong event without an error
// here.
void CorvelSdk::createRole(const RoleInfo* roleInfo) { Native().updateRoleInfoWith(roleInfo, 1); }
void CorvelSdk::enterGame(const RoleInfo* roleInfo) { Native().updateRoleInfoWith(roleInfo, 2); }
void CorvelSdk::updateRole(const RoleInfo* roleInfo) { Native().updateRoleInfoWith(roleInfo, 3); }

void CorvelSdk::openPage(std::int32_t tp, const Text& url) { Native().openPage(tp, url); }
void CorvelSdk::userCenter() { Native().userCenter(); }
void CorvelSdk::customServer() { Native().customServer(); }
void CorvelSdk::openAppStore() { Native().openAppStore(); }
void CorvelSdk::getDeviceNotch() { Native().getDeviceNotch(); }
void CorvelSdk::setLanguage(const Text& language) { Native().setLanguage(language); }

// Asks the SDK again on each call and caches nothing. The reply is checked, parsed, and then
// copied key by key into a fresh record.
CVPresetProperties CorvelSdk::getCVPresetProperties() {
    const Text reply = Native().getCVPresetProperties();
    CVPresetProperties p;
    // Must come before Parse, since empty text is not valid JSON. The caller can't tell this
    // default record from a reply that really reported zeros: screen_width is 0 in both.
    if (!reply || reply->empty()) return p;
    const JsonDocument doc = JsonDocument::Parse(*reply);
    // The receivers read a top-level array as an object without keys; a property reply
    // that is no object is refused instead of giving a record of empty texts.
    if (!doc.IsObject()) throw JsonError("the SDK's preset properties are not a JSON object");
    // Numbers are read in the invariant notation JSON is written in, whatever the device's
    // culture; the totals take the 64-bit range.
    p.bundle_id = doc.GetText("bundle_id");
    p.source_channel = doc.GetText("source_channel");
    p.ad_position = doc.GetText("ad_position");
    p.os = doc.GetText("os");
    p.system_language = doc.GetText("system_language");
    // Plain integers suffice for the 32-bit fields, unlike the totals further down.
    p.screen_width = doc.GetInt("screen_width");
    p.screen_height = doc.GetInt("screen_height");
    p.cpu_name = doc.GetText("cpu_name");
    p.device_model = doc.GetText("device_model");
    // Fetched as text and converted in a second step to keep the 64-bit range: 8 GiB is 8589934592
    // bytes, while a 32-bit integer ends at 2147483647.
    p.total_memory = JsonDocument::ToLong(doc.GetText("total_memory"));
    p.total_space = JsonDocument::ToLong(doc.GetText("total_space"));
    p.carrier = doc.GetText("carrier");
    p.manufacture = doc.GetText("manufacture");
    p.network_type = doc.GetText("network_type");
    p.os_version = doc.GetText("os_version");
    p.app_version = doc.GetText("app_version");
    p.distinct_id = doc.GetText("distinct_id");
    p.cv_distinct_id = doc.GetText("cv_distinct_id");
    p.device_id = doc.GetText("device_id");
    p.device_level = doc.GetInt("device_level");
    // Also goes through text, so that a fraction survives: a rate of 59.94 would lose its decimals
    // if read as an integer.
    p.refresh_rate = JsonDocument::ToFloat(doc.GetText("refresh_rate"));
    p.country = doc.GetText("country");
    p.timezone = doc.GetText("timezone");
    p.channel_device_id = doc.GetText("channel_device_id");
    p.op_id = doc.GetText("op_id");
    p.op_game_id = doc.GetText("op_game_id");
    p.sdk_ver = doc.GetText("sdk_ver");
    p.timezone_str = doc.GetText("timezone_str");
    p.channel_sdk_ver = doc.GetText("channel_sdk_ver");
    p.is_simulator = doc.GetInt("is_simulator");
    // If a step above throws, the local record is discarded, so a caller does not see a
    // half-filled one.
    return p;
}

void CorvelSdk::setCVSuperProperties(const Text& properties) { Native().setCVSuperProperties(properties); }
// CorvelAndroidSupport has no operation of this name, so what clearing amounts to is decided in
// the native layer.
void CorvelSdk::clearCVSuperProperties() { Native().clearCVSuperProperties(); }
void CorvelSdk::taEvent(const Text& eventName, const Text& properties) { Native().taEvent(eventName, properties); }
void CorvelSdk::timeEvent(const Text& eventName) { Native().timeEvent(eventName); }
void CorvelSdk::taUserSet(const Text& properties) { Native().taUserSet(properties); }
void CorvelSdk::taUserSetOnce(const Text& properties) { Native().taUserSetOnce(properties); }
void CorvelSdk::taUserAdd(const Text& properties) { Native().taUserAdd(properties); }
void CorvelSdk::userUnset(const Text& propertyName) { Native().userUnset(propertyName); }
void CorvelSdk::userDelete() { Native().userDelete(); }
void CorvelSdk::userAppend(const Text& properties) { Native().userAppend(properties); }
void CorvelSdk::userUniqAppend(const Text& properties) { Native().userUniqAppend(properties); }
void CorvelSdk::logReport(const Text& level, const Text& msg) { Native().logReport(level, msg); }

void CorvelSdk::getExtend(const Text& modName, const Text& args) { Native().getExtend(modName, args); }
// Sends an empty JSON object instead of an absent text, so the module still receives arguments in
// JSON form.
void CorvelSdk::getExtend(const Text& modName) { Native().getExtend(modName, std::string("{}")); }
// The key has to match the one in setStorage. Changing only one of them would make reads look
// where nothing is written, and changing both would leave earlier values behind under the old key.
void CorvelSdk::getStorage() { Native().getStorage(std::string("dk")); }
void CorvelSdk::setStorage(const Text& value) { Native().setStorage(std::string("dk"), value); }
// One entry for all kinds of share. CorvelAndroidSupport has a separate method for each kind, so
// the choice between them is not made here.
void CorvelSdk::shared(const std::shared_ptr<SharedContent>& sharedContent) { Native().shared(sharedContent); }

void CorvelSdk::showNotification(std::int32_t notifyId, std::int32_t delayed, const Text& iconPath, const Text& title,
                                 const Text& message) {
    Native().showNotification(notifyId, delayed, iconPath, title, message);
}

// An absent list and an empty one stay distinct on the way down; neither is replaced or refused
// here.
void CorvelSdk::cancelNotification(const std::optional<std::vector<std::int32_t>>& notifyIds) {
    Native().cancelNotification(notifyIds);
}

// This call and the six after it still forward like the others. Their lack of effect on Android
// comes from the native layer, not from these bodies.
void CorvelSdk::minIsSupportRewardedVideoAd() { Native().minIsSupportRewardedVideoAd(); }
void CorvelSdk::minShowRewardedVideoAd(const Text& type) { Native().minShowRewardedVideoAd(type); }
void CorvelSdk::minDefaultShareAppMessage(const MinSharedContent* c) { Native().minDefaultShareAppMessage(c); }
void CorvelSdk::minShareAppMessage(const MinSharedContent* c) { Native().minShareAppMessage(c); }
void CorvelSdk::minGetShareQuery() { Native().minGetShareQuery(); }
void CorvelSdk::minMsgSecCheck(const Text& content) { Native().minMsgSecCheck(content); }
void CorvelSdk::sendInputData(const Text& data) { Native().sendInputData(data); }

}  // namespace corvelsdk
