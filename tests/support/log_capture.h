#pragma once
// Records the engine log's entries while in scope, from whatever thread logs.
//
//   testsupport::LogCapture log;
//   DoSomething();
//   EXPECT_EQ(log.Messages(core::LogType::Error), (std::vector<std::string>{"..."}));
//   EXPECT_TRUE(log.Contains("[QuorvGame] ready"));
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace testsupport {

struct LogEntry {
    std::string message;
    std::string stack;  // empty except for exception entries
    core::LogType type;
};

class LogCapture {
public:
    LogCapture() {
        token_ = core::Log::Subscribe([this](const std::string& m, const std::string& s, core::LogType t) {
            std::lock_guard lock(mutex_);
            entries_.push_back({m, s, t});
        });
    }
    ~LogCapture() { core::Log::Unsubscribe(token_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every entry so far, in the order they were logged.
    std::vector<LogEntry> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<LogEntry> Of(core::LogType type) const {
        std::vector<LogEntry> out;
        for (auto& e : Entries())
            if (e.type == type) out.push_back(std::move(e));
        return out;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (auto& e : Entries()) out.push_back(std::move(e.message));
        return out;
    }
    std::vector<std::string> Messages(core::LogType type) const {
        std::vector<std::string> out;
        for (auto& e : Of(type)) out.push_back(std::move(e.message));
        return out;
    }
    // Some entry's message holds the text.
    bool Contains(std::string_view text) const {
        const auto all = Entries();
        return std::any_of(all.begin(), all.end(), [&](const LogEntry& e) { return e.message.find(text) != std::string::npos; });
    }
    bool Contains(core::LogType type, std::string_view text) const {
        const auto of = Of(type);
        return std::any_of(of.begin(), of.end(), [&](const LogEntry& e) { return e.message.find(text) != std::string::npos; });
    }
    int Count(core::LogType type) const { return static_cast<int>(Of(type).size()); }
    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
    int token_ = 0;
};

}  // namespace testsupport
