#pragma once
// The Android implementation: battery level, network state and screen direction come from
// the device; every other operation is forwarded by method name to an Android object.
// Nothing in the system attaches that object, so the forwarded operations have no effect
// and the typed ones return their type's default (0, no text, false).
#include <memory>
#include <vector>

#include "StartBoot/PhoneFun/XPhoneFunImpl.h"
#include "android/java_object.h"

namespace engine { class SceneObject; }

class XPhoneFunAndroidImpl : public XPhoneFunImpl {
public:
    // Keeps nothing of the owner.
    explicit XPhoneFunAndroidImpl(engine::SceneObject* owner);

    void InitXPhone(const android::Text& appKey) override;
    float GetBatteryLevel() override;
    std::int32_t GetNetState() override;
    void SetUpImg(const android::Text& url) override;
    void PlatformInit() override {}
    void U2P_Login(const android::Text& username, const android::Text& pwd, const android::Text& uploadurl) override;
    void sendTextMessage(const android::Text& content, const android::Text& toChatUsername, std::int32_t chatType) override;
    void Recording_start() override;
    void Recording_stop(const android::Text& toChatUsername, std::int32_t chatType) override;
    void Recording_cancel() override;
    std::int32_t Recording_play(const android::Text& voicestring, const android::Text& mID, std::int32_t FromRecoder) override;
    void stopPlayVoice() override;
    void downloadImg(const android::Text& remoteUrl) override;
    android::Text getChatList() override;
    android::Text initChatInfo(std::int32_t chatType, const android::Text& _toChatUsername) override;
    android::Text getMessage(const android::Text& name, const android::Text& MegID, std::int32_t chatType) override;
    void SetNotifier(std::int32_t isNotifier) override;
    void deleteMsg(const android::Text& groupid) override;
    void P2U(const android::Text& str) override;
    void OpenHttp(const android::Text& name, const android::Text& url) override;
    void selectPicture(std::int32_t itype) override;
    std::int32_t ResendMessage(const android::Text& sMsgid, std::int32_t chattype) override;
    void SetSYSetting(const android::Text& isVibrate, const android::Text& isRingtone, const android::Text& isNotice) override;
    void SetGroupSetting(const android::Text& data) override;
    void SetOneGroupSetting(const android::Text& groupid, const android::Text& iSet) override;
    void QuitChat() override;
    void P2P_Logout() override;
    void ViberateAndPlayTone(std::int32_t viberate, std::int32_t PlayTone) override;
    bool Push_bindAlias(const android::Text& cid) override;
    void changeDirection(std::int32_t) override {}
    std::int32_t getDirection() override;
    void CopyText(const android::Text& txt) override;
    android::Text getStartData() override;

    void U2P(const android::Text& str);

    // Calls the Android object's method with the values when the object is there.
    void PhoneCall(const std::string& methodName, const std::vector<android::JavaArg>& args);
    // R is std::int32_t, android::Text or bool; the type's default without the object.
    template <class R>
    R PhoneCall(const std::string& methodName, const std::vector<android::JavaArg>& args) {
        if (!PhoneOb) return R{};
        return PhoneOb->CallList<R>(methodName, args);
    }

    // Nothing in the system calls this; a platform port would attach its object here.
    void AttachPhoneObject(std::shared_ptr<android::JavaObject> object) { PhoneOb = std::move(object); }

private:
    std::shared_ptr<android::JavaObject> PhoneOb;
};
