#pragma once
// The frame loop. One frame, in this order:
//   FrameStart hooks (finished web requests, posted work, messages by name, asset callbacks)
//   → Start of new components → Update → resume routines → LateUpdate
//   → AfterUpdate hooks (asset-manager operations) → Render hooks → OnGUI → Gui hooks
//   → end-of-frame → deferred destruction → pending scene load → pace to the target rate.
#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

// Monotonic seconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() = 0;
};
class RealClock final : public Clock {
public:
    double Now() override;
};
// A test advances it; the Player never sleeps with it.
class ManualClock final : public Clock {
public:
    double Now() override { return now_; }
    void Advance(double seconds) { now_ += seconds; }
private:
    double now_ = 0;
};

// Frame timing, as the system reads it.
struct Time {
    static float deltaTime();               // scaled
    static float unscaledDeltaTime();
    static float timeScale();
    static void SetTimeScale(float scale);           // clamped to >= 0
    // Upper bound of the scaled delta (0.3333 s by default); the unscaled delta is not bounded.
    static float maximumDeltaTime();
    static void SetMaximumDeltaTime(float seconds);
    static double time();                   // scaled time since start-up
    static double unscaledTime();
    static double realtimeSinceStartup();   // from the Player's clock, even between frames
    static std::int64_t frameCount();
};

enum class FramePhase { FrameStart, AfterUpdate, Render, Gui };

class Player {
public:
    // One Player per process at a time (a second one throws std::logic_error). Takes the
    // clock (a RealClock when null). Its end destroys every scene object (with their
    // OnDisable/OnDestroy), routine, pending message and scene-load listener.
    explicit Player(std::shared_ptr<Clock> clock = nullptr);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    static Player* Current();

    // Runs one frame. With a ManualClock the caller advances the clock between frames.
    void RunFrame();
    // Advances a ManualClock by dt and runs one frame (throws when the clock is real).
    void Step(double dt);
    // Runs frames until the application quits, the predicate is true, or maxSeconds of the
    // Player's clock passed (<= 0: no limit). Paces to FramePacing::IntervalSeconds()
    // (QualitySettings::vSyncCount refreshes of the display, else 1/targetFrameRate) with a
    // real clock; a ManualClock is advanced by that interval (1/60 when unpaced) before every
    // frame but the first. Returns the number of frames run.
    std::int64_t Run(std::function<bool()> stop = nullptr, double maxSeconds = 0);

    // Frame hooks of the platform layers; a hook runs every frame in its phase, in
    // registration order. Returns a token for RemoveHook.
    int AddHook(FramePhase phase, std::function<void()> hook);
    void RemoveHook(int token);

    // Runs fn on the main thread at the next FrameStart. Thread-safe.
    static void Post(std::function<void()> fn);

    Clock& clock() { return *clock_; }
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace engine
