#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/object.h"
#include "engine/player.h"
#include "gui/gui.h"

namespace {

using engine::KeyCode;

// Runs a test's drawing as a component's OnGUI.
struct Drawer : engine::Component {
    std::function<void()> draw;
    void OnGUI() override {
        if (draw) draw();
    }
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Screen::ResetForTesting();
        gui::ResetForTesting();
        player_ = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        drawer_ = engine::SceneObject::Create("Drawer")->AddComponent<Drawer>();
        player_->Step(0);   // starts the component
    }
    void TearDown() override {
        player_.reset();
        gui::ResetForTesting();
        engine::Screen::ResetForTesting();
    }
    void Frame() { player_->Step(1.0 / 60); }

    std::unique_ptr<engine::Player> player_;
    Drawer* drawer_ = nullptr;
};

TEST(GuiEvent, KeyboardEventsMatchOnKeyAndModifierKeys) {
    auto down = [](KeyCode key, unsigned modifiers = gui::ModifierNone) {
        gui::Event e;
        e.type = gui::EventType::KeyDown;
        e.keyCode = key;
        e.modifiers = modifiers;
        return e;
    };
    struct Case {
        const char* name;
        gui::Event event;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"[enter]", down(KeyCode::KeypadEnter), true},
        {"[enter]", down(KeyCode::Return), false},
        {"return", down(KeyCode::Return), true},
        {"`", down(KeyCode::BackQuote), true},
        {"escape", down(KeyCode::Escape, gui::ModifierCapsLock), true},   // caps lock does not count
        {"up", down(KeyCode::UpArrow, gui::ModifierFunctionKey), true},
        {"tab", down(KeyCode::Tab, gui::ModifierShift), false},
        {"#tab", down(KeyCode::Tab, gui::ModifierShift), true},
        {"^&a", down(KeyCode::A, gui::ModifierControl | gui::ModifierAlt), true},
        {"^a", down(KeyCode::A), false},
    };
    for (const auto& c : cases) EXPECT_EQ(gui::Event::KeyboardEvent(c.name) == c.event, c.equal) << c.name;

    gui::Event typed;   // the character event of a key press is not the key
    typed.type = gui::EventType::KeyDown;
    typed.character = U'`';
    EXPECT_FALSE(typed == gui::Event::KeyboardEvent("`"));
    gui::Event used = down(KeyCode::Return);
    used.Use();
    EXPECT_FALSE(used == gui::Event::KeyboardEvent("return"));
    EXPECT_THROW(gui::Event::KeyboardEvent("nosuchkey"), std::invalid_argument);
}

TEST_F(GuiTest, QueuedEventsReachOnePassEachInOrder) {
    std::vector<gui::Event> seen;
    drawer_->draw = [&] { seen.push_back(gui::Event::current()); };
    gui::Keyboard::Press(KeyCode::A, U'a');
    gui::Keyboard::Press(KeyCode::Tab);
    EXPECT_EQ(gui::Keyboard::pendingEvents(), 3u);
    EXPECT_TRUE(engine::Input::GetKeyDown(KeyCode::Tab));
    for (int i = 0; i < 4; ++i) Frame();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].keyCode, KeyCode::A);
    EXPECT_EQ(seen[0].character, 0u);
    EXPECT_EQ(seen[1].keyCode, KeyCode::None);
    EXPECT_EQ(seen[1].character, U'a');
    EXPECT_EQ(seen[2].keyCode, KeyCode::Tab);
    EXPECT_EQ(seen[3].type, gui::EventType::Repaint);
    EXPECT_EQ(gui::LastFrame().event.type, gui::EventType::Repaint);
}

TEST_F(GuiTest, FocusedNamedFieldEditsAtItsCursorAndOthersIgnoreKeys) {
    std::string a = "ab", b = "zz";
    bool focus = true;
    drawer_->draw = [&] {
        gui::GUI::SetNextControlName("first");
        a = gui::GUI::TextField(gui::Rect{0, 0, 100, 20}, a);
        gui::GUI::SetNextControlName("second");
        b = gui::GUI::TextField(gui::Rect{0, 20, 100, 20}, b);
        if (focus) gui::GUI::FocusControl("first");
        focus = false;
    };
    Frame();
    EXPECT_EQ(gui::GUI::GetNameOfFocusedControl(), "first");
    auto* editor = gui::GUIUtility::KeyboardTextEditor();
    ASSERT_NE(editor, nullptr);
    editor->cursorIndex = editor->selectIndex = 1;   // between a and b

    gui::Keyboard::Type("é");
    gui::Keyboard::Press(KeyCode::RightArrow);
    gui::Keyboard::Press(KeyCode::Backspace);
    gui::Keyboard::Type("中");
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(a, "aé中");
    EXPECT_EQ(b, "zz");
    const auto frame = gui::LastFrame();
    ASSERT_EQ(frame.calls.size(), 2u);
    EXPECT_TRUE(frame.calls[0].focused);
    EXPECT_EQ(frame.calls[0].cursorIndex, 3);
    EXPECT_EQ(frame.calls[0].name, "first");
    EXPECT_FALSE(frame.calls[1].focused);

    // A text changed by its owner keeps the cursor inside it; an unknown name takes the focus away.
    a = "x";
    Frame();
    EXPECT_EQ(gui::LastFrame().calls[0].cursorIndex, 1);
    gui::GUI::FocusControl("nothing");
    EXPECT_EQ(gui::GUIUtility::keyboardControl(), 0);
    EXPECT_EQ(gui::GUIUtility::KeyboardTextEditor(), nullptr);
    gui::Keyboard::Type("q");
    Frame();
    EXPECT_EQ(a, "x");
}

TEST_F(GuiTest, WindowLayoutAndTransformationAreRecorded) {
    engine::Screen::SetResolution(2400, 1600);
    float scroll = -5;
    drawer_->draw = [&] {
        gui::GUI::Window(7, gui::Rect{10, 10, 400, 200}, [&](int id) {
            EXPECT_EQ(id, 7);
            scroll = gui::GUILayout::BeginScrollView({0, scroll}, false, true).y;
            gui::GUILayout::Label("one\ntwo");
            gui::GUILayout::EndScrollView();
            gui::GUILayout::TextField("field");
            // A function that leaves a scroll view open, and throws, still closes its window.
            gui::GUILayout::BeginScrollView({0, 0}, false, false);
            throw std::runtime_error("drawing failed");
        }, "Title");
    };
    Frame();
    EXPECT_EQ(scroll, 0.0f);
    auto frame = gui::LastFrame();
    std::vector<gui::CallKind> kinds;
    for (const auto& c : frame.calls) kinds.push_back(c.kind);
    using K = gui::CallKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Window, K::BeginScrollView, K::Label, K::EndScrollView, K::TextField, K::BeginScrollView,
                                     K::EndWindow}))
        << gui::Describe(frame);
    EXPECT_EQ(frame.calls[0].text, "Title");
    EXPECT_EQ(frame.calls[0].rect, (gui::Rect{10, 10, 400, 200}));
    EXPECT_EQ(frame.calls[2].depth, 2);
    EXPECT_EQ(frame.calls[2].rect.height, 40.0f);
    EXPECT_TRUE(frame.calls[1].alwaysShowVertical);

    // The transformation scales what follows into screen pixels; the next pass starts without it.
    drawer_->draw = [] {
        gui::GUI::SetMatrix(gui::Matrix4x4::Scale({2, 2, 1}));
        gui::GUIStyle style;
        style.fontSize = 12;
        gui::GUI::Label(gui::Rect{10, 10, 800, 370}, "hi", style);
    };
    Frame();
    frame = gui::LastFrame();
    ASSERT_EQ(frame.calls.size(), 1u);
    EXPECT_EQ(frame.calls[0].screenRect, (gui::Rect{20, 20, 1600, 740}));
    EXPECT_EQ(frame.calls[0].fontSize, 12);
    drawer_->draw = [] { EXPECT_EQ(gui::GUI::matrix(), gui::Matrix4x4::identity()); };
    Frame();
}

TEST_F(GuiTest, AFrameWithoutDrawingStillTakesItsEvent) {
    std::vector<gui::Event> seen;
    gui::Keyboard::Press(KeyCode::Escape);
    gui::Keyboard::Press(KeyCode::Tab);
    Frame();   // nothing draws: the escape belongs to this frame all the same
    EXPECT_TRUE(gui::LastFrame().calls.empty());
    EXPECT_EQ(gui::LastFrame().event.keyCode, KeyCode::Escape);
    drawer_->draw = [&] { seen.push_back(gui::Event::current()); };
    Frame();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].keyCode, KeyCode::Tab);
}

}  // namespace
