#include "StartBoot/ExitUpdateVersionEvaluator.h"

#include <cstdint>
#include <string>

namespace StartBoot {

namespace {

bool IsSpace(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool ExitUpdateVersionEvaluator::IsBlank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c;
        std::size_t n;
        if (b < 0x80) { c = b; n = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
        else return false;  // no space character needs four bytes; invalid bytes are not space
        if (i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return false;
            c = (c << 6) | (cont & 0x3F);
        }
        if (!IsSpace(c)) return false;
        i += n;
    }
    return true;
}

ExitUpdateCheckResult ExitUpdateVersionEvaluator::Evaluate(std::string_view appShortTs, std::string_view baseVersion,
                                                           std::string_view remoteResourceVersion,
                                                           std::string_view activeResourceVersion) {
    std::string remote(remoteResourceVersion), active(activeResourceVersion);
    if (IsBlank(appShortTs) || IsBlank(baseVersion) || IsBlank(remoteResourceVersion) || IsBlank(activeResourceVersion))
        return {ExitUpdateCheckStatus::CheckFailed, "Version data is incomplete.", remote, active};
    if (appShortTs != baseVersion) return {ExitUpdateCheckStatus::BasePackageUpdateRequired, "", remote, active};
    const auto status = remote == active ? ExitUpdateCheckStatus::UpToDate : ExitUpdateCheckStatus::ResourceUpdateRequired;
    return {status, "", remote, active};
}

}  // namespace StartBoot
