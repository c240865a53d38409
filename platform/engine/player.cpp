/*
 * Drives the frame loop and the clock values that the rest of the engine reads. RunFrame samples
 * the clock once, derives the frame's times from it, drains the posted work, then walks World and
 * the registered hooks through fixed phases. Step and Run are two ways to reach RunFrame: one
 * moves a manual clock by a given amount, the other loops and paces. Time state, the post queue
 * and the current-player pointer are process-wide, so the constructor and destructor reset them
 * between players. Only the post queue has a lock; the time state and the hooks have none.
 */
#include "engine/player.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/internal.h"
#include "engine/profiler.h"
#include "engine/scene.h"

namespace engine {

using detail::Phase;
using detail::World;

namespace {

// Holds the values behind the static Time accessors. lastFrameAt means something only once
// anyFrame is true, which is why the first frame gets a delta of 0.
struct TimeState {
    float delta = 0;
    float unscaledDelta = 0;
    float scale = 1;
    float maximumDelta = 0.3333f;
    double time = 0;
    double unscaledTime = 0;
    std::int64_t frameCount = 0;
    double startedAt = 0;
    double lastFrameAt = 0;
    bool anyFrame = false;
};
TimeState& T() {
    static TimeState state;
    return state;
}

struct PostQueue {
    std::mutex mutex;
    std::vector<std::function<void()>> items;
};
PostQueue& Posted() {
    // Never destroyed: I/O threads may post while the process exits.
    static PostQueue* queue = new PostQueue();
    return *queue;
}

Player* g_current = nullptr;

// Stops an exception at the boundary of one callback, so the remaining hooks or posted items still
// run. The label is used only for exceptions not derived from std::exception, which carry no text
// of their own.
void Guarded(const std::function<void()>& fn, const char* what) {
    try {
        fn();
    } catch (const std::exception& e) {
        core::Log::Exception(e);
    } catch (...) {
        core::Log::Write(core::LogType::Exception, std::string("unknown exception in ") + what);
    }
}

}  // namespace

namespace detail {
void ClearSceneListeners();   // scene.cpp
void ResetInputFrame();       // device.cpp
}

double RealClock::Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

float Time::deltaTime() { return T().delta; }
float Time::unscaledDeltaTime() { return T().unscaledDelta; }
float Time::timeScale() { return T().scale; }
// Negative values become 0, and so does NaN, since its comparison with 0 is false. At 0, time()
// stands still while unscaledTime() goes on.
void Time::SetTimeScale(float scale) { T().scale = scale > 0 ? scale : 0; }
float Time::maximumDeltaTime() { return T().maximumDelta; }
void Time::SetMaximumDeltaTime(float seconds) { T().maximumDelta = seconds > 0 ? seconds : 0; }
double Time::time() { return T().time; }
double Time::unscaledTime() { return T().unscaledTime; }
double Time::realtimeSinceStartup() { return g_current ? g_current->clock().Now() - T().startedAt : 0.0; }
std::int64_t Time::frameCount() { return T().frameCount; }

struct Player::Impl {
    struct Hook {
        int token;
        FramePhase phase;
        std::shared_ptr<std::function<void()>> fn;
    };
    std::vector<Hook> hooks;
    int nextToken = 1;
    int running = 0;
    bool inFrame = false;

    // Walks by index because a hook may call AddHook, and the push_back can reallocate the vector
    // under an iterator. Removed entries stay as empty slots until the outermost call ends, so
    // indexes remain valid during the walk.
    void RunHooks(FramePhase phase) {
        ++running;
        const std::size_t count = hooks.size();   // hooks added now run from the next frame
        for (std::size_t i = 0; i < count; ++i) {
            if (hooks[i].phase != phase || !hooks[i].fn) continue;
            auto fn = hooks[i].fn;   // RemoveHook may drop it while it runs
            Guarded(*fn, "a frame hook");
        }
        if (--running == 0) Compact();
    }
    void Compact() {
        hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [](const Hook& h) { return !h.fn; }), hooks.end());
    }
};

Player::Player(std::shared_ptr<Clock> clock) : impl_(std::make_unique<Impl>()), clock_(std::move(clock)) {
    // Checked before any shared state is touched: a refused second player leaves the first one's
    // times, frame index and phase as they were.
    if (g_current) throw std::logic_error("only one Player may exist at a time");
    if (!clock_) clock_ = std::make_shared<RealClock>();
    g_current = this;
    T() = TimeState{};
    T().startedAt = clock_->Now();
    World::FrameIndex() = 0;
    World::CurrentPhase() = Phase::Idle;
}

Player::~Player() {
    // Scene teardown comes first, while g_current, the clock and the hooks still exist for code
    // that OnDisable or OnDestroy calls. Work posted by those callbacks is then dropped by the
    // clear below.
    Guarded([] { World::TearDown(); }, "the player's end");
    impl_->hooks.clear();
    {
        // The queue outlives the player, so anything left in it would run in the first frame of
        // the next one.
        std::lock_guard lock(Posted().mutex);
        Posted().items.clear();
    }
    detail::ClearSceneListeners();
    detail::ResetInputFrame();
    T() = TimeState{};
    World::CurrentPhase() = Phase::Idle;
    g_current = nullptr;
}

Player* Player::Current() { return g_current; }

void Player::RunFrame() {
    if (impl_->inFrame) throw std::logic_error("a frame cannot run inside a frame");
    impl_->inFrame = true;
    // Clears the flag on every way out, including an exception, so that a later RunFrame is not
    // refused.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{impl_->inFrame};
    const auto loopStart = std::chrono::steady_clock::now();
    const std::int64_t allocatedBefore = AllocationCounter::Bytes();
    auto& t = T();
    const double now = clock_->Now();
    // Clamped at 0, so a clock that steps back cannot make time run backwards.
    const double unscaled = t.anyFrame ? std::max(0.0, now - t.lastFrameAt) : 0.0;
    t.anyFrame = true;
    t.lastFrameAt = now;
    t.unscaledDelta = static_cast<float>(unscaled);
    // The bound applies before the scale. With a 0.5 s gap, the default maximum and a scale of 2,
    // the delta is 0.3333 * 2 = 0.6666, while unscaledDelta stays 0.5.
    t.delta = std::min(t.unscaledDelta, t.maximumDelta) * t.scale;
    t.unscaledTime += unscaled;
    t.time += t.delta;
    ++t.frameCount;
    ++World::FrameIndex();

    auto& phase = World::CurrentPhase();
    phase = Phase::FrameStart;
    {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(Posted().mutex);
            // Swapping under the lock and running after its release lets posted work call Post
            // itself without deadlock. What it posts lands in the emptied queue and waits for the
            // next frame.
            work.swap(Posted().items);
        }
        for (auto& fn : work) Guarded(fn, "posted work");
    }
    impl_->RunHooks(FramePhase::FrameStart);
    phase = Phase::Start;
    World::RunStarts();
    phase = Phase::Update;
    World::RunUpdates();
    phase = Phase::Routines;
    World::ResumeRoutines(false);
    World::ReapRoutines(false);
    phase = Phase::LateUpdate;
    World::RunLateUpdates();
    phase = Phase::AfterUpdate;
    impl_->RunHooks(FramePhase::AfterUpdate);
    phase = Phase::Render;
    impl_->RunHooks(FramePhase::Render);
    phase = Phase::Gui;
    World::RunGuis();
    impl_->RunHooks(FramePhase::Gui);
    phase = Phase::EndOfFrame;
    World::ResumeRoutines(true);
    phase = Phase::Destruction;
    World::RunDestruction();
    phase = Phase::SceneLoad;
    World::RunSceneLoads();
    // Comes after the last phase, so hooks and components in every phase run before the frame's
    // input is reset.
    detail::ResetInputFrame();
    // Frame-wide counters: the frame's main-thread time and what it allocated.
    ProfilerCounters::Publish(ProfilerCategory::Internal, "PlayerLoop",
                              std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - loopStart).count());
    if (AllocationCounter::Available())
        ProfilerCounters::Publish(ProfilerCategory::Memory, "GC Allocated In Frame", AllocationCounter::Bytes() - allocatedBefore);
    phase = Phase::Idle;
}

void Player::Step(double dt) {
    auto* manual = dynamic_cast<ManualClock*>(clock_.get());
    if (!manual) throw std::logic_error("Player::Step needs a ManualClock");
    manual->Advance(dt);
    RunFrame();
}

// Checks for quitting and the predicate before each frame, so a predicate that is true at once
// gives 0 frames.
std::int64_t Player::Run(std::function<bool()> stop, double maxSeconds) {
    auto* manual = dynamic_cast<ManualClock*>(clock_.get());
    const double begin = clock_->Now();
    std::int64_t frames = 0;
    double deadline = 0;   // when the next frame may start (real clock)
    while (!Application::isQuitting()) {
        if (stop && stop()) break;
        const double paced = FramePacing::IntervalSeconds();   // vSyncCount, else targetFrameRate
        const double interval = paced > 0 ? paced : 1.0 / 60.0;
        if (manual && frames > 0) manual->Advance(interval);
        // Tested after the manual clock moves. With an interval of 0.25 and a limit of 0.5, frames
        // run at 0 and 0.25; the clock then reaches 0.5 and the loop ends with 2 frames.
        if (maxSeconds > 0 && clock_->Now() - begin >= maxSeconds) break;
        const double frameStart = clock_->Now();
        // Deadlines follow one another by the interval, so a late wake-up is made up by the
        // next frame; a frame later than a whole interval starts a new series (no burst).
        if (frames == 0 || frameStart - deadline > interval) deadline = frameStart;
        deadline += interval;
        RunFrame();
        ++frames;
        // An unpaced real clock goes straight on to the next frame; the 1/60 fallback above then
        // only feeds the deadline arithmetic. A quit during the frame skips the wait.
        if (!manual && paced > 0 && !Application::isQuitting()) {
            // A sleep overshoots by tens of microseconds, too much at 600 or 1000 frames a
            // second: sleep to just short of the deadline, then yield until it.
            constexpr double kSpin = 0.0002;
            for (double left = deadline - clock_->Now(); left > 0; left = deadline - clock_->Now()) {
                if (left > kSpin) std::this_thread::sleep_for(std::chrono::duration<double>(left - kSpin));
                else std::this_thread::yield();
            }
        }
    }
    return frames;
}

// Tokens count up from 1 and are not reused within a player, so a stale token cannot remove a
// newer hook.
int Player::AddHook(FramePhase phase, std::function<void()> hook) {
    const int token = impl_->nextToken++;
    impl_->hooks.push_back({token, phase, std::make_shared<std::function<void()>>(std::move(hook))});
    return token;
}

void Player::RemoveHook(int token) {
    // Removed in place: a hook may remove itself or another while the hooks run.
    for (auto& h : impl_->hooks)
        if (h.token == token) h.fn.reset();
    if (impl_->running == 0) impl_->Compact();
}

void Player::Post(std::function<void()> fn) {
    // Empty functions are dropped here, so RunFrame can call each item without a test.
    if (!fn) return;
    std::lock_guard lock(Posted().mutex);
    Posted().items.push_back(std::move(fn));
}

}  // namespace engine
