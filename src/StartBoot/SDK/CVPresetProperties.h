#pragma once
#include <cstdint>

#include "StartBoot/SDK/SdkText.h"

namespace corvelsdk {

// The device and analytics properties the SDK presets. The two totals are 64-bit: a
// phone's memory or storage in bytes passes 2^31.
class CVPresetProperties {
public:
    Text bundle_id;
    Text source_channel;
    Text ad_position;
    Text os;
    Text system_language;
    std::int32_t screen_width = 0;
    std::int32_t screen_height = 0;
    Text device_brand;   // the SDK's reply has no such key: never filled
    Text cpu_name;
    Text device_model;
    std::int64_t total_memory = 0;
    std::int64_t total_space = 0;
    Text carrier;
    Text manufacture;
    Text network_type;
    Text os_version;
    Text app_version;
    Text distinct_id;
    Text cv_distinct_id;
    Text device_id;
    std::int32_t device_level = 0;
    float refresh_rate = 0;
    Text country;
    Text timezone;
    Text channel_device_id;
    Text op_id;
    Text op_game_id;
    Text sdk_ver;
    Text timezone_str;
    Text channel_sdk_ver;
    std::int32_t is_simulator = 0;
};

}  // namespace corvelsdk
