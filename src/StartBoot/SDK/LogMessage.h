#pragma once
#include "StartBoot/SDK/SdkText.h"

namespace corvelsdk {

// One line of the log batch.
class LogMessage {
public:
    Text level;
    Text message;
};

}  // namespace corvelsdk
