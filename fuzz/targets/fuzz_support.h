#pragma once
// Helpers shared by the fuzz targets: the input as text, splitting it into parts, and checks
// whose failure is a finding (the process aborts, so libFuzzer keeps the input).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// At most `parts` pieces cut at `separator`; the last piece keeps the remaining separators.
inline std::vector<std::string_view> Split(std::string_view text, char separator, std::size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) break;
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.push_back(text);
    while (out.size() < parts) out.emplace_back();
    return out;
}

// Takes the first byte as a selector (0 when the input is empty).
inline std::uint8_t TakeByte(std::string_view& text) {
    if (text.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(text.front());
    text.remove_prefix(1);
    return b;
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s %s\n", file, line, what, detail.c_str());
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition, detail) \
    do {                              \
        if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)
