/*
 * Builds the transform and projection matrices, multiplies and inverts them, and answers a few
 * questions about colour formats through plain switches. A matrix is stored column by column, so
 * the element at a row and column is m[column * 4 + row], and vectors are columns multiplied from
 * the right. The builders start from a default-constructed matrix, which is the identity, and
 * overwrite the elements that differ. Products therefore read right to left: the rightmost matrix
 * reaches the point first.
 */
#include <cmath>
#include <cstring>

#include "render/types.h"

namespace render {

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
}

// Elements 12 to 14 are the top of the fourth column, which is multiplied by w: a point with w 1
// moves, a direction with w 0 does not.
Matrix4x4 Matrix4x4::Translate(Vector3 t) {
    Matrix4x4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Matrix4x4 Matrix4x4::Scale(Vector3 s) {
    Matrix4x4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

// Takes Euler angles in degrees. A yaw of 90 gives ry a third column of (1, 0, 0), so +z turns to
// +x; a pitch of 90 turns +y to +z.
Matrix4x4 Matrix4x4::Rotate(Vector3 e) {
    const float x = e.x * kDegToRad, y = e.y * kDegToRad, z = e.z * kDegToRad;
    Matrix4x4 rx, ry, rz;
    rx.m[5] = std::cos(x); rx.m[6] = std::sin(x); rx.m[9] = -std::sin(x); rx.m[10] = std::cos(x);
    ry.m[0] = std::cos(y); ry.m[2] = -std::sin(y); ry.m[8] = std::sin(y); ry.m[10] = std::cos(y);
    rz.m[0] = std::cos(z); rz.m[1] = std::sin(z); rz.m[4] = -std::sin(z); rz.m[5] = std::cos(z);
    // Z first, then X, then Y.
    return ry * rx * rz;
}

// A point is scaled, then turned, then moved, so the position itself is not scaled. With position
// x 5, scale 2 and no rotation, local x 1 lands at 2 + 5 = 7.
Matrix4x4 Matrix4x4::TRS(Vector3 position, Vector3 eulerDegrees, Vector3 scale) {
    return Translate(position) * Rotate(eulerDegrees) * Scale(scale);
}

// Needs f different from n, a non-zero aspect and a field of view above 0. With n 1 and f 3, m[10]
// is 2 and m[14] is -3: z 1 gives -1 / 1 = -1, and z 3 gives 3 / 3 = 1.
Matrix4x4 Matrix4x4::Perspective(float fovY, float aspect, float n, float f) {
    // The view looks down +z (left-handed view space); clip space is the GPU's (z -1..1).
    const float t = 1.0f / std::tan(fovY * kDegToRad * 0.5f);
    Matrix4x4 r;
    // The identity's 1 in m[15] has to go: with it, w would be z + 1 instead of z.
    std::memset(r.m, 0, sizeof r.m);
    r.m[0] = t / aspect;
    r.m[5] = t;
    r.m[10] = (f + n) / (f - n);
    // Puts the view depth into w, so the later division by w makes distant things smaller.
    r.m[11] = 1;
    r.m[14] = -2 * f * n / (f - n);
    return r;
}

Matrix4x4 Matrix4x4::Orthographic(float halfHeight, float aspect, float n, float f) {
    Matrix4x4 r;
    r.m[0] = 1.0f / (halfHeight * aspect);
    r.m[5] = 1.0f / halfHeight;
    r.m[10] = 2.0f / (f - n);
    r.m[14] = -(f + n) / (f - n);
    return r;
}

// The result applies o first and this matrix second. It is built in a separate matrix, so neither
// operand changes while it is read.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * o.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
            m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
            m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    Vector4 r = (*this) * Vector4{p.x, p.y, p.z, 1};
    // A w of 0 has no finite point behind it; the coordinates are then returned undivided.
    const float w = r.w != 0 ? r.w : 1;
    return {r.x / w, r.y / w, r.z / w};
}

Matrix4x4 Matrix4x4::Inverse() const {
    // Cofactor expansion (general 4x4).
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // inv holds the transposed cofactors, so its first row times the first column of the matrix is
    // the determinant. Only a determinant of exactly 0 counts as singular below.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Matrix4x4 r;
    if (det == 0) return r;   // singular: identity, so a degenerate scale draws nothing odd
    det = 1.0f / det;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * det;
    return r;
}

bool IsSupported(ColorFormat f) {
    switch (f) {
        case ColorFormat::ARGB32: case ColorFormat::Depth: case ColorFormat::ARGBHalf: case ColorFormat::Default:
        case ColorFormat::DefaultHDR: case ColorFormat::ARGBFloat: case ColorFormat::RGHalf: case ColorFormat::RFloat:
        case ColorFormat::RHalf: case ColorFormat::R8: case ColorFormat::RGB111110Float:
        case ColorFormat::B10G11R11_UFloatPack32:
            return true;
    }
    return false;
}

// Depth yields 0, so a byte count built from this leaves depth out. For example, 1920 x 1080 in
// ARGBHalf is 2,073,600 * 8 = 16,588,800 bytes.
int BytesPerPixel(ColorFormat f) {
    switch (f) {
        case ColorFormat::ARGB32: case ColorFormat::Default: return 4;
        case ColorFormat::Depth: return 0;
        case ColorFormat::ARGBHalf: case ColorFormat::DefaultHDR: return 8;
        case ColorFormat::ARGBFloat: return 16;
        case ColorFormat::RGHalf: return 4;
        case ColorFormat::RFloat: return 4;
        case ColorFormat::RHalf: return 2;
        case ColorFormat::R8: return 1;
        case ColorFormat::RGB111110Float: case ColorFormat::B10G11R11_UFloatPack32: return 4;
    }
    return 4;
}

// Returns string literals, so the caller never frees them. Recorded GetTemporaryRT lines contain
// these names.
const char* ToString(ColorFormat f) {
    switch (f) {
        case ColorFormat::ARGB32: return "ARGB32";
        case ColorFormat::Depth: return "Depth";
        case ColorFormat::ARGBHalf: return "ARGBHalf";
        case ColorFormat::Default: return "Default";
        case ColorFormat::DefaultHDR: return "DefaultHDR";
        case ColorFormat::ARGBFloat: return "ARGBFloat";
        case ColorFormat::RGHalf: return "RGHalf";
        case ColorFormat::RFloat: return "RFloat";
        case ColorFormat::RHalf: return "RHalf";
        case ColorFormat::R8: return "R8";
        case ColorFormat::RGB111110Float: return "RGB111110Float";
        case ColorFormat::B10G11R11_UFloatPack32: return "B10G11R11_UFloatPack32";
    }
    return "unknown";
}

}  // namespace render
