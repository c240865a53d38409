#pragma once
// The result of an SDK login, kept by the login adapter for the game layer.
#include <cstdint>
#include <string>

class WebCorvelSDKLoginData {
public:
    std::string sdk_token;
    std::string sdk_user_id;
    std::string sdk_open_id;
    std::string client_version;
    // 2 phone, 3 password, 4 TapTap, 0 anything else.
    std::int32_t login_type = 0;
};
