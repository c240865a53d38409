#pragma once
// The immediate-mode GUI that components call from OnGUI: windows, labels, text fields,
// scroll views, the current event, named controls and keyboard focus, styles and the GUI
// transformation.
//
// One GUI pass per frame: the engine calls every component's OnGUI once, in the GUI phase.
// The pass begins with the first GUI call of a frame (or at the end of the GUI phase when
// nothing drew); it takes the oldest queued input event as Event::current() (a Repaint event
// when none is queued), so a burst of key presses is seen one event per frame, in order. Every call of the pass is recorded (LastFrame()) for
// tests and for a presenter that draws it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/graphics.h"

namespace gui {

struct Vector2 {
    float x = 0, y = 0;
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// Row-major 4 x 4 transformation of GUI coordinates into screen pixels.
struct Matrix4x4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix4x4 identity() { return {}; }
    static Matrix4x4 Scale(Vector3 scale);
    static Matrix4x4 Translate(Vector3 offset);
    Matrix4x4 operator*(const Matrix4x4& other) const;
    Vector3 MultiplyPoint(Vector3 point) const;
    bool operator==(const Matrix4x4&) const = default;
};

enum class EventType { MouseDown = 0, MouseUp = 1, KeyDown = 4, KeyUp = 5, Repaint = 7, Layout = 8, Ignore = 11, Used = 12 };

enum EventModifiers : unsigned {
    ModifierNone = 0, ModifierShift = 1, ModifierControl = 2, ModifierAlt = 4, ModifierCommand = 8,
    ModifierNumeric = 16, ModifierCapsLock = 32, ModifierFunctionKey = 64,
};

class Event {
public:
    EventType type = EventType::Repaint;
    engine::KeyCode keyCode = engine::KeyCode::None;
    char32_t character = 0;          // a typed character; 0 for a bare key event
    unsigned modifiers = ModifierNone;

    // The event of this frame's pass (begins the pass when none has begun this frame).
    static Event& current();
    // A key-down event from a key name: optional modifier prefixes "&" (alt), "^" (control),
    // "%" (command), "#" (shift), then a key name as engine::KeyCodeFromName reads it
    // ("[enter]", "return", "escape", "`", "tab", "up", "a", ...). Throws std::invalid_argument for an unknown key name.
    static Event KeyboardEvent(std::string_view key);

    bool isKey() const { return type == EventType::KeyDown || type == EventType::KeyUp; }
    // Marks the event as taken: later controls of the pass see EventType::Used.
    void Use() { type = EventType::Used; }

    // Same type and the same modifier keys (shift, control, alt, command; caps lock and the
    // numeric and function-key flags are ignored); key events also compare the key code.
    bool operator==(const Event& other) const;
};

struct GUIStyle {
    std::string name;
    int fontSize = 0;     // 0: the skin's default size
    bool wordWrap = false;
    std::optional<engine::Color32> textColor;   // none: the skin's text colour
};

struct GUISkin {
    GUIStyle label{"label", 0, true, std::nullopt};
    GUIStyle textField{"textfield", 0, false, std::nullopt};
    GUIStyle window{"window", 0, false, std::nullopt};
    GUIStyle scrollView{"scrollview", 0, false, std::nullopt};
};

using WindowFunction = std::function<void(int id)>;

class GUI {
public:
    // Draws a window: the function runs at once with the window's id, and the window's
    // controls are placed relative to its rectangle. Returns the rectangle (windows do not
    // move by themselves here).
    static Rect Window(int id, const Rect& rect, const WindowFunction& func, std::string_view title);
    static void Label(const Rect& rect, std::string_view text);
    static void Label(const Rect& rect, std::string_view text, const GUIStyle& style);
    // A single-line field; returns the text as edited by this pass's event when the field
    // has the keyboard focus.
    static std::string TextField(const Rect& rect, std::string_view text);
    static std::string TextField(const Rect& rect, std::string_view text, const GUIStyle& style);

    // Names the next control drawn in this pass.
    static void SetNextControlName(std::string name);
    // Gives the keyboard focus to the control of that name (this pass's, else the last
    // pass's); an unknown name takes the focus away.
    static void FocusControl(std::string_view name);
    // Name of the control with the keyboard focus; "" when it has none.
    static std::string GetNameOfFocusedControl();

    // The transformation of this pass (identity at the start of each pass).
    static const Matrix4x4& matrix();
    static void SetMatrix(const Matrix4x4& matrix);
    static GUISkin& skin();
};

// Controls placed one under the other in the current area: the screen, a window's inside
// or a scroll view's content.
class GUILayout {
public:
    static void Label(std::string_view text);
    static void Label(std::string_view text, const GUIStyle& style);
    static std::string TextField(std::string_view text);
    // The view takes the room left in its area but one line (kept for what follows it).
    // Returns the scroll position, kept at or above zero.
    static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical);
    static void EndScrollView();
};

// Cursor and selection of a text field, in code points.
struct TextEditor {
    int controlID = 0;
    std::string text;
    int cursorIndex = 0;
    int selectIndex = 0;
};

class GUIUtility {
public:
    // Id of the control with the keyboard focus; 0 when none. Control ids are given in
    // drawing order within a pass, from 1, so a steady layout keeps its ids.
    static int keyboardControl();
    static void SetKeyboardControl(int id);
    // The editor state of the control with the keyboard focus; nullptr when none has it.
    static TextEditor* KeyboardTextEditor();
};

// The keyboard feed (the app's terminal, tests). Main thread, between frames or in one.
class Keyboard {
public:
    // A key press: the engine's key-down state for this frame (engine::Input) and the GUI's
    // events — a key event, then, when the key types a character, a character event.
    static void Press(engine::KeyCode key, char32_t character = 0, unsigned modifiers = ModifierNone);
    // Queues one GUI event as it is.
    static void PostEvent(const Event& event);
    // Queues a character event for each code point of a UTF-8 text.
    static void Type(std::string_view text);
    static std::size_t pendingEvents();
};

// ----- the recorded form of a pass -----
enum class CallKind { Window, EndWindow, Label, TextField, BeginScrollView, EndScrollView };

const char* CallKindName(CallKind kind);

struct GuiCall {
    CallKind kind = CallKind::Label;
    int id = 0;                 // window id, or the control id of a text field
    std::string name;           // control name of a text field ("" when unnamed)
    std::string text;           // label text, field text (after this pass's edit), window title
    Rect rect;                  // in GUI coordinates (window offset included)
    Rect screenRect;            // in screen pixels, through the pass's transformation
    int fontSize = 0;
    std::optional<engine::Color32> textColor;   // of the style drawn with; none: the skin's
    bool focused = false;       // a text field with the keyboard focus
    int cursorIndex = 0;        // of a focused text field
    int selectIndex = 0;
    Vector2 scrollPosition;     // a scroll view's position
    bool alwaysShowVertical = false;
    bool alwaysShowHorizontal = false;
    int depth = 0;              // windows and scroll views that enclose the call
};

struct GuiFrame {
    std::int64_t frame = -1;    // engine::Time::frameCount() of the pass
    Event event;                // the pass's event as it began
    std::vector<GuiCall> calls;
};

// The last pass: this frame's, or an empty record when nothing drew this frame.
GuiFrame LastFrame();
// A plain text form of a pass, one call a line, for a terminal or a failing test.
std::string Describe(const GuiFrame& frame);

// Clears the focus, editors, queued events and the recording.
void ResetForTesting();

}  // namespace gui
