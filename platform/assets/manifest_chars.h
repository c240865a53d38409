#pragma once
// Internal to the manifest's model and reader: byte classes for the two hot checks of a
// manifest, file-name characters and hex digits, made at compile time.
#include <cstdint>

namespace assets::detail {

struct CharTables {
    bool fileName[256] = {};
    std::uint8_t hex[256];   // the digit's value, 0xff for any other byte
    constexpr CharTables() : hex() {
        for (int c = 0; c < 256; ++c) {
            fileName[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
            hex[c] = c >= '0' && c <= '9'   ? static_cast<std::uint8_t>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<std::uint8_t>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
                                            : 0xff;
        }
    }
};
inline constexpr CharTables kChars;

}  // namespace assets::detail
