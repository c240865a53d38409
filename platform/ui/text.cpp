/*
 * Turns UTF-8 text into textured quads in a draw list. Run does the work for both DrawText and
 * MeasureText: it decodes the text, breaks it into lines, then looks up each character in a
 * FontAtlas, which renders it with FreeType on first use and keeps it in shared texture pages. The
 * decoded text and lines live in one static Scratch, so text work must stay on one thread and must
 * not nest. In a frame, BeginFrame comes before the first text, since it may empty the atlas, and
 * ApplyPending after the last, so that new glyph pixels reach the textures before they are drawn.
 */
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/log.h"

namespace ui {

namespace {

constexpr int kPad = 1;   // free pixels around each glyph, so filtering never reaches a neighbour
// White even where transparent: filtering at a glyph's edge then blends alpha alone and brings in
// no dark fringe.
constexpr engine::Color32 kBlank{255, 255, 255, 0};

FT_Library Library() {
    // One library for the process; FreeType's faces are not shared between threads here.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        // A null library is not fatal here: the FontAtlas constructor then counts each path as
        // missing and reports it in its error text.
        if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
        return l;
    }();
    return library;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Code points of a UTF-8 text; an invalid byte becomes U+FFFD.
void Decode(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length; 0 marks a stray continuation byte or an
        // impossible lead. For E4 B8 AD, E4 >> 4 is 14, so the length is 3, and the payload bits
        // build up as 0x4, 0x138, 0x4E2D.
        const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cb = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cb >> 6) != 2) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        out.push_back(ok ? c : 0xFFFD);
        // After a bad sequence only the lead byte is skipped, so a good character right behind it
        // survives: C3 41 gives U+FFFD and then 'A'.
        i += ok ? static_cast<std::size_t>(len) : 1;
    }
}

// Ideographs, kana, hangul and their punctuation: a line may break before or after each.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// A half-open range of indices into Scratch::text. The newline or the one space that ended the
// line is outside it; further spaces before that one still count in the width.
struct Line {
    std::size_t begin, end;
    float width;
};

struct Scratch {
    std::vector<char32_t> text;
    std::vector<Line> lines;
};

Scratch& Work() {
    static Scratch scratch;   // main thread only; reused so a steady frame allocates nothing
    return scratch;
}

// The upper limit matches the clamps in Metrics and GetGlyph, so layout, line height and glyphs
// agree on one size. 0 stays 0 here, which Run takes as nothing to draw.
int PixelSizeOf(const TextStyle& style) { return std::clamp(style.pixelSize, 0, 256); }

// Breaks the decoded text into lines.
void Layout(FontAtlas& atlas, const std::vector<char32_t>& text, float width, const TextStyle& style, std::vector<Line>& lines) {
    lines.clear();
    const int px = PixelSizeOf(style);
    const bool wrap = style.wrap && width > 0;
    std::size_t start = 0;
    float lineWidth = 0;
    // The last place the line may end: the line ends at breakEnd (width breakWidth) and the
    // next begins at breakNext, where the current line had the width breakNextWidth.
    std::size_t breakEnd = 0, breakNext = 0;
    float breakWidth = 0, breakNextWidth = 0;
    bool canBreak = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == '\n') {
            lines.push_back({start, i, lineWidth});
            start = i + 1;
            lineWidth = 0;
            canBreak = false;
            continue;
        }
        const Glyph* g = atlas.GetGlyph(c, px);
        const float advance = g ? g->advance : 0.0f;
        // A space may hang over the edge without forcing a break. i > start keeps at least one
        // character on a line, so a width narrower than a glyph cannot produce empty lines.
        if (wrap && c != ' ' && i > start && lineWidth + advance > width) {
            if (IsCjk(c)) {   // a break before this character is as good as any earlier one
                breakEnd = breakNext = i;
                breakWidth = breakNextWidth = lineWidth;
                canBreak = true;
            }
            if (canBreak && breakNext > start) {
                lines.push_back({start, breakEnd, breakWidth});
                lineWidth -= breakNextWidth;
                start = breakNext;
            } else {
                // The line holds no break place, so a long word is cut right before this
                // character.
                lines.push_back({start, i, lineWidth});
                lineWidth = 0;
                start = i;
            }
            canBreak = false;
        }
        if (IsCjk(c) && i > start) {   // before a CJK character
            breakEnd = breakNext = i;
            breakWidth = breakNextWidth = lineWidth;
            canBreak = true;
        }
        lineWidth += advance;
        if (c == ' ') {
            breakEnd = i;
            breakNext = i + 1;
            // The break space is left out of the ended line's width, so right-aligned and centred
            // lines are not shifted by it, but breakNextWidth includes it because the next line
            // starts behind it.
            breakWidth = lineWidth - advance;
            breakNextWidth = lineWidth;
            canBreak = true;
        } else if (IsCjk(c)) {
            breakEnd = breakNext = i + 1;
            breakWidth = breakNextWidth = lineWidth;
            canBreak = true;
        }
    }
    // Runs for empty remainders too: "a\n" gives two lines, the second empty, and both count in
    // the text's height.
    lines.push_back({start, text.size(), lineWidth});
}

}  // namespace

// ----- faces -----
struct FontAtlas::Face {
    FT_Face face = nullptr;
    // The size last set on this face, 0 for none yet; GetGlyph compares it to avoid setting the
    // same size again.
    int pixelSize = 0;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

FontAtlas::FontAtlas(std::vector<std::string> fontPaths, int pageSize, int maxPages)
    : pageSize_(std::clamp(pageSize, 64, 4096)), maxPages_(std::max(1, maxPages)) {
    FT_Library library = Library();
    std::string missing;
    // The order of the paths is the order of preference: GetGlyph takes the first face that has a
    // character, and Metrics reads the first face alone.
    for (const auto& path : fontPaths) {
        FT_Face face = nullptr;
        if (!library || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
            missing += (missing.empty() ? "" : ", ") + path;
            continue;
        }
        // A collection: the face whose family ends with " SC" (simplified Chinese), if any.
        const FT_Long count = face->num_faces;
        // Stops as soon as the held face matches. Without a match, face 0 of the file stays in
        // use. Whichever face is given up is closed at once.
        for (FT_Long i = 1; i < count && !(face->family_name && EndsWith(face->family_name, " SC")); ++i) {
            FT_Face other = nullptr;
            if (FT_New_Face(library, path.c_str(), i, &other) != 0) continue;
            if (other->family_name && EndsWith(other->family_name, " SC")) {
                FT_Done_Face(face);
                face = other;
            } else {
                FT_Done_Face(other);
            }
        }
        // Metrics divides by units_per_EM, which has a meaning for scalable faces only, and
        // GetGlyph asks for arbitrary pixel sizes.
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            missing += (missing.empty() ? "" : ", ") + path + " (not a scalable font)";
            continue;
        }
        auto f = std::make_unique<Face>();
        f->face = face;
        faces_.push_back(std::move(f));
    }
    if (faces_.empty()) {
        error_ = "ui: no font could be opened (tried: " + (missing.empty() ? std::string("none given") : missing) +
                 "); text is not drawn. Install fonts-dejavu-core and fonts-noto-cjk, or name fonts in QUORV_FONTS";
    } else if (!missing.empty()) {
        error_ = "ui: fonts missing, their characters are drawn as boxes: " + missing;
    }
}

FontAtlas::~FontAtlas() = default;

bool FontAtlas::ok() const { return !faces_.empty(); }

std::vector<std::string> FontAtlas::DefaultFontPaths() {
    std::vector<std::string> paths;
    // A non-empty variable replaces the built-in list entirely. Items are separated by colons and
    // empty ones are skipped, so ":a::b" yields a and b.
    if (const char* env = std::getenv("QUORV_FONTS"); env && *env) {
        std::string_view list(env);
        while (!list.empty()) {
            const auto colon = list.find(':');
            const auto item = list.substr(0, colon);
            if (!item.empty()) paths.emplace_back(item);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
        return paths;
    }
    auto first = [](std::initializer_list<const char*> candidates) {
        for (const char* c : candidates) {
            std::error_code ec;
            if (std::filesystem::exists(c, ec)) return std::string(c);
        }
        // With no candidate present the first one is returned anyway, so that the constructor
        // fails to open it and its path shows up in the error text.
        return std::string(*candidates.begin());
    };
    paths.push_back(first({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf"}));
    paths.push_back(first({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc"}));
    return paths;
}

FontAtlas& FontAtlas::Default() {
    static FontAtlas* atlas = [] {
        auto* a = new FontAtlas(DefaultFontPaths());   // kept to the end: textures may be drawn late
        if (!a->error().empty()) {
            if (a->ok()) core::Log::Warning(a->error());
            else core::Log::Error(a->error());
        }
        return a;
    }();
    return *atlas;
}

// Taken from the first face even for characters drawn from another, so line spacing does not
// depend on the text. With 1000 units per em, ascender 800 and height 1200, size 16 gives 13 and
// 19.
FontMetrics FontAtlas::Metrics(int pixelSize) const {
    if (faces_.empty()) return {};
    const FT_Face f = faces_.front()->face;
    const float scale = static_cast<float>(std::clamp(pixelSize, 0, 256)) / static_cast<float>(f->units_per_EM);
    return {std::round(static_cast<float>(f->ascender) * scale), std::round(static_cast<float>(f->height) * scale)};
}

void FontAtlas::BeginFrame(std::int64_t frame) {
    // Repeated calls with the same frame number do nothing. The reset waits for a new frame
    // because quads already listed in this one still refer to the glyphs' places in the pages.
    if (frame == frame_) return;
    frame_ = frame;
    if (full_) Reset();
}

void FontAtlas::Reset() {
    // Glyph pointers handed out earlier become invalid here. The pages and their textures are kept
    // and refilled, so texture pointers stay good.
    glyphs_.clear();
    for (auto& p : pages_) {
        p.texture->Fill(kBlank);
        p.shelfY = p.shelfHeight = p.cursorX = 0;
        p.dirty = true;
    }
    current_ = 0;
    full_ = false;
    ++resets_;
}

void FontAtlas::ApplyPending() {
    for (auto& p : pages_) {
        if (!p.dirty) continue;
        p.texture->Apply();
        p.dirty = false;
    }
}

// Packs glyphs left to right on shelves stacked down a page. On a 64-pixel page, 10×12 glyphs go
// to x = 1, 12, 23, 34, 45; the sixth would need 55 + 11 > 64, so a new shelf starts at shelfY 13
// and it lands at x = 1, y = 14.
bool FontAtlas::Place(int width, int height, Page*& page, int& x, int& y) {
    // Refuses what even an empty page could not hold; otherwise the loop would use up every page
    // looking for room.
    if (width + kPad > pageSize_ || height + kPad > pageSize_) return false;
    while (true) {
        if (current_ >= pages_.size()) {
            if (static_cast<int>(pages_.size()) >= maxPages_) return false;
            Page p;
            p.texture = std::make_shared<engine::Texture2D>(pageSize_, pageSize_);
            p.texture->name = "FontAtlas" + std::to_string(pages_.size());
            p.texture->Fill(kBlank);
            p.dirty = true;
            pages_.push_back(std::move(p));
        }
        Page& p = pages_[current_];
        if (p.cursorX + width + kPad > pageSize_) {   // next shelf
            p.shelfY += p.shelfHeight;
            p.shelfHeight = 0;
            p.cursorX = 0;
        }
        if (p.shelfY + height + kPad <= pageSize_) {
            x = p.cursorX + kPad;
            y = p.shelfY + kPad;
            p.cursorX += width + kPad;
            p.shelfHeight = std::max(p.shelfHeight, height + kPad);
            page = &p;
            return true;
        }
        // A page once left is not tried again until Reset, even if a smaller glyph would still
        // fit.
        ++current_;
    }
}

// Returns null only without faces. Use the result before the next call: a glyph that found no room
// comes back in a static that the next such glyph overwrites.
const Glyph* FontAtlas::GetGlyph(char32_t character, int pixelSize) {
    if (faces_.empty()) return nullptr;
    pixelSize = std::clamp(pixelSize, 1, 256);
    // Size in the high half, code point in the low: 'A' at 16 pixels is 0x1000000041.
    const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 32) | static_cast<std::uint64_t>(character);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;

    Face* face = faces_.front().get();
    // Index 0 is a font's own missing-character glyph, so a character that no face has is drawn
    // with the first face's box.
    FT_UInt index = 0;
    for (auto& f : faces_) {
        if (FT_UInt i = FT_Get_Char_Index(f->face, character); i != 0) {
            face = f.get();
            index = i;
            break;
        }
    }
    Glyph glyph;
    // Stands in when the size cannot be set or the glyph not loaded, so the text still moves on.
    // That result is cached like any other.
    glyph.advance = static_cast<float>(pixelSize) * 0.5f;
    if (face->pixelSize != pixelSize && FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixelSize)) == 0)
        face->pixelSize = pixelSize;
    if (face->pixelSize == pixelSize && FT_Load_Glyph(face->face, index, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face->face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // FreeType counts advances in 1/64 pixel: 608 is 9.5 pixels.
        glyph.advance = static_cast<float>(slot->advance.x) / 64.0f;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
        // A space has an empty bitmap: it keeps a null page, and Run merely moves the pen.
        if (w > 0 && h > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            Page* page = nullptr;
            int x = 0, y = 0;
            if (!Place(w, h, page, x, y)) {
                // Tells a full atlas from a glyph too big for any page. The first is not cached,
                // so it is tried again after the reset; the second is cached without a picture, so
                // it does not cause a reset each frame.
                if (w + kPad <= pageSize_ && h + kPad <= pageSize_) {
                    // No room left this frame: drawn once the atlas has started over.
                    full_ = true;
                    static Glyph unplaced;
                    unplaced = glyph;
                    return &unplaced;
                }
            } else {
                engine::Texture2D& tex = *page->texture;
                const int size = pageSize_;
                for (int r = 0; r < h; ++r) {
                    // A negative pitch means the rows are stored bottom first, so the source row
                    // is counted from the end.
                    const unsigned char* row = bm.buffer + (bm.pitch >= 0 ? r * bm.pitch : (h - 1 - r) * -bm.pitch);
                    // Shelf positions count down from the top, texture rows up from the bottom.
                    // With size 64 and y = 1, the glyph's top row goes to texture row 62, whose
                    // upper edge is v0 = 63/64.
                    for (int c = 0; c < w; ++c) tex.SetPixel(x + c, size - 1 - (y + r), {255, 255, 255, row[c]});
                }
                page->dirty = true;
                glyph.width = w;
                glyph.height = h;
                glyph.page = page->texture.get();
                const float s = static_cast<float>(size);
                glyph.u0 = static_cast<float>(x) / s;
                glyph.u1 = static_cast<float>(x + w) / s;
                glyph.v0 = (s - static_cast<float>(y)) / s;
                glyph.v1 = (s - static_cast<float>(y + h)) / s;
            }
        }
    }
    return &glyphs_.emplace(key, glyph).first->second;
}

// ----- drawing -----
Clip Clip::Intersect(const Clip& o) const {
    // Clips that do not overlap give an inverted one (x1 < x0 or y1 < y0), which AddClipped treats
    // as empty.
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

void AddClipped(engine::DrawList2D& list, const engine::Texture2D* texture, float x, float y, float w, float h,
                float u0, float v0, float u1, float v1, engine::Color32 color, const Clip& clip) {
    // Written as !(w > 0) so that NaN is rejected too; the divisions below rely on it.
    if (!(w > 0) || !(h > 0) || color.a == 0) return;
    const float cx0 = std::max(x, clip.x0), cy0 = std::max(y, clip.y0);
    const float cx1 = std::min(x + w, clip.x1), cy1 = std::min(y + h, clip.y1);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    // Texture coordinates are cut in proportion to the quad: with x = 0, w = 10, u from 0 to 0.5
    // and a clip starting at 4, du is 0.05 and u starts at 0.2. A falling v works alike, as dv is
    // then negative.
    const float du = (u1 - u0) / w, dv = (v1 - v0) / h;
    list.AddImage(texture, cx0, cy0, cx1 - cx0, cy1 - cy0, u0 + (cx0 - x) * du, v0 + (cy0 - y) * dv,
                  u0 + (cx1 - x) * du, v0 + (cy1 - y) * dv, color);
}

namespace {

// A null list means measure only. The returned size covers the whole block, including lines the
// clip hides.
TextSize Run(engine::DrawList2D* list, FontAtlas& atlas, std::string_view text, float x, float y, float width,
             float height, const TextStyle& style, const Clip& clip) {
    TextSize size;
    const int px = PixelSizeOf(style);
    if (px < 1 || text.empty() || !atlas.ok()) return size;
    auto& work = Work();
    Decode(text, work.text);
    Layout(atlas, work.text, width, style, work.lines);
    const FontMetrics m = atlas.Metrics(px);
    size.lines = static_cast<int>(work.lines.size());
    size.height = m.lineHeight * static_cast<float>(size.lines);
    for (const auto& line : work.lines) size.width = std::max(size.width, line.width);
    if (!list || style.color.a == 0) return size;

    const float hx = HorizontalFraction(style.alignment), vy = VerticalFraction(style.alignment);
    // Text taller than the box makes the difference negative, so it spills out by the same
    // fraction; height itself cuts nothing off, only clip does.
    const float top = y + (height - size.height) * vy;
    for (std::size_t li = 0; li < work.lines.size(); ++li) {
        const Line& line = work.lines[li];
        const float lineTop = top + m.lineHeight * static_cast<float>(li);
        if (lineTop > clip.y1 || lineTop + m.lineHeight < clip.y0) continue;   // wholly outside
        const float baseline = std::round(lineTop + m.ascent);
        float pen = std::round(x + (width - line.width) * hx);
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Glyph* g = atlas.GetGlyph(work.text[i], px);
            if (!g) continue;
            if (g->page)
                AddClipped(*list, g->page, std::round(pen) + static_cast<float>(g->left), baseline - static_cast<float>(g->top),
                           static_cast<float>(g->width), static_cast<float>(g->height), g->u0, g->v0, g->u1, g->v1,
                           style.color, clip);
            // The pen keeps its fraction and only the drawn position is rounded, so errors do not
            // add up: advances of 9.5 from 0 draw at 0, 10 and 19.
            pen += g->advance;
        }
    }
    return size;
}

}  // namespace

TextSize DrawText(engine::DrawList2D& list, FontAtlas& atlas, std::string_view text, float x, float y, float width,
                  float height, const TextStyle& style, const Clip& clip) {
    return Run(&list, atlas, text, x, y, width, height, style, clip);
}

TextSize MeasureText(FontAtlas& atlas, std::string_view text, float width, const TextStyle& style) {
    // Layout looks up glyphs here too, so measuring also renders them into the atlas and can fill
    // it.
    return Run(nullptr, atlas, text, 0, 0, width, 0, style, Clip{});
}

engine::Color32 ToColor32(const Color& color) {
    auto channel = [](float v) {
        // Also turns NaN into 0. With both ends handled first, lround stays within a byte: 0.5
        // gives 127.5, rounded to 128.
        if (!(v > 0)) return std::uint8_t{0};
        if (v >= 1) return std::uint8_t{255};
        return static_cast<std::uint8_t>(std::lround(v * 255.0f));
    };
    return {channel(color[0]), channel(color[1]), channel(color[2]), channel(color[3])};
}

}  // namespace ui
