// Signing and verifying manifests: the content hash of bundles, the manifest's digest over its
// pieces (hashed by a worker beside the parse), Ed25519 signatures and keys, and the one call
// that verifies and parses a manifest text.
#include "assets/manifest.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "assets/worker_pool.h"
#include "core/utf8.h"

namespace assets {

namespace {

// What a signature signs: a domain text and the digest of the manifest's bytes. SHA-256 runs
// on the processors' hashing instructions (x86 SHA, ARMv8 crypto); manifests signed before
// carry the BLAKE2b-512 form, which is still accepted.
constexpr char kDomain[] = "QVMF2";
constexpr char kLegacyDomain[] = "QVMF1";

void EnsureSodium() {
    static const int ok = sodium_init();
    if (ok < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

Hash256 HashBytes(std::string_view bytes) {
    EnsureSodium();
    Hash256 h{};
    crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return h;
}

namespace {

constexpr std::size_t kDigestPiece = std::size_t(1) << 20;

ManifestHash Sha256(std::string_view bytes) {
    ManifestHash d{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), d.data(), &length, EVP_sha256(), nullptr) != 1 || length != d.size())
        throw std::runtime_error("SHA-256 is not available");
    return d;
}

// The pieces of one digest, taken one at a time by whichever thread is free. A helper only
// reads the bytes of pieces it has taken, and the owner waits for every taken piece, so a
// helper that starts late finds nothing left and never touches the bytes.
struct PieceDigests {
    explicit PieceDigests(std::string_view b, std::shared_ptr<GrowingText> growing = nullptr)
        : bytes(b), count((b.size() + kDigestPiece - 1) / kDigestPiece), leaves(count), text(std::move(growing)),
          finished(new std::atomic<bool>[count]), own(text ? count : 0), stolen(text ? count : 0, 0) {
        for (std::size_t k = 0; k < count; ++k) finished[k].store(false, std::memory_order_relaxed);
    }
    std::string_view bytes;
    std::size_t count;
    std::vector<ManifestHash> leaves;
    std::shared_ptr<GrowingText> text;   // bytes still being written: each piece once it is final
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    std::unique_ptr<std::atomic<bool>[]> finished;   // by piece, once its leaf is written
    // The owner's own digests of pieces that a worker held too long (only for a growing text,
    // which the workers keep alive, so a late worker still reads valid bytes).
    std::vector<ManifestHash> own;
    std::vector<char> stolen;

    ManifestHash Piece(std::size_t k) {
        const std::size_t end = std::min(bytes.size(), (k + 1) * kDigestPiece);
        if (text)
            for (std::size_t a = text->Available(); a < end;) a = text->AwaitBeyond(a);
        try {
            return Sha256(bytes.substr(k * kDigestPiece, kDigestPiece));
        } catch (...) {
            failed = true;
            return {};
        }
    }
    void Work() {
        for (std::size_t k; (k = next.fetch_add(1)) < count;) {
            leaves[k] = Piece(k);
            finished[k].store(true, std::memory_order_release);
            done.fetch_add(1, std::memory_order_release);
            done.notify_all();
        }
    }
    // The owner, after its own Work: every piece has its digest when it returns. A piece of a
    // growing text that a worker still holds after a moment is hashed here as well, so a worker
    // that the machine has stopped does not hold the verification up.
    void AwaitAll() {
        if (!text) {
            for (std::size_t d; (d = done.load(std::memory_order_acquire)) < count;) done.wait(d);
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        for (std::size_t k = 0; k < count; ++k) {
            while (!finished[k].load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
            }
            if (finished[k].load(std::memory_order_acquire)) continue;
            own[k] = Piece(k);
            stolen[k] = 1;
        }
    }
    ManifestHash Root() const {
        if (failed) throw std::runtime_error("SHA-256 is not available");
        std::string top(8 + count * 32, '\0');
        std::uint64_t n = bytes.size();
        for (int i = 0; i < 8; ++i) top[i] = static_cast<char>(n >> (8 * i) & 0xff);
        for (std::size_t k = 0; k < count; ++k)
            std::memcpy(top.data() + 8 + k * 32, (!stolen.empty() && stolen[k] ? own[k] : leaves[k]).data(), 32);
        return Sha256(top);
    }
};

}  // namespace

ManifestHash ManifestDigest(std::string_view bytes) {
    PieceDigests pieces(bytes);
    pieces.Work();
    return pieces.Root();
}

Digest512 LegacyManifestDigest(std::string_view bytes) {
    EnsureSodium();
    Digest512 d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return d;
}

namespace {
template <std::size_t D, std::size_t N>
std::array<std::uint8_t, D - 1 + N> SignedMessage(const char (&domain)[D], const std::array<std::uint8_t, N>& digest) {
    std::array<std::uint8_t, D - 1 + N> msg{};
    std::memcpy(msg.data(), domain, D - 1);
    std::memcpy(msg.data() + D - 1, digest.data(), N);
    return msg;
}
}  // namespace

Signature SignDigest(const ManifestHash& digest, const SecretKey& key) {
    EnsureSodium();
    auto msg = SignedMessage(kDomain, digest);
    Signature s{};
    crypto_sign_detached(s.data(), nullptr, msg.data(), msg.size(), key.data());
    return s;
}

bool VerifyDigest(const ManifestHash& digest, const Signature& sig, const PublicKey& key) {
    EnsureSodium();
    auto msg = SignedMessage(kDomain, digest);
    return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), key.data()) == 0;
}

bool VerifyLegacyDigest(const Digest512& digest, const Signature& sig, const PublicKey& key) {
    EnsureSodium();
    auto msg = SignedMessage(kLegacyDomain, digest);
    return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), key.data()) == 0;
}

PublicKey ParsePublicKey(std::string_view hex) {
    PublicKey k{};
    if (!ParseHex(core::utf8::TrimView(hex), k.data(), k.size()))
        throw ManifestError("manifest public key is not 64 hex digits");
    return k;
}

Signature ParseSignature(std::string_view text) {
    Signature s{};
    if (!ParseHex(core::utf8::TrimView(text), s.data(), s.size()))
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
    if (!ParseHex(core::utf8::TrimView(seedHex), seed.data(), seed.size()))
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

namespace {

// Checks the signature over the digest of every byte and the manifest's name; the parse and the
// digest's pieces have run.
std::shared_ptr<const Manifest> Conclude(PieceDigests& pieces, std::shared_ptr<Manifest> m, std::exception_ptr parseError,
                                         const Signature& sig, const PublicKey& key, std::string_view expectPackage,
                                         std::string_view expectVersion) {
    pieces.Work();
    pieces.AwaitAll();
    if (!VerifyDigest(pieces.Root(), sig, key) && !VerifyLegacyDigest(LegacyManifestDigest(pieces.bytes), sig, key))
        throw ManifestError("manifest signature does not verify: the manifest is refused");
    if (parseError) std::rethrow_exception(parseError);
    if (!expectPackage.empty() && m->package != expectPackage)
        throw ManifestError(fmt::format("manifest is for package \"{}\", not \"{}\"", m->package, expectPackage));
    if (!expectVersion.empty() && m->version != expectVersion)
        throw ManifestError(fmt::format("manifest is for version \"{}\", not \"{}\"", m->version, expectVersion));
    return m;
}

}  // namespace

std::shared_ptr<const Manifest> VerifyAndParse(std::string_view bytes, std::size_t capacity,
                                               std::string_view signatureText, const PublicKey& key,
                                               std::string_view expectPackage, std::string_view expectVersion) {
    Signature sig = ParseSignature(signatureText);
    // The digest's pieces are hashed by a worker while this thread parses; whatever the worker
    // has not taken by then (a busy machine may not have run it yet) is hashed here. A worker
    // already waiting on its own processor, not a thread made now: a new thread is started
    // beside its maker and would share this one's processor until the scheduler moves it.
    auto pieces = std::make_shared<PieceDigests>(bytes);
    if (pieces->count > 1) detail::WorkerPool::Instance().Post([pieces] { pieces->Work(); }, 3);
    std::shared_ptr<Manifest> m;
    std::exception_ptr parseError;
    try {
        m = std::make_shared<Manifest>(Manifest::Parse(bytes, capacity));
    } catch (...) {
        parseError = std::current_exception();
    }
    return Conclude(*pieces, std::move(m), parseError, sig, key, expectPackage, expectVersion);
}

std::shared_ptr<const Manifest> VerifyAndParse(const std::shared_ptr<GrowingText>& text, std::string_view signatureText,
                                               const PublicKey& key, std::string_view expectPackage,
                                               std::string_view expectVersion) {
    Signature sig = ParseSignature(signatureText);
    // A worker hashes each piece once it is final while this thread parses behind the writer.
    // A worker that has not begun by the time its part is needed leaves that part to the
    // thread that needs it.
    auto pieces = std::make_shared<PieceDigests>(text->Bytes(), text);
    if (pieces->count > 1) detail::WorkerPool::Instance().Post([pieces] { pieces->Work(); }, 3);
    std::shared_ptr<Manifest> m;
    std::exception_ptr parseError;
    try {
        m = std::make_shared<Manifest>(Manifest::Parse(*text));
    } catch (...) {
        parseError = std::current_exception();
    }
    return Conclude(*pieces, std::move(m), parseError, sig, key, expectPackage, expectVersion);
}

}  // namespace assets
