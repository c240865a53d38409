#pragma once
// The engine log: levels, exception entries, a message event that listeners subscribe to,
// and sinks (stderr, file). Thread-safe: the crash handler and I/O threads may log too.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace core {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

// Short level name used by the sinks: "Info", "Warning", "Error", "Exception", "Assert".
const char* LogTypeName(LogType type);

// (message, stack text, level). The stack text is empty except for exception entries,
// where it holds what the exception knows of its origin (its type name).
using LogListener = std::function<void(const std::string& message, const std::string& stack, LogType type)>;

class Log {
public:
    static void Info(std::string_view message);
    static void Warning(std::string_view message);
    static void Error(std::string_view message);
    static void Exception(const std::exception& e);
    static void Write(LogType type, std::string_view message, std::string_view stack = {});

    // Listeners are called synchronously, on the logging thread, in subscription order.
    // Calls to one listener never overlap (a listener needs no lock of its own), and
    // Unsubscribe waits for a call in progress on another thread, so the listener's captures
    // may be destroyed once it returns. A listener may not log (the call is dropped to avoid
    // recursion); one that throws is skipped for that entry. With no listener nothing is written.
    static int Subscribe(LogListener listener);
    static void Unsubscribe(int token);

    // Sinks are listeners that write "[Level] message" lines.
    static int AddStderrSink();
    // Appends to the file; throws std::runtime_error when it cannot be opened.
    static int AddFileSink(const std::string& path);
};

}  // namespace core
