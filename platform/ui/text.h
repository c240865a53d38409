#pragma once
// Text for the UI pass: a font atlas that rasterises glyphs on the CPU (FreeType) into
// textures made by code, and the layout of a text into glyph quads of a draw list.
//
// Fonts: a chain of faces; a character comes from the first face that has it (else the
// first face's missing-glyph box). The default chain is a Latin face (DejaVu Sans) and a CJK
// face (Noto Sans CJK SC) for the Chinese texts, looked up at run time in Debian's font
// folders; QUORV_FONTS (paths separated by ":") replaces that list. A font that cannot be
// opened is logged once as an error naming the paths tried, and text is then not drawn.
//
// Glyphs are added on demand, keyed by character and pixel size, onto pages of pageSize²
// pixels (white, the coverage in alpha; row 0 the bottom row). A page is applied (uploaded)
// once per frame at most, when glyphs were added (ApplyPending). When the pages allowed are
// full, the glyphs that do not fit are not drawn in that frame, and the atlas starts over at
// the next BeginFrame; in steady state nothing is allocated.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/graphics.h"
#include "ui/widgets.h"

namespace ui {

struct Glyph {
    float advance = 0;            // pixels to the next pen position
    int left = 0, top = 0;        // bitmap offset from the pen: right, and up from the baseline
    int width = 0, height = 0;    // bitmap size; 0 for blanks
    const engine::Texture2D* page = nullptr;   // null when nothing is drawn
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;      // top left, bottom right (v = 0 the bottom row)
};

struct FontMetrics {
    float ascent = 0;       // baseline below the line's top
    float lineHeight = 0;   // baseline to baseline
};

class FontAtlas {
public:
    // fontPaths: the face chain. A collection file (.ttc) takes its face whose family name
    // ends with " SC" when it has one, else its first face.
    explicit FontAtlas(std::vector<std::string> fontPaths, int pageSize = 1024, int maxPages = 8);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // The process's atlas with the default chain (see above).
    static FontAtlas& Default();
    static std::vector<std::string> DefaultFontPaths();

    // False when no face could be opened; error() says which paths were tried.
    bool ok() const;
    const std::string& error() const { return error_; }

    // The glyph at that pixel size (1..256), rasterised on first use. Null only when the
    // atlas has no face.
    const Glyph* GetGlyph(char32_t character, int pixelSize);
    FontMetrics Metrics(int pixelSize) const;

    // Starts a frame (engine::Time::frameCount()): at its first call for a frame, a full atlas
    // starts over (pages cleared, glyphs forgotten). Every producer that draws text calls it
    // before its first glyph, so a start-over never comes between two producers of a frame.
    void BeginFrame(std::int64_t frame);
    // Applies the pages that got glyphs since the last call.
    void ApplyPending();

    std::size_t glyphCount() const { return glyphs_.size(); }
    std::size_t pageCount() const { return pages_.size(); }
    const engine::Texture2D* page(std::size_t i) const { return pages_[i].texture.get(); }
    std::uint64_t resets() const { return resets_; }

private:
    struct Face;
    struct Page {
        std::shared_ptr<engine::Texture2D> texture;
        int shelfY = 0, shelfHeight = 0, cursorX = 0;
        bool dirty = false;
    };
    bool Place(int width, int height, Page*& page, int& x, int& y);
    void Reset();

    std::vector<std::unique_ptr<Face>> faces_;
    std::unordered_map<std::uint64_t, Glyph> glyphs_;
    std::vector<Page> pages_;
    std::size_t current_ = 0;   // the page being filled
    int pageSize_, maxPages_;
    bool full_ = false;
    std::int64_t frame_ = -1;
    std::uint64_t resets_ = 0;
    std::string error_;
    std::vector<unsigned char> scratch_;
};

// How a text is laid out in its rectangle.
struct TextStyle {
    int pixelSize = 14;
    engine::Color32 color{255, 255, 255, 255};
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;   // only when the rectangle has a width
};

// A clip rectangle in screen pixels (x0, y0 top left; x1, y1 bottom right).
struct Clip {
    float x0 = -1e30f, y0 = -1e30f, x1 = 1e30f, y1 = 1e30f;
    Clip Intersect(const Clip& o) const;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// A rectangle (textured when texture is not null) cut to the clip, its texture coordinates
// cut with it; nothing when nothing is left.
void AddClipped(engine::DrawList2D& list, const engine::Texture2D* texture, float x, float y, float w, float h,
                float u0, float v0, float u1, float v1, engine::Color32 color, const Clip& clip);

// Lays the UTF-8 text out in the rectangle (screen pixels) and adds its glyph quads, cut to
// the clip. Lines break at "\n" and, with wrap and a width above 0, before a word (or a CJK
// character) that would pass the right edge; a word wider than the line is broken where it
// passes. Lines are aligned inside the rectangle; what does not fit its height runs over it.
// Returns the size of the laid-out block.
struct TextSize {
    float width = 0, height = 0;
    int lines = 0;
};
TextSize DrawText(engine::DrawList2D& list, FontAtlas& atlas, std::string_view text, float x, float y, float width,
                  float height, const TextStyle& style, const Clip& clip = {});
// The same layout, measured only.
TextSize MeasureText(FontAtlas& atlas, std::string_view text, float width, const TextStyle& style);

engine::Color32 ToColor32(const Color& color);

}  // namespace ui
