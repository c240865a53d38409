#pragma once
// The process-wide console text that the console window shows. It only grows.
#include <memory>
#include <optional>
#include <string>

class ConsoleLog {
public:
    // Created on first use; lives for the rest of the run.
    static ConsoleLog& Instance();

    // Appends the message and a line break (an absent message: only the line break) and
    // moves the scroll position that shows the end of the text by 20 pixels a line.
    void Log(std::optional<std::string> message);

    std::string log;
    int scrollLength = 0;
    bool fresh = false;

private:
    ConsoleLog() = default;
    static std::unique_ptr<ConsoleLog> instance;
};
