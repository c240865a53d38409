#pragma once
// Records the SDK's callbacks arrive as. A receiver makes a new one for every callback;
// fields no receiver sets keep their initial values (absent text, 0, false).
#include <cstdint>

#include "StartBoot/SDK/SdkText.h"

namespace corvelsdk {

class ErrorMsg {
public:
    Text tp;
    Text errMsg;
};

// An account; its errMsg carries the callback's "msg".
class UserInfo : public ErrorMsg {
public:
    Text uid;
    Text userName;
    Text token;
    Text age;
    Text extra;
    Text open_id;
    Text channel_user_id;
    std::int32_t is_guest = 0;
    bool is_new = false;
    Text accountType;
    std::int64_t ctime = 0;
    Text corvel_account_ctime;
    bool isWhite = false;
};

class PageResult {
public:
    Text tp;
};

// Screen cut-out.
class NotchResult {
public:
    bool hasNotch = false;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
};

}  // namespace corvelsdk
