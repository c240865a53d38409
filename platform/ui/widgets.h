#pragma once
// Retained-mode widgets: components whose state is the picture. Whoever presents the
// screen (the terminal renderer, a test) reads that state; nothing here draws.
//
// Scene files name them "Slider", "Text", "Button" and "Image"; RegisterComponents() makes
// those names known to the component registry, which is also what lets a copy of a scene
// object (engine::SceneObject::Instantiate) carry its widgets along.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace ui {

// A bar. The value is what the owner set: it is not clamped to 0..1.
class Slider : public engine::Component {
public:
    float value = 0.0f;

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// A label.
class Text : public engine::Component {
public:
    std::string text;

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// A picture by sprite name, tinted with an RGBA colour.
class Image : public engine::Component {
public:
    std::string sprite;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// The actions a button runs when pressed, in the order they were added.
class ClickEvent {
public:
    using Action = std::function<void()>;
    // Returns an id for RemoveListener.
    std::uint64_t AddListener(Action action);
    void RemoveListener(std::uint64_t id);
    void RemoveAllListeners();
    std::size_t Count() const { return actions_.size(); }
    // Runs every action added before the call. An action that throws is logged and the
    // next one still runs: a press is an edge of the system.
    void Invoke();
private:
    std::vector<std::pair<std::uint64_t, Action>> actions_;
    std::uint64_t nextId_ = 1;
};

class Button : public engine::Component {
public:
    Button() = default;
    // A copy keeps the editor-set state only: actions added from code belong to whoever
    // added them, not to the copy.
    Button(const Button& other) : engine::Component(other), interactable(other.interactable) {}

    bool interactable = true;
    ClickEvent onClick;

    // A press, as the player makes it: runs the click actions when the button is shown,
    // enabled and interactable. Returns whether the press was taken.
    bool Click();

    void ReadFields(const nlohmann::ordered_json& fields) override;
};

// Registers the widget types with engine::ComponentRegistry. Safe to call more than once.
void RegisterComponents();

// Copies a template object with its subtree under the template's own parent (a root when
// the template is one) and returns the copy.
engine::SceneObject* CloneUnderParent(const engine::SceneObject& original);

}  // namespace ui
