#pragma once
// The phone operations of the game layer (chat, voice, pictures, notification settings,
// clipboard, vibration, push alias, screen direction, start data), as one platform
// implementation provides them.
#include <cstdint>

#include "android/java_object.h"

class XPhoneFunImpl {
public:
    virtual ~XPhoneFunImpl() = default;

    virtual void InitXPhone(const android::Text& appKey) = 0;
    virtual float GetBatteryLevel() = 0;
    virtual std::int32_t GetNetState() = 0;
    virtual void SetUpImg(const android::Text& url) = 0;
    virtual void PlatformInit() = 0;
    virtual void U2P_Login(const android::Text& username, const android::Text& pwd, const android::Text& uploadurl) = 0;
    virtual void sendTextMessage(const android::Text& content, const android::Text& toChatUsername, std::int32_t chatType) = 0;
    virtual void Recording_start() = 0;
    virtual void Recording_stop(const android::Text& toChatUsername, std::int32_t chatType) = 0;
    virtual void Recording_cancel() = 0;
    virtual std::int32_t Recording_play(const android::Text& voicestring, const android::Text& mID, std::int32_t FromRecoder) = 0;
    virtual void stopPlayVoice() = 0;
    virtual void downloadImg(const android::Text& remoteUrl) = 0;
    virtual android::Text getChatList() = 0;
    virtual android::Text initChatInfo(std::int32_t chatType, const android::Text& _toChatUsername) = 0;
    virtual android::Text getMessage(const android::Text& name, const android::Text& MegID, std::int32_t chatType) = 0;
    virtual void SetNotifier(std::int32_t isNotifier) = 0;
    virtual void deleteMsg(const android::Text& groupid) = 0;
    virtual void P2U(const android::Text& str) = 0;
    virtual void OpenHttp(const android::Text& name, const android::Text& url) = 0;
    virtual void selectPicture(std::int32_t itype) = 0;
    virtual std::int32_t ResendMessage(const android::Text& sMsgid, std::int32_t chattype) = 0;
    virtual void SetSYSetting(const android::Text& isVibrate, const android::Text& isRingtone, const android::Text& isNotice) = 0;
    virtual void SetGroupSetting(const android::Text& data) = 0;
    virtual void SetOneGroupSetting(const android::Text& groupid, const android::Text& iSet) = 0;
    virtual void QuitChat() = 0;
    virtual void P2P_Logout() = 0;
    virtual void ViberateAndPlayTone(std::int32_t viberate, std::int32_t PlayTone) = 0;
    virtual bool Push_bindAlias(const android::Text& cid) = 0;
    virtual void changeDirection(std::int32_t itype) = 0;
    virtual std::int32_t getDirection() = 0;
    virtual void CopyText(const android::Text& txt) = 0;
    virtual android::Text getStartData() = 0;

protected:
    XPhoneFunImpl() = default;
};
