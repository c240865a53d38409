#pragma once
// Phone functions for the downloaded game layer: the battery level and the network state,
// and the wider set of phone operations through its platform implementation XPhoneUtils.
// The application key is a setting of the component (the scene's "appKey" field); it is a
// credential and is never logged.
#include <cstdint>
#include <memory>
#include <string>

#include "StartBoot/PhoneFun/XPhoneFunImpl.h"
#include "engine/object.h"

class XPhoneFun : public engine::Component {
public:
    std::string appKey;
    std::shared_ptr<XPhoneFunImpl> XPhoneUtils;

    void ReadFields(const nlohmann::ordered_json& fields) override;
    void Awake() override;

    // 1.0 without an implementation.
    float GetBatteryLevel();
    // 2 without an implementation (and an info line saying so).
    std::int32_t GetNetState();
};
