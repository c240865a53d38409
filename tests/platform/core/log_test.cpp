#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/file.h"

namespace quorvtest {
struct CustomError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace quorvtest

namespace {

using core::Log;
using core::LogType;

struct Entry {
    std::string message, stack;
    LogType type;
};

// Collects entries for the lifetime of the test.
class Recorder {
public:
    Recorder() {
        token_ = Log::Subscribe([this](const std::string& m, const std::string& s, LogType t) { entries.push_back({m, s, t}); });
    }
    ~Recorder() { Log::Unsubscribe(token_); }
    std::vector<Entry> entries;

private:
    int token_;
};

std::string ReadFile(const std::filesystem::path& path) { return core::ReadWholeFile(path).value_or(""); }

std::filesystem::path TempFile(const char* name) {
    auto path = std::filesystem::temp_directory_path() / (std::string("quorv_core_") + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    return path;
}

TEST(Log, LevelsAndExceptionEntries) {
    Recorder rec;
    Log::Info("info");
    Log::Warning("warn");
    Log::Error("错误");
    Log::Exception(std::runtime_error("boom"));
    Log::Exception(quorvtest::CustomError("custom"));
    Log::Write(LogType::Assert, "assert", "here");
    ASSERT_EQ(rec.entries.size(), 6u);
    const std::tuple<const char*, const char*, LogType> expected[] = {
        {"info", "", LogType::Log},
        {"warn", "", LogType::Warning},
        {"错误", "", LogType::Error},
        {"boom", "std::runtime_error", LogType::Exception},
        {"custom", "quorvtest::CustomError", LogType::Exception},
        {"assert", "here", LogType::Assert},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rec.entries[i].message, std::get<0>(expected[i]));
        EXPECT_EQ(rec.entries[i].stack, std::get<1>(expected[i]));
        EXPECT_EQ(rec.entries[i].type, std::get<2>(expected[i]));
    }
    EXPECT_STREQ(core::LogTypeName(LogType::Log), "Info");
    EXPECT_STREQ(core::LogTypeName(LogType::Assert), "Assert");
}

TEST(Log, ListenerOrderUnsubscribeAndFaults) {
    std::vector<std::string> calls;
    int a = Log::Subscribe([&](const std::string& m, const std::string&, LogType) { calls.push_back("a:" + m); });
    int thrower = Log::Subscribe([&](const std::string&, const std::string&, LogType) { throw std::runtime_error("listener"); });
    int recursive = Log::Subscribe([&](const std::string& m, const std::string&, LogType) {
        calls.push_back("r:" + m);
        Log::Error("from listener");  // dropped: would recurse
    });
    int b = Log::Subscribe([&](const std::string& m, const std::string&, LogType) { calls.push_back("b:" + m); });
    Log::Info("1");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "r:1", "b:1"}));

    Log::Unsubscribe(a);
    Log::Unsubscribe(a);  // twice is harmless
    Log::Info("2");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "r:1", "b:1", "r:2", "b:2"}));
    for (int t : {thrower, recursive, b}) Log::Unsubscribe(t);
    Log::Info("3");
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_THROW(Log::Subscribe(nullptr), std::invalid_argument);
}

TEST(Log, ListenerUnsubscribesItself) {
    int calls = 0;
    int token = 0;
    token = Log::Subscribe([&](const std::string&, const std::string&, LogType) {
        ++calls;
        Log::Unsubscribe(token);
    });
    Log::Info("once");
    Log::Info("twice");
    EXPECT_EQ(calls, 1);
}

TEST(Log, FileSinkAppendsLines) {
    auto path = TempFile("sink");
    { std::ofstream(path) << "earlier\n"; }
    int sink = Log::AddFileSink(path.string());
    Log::Info("hello");
    Log::Warning("注意");
    Log::Exception(std::out_of_range("index"));
    Log::Unsubscribe(sink);
    Log::Info("after");
    EXPECT_EQ(ReadFile(path), "earlier\n[Info] hello\n[Warning] 注意\n[Exception] index\nstd::out_of_range\n");
    std::filesystem::remove(path);

    EXPECT_THROW(Log::AddFileSink((std::filesystem::temp_directory_path() / "no_such_dir_quorv" / "x.log").string()),
                 std::runtime_error);
}

TEST(Log, StderrSink) {
    testing::internal::CaptureStderr();
    int sink = Log::AddStderrSink();
    Log::Error("to stderr");
    Log::Unsubscribe(sink);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error] to stderr\n");
}

TEST(Log, ConcurrentWritersKeepLinesWhole) {
    auto path = TempFile("threads");
    int sink = Log::AddFileSink(path.string());
    int count = 0;  // unguarded on purpose: calls to one listener never overlap
    int counter = Log::Subscribe([&](const std::string&, const std::string&, LogType) { ++count; });
    constexpr int kThreads = 4, kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Log::Info("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& th : threads) th.join();
    Log::Unsubscribe(counter);
    Log::Unsubscribe(sink);
    EXPECT_EQ(count, kThreads * kLines);

    std::ifstream in(path);
    std::string line;
    std::vector<int> next(kThreads, 0);
    int lines = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "[Info] thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++);  // each thread's lines in its own order
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kLines);
    std::filesystem::remove(path);
}

}  // namespace
