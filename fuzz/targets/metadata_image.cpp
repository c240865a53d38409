// Metadata images: the raw bytes as an image, and an image made here from the input (which
// must then load, or be found loaded already).
//
// A registered image stays for the run, by name. Names are not covered by the image's hash,
// so a mutated name would register anew at every run and grow the process without end; the
// name's bytes are therefore folded into a few thousand names (its length and its first byte's
// low bits), which leaves the image's validity as it was.
#include <string>

#include "fuzz_support.h"
#include "hotupdate/hotupdate.h"

namespace {

void FoldName(std::string& image) {
    if (image.size() < 8) return;
    const std::size_t n = static_cast<unsigned char>(image[6]) | static_cast<unsigned char>(image[7]) << 8;
    if (n == 0 || 8 + n > image.size()) return;
    const char first = static_cast<char>('a' + (static_cast<unsigned char>(image[8]) & 15));
    image.replace(8, n, std::string(n, 'n'));
    image[8] = first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const std::uint8_t mode = fuzz::TakeByte(input);
    if ((mode & 1) == 0) {
        std::string image(input);
        FoldName(image);
        const auto m = static_cast<hotupdate::MetadataMode>(mode >> 1 & 3);
        const auto result = hotupdate::LoadMetadataForAOTAssembly(image, m);
        if (result == hotupdate::LoadImageResult::OK || result == hotupdate::LoadImageResult::AlreadyLoaded) {
            FUZZ_CHECK(image.size() >= 48, "a short image loaded");
            const std::size_t n = static_cast<unsigned char>(image[6]) | static_cast<unsigned char>(image[7]) << 8;
            FUZZ_CHECK(hotupdate::IsMetadataLoaded(std::string_view(image).substr(8, n)), "a loaded image is not listed");
        }
        (void)hotupdate::ToString(result);
        return 0;
    }
    const auto parts = fuzz::Split(input, '\n', 2);
    if (parts[0].empty() || parts[0].size() > 255) return 0;
    std::string name(parts[0].size(), 'm');
    name[0] = static_cast<char>('a' + (static_cast<unsigned char>(parts[0][0]) & 15));
    const std::string image = hotupdate::BuildMetadataImage(name, parts[1]);
    const auto result = hotupdate::LoadMetadataForAOTAssembly(image, hotupdate::MetadataMode::SuperSet);
    FUZZ_CHECK(result == hotupdate::LoadImageResult::OK || result == hotupdate::LoadImageResult::AlreadyLoaded,
               std::string("a built image does not load: ") + hotupdate::ToString(result));
    FUZZ_CHECK(hotupdate::IsMetadataLoaded(name), "a loaded image is not listed");
    return 0;
}
