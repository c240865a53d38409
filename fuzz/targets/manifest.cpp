// The package manifest: read from a copy, in place and while another thread is still writing
// it, written back and read again, and every asset found again by its location. What the
// reader takes is also JSON to a general parser.
#include <functional>
#include <optional>
#include <string>
#include <thread>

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

// The text made final a few bytes at a time by a thread of its own, as the client's reader
// fills the manifest's memory beside the parse.
class Trickle final : public assets::GrowingText {
public:
    Trickle(std::string_view text, std::size_t step) : GrowingText(text.data(), text.size()), step_(step) {}
private:
    void Write() override {
        const std::size_t size = Bytes().size();
        for (std::size_t n = step_; n < size; n += step_) Publish(n);
        Publish(size);
    }
    std::size_t step_;
};

std::string Outcome(const std::function<assets::Manifest()>& parse) {
    try {
        return parse().Serialize();
    } catch (const assets::ManifestError& e) {
        return std::string("refused: ") + e.what();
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
    // While it is written: the same manifest, or the same refusal at the same byte.
    Trickle growing(text, 1 + (size > 0 ? data[size - 1] : 0) % 97);
    std::thread writer([&] { growing.Fill(); });
    const std::string grown = Outcome([&] { return assets::Manifest::Parse(growing); });
    writer.join();
    FUZZ_CHECK(grown == Outcome([&] { return assets::Manifest::Parse(text); }),
               "a text read while it is written differs from the whole text");
    if (copied) {
        const std::optional<std::string> again = Read(*copied, 0);
        FUZZ_CHECK(again == copied, "a written manifest reads back differently");
    }
    return 0;
}
