#include "core/log.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "core/type_name.h"

namespace core {

namespace {

struct Entry {
    int token = 0;
    LogListener listener;
    // Held while the listener runs: calls to one listener never overlap, and Unsubscribe
    // waits for a call in progress on another thread before it returns.
    std::mutex callMutex;
    bool removed = false;  // guarded by callMutex
};

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
    int nextToken = 1;
};

Registry& Reg() {
    // Never destroyed: threads and static destructors may still log at exit.
    static Registry* registry = new Registry();
    return *registry;
}

thread_local int t_dispatchDepth = 0;
thread_local const Entry* t_currentEntry = nullptr;

std::string Line(const std::string& message, const std::string& stack, LogType type) {
    std::string line;
    line.reserve(message.size() + stack.size() + 16);
    line += '[';
    line += LogTypeName(type);
    line += "] ";
    line += message;
    if (!stack.empty()) {
        line += '\n';
        line += stack;
    }
    line += '\n';
    return line;
}

// One writer per sink: lines from several threads never interleave inside a line.
class FileWriter {
public:
    explicit FileWriter(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
    ~FileWriter() {
        if (owned_ && file_) std::fclose(file_);
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Write(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), file_);
        // Flushed per line so the file still holds the last lines after a crash.
        std::fflush(file_);
    }

private:
    std::mutex mutex_;
    std::FILE* file_;
    bool owned_;
};

}  // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Info";
        case LogType::Exception: return "Exception";
    }
    return "Info";
}

void Log::Info(std::string_view message) { Write(LogType::Log, message); }
void Log::Warning(std::string_view message) { Write(LogType::Warning, message); }
void Log::Error(std::string_view message) { Write(LogType::Error, message); }

void Log::Exception(const std::exception& e) {
    const char* what = e.what();
    Write(LogType::Exception, what ? what : "", TypeName(typeid(e)));
}

void Log::Write(LogType type, std::string_view message, std::string_view stack) {
    if (t_dispatchDepth > 0) return;  // a listener logging would recurse without end
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        if (reg.entries.empty()) return;
        snapshot = reg.entries;
    }
    const std::string msg(message);
    const std::string stk(stack);
    ++t_dispatchDepth;
    for (const auto& entry : snapshot) {
        std::lock_guard callLock(entry->callMutex);
        if (entry->removed) continue;
        const Entry* outer = t_currentEntry;
        t_currentEntry = entry.get();
        try {
            entry->listener(msg, stk, type);
        } catch (...) {
            // A failing listener must not take down the code that logged, nor the others.
        }
        t_currentEntry = outer;
    }
    --t_dispatchDepth;
}

int Log::Subscribe(LogListener listener) {
    if (!listener) throw std::invalid_argument("Log::Subscribe: empty listener");
    auto entry = std::make_shared<Entry>();
    entry->listener = std::move(listener);
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    entry->token = reg.nextToken++;
    reg.entries.push_back(std::move(entry));
    return reg.entries.back()->token;
}

void Log::Unsubscribe(int token) {
    std::shared_ptr<Entry> found;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        for (auto it = reg.entries.begin(); it != reg.entries.end(); ++it) {
            if ((*it)->token == token) {
                found = *it;
                reg.entries.erase(it);
                break;
            }
        }
    }
    if (!found) return;
    if (t_currentEntry == found.get()) {
        // Unsubscribing itself from inside its own call: the lock is already ours.
        found->removed = true;
        return;
    }
    std::lock_guard callLock(found->callMutex);
    found->removed = true;
}

int Log::AddStderrSink() {
    auto writer = std::make_shared<FileWriter>(stderr, false);
    return Subscribe([writer](const std::string& message, const std::string& stack, LogType type) {
        writer->Write(Line(message, stack, type));
    });
}

int Log::AddFileSink(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) throw std::runtime_error("Log: cannot open log file " + path);
    auto writer = std::make_shared<FileWriter>(file, true);
    return Subscribe([writer](const std::string& message, const std::string& stack, LogType type) {
        writer->Write(Line(message, stack, type));
    });
}

}  // namespace core
