/*
 * Loads widget state from scene fields, runs button presses and copies or finds scene objects.
 * Each ReadFields goes through the shared helpers, which leave the member's present value alone
 * when a key is absent and throw, naming the widget and field, when a value has the wrong type. A
 * press passes through Button::Click, which checks the button's state, to ClickEvent::Invoke,
 * which runs the listeners. RegisterComponents ties the scene names to the types.
 */
#include "ui/widgets.h"

#include <exception>
#include <stdexcept>

#include "core/log.h"
#include "engine/scene.h"
#include "ui/draw.h"

namespace ui {

namespace {

// A field of the wrong type makes the scene malformed; the scene loader reports it.
const nlohmann::ordered_json* Field(const nlohmann::ordered_json& fields, const char* owner,
                                    const char* key, bool (nlohmann::ordered_json::*isKind)() const noexcept,
                                    const char* kindName) {
    if (!fields.is_object()) return nullptr;
    auto it = fields.find(key);
    if (it == fields.end()) return nullptr;
    // isKind is one of the json type tests, passed as a member pointer so that one helper serves
    // numbers, texts and booleans.
    if (!((*it).*isKind)())
        throw std::runtime_error(std::string(owner) + ": field \"" + key + "\" must be " + kindName);
    // Points into fields, so it is valid only as long as that object is.
    return &*it;
}

template <std::size_t N>
void ReadNumbers(const nlohmann::ordered_json& fields, const char* owner, const char* key, std::array<float, N>& out) {
    if (!fields.is_object()) return;
    auto it = fields.find(key);
    if (it == fields.end()) return;
    const std::string message = std::string(owner) + ": field \"" + key + "\" must be " +
                                (N == 4 ? std::string("four") : std::to_string(N)) + " numbers";
    // The count must match exactly: a colour of three numbers is refused rather than given a
    // default alpha.
    if (!it->is_array() || it->size() != N) throw std::runtime_error(message);
    for (std::size_t i = 0; i < N; ++i) {
        if (!(*it)[i].is_number()) throw std::runtime_error(message);
        out[i] = (*it)[i].get<float>();
    }
}

// Indexed by the TextAnchor value, so the order here must follow the enum.
constexpr const char* kAnchorNames[] = {"UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                        "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight"};

}  // namespace

const char* TextAnchorName(TextAnchor anchor) {
    const auto i = static_cast<int>(anchor);
    return i >= 0 && i < 9 ? kAnchorNames[i] : "?";
}

// The enum runs row by row, three to a row: MiddleRight is 5, and 5 % 3 = 2 gives 1.0, the right
// edge.
float HorizontalFraction(TextAnchor anchor) { return static_cast<float>(static_cast<int>(anchor) % 3) * 0.5f; }
// The row is the quotient: for MiddleRight 5 / 3 = 1 gives 0.5, the middle.
float VerticalFraction(TextAnchor anchor) { return static_cast<float>(static_cast<int>(anchor) / 3) * 0.5f; }

// Accepts a name, matched exactly, or its number; out is written only when the result is true.
bool ReadTextAnchor(const nlohmann::ordered_json& fields, const char* owner, const char* key, TextAnchor& out) {
    if (!fields.is_object()) return false;
    auto it = fields.find(key);
    if (it == fields.end()) return false;
    const std::string message = std::string(owner) + ": field \"" + key + "\" must be an alignment (UpperLeft ... LowerRight, or 0 to 8)";
    if (it->is_string()) {
        for (int i = 0; i < 9; ++i)
            if (it->get<std::string>() == kAnchorNames[i]) { out = static_cast<TextAnchor>(i); return true; }
        throw std::runtime_error(message);
    }
    // The range is tested as long long before narrowing, so a huge number can't wrap into 0 to 8.
    // A fraction such as 4.0 is not an integer to the json library and falls through to the throw.
    if (it->is_number_integer() && it->get<long long>() >= 0 && it->get<long long>() <= 8) {
        out = static_cast<TextAnchor>(it->get<int>());
        return true;
    }
    throw std::runtime_error(message);
}

void Slider::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Slider", "value", &nlohmann::ordered_json::is_number, "a number"))
        value = v->get<float>();
    ReadNumbers(fields, "Slider", "backgroundColor", backgroundColor);
    ReadNumbers(fields, "Slider", "fillColor", fillColor);
}

void Text::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Text", "text", &nlohmann::ordered_json::is_string, "a text"))
        text = v->get<std::string>();
    ReadNumbers(fields, "Text", "color", color);
    if (auto* v = Field(fields, "Text", "fontSize", &nlohmann::ordered_json::is_number_integer, "a whole number")) {
        // Checked at full width before the conversion to int below; 0 passes, and such a label
        // draws nothing.
        if (v->get<long long>() < 0 || v->get<long long>() > 1000)
            throw std::runtime_error("Text: field \"fontSize\" must be a whole number from 0 to 1000");
        fontSize = v->get<int>();
    }
    // The result can be ignored: an absent field leaves the alignment as it was.
    ReadTextAnchor(fields, "Text", "alignment", alignment);
    if (auto* v = Field(fields, "Text", "wordWrap", &nlohmann::ordered_json::is_boolean, "true or false"))
        wordWrap = v->get<bool>();
}

// The texture has no scene field; it is assigned from code.
void RawImage::ReadFields(const nlohmann::ordered_json& fields) {
    ReadNumbers(fields, "RawImage", "color", color);
    ReadNumbers(fields, "RawImage", "uvRect", uvRect);
}

void Image::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Image", "sprite", &nlohmann::ordered_json::is_string, "a text"))
        sprite = v->get<std::string>();
    ReadNumbers(fields, "Image", "color", color);
}

void Button::ReadFields(const nlohmann::ordered_json& fields) {
    if (auto* v = Field(fields, "Button", "interactable", &nlohmann::ordered_json::is_boolean, "true or false"))
        interactable = v->get<bool>();
}

// Ids count up from 1 and are not handed out again after a removal, so a stale id can't remove
// someone else's listener.
std::uint64_t ClickEvent::AddListener(Action action) {
    std::uint64_t id = nextId_++;
    actions_.emplace_back(id, std::move(action));
    return id;
}

// An unknown id does nothing; erasing from the vector keeps the remaining actions in order.
void ClickEvent::RemoveListener(std::uint64_t id) {
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        if (it->first == id) { actions_.erase(it); return; }
    }
}

void ClickEvent::RemoveAllListeners() { actions_.clear(); }

void ClickEvent::Invoke() {
    // An action may add or remove listeners (or destroy the button): run a snapshot.
    auto snapshot = actions_;
    // Because of the snapshot, an action removed by an earlier one still runs in this press, and
    // one added now waits for the next.
    for (auto& [id, action] : snapshot) {
        // Calling an empty std::function would throw, so it is skipped.
        if (!action) continue;
        try {
            action();
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        }
    }
}

// True means the press was accepted, even with no listeners. The state is checked once, before the
// actions, and no member is read after Invoke, since an action may have destroyed the button.
bool Button::Click() {
    if (IsDestroyed() || !interactable || !isActiveAndEnabled()) return false;
    onClick.Invoke();
    return true;
}

// The Has checks let repeated calls pass without registering a name twice.
void RegisterComponents() {
    auto& registry = engine::ComponentRegistry::Instance();
    if (!registry.Has("Slider")) registry.Register<Slider>("Slider");
    if (!registry.Has("Text")) registry.Register<Text>("Text");
    if (!registry.Has("Button")) registry.Register<Button>("Button");
    if (!registry.Has("Image")) registry.Register<Image>("Image");
    if (!registry.Has("RawImage")) registry.Register<RawImage>("RawImage");
    InstallScreenProducer();
}

engine::SceneObject* CloneUnderParent(const engine::SceneObject& original) {
    return engine::SceneObject::Instantiate(original, original.parent());
}

engine::SceneObject* CloneAsLastChild(const engine::SceneObject& original, engine::SceneObject* parent) {
    auto* copy = engine::SceneObject::Instantiate(original, parent);
    // Moves the copy behind its siblings, so that it is drawn over them; a null copy is returned
    // as it is.
    if (copy) copy->SetAsLastSibling();
    return copy;
}

engine::SceneObject* DirectChild(const engine::SceneObject& parent, std::string_view name) {
    for (const auto& child : parent.children())
        if (child && !child->IsDestroyed() && child->name() == name) return child.get();
    return nullptr;
}

}  // namespace ui
