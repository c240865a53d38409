/*
 * Checks how the player runs a frame: the order of its phases, how time is measured and scaled,
 * when Run stops and how it paces itself. On a manual clock Run moves the clock itself, so paced
 * runs give exact numbers; the one test on the real clock accepts a range instead. Target frame
 * rate, quit flag and the like are static state that outlasts a player, so tests depend on the
 * resets around them.
 */
#include "fixture.h"

#include <atomic>
#include <thread>

#include "engine/device.h"
#include "engine/routine.h"

using namespace enginetest;
using engine::FramePhase;
using engine::SceneObject;
using engine::Time;
using V = std::vector<std::string>;

namespace {

class PlayerTest : public EngineTest {};

TEST_F(PlayerTest, FramePhasesRunInOrder) {
    auto o = SceneObject::Create("o");
    auto* r = o->AddComponent<Recorder>(&j, "c");
    // The hooks are added in an order other than that of the phases, so the journal shows that the
    // phase decides and not the registration.
    for (auto [phase, name] : {std::pair{FramePhase::Gui, "hook.Gui"}, {FramePhase::FrameStart, "hook.FrameStart"},
                               {FramePhase::Render, "hook.Render"}, {FramePhase::AfterUpdate, "hook.AfterUpdate"}})
        player->AddHook(phase, [this, name = std::string(name)] { j.push_back(name); });
    engine::Player::Post([&] { j.push_back("posted"); });
    // The journal comes in as a parameter because parameters are copied into the coroutine frame.
    // A capture would live in the closure, a temporary that is gone before the first resumption.
    r->StartCoroutine([](V* jj) -> engine::Routine {
        co_await engine::NextFrame{};
        jj->push_back("routine");
        co_await engine::EndOfFrame{};
        jj->push_back("endOfFrame");
        // Destroying the object this late still brings its OnDisable and OnDestroy within the same
        // frame, right after endOfFrame.
        SceneObject::Destroy(SceneObject::Find("o"));
    }(&j));
    engine::SceneManager::OnSceneLoaded([&](const std::string& name) { j.push_back("loaded:" + name); });
    // The load is only requested here: loaded:Next is the last entry of the frame, after the calls
    // of the destroyed component.
    engine::SceneManager::LoadScene("Next", {{"objects", nlohmann::ordered_json::array()}}, engine::LoadSceneMode::Additive);
    j.clear();
    Frame();
    EXPECT_EQ(j, (V{"posted", "hook.FrameStart", "c.Start", "c.Update", "routine", "c.LateUpdate", "hook.AfterUpdate",
                    "hook.Render", "c.OnGUI", "hook.Gui", "endOfFrame", "c.OnDisable", "c.OnDestroy", "loaded:Next"}));
    EXPECT_EQ(engine::SceneManager::activeSceneName(), "Next");
}

TEST_F(PlayerTest, HooksCanBeRemovedWhileTheyRun) {
    int a = 0, b = 0;
    // Captured by reference in the first hook, since its value is known only after the second
    // AddHook.
    int tokenB = 0;
    const int tokenA = player->AddHook(FramePhase::FrameStart, [&] { ++a; player->RemoveHook(tokenB); });
    tokenB = player->AddHook(FramePhase::FrameStart, [&] { ++b; });
    Frame();
    // The first hook removes tokenB again here, so removing a token that is already gone must do
    // nothing.
    Frame();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
    player->RemoveHook(tokenA);
    Frame();
    EXPECT_EQ(a, 2);
}

TEST_F(PlayerTest, FrameTimesScaledUnscaledAndClamped) {
    struct Case { double dt; float scale; float delta; float unscaled; };
    // This step still moves the clock by 5 seconds, so 5.0 returns in the real-time check at the
    // end, though it adds nothing to the two sums.
    Frame(5.0);   // the first frame has no predecessor: 0
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.0f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.0f);
    // The bound is applied before the scale: a step of 2.0 is cut to 0.3333, and a scale of 2 then
    // makes it 0.6666.
    const Case cases[] = {
        {0.1, 1.0f, 0.1f, 0.1f},
        {0.1, 0.5f, 0.05f, 0.1f},
        {0.1, 0.0f, 0.0f, 0.1f},      // paused game: unscaled time still runs
        {2.0, 1.0f, 0.3333f, 2.0f},   // a long frame: only the scaled delta is bounded
        {2.0, 2.0f, 0.6666f, 2.0f},
    };
    double unscaledSum = 0, scaledSum = 0;
    for (auto& c : cases) {
        Time::SetTimeScale(c.scale);
        Frame(c.dt);
        EXPECT_NEAR(Time::deltaTime(), c.delta, 1e-5) << c.dt << " x " << c.scale;
        EXPECT_NEAR(Time::unscaledDeltaTime(), c.unscaled, 1e-5);
        unscaledSum += c.unscaled;
        scaledSum += c.delta;
    }
    // The cases add up to 4.3 unscaled and 1.1499 scaled.
    EXPECT_NEAR(Time::unscaledTime(), unscaledSum, 1e-5);
    EXPECT_NEAR(Time::time(), scaledSum, 1e-5);
    EXPECT_EQ(Time::frameCount(), 6);

    // Real time since start-up follows the clock between frames too (the clock began at 0).
    clock->Advance(1.25);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 5.0 + unscaledSum + 1.25, 1e-5);
}

TEST_F(PlayerTest, RunEndsAfterTheFrameThatQuits) {
    int updates = 0;
    auto o = SceneObject::Create("o");
    auto* r = o->AddComponent<Recorder>();
    r->onUpdate = [&] {
        if (++updates == 3) engine::Application::Quit(7);
    };
    V after;
    player->AddHook(FramePhase::Gui, [&] { after.push_back("gui"); });
    EXPECT_EQ(player->Run(), 3);
    EXPECT_EQ(after.size(), 3u);   // the quitting frame ran to its end
    EXPECT_TRUE(engine::Application::isQuitting());
    EXPECT_EQ(engine::Application::exitCode(), 7);
    // The quit state stays set, so another Run returns without a single frame.
    EXPECT_EQ(player->Run(), 0);
}

TEST_F(PlayerTest, RunWithAManualClockStepsOneFrameIntervalAtATime) {
    engine::Application::SetTargetFrameRate(4);
    // The limit is exclusive: the clock arrives at 2.0, but the frame due at that moment is not
    // run.
    EXPECT_EQ(player->Run(nullptr, 2.0), 8);   // frames at 0, 0.25, ... 1.75
    EXPECT_NEAR(clock->Now(), 2.0, 1e-9);
    int seen = 0;
    // The stop condition is asked before each frame, so it turns true at the fifth question, after
    // 4 frames.
    EXPECT_EQ(player->Run([&] { return ++seen > 4; }), 4);
}

TEST_F(PlayerTest, VSyncCountPacesToTheDisplayAndOverridesTheTargetFrameRate) {
    // interval is the expected number of seconds per frame. With a vSyncCount above 0 it is count
    // / refresh: 2 at 60 Hz gives 2/60, and 9 at 60 Hz is taken as 4 and gives 4/60.
    struct Case { int targetFrameRate; int vSyncCount; unsigned refresh; double interval; };
    const Case cases[] = {
        {600, 0, 60, 1.0 / 600}, {1000, 0, 60, 1.0 / 1000},   // the probe's uncapped rates
        {30, 1, 60, 1.0 / 60},   {1000, 2, 60, 2.0 / 60},     // vSyncCount wins over the target
        {-1, 1, 144, 1.0 / 144}, {-1, 0, 60, 1.0 / 60},       // unpaced: one 60th on a manual clock
        {60, 9, 60, 4.0 / 60},                                 // counts above 4 are 4
    };
    for (const auto& c : cases) {
        engine::Application::SetTargetFrameRate(c.targetFrameRate);
        engine::QualitySettings::SetVSyncCount(c.vSyncCount);
        engine::Screen::SetRefreshRate(c.refresh, 1);
        // The clock runs on from case to case, so each one measures from its own beginning.
        const double begin = clock->Now();
        int seen = 0;
        EXPECT_EQ(player->Run([&] { return ++seen > 100; }), 100);
        // The first frame of a Run starts at once; 99 intervals follow.
        EXPECT_NEAR(clock->Now() - begin, 99 * c.interval, 1e-9) << c.targetFrameRate << " " << c.vSyncCount;
        EXPECT_NEAR(Time::unscaledDeltaTime(), c.interval, 1e-6);
    }
    // Screen has a reset of its own, while vSyncCount goes back to 0 with the application's, as
    // the last check shows.
    engine::Screen::ResetForTesting();
    engine::Application::ResetForTesting();
    EXPECT_EQ(engine::QualitySettings::vSyncCount(), 0);
}

// Does without the fixture because only one player may exist at a time: the fixture's would make
// this one throw, as second does below.
TEST(PlayerRealClock, PacesToTheTargetFrameRate) {
    engine::Application::ResetForTesting();
    engine::Player player;   // real clock
    EXPECT_THROW(player.Step(0.1), std::logic_error);
    EXPECT_THROW(engine::Player second, std::logic_error);
    engine::Application::SetTargetFrameRate(100);
    // 0.1 seconds at 100 frames a second is 10 frames; the bounds leave room for late wake-ups on
    // a busy machine.
    const auto frames = player.Run(nullptr, 0.1);
    // About 10 frames; unpaced it would be many thousands.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 12);
    engine::Application::ResetForTesting();
}

TEST_F(PlayerTest, PostedWorkFromManyThreadsRunsOnTheMainThreadAtTheNextFrame) {
    std::atomic<int> ran{0};
    const auto main = std::this_thread::get_id();
    // Atomic as well, so that work run on a wrong thread would be counted without a data race.
    std::atomic<int> offMain{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                engine::Player::Post([&] {
                    ++ran;
                    if (std::this_thread::get_id() != main) ++offMain;
                });
        });
    // All 4 x 100 posts are made before the check, so 0 shows that posting by itself runs nothing.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ran, 0);
    Frame();
    EXPECT_EQ(ran, 400);
    EXPECT_EQ(offMain, 0);
}

TEST_F(PlayerTest, TheEndOfThePlayerReleasesTheWorld) {
    auto o = SceneObject::Create("kept");
    // Surviving scene loads does not mean surviving the player: its end takes this object too.
    SceneObject::DontDestroyOnLoad(o.get());
    o->AddComponent<Recorder>(&j, "c");
    std::weak_ptr<SceneObject> weak = o;
    o.reset();
    Frame();
    // TearDown resets the pointer again, which does nothing once it is empty.
    player.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(j.back(), "c.OnDestroy");
    EXPECT_TRUE(SceneObject::Roots().empty());
    EXPECT_EQ(engine::Player::Current(), nullptr);
}

}  // namespace
