/*
 * Builds vertex and index lists on the CPU, eight floats to a vertex. MakeMesh puts the flat
 * shapes together from AddFace rectangles and the sphere from a grid of rings and segments, then a
 * last pass over the triangles settles their winding from the stored normals. BlitTriangle stays
 * outside that pass and fixes its index order by hand. Nothing is kept between calls.
 */
#include "render/builtin_meshes.h"

#include <cmath>
#include <utility>

namespace render::gpu {

namespace {

// Appends a rectangle centred on c. n and up must be of unit length and at right angles, since
// right is up x (-n): n (0,0,-1) with up (0,1,0) gives right (1,0,0). If they were parallel, right
// would be zero and the face would collapse to a line.
void AddFace(MeshData& m, Vector3 c, Vector3 n, Vector3 up, float width, float height) {
    const Vector3 f{-n.x, -n.y, -n.z};
    const Vector3 r{up.y * f.z - up.z * f.y, up.z * f.x - up.x * f.z, up.x * f.y - up.y * f.x};
    // Read before the corners go in, so that the indices start at this face's own vertices: the
    // second face of the cube has base 4 and indices 4 5 6, 4 6 7.
    const auto base = static_cast<std::uint32_t>(m.vertices.size() / 8);
    const float su[4] = {-1, -1, 1, 1}, sv[4] = {-1, 1, 1, -1};
    for (int i = 0; i < 4; ++i) {
        const float a = su[i] * width * 0.5f, b = sv[i] * height * 0.5f;
        const float p[8] = {c.x + r.x * a + up.x * b, c.y + r.y * a + up.y * b, c.z + r.z * a + up.z * b,
                            n.x, n.y, n.z, (su[i] + 1) * 0.5f, (sv[i] + 1) * 0.5f};
        m.vertices.insert(m.vertices.end(), p, p + 8);
    }
    const std::uint32_t idx[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    m.indices.insert(m.indices.end(), idx, idx + 6);
}

}  // namespace

MeshData MakeMesh(BuiltinMesh kind) {
    MeshData m;
    switch (kind) {
        case BuiltinMesh::Cube:
            AddFace(m, {0, 0, -0.5f}, {0, 0, -1}, {0, 1, 0}, 1, 1);
            AddFace(m, {0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 1, 1);
            AddFace(m, {-0.5f, 0, 0}, {-1, 0, 0}, {0, 1, 0}, 1, 1);
            AddFace(m, {0.5f, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1);
            // The y axis is the normal here, so up has to lie along z.
            AddFace(m, {0, 0.5f, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1);
            AddFace(m, {0, -0.5f, 0}, {0, -1, 0}, {0, 0, -1}, 1, 1);
            break;
        case BuiltinMesh::Quad: AddFace(m, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1, 1); break;
        case BuiltinMesh::Plane: AddFace(m, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10, 10); break;
        case BuiltinMesh::Sphere: {
            const int rings = 16, segments = 24;
            for (int i = 0; i <= rings; ++i) {
                const float v = static_cast<float>(i) / rings;
                const float theta = v * 3.14159265f;
                // Runs to segments inclusive: the seam has two columns at one place, with u 0 and
                // u 1, so the texture does not run backwards over the last segment. That makes 17
                // * 25 = 425 vertices.
                for (int k = 0; k <= segments; ++k) {
                    const float u = static_cast<float>(k) / segments;
                    const float phi = u * 6.28318531f;
                    const float x = std::sin(theta) * std::cos(phi), y = -std::cos(theta), z = std::sin(theta) * std::sin(phi);
                    const float p[8] = {x * 0.5f, y * 0.5f, z * 0.5f, x, y, z, u, v};
                    m.vertices.insert(m.vertices.end(), p, p + 8);
                }
            }
            for (int i = 0; i < rings; ++i)
                for (int k = 0; k < segments; ++k) {
                    // A ring holds segments + 1 vertices, so for i = 1, k = 2 a is 27 and b, right
                    // above it, is 52.
                    const std::uint32_t a = i * (segments + 1) + k, b = a + segments + 1;
                    const std::uint32_t idx[6] = {a, b, b + 1, a, b + 1, a + 1};
                    m.indices.insert(m.indices.end(), idx, idx + 6);
                }
            break;
        }
    }
    // Front faces wind clockwise seen from outside: each triangle's geometric normal
    // (b - a) x (c - a) points along the outward normal; flip any that does not.
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        auto P = [&](std::uint32_t i) { return Vector3{m.vertices[i * 8], m.vertices[i * 8 + 1], m.vertices[i * 8 + 2]}; };
        auto N = [&](std::uint32_t i) { return Vector3{m.vertices[i * 8 + 3], m.vertices[i * 8 + 4], m.vertices[i * 8 + 5]}; };
        const Vector3 a = P(m.indices[t]), b = P(m.indices[t + 1]), c = P(m.indices[t + 2]);
        const Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        const Vector3 g{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const Vector3 n0 = N(m.indices[t]), n1 = N(m.indices[t + 1]), n2 = N(m.indices[t + 2]);
        // Only the sign matters, so nothing is normalised. The first cube triangle has e1 (0,1,0),
        // e2 (1,1,0) and g (0,0,-1); against the summed normals (0,0,-3) d is 3, and it stays as
        // it is.
        const float d = g.x * (n0.x + n1.x + n2.x) + g.y * (n0.y + n1.y + n2.y) + g.z * (n0.z + n1.z + n2.z);
        if (d < 0) std::swap(m.indices[t + 1], m.indices[t + 2]);
    }
    return m;
}

MeshData BlitTriangle() {
    MeshData blit;
    // Two corners reach out to 3 with uv 2, so the view's edge at 1 is halfway and gets uv 1. The
    // stored normal is +z while the winding below faces -z; MakeMesh's flip pass would reverse it.
    blit.vertices = {-1, -1, 0, 0, 0, 1, 0, 0, 3, -1, 0, 0, 0, 1, 2, 0, -1, 3, 0, 0, 0, 1, 0, 2};
    // Clockwise on the screen, the device's front face: a blit through a shader that culls back
    // faces (the default) still covers the target.
    blit.indices = {0, 2, 1};
    return blit;
}

}  // namespace render::gpu
