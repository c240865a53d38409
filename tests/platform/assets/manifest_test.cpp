/*
 * Feeds the manifest reader, its signatures, key texts and bundle files good input next to near
 * misses. Text goes from a Manifest through Serialize, ManifestDigest and SignDigest into
 * VerifyAndParse or straight into Manifest::Parse, and a refusal shows up as a ManifestError.
 * Tables of cases vary a small document that is otherwise valid. Keys are generated inside the
 * tests that need them, so no state passes from one test to another. Two tests run a writer thread
 * beside the parse and have to join it before they go on to the next text.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <thread>
#include <string>
#include <functional>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "assets/bundle.h"
#include "assets/manifest.h"

using namespace assets;

namespace {

// The entries are pushed straight into the vectors, so BuildIndex has to come last, before Find or
// FindBundle is used on the result. The third location holds quotes and a line break, which the
// writer has to escape. Other tests count on the three assets and on the size 20 of the second
// bundle.
Manifest Sample() {
    Manifest m;
    m.package = "DefaultPackage";
    m.version = "1.4.20";
    m.bundles.push_back({"aa.bundle", 10, HashBytes("a")});
    m.bundles.push_back({"bb.bundle", 20, HashBytes("b")});
    m.assets.push_back({"Assets/Design/GameCfg/AllHotATOs", "HotATOCfg", 0, AssetKind::Record});
    m.assets.push_back({"Assets/HotDlls/Game.dll", "", 1, AssetKind::Text});
    m.assets.push_back({"Assets/Scenes/Quorv \"x\"\n", "", 1, AssetKind::Scene});
    m.BuildIndex();
    return m;
}

// Signs in the current form: the digest of the exact bytes of the text, signed and written as hex,
// which is how VerifyAndParse takes a signature.
std::string Signed(const std::string& text, const KeyPair& k) { return ToHex(SignDigest(ManifestDigest(text), k.secretKey)); }

}  // namespace

TEST(Manifest, RoundTripsAndFindsLocations) {
    Manifest m = Sample();
    Manifest back = Manifest::Parse(m.Serialize());
    EXPECT_EQ(back.package, "DefaultPackage");
    EXPECT_EQ(back.version, "1.4.20");
    // The ASSERT lines stand before the indexing and dereferencing they protect, so a short or
    // missing result ends the test instead of being read out of range.
    ASSERT_EQ(back.bundles.size(), 2u);
    EXPECT_EQ(back.bundles[1].name, "bb.bundle");
    EXPECT_EQ(back.bundles[1].size, 20u);
    EXPECT_EQ(back.bundles[1].hash, HashBytes("b"));
    const AssetInfo* a = back.Find("Assets/Design/GameCfg/AllHotATOs");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, AssetKind::Record);
    EXPECT_EQ(a->type, "HotATOCfg");
    EXPECT_EQ(a->bundle, 0u);
    ASSERT_NE(back.Find("Assets/Scenes/Quorv \"x\"\n"), nullptr);   // escapes survive
    EXPECT_EQ(back.Find("Assets/Scenes/Quorv"), nullptr);
    EXPECT_EQ(back.Find("Assets/HotDlls/Game.dll")->kind, AssetKind::Text);
    // Bundles by file name: parsed, built by hand, and in a copy.
    const Manifest copy = back;
    // The lookup has to work in a copy as well as in its source. Positions count from 0 in the
    // order of the bundles, and -1 means no match, as for bb.bundl, which lacks just the last
    // letter.
    for (const Manifest* x : std::initializer_list<const Manifest*>{&back, &m, &copy}) {
        EXPECT_EQ(x->FindBundle("aa.bundle"), 0);
        EXPECT_EQ(x->FindBundle("bb.bundle"), 1);
        EXPECT_EQ(x->FindBundle("cc.bundle"), -1);
        EXPECT_EQ(x->FindBundle("bb.bundl"), -1);
    }
}

TEST(Manifest, RefusesUnsafeNamesAndBrokenStructure) {
    const std::string hash(64, 'a');
    auto doc = [&](const std::string& bundles, const std::string& assets) {
        return "{\"format\":1,\"package\":\"P\",\"version\":\"1\",\"bundles\":[" + bundles + "],\"assets\":[" + assets + "]}";
    };
    auto bundle = [&](const std::string& name) {
        return "{\"name\":\"" + name + "\",\"size\":1,\"hash\":\"" + hash + "\"}";
    };
    const std::string asset0 = "{\"location\":\"L\",\"kind\":\"text\",\"bundle\":0}";
    struct Case { const char* what; std::string text; };
    // Backslashes pass through two layers of escaping: four here are two in the JSON and one in
    // the decoded name. With one bundle, index 1 is the first one out of range. A repeated name or
    // location is refused even though each copy is valid by itself.
    const Case cases[] = {
        {"parent step", doc(bundle("../x"), asset0)},
        {"dot dot", doc(bundle(".."), asset0)},
        {"absolute", doc(bundle("/etc/passwd"), asset0)},
        {"separator", doc(bundle("a/b.bundle"), asset0)},
        {"backslash", doc(bundle("a\\\\b.bundle"), asset0)},
        {"empty name", doc(bundle(""), asset0)},
        {"hidden", doc(bundle(".x"), asset0)},
        {"bundle index out of range", doc(bundle("a.bundle"), "{\"location\":\"L\",\"kind\":\"text\",\"bundle\":1}")},
        {"location twice", doc(bundle("a.bundle"), asset0 + "," + asset0)},
        {"bundle twice", doc(bundle("a.bundle") + "," + bundle("a.bundle"), asset0)},
        {"short hash", doc("{\"name\":\"a\",\"size\":1,\"hash\":\"abcd\"}", asset0)},
        {"unknown kind", doc(bundle("a.bundle"), "{\"location\":\"L\",\"kind\":\"mesh\",\"bundle\":0}")},
        {"negative size", doc("{\"name\":\"a\",\"size\":-1,\"hash\":\"" + hash + "\"}", asset0)},
        {"no format", "{\"package\":\"P\",\"version\":\"1\",\"bundles\":[],\"assets\":[]}"},
        {"not JSON", "{\"format\":1,"},
        {"not an object", "[1,2]"},
    };
    for (const auto& c : cases) EXPECT_THROW(Manifest::Parse(c.text), ManifestError) << c.what;
    // The same scaffold passes with a name of letters in both cases, a digit, a dash, an
    // underscore and a dot, so the scaffold is not what causes the refusals above.
    EXPECT_NO_THROW(Manifest::Parse(doc(bundle("a-B_9.bundle"), asset0)));
}

// Sizes are counted into signed 64-bit totals: a manifest whose sizes add up beyond one is refused.
TEST(Manifest, RefusesSizesWhoseTotalDoesNotFitASigned64BitCount) {
    const std::string hash(64, 'a');
    // Names the bundles b0, b1 and so on, because equal names would be refused whatever the sizes
    // are.
    auto doc = [&](const std::vector<std::uint64_t>& sizes) {
        std::string bundles;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            bundles += std::string(i ? "," : "") + "{\"name\":\"b" + std::to_string(i) + "\",\"size\":" +
                       std::to_string(sizes[i]) + ",\"hash\":\"" + hash + "\"}";
        return "{\"format\":1,\"package\":\"P\",\"version\":\"1\",\"bundles\":[" + bundles + "],\"assets\":[]}";
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::uint64_t kHalf = std::uint64_t(1) << 63;
    struct Case { const char* what; std::vector<std::uint64_t> sizes; bool refused; };
    // In the wrapping case 2^63 + 2^63 + 4194304 is 2^64 + 4194304, which leaves 4194304 in an
    // unsigned 64-bit sum. A check of the finished sum would see a modest total, so the overflow
    // has to be noticed while adding.
    const Case cases[] = {
        {"the largest total", {kMax}, false},
        {"the largest total in two", {kMax - 1, 1}, false},
        {"one past it", {kMax, 1}, true},
        {"2^63 alone", {kHalf}, true},
        {"wrapping to 4 MiB", {kHalf, kHalf + (4u << 20)}, true},
        {"the largest unsigned size", {std::numeric_limits<std::uint64_t>::max()}, true},
    };
    for (const auto& c : cases) {
        if (c.refused) EXPECT_THROW(Manifest::Parse(doc(c.sizes)), ManifestError) << c.what;
        else EXPECT_NO_THROW(Manifest::Parse(doc(c.sizes))) << c.what;
    }
}

TEST(Manifest, SignatureBindsBytesKeyPackageAndVersion) {
    KeyPair k = GenerateKeyPair(), other = GenerateKeyPair();
    std::string text = Sample().Serialize();
    std::string sig = Signed(text, k);
    EXPECT_EQ(VerifyAndParse(text, sig + "\n", k.publicKey, "DefaultPackage", "1.4.20")->assets.size(), 3u);

    std::string tampered = text;
    // Overwrites the quote that opens the second bundle's size key and keeps the length. The
    // search depends on Serialize putting one blank after the colon.
    tampered[tampered.find("\"size\": 20")] = ' ';
    EXPECT_THROW(VerifyAndParse(tampered, sig, k.publicKey, "", ""), ManifestError);
    EXPECT_THROW(VerifyAndParse(text, Signed(text, other), k.publicKey, "", ""), ManifestError);
    EXPECT_THROW(VerifyAndParse(text, "", k.publicKey, "", ""), ManifestError);
    EXPECT_THROW(VerifyAndParse(text, "zz" + sig.substr(2), k.publicKey, "", ""), ManifestError);
    // A valid manifest of one version is not taken for another, nor for another package.
    EXPECT_THROW(VerifyAndParse(text, sig, k.publicKey, "DefaultPackage", "1.4.21"), ManifestError);
    EXPECT_THROW(VerifyAndParse(text, sig, k.publicKey, "Other", "1.4.20"), ManifestError);
    // A signed manifest that is malformed is still refused, as malformed.
    std::string bad = "{\"format\":1}";
    EXPECT_THROW(VerifyAndParse(bad, Signed(bad, k), k.publicKey, "", ""), ManifestError);
}

// The reader is strict JSON: what a general parser refuses, it refuses too, also inside fields
// it does not read; escapes are decoded wherever they stand.
TEST(Manifest, ReadsStrictJson) {
    const std::string hash(64, 'a');
    const std::string bundles = "[{\"name\":\"a.bundle\",\"size\":1,\"hash\":\"" + hash + "\"}]";
    // The extra text lands between two members as it stands, so it has to bring its own closing
    // comma. The location is pasted in raw, so escapes and invalid bytes reach the reader
    // untouched.
    auto doc = [&](const std::string& extra, const std::string& location = "L") {
        return "{\"format\":1,\"package\":\"P\",\"version\":\"1\"," + extra + "\"bundles\":" + bundles +
               ",\"assets\":[{\"location\":\"" + location + "\",\"kind\":\"text\",\"bundle\":0}]}";
    };
    struct Case { const char* what; std::string text; };
    // The bytes c0 af are a two-byte spelling of '/', and ed a0 80 would be the surrogate U+D800;
    // UTF-8 allows neither. Cutting at 40 ends the text right after the comma behind the version.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit size can hold, and a format
    // of 1.0 is refused although it equals 1.
    const Case refused[] = {
        {"trailing comma in an object", doc("\"x\":1,,")},
        {"trailing comma in an array", doc("\"x\":[1,],")},
        {"leading zero", doc("\"x\":01,")},
        {"bare fraction", doc("\"x\":1.,")},
        {"bare exponent", doc("\"x\":1e,")},
        {"plus sign", doc("\"x\":+1,")},
        {"unknown literal", doc("\"x\":nul,")},
        {"single quotes", doc("'x':1,")},
        {"unknown escape", doc("", "a\\qb")},
        {"short \\u escape", doc("", "\\u00e")},
        {"lone high surrogate", doc("", "\\ud83d")},
        {"lone low surrogate", doc("", "\\ude00")},
        {"raw control character", doc("", "a\tb")},
        {"invalid UTF-8", doc("", "\xff")},
        {"overlong UTF-8", doc("", "\xc0\xaf")},
        {"UTF-8 surrogate", doc("", "\xed\xa0\x80")},
        {"text after the document", doc("") + " x"},
        {"second document", doc("") + "{}"},
        {"unterminated", doc("").substr(0, 40)},
        {"size with a fraction", "{\"format\":1,\"package\":\"P\",\"version\":\"1\",\"bundles\":[{\"name\":\"a\",\"size\":1.5,\"hash\":\"" + hash + "\"}],\"assets\":[]}"},
        {"size past 64 bits", "{\"format\":1,\"package\":\"P\",\"version\":\"1\",\"bundles\":[{\"name\":\"a\",\"size\":18446744073709551616,\"hash\":\"" + hash + "\"}],\"assets\":[]}"},
        {"format 1.0", "{\"format\":1.0,\"package\":\"P\",\"version\":\"1\",\"bundles\":[],\"assets\":[]}"},
    };
    for (const auto& c : refused) EXPECT_THROW(Manifest::Parse(c.text), ManifestError) << c.what;

    Manifest m = Manifest::Parse(" \r\n\t" +
                                 doc("\"x\":{\"y\":[true,false,null,-0.5e+3,\"\\\"\",{}],\"z\":[]},\"\\u0066ormat\":1,",
                                     "\\u0041\\/\\ud83d\\ude00\\u00e9\xe4\xb8\xad") +
                                 "\n");
    ASSERT_EQ(m.assets.size(), 1u);
    EXPECT_EQ(m.assets[0].location, "A/\xf0\x9f\x98\x80\xc3\xa9\xe4\xb8\xad");
    EXPECT_NE(m.Find("A/\xf0\x9f\x98\x80\xc3\xa9\xe4\xb8\xad"), nullptr);

    // A value in 1024 arrays below a member is the deepest taken; one more level is refused.
    auto nested = [&](int levels) {
        return doc("\"x\":" + std::string(levels, '[') + "1" + std::string(levels, ']') + ",");
    };
    EXPECT_NO_THROW(Manifest::Parse(nested(1024)));
    try {
        Manifest::Parse(nested(1025));
        ADD_FAILURE() << "a value in 1025 arrays was taken";
    } catch (const ManifestError& e) {
        // The message is checked too, since a ManifestError for another reason would not show that
        // the depth limit was reached.
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
}

namespace {

// Keeps the text in a base class so that it exists before GrowingText, which is given a pointer
// into it. Bases are constructed in the order they are listed and members after them, so a plain
// member of TrickleText would come too late.
struct Held {
    std::string bytes;
};

// Bytes made final a few at a time by a thread of their own, as a file read beside the parse.
class TrickleText final : private Held, public GrowingText {
public:
    TrickleText(std::string text, std::size_t step)
        : Held{std::move(text)}, GrowingText(bytes.data(), bytes.size()), step_(step) {}
    // Set when Write begins, so a test can hold its parse back until the writer is at work.
    std::atomic<bool> writing{false};

private:
    // Publish takes the total of final bytes, not an increment: 20 bytes in steps of 7 publish 7,
    // 14 and 20. The last call covers whatever the loop leaves, so a text no longer than one step
    // is published in one go. The step has to be above 0, or the loop would not advance.
    void Write() override {
        writing = true;
        for (std::size_t n = step_; n < bytes.size(); n += step_) {
            Publish(n);
            std::this_thread::yield();
        }
        Publish(bytes.size());
    }
    std::size_t step_;
};

// Turns either result into one string, so two runs can be compared with a single equality.
// Catching ManifestError here also keeps it from unwinding past a writer thread that is not yet
// joined, which would end the program.
std::string Outcome(const std::function<Manifest()>& parse) {
    try {
        return parse().Serialize();
    } catch (const ManifestError& e) {
        return std::string("refused: ") + e.what();
    }
}

}  // namespace

// A text parsed while it is still being written reads exactly as the whole text does: the same
// manifest, or the same refusal at the same byte, wherever the writer happens to be.
TEST(Manifest, ReadsATextWhileItIsWrittenAsTheWholeText) {
    const std::string hash(64, 'a');
    auto doc = [&](const std::string& bundle, const std::string& asset) {
        return "{\"format\": 1, \"package\": \"P\", \"version\": \"1\",\n\"bundles\": [\n" + bundle +
               "],\n\"assets\": [\n" + asset + "]}\n";
    };
    const std::string bundle = "{\"name\": \"a.bundle\", \"size\": 1234, \"hash\": \"" + hash + "\"}";
    const std::string asset = "{\"location\": \"Assets/\\u00e9t\\u00e9\", \"kind\": \"text\", \"bundle\": 0}";
    // No expected result is listed, because the measure is what the whole text gives. Several
    // texts put a line break inside a token. The cut at 150 falls inside the hash, which starts at
    // offset 103, so 47 of its 64 digits remain.
    const std::string texts[] = {
        Sample().Serialize(),
        doc(bundle, asset),
        doc(bundle, asset + ",\n" + asset),                                              // location twice
        doc("{\"name\": \"a.bundle\", \"size\": 12\n34, \"hash\": \"" + hash + "\"}", asset),   // a break in a number
        doc(bundle, "{\"location\": \"A\nB\", \"kind\": \"text\", \"bundle\": 0}"),           // a raw break in a string
        doc(bundle, "{\"location\": \"A\\u00\n41\", \"kind\": \"text\", \"bundle\": 0}"),   // a break in an escape
        doc(bundle, "{\"location\": \"A\", \"x\": tr\nue, \"kind\": \"text\", \"bundle\": 0}"),  // in a literal
        doc(bundle, asset).substr(0, 150),                                               // cut short
        doc(bundle, asset) + "\n{}\n",                                                 // a second document
        doc(bundle, asset) + "\n\n  \n",                                              // white space after it
    };
    for (const std::string& text : texts)
        for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            SCOPED_TRACE(text.substr(0, 120) + " in steps of " + std::to_string(step));
            TrickleText growing(text, step);
            std::thread writer([&] { growing.Fill(); });
            while (!growing.writing) std::this_thread::yield();
            const std::string got = Outcome([&] { return Manifest::Parse(growing); });
            writer.join();
            EXPECT_EQ(got, Outcome([&] { return Manifest::Parse(text); }));
        }
}

// The digest goes over the text in 1 MiB pieces on more than one thread: a change anywhere,
// at either side of a piece's edge or in the last byte, a cut at an edge and one byte more
// are all refused, also when the text is still being written as it is verified.
TEST(Manifest, SignatureCoversEveryPieceOfALargeManifest) {
    KeyPair k = GenerateKeyPair();
    Manifest big;
    big.package = "DefaultPackage";
    big.version = "1.4.20";
    big.bundles.push_back({"aa.bundle", 10, HashBytes("a")});
    for (int i = 0; i < 50'000; ++i)
        big.AddAsset("Assets/Art/Characters/" + std::to_string(i) + ".prefab", "", 0, AssetKind::Text);
    const std::string text = big.Serialize();
    // Guards the offsets used below: past 3 MiB, 2 * mib + 7 is a valid index and the text has
    // several edges between pieces.
    ASSERT_GT(text.size(), std::size_t(3) << 20);
    const std::string sig = Signed(text, k);
    EXPECT_EQ(VerifyAndParse(text, sig, k.publicKey, "DefaultPackage", "1.4.20")->assets.size(), big.assets.size());
    // Gives true just for a refusal that names the signature. A flipped bit may break the JSON as
    // well, and the signature still has to be the reason reported; an accepted text or another
    // reason gives false.
    auto refusedForItsSignature = [&](const std::string& bytes) {
        try {
            VerifyAndParse(bytes, sig, k.publicKey, "", "");
        } catch (const ManifestError& e) {
            return std::string(e.what()).find("signature does not verify") != std::string::npos;
        }
        return false;
    };
    const std::size_t mib = std::size_t(1) << 20;
    for (std::size_t at : {std::size_t(0), mib - 1, mib, 2 * mib + 7, text.size() - 1}) {
        std::string tampered = text;
        // Flipping the lowest bit is sure to change the byte and keeps the length: '{' would
        // become 'z'.
        tampered[at] ^= 1;
        EXPECT_TRUE(refusedForItsSignature(tampered)) << at;
    }
    EXPECT_TRUE(refusedForItsSignature(text.substr(0, mib)));
    // White space after the document is legal JSON, so the signature is what has to refuse this
    // text.
    EXPECT_TRUE(refusedForItsSignature(text + " "));
    // The same while the text is being written beside the parse and the hashing: verified as it
    // is, refused for a changed byte at a piece's edge.
    auto growing = [&](std::string bytes) {
        // The thread's lambda holds its own shared pointer, so the text lives until Fill returns.
        // Steps of 64 KiB make 16 publishes for each 1 MiB piece. Verification may begin before
        // the first of them, as nothing here waits for the writer to start.
        auto t = std::make_shared<TrickleText>(std::move(bytes), 64 * 1024);
        std::thread writer([t] { t->Fill(); });
        std::string outcome;
        try {
            outcome = std::to_string(VerifyAndParse(t, sig, k.publicKey, "DefaultPackage", "1.4.20")->assets.size());
        } catch (const ManifestError& e) {
            outcome = e.what();
        }
        writer.join();
        return outcome;
    };
    EXPECT_EQ(growing(text), std::to_string(big.assets.size()));
    for (std::size_t at : {mib - 1, text.size() - 1}) {
        std::string tampered = text;
        tampered[at] ^= 1;
        EXPECT_NE(growing(tampered).find("signature does not verify"), std::string::npos) << at;
    }
}

// Manifests that earlier builders signed (BLAKE2b-512 under "QVMF1") still verify, and only
// for their own bytes.
TEST(Manifest, SignaturesOfTheEarlierFormStillVerify) {
    KeyPair k = GenerateKeyPair();
    const std::string text = Sample().Serialize();
    // Builds the earlier message: the five characters of the prefix without a closing NUL, then an
    // unkeyed 64-byte digest, 69 bytes together. Signed cannot serve here, as it makes the current
    // form.
    auto legacySign = [&](const std::string& t) {
        std::array<unsigned char, 5 + 64> msg{};
        std::memcpy(msg.data(), "QVMF1", 5);
        crypto_generichash(msg.data() + 5, 64, reinterpret_cast<const unsigned char*>(t.data()), t.size(), nullptr, 0);
        Signature s{};
        crypto_sign_detached(s.data(), nullptr, msg.data(), msg.size(), k.secretKey.data());
        return ToHex(s);
    };
    EXPECT_EQ(VerifyAndParse(text, legacySign(text), k.publicKey, "DefaultPackage", "1.4.20")->assets.size(), 3u);
    std::string tampered = text;
    tampered[tampered.find("\"size\": 20")] = ' ';
    EXPECT_THROW(VerifyAndParse(tampered, legacySign(text), k.publicKey, "", ""), ManifestError);
    // A signature of the earlier form over the new digest is no signature at all.
    std::array<unsigned char, 5 + 32> msg{};
    std::memcpy(msg.data(), "QVMF1", 5);
    const ManifestHash d = ManifestDigest(text);
    // Gives a 37-byte message, 5 of prefix and 32 of digest. The key is right and each half is
    // genuine, so the refusal rests on the pairing.
    std::memcpy(msg.data() + 5, d.data(), 32);
    Signature s{};
    crypto_sign_detached(s.data(), nullptr, msg.data(), msg.size(), k.secretKey.data());
    EXPECT_THROW(VerifyAndParse(text, ToHex(s), k.publicKey, "", ""), ManifestError);
}

TEST(Manifest, KeysRoundTripThroughTheirSeed) {
    KeyPair k = GenerateKeyPair();
    KeyPair back = KeyPairFromSeedHex(SeedHex(k) + "\n");
    EXPECT_EQ(back.publicKey, k.publicKey);
    EXPECT_EQ(ParsePublicKey(ToHex(k.publicKey)), k.publicKey);
    EXPECT_THROW(ParsePublicKey("abc"), ManifestError);
    // Blanks around a key are trimmed; a NUL byte is not white space.
    EXPECT_EQ(ParsePublicKey(" \t" + ToHex(k.publicKey) + "\r\n"), k.publicKey);
    // The NUL is added through a counted string, since a literal "\0" would be taken as empty and
    // add nothing.
    EXPECT_THROW(ParsePublicKey(ToHex(k.publicKey) + std::string(1, '\0')), ManifestError);
    EXPECT_THROW(KeyPairFromSeedHex("xyz"), ManifestError);
}

TEST(Bundle, ReadsItsEntriesAndRefusesMalformedFiles) {
    // Entry E is present with no bytes, which has to stay distinct from an absent one: Get points
    // to an empty string for E and returns null for D, a name that sorts between B/c and E.
    std::string bytes = WriteBundle({{"A", AssetKind::Text, "alpha"}, {"B/c", AssetKind::Record, "{}"}, {"E", AssetKind::Text, ""}});
    BundleReader r(bytes);
    ASSERT_NE(r.Get("A"), nullptr);
    EXPECT_EQ(*r.Get("A"), "alpha");
    EXPECT_EQ(*r.Get("B/c"), "{}");
    EXPECT_EQ(*r.Get("E"), "");
    EXPECT_EQ(r.Get("D"), nullptr);
    EXPECT_THROW(BundleReader("QVBD"), ManifestError);
    EXPECT_THROW(BundleReader("XXXX" + bytes.substr(4)), ManifestError);
    // The cuts fall early in the file, a little further on and just before its last byte, so a
    // missing tail of any of these lengths has to be noticed.
    for (std::size_t cut : {std::size_t(13), std::size_t(20), bytes.size() - 1})
        EXPECT_THROW(BundleReader(bytes.substr(0, cut)), ManifestError) << cut;
    std::string huge = bytes;
    huge[8] = '\xff';   // count far beyond the file
    EXPECT_THROW(BundleReader(std::move(huge)), ManifestError);
}

// A hash or key written with upper-case or mixed-case digits reads as the same bytes.
TEST(Manifest, HexDigitsReadInEitherCase) {
    auto doc = [](const std::string& hash) {
        return "{\"format\":1,\"package\":\"P\",\"version\":\"1\",\"bundles\":[{\"name\":\"a.bundle\",\"size\":1,"
               "\"hash\":\"" + hash + "\"}],\"assets\":[{\"location\":\"L\",\"kind\":\"text\",\"bundle\":0}]}";
    };
    const Hash256 expected = HashBytes("a");
    const std::string lower = ToHex(expected);
    std::string upper = lower, mixed = lower;
    // The mixed text takes the upper-case digit at odd positions, so ab12cd would become aB12cD.
    // The cast to unsigned char is needed because toupper is undefined for other negative values
    // than EOF.
    for (std::size_t i = 0; i < upper.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
        if (i % 2) mixed[i] = upper[i];
    }
    // Needs at least one letter among the digits; with decimal digits alone the three texts would
    // be equal and the test would show nothing.
    ASSERT_NE(upper, lower);
    for (const auto& text : {lower, upper, mixed}) EXPECT_EQ(Manifest::Parse(doc(text)).bundles[0].hash, expected) << text;
    std::string notHex = lower;
    // The length stays at 64, so the refusal has to come from the digit itself.
    notHex[10] = 'g';
    EXPECT_THROW(Manifest::Parse(doc(notHex)), ManifestError);

    const KeyPair k = GenerateKeyPair();
    std::string keyText = ToHex(k.publicKey);
    for (auto& c : keyText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParsePublicKey(keyText), k.publicKey);
}
