#pragma once
#include <cstdint>

#include "StartBoot/SDK/SdkText.h"

namespace corvelsdk {

// The argument of the mini-game share operations, which do nothing on Android.
class MinSharedContent {
public:
    Text title;
    Text imageUrl;
    Text imageUrlId;
    std::int32_t toCurrentGroup = 0;
    Text path;
    Text query;
};

}  // namespace corvelsdk
