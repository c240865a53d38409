#include "StartBoot/PhoneFun/XPhoneFun.h"

#include "StartBoot/PhoneFun/XPhoneFunAndroidImpl.h"
#include "core/log.h"

void XPhoneFun::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto it = fields.find("appKey"); it != fields.end() && it->is_string()) appKey = it->get<std::string>();
}

void XPhoneFun::Awake() {
    core::Log::Info("XPhoneFun created");
    // The Android implementation serves every platform: what it cannot forward it skips.
    XPhoneUtils = std::make_shared<XPhoneFunAndroidImpl>(gameObject());
    XPhoneUtils->InitXPhone(appKey);
}

float XPhoneFun::GetBatteryLevel() { return XPhoneUtils ? XPhoneUtils->GetBatteryLevel() : 1.0f; }

std::int32_t XPhoneFun::GetNetState() {
    if (XPhoneUtils) return XPhoneUtils->GetNetState();
    core::Log::Info("非手机不支持GetNetState！");
    return 2;
}
