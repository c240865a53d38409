/*
 * Checks a picture's signature, size and header before decoding it into a four-channel Texture2D.
 */
#include "net/web_request.h"

#include <stb_image.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace net {

// Transport::Finish calls this on the I/O thread and appends the exception's text to "Cannot
// decode image: ", so a refusal fails just that request.
Texture2D DecodeImage(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    // The size test comes first, so memcmp never reads past a short or empty span.
    const bool isPng = bytes.size() >= sizeof png && std::memcmp(bytes.data(), png, sizeof png) == 0;
    const bool isJpeg = bytes.size() >= sizeof jpeg && std::memcmp(bytes.data(), jpeg, sizeof jpeg) == 0;
    if (!isPng && !isJpeg) throw std::runtime_error("not a PNG or JPEG image");
    // stb_image takes the length as an int; a larger size would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw std::runtime_error("image too large");

    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // The header is read first so that a picture claiming huge sides is refused before any
    // memory is set aside for it.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        throw std::runtime_error(std::string(isPng ? "PNG" : "JPEG") + ": " + stbi_failure_reason());
    if (w <= 0 || h <= 0 || w > MaxTextureSide || h > MaxTextureSide)
        throw std::runtime_error("picture of " + std::to_string(w) + "x" + std::to_string(h) + " is too large");

    // The last argument forces RGBA output, while channels still reports the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!pixels) throw std::runtime_error(std::string(isPng ? "PNG" : "JPEG") + ": " + stbi_failure_reason());
    Texture2D texture;
    texture.width = w;
    texture.height = h;
    // Widened before multiplying, so the product is not computed in int; 2x3 pixels give 24 bytes.
    texture.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return texture;
}

}  // namespace net
