// The client as a process: start-up from the first scene against a loopback service host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/loopback_server.h"

using testsupport::LoopbackServer;
using testsupport::TempDir;

namespace {

// There is no window object, so prompts go to the log and confirm themselves. PlayMode 2 is
// expected in the log as HostPlayMode.
constexpr const char* kScene = R"({"name":"Start","objects":[
  {"name":"Boot","components":[{"type":"Boot","fields":{"PlayMode":2}},{"type":"BootAssetLoader"}]},
  {"name":"SDK","components":[{"type":"CorvelSdkProxy"}]}]})";

// exitCode stays -1 if the process did not exit normally, for example because a signal ended it.
struct ClientRun {
    int exitCode = -1;
    std::string log;
};

// Runs the client binary on two temporary folders and judges it by exit code and log. The codes
// relied on here are 1 when the first scene is missing, 2 for an option value that is refused, 3
// when the application quits by itself and 4 when --max-seconds runs out.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        streaming_.Write("Scenes/Start.scene.json", kScene);
        streaming_.Write("client.settings.json",
                         R"({"crashEndpoint":"https://crash.example.com/pb/async","crashAppId":"0123456789"})");
    }

    void WriteServiceDat(const std::string& serviceUrl, const std::string& shortTs) {
        streaming_.Write("service.dat", R"({"serviceUrl":")" + serviceUrl + R"(","shortTs":")" + shortTs + R"("})");
    }

    // The first scene with the start-up window.
    void UseSceneWithWindow() {
        // Replaces the scene written by SetUp, so call this before RunClient.
        std::string fragment = TempDir::Read(std::string(QUORV_SOURCE_DIR) + "/demo/fragments/PatchWindow.json");
        streaming_.Write("Scenes/Start.scene.json",
                         R"({"name":"Start","objects":[)" + fragment +
                             R"(,{"name":"Boot","components":[{"type":"Boot"},{"type":"BootAssetLoader"}]},)"
                             R"({"name":"SDK","components":[{"type":"CorvelSdkProxy"}]}]})");
    }

    // Blocks until the client has exited. The paths stand in single quotes for the shell and must
    // not contain one; options is appended unquoted, so it may hold several words.
    ClientRun RunClient(double maxSeconds, const std::string& options = "") {
        std::string logFile = (persistent_.Path() / "client.log").string();
        std::string command = std::string("'") + QUORV_CLIENT + "' --streaming-assets '" + streaming_.Path().string() +
                              "' --persistent-data '" + persistent_.Path().string() + "' --log '" + logFile +
                              "' --max-seconds " + std::to_string(maxSeconds) + " " + options + " 2>/dev/null";
        int status = std::system(command.c_str());
        ClientRun run;
        // std::system returns a wait status and not the exit code itself, hence the macros.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.log = TempDir::Read(logFile);
        return run;
    }

    static int CountOf(const std::string& text, const std::string& needle) {
        int n = 0;
        // The search moves on by one character after a hit, so overlapping occurrences are counted
        // as well.
        for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
        return n;
    }

    TempDir streaming_;
    TempDir persistent_;
};

}  // namespace

TEST_F(ClientTest, UnreachableServiceTriesThreeTimesAndQuits) {
    std::string url;
    {
        LoopbackServer gone;   // a port that was just free: nothing listens there any more
        // The address is taken while the server still holds the port; the end of the block then
        // closes it.
        url = gone.Url("/service.json");
    }
    WriteServiceDat(url, "20270101");
    ClientRun run = RunClient(30);
    EXPECT_EQ(run.exitCode, 3) << run.log;
    // The text searched for stops at the opening bracket, so it matches the boxes of all tries;
    // the loop below then looks for each number.
    EXPECT_EQ(CountOf(run.log, "[Error] Startup message fallback: 拉取资源配置网络异常（"), 3) << run.log;
    for (const char* tryNo : {"（1/3）：拉取资源配置失败：", "（2/3）：拉取资源配置失败：", "（3/3）：拉取资源配置失败："})
        EXPECT_NE(run.log.find(tryNo), std::string::npos) << tryNo << "\n" << run.log;
    EXPECT_NE(run.log.find("\n连续失败3次，点击确定后退出游戏。"), std::string::npos);
    EXPECT_NE(run.log.find("[Error] PatchWindow not found!"), std::string::npos);
    EXPECT_NE(run.log.find("[Info] 资源系统运行模式：HostPlayMode"), std::string::npos);
}

TEST_F(ClientTest, BaseVersionMismatchShowsTheVersionBoxAndQuits) {
    LoopbackServer server;
    server.Route("/service.json", {.body = R"({"serverIp":"10.0.0.1","baseVer":"20270202"})"});
    WriteServiceDat(server.Url("/service.json"), "20270101");
    ClientRun run = RunClient(30);
    EXPECT_EQ(run.exitCode, 3) << run.log;
    EXPECT_NE(run.log.find("[Error] Startup message fallback: 游戏版本过低，请升级最新版本！"), std::string::npos)
        << run.log;
    // One request only: a version mismatch is not tried again.
    EXPECT_EQ(server.Count("/service.json"), 1);
}

TEST_F(ClientTest, MatchingRecordIsLoggedAndStartUpGoesOn) {
    LoopbackServer server;
    const std::string record = R"({"serverIp":"10.0.0.1","baseVer":"20270101","isDebug":true})";
    server.Route("/service.json", {.body = record});
    WriteServiceDat(server.Url("/service.json"), "20270101");
    ClientRun run = RunClient(1);
    EXPECT_EQ(run.exitCode, 4) << run.log;   // nothing further quits: the time runs out
    // The newline in the search text shows that nothing follows the record on its log line.
    EXPECT_NE(run.log.find("[Info] " + record + "\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Startup message fallback"), std::string::npos) << run.log;
}

TEST_F(ClientTest, YesPressesOkOnEveryBoxOfTheWindow) {
    UseSceneWithWindow();
    std::string url;
    {
        LoopbackServer gone;
        url = gone.Url("/service.json");
    }
    WriteServiceDat(url, "20270101");
    // --yes presses OK in place of the player and logs each press, so three tries leave three
    // lines before the third OK quits with code 3.
    ClientRun run = RunClient(30, "--yes");
    EXPECT_EQ(run.exitCode, 3) << run.log;
    EXPECT_EQ(CountOf(run.log, "[Info] quorv-client: OK on the box \"拉取资源配置网络异常（"), 3) << run.log;
    // With a window in the scene no prompt takes the way through the log.
    EXPECT_EQ(run.log.find("Startup message fallback"), std::string::npos) << run.log;

    // Without it the first box waits for the player until the time runs out.
    run = RunClient(1);
    EXPECT_EQ(run.exitCode, 4) << run.log;
}

TEST_F(ClientTest, SdkOptionsChooseTheStandInsAnswers) {
    LoopbackServer server;
    server.Route("/service.json", {.body = R"({"serverIp":"10.0.0.1","baseVer":"20270101","isDebug":true})"});
    WriteServiceDat(server.Url("/service.json"), "20270101");
    // The record matches service.dat, so start-up gets past the version comparison and the SDK
    // failure is what ends it.
    ClientRun run = RunClient(30, "--sdk-init-fail");
    EXPECT_EQ(run.exitCode, 3) << run.log;   // the initialisation failure ends in a quit box
    EXPECT_NE(run.log.find("[CorvelSdkProxy] onInitFailed: desktop SDK: initialisation failed"), std::string::npos)
        << run.log;

    // No --max-seconds is given here: the test relies on the client refusing the value "maybe"
    // before it starts running.
    std::string command = std::string("'") + QUORV_CLIENT + "' --streaming-assets '" + streaming_.Path().string() +
                          "' --sdk-login maybe 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(ClientTest, MissingFirstSceneFailsToStart) {
    TempDir empty;
    // The command is put together by hand because RunClient would pass the fixture's own asset
    // folder, which does contain a scene.
    std::string command = std::string("'") + QUORV_CLIENT + "' --streaming-assets '" + empty.Path().string() +
                          "' --persistent-data '" + persistent_.Path().string() + "' --max-seconds 1 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
