#pragma once
// The package manifest: the bundles of one package version (content-hashed file names,
// sizes, BLAKE2b-256 hashes) and the assets in them (location, kind, bundle).
//
// On disk and on the host it is JSON text, "<package>_<version>.manifest":
//   {"format": 1, "package": "DefaultPackage", "version": "1.4.20",
//    "bundles": [{"name": "9f…e1.bundle", "size": 1234, "hash": "<64 hex>"}, ...],
//    "assets":  [{"location": "Assets/Design/GameCfg/AllHotATOs", "kind": "record",
//                 "type": "HotATOCfg", "bundle": 0}, ...]}
// "kind" is "record" (JSON of a data record), "text" (raw bytes) or "scene" (a scene file);
// "type" is optional (the record's type name); "bundle" indexes "bundles".
//
// Beside it, "<package>_<version>.manifest.sig" holds the Ed25519 signature as 128 hex
// digits. What is signed is "QVMF2" followed by the manifest's digest: the SHA-256 of its byte
// count (8 bytes, little-endian) and of the SHA-256 of each 1 MiB piece of its bytes, in
// order, so that the pieces can be hashed on several threads beside the parse. Signatures
// made over "QVMF1" and the BLAKE2b-512 digest (by earlier builders) are still accepted.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class AssetKind : std::uint8_t { Record = 0, Text = 1, Scene = 2 };
const char* ToString(AssetKind kind);

using Hash256 = std::array<std::uint8_t, 32>;
using ManifestHash = std::array<std::uint8_t, 32>;
using Digest512 = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;
using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 64>;

struct BundleInfo {
    std::string name;
    std::uint64_t size = 0;
    Hash256 hash{};
};

// The texts are the manifest's own (Manifest::AddAsset copies them in) or literals.
struct AssetInfo {
    std::string_view location;
    std::string_view type;     // the record's type name; may be empty
    std::uint32_t bundle = 0;  // index into Manifest::bundles
    AssetKind kind = AssetKind::Text;
};

// Bytes that one thread writes front to back while others already read the part written: the
// first Available() of them are final. A reader that needs more waits; when no writer has
// begun, the waiting reader does the writing itself (Fill), so no reader waits for a thread
// that the machine has not run yet.
class GrowingText {
public:
    GrowingText(const char* data, std::size_t size) : data_(data), size_(size) {}
    virtual ~GrowingText() = default;
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;

    // All of the bytes; only the first Available() are final.
    std::string_view Bytes() const { return {data_, size_}; }
    std::size_t Available() const { return available_.load(std::memory_order_acquire); }
    // Waits until more than `n` bytes are final, or all of them are; returns how many are.
    std::size_t AwaitBeyond(std::size_t n);
    // Writes the bytes if no one has begun to: the writer's whole job, returns when done.
    void Fill();

protected:
    // The writer's work: makes the bytes final front to back, calling Publish as it goes and
    // Publish(size) at the end, also when it fails (the owner then refuses the text).
    virtual void Write() = 0;
    void Publish(std::size_t n);

private:
    const char* data_;
    std::size_t size_;
    std::atomic<std::size_t> available_{0};
    std::atomic<bool> begun_{false};
};

class Manifest {
public:
    Manifest() = default;
    Manifest(const Manifest& other);
    Manifest& operator=(const Manifest& other);
    Manifest(Manifest&&) noexcept = default;
    Manifest& operator=(Manifest&&) noexcept = default;

    std::string package;
    std::string version;
    std::vector<BundleInfo> bundles;
    std::vector<AssetInfo> assets;

    // Reads and validates the JSON text: every bundle name is a plain file name (see
    // IsSafeFileName), sizes and hashes are well formed, every asset names an existing
    // bundle, no location or bundle name appears twice. Throws ManifestError.
    // The text is read where it lies, in one pass; `capacity` (readable bytes from the
    // text's start) is no longer needed and kept for callers.
    static Manifest Parse(std::string_view json, std::size_t capacity = 0);
    // The same while the text is still being written: each part is read once it is final.
    static Manifest Parse(GrowingText& json);
    std::string Serialize() const;

    // Appends an asset whose texts the manifest keeps.
    void AddAsset(std::string_view location, std::string_view type, std::uint32_t bundle, AssetKind kind);

    // Location lookup (built by Parse; call BuildIndex after editing `assets` or `bundles` by
    // hand).
    const AssetInfo* Find(std::string_view location) const;
    // The index of the bundle of that file name in `bundles`, or -1 (built with the above).
    std::ptrdiff_t FindBundle(std::string_view name) const;
    void BuildIndex();

    // The two file names of a package version on the host and in the caches.
    static std::string FileName(std::string_view package, std::string_view version);
    static std::string SignatureFileName(std::string_view package, std::string_view version);

private:
    template <class Cursor>
    static Manifest ParseFrom(Cursor& in);
    std::string_view Intern(std::string_view text);
    // False when a bundle name is listed twice (the first one is found).
    bool BuildBundleIndex();
    void BuildLocationIndex();   // throws on a location listed twice
    std::vector<std::uint64_t> slots_;   // open addressing: hash tag | asset index + 1, 0 = empty
    std::vector<std::uint64_t> bundleSlots_;   // the same for bundle names
    // The asset texts, in blocks that never move: one allocation per block, not per text.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = 0, blockSize_ = 0;
};

// A name from outside input that becomes a file name: 1-128 characters of [A-Za-z0-9._-],
// not "." or "..", no leading '.', so no separators, no parent steps, nothing absolute.
bool IsSafeFileName(std::string_view name);

// ----- hashes and signatures (libsodium) -----
Hash256 HashBytes(std::string_view bytes);                 // BLAKE2b-256
ManifestHash ManifestDigest(std::string_view manifestBytes);  // the piecewise SHA-256 above
Signature SignDigest(const ManifestHash& digest, const SecretKey& key);
bool VerifyDigest(const ManifestHash& digest, const Signature& sig, const PublicKey& key);
// The earlier form: BLAKE2b-512 under "QVMF1". Only verified, never made.
Digest512 LegacyManifestDigest(std::string_view manifestBytes);
bool VerifyLegacyDigest(const Digest512& digest, const Signature& sig, const PublicKey& key);

// Hex forms. Parse functions throw ManifestError on a malformed text.
std::string ToHex(const std::uint8_t* data, std::size_t size);
template <std::size_t N>
std::string ToHex(const std::array<std::uint8_t, N>& a) { return ToHex(a.data(), N); }
PublicKey ParsePublicKey(std::string_view hex);
Signature ParseSignature(std::string_view text);   // 128 hex digits, white space around allowed
// A signature file holds 128 hex digits and a line end: anything past a few KiB is not one.
inline constexpr std::uint64_t kMaxSignatureFileBytes = 4096;
bool ParseHex(std::string_view hex, std::uint8_t* out, std::size_t size);

struct KeyPair {
    PublicKey publicKey{};
    SecretKey secretKey{};
};
KeyPair GenerateKeyPair();
// The secret key is stored as the hex of its 32-byte seed.
KeyPair KeyPairFromSeedHex(std::string_view seedHex);
std::string SeedHex(const KeyPair& keys);

// Verifies the signature text against the manifest bytes and parses them; checks that the
// manifest is the expected package and version (empty expectations are not checked), so a
// validly signed manifest of another version is not taken for this one. Throws ManifestError.
std::shared_ptr<const Manifest> VerifyAndParse(const std::string& manifestBytes, std::string_view signatureText,
                                               const PublicKey& key, std::string_view expectPackage,
                                               std::string_view expectVersion);
// The same for bytes with `capacity` readable bytes from their start (see Manifest::Parse).
std::shared_ptr<const Manifest> VerifyAndParse(std::string_view manifestBytes, std::size_t capacity,
                                               std::string_view signatureText, const PublicKey& key,
                                               std::string_view expectPackage, std::string_view expectVersion);
// The same for bytes still being written, by a writer the caller has started (or by this
// thread, when none has begun by the time it needs them): this thread parses what is final
// while a worker hashes it; the text is whole before its signature is checked.
std::shared_ptr<const Manifest> VerifyAndParse(const std::shared_ptr<GrowingText>& manifestBytes,
                                               std::string_view signatureText, const PublicKey& key,
                                               std::string_view expectPackage, std::string_view expectVersion);

}  // namespace assets
