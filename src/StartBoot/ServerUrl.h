#pragma once
#include <string>

#include "StartBoot/ENetWorkType.h"
#include "json/jsonmap.h"

namespace StartBoot {

// One entry of the service record's serverList: the addresses of one network type.
struct ServerUrl {
    RKGameKit::ENetWorkType serverType = RKGameKit::ENetWorkType::Local;
    std::string loginURL;
    std::string cdnURL;
    std::string webURL;

    // webURL as stored, except for a Custom entry: there the web service sits on port 8120 of
    // the login host, so the address is derived from loginURL ("" when loginURL is empty).
    // Throws std::invalid_argument when a Custom entry's loginURL is not an absolute address.
    std::string GetWebURL() const;
};

QUORV_JSON_RECORD(ServerUrl, serverType, loginURL, cdnURL, webURL)

}  // namespace StartBoot
