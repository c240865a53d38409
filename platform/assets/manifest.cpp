// The manifest model: its bundles and assets, the look-ups by location and bundle name, file
// names, the JSON it is written as, and the hex forms of its hashes and keys.
#include "assets/manifest.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "assets/manifest_chars.h"

namespace assets {

using detail::kChars;

namespace {

void AppendJsonString(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (u < 0x20) out += fmt::format("\\u{:04x}", u);
        else out += c;
    }
    out += '"';
}

std::uint64_t HashText(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

const char* ToString(AssetKind kind) {
    switch (kind) {
        case AssetKind::Record: return "record";
        case AssetKind::Text: return "text";
        case AssetKind::Scene: return "scene";
    }
    return "text";
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    bool ok = true;
    for (char c : name) ok &= kChars.fileName[static_cast<unsigned char>(c)];
    return ok;
}

std::string Manifest::FileName(std::string_view package, std::string_view version) {
    return fmt::format("{}_{}.manifest", package, version);
}
std::string Manifest::SignatureFileName(std::string_view package, std::string_view version) {
    return fmt::format("{}_{}.manifest.sig", package, version);
}

Manifest::Manifest(const Manifest& other) { *this = other; }

Manifest& Manifest::operator=(const Manifest& other) {
    if (this == &other) return *this;
    package = other.package;
    version = other.version;
    bundles = other.bundles;
    assets.clear();
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
    assets.reserve(other.assets.size());
    for (const auto& a : other.assets) AddAsset(a.location, a.type, a.bundle, a.kind);
    slots_ = other.slots_;
    bundleSlots_ = other.bundleSlots_;
    return *this;
}

std::string_view Manifest::Intern(std::string_view text) {
    if (text.empty()) return {};
    if (blockUsed_ + text.size() > blockSize_) {
        blockSize_ = std::max<std::size_t>(text.size(), 1 << 20);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* at = blocks_.back().get() + blockUsed_;
    std::memcpy(at, text.data(), text.size());
    blockUsed_ += text.size();
    return {at, text.size()};
}

void Manifest::AddAsset(std::string_view location, std::string_view type, std::uint32_t bundle, AssetKind kind) {
    location = Intern(location);
    type = Intern(type);
    assets.push_back({location, type, bundle, kind});
}

void Manifest::BuildIndex() {
    BuildBundleIndex();
    BuildLocationIndex();
}

namespace {
constexpr std::uint64_t kTagMask = 0xffffffff00000000u;
std::size_t TableSize(std::size_t entries) {
    std::size_t cap = 16;
    while (cap < entries * 2) cap <<= 1;
    return cap;
}
}  // namespace

bool Manifest::BuildBundleIndex() {
    bundleSlots_.assign(TableSize(bundles.size()), 0);
    const std::size_t mask = bundleSlots_.size() - 1;
    bool unique = true;
    for (std::uint32_t i = 0; i < bundles.size(); ++i) {
        const std::uint64_t h = HashText(bundles[i].name);
        std::size_t pos = h & mask;
        bool twice = false;
        for (; bundleSlots_[pos] != 0; pos = (pos + 1) & mask)
            if ((bundleSlots_[pos] & kTagMask) == (h & kTagMask) &&
                bundles[(bundleSlots_[pos] & 0xffffffffu) - 1].name == bundles[i].name) {
                twice = true;
                break;
            }
        if (twice) unique = false;
        else bundleSlots_[pos] = (h & kTagMask) | (i + 1);
    }
    return unique;
}

std::ptrdiff_t Manifest::FindBundle(std::string_view name) const {
    if (bundleSlots_.empty()) return -1;
    const std::size_t mask = bundleSlots_.size() - 1;
    const std::uint64_t h = HashText(name);
    for (std::size_t pos = h & mask; bundleSlots_[pos] != 0; pos = (pos + 1) & mask)
        if ((bundleSlots_[pos] & kTagMask) == (h & kTagMask)) {
            const std::size_t i = (bundleSlots_[pos] & 0xffffffffu) - 1;
            if (bundles[i].name == name) return static_cast<std::ptrdiff_t>(i);
        }
    return -1;
}

// A slot holds the asset's index + 1 in its low half (0 = empty) and the upper half of the
// location's hash, so that a probe compares texts only when the hashes agree.
void Manifest::BuildLocationIndex() {
    slots_.assign(TableSize(assets.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    // The slots of the next few assets are fetched from memory while this one goes in.
    constexpr std::size_t kAhead = 8;
    std::uint64_t ahead[kAhead];
    const std::size_t n = assets.size();
    for (std::size_t k = 0; k < std::min(kAhead, n); ++k) {
        ahead[k] = HashText(assets[k].location);
        __builtin_prefetch(&slots_[ahead[k] & mask]);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t h = ahead[i % kAhead];
        if (i + kAhead < n) {
            ahead[i % kAhead] = HashText(assets[i + kAhead].location);
            __builtin_prefetch(&slots_[ahead[i % kAhead] & mask]);
        }
        const std::uint64_t tag = h & kTagMask;
        std::size_t pos = h & mask;
        while (slots_[pos] != 0) {
            if ((slots_[pos] & kTagMask) == tag &&
                assets[(slots_[pos] & 0xffffffffu) - 1].location == assets[i].location)
                throw ManifestError(fmt::format("manifest: location \"{}\" listed twice", assets[i].location));
            pos = (pos + 1) & mask;
        }
        slots_[pos] = tag | (i + 1);
    }
}

const AssetInfo* Manifest::Find(std::string_view location) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t h = HashText(location);
    const std::uint64_t tag = h & kTagMask;
    std::size_t pos = h & mask;
    while (slots_[pos] != 0) {
        if ((slots_[pos] & kTagMask) == tag) {
            const AssetInfo& a = assets[(slots_[pos] & 0xffffffffu) - 1];
            if (a.location == location) return &a;
        }
        pos = (pos + 1) & mask;
    }
    return nullptr;
}

std::string Manifest::Serialize() const {
    std::string out;
    out.reserve(64 + bundles.size() * 128 + assets.size() * 96);
    out += "{\"format\": 1, \"package\": ";
    AppendJsonString(out, package);
    out += ", \"version\": ";
    AppendJsonString(out, version);
    out += ",\n\"bundles\": [";
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += "{\"name\": ";
        AppendJsonString(out, bundles[i].name);
        out += fmt::format(", \"size\": {}, \"hash\": \"{}\"}}", bundles[i].size, ToHex(bundles[i].hash));
    }
    out += "],\n\"assets\": [";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += "{\"location\": ";
        AppendJsonString(out, assets[i].location);
        out += ", \"kind\": \"";
        out += ToString(assets[i].kind);
        out += '"';
        if (!assets[i].type.empty()) {
            out += ", \"type\": ";
            AppendJsonString(out, assets[i].type);
        }
        out += fmt::format(", \"bundle\": {}}}", assets[i].bundle);
    }
    out += "]}\n";
    return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        s[2 * i] = digits[data[i] >> 4];
        s[2 * i + 1] = digits[data[i] & 15];
    }
    return s;
}

bool ParseHex(std::string_view hex, std::uint8_t* out, std::size_t size) {
    if (hex.size() != size * 2) return false;
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t hi = kChars.hex[static_cast<unsigned char>(hex[2 * i])];
        std::uint8_t lo = kChars.hex[static_cast<unsigned char>(hex[2 * i + 1])];
        bad |= hi | lo;   // only a non-digit has its high bits set
        out[i] = static_cast<std::uint8_t>(hi << 4 | (lo & 15));
    }
    return (bad & 0xf0) == 0;
}

}  // namespace assets
