/*
 * Turns JSON scene fields into camera, mesh renderer and light components, and tracks which of
 * them are enabled. OnEnable puts a component's raw pointer into a static list for its type, and
 * OnDisable or the destructor takes it out; the lists own nothing. allCameras, allRenderers and
 * mainLight read those lists directly, so their order is the order of enabling. ReadFields goes
 * through small typed readers that keep the current value when a key is absent and throw
 * std::runtime_error when its type is wrong. The matrix, bounds and direction methods compute
 * their results from the public fields on each call and cache nothing.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/scene.h"
#include "render/components.h"
#include "render/volume.h"

namespace render {

namespace {

// Appends only when absent, so enabling twice still leaves one entry. A component that is disabled
// and enabled again goes to the back of the list, not to its former place.
template <class T>
void AddTo(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}
// Does nothing when the item is absent, which lets a destructor call it after OnDisable already
// has. The erase keeps the order of the rest but shifts them, so a loop over the list must not
// disable or destroy components as it goes.
template <class T>
void RemoveFrom(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// Built on first call, so it does not depend on the order in which static objects of different
// source files are initialised.
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> list;
    return list;
}
std::vector<MeshRenderer*>& Renderers() {
    static std::vector<MeshRenderer*> list;
    return list;
}
std::vector<Light*>& Lights() {
    static std::vector<Light*> list;
    return list;
}

float Number(const nlohmann::ordered_json& j, const char* key, float fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) throw std::runtime_error(std::string(key) + " must be a number");
    return it->get<float>();
}
// Stricter than Number: a value written as 2.0 is a float to the JSON library and throws, while
// Number takes both 2 and 2.0.
int Integer(const nlohmann::ordered_json& j, const char* key, int fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number_integer()) throw std::runtime_error(std::string(key) + " must be an integer");
    return it->get<int>();
}
bool Boolean(const nlohmann::ordered_json& j, const char* key, bool fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_boolean()) throw std::runtime_error(std::string(key) + " must be true or false");
    return it->get<bool>();
}
// N comes from the caller's array, and the JSON array must have exactly that length. An absent key
// leaves out untouched, so callers fill it with the fallback first. A bad element throws after
// earlier ones were written; callers pass a local array, so the component's field keeps its old
// value.
template <std::size_t N>
void Floats(const nlohmann::ordered_json& j, const char* key, float (&out)[N]) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (!it->is_array() || it->size() != N) throw std::runtime_error(std::string(key) + " must be an array of " + std::to_string(N) + " numbers");
    for (std::size_t i = 0; i < N; ++i) {
        if (!(*it)[i].is_number()) throw std::runtime_error(std::string(key) + " must hold numbers");
        out[i] = (*it)[i].get<float>();
    }
}
Vector3 Vec3(const nlohmann::ordered_json& j, const char* key, Vector3 fallback) {
    float v[3] = {fallback.x, fallback.y, fallback.z};
    Floats(j, key, v);
    return {v[0], v[1], v[2]};
}
// Three numbers mean an opaque colour: [1, 0, 0] gives (1, 0, 0, 1), whatever alpha the fallback
// has. Everything else takes the four-number path, where an absent key returns the fallback and
// another length throws.
Color Col(const nlohmann::ordered_json& j, const char* key, Color fallback) {
    auto it = j.find(key);
    if (it != j.end() && it->is_array() && it->size() == 3) {
        float v[3] = {0, 0, 0};
        Floats(j, key, v);
        return {v[0], v[1], v[2], 1};
    }
    float v[4] = {fallback.r, fallback.g, fallback.b, fallback.a};
    Floats(j, key, v);
    return {v[0], v[1], v[2], v[3]};
}

}  // namespace

// The match is exact and case-sensitive, so "Cube" throws. The names must stay in step with
// ToString below.
BuiltinMesh BuiltinMeshFromName(const std::string& name) {
    if (name == "cube") return BuiltinMesh::Cube;
    if (name == "sphere") return BuiltinMesh::Sphere;
    if (name == "quad") return BuiltinMesh::Quad;
    if (name == "plane") return BuiltinMesh::Plane;
    throw std::runtime_error("unknown mesh '" + name + "' (cube, sphere, quad, plane)");
}

const char* ToString(BuiltinMesh mesh) {
    switch (mesh) {
        case BuiltinMesh::Cube: return "cube";
        case BuiltinMesh::Sphere: return "sphere";
        case BuiltinMesh::Quad: return "quad";
        case BuiltinMesh::Plane: return "plane";
    }
    return "?";
}

// ----- Camera -----

Camera::Camera() = default;
// A component destroyed while still enabled would otherwise leave a dangling pointer in the list.
Camera::~Camera() { RemoveFrom(Cameras(), this); }
// The fields are listed by hand, so a new field must be added here too or copies silently get its
// default. The copy is not in the camera list until its own OnEnable runs.
Camera::Camera(const Camera& o)
    : engine::Component(o), rendererName(o.rendererName), cameraType(o.cameraType), renderType(o.renderType),
      stack(o.stack), depth(o.depth), clearFlags(o.clearFlags), backgroundColor(o.backgroundColor),
      fieldOfView(o.fieldOfView), orthographic(o.orthographic), orthographicSize(o.orthographicSize),
      nearClipPlane(o.nearClipPlane), farClipPlane(o.farClipPlane), cullingMask(o.cullingMask),
      msaaSamples(o.msaaSamples), allowHDR(o.allowHDR), rect(o.rect), position(o.position), rotation(o.rotation) {}

// Fields are assigned one after another, so a throw part way leaves the earlier ones already
// changed.
void Camera::ReadFields(const nlohmann::ordered_json& f) {
    if (auto it = f.find("renderer"); it != f.end()) {
        if (!it->is_string()) throw std::runtime_error("renderer must be a text");
        rendererName = it->get<std::string>();
    }
    const int type = Integer(f, "cameraType", static_cast<int>(cameraType));
    if (type != 1 && type != 2 && type != 4 && type != 16) throw std::runtime_error("cameraType must be 1, 2, 4 or 16");
    cameraType = static_cast<CameraType>(type);
    const int rt = Integer(f, "renderType", static_cast<int>(renderType));
    if (rt != 0 && rt != 1) throw std::runtime_error("renderType must be 0 (base) or 1 (overlay)");
    renderType = static_cast<CameraRenderType>(rt);
    if (auto it = f.find("stack"); it != f.end()) {
        if (!it->is_array()) throw std::runtime_error("stack must be an array of object names");
        // A given stack replaces the old one, and an empty array empties it. The names are only
        // stored here, not looked up.
        stack.clear();
        for (auto& n : *it) {
            if (!n.is_string()) throw std::runtime_error("stack must be an array of object names");
            stack.push_back(n.get<std::string>());
        }
    }
    depth = Number(f, "depth", depth);
    const int cf = Integer(f, "clearFlags", static_cast<int>(clearFlags));
    if (cf < 1 || cf > 4) throw std::runtime_error("clearFlags must be 1 to 4");
    clearFlags = static_cast<CameraClearFlags>(cf);
    backgroundColor = Col(f, "backgroundColor", backgroundColor);
    fieldOfView = Number(f, "fieldOfView", fieldOfView);
    orthographic = Boolean(f, "orthographic", orthographic);
    orthographicSize = Number(f, "orthographicSize", orthographicSize);
    nearClipPlane = Number(f, "nearClipPlane", nearClipPlane);
    farClipPlane = Number(f, "farClipPlane", farClipPlane);
    // Checked once both planes are read, because either may be a kept value: giving only a near
    // plane of 1000 fails against the default far plane of 1000.
    if (!(nearClipPlane > 0) || !(farClipPlane > nearClipPlane)) throw std::runtime_error("clip planes must satisfy 0 < near < far");
    cullingMask.value = Integer(f, "cullingMask", cullingMask.value);
    msaaSamples = Integer(f, "msaaSamples", msaaSamples);
    if (msaaSamples != 1 && msaaSamples != 2 && msaaSamples != 4 && msaaSamples != 8)
        throw std::runtime_error("msaaSamples must be 1, 2, 4 or 8");
    allowHDR = Boolean(f, "hdr", allowHDR);
    float r[4] = {rect.x, rect.y, rect.z, rect.w};
    Floats(f, "rect", r);
    rect = {r[0], r[1], r[2], r[3]};
    position = Vec3(f, "position", position);
    rotation = Vec3(f, "rotation", rotation);
}

void Camera::OnEnable() { AddTo(Cameras(), this); }
void Camera::OnDisable() { RemoveFrom(Cameras(), this); }

// The inverse of the camera's own placement, rotation first and then translation. With no rotation
// and position (0, 1, -10), the world origin lands at (0, -1, 10).
Matrix4x4 Camera::worldToCameraMatrix() const {
    return (Matrix4x4::Translate(position) * Matrix4x4::Rotate(rotation)).Inverse();
}

// Only one of orthographicSize and fieldOfView has an effect, depending on orthographic.
Matrix4x4 Camera::projectionMatrix(float aspect) const {
    return orthographic ? Matrix4x4::Orthographic(orthographicSize, aspect, nearClipPlane, farClipPlane)
                        : Matrix4x4::Perspective(fieldOfView, aspect, nearClipPlane, farClipPlane);
}

const std::vector<Camera*>& Camera::allCameras() { return Cameras(); }

// ----- MeshRenderer -----

MeshRenderer::MeshRenderer() = default;
MeshRenderer::~MeshRenderer() { RemoveFrom(Renderers(), this); }
MeshRenderer::MeshRenderer(const MeshRenderer& o)
    : engine::Component(o), mesh(o.mesh), material(o.material), renderQueue(o.renderQueue),
      renderingLayerMask(o.renderingLayerMask), motionVectors(o.motionVectors), rendererPriority(o.rendererPriority),
      sortingLayer(o.sortingLayer), sortingOrder(o.sortingOrder), position(o.position), rotation(o.rotation),
      scale(o.scale) {}

void MeshRenderer::ReadFields(const nlohmann::ordered_json& f) {
    if (auto it = f.find("mesh"); it != f.end()) {
        if (!it->is_string()) throw std::runtime_error("mesh must be a text");
        mesh = BuiltinMeshFromName(it->get<std::string>());
    }
    if (auto it = f.find("material"); it != f.end()) material = Material::FromJson(*it);
    renderQueue = Integer(f, "renderQueue", renderQueue);
    if (renderQueue < -1 || renderQueue > 5000) throw std::runtime_error("renderQueue must be -1 or 0..5000");
    if (auto it = f.find("renderingLayerMask"); it != f.end()) {
        if (!it->is_number_integer()) throw std::runtime_error("renderingLayerMask must be an integer");
        // Read as 64 bits and cut to 32, so both -1 and 4294967295 set every bit.
        renderingLayerMask = static_cast<std::uint32_t>(it->get<std::int64_t>());
    }
    motionVectors = Boolean(f, "motionVectors", motionVectors);
    rendererPriority = Integer(f, "priority", rendererPriority);
    sortingLayer = Integer(f, "sortingLayer", sortingLayer);
    sortingOrder = Integer(f, "sortingOrder", sortingOrder);
    position = Vec3(f, "position", position);
    rotation = Vec3(f, "rotation", rotation);
    scale = Vec3(f, "scale", scale);
}

void MeshRenderer::OnEnable() { AddTo(Renderers(), this); }
void MeshRenderer::OnDisable() { RemoveFrom(Renderers(), this); }

// A renderer without a scene object counts as layer 0.
int MeshRenderer::layer() const { return gameObject() ? gameObject()->layer : 0; }

// Zero is a real queue here; only a negative value falls through to the material and then to
// Geometry.
int MeshRenderer::effectiveRenderQueue() const {
    if (renderQueue >= 0) return renderQueue;
    if (!IsNone(material)) return material->renderQueue();
    return RenderQueue::Geometry;
}

Matrix4x4 MeshRenderer::localToWorldMatrix() const { return Matrix4x4::TRS(position, rotation, scale); }

Vector4 MeshRenderer::boundingSphere() const {
    // Every built-in mesh fits in the unit cube around its origin (radius sqrt(3)/2); the
    // plane is 10 x 10.
    float radius = mesh == BuiltinMesh::Plane ? 7.0711f : 0.8661f;
    // The largest absolute scale keeps the sphere big enough on every axis, and mirrored scales
    // still give a positive radius. A cube scaled (1, -3, 2) gets 0.8661 * 3 = 2.5983. Rotation
    // can be left out because the sphere is centred on the mesh origin.
    radius *= std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
    return {position.x, position.y, position.z, radius};
}

const std::vector<MeshRenderer*>& MeshRenderer::allRenderers() { return Renderers(); }

// ----- Light -----

Light::Light() = default;
Light::~Light() { RemoveFrom(Lights(), this); }
Light::Light(const Light& o) : engine::Component(o), color(o.color), intensity(o.intensity), rotation(o.rotation) {}

void Light::ReadFields(const nlohmann::ordered_json& f) {
    color = Col(f, "color", color);
    intensity = Number(f, "intensity", intensity);
    rotation = Vec3(f, "rotation", rotation);
}

void Light::OnEnable() { AddTo(Lights(), this); }
void Light::OnDisable() { RemoveFrom(Lights(), this); }

Vector3 Light::directionToLight() const {
    // The light shines along its forward axis; shaders want the way back to it.
    const Matrix4x4 r = Matrix4x4::Rotate(rotation);
    // Elements 8 to 10 are the rotated forward axis. With no rotation that is (0, 0, 1), so the
    // result is (0, 0, -1).
    return {-r.m[8], -r.m[9], -r.m[10]};
}

// Null when no light is enabled, so callers must check. When the front light is disabled the next
// one takes over, and the first does not regain its place on being enabled again.
Light* Light::mainLight() { return Lights().empty() ? nullptr : Lights().front(); }

// Each name is tested first, so repeated calls do not register twice and a name already taken
// keeps its existing registration.
void RegisterComponents() {
    auto& registry = engine::ComponentRegistry::Instance();
    if (!registry.Has("Camera")) registry.Register<Camera>("Camera");
    if (!registry.Has("MeshRenderer")) registry.Register<MeshRenderer>("MeshRenderer");
    if (!registry.Has("Light")) registry.Register<Light>("Light");
    if (!registry.Has("Volume")) registry.Register<Volume>("Volume");
}

}  // namespace render
