/*
 * Supplies a default row parser that ignores its text, logs a warning and returns false.
 */
#include "Scripts/RKGameKit/BasicCfg.h"

#include "Scripts/RKGameKit/RKLog.h"

namespace RKGameKit {

bool BasicCfg::ParseDataRow(std::string_view) {
    RKLog::Warning("Not implemented ParseDataRow.");
    return false;
}

}  // namespace RKGameKit
