/*
 * Turns SDK operations into calls of named Java methods on one held Android activity. Most
 * operations are a single line: Activity gives the held object or throws, and Call sends the
 * method name with its arguments. The name given to Activity only labels the exception, while the
 * name given to Call is the one Java sees, and the two often differ. The role report and the
 * shares that read content check their record first, so a bad record is logged before the activity
 * matters.
 */
#include "StartBoot/SDK/CorvelAndroidSupport.h"

#include <stdexcept>
#include <string>

#include "StartBoot/SDK/CorvelSdkListener.h"
#include "core/log.h"

namespace corvelsdk {

// Owns the one object. Pointers from getInstance are borrowed and dangle once ResetForTesting has
// run.
std::unique_ptr<CorvelAndroidSupport> CorvelAndroidSupport::instance;

namespace {

// Java receives an empty string for an absent role field, so the far side can't tell absent from
// empty. Other operations pass their Text as it is.
std::string OrEmpty(const Text& t) { return t ? *t : std::string(); }

// The share calls need what they read; a record without it is refused rather than sent.
bool ShareArgumentsMissing(const char* operation, bool missing) {
    // The suffix means "parameter error", and the operation name in front tells which share was
    // dropped. The flag comes back unchanged so that a caller can test it and leave in one
    // statement.
    if (missing) core::Log::Error(std::string(operation) + ":参数错误");
    return missing;
}

}  // namespace

CorvelAndroidSupport* CorvelAndroidSupport::getInstance() {
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    if (!instance) instance.reset(new CorvelAndroidSupport());
    return instance.get();
}

void CorvelAndroidSupport::ResetForTesting() { instance.reset(); }

// A missing activity is not refused here: ao stays null until an operation notices it. Nothing
// refreshes ao later, so the first getInstance should come when an activity exists.
CorvelAndroidSupport::CorvelAndroidSupport() : ao(android::Bridge::CurrentActivity()) {}

// With "init" as the operation, the exception reads "CorvelAndroidSupport.init: no current
// activity".
android::JavaObject& CorvelAndroidSupport::Activity(const char* operation) const {
    if (!ao) throw std::runtime_error(std::string("CorvelAndroidSupport.") + operation + ": no current activity");
    return *ao;
}

void CorvelAndroidSupport::setListener(CorvelSdkListener* listener) {
    // The null test must come first, because IsDestroyed is called through the pointer. A non-null
    // listener can still be one that the engine has destroyed.
    if (!listener || listener->IsDestroyed()) {
        core::Log::Error("set CorvelSdkListener error, listener is null");
        return;
    }
    engine::SceneObject* object = listener->gameObject();
    if (!object) return;   // not attached to a scene object: nothing can receive the callbacks
    // Only the object's name crosses to Java, not a pointer. A rename after this call is not
    // passed on; the listener would have to be set again.
    const std::string name = object->name();
    // Tested here instead of through Activity, so that a missing activity ends in a log line and
    // not in an exception.
    if (!ao) {
        core::Log::Error("setListener error, current activity is null");
        return;
    }
    // Logged before the call, so the attempt shows even if the call throws.
    core::Log::Info(std::string(LISTENER_REGISTER_METHOD) + " " + name);
    ao->Call(LISTENER_REGISTER_METHOD, name);
}

// Java methods are found by these strings, so the compiler does not notice a misspelt one. Several
// differ from the C++ name: restartGame calls requestRestartActivity, and userDelete calls
// taUserDelete.
void CorvelAndroidSupport::init() { Activity("init").Call("requestInit"); }
void CorvelAndroidSupport::exit() { Activity("exit").Call("requestExit"); }
void CorvelAndroidSupport::accountInherit() { Activity("accountInherit").Call("requestAccountInherit"); }
void CorvelAndroidSupport::restartGame() { Activity("restartGame").Call("requestRestartActivity"); }
void CorvelAndroidSupport::exitGame() { Activity("exitGame").Call("exitGame"); }
void CorvelAndroidSupport::userCenter() { Activity("userCenter").Call("userCenter"); }
void CorvelAndroidSupport::openAppStore() { Activity("openAppStore").Call("openAppStore"); }
void CorvelAndroidSupport::customServer() { Activity("customServer").Call("customServer"); }
void CorvelAndroidSupport::userDelete() { Activity("userDelete").Call("taUserDelete"); }
void CorvelAndroidSupport::guestUpgrade() { Activity("guestUpgrade").Call("requestGuestUpgrade"); }
void CorvelAndroidSupport::getDeviceNotch() { Activity("getDeviceNotch").Call("requestNotch"); }

void CorvelAndroidSupport::logout(bool isShowWindow) {
    // The flag picks the Java method and is not itself sent: true calls requestLogout, false calls
    // requestLogoutWithoutPop.
    Activity("logout").Call(isShowWindow ? "requestLogout" : "requestLogoutWithoutPop");
}

// The template argument of Call names the result type expected from Java, so it has to agree with
// what the method returns.
Text CorvelAndroidSupport::getUid() { return Activity("getUid").Call<Text>("getUid"); }

std::int32_t CorvelAndroidSupport::getProcessMemory() {
    return Activity("getProcessMemory").Call<std::int32_t>("getProcessMemory");
}

// Hands back the raw reply; CorvelSdk::getCVPresetProperties does the JSON parsing.
Text CorvelAndroidSupport::getCVPresetProperties() {
    return Activity("getCVPresetProperties").Call<Text>("getCVPresetProperties");
}

// The analytics texts are forwarded unparsed, so malformed properties are not noticed on this
// side.
void CorvelAndroidSupport::setCVSuperProperties(const Text& properties) {
    Activity("setCVSuperProperties").Call("setCVSuperProperties", properties);
}
void CorvelAndroidSupport::taEvent(const Text& eventName, const Text& properties) {
    Activity("taEvent").Call("taEvent", eventName, properties);
}
void CorvelAndroidSupport::timeEvent(const Text& eventName) { Activity("timeEvent").Call("timeEvent", eventName); }
void CorvelAndroidSupport::taUserSet(const Text& properties) { Activity("taUserSet").Call("taUserSet", properties); }
void CorvelAndroidSupport::taUserSetOnce(const Text& properties) {
    Activity("taUserSetOnce").Call("taUserSetOnce", properties);
}
void CorvelAndroidSupport::taUserAdd(const Text& properties) { Activity("taUserAdd").Call("taUserAdd", properties); }
void CorvelAndroidSupport::userUnset(const Text& propertyName) {
    Activity("userUnset").Call("taUserUnset", propertyName);
}
void CorvelAndroidSupport::userAppend(const Text& properties) {
    Activity("userAppend").Call("taUserAppend", properties);
}
void CorvelAndroidSupport::userUniqAppend(const Text& properties) {
    Activity("userUniqAppend").Call("taUserUniqAppend", properties);
}
void CorvelAndroidSupport::setLanguage(const Text& lang) { Activity("setLanguage").Call("requestSetLanguage", lang); }
// Returns nothing in spite of its name, as does getStorage: the call only places the request.
void CorvelAndroidSupport::getExtend(const Text& modName, const Text& data) {
    Activity("getExtend").Call("requestExtend", modName, data);
}
void CorvelAndroidSupport::getStorage(const Text& key) { Activity("getStorage").Call("requestStorage", key); }
void CorvelAndroidSupport::setStorage(const Text& key, const Text& value) {
    Activity("setStorage").Call("requestSetStorage", key, value);
}
void CorvelAndroidSupport::logMulti(const Text& json) { Activity("logMulti").Call("logMulti", json); }

void CorvelAndroidSupport::enableFloatBall(bool enable) { Activity("enableFloatBall").Call("enableFloatBall", enable); }
void CorvelAndroidSupport::login(std::int32_t loginType) { Activity("login").Call("requestLogin", loginType); }
void CorvelAndroidSupport::acceptAgreement(bool isShowAgreement) {
    Activity("acceptAgreement").Call("acceptAgreement", isShowAgreement);
}
void CorvelAndroidSupport::openPage(std::int32_t tp, const Text& url) { Activity("openPage").Call("openPage", tp, url); }

// Arguments are matched by position. Swapping the two integers, or two of the texts, would still
// compile.
void CorvelAndroidSupport::showNotification(std::int32_t notifyId, std::int32_t delayed, const Text& iconPath,
                                            const Text& title, const Text& message) {
    Activity("showNotification").Call("showNotification", notifyId, delayed, iconPath, title, message);
}

// The spelling differs between the two sides: Java's method is cancelNotification, and only the
// exception label keeps the C++ spelling. An absent list is passed on as absent, not turned into
// an empty one.
void CorvelAndroidSupport::cancelNotifycation(const std::optional<std::vector<std::int32_t>>& values) {
    Activity("cancelNotifycation").Call("cancelNotification", values);
}

void CorvelAndroidSupport::updateRoleInfo(const RoleInfo* roleInfo, std::int32_t tp) {
    if (!roleInfo) {
        core::Log::Error("updateRoleInfo is error, roleInfo is null");
        return;
    }
    const RoleInfo& r = *roleInfo;
    // Sends 19 strings whose order is the contract: 18 role fields, then tp as decimal text, so 2
    // arrives as "2". A new field put in the middle would shift all those after it.
    Activity("updateRoleInfo")
        .Call("requestUpdateRole", OrEmpty(r.serverId), OrEmpty(r.serverName), OrEmpty(r.roleId), OrEmpty(r.roleName),
              OrEmpty(r.roleLevel), OrEmpty(r.vipLevel), OrEmpty(r.roleBalance), OrEmpty(r.roleGender),
              OrEmpty(r.rolePower), OrEmpty(r.partyId), OrEmpty(r.partyName), OrEmpty(r.professionId),
              OrEmpty(r.profession), OrEmpty(r.partyRoleId), OrEmpty(r.partyRoleName), OrEmpty(r.friendlist),
              OrEmpty(r.appServerId), OrEmpty(r.roleCreateTime), std::to_string(tp));
    // Reached only if the call did not throw, so despite its warning level this line marks a
    // completed call.
    core::Log::Warning("updateRoleInfo executed");
}

// The content is not read, so a null one is accepted without a check.
void CorvelAndroidSupport::sharedApp(const std::shared_ptr<SharedContent>&) { Activity("sharedApp").Call("sharedApp"); }

void CorvelAndroidSupport::sharedLink(const std::shared_ptr<SharedContent>& content) {
    // The null test on content comes first and short-circuits, so getLinkContent is not called
    // through a null pointer.
    if (ShareArgumentsMissing("sharedLink", !content || !content->getLinkContent())) return;
    Activity("sharedLink").Call("sharedLink", content->getText(), content->getLinkContent()->getUrl());
}

void CorvelAndroidSupport::sharedPictureLocal(const std::shared_ptr<SharedContent>& content) {
    // Null content becomes a null list, so the next condition covers it together with an absent
    // list, an empty list and a null first entry, each tested before the one that relies on it.
    auto list = content ? content->getPictureLocalList() : nullptr;
    if (ShareArgumentsMissing("sharedPictureLocal", !list || list->empty() || !list->front())) return;
    // Only the first picture is sent: of a list of three, the other two are ignored.
    Activity("sharedPictureLocal").Call("sharedPictureLocal", content->getText(), list->front()->getPath());
}

void CorvelAndroidSupport::sharedPictureUrl(const std::shared_ptr<SharedContent>& content) {
    // Follows the same chain of checks as sharedPictureLocal, and again only the first entry
    // counts.
    auto list = content ? content->getPictureUrlList() : nullptr;
    if (ShareArgumentsMissing("sharedPictureUrl", !list || list->empty() || !list->front())) return;
    Activity("sharedPictureUrl").Call("sharedPictureUrl", content->getText(), list->front()->getUrl());
}

void CorvelAndroidSupport::sharedVideo(const std::shared_ptr<SharedContent>& content) {
    if (ShareArgumentsMissing("sharedVideo", !content || !content->getVideoContent())) return;
    auto video = content->getVideoContent();
    // The general text is the second argument here, after the video's description, whereas the
    // link and picture shares send it first.
    Activity("sharedVideo").Call("sharedVideo", video->getDescription(), content->getText(), video->getVideoPath());
}

}  // namespace corvelsdk
