// The package manifest: read from a copy and in place, written back and read again, and
// every asset found again by its location. What the reader takes is also JSON to a general
// parser.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "assets/manifest.h"
#include "fuzz_support.h"

namespace {

std::optional<std::string> Read(std::string_view text, std::size_t capacity) {
    try {
        const assets::Manifest m = assets::Manifest::Parse(text, capacity);
        FUZZ_CHECK(nlohmann::json::accept(text), "a manifest that is not JSON passed");
        for (const auto& a : m.assets) {
            const assets::AssetInfo* found = m.Find(a.location);
            FUZZ_CHECK(found && found->location == a.location, "an asset is not found by its location");
            FUZZ_CHECK(a.bundle < m.bundles.size(), "an asset names a bundle that is not listed");
        }
        for (const auto& b : m.bundles) FUZZ_CHECK(assets::IsSafeFileName(b.name), "an unsafe bundle name passed");
        const assets::Manifest copy = m;
        FUZZ_CHECK(copy.Serialize() == m.Serialize(), "a copied manifest differs");
        return m.Serialize();
    } catch (const assets::ManifestError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Bytes(data, size);
    const std::optional<std::string> copied = Read(text, 0);
    // In place: the buffer has the reader's padding beyond the text (as ReadFile leaves it).
    std::string padded(text);
    padded.append(64, '\0');
    const std::optional<std::string> inPlace = Read(std::string_view(padded.data(), size), padded.size());
    FUZZ_CHECK(copied == inPlace, "reading in place differs from reading a copy");
    if (copied) {
        const std::optional<std::string> again = Read(*copied, 0);
        FUZZ_CHECK(again == copied, "a written manifest reads back differently");
    }
    return 0;
}
