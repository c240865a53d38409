#include "assets/manifest.h"

#include <sodium.h>
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <unordered_set>

#include <fmt/format.h>

namespace assets {

namespace {

constexpr char kDomain[] = "QVMF1";

void EnsureSodium() {
    static const int ok = sodium_init();
    if (ok < 0) throw std::runtime_error("libsodium could not be initialised");
}

AssetKind KindFromText(std::string_view s) {
    if (s == "record") return AssetKind::Record;
    if (s == "text") return AssetKind::Text;
    if (s == "scene") return AssetKind::Scene;
    throw ManifestError(fmt::format("manifest: unknown asset kind \"{}\"", s));
}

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

std::uint64_t HashLocation(std::string_view s) { return std::hash<std::string_view>{}(s); }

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
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string Manifest::FileName(std::string_view package, std::string_view version) {
    return fmt::format("{}_{}.manifest", package, version);
}
std::string Manifest::SignatureFileName(std::string_view package, std::string_view version) {
    return fmt::format("{}_{}.manifest.sig", package, version);
}

Manifest Manifest::Parse(std::string_view json, std::size_t capacity) {
    Manifest m;
    try {
        simdjson::padded_string copy;
        simdjson::padded_string_view text;
        if (capacity >= json.size() + simdjson::SIMDJSON_PADDING) {
            text = simdjson::padded_string_view(json.data(), json.size(), capacity);
        } else {
            copy = simdjson::padded_string(json);
            text = copy;
        }
        // One parser per thread keeps its buffers from one manifest to the next.
        static thread_local simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc = parser.iterate(text);
        bool haveFormat = false;
        for (auto field : doc.get_object()) {
            std::string_view key = field.unescaped_key();
            if (key == "format") {
                if (std::int64_t(field.value()) != 1) throw ManifestError("manifest: unsupported format");
                haveFormat = true;
            } else if (key == "package") {
                m.package = std::string(std::string_view(field.value()));
            } else if (key == "version") {
                m.version = std::string(std::string_view(field.value()));
            } else if (key == "bundles") {
                auto array = field.value().get_array();
                m.bundles.reserve(array.count_elements());
                for (auto b : array) {
                    BundleInfo info;
                    bool haveHash = false, haveName = false, haveSize = false;
                    for (auto bf : b.get_object()) {
                        std::string_view bk = bf.unescaped_key();
                        if (bk == "name") {
                            info.name = std::string(std::string_view(bf.value()));
                            haveName = true;
                        } else if (bk == "size") {
                            info.size = std::uint64_t(bf.value());
                            haveSize = true;
                        } else if (bk == "hash") {
                            std::string_view h = bf.value();
                            if (h.size() != 64 || !ParseHex(h, info.hash.data(), 32))
                                throw ManifestError("manifest: malformed bundle hash");
                            haveHash = true;
                        }
                    }
                    if (!haveName || !haveSize || !haveHash)
                        throw ManifestError("manifest: a bundle lacks its name, size or hash");
                    if (!IsSafeFileName(info.name))
                        throw ManifestError(fmt::format("manifest: unsafe bundle file name \"{}\"", info.name));
                    m.bundles.push_back(std::move(info));
                }
            } else if (key == "assets") {
                auto array = field.value().get_array();
                m.assets.reserve(array.count_elements());
                for (auto a : array) {
                    std::string_view location, type;
                    AssetKind kind = AssetKind::Text;
                    std::uint32_t bundle = 0;
                    bool haveLoc = false, haveBundle = false;
                    for (auto af : a.get_object()) {
                        std::string_view ak = af.unescaped_key();
                        if (ak == "location") {
                            location = af.value();   // a view into the parser's buffer
                            location = m.Intern(location);
                            haveLoc = true;
                        } else if (ak == "kind") {
                            kind = KindFromText(std::string_view(af.value()));
                        } else if (ak == "type") {
                            type = af.value();
                            type = m.Intern(type);
                        } else if (ak == "bundle") {
                            std::uint64_t v = af.value();
                            if (v > 0xffffffffu) throw ManifestError("manifest: bundle index out of range");
                            bundle = static_cast<std::uint32_t>(v);
                            haveBundle = true;
                        }
                    }
                    if (!haveLoc || !haveBundle || location.empty())
                        throw ManifestError("manifest: an asset lacks its location or bundle");
                    m.assets.push_back({location, type, bundle, kind});
                }
            }
        }
        if (!haveFormat) throw ManifestError("manifest: no format number");
    } catch (const simdjson::simdjson_error& e) {
        throw ManifestError(std::string("manifest: malformed JSON: ") + e.what());
    }
    if (m.package.empty() || m.version.empty()) throw ManifestError("manifest: package or version missing");
    {
        // Byte counts and file offsets are signed 64-bit: a total beyond that would wrap.
        constexpr std::uint64_t kMaxTotal = static_cast<std::uint64_t>(INT64_MAX);
        std::uint64_t total = 0;
        for (const auto& b : m.bundles) {
            if (b.size > kMaxTotal - total)
                throw ManifestError("manifest: the bundle sizes add up to more than a 64-bit byte count holds");
            total += b.size;
        }
    }
    for (const auto& a : m.assets)
        if (a.bundle >= m.bundles.size())
            throw ManifestError(fmt::format("manifest: asset \"{}\" names bundle {} of {}", a.location, a.bundle,
                                            m.bundles.size()));
    {
        std::unordered_set<std::string_view> names;
        names.reserve(m.bundles.size() * 2);
        for (const auto& b : m.bundles)
            if (!names.insert(b.name).second)
                throw ManifestError(fmt::format("manifest: bundle \"{}\" listed twice", b.name));
    }
    m.BuildIndex();
    return m;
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
    std::size_t cap = 16;
    while (cap < assets.size() * 2) cap <<= 1;
    slots_.assign(cap, 0);
    const std::size_t mask = cap - 1;
    for (std::uint32_t i = 0; i < assets.size(); ++i) {
        std::size_t pos = HashLocation(assets[i].location) & mask;
        while (slots_[pos] != 0) {
            if (assets[slots_[pos] - 1].location == assets[i].location)
                throw ManifestError(fmt::format("manifest: location \"{}\" listed twice", assets[i].location));
            pos = (pos + 1) & mask;
        }
        slots_[pos] = i + 1;
    }
}

const AssetInfo* Manifest::Find(std::string_view location) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    std::size_t pos = HashLocation(location) & mask;
    while (slots_[pos] != 0) {
        const AssetInfo& a = assets[slots_[pos] - 1];
        if (a.location == location) return &a;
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

// ----- crypto -----

Hash256 HashBytes(std::string_view bytes) {
    EnsureSodium();
    Hash256 h{};
    crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return h;
}

Digest512 ManifestDigest(std::string_view bytes) {
    EnsureSodium();
    Digest512 d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return d;
}

namespace {
std::array<std::uint8_t, sizeof(kDomain) - 1 + 64> SignedMessage(const Digest512& d) {
    std::array<std::uint8_t, sizeof(kDomain) - 1 + 64> msg{};
    std::memcpy(msg.data(), kDomain, sizeof(kDomain) - 1);
    std::memcpy(msg.data() + sizeof(kDomain) - 1, d.data(), 64);
    return msg;
}
}  // namespace

Signature SignDigest(const Digest512& digest, const SecretKey& key) {
    EnsureSodium();
    auto msg = SignedMessage(digest);
    Signature s{};
    crypto_sign_detached(s.data(), nullptr, msg.data(), msg.size(), key.data());
    return s;
}

bool VerifyDigest(const Digest512& digest, const Signature& sig, const PublicKey& key) {
    EnsureSodium();
    auto msg = SignedMessage(digest);
    return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), key.data()) == 0;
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
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < size; ++i) {
        int hi = nib(hex[2 * i]), lo = nib(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

namespace {
std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
    return s;
}
}  // namespace

PublicKey ParsePublicKey(std::string_view hex) {
    PublicKey k{};
    if (!ParseHex(TrimSpace(hex), k.data(), k.size()))
        throw ManifestError("manifest public key is not 64 hex digits");
    return k;
}

Signature ParseSignature(std::string_view text) {
    Signature s{};
    if (!ParseHex(TrimSpace(text), s.data(), s.size()))
        throw ManifestError("manifest signature is malformed (want 128 hex digits)");
    return s;
}

KeyPair GenerateKeyPair() {
    EnsureSodium();
    KeyPair k;
    crypto_sign_keypair(k.publicKey.data(), k.secretKey.data());
    return k;
}

KeyPair KeyPairFromSeedHex(std::string_view seedHex) {
    EnsureSodium();
    std::array<std::uint8_t, 32> seed{};
    if (!ParseHex(TrimSpace(seedHex), seed.data(), seed.size()))
        throw ManifestError("secret key is not 64 hex digits");
    KeyPair k;
    crypto_sign_seed_keypair(k.publicKey.data(), k.secretKey.data(), seed.data());
    sodium_memzero(seed.data(), seed.size());
    return k;
}

std::string SeedHex(const KeyPair& keys) {
    // libsodium keeps the seed as the first half of the secret key.
    return ToHex(keys.secretKey.data(), 32);
}

std::shared_ptr<const Manifest> VerifyAndParse(const std::string& bytes, std::string_view signatureText,
                                               const PublicKey& key, std::string_view expectPackage,
                                               std::string_view expectVersion) {
    return VerifyAndParse(std::string_view(bytes), bytes.capacity(), signatureText, key, expectPackage, expectVersion);
}

std::shared_ptr<const Manifest> VerifyAndParse(std::string_view bytes, std::size_t capacity,
                                               std::string_view signatureText, const PublicKey& key,
                                               std::string_view expectPackage, std::string_view expectVersion) {
    Signature sig = ParseSignature(signatureText);
    // Hash beside the parse: both read the whole text, and the digest is the slower half
    // only for small manifests.
    auto digest = std::async(std::launch::async, [bytes] { return ManifestDigest(bytes); });
    std::shared_ptr<Manifest> m;
    std::exception_ptr parseError;
    try {
        m = std::make_shared<Manifest>(Manifest::Parse(bytes, capacity));
    } catch (...) {
        parseError = std::current_exception();
    }
    if (!VerifyDigest(digest.get(), sig, key))
        throw ManifestError("manifest signature does not verify: the manifest is refused");
    if (parseError) std::rethrow_exception(parseError);
    if (!expectPackage.empty() && m->package != expectPackage)
        throw ManifestError(fmt::format("manifest is for package \"{}\", not \"{}\"", m->package, expectPackage));
    if (!expectVersion.empty() && m->version != expectVersion)
        throw ManifestError(fmt::format("manifest is for version \"{}\", not \"{}\"", m->version, expectVersion));
    return m;
}

}  // namespace assets
