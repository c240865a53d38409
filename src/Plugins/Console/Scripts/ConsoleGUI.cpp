/*
 * Runs the console window: it turns key presses into edits of one input line and draws the log
 * above that line. ReadFields stores two object paths, Awake resolves them to actions, and Start
 * sizes the window and fetches the shared log and command table. On a GUI pass OnGUI hands over to
 * DrawConsole, which handles keys before it draws the text field, so a key's change to the input
 * is already in the field drawn by that pass.
 */
#include "Plugins/Console/Scripts/ConsoleGUI.h"

#include <algorithm>

#include "core/utf8.h"
#include "engine/device.h"
#include "engine/player.h"
#include "Plugins/Console/Scripts/ConsoleCommandsRepository.h"
#include "Plugins/Console/Scripts/ConsoleLog.h"
#include "Plugins/Console/Scripts/ConsoleSceneRef.h"

void ConsoleGUI::ReadFields(const nlohmann::ordered_json& fields) {
    escapeActionPath_ = ConsoleScene::ReadPath(fields, "escapeAction", "ConsoleGUI");
    submitActionPath_ = ConsoleScene::ReadPath(fields, "submitAction", "ConsoleGUI");
}

void ConsoleGUI::Awake() {
    if (!escapeActionPath_.empty())
        escapeAction = ConsoleScene::ResolveComponent<ConsoleAction>(gameObject(), escapeActionPath_, "ConsoleGUI");
    if (!submitActionPath_.empty())
        submitAction = ConsoleScene::ResolveComponent<ConsoleAction>(gameObject(), submitActionPath_, "ConsoleGUI");
}

void ConsoleGUI::Start() {
    // The height bound keeps the window at the top of a tall screen; a short screen gets all of it.
    const int width = engine::Screen::width();
    // A screen 1080 pixels high gives min(1080, 300) = 300, and one 240 high gives 240.
    const int height = std::min(engine::Screen::height(), MIN_CONSOLE_HEIGHT);
    consoleRect = gui::Rect{0, 0, static_cast<float>(width), static_cast<float>(height)};
    consoleLog = &ConsoleLog::Instance();
    consoleCommandsRepository = &ConsoleCommandsRepository::Instance();
}

void ConsoleGUI::OnEnable() {
    // A one-time request: DrawConsole gives the field the keyboard focus once it has been drawn,
    // then resets this.
    focus = true;
    shownAtFrame_ = engine::Time::frameCount();
}
void ConsoleGUI::OnDisable() { focus = true; }

void ConsoleGUI::Update() {
    // The toggle key's character lands in the field when the console opens.
    if (input == "`") input.clear();
}

void ConsoleGUI::OnGUI() {
    gui::GUI::Window(WINDOW_ID, consoleRect, [this](int id) { DrawConsole(id); }, "Console");
}

// Compares the GUI event being handled with one built from the key's name, so it holds only while
// that event is the current one.
bool ConsoleGUI::KeyPressed(const char* key) { return gui::Event::current() == gui::Event::KeyboardEvent(key); }

void ConsoleGUI::MoveCursorToEnd() {
    if (auto* editor = gui::GUIUtility::KeyboardTextEditor()) {
        // The index counts characters, not bytes: "né" gives 2 although it takes three bytes. An
        // equal selectIndex leaves nothing selected.
        editor->cursorIndex = static_cast<int>(core::utf8::Length(input));
        editor->selectIndex = editor->cursorIndex;
    }
}

void ConsoleGUI::DrawConsole(int /*windowId*/) {
    // Covers a pass that comes before Start has filled these pointers.
    if (!consoleLog) consoleLog = &ConsoleLog::Instance();
    if (!consoleCommandsRepository) consoleCommandsRepository = &ConsoleCommandsRepository::Instance();

    // Set by the up key: the cursor moves one pass later, after the text field has been drawn with
    // the recalled line.
    if (fixPositionNextFrame) {
        MoveCursorToEnd();
        fixPositionNextFrame = false;
    }

    if (KeyPressed("[enter]") || KeyPressed("return")) {
        // -1 means that no history entry is shown, so the next up press lands on 0, the newest.
        consoleHistoryPosition = -1;
        if (submitAction) {
            // The action runs while input still holds the typed line; storing and clearing come
            // after it. Empty and repeated lines are stored too. One entry is added at a time, so
            // removing a single one brings 101 back to 100.
            submitAction->Activate();
            consoleHistoryCommands.insert(consoleHistoryCommands.begin(), input);
            if (static_cast<int>(consoleHistoryCommands.size()) > maxConsoleHistorySize) consoleHistoryCommands.pop_back();
        }
        input.clear();
    }

    // The back-quote press that has just shown the window (through the toggle key) is not
    // also a request to close it again.
    const bool justShown = shownAtFrame_ == engine::Time::frameCount();
    if (KeyPressed("escape") || (KeyPressed("`") && !justShown)) {
        if (escapeAction) escapeAction->Activate();
        input.clear();
    }

    if (KeyPressed("tab") && !input.empty()) {
        const auto matches = consoleCommandsRepository->SearchCommands(input);
        if (matches.size() == 1) {
            // The added space lets the arguments be typed straight after the name.
            input = matches.front() + " ";
            MoveCursorToEnd();
        } else if (matches.empty()) {
            consoleLog->Log("No commands start with \"" + input + "\".");
            input.clear();
        } else {
            consoleLog->Log("Commands starting with \"" + input + "\":");
            // Shrinks to the prefix shared by the matches. With "help" and "hello" it starts at 4,
            // stays 4 for "help" against itself, and drops to 3 at "hello", so the input becomes
            // "hel".
            std::size_t common = matches.front().size();
            for (const auto& match : matches) {
                consoleLog->Log(match);
                std::size_t n = 0;
                while (n < common && n < match.size() && match[n] == matches.front()[n]) ++n;
                common = n;
            }
            // Whole characters only: two names that differ inside a multi-byte character share
            // none of its bytes in the input.
            auto continues = [&](const std::string& text) {
                // UTF-8 continuation bytes have 10 as their top two bits. Names starting with é
                // (C3 A9) and è (C3 A8) share the byte C3, so common steps back from 1 to 0.
                return common < text.size() && (static_cast<unsigned char>(text[common]) & 0xC0) == 0x80;
            };
            while (common > 0 && std::any_of(matches.begin(), matches.end(), continues)) --common;
            input = matches.front().substr(0, common);
            MoveCursorToEnd();
        }
    }

    if (KeyPressed("up") && !consoleHistoryCommands.empty()) {
        // Stops at the oldest entry: with two entries, repeated presses go from -1 to 0, 1 and 1
        // again.
        consoleHistoryPosition = std::min(consoleHistoryPosition + 1, static_cast<int>(consoleHistoryCommands.size()) - 1);
        input = consoleHistoryCommands[static_cast<std::size_t>(consoleHistoryPosition)];
        fixPositionNextFrame = true;
    }

    if (KeyPressed("down")) {
        // Steps towards newer entries: from 1 it shows entry 0, then reaches -1 and empties the
        // line. Holding it at -1 keeps further presses from counting.
        --consoleHistoryPosition;
        if (consoleHistoryPosition < 0) {
            consoleHistoryPosition = -1;
            input.clear();
        } else if (consoleHistoryPosition < static_cast<int>(consoleHistoryCommands.size())) {
            input = consoleHistoryCommands[static_cast<std::size_t>(consoleHistoryPosition)];
        }
        MoveCursorToEnd();
    }

    scrollPosition = gui::GUILayout::BeginScrollView(gui::Vector2{0, scrollPosition}, false, true).y;
    if (consoleLog->fresh) {
        // BeginScrollView has already run, so the jump to the end is passed to it on the next
        // pass. Clearing fresh leaves the user's own scrolling alone until something more is
        // logged.
        scrollPosition = static_cast<float>(consoleLog->scrollLength);
        consoleLog->fresh = false;
    }
    gui::GUILayout::Label(consoleLog->log);
    gui::GUILayout::EndScrollView();

    // The name applies to the control drawn next, so it must directly precede the text field that
    // FocusControl refers to.
    gui::GUI::SetNextControlName("input");
    input = gui::GUILayout::TextField(input);

    if (focus) {
        gui::GUI::FocusControl("input");
        focus = false;
    }
}
