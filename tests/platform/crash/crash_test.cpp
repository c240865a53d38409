#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "crash/crash.h"
#include "engine/application.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) { return core::ReadWholeFile(p).value_or(""); }

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "quorv-crash-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

std::vector<fs::path> Reports(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override { crash::CrashReport::ResetForTesting(); }
    void TearDown() override { crash::CrashReport::ResetForTesting(); }
    TempDir tmp;
};

}  // namespace

TEST(CrashSettings, EndpointAndAppIdRules) {
    struct Case { const char* url; bool valid; };
    for (const Case& c : std::vector<Case>{
             {"https://crash.example.com/pb/async", true},
             {"HTTPS://crash.example.com:8443/pb/async", true},
             {"https://[::1]:443/pb/async", true},
             {"http://crash.example.com/pb/async", false},
             {"https://crash.example.com/pb/async/", false},
             {"https://crash.example.com/pb", false},
             {"https://crash.example.com", false},
             {"https:///pb/async", false},
             {"https://user:secret@crash.example.com/pb/async", false},
             {"https://crash.example.com/pb/async?x=1", true},
             {"https://crash.example.com/pb/async#top", false},
             {"https://crash.example.com/pb/other?p=/pb/async", false},
             {"https://crash.example.com:0/pb/async", false},
             {"https://crash.example.com:70000/pb/async", false},
             {"https://bad host/pb/async", false},
             {"", false},
         }) {
        std::string why;
        EXPECT_EQ(crash::IsValidEndpoint(c.url, &why), c.valid) << c.url;
        EXPECT_EQ(why.empty(), c.valid) << c.url;
    }
    for (auto [id, valid] : std::vector<std::pair<const char*, bool>>{
             {"0123456789", true}, {"abcdef0123", true}, {"ABCDEF0123", false}, {"012345678", false},
             {"0123456789a", false}, {"g123456789", false}, {"", false}}) {
        EXPECT_EQ(crash::IsValidAppId(id), valid) << id;
    }
}

TEST_F(CrashTest, InvalidSettingsAreLoggedAndLeaveTheLayerOff) {
    testsupport::LogCapture log;
    crash::CrashReport::SetEndpoint("http://user:secret@crash.example.com/pb/async");
    EXPECT_EQ(crash::CrashReport::endpoint(), "");
    EXPECT_FALSE(crash::CrashReport::Init("NOT-HEX-ID"));
    EXPECT_FALSE(crash::CrashReport::initialized());
    crash::CrashReport::SetReportFolder(tmp.path.string());
    EXPECT_FALSE(crash::CrashReport::EnableHandler());
    EXPECT_FALSE(crash::CrashReport::handlerEnabled());
    ASSERT_EQ(log.Messages(core::LogType::Error).size(), 3u);
    EXPECT_NE(log.Messages(core::LogType::Error)[0].find("invalid upload endpoint"), std::string::npos);
    EXPECT_EQ(log.Messages(core::LogType::Error)[0].find("secret"), std::string::npos);
    EXPECT_NE(log.Messages(core::LogType::Error)[1].find("invalid application id"), std::string::npos);
    EXPECT_NE(log.Messages(core::LogType::Error)[2].find("not initialised"), std::string::npos);

    crash::CrashReport::SetEndpoint("https://crash.example.com/pb/async");
    EXPECT_TRUE(crash::CrashReport::Init("0123456789"));
    EXPECT_TRUE(crash::CrashReport::EnableHandler());
    EXPECT_EQ(crash::CrashReport::endpoint(), "https://crash.example.com/pb/async");
    EXPECT_EQ(log.Messages(core::LogType::Error).size(), 3u);
}

TEST_F(CrashTest, ReportFolderDefaultsToPersistentData) {
    engine::Application::SetPersistentDataPath(tmp.path.string());
    EXPECT_EQ(crash::CrashReport::reportFolder(), tmp.path.string() + "/crashes");
    ASSERT_TRUE(crash::CrashReport::Init("0123456789"));
    ASSERT_TRUE(crash::CrashReport::EnableHandler());
    EXPECT_TRUE(fs::is_directory(tmp.path / "crashes"));
}

TEST_F(CrashTest, LoadSettingsReadsTheCrashKeys) {
    auto write = [&](const std::string& text) {
        std::ofstream(tmp.path / "client.settings.json") << text;
        return (tmp.path / "client.settings.json").string();
    };
    auto s = crash::LoadSettings(write(
        R"({"crashEndpoint":"https://c.example.com/pb/async","crashAppId":"0a1b2c3d4e","other":1})"));
    EXPECT_EQ(s.endpoint, "https://c.example.com/pb/async");
    EXPECT_EQ(s.appId, "0a1b2c3d4e");
    s = crash::LoadSettings(write(R"({"crashAppId":null})"));
    EXPECT_EQ(s.endpoint, "");
    EXPECT_EQ(s.appId, "");
    for (const char* bad : {"[1,2]", "{not json", R"({"crashAppId":12})"})
        EXPECT_THROW(crash::LoadSettings(write(bad)), std::runtime_error) << bad;
    EXPECT_THROW(crash::LoadSettings((tmp.path / "missing.json").string()), std::runtime_error);
}

// ---- the handler, in forked children ----

namespace {

void Configure(const fs::path& dir) {
    crash::CrashReport::SetEndpoint("https://crash.example.com/pb/async");
    crash::CrashReport::Init("00ff00ff00");
    crash::CrashReport::SetReportFolder(dir.string());
    if (!crash::CrashReport::EnableHandler()) std::_Exit(99);
}

void WriteToProtectedPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

void Throw() { throw std::runtime_error("boom in the frame loop"); }
void (*volatile g_throw)() = &Throw;
void ThrowOutOfNoexcept() noexcept { g_throw(); }

}  // namespace

TEST_F(CrashTest, FatalSignalsWriteOneReportEach) {
    struct Case { int sig; const char* name; void (*crash)(); };
    const Case cases[] = {
        {SIGSEGV, "SIGSEGV", &WriteToProtectedPage},
        {SIGABRT, "SIGABRT", [] { std::abort(); }},
        {SIGFPE, "SIGFPE", [] { std::raise(SIGFPE); }},
        {SIGBUS, "SIGBUS", [] { std::raise(SIGBUS); }},
        {SIGILL, "SIGILL", [] { std::raise(SIGILL); }},
    };
    for (const Case& c : cases) {
        fs::path dir = tmp.path / c.name;
        EXPECT_EXIT((Configure(dir), c.crash()), ::testing::KilledBySignal(c.sig),
                    std::string("crash: fatal signal ") + c.name + "; report written to")
            << c.name;
        auto reports = Reports(dir);
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_TRUE(reports[0].filename().string().starts_with("crash-")) << reports[0];
        EXPECT_EQ(reports[0].extension(), ".txt");
        std::string text = ReadFile(reports[0]);
        EXPECT_NE(text.find(std::string("reason: fatal signal ") + c.name), std::string::npos) << text;
        EXPECT_NE(text.find("app id: 00ff00ff00"), std::string::npos) << text;
        EXPECT_NE(text.find("endpoint: https://crash.example.com/pb/async"), std::string::npos) << text;
        if (c.sig == SIGSEGV) {
            EXPECT_NE(text.find("address: 0x"), std::string::npos) << text;
        }
    }
}

TEST_F(CrashTest, UncaughtExceptionIsReportedOnce) {
    fs::path dir = tmp.path / "terminate";
    EXPECT_EXIT((Configure(dir), ThrowOutOfNoexcept()), ::testing::KilledBySignal(SIGABRT),
                "uncaught exception std::runtime_error: boom in the frame loop");
    auto reports = Reports(dir);
    ASSERT_EQ(reports.size(), 1u);   // the abort that ends terminate adds no second report
    std::string text = ReadFile(reports[0]);
    EXPECT_NE(text.find("reason: uncaught exception std::runtime_error: boom in the frame loop"), std::string::npos)
        << text;
    EXPECT_NE(text.find("app id: 00ff00ff00"), std::string::npos);
}
