// Bundle files: the reader on the raw bytes, and bundles written from pieces of the input
// read back, each location giving the bytes written under it first.
#include <map>
#include <string>
#include <vector>

#include "assets/bundle.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const std::uint8_t mode = fuzz::TakeByte(input);
    if ((mode & 1) == 0) {
        try {
            const assets::BundleReader reader{std::string(input)};
            (void)reader.Get("Assets/Design/GameCfg/AllHotATOs");
        } catch (const assets::ManifestError&) {
        }
        return 0;
    }
    // Pieces separated by 0xff: location, bytes, location, bytes, ...
    std::vector<assets::BundleEntry> entries;
    std::map<std::string, std::string, std::less<>> first;
    const auto pieces = fuzz::Split(input, '\xff', 64);
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        if (pieces[i].empty() && pieces[i + 1].empty()) break;
        assets::BundleEntry e;
        e.location = std::string(pieces[i]);
        e.kind = static_cast<assets::AssetKind>(i % 3);
        e.bytes = std::string(pieces[i + 1]);
        first.emplace(e.location, e.bytes);
        entries.push_back(std::move(e));
    }
    const assets::BundleReader reader{assets::WriteBundle(entries)};
    FUZZ_CHECK(reader.size() == entries.size(), "entries lost");
    for (const auto& [location, bytes] : first) {
        const std::string_view* got = reader.Get(location);
        FUZZ_CHECK(got && *got == bytes, "an entry reads back differently");
    }
    return 0;
}
