#pragma once
// Shows the newest lines of the engine log over the game, for testers on a device without a
// debugger: the last 50 display lines of at most 120 characters, as one label in the
// top-left part of the screen, laid out on a 1200 x 800 reference and scaled to the screen.
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "core/log.h"
#include "engine/object.h"

struct ConsoleToScreenTestAccess;

class ConsoleToScreen : public engine::Component {
public:
    ConsoleToScreen() = default;
    // A copy keeps the editor-set font size; it has its own lines and subscription.
    ConsoleToScreen(const ConsoleToScreen& other) : engine::Component(other), fontSize(other.fontSize) {}
    ~ConsoleToScreen() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnGUI() override;

    // The log-message handler. Only the message is shown: every level, never the stack trace.
    void Log(const std::optional<std::string>& logString, const std::string& stackTrace, core::LogType type);

    static constexpr int maxLines = 50;
    static constexpr int maxLineLength = 120;
    int fontSize = 15;

private:
    friend struct ConsoleToScreenTestAccess;
    void Unsubscribe();

    std::string _logStr;
    std::deque<std::string> _lines;
    int subscription_ = 0;
    std::thread::id mainThread_;
};
