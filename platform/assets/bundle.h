#pragma once
// A bundle file: several assets' bytes in one content-hashed file.
//   "QVBD" | u32 version (1) | u32 count | count × (u32 location length, location,
//   u8 kind, u64 offset, u64 size) | payloads
// Integers are little-endian; offsets are from the start of the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/manifest.h"

namespace assets {

struct BundleEntry {
    std::string location;
    AssetKind kind = AssetKind::Text;
    std::string bytes;
};

std::string WriteBundle(const std::vector<BundleEntry>& entries);

// A read bundle keeps its bytes; Get returns a view of one asset's payload.
class BundleReader {
public:
    // Throws ManifestError on a malformed file.
    explicit BundleReader(std::string bytes);
    // Nullptr when the bundle does not hold the location.
    const std::string_view* Get(std::string_view location) const;
    std::size_t size() const { return entries_.size(); }
private:
    struct Item { std::string_view location; std::string_view payload; };
    std::string bytes_;
    std::vector<Item> entries_;
};

}  // namespace assets
