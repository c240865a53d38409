#pragma once
// The packing of "_CameraDepthNormalsTexture" (shader "Hidden/Internal-DepthNormalsTexture"
// and the "DepthNormals" passes of the built-in shaders), 8 bits a channel:
//   rg: the view-space normal n, turned to face the viewer on +z (n' = (n.x, n.y, -n.z),
//       the view looks down +z), stereographically projected: rg = n'.xy / (n'.z + 1) /
//       1.7777 * 0.5 + 0.5. Decoding: m = (rg * 2 - 1) * 1.7777; g = 2 / (m.m + 1);
//       n'.xy = g * m, n'.z = g - 1.
//   ba: the linear view depth over the far plane, d in 0..1 (held below 1), as two 8-bit
//       digits: (b, a) = fract((1, 255) * d), b -= a / 255. Decoding: d = b + a / 255.
// Where nothing was drawn the texture holds its clear colour (0, 0, 0, 1).
// The same decoding in GLSL, for shaders that read the texture:
//   vec3 DecodeViewNormal(vec4 e) { vec2 m = (e.xy * 2.0 - 1.0) * 1.7777; float g = 2.0 / (dot(m, m) + 1.0);
//                                   vec3 n = vec3(g * m, g - 1.0); return vec3(n.xy, -n.z); }
//   float DecodeDepth01(vec4 e) { return dot(e.zw, vec2(1.0, 1.0 / 255.0)); }
#include <algorithm>
#include <cmath>

#include "engine/graphics.h"
#include "render/types.h"

namespace render {

struct DepthNormal {
    Vector3 normal;   // view space, unit length
    float depth01 = 0;
};

inline DepthNormal DecodeDepthNormal(engine::Color32 c) {
    const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f, a = c.a / 255.0f;
    const float mx = (r * 2 - 1) * 1.7777f, my = (g * 2 - 1) * 1.7777f;
    const float k = 2.0f / (mx * mx + my * my + 1.0f);
    return {{k * mx, k * my, -(k - 1.0f)}, b + a / 255.0f};
}

inline engine::Color32 EncodeDepthNormal(Vector3 normal, float depth01) {
    const float len = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    const float nx = normal.x / len, ny = normal.y / len, nz = -normal.z / len;
    const float ex = nx / (nz + 1.0f) / 1.7777f * 0.5f + 0.5f, ey = ny / (nz + 1.0f) / 1.7777f * 0.5f + 0.5f;
    const float d = std::clamp(depth01, 0.0f, 0.9999f);
    float b = d - std::floor(d), a = d * 255.0f - std::floor(d * 255.0f);
    b -= a / 255.0f;
    auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {q(ex), q(ey), q(b), q(a)};
}

}  // namespace render
