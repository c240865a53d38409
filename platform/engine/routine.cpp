/*
 * Parks coroutines at their waits and resumes them from the frame loop. Each awaiter records in
 * the shared RoutineContext which frame handle to resume, what kind of wait it is and the earliest
 * frame for it. World::ResumeRoutines walks the contexts, picks those that are due and hands them
 * to RoutineScheduler::Resume, which runs the innermost coroutine until it parks again or the top
 * one finishes. Ended routines stay in the list until ReapRoutines releases them, so the list is
 * not shortened while it is being walked.
 */
#include "engine/routine.h"

#include <stdexcept>

#include "core/log.h"
#include "engine/internal.h"

namespace engine {

namespace {

// The context is set by StartCoroutine, or passed down by the caller of a nested routine. The
// throw comes out at the co_await inside the routine's body.
detail::RoutineContext& ContextOf(detail::RoutinePromise* p) {
    if (!p->context) throw std::logic_error("a routine waited without being started on a component");
    return *p->context;
}

void LogEscaped(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        core::Log::Exception(ex);
    } catch (...) {
        core::Log::Write(core::LogType::Exception, "a routine ended by an exception of unknown type");
    }
}

}  // namespace

std::coroutine_handle<> detail::RoutinePromise::FinalAwaiter::await_suspend(Handle h) noexcept {
    // A nested routine hands control back to its caller in the same frame.
    if (auto next = h.promise().continuation) return next;
    // A top-level routine has no caller to go on with, so control returns to the h.resume() in the
    // scheduler. The frame stays suspended at its end, which keeps done() and the stored exception
    // readable.
    return std::noop_coroutine();
}

void detail::RoutinePromise::FrameAwaiter::await_suspend(Handle h) {
    auto& ctx = ContextOf(self);
    ctx.current = h;
    ctx.wait = detail::WaitKind::Frame;
    ctx.until = nullptr;
    ctx.targetFrame = detail::World::FrameIndex() + 1;
}

void detail::RoutinePromise::EndOfFrameAwaiter::await_suspend(Handle h) {
    auto& ctx = ContextOf(self);
    ctx.current = h;
    ctx.wait = detail::WaitKind::EndOfFrame;
    // Counted so that the end-of-frame pass can return at once when nobody waits. Resume takes the
    // count back, or ReapRoutines for a routine released while still waiting.
    ++detail::World::EndOfFrameWaiters();
    ctx.until = nullptr;
    const auto phase = detail::World::CurrentPhase();
    // In frame 7, a wait begun in a phase before EndOfFrame gets target 7 and resumes in this
    // frame; one begun during EndOfFrame or while Idle gets 8.
    const bool beforeEndThisFrame = phase != detail::Phase::Idle && phase < detail::Phase::EndOfFrame;
    ctx.targetFrame = detail::World::FrameIndex() + (beforeEndThisFrame ? 0 : 1);
}

void detail::RoutinePromise::UntilAwaiter::await_suspend(Handle h) {
    auto& ctx = ContextOf(self);
    ctx.current = h;
    ctx.wait = detail::WaitKind::Until;
    // Points into the awaiter, which lives in the suspended coroutine's frame, so it holds only
    // while that frame stays parked here. Resume clears it before running on.
    ctx.until = &predicate;
    // await_ready has already tested the predicate in this frame, so the next test is due in the
    // following one.
    ctx.targetFrame = detail::World::FrameIndex() + 1;
}

// Starts the child by direct transfer, without going back to the scheduler. The child shares the
// caller's context, so its own waits put the child's handle in ctx.current and the scheduler
// resumes the innermost frame. The awaiter owns the child, so destroying the caller's frame
// destroys the child's as well.
std::coroutine_handle<> detail::RoutinePromise::NestedAwaiter::await_suspend(Handle h) {
    auto& childPromise = child.handle_.promise();
    childPromise.context = self->context;
    childPromise.continuation = h;
    return child.handle_;
}

// Rethrows what escaped the child at the caller's co_await, where the caller may catch it;
// uncaught, it climbs level by level to the top routine.
void detail::RoutinePromise::NestedAwaiter::await_resume() {
    if (child.handle_ && child.handle_.promise().exception) {
        auto e = child.handle_.promise().exception;
        child.handle_.promise().exception = nullptr;
        std::rethrow_exception(e);
    }
}

// ----- scheduler -----

class RoutineScheduler {
public:
    // Resumes the innermost frame; afterwards logs an exception that ended the routine.
    static void Resume(detail::RoutineContext& ctx) {
        auto h = ctx.current;
        // The wait state must be cleared before h.resume(), because the next awaiter fills the
        // same fields during that call; clearing afterwards would wipe the new wait.
        ctx.current = {};
        if (ctx.wait == detail::WaitKind::EndOfFrame) --detail::World::EndOfFrameWaiters();
        ctx.wait = detail::WaitKind::None;
        ctx.until = nullptr;
        ctx.running = true;
        h.resume();
        ctx.running = false;
        Finish(ctx);
    }
    static void Finish(detail::RoutineContext& ctx) {
        auto top = ctx.top.handle_;
        // Looks at the top routine, not at the handle just resumed: a nested one may have finished
        // while its caller is waiting again.
        if (!top.done()) return;
        if (auto e = top.promise().exception) {
            top.promise().exception = nullptr;
            LogEscaped(e);
        }
        detail::World::Stop(ctx);
    }
};

namespace detail {

std::vector<std::unique_ptr<RoutineContext>>& World::Routines() {
    static std::vector<std::unique_ptr<RoutineContext>> routines;
    return routines;
}

int& World::EndOfFrameWaiters() {
    static int waiters = 0;
    return waiters;
}

// Runs one pass over the routines. The ordinary pass serves Frame and Until waits, the
// end-of-frame pass only EndOfFrame waits.
void World::ResumeRoutines(bool endOfFrame) {
    if (endOfFrame && EndOfFrameWaiters() == 0) return;
    auto& list = Routines();
    IterationGuard guard;
    const std::size_t count = list.size();   // routines started now first run from the next frame
    const auto frame = FrameIndex();
    const WaitKind kind = endOfFrame ? WaitKind::EndOfFrame : WaitKind::Frame;
    for (std::size_t i = 0; i < count && i < list.size(); ++i) {
        // Contexts are held by pointer, so this one stays put even when a resumed routine starts
        // others and the vector grows.
        RoutineContext* ctx = list[i].get();
        if (ctx->stopped || ctx->running || !ctx->current || frame < ctx->targetFrame) continue;
        // A routine whose object is inactive is passed over, not ended. Its target frame stays as
        // it was, so it is due in the first matching pass after the object is active again.
        if (ctx->owner && (ctx->owner->IsDestroyed() || !ctx->owner->gameObject() ||
                           !ctx->owner->gameObject()->activeInHierarchy())) continue;
        if (ctx->wait == WaitKind::Until && !endOfFrame) {
            bool ready = false;
            try {
                ready = (*ctx->until)();
            } catch (...) {
                // A throw here happens outside the coroutine, so its body cannot catch it and the
                // routine is stopped. Only the first test, in await_ready, throws inside the body.
                LogEscaped(std::current_exception());
                World::Stop(*ctx);
                continue;
            }
            if (!ready) continue;
        } else if (ctx->wait != kind) {
            continue;
        }
        RoutineScheduler::Resume(*ctx);
    }
}

void World::StopRoutinesOf(Component* c) {
    if (!c || c->routineCount_ == 0) return;
    for (auto& ctx : Routines())
        if (ctx->owner == c) World::Stop(*ctx);
}

bool& World::ReapWanted() {
    static bool wanted = false;
    return wanted;
}

void World::ReapRoutines(bool destroyedOwners) {
    // Nothing stopped: no walk. While a phase walks the list, the stopped ones wait.
    if (!ReapWanted() || IterationDepth() > 0) return;
    bool skipped = false;
    auto& list = Routines();
    // Releasing a frame runs destructors of its locals, which may start or stop routines:
    // take the stopped ones out first, then release them.
    std::vector<std::unique_ptr<RoutineContext>> released;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto& ctx = *list[i];
        // Routines of destroyed components keep their frames until the destruction point.
        const bool ownerGoing = ctx.owner && ctx.owner->IsDestroyed();
        // Remembers stopped routines that cannot go yet, either still running or owned by a
        // component awaiting destruction, so that the flag stays set and a later call walks the
        // list again.
        if (ctx.stopped && (ctx.running || (!destroyedOwners && ownerGoing))) skipped = true;
        if (ctx.stopped && !ctx.running && (destroyedOwners || !ownerGoing)) {
            if (ctx.owner) --ctx.owner->routineCount_;
            if (ctx.wait == WaitKind::EndOfFrame) --EndOfFrameWaiters();
            released.push_back(std::move(list[i]));
        } else {
            // Closes the gaps in order: with the second of three released, the third moves to
            // index 1 and the list is cut to 2.
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
    }
    list.resize(kept);
    ReapWanted() = skipped;
    released.clear();   // may stop more, which sets the flag again
}

}  // namespace detail

// Registers the routine, then runs it up to its first wait before returning. An empty or finished
// routine gives an empty handle without a log entry; a destroyed, detached or inactive owner gives
// one with an error logged.
RoutineHandle Component::StartCoroutine(Routine routine) {
    if (!routine.Valid() || routine.Done()) return {};
    if (destroyed_ || !owner_ || owner_->IsDestroyed()) {
        core::Log::Error("Coroutine couldn't be started because the component is destroyed or not attached");
        return {};
    }
    if (!owner_->activeInHierarchy()) {
        core::Log::Error("Coroutine couldn't be started because the game object '" + owner_->name() + "' is inactive!");
        return {};
    }
    static std::uint64_t nextId = 0;
    auto ctx = std::make_unique<detail::RoutineContext>();
    ctx->id = ++nextId;
    ctx->owner = this;
    ctx->top = std::move(routine);
    ctx->top.handle().promise().context = ctx.get();
    ctx->current = ctx->top.handle();
    ++routineCount_;
    detail::RoutineContext* raw = ctx.get();
    // Listed before it first runs, so that StopAllCoroutines called from the routine's own body
    // finds it.
    detail::World::Routines().push_back(std::move(ctx));
    RoutineScheduler::Resume(*raw);   // runs at once, up to its first wait
    return RoutineHandle{raw->id};
}

void Component::StopCoroutine(RoutineHandle handle) {
    if (!handle || routineCount_ == 0) return;
    // The owner must match too, so a handle from another component stops nothing here.
    for (auto& ctx : detail::World::Routines())
        if (ctx->id == handle.id && ctx->owner == this) detail::World::Stop(*ctx);
}

void Component::StopAllCoroutines() { detail::World::StopRoutinesOf(this); }

}  // namespace engine
