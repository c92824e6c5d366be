#pragma once
// Runs long work (hashing, decoding, analysis, export) on worker threads and hands the
// result back to the MainLoop, where the caller's state lives.
//
// Lifetime: the loop must outlive the executor. Stopping or destroying the executor waits
// for the jobs that are running; jobs still queued never run and instead deliver a
// CancellationError to the loop, so every awaiting task is still resumed once the loop
// runs again. Long jobs should watch a CancellationToken, or stopping waits for them.

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/Outcome.h"
#include "Platform/Loop/UniqueFunction.h"

namespace dz::loop {

class BackgroundExecutor {
public:
    // threadCount 0 picks the machine's hardware concurrency (at least two threads).
    explicit BackgroundExecutor(MainLoop& loop, unsigned threadCount = 0);
    ~BackgroundExecutor();
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    // Stops the workers as the destructor does, keeping the executor: work submitted
    // afterwards never runs and delivers a CancellationError to the loop at once. For the
    // program's end, where the loop runs out what the workers left while tasks that
    // resume then may still reach the executor. Called on the loop thread, once or more.
    void stop();

    MainLoop& loop() const noexcept { return loop_; }
    unsigned threadCount() const noexcept { return static_cast<unsigned>(threads_.size()); }

    // Runs `work()` on a worker thread, then `onDone(Outcome<R>)` on the loop. Callable
    // from any thread.
    template <class F, class Done>
    void submit(F work, Done onDone);

    // For a Task: `R r = co_await executor.run(work);` runs `work()` on a worker thread
    // and resumes the task on the loop with its value, or rethrows what it threw. The
    // work may capture the task's locals by reference: the task stays suspended until
    // the work is done.
    //
    // GCC 12 destroys a lambda (or a brace-initialised struct) written inside a co_await
    // expression twice when it holds anything by value that has a destructor (a string,
    // a shared_ptr, a lease): a double free, or a gate released twice. Name it first:
    //     auto work = [path = std::move(path)] { return hash(path); };
    //     auto digest = co_await executor.run(std::move(work));
    // Lambdas that capture only references or plain numbers are safe either way.
    template <class F>
    [[nodiscard]] auto run(F work);

private:
    // Called with true to run the job, with false to abandon it.
    using Job = UniqueFunction<void(bool)>;

    template <class F>
    class RunAwaiter;

    void enqueue(Job job);
    void workerMain();

    MainLoop& loop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

template <class F, class Done>
void BackgroundExecutor::submit(F work, Done onDone) {
    using R = std::invoke_result_t<F&>;
    enqueue([pending = loop_.expectPost(), work = std::move(work),
             onDone = std::move(onDone)](bool shouldRun) mutable {
        Outcome<R> outcome;
        if (shouldRun) {
            outcome = captureOutcome(work);
        } else {
            outcome.error = std::make_exception_ptr(CancellationError());
        }
        pending.post([onDone = std::move(onDone), outcome = std::move(outcome)]() mutable {
            onDone(std::move(outcome));
        });
    });
}

template <class F>
class BackgroundExecutor::RunAwaiter {
public:
    using R = std::invoke_result_t<F&>;

    RunAwaiter(BackgroundExecutor& executor, F work)
        : executor_(executor), work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        executor_.submit(std::move(work_), [this, awaiting](Outcome<R> outcome) {
            outcome_ = std::move(outcome);
            awaiting.resume();
        });
    }
    R await_resume() { return std::move(outcome_).get(); }

private:
    BackgroundExecutor& executor_;
    F work_;
    Outcome<R> outcome_;
};

template <class F>
auto BackgroundExecutor::run(F work) {
    return RunAwaiter<F>(*this, std::move(work));
}

}  // namespace dz::loop
