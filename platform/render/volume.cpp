/*
 * Reads volume parameters, components and profiles from JSON, keeps the table of component types
 * and the list of enabled volumes, and blends those volumes into the manager's stack. A type must
 * be registered before a profile naming it is read, because the profile creates its components
 * through that table. OnEnable lists a volume; OnDisable or the destructor takes it off. Update
 * resets the stack to its defaults, sorts the listed volumes and runs Interp for the overridden
 * parameters. The table and the list are shared statics without a lock.
 */
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/log.h"
#include "render/volume.h"

namespace render {

namespace {
// The primary template has no body, so a new parameter type needs its own specialisation here,
// ahead of the explicit instantiations below.
template <class T>
T ReadValue(const nlohmann::ordered_json& j);
template <>
bool ReadValue<bool>(const nlohmann::ordered_json& j) {
    if (!j.is_boolean()) throw std::runtime_error("a boolean parameter needs true or false");
    return j.get<bool>();
}
template <>
float ReadValue<float>(const nlohmann::ordered_json& j) {
    if (!j.is_number()) throw std::runtime_error("a float parameter needs a number");
    return j.get<float>();
}
template <>
int ReadValue<int>(const nlohmann::ordered_json& j) {
    if (!j.is_number_integer()) throw std::runtime_error("an integer parameter needs a whole number");
    return j.get<int>();
}

struct Registered {
    std::type_index type;
    VolumeComponentRegistry::Factory make;
    std::string menuPath;
};
std::map<std::string, Registered>& Types() {
    static std::map<std::string, Registered> types;
    return types;
}
std::vector<Volume*>& Volumes() {
    static std::vector<Volume*> list;
    return list;
}
std::uint64_t nextVolumeOrder = 1;
}  // namespace

template <class T>
void TypedParameter<T>::Read(const nlohmann::ordered_json& j) {
    // An object changes just the keys it holds, so {"value": 0.5} on a parameter whose switch is
    // off leaves it off.
    if (j.is_object()) {
        if (auto o = j.find("overrideState"); o != j.end()) {
            if (!o->is_boolean()) throw std::runtime_error("overrideState must be true or false");
            overrideState = o->get<bool>();
        }
        if (auto v = j.find("value"); v != j.end()) SetValue(ReadValue<T>(*v));
        return;
    }
    // The value goes first, so one of the wrong kind throws before the switch changes.
    SetValue(ReadValue<T>(j));
    overrideState = true;
}
template class TypedParameter<bool>;
template class TypedParameter<float>;
template class TypedParameter<int>;

void BoolParameter::Interp(const VolumeParameter& to, float weight) {
    // A bool has no halfway, so a weight of 0.1 takes the other value whole. The cast is
    // unchecked; Update compares the component types before it gets here.
    if (weight > 0) SetValue(static_cast<const BoolParameter&>(to).value());
}
void FloatParameter::Interp(const VolumeParameter& to, float weight) {
    const float b = static_cast<const FloatParameter&>(to).value();
    SetValue(value_ + (b - value_) * weight);
}
void IntParameter::Interp(const VolumeParameter& to, float weight) {
    const int b = static_cast<const IntParameter&>(to).value();
    // The cast truncates toward zero: 1 blended toward 4 at weight 0.5 gives 2.5, stored as 2.
    SetValue(static_cast<int>(static_cast<float>(value_) + static_cast<float>(b - value_) * weight));
}

VolumeParameter* VolumeComponent::FindParameter(const std::string& name) const {
    for (auto& [n, p] : parameters_)
        if (n == name) return p;
    return nullptr;
}

void VolumeComponent::Read(const nlohmann::ordered_json& j) {
    if (!j.is_object()) throw std::runtime_error("a volume component must be an object");
    if (auto a = j.find("active"); a != j.end()) {
        if (!a->is_boolean()) throw std::runtime_error("active must be true or false");
        active = a->get<bool>();
    }
    if (auto ps = j.find("parameters"); ps != j.end()) {
        if (!ps->is_object()) throw std::runtime_error("parameters must be an object");
        for (auto& [name, value] : ps->items()) {
            VolumeParameter* p = FindParameter(name);
            if (!p) continue;
            try {
                p->Read(value);
            } catch (const std::exception& e) {
                throw std::runtime_error("parameter " + name + ": " + e.what());
            }
        }
    }
}

void VolumeComponentRegistry::Register(const std::string& typeName, std::type_index type, Factory make, const std::string& menuPath) {
    Types().insert_or_assign(typeName, Registered{type, std::move(make), menuPath});
}
bool VolumeComponentRegistry::Has(const std::string& typeName) { return Types().count(typeName) != 0; }
std::unique_ptr<VolumeComponent> VolumeComponentRegistry::Create(const std::string& typeName) {
    auto it = Types().find(typeName);
    if (it == Types().end()) throw std::runtime_error("unknown volume component type: " + typeName);
    auto c = it->second.make();
    // Update calls the factories directly, so this fallback name does not reach the components of
    // the stack.
    if (c->displayName.empty()) c->displayName = it->second.menuPath;
    return c;
}
std::string VolumeComponentRegistry::MenuPath(const std::string& typeName) {
    auto it = Types().find(typeName);
    return it == Types().end() ? std::string() : it->second.menuPath;
}

void VolumeProfile::Read(const nlohmann::ordered_json& j) {
    if (!j.is_array()) throw std::runtime_error("a volume profile must be an array of components");
    // Built aside and moved in at the end, so a component that throws leaves the profile's present
    // list as it was.
    std::vector<std::unique_ptr<VolumeComponent>> read;
    for (auto& cj : j) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
            throw std::runtime_error("a volume component needs a \"type\"");
        auto c = VolumeComponentRegistry::Create(cj["type"].get<std::string>());
        c->Read(cj);
        read.push_back(std::move(c));
    }
    components = std::move(read);
}

Volume::Volume() : order(nextVolumeOrder++) {}
Volume::~Volume() {
    auto& list = Volumes();
    // The list holds raw pointers, so a volume must be off it before its memory goes; erasing one
    // that is not listed changes nothing.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}
// The copy shares the profile object, so a change to its components shows in both volumes. It is
// not on the list until its own OnEnable.
Volume::Volume(const Volume& o)
    : engine::Component(o), isGlobal(o.isGlobal), priority(o.priority), weight(o.weight), profile(o.profile),
      order(nextVolumeOrder++) {}

void Volume::ReadFields(const nlohmann::ordered_json& f) {
    if (auto g = f.find("isGlobal"); g != f.end()) {
        if (!g->is_boolean()) throw std::runtime_error("isGlobal must be true or false");
        isGlobal = g->get<bool>();
        if (!isGlobal) core::Log::Warning("render: a local volume is not blended (only global volumes are)");
    }
    if (auto p = f.find("priority"); p != f.end()) {
        if (!p->is_number()) throw std::runtime_error("priority must be a number");
        priority = p->get<float>();
    }
    if (auto w = f.find("weight"); w != f.end()) {
        if (!w->is_number()) throw std::runtime_error("weight must be a number");
        weight = std::clamp(w->get<float>(), 0.0f, 1.0f);
    }
    if (auto p = f.find("profile"); p != f.end()) {
        // A new object rather than a read into the old one, which a copied volume may share. If
        // Read throws, the old profile stays.
        auto fresh = std::make_shared<VolumeProfile>();
        fresh->Read(*p);
        profile = std::move(fresh);
    }
}

void Volume::OnEnable() {
    auto& list = Volumes();
    // Listed once at most; a second entry would blend the volume twice.
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}
void Volume::OnDisable() {
    auto& list = Volumes();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

VolumeManager& VolumeManager::instance() {
    static VolumeManager manager;
    return manager;
}

void VolumeManager::Update() {
    auto& types = Types();
    // Types are never removed from the table, so a changed count means a new name. Rebuilding
    // destroys the old components, and pointers taken from the stack earlier die with them.
    if (typesSeen_ != types.size()) {
        stack_.components_.clear();
        stack_.defaults_.clear();
        for (auto& [name, t] : types) {
            stack_.components_.push_back(t.make());
            // The second object of the pair stays as the factory made it and is the source of the
            // reset below.
            stack_.defaults_.push_back(t.make());
        }
        typesSeen_ = types.size();
    }
    for (std::size_t i = 0; i < stack_.components_.size(); ++i) {
        auto& c = *stack_.components_[i];
        auto& d = *stack_.defaults_[i];
        c.active = true;
        for (std::size_t k = 0; k < c.parameters().size(); ++k) c.parameters()[k].second->SetFrom(*d.parameters()[k].second);
    }
    // Increasing priority, ties in creation order: a small insertion sort of pointers into a
    // reused buffer keeps the frame free of allocations.
    static std::vector<Volume*> ordered;
    ordered.clear();
    for (Volume* v : Volumes())
        if (v->isGlobal && v->weight > 0 && v->profile && v->isActiveAndEnabled()) ordered.push_back(v);
    for (std::size_t i = 1; i < ordered.size(); ++i)
        for (std::size_t k = i; k > 0; --k) {
            Volume* a = ordered[k - 1];
            Volume* b = ordered[k];
            // With priority and order as pairs, (0, 3), (5, 2), (5, 1) becomes (0, 3), (5, 1), (5,
            // 2). The part before i is already sorted, so the first pair in order ends the inner
            // loop.
            if (a->priority > b->priority || (a->priority == b->priority && a->order > b->order)) std::swap(ordered[k - 1], ordered[k]);
            else break;
        }
    // Later volumes blend over the result of earlier ones: a float at 0 taking 10 at weight 1,
    // then 20 at weight 0.5, ends at 15.
    for (Volume* v : ordered) {
        for (auto& comp : v->profile->components) {
            if (!comp->active) continue;
            for (auto& target : stack_.components_) {
                // The types must match exactly, because Interp casts without a check; a derived
                // class does not feed its base's entry.
                if (typeid(*target) != typeid(*comp)) continue;
                auto& tp = target->parameters();
                auto& sp = comp->parameters();
                for (std::size_t k = 0; k < tp.size() && k < sp.size(); ++k) {
                    if (!sp[k].second->overrideState) continue;
                    tp[k].second->Interp(*sp[k].second, v->weight);
                    tp[k].second->overrideState = true;
                }
            }
        }
    }
}

}  // namespace render
