/*
 * Drives the console window with simulated keys and reads back what the last gui pass drew. A
 * scene in JSON wires the window, its actions and the toggle key; the tests then step frames,
 * since key presses, focus and cursor moves take effect in a frame. Submitted lines go through the
 * command table and the log, both shared by the process. Names registered here stay in the table,
 * so a new name that begins like a completed one would change the completion results.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/device.h"
#include "engine/object.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "gui/gui.h"
#include "Plugins/Console/Scripts/ConsoleCommandsRepository.h"
#include "Plugins/Console/Scripts/ConsoleGUI.h"
#include "Plugins/Console/Scripts/ConsoleLog.h"
#include "Plugins/Console/Scripts/ConsoleNamedKeyBugFix.h"
#include "StartBoot/Registration.h"

// Gives the tests the history list, which has the newest line first, and the window's rectangle.
struct ConsoleGUITestAccess {
    static const std::vector<std::string>& History(const ConsoleGUI& c) { return c.consoleHistoryCommands; }
    static gui::Rect Rect(const ConsoleGUI& c) { return c.consoleRect; }
};

namespace {

using engine::KeyCode;
using Json = nlohmann::ordered_json;

// The console as a scene lays it out: the window with its submit and escape actions, and
// the toggle key with its open and close actions.
Json ConsoleScene(bool consoleActive) {
    auto comp = [](const char* type, Json fields) { return Json{{"type", type}, {"fields", std::move(fields)}}; };
    // References are paths: "/Console" starts at the root of the scene, while "Submit" and
    // "Escape" name children of the object itself.
    Json console = {
        {"name", "Console"}, {"active", consoleActive},
        {"components", {comp("ConsoleGUI", {{"escapeAction", "Escape"}, {"submitAction", "Submit"}})}},
        {"children",
         {{{"name", "Submit"}, {"components", {comp("ConsoleSubmitAction", {{"consoleGUI", "/Console"}})}}},
          {{"name", "Escape"}, {"components", {comp("ConsoleCloseAction", {{"ConsoleGui", "/Console"}})}}}}}};
    Json toggle = {
        {"name", "Toggle"},
        {"components",
         {comp("ConsoleToggler", {{"ConsoleOpenAction", "Open"}, {"ConsoleCloseAction", "Close"}}), comp("ConsoleNamedKeyBugFix", Json::object())}},
        {"children",
         {{{"name", "Open"}, {"components", {comp("ConsoleOpenAction", {{"ConsoleGui", "/Console"}})}}},
          {{"name", "Close"}, {"components", {comp("ConsoleCloseAction", {{"ConsoleGui", "/Console"}})}}}}}};
    return Json{{"name", "Dev"}, {"objects", {console, toggle}}};
}

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Screen::ResetForTesting();
        gui::ResetForTesting();
        // The scene names its components by text, so their types have to be registered before a
        // scene is instantiated.
        RegisterQuorvComponents();
        player_ = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
    }
    void TearDown() override {
        player_.reset();
        gui::ResetForTesting();
        engine::Screen::ResetForTesting();
    }
    // An open console whose input field has the focus.
    ConsoleGUI* Open() {
        engine::SceneManager::InstantiateText(ConsoleScene(true).dump());
        // Three frames give the window time to start, draw its field and take the focus, which is
        // checked below.
        for (int i = 0; i < 3; ++i) Frame();
        auto* c = engine::SceneObject::Find("Console")->GetComponent<ConsoleGUI>();
        EXPECT_EQ(gui::GUI::GetNameOfFocusedControl(), "input");
        return c;
    }
    void Frame() { player_->Step(1.0 / 60); }
    // One press and the frame that handles it; an effect that comes a pass later needs another
    // Frame.
    void Press(KeyCode key) {
        gui::Keyboard::Press(key);
        Frame();
    }
    // The input field of the last pass.
    gui::GuiCall Field() const {
        for (const auto& c : gui::LastFrame().calls)
            if (c.kind == gui::CallKind::TextField && c.name == "input") return c;
        // A missing field fails the test but still returns an empty call, so the caller's
        // comparisons go on.
        ADD_FAILURE() << "no input field drawn";
        return {};
    }
    std::unique_ptr<engine::Player> player_;
};

TEST_F(ConsoleWindowTest, TypedLineIsSubmittedAndTheTextShownAtItsEnd) {
    ConsoleCommandsRepository::Instance().RegisterCommand("wt.add", [](const std::vector<std::string>& a) {
        return std::optional<std::string>(std::to_string(std::stoi(a.at(0)) + std::stoi(a.at(1))));
    });
    auto* console = Open();
    gui::Keyboard::Type("wt.add 2 3");
    // Ten frames for the ten characters of the line.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(console->input, "wt.add 2 3");
    const int scrollLength = ConsoleLog::Instance().scrollLength;
    Press(KeyCode::KeypadEnter);
    EXPECT_EQ(console->input, "");
    EXPECT_EQ(ConsoleGUITestAccess::History(*console), (std::vector<std::string>{"wt.add 2 3"}));
    Frame();   // the pass after a new line scrolls to the end
    const auto frame = gui::LastFrame();
    ASSERT_GE(frame.calls.size(), 4u) << gui::Describe(frame);
    EXPECT_EQ(frame.calls[0].kind, gui::CallKind::Window);
    EXPECT_EQ(frame.calls[0].id, 50);
    EXPECT_EQ(frame.calls[0].text, "Console");
    EXPECT_EQ(frame.calls[1].kind, gui::CallKind::BeginScrollView);
    EXPECT_TRUE(frame.calls[1].alwaysShowVertical);
    // The echoed line and the reply are two entries of one line, 40 pixels each, so the end lies
    // 80 beyond the length taken before the submit.
    EXPECT_EQ(frame.calls[1].scrollPosition.y, static_cast<float>(scrollLength + 80));
    EXPECT_EQ(frame.calls[2].kind, gui::CallKind::Label);
    const std::string& text = frame.calls[2].text;
    // The last 15 characters are the 12 of the echoed line, the one of the reply and two line
    // breaks.
    EXPECT_EQ(text.substr(text.size() - 15), "> wt.add 2 3\n5\n");
    EXPECT_FALSE(ConsoleLog::Instance().fresh);

    // Return submits too; the toggle key's character alone in the field is removed.
    console->input = "wt.add 1 1";
    Press(KeyCode::Return);
    EXPECT_EQ(ConsoleGUITestAccess::History(*console).front(), "wt.add 1 1");
    console->input = "`";
    Frame();
    EXPECT_EQ(console->input, "");
}

TEST_F(ConsoleWindowTest, HistoryWalksUpAndDownAndKeepsTheNewestHundred) {
    auto* console = Open();
    for (const char* line : {"a", "b"}) {
        console->input = line;
        Press(KeyCode::Return);
    }
    // The history holds b, then a. Up stops at the oldest entry, so the third press shows a again;
    // down past the newest entry leaves the field empty.
    const std::vector<std::pair<KeyCode, std::string>> steps = {
        {KeyCode::UpArrow, "b"}, {KeyCode::UpArrow, "a"}, {KeyCode::UpArrow, "a"}, {KeyCode::DownArrow, "b"}, {KeyCode::DownArrow, ""}};
    for (const auto& [key, expected] : steps) {
        Press(key);
        EXPECT_EQ(console->input, expected);
    }
    Press(KeyCode::UpArrow);
    Frame();   // the cursor moves to the end at the next pass
    EXPECT_EQ(Field().cursorIndex, 1);
    EXPECT_EQ(Field().text, "b");

    for (int i = 0; i < 101; ++i) {
        console->input = "line " + std::to_string(i);
        Press(KeyCode::Return);
    }
    const auto& history = ConsoleGUITestAccess::History(*console);
    EXPECT_EQ(history.size(), 100u);
    EXPECT_EQ(history.front(), "line 100");
    EXPECT_EQ(history.back(), "line 1");
}

TEST_F(ConsoleWindowTest, TabCompletesOneManyOrNoCommands) {
    auto& repo = ConsoleCommandsRepository::Instance();
    // Completion needs just the names, so no callback is given; the test does not run these
    // commands.
    for (const char* name : {"help", "hello", "quorvstat"}) repo.RegisterCommand(name, nullptr);
    auto* console = Open();
    auto& log = ConsoleLog::Instance();

    std::size_t mark = log.log.size();
    Press(KeyCode::Tab);   // empty input: nothing happens
    EXPECT_EQ(log.log.size(), mark);

    console->input = "he";
    Press(KeyCode::Tab);
    EXPECT_EQ(log.log.substr(mark), "Commands starting with \"he\":\nhelp\nhello\n");
    // Several matches are listed and the field grows to their common start: help and hello share
    // "hel".
    EXPECT_EQ(console->input, "hel");
    EXPECT_EQ(Field().cursorIndex, 3);

    console->input = "quo";
    Press(KeyCode::Tab);
    // A single match is completed with a space behind it, ready for arguments, so the cursor
    // stands at 9 + 1 = 10.
    EXPECT_EQ(console->input, "quorvstat ");
    EXPECT_EQ(Field().cursorIndex, 10);

    mark = log.log.size();
    console->input = "zz";
    Press(KeyCode::Tab);
    EXPECT_EQ(log.log.substr(mark), "No commands start with \"zz\".\n");
    // Without a match the typed text is removed.
    EXPECT_EQ(console->input, "");
}

// Names that differ inside a multi-byte character share the characters before it, never a
// part of its bytes.
TEST_F(ConsoleWindowTest, TabCompletionKeepsWholeCharacters) {
    auto& repo = ConsoleCommandsRepository::Instance();
    for (const char* name : {"vol.café", "vol.cafè", "set音量", "set韵律"}) repo.RegisterCommand(name, nullptr);
    auto* console = Open();
    const struct { const char* typed; const char* completed; int cursor; } cases[] = {
        {"vol", "vol.caf", 7},   // é and è share their first byte
        {"set", "set", 3},       // 音 and 韵 share their first two bytes
    };
    // The cursor counts characters. For "vol" the shared bytes end inside the last letter and are
    // cut back to "vol.caf", 7 characters; for "set" no whole character is shared beyond what was
    // typed, so the field stays as it was.
    for (const auto& c : cases) {
        console->input = c.typed;
        Press(KeyCode::Tab);
        EXPECT_EQ(console->input, c.completed) << c.typed;
        EXPECT_EQ(Field().cursorIndex, c.cursor) << c.typed;
    }
}

TEST_F(ConsoleWindowTest, ToggleKeyOpensAndEscapeCloses) {
    engine::SceneManager::InstantiateText(ConsoleScene(false).dump());
    Frame();
    // The window is taken from the open action's reference, which also shows that the path
    // resolved to an object that starts inactive.
    auto* window = engine::SceneObject::Find("Toggle")->FindChild("Open")->GetComponent<ConsoleOpenAction>()->ConsoleGui.get();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->activeSelf());

    // The key comes with its character, so the frame that opens the console also has a back-quote
    // that could land in the field.
    gui::Keyboard::Press(KeyCode::BackQuote, U'`');
    Frame();
    EXPECT_TRUE(window->activeSelf());
    for (int i = 0; i < 3; ++i) Frame();
    auto* console = window->GetComponent<ConsoleGUI>();
    EXPECT_EQ(console->input, "");   // the typed back-quote does not stay in the field
    EXPECT_EQ(gui::GUI::GetNameOfFocusedControl(), "input");

    console->input = "kept";
    Press(KeyCode::Escape);   // the window's own escape action closes it
    EXPECT_FALSE(window->activeSelf());
    EXPECT_EQ(console->input, "");

    // The toggle thinks the console open: its next press closes (already closed), the one
    // after opens, and the window drawn in that frame does not take the press as its escape.
    Press(KeyCode::BackQuote);
    EXPECT_FALSE(window->activeSelf());
    Press(KeyCode::BackQuote);
    EXPECT_TRUE(window->activeSelf());
    Frame();
    EXPECT_TRUE(window->activeSelf());
    // The toggle keeps its own open or closed state, which Escape did not change. The two presses
    // above brought it back in step with the window, so from here on presses alternate between
    // closing and opening.
    Press(KeyCode::BackQuote);   // typed into the open window: the toggle closes it
    EXPECT_FALSE(window->activeSelf());
    Press(KeyCode::BackQuote);
    EXPECT_TRUE(window->activeSelf());

    // The invisible named field is drawn every pass at no size.
    auto* fix = engine::SceneObject::Find("Toggle")->GetComponent<ConsoleNamedKeyBugFix>();
    bool found = false;
    for (const auto& c : gui::LastFrame().calls)
        if (c.kind == gui::CallKind::TextField && c.name == fix->ControlName()) {
            found = true;
            EXPECT_EQ(c.rect, (gui::Rect{0, 0, 0, 0}));
            EXPECT_EQ(c.text, "");
        }
    EXPECT_TRUE(found);
    EXPECT_FALSE(fix->ControlName().empty());
    // The name consists of digits alone, so it cannot equal "input", the name of the console's own
    // field.
    EXPECT_EQ(fix->ControlName().find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(ConsoleWindowTest, WindowHeightIsAtMostThreeHundred) {
    // The height is the smaller of 300 and the screen height: 1080 gives 300, and 240 gives 240.
    // The resolution is set before the console is created and has its first frame.
    for (auto [height, expected] : {std::pair{1080, 300.0f}, std::pair{240, 240.0f}}) {
        engine::Screen::SetResolution(1920, height);
        auto object = engine::SceneObject::Create("C");
        auto* console = object->AddComponent<ConsoleGUI>();
        Frame();
        EXPECT_EQ(ConsoleGUITestAccess::Rect(*console), (gui::Rect{0, 0, 1920, expected}));
        // Destroyed and stepped, so that the next height is checked with a new console alone.
        engine::SceneObject::Destroy(object.get());
        Frame();
    }
}

}  // namespace
