#include "assets/manifest.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {
// Byte classes for the two hot checks of a manifest: file-name characters and hex digits.
struct CharTables {
    bool fileName[256] = {};
    std::uint8_t hex[256];   // the digit's value, 0xff for any other byte
    constexpr CharTables() : hex() {
        for (int c = 0; c < 256; ++c) {
            fileName[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
            hex[c] = c >= '0' && c <= '9'   ? static_cast<std::uint8_t>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<std::uint8_t>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
                                            : 0xff;
        }
    }
};
constexpr CharTables kChars;
constexpr const std::uint8_t* kHexValue = kChars.hex;
}  // namespace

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

namespace {

// A strict JSON reader (RFC 8259, UTF-8) made for the manifest: one pass over the text,
// values read straight into the manifest. General parsers first build an index or a tape of
// the whole document, and for a manifest of 100k assets those buffers cost more in fresh
// pages than the parse itself, on every start-up.
class JsonCursor {
public:
    JsonCursor(const char* begin, const char* end) : begin_(begin), p_(begin), end_(end) {}
    // A text still being written: read up to the last line break that is final. JSON has line
    // breaks only between tokens, so no token is cut there, and every scan of a token ends
    // before such an end; only the search for the next token reaches it, and waits for more.
    explicit JsonCursor(GrowingText& text)
        : begin_(text.Bytes().data()), p_(begin_), end_(begin_), grow_(&text) {}

    [[noreturn]] void Fail(std::string_view what) const {
        throw ManifestError(fmt::format("manifest: malformed JSON: {} at byte {}", what, p_ - begin_));
    }

    // The next significant byte, or '\0' at the end (a NUL is never valid outside a string).
    char Peek() {
        for (;;) {
            while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
            if (p_ < end_) return *p_;
            if (!grow_ || !Grow()) return '\0';
        }
    }
    bool Consume(char c) {
        if (Peek() != c) return false;
        ++p_;
        return true;
    }
    void Expect(char c, const char* what) {
        if (!Consume(c)) Fail(what);
    }
    void ExpectEnd() {
        if (Peek() != '\0' || p_ != end_) Fail("text after the document");
    }

    // Calls field(key) for each member of an object; field reads the value. The key's view
    // lasts until the next key or string is read.
    template <class F>
    void Object(F&& field) {
        Expect('{', "expected an object");
        if (Consume('}')) return;
        do {
            if (Peek() != '"') Fail("expected a key");
            std::string_view key = String(keyScratch_);
            Expect(':', "expected ':'");
            field(key);
        } while (Consume(','));
        Expect('}', "expected ',' or '}'");
    }
    template <class F>
    void Array(F&& element) {
        Expect('[', "expected an array");
        if (Consume(']')) return;
        do element();
        while (Consume(','));
        Expect(']', "expected ',' or ']'");
    }

    // A string value: a view into the text, or into `scratch` when it holds escapes.
    std::string_view String(std::string& scratch) {
        if (Peek() != '"') Fail("expected a string");
        const char* start = ++p_;
        bool ascii = true;
        for (;;) {
            p_ = SkipPlain(p_, end_);
            if (p_ >= end_) Fail("unterminated string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                std::string_view s(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                if (!ascii && !core::utf8::IsValid(s)) Fail("invalid UTF-8 in a string");
                return s;
            }
            if (c == '\\') return Unescape(start, scratch);
            if (c < 0x20) Fail("control character in a string");
            ascii = false;
            ++p_;
        }
    }
    std::string_view String() { return String(valueScratch_); }

    // A number; `integral` when it has neither fraction nor exponent.
    struct Number {
        std::uint64_t magnitude = 0;
        bool negative = false, integral = true, overflow = false;
    };
    Number ReadNumber() {
        Number n;
        Peek();
        if (p_ < end_ && *p_ == '-') {
            n.negative = true;
            ++p_;
        }
        if (p_ >= end_ || !IsDigit(*p_)) Fail("malformed number");
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && IsDigit(*p_)) {
                const unsigned d = static_cast<unsigned>(*p_ - '0');
                if (n.magnitude > (UINT64_MAX - d) / 10) n.overflow = true;
                else n.magnitude = n.magnitude * 10 + d;
                ++p_;
            }
        }
        if (p_ < end_ && *p_ == '.') {
            n.integral = false;
            ++p_;
            Digits();
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            n.integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            Digits();
        }
        return n;
    }
    std::uint64_t Unsigned(const char* what) {
        Number n = ReadNumber();
        if (n.negative || !n.integral || n.overflow)
            throw ManifestError(fmt::format("manifest: {} is not an unsigned 64-bit integer", what));
        return n.magnitude;
    }

    // Any value, checked as strictly as the ones that are read.
    void Skip(int depth = 0) {
        if (depth > kMaxDepth) Fail("nested too deeply");
        switch (Peek()) {
            case '{': Object([&](std::string_view) { Skip(depth + 1); }); return;
            case '[': Array([&] { Skip(depth + 1); }); return;
            case '"': String(); return;
            case 't': Literal("true"); return;
            case 'f': Literal("false"); return;
            case 'n': Literal("null"); return;
            default: ReadNumber(); return;
        }
    }

private:
    static constexpr int kMaxDepth = 1024;
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Moves the end of a growing text on; false when the text's real end is reached.
    bool Grow() {
        const std::size_t size = grow_->Bytes().size();
        for (std::size_t have = static_cast<std::size_t>(end_ - begin_);;) {
            const std::size_t a = grow_->AwaitBeyond(have);
            if (a >= size) {
                end_ = begin_ + size;
                grow_ = nullptr;
                return p_ < end_;
            }
            if (const void* nl = ::memrchr(begin_ + have, '\n', a - have)) {
                end_ = static_cast<const char*>(nl) + 1;
                return true;
            }
            have = a;
        }
    }

    void Digits() {
        if (p_ >= end_ || !IsDigit(*p_)) Fail("malformed number");
        while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    void Literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            Fail("unknown literal");
        p_ += word.size();
    }

    // The first byte at or after p that ends a plain run of a string: '"', '\\', a control
    // character or a byte of a multi-byte sequence.
    static const char* SkipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Signed: bytes below 0x20 and bytes from 0x80 on both compare less than 0x20.
            const __m128i stop =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
            if (int mask = _mm_movemask_epi8(stop)) return p + __builtin_ctz(static_cast<unsigned>(mask));
            p += 16;
        }
#endif
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
            ++p;
        }
        return p;
    }

    unsigned Hex4() {
        if (end_ - p_ < 4) Fail("short \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t d = kHexValue[static_cast<unsigned char>(p_[i])];
            if (d > 15) Fail("malformed \\u escape");
            v = v << 4 | d;
        }
        p_ += 4;
        return v;
    }
    static void AppendUtf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The slow path of String: from `start` again, with the escapes decoded into `out`.
    std::string_view Unescape(const char* start, std::string& out) {
        out.clear();
        p_ = start;
        for (;;) {
            const char* run = p_;
            p_ = SkipPlain(p_, end_);
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ >= end_) Fail("unterminated string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                if (!core::utf8::IsValid(out)) Fail("invalid UTF-8 in a string");
                return out;
            }
            if (c < 0x20) Fail("control character in a string");
            if (c >= 0x80) {
                out += static_cast<char>(c);
                ++p_;
                continue;
            }
            // A backslash.
            if (end_ - p_ < 2) Fail("unterminated string");
            const char e = p_[1];
            p_ += 2;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    char32_t cp = Hex4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) Fail("lone low surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') Fail("lone high surrogate");
                        p_ += 2;
                        const char32_t low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) Fail("lone high surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default: Fail("unknown escape");
            }
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    GrowingText* grow_ = nullptr;   // while the text is still being written
    std::string keyScratch_, valueScratch_;
};

}  // namespace

std::size_t GrowingText::AwaitBeyond(std::size_t n) {
    std::size_t a = Available();
    if (a > n || a >= size_) return a;
    // A writer that was just handed the work is given a moment to begin (a waiting worker wakes
    // within tens of microseconds on an idle machine), then its work is done here.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
         !begun_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until;) {
    }
    Fill();
    while ((a = Available()) <= n && a < size_) available_.wait(a, std::memory_order_acquire);
    return a;
}

void GrowingText::Fill() {
    if (!begun_.exchange(true)) Write();
}

void GrowingText::Publish(std::size_t n) {
    available_.store(n, std::memory_order_release);
    available_.notify_all();
}

Manifest Manifest::Parse(std::string_view json, std::size_t) {
    JsonCursor in(json.data(), json.data() + json.size());
    return ParseFrom(in);
}

Manifest Manifest::Parse(GrowingText& json) {
    try {
        JsonCursor in(json);
        return ParseFrom(in);
    } catch (const ManifestError&) {
        // A malformed text is reported as it reads whole: one cut short fails earlier, or otherwise.
        for (std::size_t a; (a = json.Available()) < json.Bytes().size();) json.AwaitBeyond(a);
        return Parse(json.Bytes());
    }
}

template <class Cursor>
Manifest Manifest::ParseFrom(Cursor& in) {
    Manifest m;
    bool haveFormat = false;
    in.Object([&](std::string_view key) {
        if (key == "format") {
            JsonCursor::Number n = in.ReadNumber();
            if (n.negative || !n.integral || n.overflow || n.magnitude != 1)
                throw ManifestError("manifest: unsupported format");
            haveFormat = true;
        } else if (key == "package") {
            m.package = std::string(in.String());
        } else if (key == "version") {
            m.version = std::string(in.String());
        } else if (key == "bundles") {
            in.Array([&] {
                BundleInfo info;
                bool haveHash = false, haveName = false, haveSize = false;
                in.Object([&](std::string_view bk) {
                    if (bk == "name") {
                        info.name = std::string(in.String());
                        haveName = true;
                    } else if (bk == "size") {
                        info.size = in.Unsigned("a bundle size");
                        haveSize = true;
                    } else if (bk == "hash") {
                        std::string_view h = in.String();
                        if (h.size() != 64 || !ParseHex(h, info.hash.data(), 32))
                            throw ManifestError("manifest: malformed bundle hash");
                        haveHash = true;
                    } else {
                        in.Skip();
                    }
                });
                if (!haveName || !haveSize || !haveHash)
                    throw ManifestError("manifest: a bundle lacks its name, size or hash");
                if (!IsSafeFileName(info.name))
                    throw ManifestError(fmt::format("manifest: unsafe bundle file name \"{}\"", info.name));
                m.bundles.push_back(std::move(info));
            });
        } else if (key == "assets") {
            in.Array([&] {
                std::string_view location, type;
                AssetKind kind = AssetKind::Text;
                std::uint32_t bundle = 0;
                bool haveLoc = false, haveBundle = false;
                in.Object([&](std::string_view ak) {
                    if (ak == "location") {
                        location = m.Intern(in.String());
                        haveLoc = true;
                    } else if (ak == "kind") {
                        kind = KindFromText(in.String());
                    } else if (ak == "type") {
                        type = m.Intern(in.String());
                    } else if (ak == "bundle") {
                        std::uint64_t v = in.Unsigned("a bundle index");
                        if (v > 0xffffffffu) throw ManifestError("manifest: bundle index out of range");
                        bundle = static_cast<std::uint32_t>(v);
                        haveBundle = true;
                    } else {
                        in.Skip();
                    }
                });
                if (!haveLoc || !haveBundle || location.empty())
                    throw ManifestError("manifest: an asset lacks its location or bundle");
                m.assets.push_back({location, type, bundle, kind});
            });
        } else {
            in.Skip();
        }
    });
    in.ExpectEnd();
    if (!haveFormat) throw ManifestError("manifest: no format number");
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
    if (!m.BuildBundleIndex()) {
        std::unordered_set<std::string_view> names;
        for (const auto& b : m.bundles)
            if (!names.insert(b.name).second)
                throw ManifestError(fmt::format("manifest: bundle \"{}\" listed twice", b.name));
    }
    m.BuildLocationIndex();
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

// ----- crypto -----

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
