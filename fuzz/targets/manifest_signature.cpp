// The manifest's signature envelope: a signature text, then the manifest bytes after the first
// line break. With the first byte odd the bytes are signed here first with the test key, so
// the reader goes on past the check; otherwise the given signature is checked as it stands.
#include <string>

#include "assets/manifest.h"
#include "fuzz_support.h"

namespace {

const assets::KeyPair& Keys() {
    static const assets::KeyPair keys =
        assets::KeyPairFromSeedHex("0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0");
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const std::uint8_t mode = fuzz::TakeByte(input);
    const auto parts = fuzz::Split(input, '\n', 2);
    std::string signature(parts[0]);
    const std::string manifest(parts[1]);
    if (mode & 1) signature = assets::ToHex(assets::SignDigest(assets::ManifestDigest(manifest), Keys().secretKey));
    const std::string_view expectPackage = (mode & 2) ? "DefaultPackage" : "";
    const std::string_view expectVersion = (mode & 4) ? "1.4.20" : "";
    try {
        auto m = assets::VerifyAndParse(manifest, signature, Keys().publicKey, expectPackage, expectVersion);
        FUZZ_CHECK(m != nullptr, "no manifest and no error");
        const assets::Signature sig = assets::ParseSignature(signature);
        FUZZ_CHECK(assets::VerifyDigest(assets::ManifestDigest(manifest), sig, Keys().publicKey) ||
                       assets::VerifyLegacyDigest(assets::LegacyManifestDigest(manifest), sig, Keys().publicKey),
                   "a manifest passed without a valid signature");
        FUZZ_CHECK(expectPackage.empty() || m->package == expectPackage, "another package passed");
        FUZZ_CHECK(expectVersion.empty() || m->version == expectVersion, "another version passed");
    } catch (const assets::ManifestError&) {
    }
    try {
        (void)assets::ParsePublicKey(parts[0]);
    } catch (const assets::ManifestError&) {
    }
    return 0;
}
