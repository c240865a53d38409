#pragma once
// The console window at the top of the screen: the console text in a scroll view and a
// one-line input field, with a command history, tab completion, submit and escape keys.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"
#include "gui/gui.h"
#include "Plugins/Console/Scripts/ConsoleAction.h"

class ConsoleLog;
class ConsoleCommandsRepository;
struct ConsoleGUITestAccess;

class ConsoleGUI : public engine::Component {
public:
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnGUI() override;

    engine::Weak<ConsoleAction> escapeAction;
    engine::Weak<ConsoleAction> submitAction;
    std::string input;

    static constexpr int WINDOW_ID = 50;
    static constexpr int MIN_CONSOLE_HEIGHT = 300;

private:
    friend struct ConsoleGUITestAccess;
    void DrawConsole(int windowId);
    static bool KeyPressed(const char* key);
    void MoveCursorToEnd();

    ConsoleLog* consoleLog = nullptr;
    gui::Rect consoleRect;
    bool focus = false;
    ConsoleCommandsRepository* consoleCommandsRepository = nullptr;
    int maxConsoleHistorySize = 100;
    int consoleHistoryPosition = 0;
    std::vector<std::string> consoleHistoryCommands;   // newest first
    bool fixPositionNextFrame = false;
    float scrollPosition = 0;

    std::int64_t shownAtFrame_ = -1;   // the frame in which the window was last enabled
    std::string escapeActionPath_;
    std::string submitActionPath_;
};
