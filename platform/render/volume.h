#pragma once
// Volumes: per-camera values of effects, blended from the volumes in the scene.
//
// A volume component (a class derived from VolumeComponent, registered by type name) holds
// parameters, each with an override switch (created off) and a value. A volume profile is a
// list of components; a Volume (scene component "Volume") holds a profile, a priority and a
// weight (0..1). Only global volumes are blended (a volume with "isGlobal" false is ignored,
// with a warning at load).
//
// The blended stack of a camera (VolumeManager::instance().stack after Update) has one
// component of every registered type, reset to its defaults, then, for each enabled global
// volume in increasing priority (ties: creation order) with weight > 0, for each of its
// profile's components that is active, for each parameter whose override switch is on:
//   float (also clamped): lerp(stack value, volume value, weight)
//   int (also clamped):   stack value + (volume value - stack value) * weight, truncated
//   bool:                 the volume's value
// and the stack parameter's override switch turns on. Clamped parameters keep their value
// within their limits whenever it is set (from a file, by code or by blending).
// Scene file:
//   {"type": "Volume", "fields": {"isGlobal": true, "priority": 0, "weight": 1,
//    "profile": [{"type": "RadialBlurVolume", "active": true,
//                 "parameters": {"isEnabled": {"overrideState": true, "value": true},
//                                "blurRadius": {"overrideState": true, "value": 0.5}}}]}}
// A parameter written as a bare value ("blurRadius": 0.5) is overridden with that value.
// Main thread only.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace render {

class VolumeParameter {
public:
    virtual ~VolumeParameter() = default;
    bool overrideState = false;
    void Override(bool on = true) { overrideState = on; }
    // From a file: a bare value or {"overrideState": b, "value": v}. Throws
    // std::runtime_error for a value of the wrong kind.
    virtual void Read(const nlohmann::ordered_json& j) = 0;
    virtual void SetFrom(const VolumeParameter& other) = 0;           // value and switch
    virtual void Interp(const VolumeParameter& to, float weight) = 0; // blends the value only
};

template <class T>
class TypedParameter : public VolumeParameter {
public:
    explicit TypedParameter(T v, bool overridden = false) : value_(v) { overrideState = overridden; }
    T value() const { return value_; }
    virtual void SetValue(T v) { value_ = v; }
    operator T() const { return value_; }
    void Read(const nlohmann::ordered_json& j) override;
    void SetFrom(const VolumeParameter& other) override {
        auto& o = static_cast<const TypedParameter<T>&>(other);
        overrideState = o.overrideState;
        SetValue(o.value_);
    }
protected:
    T value_;
};

class BoolParameter final : public TypedParameter<bool> {
public:
    using TypedParameter<bool>::TypedParameter;
    void Interp(const VolumeParameter& to, float weight) override;
};
class FloatParameter : public TypedParameter<float> {
public:
    using TypedParameter<float>::TypedParameter;
    void Interp(const VolumeParameter& to, float weight) override;
};
class IntParameter : public TypedParameter<int> {
public:
    using TypedParameter<int>::TypedParameter;
    void Interp(const VolumeParameter& to, float weight) override;
};
class ClampedFloatParameter final : public FloatParameter {
public:
    ClampedFloatParameter(float v, float minimum, float maximum, bool overridden = false)
        : FloatParameter(std::clamp(v, minimum, maximum), overridden), min(minimum), max(maximum) {}
    void SetValue(float v) override { value_ = std::clamp(v, min, max); }
    const float min, max;
};
class ClampedIntParameter final : public IntParameter {
public:
    ClampedIntParameter(int v, int minimum, int maximum, bool overridden = false)
        : IntParameter(std::clamp(v, minimum, maximum), overridden), min(minimum), max(maximum) {}
    void SetValue(int v) override { value_ = std::clamp(v, min, max); }
    const int min, max;
};

class VolumeComponent {
public:
    virtual ~VolumeComponent() = default;
    // The component takes part in blending (the profile's switch).
    bool active = true;
    // Whether the effect should run with the blended values; the default is active.
    virtual bool IsActive() const { return active; }
    virtual bool IsTileCompatible() const { return true; }
    // Parameters by name, in declaration order; a derived class registers each of its
    // parameters in its constructor.
    const std::vector<std::pair<std::string, VolumeParameter*>>& parameters() const { return parameters_; }
    VolumeParameter* FindParameter(const std::string& name) const;
    // "Post-processing/Radial Blur": where an editor lists it.
    std::string displayName;
    // Reads {"active": b, "parameters": {...}}; unknown parameter names are ignored.
    void Read(const nlohmann::ordered_json& j);
protected:
    void AddParameter(std::string name, VolumeParameter& parameter) { parameters_.emplace_back(std::move(name), &parameter); }
private:
    std::vector<std::pair<std::string, VolumeParameter*>> parameters_;
};

struct VolumeComponentRegistry {
    using Factory = std::function<std::unique_ptr<VolumeComponent>()>;
    template <class T>
    static void Register(const std::string& typeName, const std::string& menuPath = "") {
        Register(typeName, typeid(T), [] { return std::unique_ptr<VolumeComponent>(new T()); }, menuPath);
    }
    static void Register(const std::string& typeName, std::type_index type, Factory make, const std::string& menuPath);
    static bool Has(const std::string& typeName);
    // Throws std::runtime_error "unknown volume component type: X".
    static std::unique_ptr<VolumeComponent> Create(const std::string& typeName);
    static std::string MenuPath(const std::string& typeName);
};

class VolumeProfile {
public:
    std::vector<std::unique_ptr<VolumeComponent>> components;
    template <class T> T* Get() const {
        for (auto& c : components) if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T> T* Add(bool overrides = false) {
        auto c = std::make_unique<T>();
        if (overrides) for (auto& p : c->parameters()) p.second->overrideState = true;
        T* raw = c.get();
        components.push_back(std::move(c));
        return raw;
    }
    // [{"type": .., "active": .., "parameters": {..}}]; throws std::runtime_error.
    void Read(const nlohmann::ordered_json& j);
};

class Volume : public engine::Component {
public:
    Volume();
    ~Volume() override;
    Volume(const Volume& other);
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void OnEnable() override;
    void OnDisable() override;

    bool isGlobal = true;
    float priority = 0;
    float weight = 1;
    std::shared_ptr<VolumeProfile> profile = std::make_shared<VolumeProfile>();
    std::uint64_t order = 0;   // creation order, for ties of priority
};

class VolumeStack {
public:
    template <class T> T* GetComponent() const {
        for (auto& c : components_) if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<VolumeComponent>>& components() const { return components_; }
private:
    friend class VolumeManager;
    std::vector<std::unique_ptr<VolumeComponent>> components_;
    std::vector<std::unique_ptr<VolumeComponent>> defaults_;
};

class VolumeManager {
public:
    static VolumeManager& instance();
    // The stack of the camera being rendered (blended by the pipeline before its passes).
    VolumeStack& stack() { return stack_; }
    // Blends the stack from the scene's volumes (see above). Allocates only when the set of
    // registered component types changed.
    void Update();
private:
    VolumeStack stack_;
    std::size_t typesSeen_ = 0;
};

}  // namespace render
