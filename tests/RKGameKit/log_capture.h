/*
 * Appends the messages that the engine log delivers to a public vector, from construction of the
 * capture until its destruction ends the subscription.
 */
#pragma once
// Records the engine log's entries for the duration of a test.
#include <string>
#include <vector>

#include "core/log.h"

namespace kittest {

struct LogEntry {
    std::string message;
    std::string stack;
    core::LogType type;
};

class LogCapture {
public:
    LogCapture() {
        token_ = core::Log::Subscribe([this](const std::string& m, const std::string& s, core::LogType t) {
            entries.push_back({m, s, t});
        });
    }
    ~LogCapture() { core::Log::Unsubscribe(token_); }
    // Not copyable: the subscribed lambda holds this object's address, and a copy would release
    // the same token a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Of(core::LogType type) const {
        std::vector<LogEntry> out;
        for (const auto& e : entries) if (e.type == type) out.push_back(e);
        return out;
    }
    std::vector<LogEntry> entries;
private:
    int token_ = 0;
};

}  // namespace kittest
