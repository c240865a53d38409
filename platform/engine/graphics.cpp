/*
 * Fills textures in memory, collects screen-space quads and keeps the ordered table of producers
 * that add those quads. BuildAll runs the producers into one DrawList2D, where AddImage writes
 * vertices, indices and commands that must stay in step. The producer table, the texture id
 * counter and the GraphicsInfo are single instances for the process.
 */
#include "engine/graphics.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

namespace engine {

namespace {
std::atomic<std::uint64_t> nextTextureId{1};
}

Texture2D::Texture2D(int width, int height) : width_(width), height_(height), id_(nextTextureId++) {
    // Checked before the casts below, where a negative size would turn into a huge pixel count.
    if (width < 1 || height < 1) throw std::invalid_argument("texture size below 1");
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color32{});
}

void Texture2D::SetPixel(int x, int y, Color32 color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // Rows lie one after another from row 0: in a texture 4 wide, (1, 2) is entry 2 * 4 + 1 = 9.
    pixels_[static_cast<std::size_t>(y) * width_ + x] = color;
}

Color32 Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Texture2D::SetPixels32(std::span<const Color32> pixels) {
    if (pixels.size() != pixels_.size()) throw std::invalid_argument("pixel count does not match the texture size");
    std::copy(pixels.begin(), pixels.end(), pixels_.begin());
}

void Texture2D::Fill(Color32 color) { std::fill(pixels_.begin(), pixels_.end(), color); }

void DrawList2D::AddImage(const Texture2D* texture, float x, float y, float w, float h,
                          float u0, float v0, float u1, float v1, Color32 tint) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back({x, y, u0, v0, tint});
    vertices.push_back({x + w, y, u1, v0, tint});
    vertices.push_back({x + w, y + h, u1, v1, tint});
    vertices.push_back({x, y + h, u0, v1, tint});
    const auto first = static_cast<std::uint32_t>(indices.size());
    // Two triangles share the diagonal from corner 0 to corner 2; a second rectangle has base 4
    // and adds 4, 5, 6, 4, 6, 7.
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
    // Two rectangles in a row with one texture give one command of 12 indices. A texture used
    // earlier but not last starts a new command, which keeps the drawing order.
    if (!commands.empty() && commands.back().texture == texture &&
        commands.back().firstIndex + commands.back().indexCount == first) {
        commands.back().indexCount += 6;
    } else {
        commands.push_back({texture, first, 6});
    }
}

void DrawList2D::AddRect(float x, float y, float w, float h, Color32 color) {
    AddImage(nullptr, x, y, w, h, 0, 0, 0, 0, color);
}

void DrawList2D::Clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
}

namespace {
struct ProducerEntry {
    int token;
    int order;
    ScreenSpaceProducers::Producer producer;
};
struct ProducerTable {
    int next = 1;
    std::vector<ProducerEntry> producers;   // by order, then token
};
ProducerTable& Producers() {
    static ProducerTable table;
    return table;
}
}  // namespace

int ScreenSpaceProducers::Add(Producer producer, int order) {
    auto& table = Producers();
    // Lands behind entries of equal order, which keeps registration order: another 100 added to 0,
    // 100, 200 goes in at index 2.
    auto at = std::upper_bound(table.producers.begin(), table.producers.end(), order,
                               [](int o, const ProducerEntry& e) { return o < e.order; });
    table.producers.insert(at, ProducerEntry{table.next, order, std::move(producer)});
    return table.next++;
}

void ScreenSpaceProducers::Remove(int token) {
    auto& list = Producers().producers;
    std::erase_if(list, [token](const auto& entry) { return entry.token == token; });
}

void ScreenSpaceProducers::BuildAll(DrawList2D& list, int screenWidth, int screenHeight) {
    // A producer may remove itself while it runs: iterate over a copy. The copy's storage is
    // kept from frame to frame (a nested build makes its own), so a frame allocates nothing.
    static std::vector<ProducerEntry> kept;
    static bool building = false;
    std::vector<ProducerEntry> nested;
    // The outer build is still iterating over kept, so a nested one must not reassign it.
    auto& snapshot = building ? nested : kept;
    const bool outer = !building;
    building = true;
    snapshot.assign(Producers().producers.begin(), Producers().producers.end());
    try {
        for (auto& entry : snapshot)
            if (entry.producer) entry.producer(list, screenWidth, screenHeight);
    } catch (...) {
        // Without this reset, one throwing producer would make later builds pass for nested ones.
        if (outer) building = false;
        snapshot.clear();
        throw;
    }
    if (outer) building = false;
    snapshot.clear();
}

GraphicsInfo& GraphicsInfo::Current() {
    static GraphicsInfo info;
    return info;
}

}  // namespace engine
