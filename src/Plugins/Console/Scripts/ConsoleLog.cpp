#include "Plugins/Console/Scripts/ConsoleLog.h"

#include <algorithm>

std::unique_ptr<ConsoleLog> ConsoleLog::instance;

ConsoleLog& ConsoleLog::Instance() {
    if (!instance) instance.reset(new ConsoleLog());
    return *instance;
}

void ConsoleLog::Log(std::optional<std::string> message) {
    const std::string text = message.value_or(std::string());
    log += text;
    log += '\n';
    fresh = true;
    // The message and its line break split at every line break: one piece more than breaks.
    const auto pieces = std::count(text.begin(), text.end(), '\n') + 2;
    scrollLength += 20 * static_cast<int>(pieces);
}
