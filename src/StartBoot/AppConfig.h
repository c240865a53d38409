#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "json/jsonmap.h"

namespace StartBoot {

// The local "service.dat" shipped in the streaming-assets folder.
struct AppConfig {
    std::string serviceUrl;  // address of the remote service record
    std::string shortTs;     // stamp of the installed base package

    // Reads one JSON object: keys are the field names (exact case), an absent key keeps the
    // default, unknown keys are ignored. The document "null" gives no record. Throws
    // jsonmap::Error (a std::runtime_error) for unreadable text or a wrong type.
    static std::optional<AppConfig> FromJson(std::string_view text);
};

QUORV_JSON_RECORD(AppConfig, serviceUrl, shortTs)

}  // namespace StartBoot
