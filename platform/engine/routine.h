#pragma once
// Resumable routines as C++20 coroutines, resumed by the Player once a frame.
//
//   engine::Routine Wait(Foo* self) {
//       co_await engine::NextFrame{};                     // one frame
//       co_await engine::Until([&] { return ready; });    // tested at once, then once a frame
//       co_await Nested();                                // runs inside this routine
//       co_await engine::EndOfFrame{};                    // after the GUI pass of this frame
//       co_await *request;                                // anything with bool IsDone() const
//   }
//
// A Routine is a move-only owner of its coroutine. Started on a component
// (Component::StartCoroutine) it runs at once up to its first wait; it ends when the body
// returns, when it is stopped, or when its component is destroyed. A nested routine that
// ends without waiting lets its caller go on in the same frame. Exceptions that escape a
// top-level routine are logged as exception entries and end that routine only.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

namespace detail { struct RoutineContext; }

struct NextFrame {};
// Resumes at the end of the current frame (after the GUI pass, before deferred destruction);
// awaited during that phase or between frames, at the end of the next frame.
struct EndOfFrame {};

struct Until {
    std::function<bool()> predicate;
    explicit Until(std::function<bool()> p) : predicate(std::move(p)) {}
};

template <class T>
concept DoneTestable = requires(const T& t) { { t.IsDone() } -> std::convertible_to<bool>; };

namespace detail { struct RoutinePromise; }

// The promise is defined after Routine (as detail::RoutinePromise, also reachable as
// Routine::promise_type) so that a nested wait can hold the child Routine by value.
class Routine {
public:
    using promise_type = detail::RoutinePromise;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) { Reset(); handle_ = std::exchange(o.handle_, {}); }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    bool Done() const { return !handle_ || handle_.done(); }
    Handle handle() const { return handle_; }

private:
    explicit Routine(Handle h) : handle_(h) {}
    void Reset() { if (handle_) { handle_.destroy(); handle_ = {}; } }
    Handle handle_;
    friend class RoutineScheduler;
    friend struct detail::RoutinePromise;
};

namespace detail {

struct RoutinePromise {
    using Handle = Routine::Handle;
    RoutineContext* context = nullptr;           // the top-level routine this frame belongs to
    std::coroutine_handle<> continuation;        // caller, for a nested routine
    std::exception_ptr exception;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }

    // Wait kinds.
    struct FrameAwaiter {
        RoutinePromise* self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Handle h);
        void await_resume() const noexcept {}
    };
    struct EndOfFrameAwaiter {
        RoutinePromise* self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Handle h);
        void await_resume() const noexcept {}
    };
    struct UntilAwaiter {
        RoutinePromise* self;
        std::function<bool()> predicate;
        bool await_ready() { return predicate(); }
        void await_suspend(Handle h);
        void await_resume() const noexcept {}
    };
    struct NestedAwaiter {
        RoutinePromise* self;
        Routine child;
        bool await_ready() const noexcept { return !child.handle_ || child.handle_.done(); }
        std::coroutine_handle<> await_suspend(Handle h);
        void await_resume();
    };

    FrameAwaiter await_transform(NextFrame) { return {this}; }
    EndOfFrameAwaiter await_transform(EndOfFrame) { return {this}; }
    UntilAwaiter await_transform(Until u) { return {this, std::move(u.predicate)}; }
    NestedAwaiter await_transform(Routine&& r) { return {this, std::move(r)}; }
    template <DoneTestable T>
    UntilAwaiter await_transform(const T& t) { return {this, [&t] { return static_cast<bool>(t.IsDone()); }}; }
    template <DoneTestable T>
    UntilAwaiter await_transform(const std::shared_ptr<T>& t) {
        return {this, [t] { return static_cast<bool>(t->IsDone()); }};
    }
};

}  // namespace detail

}  // namespace engine
