#pragma once
// What the render layer draws besides the cameras, and what it tells about the GPU:
//   - Texture2D: a texture made and filled by code (8-bit RGBA, no mipmaps, row 0 the bottom
//     row). Apply() publishes the pixels; the renderer uploads a texture again only when its
//     applied version changed.
//   - DrawList2D: screen-space triangles for the UI pass (pixels, origin at the top left,
//     y down), in drawing order; each command names the texture it samples (null: white).
//   - Screen-space producers: the UI and GUI layers add themselves; the render layer's UI
//     pass runs them in registration order after the cameras and draws what they added.
//   - GraphicsInfo: the GPU as the render backend found it (empty while none runs).
// Main thread only.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color32&) const = default;
};

// How a texture is sampled between its pixels.
enum class TextureFilter { Point, Bilinear };

class Texture2D {
public:
    Texture2D(int width, int height);   // transparent black; throws std::invalid_argument below 1
    int width() const { return width_; }
    int height() const { return height_; }
    std::string name;
    TextureFilter filterMode = TextureFilter::Bilinear;

    // x to the right, y up: (0, 0) is the bottom-left pixel. Outside the texture: ignored on
    // set, transparent black on get.
    void SetPixel(int x, int y, Color32 color);
    Color32 GetPixel(int x, int y) const;
    // Rows from the bottom up, width() * height() entries; a span of another size throws.
    void SetPixels32(std::span<const Color32> pixels);
    std::span<const Color32> GetPixels32() const { return pixels_; }
    void Fill(Color32 color);

    // Marks the current pixels as the ones to upload.
    void Apply() { ++appliedVersion_; }
    std::uint64_t appliedVersion() const { return appliedVersion_; }
    // Unique for the process's life, so a GPU cache can key by it.
    std::uint64_t id() const { return id_; }
private:
    int width_, height_;
    std::vector<Color32> pixels_;
    std::uint64_t appliedVersion_ = 0;
    std::uint64_t id_;
};

struct Vertex2D {
    float x = 0, y = 0;     // screen pixels, origin top left, y down
    float u = 0, v = 0;     // texture coordinates, v = 0 the texture's bottom row
    Color32 color{255, 255, 255, 255};   // multiplies the texture
};

struct DrawCommand2D {
    const Texture2D* texture = nullptr;  // null: plain colour
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

class DrawList2D {
public:
    std::vector<Vertex2D> vertices;
    std::vector<std::uint32_t> indices;   // triangles
    std::vector<DrawCommand2D> commands;

    // A filled rectangle; appended to the last command when it uses the same texture.
    void AddRect(float x, float y, float w, float h, Color32 color);
    // A textured rectangle with texture coordinates (u0, v0) top left to (u1, v1) bottom right.
    void AddImage(const Texture2D* texture, float x, float y, float w, float h,
                  float u0, float v0, float u1, float v1, Color32 tint = {255, 255, 255, 255});
    void Clear();
    bool empty() const { return indices.empty(); }
};

struct ScreenSpaceProducers {
    using Producer = std::function<void(DrawList2D& list, int screenWidth, int screenHeight)>;
    // Drawing order of the layers: a producer with a higher order draws over the ones with
    // a lower order; equal orders draw in registration order.
    static constexpr int kDefaultOrder = 0;
    static constexpr int kWidgetsOrder = 100;   // the retained-mode widgets
    static constexpr int kGuiOrder = 200;       // the immediate-mode GUI, over the widgets
    // Returns a token for Remove.
    static int Add(Producer producer, int order = kDefaultOrder);
    static void Remove(int token);
    // Runs every producer by order, then registration, into list (which it does not clear).
    static void BuildAll(DrawList2D& list, int screenWidth, int screenHeight);
};

struct GraphicsInfo {
    std::string deviceName;      // e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string deviceVendor;
    std::string deviceVersion;   // e.g. "OpenGL 4.5 (Core Profile) Mesa 22.3.6"
    int memoryMB = 0;            // 0 when the driver does not tell
    bool running = false;

    static GraphicsInfo& Current();
};

}  // namespace engine
