#pragma once
// Scene components of the render layer, created from scene files through the registry
// (RegisterComponents) under these type names:
//   "Camera":       {"renderer": "ForwardRenderer" (renderer data name; "" the default),
//                    "cameraType": 1 game | 2 scene view | 4 preview | 16 reflection,
//                    "renderType": 0 base | 1 overlay, "stack": ["OverlayCameraObject", ..],
//                    "depth": 0 (base cameras render in increasing depth),
//                    "clearFlags": 1 skybox | 2 solid colour | 3 depth only | 4 nothing,
//                    "backgroundColor": [r, g, b, a], "fieldOfView": 60, "orthographic": false,
//                    "orthographicSize": 5, "nearClipPlane": 0.3, "farClipPlane": 1000,
//                    "cullingMask": -1, "msaaSamples": 1, "hdr": false,
//                    "rect": [x, y, w, h] (normalised viewport, 0 0 1 1),
//                    "position": [x, y, z], "rotation": [x, y, z] (Euler degrees)}
//   "MeshRenderer": {"mesh": "cube" | "sphere" | "quad" | "plane", "material": a material
//                    reference (see Material::FromJson), "renderQueue": -1 (the material's),
//                    "renderingLayerMask": 1, "motionVectors": false, "priority": 0,
//                    "sortingLayer": 0, "sortingOrder": 0,
//                    "position": [..], "rotation": [..], "scale": [1, 1, 1]}
//   "Light":        {"color": [1, 1, 1, 1], "intensity": 1, "rotation": [50, -30, 0]}
//                   (directional; the first enabled one is the main light)
//   "Volume":       see volume.h
// The object's layer (0..31) and tag come from the scene object. There is no transform
// hierarchy: position, rotation and scale are the component's own (world space).
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"
#include "render/shader.h"
#include "render/types.h"

namespace render {

enum class BuiltinMesh { Cube, Sphere, Quad, Plane };
// "cube", "sphere", "quad", "plane"; throws std::runtime_error for another name.
BuiltinMesh BuiltinMeshFromName(const std::string& name);
const char* ToString(BuiltinMesh mesh);

class Camera : public engine::Component {
public:
    Camera();
    ~Camera() override;
    Camera(const Camera&);
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void OnEnable() override;
    void OnDisable() override;

    std::string rendererName;
    CameraType cameraType = CameraType::Game;
    CameraRenderType renderType = CameraRenderType::Base;
    std::vector<std::string> stack;     // names of overlay camera objects, drawn after this one
    float depth = 0;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    float fieldOfView = 60;
    bool orthographic = false;
    float orthographicSize = 5;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    LayerMask cullingMask;
    int msaaSamples = 1;
    bool allowHDR = false;
    Vector4 rect{0, 0, 1, 1};
    Vector3 position{0, 1, -10};
    Vector3 rotation;

    // Matrices for a target of the given aspect.
    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix(float aspect) const;

    // Every enabled camera on an active object, in creation order.
    static const std::vector<Camera*>& allCameras();
};

class MeshRenderer : public engine::Component {
public:
    MeshRenderer();
    ~MeshRenderer() override;
    MeshRenderer(const MeshRenderer&);
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void OnEnable() override;
    void OnDisable() override;

    BuiltinMesh mesh = BuiltinMesh::Cube;
    MaterialPtr material;
    int renderQueue = -1;                 // -1: the material's
    std::uint32_t renderingLayerMask = 1;
    bool motionVectors = false;
    int rendererPriority = 0;
    int sortingLayer = 0;
    int sortingOrder = 0;
    Vector3 position;
    Vector3 rotation;
    Vector3 scale{1, 1, 1};

    int layer() const;                    // the scene object's layer
    int effectiveRenderQueue() const;     // renderQueue, else the material's, else 2000
    Matrix4x4 localToWorldMatrix() const;
    // World-space bounding sphere (centre, radius) for culling and distance sorting.
    Vector4 boundingSphere() const;

    // Every enabled renderer on an active object, in creation order.
    static const std::vector<MeshRenderer*>& allRenderers();
};

class Light : public engine::Component {
public:
    Light();
    ~Light() override;
    Light(const Light&);
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void OnEnable() override;
    void OnDisable() override;

    Color color{1, 1, 1, 1};
    float intensity = 1;
    Vector3 rotation{50, -30, 0};
    // Unit vector towards the light.
    Vector3 directionToLight() const;

    static Light* mainLight();
};

// Registers "Camera", "MeshRenderer", "Light" and "Volume" with the component registry.
// Idempotent.
void RegisterComponents();

}  // namespace render
