// The manifest's JSON reader: a strict one-pass reader of the text, also of a text still being
// written, that fills and validates the model as it goes.
#include "assets/manifest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "assets/manifest_chars.h"
#include "core/utf8.h"

namespace assets {

using detail::kChars;

namespace {

AssetKind KindFromText(std::string_view s) {
    if (s == "record") return AssetKind::Record;
    if (s == "text") return AssetKind::Text;
    if (s == "scene") return AssetKind::Scene;
    throw ManifestError(fmt::format("manifest: unknown asset kind \"{}\"", s));
}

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
            const std::uint8_t d = kChars.hex[static_cast<unsigned char>(p_[i])];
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

}  // namespace assets
