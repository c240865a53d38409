/*
 * Runs the GUI as one pass per frame over a single process-wide State. The first call of a frame
 * that goes through Pass() takes one event from the queue and resets the matrix, ids, areas,
 * origins and record; later calls of that frame add to it. Each control works out its rectangle,
 * appends a GuiCall and, if it is the focused text field, first applies the event to its editor.
 * The screen producer later hands the record to DrawFrame. Focus, editors and skin carry over from
 * pass to pass. The event queue has its own mutex, while State has none.
 */
#include "gui/gui.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "core/utf8.h"
#include "engine/graphics.h"
#include "engine/player.h"
#include "gui/draw.h"

namespace gui {
namespace {

constexpr float kLineHeight = 20.0f;
constexpr float kTitleHeight = 20.0f;
constexpr float kWindowPadding = 4.0f;
constexpr float kScrollBarWidth = 16.0f;
constexpr unsigned kModifierKeys = ModifierShift | ModifierControl | ModifierAlt | ModifierCommand;

// A region that layout controls are placed in, one under the other.
struct Area {
    Rect rect;
    // Top of the next control in GUI coordinates, not relative to rect.
    float cursorY = 0;
    // Set by BeginScrollView, so that EndScrollView can tell a view's area from a window's or the
    // screen's.
    bool scroll = false;
};

struct EventQueue {
    std::mutex mutex;
    std::deque<Event> events;
};

EventQueue& Queue() {
    static EventQueue* queue = new EventQueue();   // a feeding thread may outlive main's statics
    return *queue;
}

struct State {
    // The lowest possible value differs from any real frame count, so the first call begins a pass
    // even in frame 0.
    std::int64_t passFrame = std::numeric_limits<std::int64_t>::min();
    Event current;
    GuiFrame record;
    Matrix4x4 matrix;
    GUISkin skin;
    // Taken by the next text field; labels and windows leave it in place, and a new pass drops it.
    std::string nextName;
    // Counts text fields alone, since windows carry the id their caller gave them.
    int nextId = 1;
    // Named controls of this pass and of the last one (FocusControl may name a control that
    // this pass has not drawn yet).
    std::unordered_map<std::string, int> names, lastNames;
    std::unordered_map<int, std::string> idNames, lastIdNames;
    // 0 means no focus, which cannot clash with a field because ids start at 1.
    int keyboardControl = 0;
    // Keyed by control id and kept when the focus moves away, so a field finds its cursor again on
    // return.
    std::unordered_map<int, TextEditor> editors;
    std::vector<Area> areas;
    std::vector<Vector2> origins;   // where GUI rectangles are placed from: windows, scroll views
    int depth = 0;
};

// Gives the state without beginning a pass. Use it for what outlives a pass, such as skin and
// focus; anything that is reset per frame should be reached through Pass().
State& S() {
    static State state;
    return state;
}

// Declared ahead because the frame hook calls Pass() and Pass() installs the hook.
State& Pass();

// Every frame has its pass, drawn or not, so a key's events belong to the frame it was
// pressed for even when nothing draws then. The hook goes with its Player: a new Player gets
// a new one.
void EnsureFrameHook() {
    InstallScreenProducer();
    // The hook's lambda holds the token once this function returns, so the weak pointer expires
    // when the hook is destroyed, and the next call installs another. Without a current Player
    // nothing is stored and a later call tries again.
    static std::weak_ptr<int> alive;
    if (!alive.expired()) return;
    auto* player = engine::Player::Current();
    if (!player) return;
    auto token = std::make_shared<int>(0);
    alive = token;
    player->AddHook(engine::FramePhase::Gui, [token] { Pass(); });
}

State& Pass() {
    EnsureFrameHook();
    auto& s = S();
    const std::int64_t frame = engine::Time::frameCount();
    if (frame == s.passFrame) return s;
    s.passFrame = frame;
    // A moved-from map has unspecified contents, so the clear() is what guarantees that the pass
    // starts with no names.
    s.lastNames = std::move(s.names);
    s.names.clear();
    s.lastIdNames = std::move(s.idNames);
    s.idNames.clear();
    {
        auto& q = Queue();
        std::lock_guard lock(q.mutex);
        if (q.events.empty()) {
            s.current = Event{};
        } else {
            s.current = q.events.front();
            q.events.pop_front();
        }
    }
    // Copies the event before any control can mark it used, so the record keeps it as it arrived.
    s.record = GuiFrame{frame, s.current, {}};
    s.matrix = Matrix4x4::identity();
    s.nextName.clear();
    s.nextId = 1;
    s.areas.assign(1, Area{Rect{0, 0, static_cast<float>(engine::Screen::width()), static_cast<float>(engine::Screen::height())}, 0, false});
    s.origins.assign(1, Vector2{});
    s.depth = 0;
    return s;
}

// Transforms two opposite corners and sorts them, so a mirroring matrix still gives a positive
// size: with an x scale of -1, x 10 and width 20 become corners -10 and -30, hence x -30 and width
// 20.
Rect ToScreen(const State& s, const Rect& r) {
    const Vector3 a = s.matrix.MultiplyPoint({r.x, r.y, 0});
    const Vector3 b = s.matrix.MultiplyPoint({r.x + r.width, r.y + r.height, 0});
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// For rectangles the caller states explicitly. The top origin already contains those of the
// enclosing windows and views, so one addition is enough; layout rectangles are absolute and must
// not pass through here.
Rect Offset(const State& s, const Rect& r) {
    const Vector2 o = s.origins.back();
    return Rect{r.x + o.x, r.y + o.y, r.width, r.height};
}

// The returned reference points into the calls vector and is good only until the next Record,
// which may reallocate it. Fill in the remaining fields at once.
GuiCall& Record(State& s, CallKind kind, const Rect& rect) {
    GuiCall call;
    call.kind = kind;
    call.rect = rect;
    call.screenRect = ToScreen(s, rect);
    call.depth = s.depth;
    s.record.calls.push_back(std::move(call));
    return s.record.calls.back();
}

// A call that draws text: the text and the look of the style it is drawn with.
GuiCall& RecordText(State& s, CallKind kind, const Rect& rect, std::string text, const GUIStyle& style) {
    GuiCall& call = Record(s, kind, rect);
    call.text = std::move(text);
    call.fontSize = style.fontSize;
    call.textColor = style.textColor;
    return call;
}

// Counts explicit line breaks, not wrapped lines: an empty text is 1 line and "a\nb" is 2.
int TextLines(std::string_view text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Moves the cursor down without checking the area's height, so controls may be placed below its
// bottom edge; the clip cuts them when drawn.
Rect PlaceInLayout(State& s, float height) {
    Area& a = s.areas.back();
    Rect r{a.rect.x, a.cursorY, a.rect.width, height};
    a.cursorY += height;
    return r;
}

// Puts six bits in each continuation byte and the rest in the lead byte: U+00E9 becomes 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
std::string EncodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Code points of a UTF-8 text; an invalid byte becomes U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 110, 1110 and 11110 mean 2, 3 and 4 bytes. A
        // stray continuation byte (10...) matches none and gets 0.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb >> 6) != 2) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        // Skips one byte rather than the expected length, so the byte that broke the sequence is
        // read again on its own: C3 41 gives U+FFFD and then "A".
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// Applies this pass's key event to a focused field's editor.
void Edit(TextEditor& ed, Event& ev) {
    if (ev.type != EventType::KeyDown) return;
    // The caller may have passed a different text, or moved the indexes through
    // KeyboardTextEditor, since the last edit. Everything below relies on both being within
    // 0..len.
    const int len = static_cast<int>(core::utf8::Length(ed.text));
    ed.cursorIndex = std::clamp(ed.cursorIndex, 0, len);
    ed.selectIndex = std::clamp(ed.selectIndex, 0, len);
    const int lo = std::min(ed.cursorIndex, ed.selectIndex);
    const int hi = std::max(ed.cursorIndex, ed.selectIndex);
    // Replaces code points [from, to) and leaves the cursor after the insertion with nothing
    // selected: in "hello", replacing 1..3 with "X" gives "hXlo" and cursor 2. Deleting is the
    // same with an empty text.
    auto replace = [&](int from, int to, const std::string& with) {
        ed.text = core::utf8::Substring(ed.text, 0, static_cast<std::size_t>(from)) + with +
                  core::utf8::Substring(ed.text, static_cast<std::size_t>(to));
        ed.cursorIndex = ed.selectIndex = from + static_cast<int>(core::utf8::Length(with));
    };
    using engine::KeyCode;
    // Control characters are not inserted. Since Press sends characters without a key code, a
    // typed newline matches no branch here and stays available to the caller.
    if (ev.character >= 0x20 && ev.character != 0x7F) {
        replace(lo, hi, EncodeUtf8(ev.character));
    } else if (ev.keyCode == KeyCode::Backspace) {
        if (lo != hi) replace(lo, hi, "");
        else if (lo > 0) replace(lo - 1, lo, "");
    } else if (ev.keyCode == KeyCode::Delete) {
        if (lo != hi) replace(lo, hi, "");
        else if (hi < len) replace(hi, hi + 1, "");
    } else if (ev.keyCode == KeyCode::LeftArrow) {
        // With a selection, an arrow collapses it to the side it points to instead of stepping
        // past it.
        ed.cursorIndex = ed.selectIndex = lo != hi ? lo : std::max(0, lo - 1);
    } else if (ev.keyCode == KeyCode::RightArrow) {
        ed.cursorIndex = ed.selectIndex = lo != hi ? hi : std::min(len, hi + 1);
    } else {
        // Leaves the event unused, so code that runs later in the pass can still react to keys
        // such as Return or Escape. The branches above use up the event even when they change
        // nothing, as Backspace does at the start of the text.
        return;
    }
    ev.Use();
}

std::string DrawTextField(const Rect& rect, std::string_view text, const GUIStyle& style) {
    auto& s = Pass();
    const int id = s.nextId++;
    // Taken and cleared here, so a field without a name of its own does not inherit this one.
    std::string name = std::move(s.nextName);
    s.nextName.clear();
    if (!name.empty()) {
        s.names[name] = id;
        s.idNames[id] = name;
    }
    std::string result(text);
    const bool focused = s.keyboardControl == id;
    int cursor = 0, select = 0;
    if (focused) {
        TextEditor& ed = s.editors[id];
        ed.controlID = id;
        // The caller's text wins over the editor's. The caller must therefore pass the returned
        // text back in the next pass, or the edit is undone here. The cursor is kept and clamped
        // to the new text.
        if (ed.text != result) ed.text = result;
        Edit(ed, s.current);
        // Clamped again because Edit returns before its own clamping when the event is not a key
        // press.
        const int len = static_cast<int>(core::utf8::Length(ed.text));
        ed.cursorIndex = std::clamp(ed.cursorIndex, 0, len);
        ed.selectIndex = std::clamp(ed.selectIndex, 0, len);
        result = ed.text;
        cursor = ed.cursorIndex;
        select = ed.selectIndex;
    }
    GuiCall& call = RecordText(s, CallKind::TextField, rect, result, style);
    call.id = id;
    call.name = std::move(name);
    call.focused = focused;
    call.cursorIndex = cursor;
    call.selectIndex = select;
    return result;
}

}  // namespace

// ----- Matrix4x4 -----
Matrix4x4 Matrix4x4::Scale(Vector3 scale) {
    Matrix4x4 r;
    r.m[0] = scale.x;
    r.m[5] = scale.y;
    r.m[10] = scale.z;
    return r;
}

Matrix4x4 Matrix4x4::Translate(Vector3 offset) {
    Matrix4x4 r;
    r.m[3] = offset.x;
    r.m[7] = offset.y;
    r.m[11] = offset.z;
    return r;
}

// The right-hand matrix acts on a point first: Translate by 10 times Scale by 2 takes x = 5 to 5 *
// 2 + 10 = 20, while the opposite order gives 30.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float v = 0;
            for (int k = 0; k < 4; ++k) v += m[i * 4 + k] * o.m[k * 4 + j];
            r.m[i * 4 + j] = v;
        }
    return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    float x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
    float y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
    float z = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
    const float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    // Scaling and translation keep w at 1 and need no division; a w of 0 is left undivided.
    if (w != 0 && w != 1) {
        x /= w;
        y /= w;
        z /= w;
    }
    return {x, y, z};
}

// ----- Event -----
Event& Event::current() { return Pass().current; }

Event Event::KeyboardEvent(std::string_view key) {
    Event ev;
    ev.type = EventType::KeyDown;
    std::size_t i = 0;
    // Stops before the last character, so a prefix sign standing alone is read as the key name.
    // "^#a" gives control and shift with the key "a".
    while (i + 1 < key.size()) {
        const char c = key[i];
        if (c == '&') ev.modifiers |= ModifierAlt;
        else if (c == '^') ev.modifiers |= ModifierControl;
        else if (c == '%') ev.modifiers |= ModifierCommand;
        else if (c == '#') ev.modifiers |= ModifierShift;
        else break;
        ++i;
    }
    const std::string_view name = key.substr(i);
    ev.keyCode = engine::KeyCodeFromName(name);
    if (ev.keyCode == engine::KeyCode::None)
        throw std::invalid_argument("gui: unknown key name \"" + std::string(key) + "\"");
    return ev;
}

bool Event::operator==(const Event& other) const {
    if (type != other.type) return false;
    // Masks off the lock, numeric and function-key flags: shift with caps lock is 33, and 33 & 15
    // leaves 1, equal to plain shift.
    if ((modifiers & kModifierKeys) != (other.modifiers & kModifierKeys)) return false;
    if (isKey()) return keyCode == other.keyCode;
    return true;
}

// ----- GUI -----
Rect GUI::Window(int id, const Rect& rect, const WindowFunction& func, std::string_view title) {
    auto& s = Pass();
    const Rect placed = Offset(s, rect);
    GuiCall& call = RecordText(s, CallKind::Window, placed, std::string(title), s.skin.window);
    // Must be set before the function runs, because the controls it draws may move the recorded
    // calls.
    call.id = id;
    const std::size_t areas = s.areas.size(), origins = s.origins.size();
    const int depth = s.depth;
    // Layout controls start below the title bar, inside the padding: a 200 x 100 window at (10,
    // 10) gets an area at (14, 30) of 192 x 76. Explicit rectangles instead count from the
    // window's corner, title bar included, through the origin pushed next.
    s.areas.push_back(Area{Rect{placed.x + kWindowPadding, placed.y + kTitleHeight, std::max(0.0f, placed.width - 2 * kWindowPadding),
                                std::max(0.0f, placed.height - kTitleHeight - kWindowPadding)},
                           placed.y + kTitleHeight, false});
    s.origins.push_back(Vector2{placed.x, placed.y});
    ++s.depth;
    // Whatever the function leaves open (or throws out of) is closed with the window.
    struct Close {
        State& s;
        std::size_t areas, origins;
        int depth;
        int id;
        // Restores the depth before recording, so EndWindow has the same depth as its Window.
        // Being a destructor, it also runs when the function throws.
        ~Close() {
            s.areas.resize(areas);
            s.origins.resize(origins);
            s.depth = depth;
            Record(s, CallKind::EndWindow, Rect{}).id = id;
        }
    } close{s, areas, origins, depth, id};
    if (func) func(id);
    // The caller's own rectangle, not the placed one: passing the result back next frame would
    // otherwise add the enclosing origin again and again.
    return rect;
}

void GUI::Label(const Rect& rect, std::string_view text) { Label(rect, text, S().skin.label); }

void GUI::Label(const Rect& rect, std::string_view text, const GUIStyle& style) {
    auto& s = Pass();
    RecordText(s, CallKind::Label, Offset(s, rect), std::string(text), style);
}

std::string GUI::TextField(const Rect& rect, std::string_view text) { return TextField(rect, text, S().skin.textField); }

std::string GUI::TextField(const Rect& rect, std::string_view text, const GUIStyle& style) {
    auto& s = Pass();
    return DrawTextField(Offset(s, rect), text, style);
}

void GUI::SetNextControlName(std::string name) { Pass().nextName = std::move(name); }

void GUI::FocusControl(std::string_view name) {
    auto& s = Pass();
    const std::string key(name);
    // A field compares its id with the focus when it is drawn, so one still to come in this pass
    // is focused at once and one already drawn from the next pass on. The last pass's id fits as
    // long as the fields keep their order.
    if (auto it = s.names.find(key); it != s.names.end()) s.keyboardControl = it->second;
    else if (auto last = s.lastNames.find(key); last != s.lastNames.end()) s.keyboardControl = last->second;
    else s.keyboardControl = 0;
}

std::string GUI::GetNameOfFocusedControl() {
    auto& s = Pass();
    if (s.keyboardControl == 0) return {};
    if (auto it = s.idNames.find(s.keyboardControl); it != s.idNames.end()) return it->second;
    // This pass may not have drawn the focused control yet.
    if (s.nextId <= s.keyboardControl)
        if (auto it = s.lastIdNames.find(s.keyboardControl); it != s.lastIdNames.end()) return it->second;
    // Also the answer for a focused control that was drawn this pass without a name: with focus 3
    // and nextId 4 it has had its turn, so the last pass's name is not used. With nextId 2 it
    // would be.
    return {};
}

const Matrix4x4& GUI::matrix() { return Pass().matrix; }
// Affects the calls that follow; those already recorded keep their screenRect.
void GUI::SetMatrix(const Matrix4x4& matrix) { Pass().matrix = matrix; }
GUISkin& GUI::skin() { return S().skin; }

// ----- GUILayout -----
void GUILayout::Label(std::string_view text) { Label(text, S().skin.label); }

void GUILayout::Label(std::string_view text, const GUIStyle& style) {
    auto& s = Pass();
    RecordText(s, CallKind::Label, PlaceInLayout(s, kLineHeight * static_cast<float>(TextLines(text))), std::string(text), style);
}

std::string GUILayout::TextField(std::string_view text) {
    auto& s = Pass();
    return DrawTextField(PlaceInLayout(s, kLineHeight), text, s.skin.textField);
}

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical) {
    auto& s = Pass();
    Area& outer = s.areas.back();
    // Measured from the layout cursor, not the area's top: an area at y 30 and 76 high with
    // nothing placed yet leaves 30 + 76 - 30 - 20 = 56. A negative result becomes a view of height
    // 0.
    const float room = outer.rect.y + outer.rect.height - outer.cursorY - kLineHeight;
    const Rect view = PlaceInLayout(s, std::max(0.0f, room));
    const Vector2 position{std::max(0.0f, scrollPosition.x), std::max(0.0f, scrollPosition.y)};
    GuiCall& call = Record(s, CallKind::BeginScrollView, view);
    call.scrollPosition = position;
    call.alwaysShowHorizontal = alwaysShowHorizontal;
    call.alwaysShowVertical = alwaysShowVertical;
    const float width = std::max(0.0f, view.width - (alwaysShowVertical ? kScrollBarWidth : 0.0f));
    // Starts above the view by the scroll distance, so with the view at y 30 and a scroll of 50
    // the first control lands at -20. The practically unlimited height lets the content grow past
    // the view.
    const Rect content{view.x, view.y - position.y, width, std::numeric_limits<float>::max()};
    s.areas.push_back(Area{content, content.y, true});
    s.origins.push_back(Vector2{view.x - position.x, view.y - position.y});
    ++s.depth;
    return position;
}

void GUILayout::EndScrollView() {
    auto& s = Pass();
    // An unbalanced end leaves the enclosing window or the screen alone.
    if (s.areas.size() > 1 && s.areas.back().scroll) {
        s.areas.pop_back();
        if (s.origins.size() > 1) s.origins.pop_back();
        // Lowered before the end is recorded, so it gets the depth of its BeginScrollView.
        --s.depth;
    }
    Record(s, CallKind::EndScrollView, Rect{});
}

// ----- GUIUtility -----
int GUIUtility::keyboardControl() { return S().keyboardControl; }
void GUIUtility::SetKeyboardControl(int id) { S().keyboardControl = std::max(0, id); }

// Creates the editor if the focused field has not been drawn yet. Indexes set on it then survive
// until the field supplies its text and clamps them. The pointer stays valid while other editors
// are added, but not past ResetForTesting.
TextEditor* GUIUtility::KeyboardTextEditor() {
    auto& s = S();
    if (s.keyboardControl == 0) return nullptr;
    TextEditor& ed = s.editors[s.keyboardControl];
    ed.controlID = s.keyboardControl;
    return &ed;
}

// ----- Keyboard -----
void Keyboard::Press(engine::KeyCode key, char32_t character, unsigned modifiers) {
    engine::Input::PressKey(key);
    Event ev;
    ev.type = EventType::KeyDown;
    ev.keyCode = key;
    ev.modifiers = modifiers;
    PostEvent(ev);
    if (character != 0) {
        // The character goes out as a second event without a key code, so an editor does not act
        // on the key twice. As a pass takes one event, the two are seen in successive frames.
        ev.keyCode = engine::KeyCode::None;
        ev.character = character;
        PostEvent(ev);
    }
}

void Keyboard::PostEvent(const Event& event) {
    // Installs the hook even if no GUI call was made yet, so the queue is drained one event per
    // frame from now on.
    if (engine::Player::Current()) EnsureFrameHook();
    auto& q = Queue();
    std::lock_guard lock(q.mutex);
    q.events.push_back(event);
}

void Keyboard::Type(std::string_view text) {
    for (char32_t c : DecodeUtf8(text)) {
        Event ev;
        ev.type = EventType::KeyDown;
        ev.character = c;
        PostEvent(ev);
    }
}

std::size_t Keyboard::pendingEvents() {
    auto& q = Queue();
    std::lock_guard lock(q.mutex);
    return q.events.size();
}

// ----- drawing -----
void InstallScreenProducer() {
    static const bool installed = [] {
        engine::ScreenSpaceProducers::Add(
            [](engine::DrawList2D& list, int width, int height) {
                // Uses S() because drawing must not begin a pass: that would take an event no
                // control gets to see. A record from an earlier frame is not drawn.
                const auto& s = S();
                if (s.passFrame == engine::Time::frameCount()) DrawFrame(s.record, list, width, height, ui::FontAtlas::Default());
            },
            engine::ScreenSpaceProducers::kGuiOrder);
        return true;
    }();
    (void)installed;
}

// ----- recording -----
const char* CallKindName(CallKind kind) {
    switch (kind) {
        case CallKind::Window: return "Window";
        case CallKind::EndWindow: return "EndWindow";
        case CallKind::Label: return "Label";
        case CallKind::TextField: return "TextField";
        case CallKind::BeginScrollView: return "BeginScrollView";
        case CallKind::EndScrollView: return "EndScrollView";
    }
    return "?";
}

GuiFrame LastFrame() {
    auto& s = S();
    // Returns without beginning a pass, so looking at the record does not consume an event. The
    // empty frame is recognizable by its frame number of -1.
    if (s.passFrame != engine::Time::frameCount()) return GuiFrame{};
    return s.record;
}

std::string Describe(const GuiFrame& frame) {
    std::string out;
    for (const auto& c : frame.calls) {
        out.append(static_cast<std::size_t>(c.depth) * 2, ' ');
        out += CallKindName(c.kind);
        if (c.kind == CallKind::EndWindow || c.kind == CallKind::EndScrollView) {
            out += '\n';
            continue;
        }
        if (c.kind == CallKind::Window || c.kind == CallKind::TextField) out += fmt::format(" #{}", c.id);
        if (!c.name.empty()) out += fmt::format(" name={}", c.name);
        out += fmt::format(" ({}, {}, {}, {})", c.screenRect.x, c.screenRect.y, c.screenRect.width, c.screenRect.height);
        if (c.kind == CallKind::BeginScrollView) out += fmt::format(" scroll={}", c.scrollPosition.y);
        if (c.focused) out += fmt::format(" focused cursor={}", c.cursorIndex);
        if (c.kind != CallKind::BeginScrollView) {
            std::string text = c.text;
            // Keeps the form at one call a line: a two-line label shows as "a|b".
            std::replace(text.begin(), text.end(), '\n', '|');
            out += " \"" + text + "\"";
        }
        out += '\n';
    }
    return out;
}

void ResetForTesting() {
    auto& s = S();
    // Also puts passFrame back to its lowest value, so the next GUI call begins a new pass even
    // within the same frame. The skin returns to its defaults, while the frame hook and the screen
    // producer stay installed.
    s = State{};
    auto& q = Queue();
    std::lock_guard lock(q.mutex);
    q.events.clear();
}

}  // namespace gui
