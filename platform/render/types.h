#pragma once
// Plain values of the render pipeline: small vector and matrix types, colours, the
// pipeline's event numbers, render-queue ranges, sorting flags, layer masks, pass inputs,
// clear flags, camera kinds, texture formats and render-texture descriptors.
//
// Numbers are the engine's own (event numbers, sorting flags, camera types, colour formats),
// because renderer data files and settings records carry them as integers.
// Nothing here knows the GPU API.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace render {

struct Vector2 { float x = 0, y = 0; };
struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vector4&) const = default;
};
// Linear RGBA, 0..1 a channel.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};

// Column-major 4x4 matrix (m[column * 4 + row]), as the shaders take it.
struct Matrix4x4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix4x4 Identity() { return {}; }
    static Matrix4x4 Translate(Vector3 t);
    static Matrix4x4 Scale(Vector3 s);
    // Euler angles in degrees, applied Z, then X, then Y (left-handed, y up, z forward).
    static Matrix4x4 Rotate(Vector3 eulerDegrees);
    static Matrix4x4 TRS(Vector3 position, Vector3 eulerDegrees, Vector3 scale);
    // Right-handed clip space of the GPU (z -1..1); the view looks down +z.
    static Matrix4x4 Perspective(float fovYDegrees, float aspect, float nearPlane, float farPlane);
    static Matrix4x4 Orthographic(float halfHeight, float aspect, float nearPlane, float farPlane);
    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector4 operator*(Vector4 v) const;
    Vector3 MultiplyPoint(Vector3 p) const;   // with the w divide
    Matrix4x4 Inverse() const;                 // affine and projective alike
};

// Where a pass runs in a camera's frame. Passes are ordered by this number (stable among
// equal numbers); any integer is allowed, these are the pipeline's named places.
struct RenderPassEvent {
    static constexpr int BeforeRendering = 0;
    static constexpr int BeforeRenderingShadows = 50;
    static constexpr int AfterRenderingShadows = 100;
    static constexpr int BeforeRenderingPrePasses = 150;
    static constexpr int AfterRenderingPrePasses = 200;
    static constexpr int BeforeRenderingOpaques = 250;
    static constexpr int AfterRenderingOpaques = 300;
    static constexpr int BeforeRenderingSkybox = 350;
    static constexpr int AfterRenderingSkybox = 400;
    static constexpr int BeforeRenderingTransparents = 450;
    static constexpr int AfterRenderingTransparents = 500;
    static constexpr int BeforeRenderingPostProcessing = 550;
    static constexpr int AfterRenderingPostProcessing = 600;
    static constexpr int AfterRendering = 1000;
};

// Inclusive range of render queues.
struct RenderQueueRange {
    int lowerBound = 0;
    int upperBound = 5000;
    static constexpr int minimumBound = 0;
    static constexpr int maximumBound = 5000;
    static RenderQueueRange all() { return {0, 5000}; }
    static RenderQueueRange opaque() { return {0, 2500}; }
    static RenderQueueRange transparent() { return {2501, 5000}; }
    bool Contains(int queue) const { return queue >= lowerBound && queue <= upperBound; }
    bool operator==(const RenderQueueRange&) const = default;
};

// Render queues of the built-in shaders.
struct RenderQueue {
    static constexpr int Background = 1000;
    static constexpr int Geometry = 2000;
    static constexpr int AlphaTest = 2450;
    static constexpr int Transparent = 3000;
    static constexpr int Overlay = 4000;
};

// Sort order of a draw (flags).
enum class SortingCriteria : std::int32_t {
    None = 0,
    SortingLayer = 1,
    RenderQueue = 2,
    BackToFront = 4,
    QuantizedFrontToBack = 8,
    OptimizeStateChanges = 16,
    CanvasOrder = 32,
    RendererPriority = 64,
    CommonOpaque = 59,
    CommonTransparent = 23,
};
constexpr SortingCriteria operator|(SortingCriteria a, SortingCriteria b) {
    return static_cast<SortingCriteria>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr bool HasFlag(SortingCriteria set, SortingCriteria flag) {
    return (static_cast<std::int32_t>(set) & static_cast<std::int32_t>(flag)) != 0;
}

// 32 object layers as bits; -1 is every layer. A scene object's layer is its bit number.
struct LayerMask {
    std::int32_t value = -1;
    static LayerMask FromInt(std::int32_t v) { return LayerMask{v}; }
    bool Contains(int layer) const {
        return layer >= 0 && layer < 32 && ((static_cast<std::uint32_t>(value) >> layer) & 1u) != 0;
    }
    bool operator==(const LayerMask&) const = default;
};

// Camera inputs a pass asks the pipeline for (flags).
enum class ScriptableRenderPassInput : std::int32_t { None = 0, Depth = 1, Normal = 2, Color = 4, Motion = 8 };
constexpr bool HasFlag(ScriptableRenderPassInput set, ScriptableRenderPassInput flag) {
    return (static_cast<std::int32_t>(set) & static_cast<std::int32_t>(flag)) != 0;
}

// What a pass's target is cleared of when it is bound (flags).
enum class ClearFlag : std::int32_t { None = 0, Color = 1, Depth = 2, Stencil = 4, DepthStencil = 6, All = 7 };
constexpr ClearFlag operator|(ClearFlag a, ClearFlag b) {
    return static_cast<ClearFlag>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr bool HasFlag(ClearFlag set, ClearFlag flag) {
    return (static_cast<std::int32_t>(set) & static_cast<std::int32_t>(flag)) != 0;
}

// Per-object data a draw asks for (flags); the built-in shaders need none of them.
enum class PerObjectData : std::int32_t { None = 0, LightProbe = 1, ReflectionProbes = 2, Lightmaps = 8, MotionVectors = 1024 };

enum class CameraType : std::int32_t { Game = 1, SceneView = 2, Preview = 4, Reflection = 16 };
enum class CameraRenderType : std::int32_t { Base = 0, Overlay = 1 };
enum class CameraClearFlags : std::int32_t { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

enum class FilterMode : std::int32_t { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode : std::int32_t { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

// Colour formats by the engine's numbers. The numbers below 64 are render-texture formats;
// 74 is the packed 32-bit float format (B10G11R11) of the graphics-format numbering.
enum class ColorFormat : std::int32_t {
    ARGB32 = 0,          // 8 bits a channel
    Depth = 1,           // no colour, depth only
    ARGBHalf = 2,
    Default = 7,         // ARGB32
    DefaultHDR = 9,      // ARGBHalf
    ARGBFloat = 11,
    RGHalf = 13,
    RFloat = 14,
    RHalf = 15,
    R8 = 16,
    RGB111110Float = 22,
    B10G11R11_UFloatPack32 = 74,
};
// True for the numbers above; a descriptor with another number is refused when allocated.
bool IsSupported(ColorFormat format);
// Bytes a pixel of that format takes on the GPU (0 for Depth).
int BytesPerPixel(ColorFormat format);
const char* ToString(ColorFormat format);

// What a render texture is made of.
struct RenderTextureDescriptor {
    int width = 0;
    int height = 0;
    ColorFormat colorFormat = ColorFormat::ARGB32;
    int depthBufferBits = 0;   // 0, 16, 24 or 32 (24 depth + 8 stencil)
    int msaaSamples = 1;       // 1, 2, 4 or 8
    bool useMipMap = false;

    RenderTextureDescriptor() = default;
    RenderTextureDescriptor(int w, int h, ColorFormat format = ColorFormat::ARGB32, int depthBits = 0)
        : width(w), height(h), colorFormat(format), depthBufferBits(depthBits) {}
    bool operator==(const RenderTextureDescriptor&) const = default;
};

// Sampling of a texture.
struct SamplerSettings {
    FilterMode filterMode = FilterMode::Point;
    TextureWrapMode wrapMode = TextureWrapMode::Repeat;
    int anisoLevel = 1;
    float mipMapBias = 0;
    bool operator==(const SamplerSettings&) const = default;
};

// Errors the pipeline's callers raise and the pipeline reports: a required argument that is
// missing (what() is the parameter's name, e.g. "cmd"), and a value outside its range.
struct ArgumentNullException : std::invalid_argument {
    explicit ArgumentNullException(const std::string& parameter) : std::invalid_argument(parameter), paramName(parameter) {}
    std::string paramName;
};
struct ArgumentOutOfRangeException : std::out_of_range {
    explicit ArgumentOutOfRangeException(const std::string& parameter, const std::string& message = "")
        : std::out_of_range(message.empty() ? parameter : parameter + ": " + message), paramName(parameter) {}
    std::string paramName;
};

}  // namespace render
