#include "StartBoot/PhoneFun/XPhoneFunAndroidImpl.h"

#include "engine/device.h"
#include "core/log.h"

using android::JavaArg;
using android::Text;
using android::ToJava;

XPhoneFunAndroidImpl::XPhoneFunAndroidImpl(engine::SceneObject*) {}

void XPhoneFunAndroidImpl::InitXPhone(const Text&) {
    // The key is a credential: it is never written to the log.
    core::Log::Info("XPhoneFunAndroidImpl  ===>>>  InitXPhone === ");
}

float XPhoneFunAndroidImpl::GetBatteryLevel() {
    const float level = engine::SystemInfo::batteryLevel();
    return level < 0 ? 1.0f : level;   // -1: the device does not tell
}

std::int32_t XPhoneFunAndroidImpl::GetNetState() {
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::NotReachable: return 0;
        case engine::NetworkReachability::ViaCarrier: return 1;
        case engine::NetworkReachability::ViaLocalArea: return 2;
    }
    return 2;
}

std::int32_t XPhoneFunAndroidImpl::getDirection() {
    return engine::Screen::orientation() == engine::ScreenOrientation::Portrait ? 0 : 1;
}

void XPhoneFunAndroidImpl::PhoneCall(const std::string& methodName, const std::vector<JavaArg>& args) {
    if (PhoneOb) PhoneOb->Call(methodName, args);
}

void XPhoneFunAndroidImpl::SetUpImg(const Text& url) { PhoneCall("SetUpImg", {ToJava(url)}); }

void XPhoneFunAndroidImpl::U2P_Login(const Text& username, const Text& pwd, const Text& uploadurl) {
    PhoneCall("U2P_Login", {ToJava(username), ToJava(pwd), ToJava(uploadurl)});
}

void XPhoneFunAndroidImpl::sendTextMessage(const Text& content, const Text& toChatUsername, std::int32_t chatType) {
    PhoneCall("sendTextMessage", {ToJava(content), ToJava(toChatUsername), ToJava(chatType)});
}

void XPhoneFunAndroidImpl::Recording_start() { PhoneCall("Recording_start", {}); }

void XPhoneFunAndroidImpl::Recording_stop(const Text& toChatUsername, std::int32_t chatType) {
    PhoneCall("Recording_stop", {ToJava(toChatUsername), ToJava(chatType)});
}

void XPhoneFunAndroidImpl::Recording_cancel() { PhoneCall("Recording_cancel", {}); }

std::int32_t XPhoneFunAndroidImpl::Recording_play(const Text& voicestring, const Text& mID, std::int32_t FromRecoder) {
    return PhoneCall<std::int32_t>("Recording_play", {ToJava(voicestring), ToJava(mID), ToJava(FromRecoder)});
}

void XPhoneFunAndroidImpl::stopPlayVoice() { PhoneCall("stopPlayVoice", {}); }
void XPhoneFunAndroidImpl::downloadImg(const Text& remoteUrl) { PhoneCall("downloadImg", {ToJava(remoteUrl)}); }
Text XPhoneFunAndroidImpl::getChatList() { return PhoneCall<Text>("getChatList", {}); }

Text XPhoneFunAndroidImpl::initChatInfo(std::int32_t chatType, const Text& _toChatUsername) {
    return PhoneCall<Text>("initChatInfo", {ToJava(chatType), ToJava(_toChatUsername)});
}

Text XPhoneFunAndroidImpl::getMessage(const Text& name, const Text& MegID, std::int32_t chatType) {
    return PhoneCall<Text>("getMessage", {ToJava(name), ToJava(MegID), ToJava(chatType)});
}

void XPhoneFunAndroidImpl::SetNotifier(std::int32_t isNotifier) { PhoneCall("SetNotifier", {ToJava(isNotifier)}); }
void XPhoneFunAndroidImpl::deleteMsg(const Text& groupid) { PhoneCall("deleteMsg", {ToJava(groupid)}); }
void XPhoneFunAndroidImpl::P2U(const Text& str) { PhoneCall("P2U", {ToJava(str)}); }
void XPhoneFunAndroidImpl::U2P(const Text& str) { PhoneCall("U2P", {ToJava(str)}); }

void XPhoneFunAndroidImpl::OpenHttp(const Text& name, const Text& url) {
    PhoneCall("OpenHttp", {ToJava(name), ToJava(url)});
}

void XPhoneFunAndroidImpl::selectPicture(std::int32_t itype) { PhoneCall("selectPicture", {ToJava(itype)}); }

std::int32_t XPhoneFunAndroidImpl::ResendMessage(const Text& sMsgid, std::int32_t chattype) {
    return PhoneCall<std::int32_t>("ResendMessage", {ToJava(sMsgid), ToJava(chattype)});
}

void XPhoneFunAndroidImpl::SetSYSetting(const Text& isVibrate, const Text& isRingtone, const Text& isNotice) {
    PhoneCall("SetSYSetting", {ToJava(isVibrate), ToJava(isRingtone), ToJava(isNotice)});
}

void XPhoneFunAndroidImpl::SetGroupSetting(const Text& data) { PhoneCall("SetGroupSetting", {ToJava(data)}); }

void XPhoneFunAndroidImpl::SetOneGroupSetting(const Text& groupid, const Text& iSet) {
    PhoneCall("SetOneGroupSetting", {ToJava(groupid), ToJava(iSet)});
}

void XPhoneFunAndroidImpl::QuitChat() { PhoneCall("QuitChat", {}); }
void XPhoneFunAndroidImpl::P2P_Logout() { PhoneCall("P2P_Logout", {}); }

void XPhoneFunAndroidImpl::ViberateAndPlayTone(std::int32_t viberate, std::int32_t PlayTone) {
    PhoneCall("ViberateAndPlayTone", {ToJava(viberate), ToJava(PlayTone)});
}

bool XPhoneFunAndroidImpl::Push_bindAlias(const Text& cid) {
    if (!PhoneOb) return false;
    return PhoneOb->Call<bool>("bindAlias", cid);
}

void XPhoneFunAndroidImpl::CopyText(const Text& txt) { PhoneCall("CopyText", {ToJava(txt)}); }
Text XPhoneFunAndroidImpl::getStartData() { return PhoneCall<Text>("getStartData", {}); }
