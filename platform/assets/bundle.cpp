#include "assets/bundle.h"

#include <cstring>

namespace assets {

namespace {
void PutU32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void PutU64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
std::uint64_t GetLE(std::string_view s, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}
}  // namespace

std::string WriteBundle(const std::vector<BundleEntry>& entries) {
    std::string header = "QVBD";
    PutU32(header, 1);
    PutU32(header, static_cast<std::uint32_t>(entries.size()));
    std::size_t tableSize = 0;
    for (const auto& e : entries) tableSize += 4 + e.location.size() + 1 + 16;
    std::uint64_t offset = header.size() + tableSize;
    for (const auto& e : entries) {
        PutU32(header, static_cast<std::uint32_t>(e.location.size()));
        header += e.location;
        header += static_cast<char>(e.kind);
        PutU64(header, offset);
        PutU64(header, e.bytes.size());
        offset += e.bytes.size();
    }
    for (const auto& e : entries) header += e.bytes;
    return header;
}

BundleReader::BundleReader(std::string bytes) : bytes_(std::move(bytes)) {
    std::string_view s = bytes_;
    if (s.size() < 12 || s.substr(0, 4) != "QVBD" || GetLE(s, 4, 4) != 1)
        throw ManifestError("bundle: not a bundle file");
    std::uint64_t count = GetLE(s, 8, 4);
    std::size_t at = 12;
    if (count > s.size()) throw ManifestError("bundle: malformed table");
    entries_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 4 > s.size()) throw ManifestError("bundle: malformed table");
        std::uint64_t len = GetLE(s, at, 4);
        at += 4;
        if (len > s.size() || at + len + 17 > s.size()) throw ManifestError("bundle: malformed table");
        std::string_view loc = s.substr(at, len);
        at += len + 1;  // kind byte: the manifest is the authority on kinds
        std::uint64_t off = GetLE(s, at, 8), size = GetLE(s, at + 8, 8);
        at += 16;
        if (off > s.size() || size > s.size() - off) throw ManifestError("bundle: payload out of bounds");
        entries_.push_back({loc, s.substr(off, size)});
    }
}

const std::string_view* BundleReader::Get(std::string_view location) const {
    for (const auto& e : entries_)
        if (e.location == location) return &e.payload;
    return nullptr;
}

}  // namespace assets
