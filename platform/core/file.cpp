#include "core/file.h"

#include <cstdio>
#include <memory>

namespace core {

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    // A directory opens but does not read; neither does a file behind a failing device.
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

}  // namespace core
