#pragma once
// The coroutine type of asynchronous flows with several awaits (import, received takes,
// export). A Task runs on the MainLoop and only ever resumes there:
//   - `co_await otherTask` runs the other task inline and continues when it finishes;
//   - `co_await executor.run(work)` resumes on the loop with the work's result;
//   - `co_await gate.acquire()` and `co_await delay(loop, d)` resume through the loop.
// Exceptions thrown in a task come out of the `co_await` that awaited it.
//
// Lifetime rules:
//   - A Task is lazy: nothing runs until it is awaited or handed to startDetached().
//   - A Task object owns its coroutine frame. Await a task as a temporary or with
//     std::move(task); the awaiting frame then owns it until it finishes.
//   - A started Task must not be destroyed while it is suspended. This holds by
//     construction when tasks are only awaited or started detached: a suspended task is
//     owned by the frame awaiting it, and the detached root frees itself when done.
//   - Parameters are copied into the frame; a reference parameter must outlive the task.
//     A lambda's captures are not parameters: a coroutine lambda must outlive its task.
//   - Under GCC 12 a lambda or brace-initialised struct holding a value with a destructor
//     must not be written inside a co_await expression (it is destroyed twice); see
//     BackgroundExecutor::run.
//   - Whatever resumes a task (the executor, the gate, a timer) must outlive it; see
//     BackgroundExecutor for what happens to queued work on shutdown.
//   - A task is freed only by running to its end: the loop must run what would resume it,
//     also at the program's end, or the task stays suspended for good (liveTaskCount()
//     shows it).
//   - startDetached() is called on the loop thread; the task runs up to its first
//     suspension inside the call.

#include <atomic>
#include <coroutine>
#include <cstddef>
#include <memory>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/Outcome.h"

namespace dz::loop {

template <class T = void>
class Task;

namespace detail {

inline std::atomic<std::size_t> liveTaskFrames{0};

struct TaskPromiseBase {
    TaskPromiseBase() noexcept { liveTaskFrames.fetch_add(1, std::memory_order_relaxed); }
    ~TaskPromiseBase() { liveTaskFrames.fetch_sub(1, std::memory_order_relaxed); }
    TaskPromiseBase(const TaskPromiseBase&) = delete;
    TaskPromiseBase& operator=(const TaskPromiseBase&) = delete;

    std::coroutine_handle<> continuation = std::noop_coroutine();
    std::exception_ptr error;
    // Set by whichever comes first: the awaiting side after starting the task, or the
    // task on finishing. The one that comes second carries on with the awaiting task.
    std::atomic<bool> handshake{false};

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        void await_suspend(std::coroutine_handle<Promise> finished) noexcept {
            TaskPromiseBase& promise = finished.promise();
            // Second to arrive resumes the awaiting task; see Task::Awaiter.
            if (promise.handshake.exchange(true, std::memory_order_acq_rel)) promise.continuation.resume();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;

    template <class U = T>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }

    T result() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void result() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

// How many tasks exist, started or not, in the whole process: a task that is never
// resumed again stays counted.
inline std::size_t liveTaskCount() noexcept { return detail::liveTaskFrames.load(std::memory_order_relaxed); }

template <class T>
class [[nodiscard]] Task {
    static_assert(!std::is_reference_v<T>, "a task returns a value");

public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool isDone() const noexcept { return handle_ && handle_.done(); }

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return handle.done(); }
        // Starts the task here rather than by symmetric transfer, whose tail call the
        // compiler only guarantees when optimising: a loop over tasks that finish at once
        // would otherwise grow the stack. When the task finished inside resume(), the
        // awaiting task does not suspend at all.
        bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
            handle.promise().continuation = awaiting;
            handle.resume();
            return !handle.promise().handshake.exchange(true, std::memory_order_acq_rel);
        }
        T await_resume() { return handle.promise().result(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

private:
    friend struct detail::TaskPromise<T>;
    explicit Task(Handle handle) noexcept : handle_(handle) {}
    Handle handle_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// An eager coroutine that frees itself when it finishes: the root of a detached task.
struct DetachedRoot {
    struct promise_type {
        DetachedRoot get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // Only the completion callback can throw here; a lost exception would hide a bug.
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <class T, class Done>
DetachedRoot runDetached(Task<T> task, Done onDone) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T result = co_await std::move(task);
            outcome.value.emplace(std::move(result));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    onDone(std::move(outcome));
}

}  // namespace detail

// Starts `task` without an awaiting task; `onDone(Outcome<T>)` runs on the loop when it
// finishes, with its value or its exception (a CancellationError for a cancelled task).
// `onDone` must not throw.
template <class T, class Done>
void startDetached(Task<T> task, Done onDone) {
    detail::runDetached(std::move(task), std::move(onDone));
}

// `co_await delay(loop, d)` suspends for `d` of the loop's time; `delay(loop, {})`
// yields to the work already queued.
class [[nodiscard]] DelayAwaiter {
public:
    DelayAwaiter(MainLoop& loop, Duration duration) noexcept : loop_(loop), duration_(duration) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        loop_.postAfter(duration_, [awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    MainLoop& loop_;
    Duration duration_;
};

inline DelayAwaiter delay(MainLoop& loop, Duration duration) noexcept {
    return DelayAwaiter(loop, duration);
}

// `co_await pause(loop, d, token)` suspends for `d` of the loop's time like delay(), but
// ends early with a CancellationError when `token` is cancelled (at once when it already
// is). The task resumes on the loop either way, exactly once. Used for retry waits that
// a cancelled transfer must not sit out.
class [[nodiscard]] PauseAwaiter {
public:
    PauseAwaiter(MainLoop& loop, Duration duration, CancellationToken token)
        : loop_(loop), duration_(duration), token_(std::move(token)) {}
    bool await_ready() const noexcept { return token_.isCancelled(); }
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume();

private:
    // Shared with the timer and the cancellation callback, which may outlive the awaiter.
    // Touched only on the loop thread.
    struct Wake {
        std::coroutine_handle<> awaiting;
        TimerId timer = TimerId::none;
        bool resumed = false;
        bool cancelled = false;
    };
    MainLoop& loop_;
    Duration duration_;
    CancellationToken token_;
    std::shared_ptr<Wake> wake_;
    CancellationToken::Registration registration_;
};

inline PauseAwaiter pause(MainLoop& loop, Duration duration, CancellationToken token) {
    return PauseAwaiter(loop, duration, std::move(token));
}

// `co_await untilCancelled(loop, token)` suspends until `token` is cancelled (not at all
// when it already is), then resumes on the loop, exactly once. A wait with no time limit:
// whatever cancels the token must be sure to come, or the task never ends.
class [[nodiscard]] UntilCancelledAwaiter {
public:
    UntilCancelledAwaiter(MainLoop& loop, CancellationToken token) : loop_(loop), token_(std::move(token)) {}
    bool await_ready() const noexcept { return token_.isCancelled(); }
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() noexcept { registration_.reset(); }

private:
    MainLoop& loop_;
    CancellationToken token_;
    CancellationToken::Registration registration_;
};

inline UntilCancelledAwaiter untilCancelled(MainLoop& loop, CancellationToken token) {
    return UntilCancelledAwaiter(loop, std::move(token));
}

}  // namespace dz::loop
