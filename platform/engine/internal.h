#pragma once
// State shared by the engine's translation units: the scene, the list of live components
// that the frame loop walks, the routine scheduler and the deferred work. Main thread only.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scene.h"

namespace engine::detail {

enum class Phase { Idle, FrameStart, Start, Update, Routines, LateUpdate, AfterUpdate, Render, Gui, EndOfFrame, Destruction, SceneLoad };

enum class WaitKind { None, Frame, Until, EndOfFrame };

struct RoutineContext {
    std::uint64_t id = 0;
    Component* owner = nullptr;
    Routine top;                          // owns the outermost frame (and, through it, nested ones)
    std::coroutine_handle<> current;      // innermost suspended frame
    WaitKind wait = WaitKind::None;
    const std::function<bool()>* until = nullptr;   // lives in the suspended frame's awaiter
    std::int64_t targetFrame = 0;         // first frame in which the wait may end
    bool stopped = false;                 // never resumed again; released at the next reap
    bool running = false;
};

struct PendingLoad {
    std::string name;
    nlohmann::ordered_json scene;
    LoadSceneMode mode = LoadSceneMode::Single;
};

struct World {
    // Scene.
    static std::vector<std::shared_ptr<SceneObject>>& Roots();
    static std::vector<Component*>& Live();
    static void AddLive(Component* c);
    static void RemoveLive(Component* c);
    static void CompactLive();

    // Brings a component's Awake/OnEnable/OnDisable state in line with its object's state.
    static void Sync(Component* c);
    // Sync for every component of the subtree, in pre-order; stops routines of inactive ones.
    static void SyncTree(SceneObject* o);
    static void RecomputeActive(SceneObject* o);
    static void MarkDestroyed(SceneObject* o);

    static std::int64_t& FrameIndex();
    static Phase& CurrentPhase();

    // Frame phases run by the Player.
    static void RunStarts();
    static void RunUpdates();
    static void RunLateUpdates();
    static void RunGuis();
    static void RunEach(void (Component::*fn)(), const char* what);
    static void RunDestruction();
    static void RunSceneLoads();
    static void TearDown();   // end of the Player: everything released

    // Routines.
    static std::vector<std::unique_ptr<RoutineContext>>& Routines();
    static void ResumeRoutines(bool endOfFrame);
    static void StopRoutinesOf(Component* c);
    static void ReapRoutines(bool destroyedOwners);
    static void Stop(RoutineContext& ctx) {
        ctx.stopped = true;
        ReapWanted() = true;
    }
    static bool& ReapWanted();
    static int& EndOfFrameWaiters();   // the end-of-frame pass is skipped while none waits

    static void SafeCall(Component* c, void (Component::*fn)(), const char* what);

    // While a phase walks the component or routine list, neither list is compacted (a
    // callback may load a scene, which runs the destruction at once).
    static int& IterationDepth();
    struct IterationGuard {
        IterationGuard() { ++IterationDepth(); }
        ~IterationGuard() { --IterationDepth(); }
        IterationGuard(const IterationGuard&) = delete;
        IterationGuard& operator=(const IterationGuard&) = delete;
    };
};

}  // namespace engine::detail
