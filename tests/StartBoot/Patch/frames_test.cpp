// Frames of a start-up with nothing to download and no window, state by state. Each wait is
// one the flow asks for: a request or an asset operation answered in the frame after it was
// started, the SDK stand-in's answers one frame apart, a state's first update, the notice
// step's one frame without a window. A result that is ready must not sit a frame unseen.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "StartBoot/Patch/StartupFixture.h"
#include "assets/asset_manager.h"
#include "net/web_request.h"

namespace {

class FramesTest : public patchtest::StartupFixture {
protected:
    struct Trace {
        std::map<std::string, int> stateFirstSeen;   // state at the end of a frame → first such frame
        std::map<std::string, int> stepFrame;        // step text → frame it was sent in
        int gameScene = 0;                           // first frame at whose end the game scene is up
    };

    // Runs frames (each after the I/O of the one before has ended) until the game scene is up.
    Trace Run() {
        Trace t;
        testsupport::IoPacer pace(*player, [] {
            return net::WebRequest::IoPendingCount() + assets::AssetManager::IoPendingCount();
        });
        std::size_t stepsSeen = 0;
        for (int frame = 1; frame <= 100 && !InGameScene(); ++frame) {
            EXPECT_TRUE(pace.Step(1.0 / 60)) << "frame " << frame << " waited too long for its I/O";
            t.stateFirstSeen.emplace(CurrentState(), frame);
            for (; stepsSeen < steps.size(); ++stepsSeen) t.stepFrame.emplace(steps[stepsSeen], frame);
            if (InGameScene()) t.gameScene = frame;
        }
        return t;
    }
};

}  // namespace

TEST_F(FramesTest, NothingToDownloadTakesTheFramesOfItsWaitsAndNoMore) {
    struct Case {
        const char* what;
        bool debugRecord;
        int sdkLoading;   // frame in which SDKLoading is entered and, one frame per SDK answer, left
        int leftSdk;
    };
    // Frames 1-3: "service.dat", then the service record (each read in the frame after it was
    // asked for); the operation starts in frame 3, where GameLaunch's first update enters
    // GameSplash, whose first update enters SDKLoading in frame 4. With a login, the SDK
    // answers initialisation, agreement and login one frame apart; a debug record goes on at
    // SDKLoading's first update.
    const Case cases[] = {
        {"login through the SDK", false, 4, 7},
        {"debug record", true, 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        serviceRecord["isDebug"] = c.debugRecord;
        BuildSame();
        StartClient(/*withWindow=*/false);
        const Trace t = Run();
        const int s = c.leftSdk;
        EXPECT_EQ(t.stateFirstSeen.at("GameSplash"), 3);
        EXPECT_EQ(t.stateFirstSeen.at("SDKLoading"), c.sdkLoading);
        // Initialisation answers in the next frame; the version state changes state in the
        // frame it is entered (no window, no animation); the manifest update answers in the
        // next frame, and with nothing to download the game starts in that same frame.
        const std::map<std::string, int> stepFrames = {
            {"初始化资源包！", s}, {"请求资源版本 !", s + 1}, {"更新资源清单！", s + 1},
            {"创建资源下载器！", s + 2}, {"开始游戏！", s + 2},
        };
        EXPECT_EQ(t.stepFrame, stepFrames);
        EXPECT_EQ(t.stateFirstSeen.count("FsmRequestPackageVersion"), 0u);
        EXPECT_EQ(t.stateFirstSeen.count("FsmCreateDownloader"), 0u);
        // Then one frame each: the hot-code list, the metadata image, the module, the
        // maintenance notice (the step's own frame without a window, its request answered
        // meanwhile), the three announcement lists, and the game scene's load.
        EXPECT_EQ(t.gameScene, s + 2 + 8);
    }
}
