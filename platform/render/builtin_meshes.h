#pragma once
// The built-in meshes (cube, sphere, quad, plane) and the blits' full-screen triangle, made on
// the CPU for the GL device to upload. Front faces wind clockwise seen from outside.
#include <cstdint>
#include <vector>

#include "render/components.h"

namespace render::gpu {

struct MeshData {
    std::vector<float> vertices;   // position 3, normal 3, uv 2
    std::vector<std::uint32_t> indices;
};

MeshData MakeMesh(BuiltinMesh kind);
// One triangle over the whole view: clip-space positions, uv 0..1 across the view.
MeshData BlitTriangle();

}  // namespace render::gpu
