/*
 * Tests the coroutine pieces that sit on the loop: BackgroundExecutor runs jobs on worker threads
 * and delivers each outcome back on the loop thread, Task carries values and exceptions through
 * nested co_awaits and resumes on the loop, CancellationToken is polled by running work, and
 * FifoGate admits lease holders one at a time in arrival order. start and Captured come from a
 * fixture; each test reads done and outcome from the Captured it returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/FifoGate.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "Platform/Loop/Task.h"
#include "fixtures/DetachedTask.h"

using namespace std::chrono_literals;
using namespace dz::loop;

using dz::testing::Captured;
using dz::testing::start;

TEST(BackgroundExecutor, SubmitRunsOffTheLoopAndDeliversOnIt) {
    HeadlessLoop loop;
    BackgroundExecutor executor(loop, 2);
    const auto loopThread = std::this_thread::get_id();
    std::thread::id workThread;
    std::thread::id doneThread;
    Outcome<int> result;
    Outcome<void> failure;

    executor.submit([&] { workThread = std::this_thread::get_id(); return 42; },
                    [&](Outcome<int> outcome) {
                        doneThread = std::this_thread::get_id();
                        result = std::move(outcome);
                    });
    executor.submit([]() -> void { throw std::runtime_error("disk gone"); },
                    [&](Outcome<void> outcome) { failure = std::move(outcome); });

    // One completion is delivered per submit; the throw inside the worker is carried in the
    // Outcome and rethrown by get.
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_NE(workThread, loopThread);
    EXPECT_EQ(doneThread, loopThread);
    EXPECT_EQ(std::move(result).get(), 42);
    EXPECT_THROW(std::move(failure).get(), std::runtime_error);
}

TEST(BackgroundExecutor, QueuedJobsAreCancelledWhenTheExecutorGoesAway) {
    HeadlessLoop loop;
    // One worker, so the second job must queue behind the first.
    auto executor = std::make_unique<BackgroundExecutor>(loop, 1);
    std::promise<void> started;
    std::promise<void> go;
    Outcome<std::string> first;
    Outcome<std::string> second;
    bool firstDone = false;
    bool secondDone = false;

    executor->submit(
        [&] {
            started.set_value();
            go.get_future().wait();
            return std::string("ran");
        },
        [&](Outcome<std::string> outcome) { first = std::move(outcome); firstDone = true; });
    // Waiting for started makes sure the worker is busy before the second submit, so that job is
    // queued rather than running.
    started.get_future().wait();
    executor->submit([] { return std::string("must not run"); },
                     [&](Outcome<std::string> outcome) { second = std::move(outcome); secondDone = true; });

    // Reset runs on its own thread so the loop thread stays free to deliver the cancellation and
    // later to let the first job finish.
    std::thread destroyer([&] { executor.reset(); });
    // The destructor abandons the queued job at once, while the running one still waits.
    EXPECT_TRUE(loop.runUntil([&] { return secondDone; }));
    EXPECT_FALSE(firstDone);
    EXPECT_TRUE(isCancellation(second.error));
    go.set_value();
    destroyer.join();
    // The running job's result still arrives on the loop after the executor is gone.
    loop.runUntilIdle();
    ASSERT_TRUE(firstDone);
    EXPECT_EQ(std::move(first).get(), "ran");
}

TEST(BackgroundExecutor, AStoppedExecutorCancelsWhatItIsGivenAndCanBeStoppedAgain) {
    HeadlessLoop loop;
    BackgroundExecutor executor(loop, 2);
    bool ran = false;
    Outcome<int> late;
    bool lateDone = false;
    executor.submit([&] { ran = true; return 1; }, [](Outcome<int>) {});
    loop.runUntilIdle();
    ASSERT_TRUE(ran);

    executor.stop();
    // A second stop is allowed and changes nothing.
    executor.stop();
    // Tasks resumed after the stop may still reach the executor: they hear of it on the loop.
    ran = false;
    executor.submit([&] { ran = true; return 2; },
                    [&](Outcome<int> outcome) {
                        late = std::move(outcome);
                        lateDone = true;
                    });
    // The completion still arrives on the loop, carrying a cancellation, and the work itself never
    // runs.
    loop.runUntilIdle();
    ASSERT_TRUE(lateDone);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(isCancellation(late.error));
}

namespace {

Task<int> addOnWorker(BackgroundExecutor& executor, int a, int b, std::vector<std::thread::id>& resumedOn) {
    // The lambda captures a and b by reference, which stay valid because the coroutine frame lives
    // until the job's result resumes it.
    int sum = co_await executor.run([&] { return a + b; });
    resumedOn.push_back(std::this_thread::get_id());
    co_return sum;
}

Task<std::unique_ptr<std::string>> failing(BackgroundExecutor& executor) {
    co_await executor.run([] { throw std::invalid_argument("bad take"); });
    co_return std::make_unique<std::string>("unreachable");
}

// Awaits two sums in turn, 1+2 then 3+10, then catches the worker's invalid_argument after it has
// passed through failing, giving "13 bad take".
Task<std::unique_ptr<std::string>> chain(BackgroundExecutor& executor, std::vector<std::thread::id>& resumedOn) {
    int first = co_await addOnWorker(executor, 1, 2, resumedOn);
    int second = co_await addOnWorker(executor, first, 10, resumedOn);
    std::string caught;
    try {
        co_await failing(executor);
    } catch (const std::invalid_argument& error) {
        caught = error.what();
    }
    resumedOn.push_back(std::this_thread::get_id());
    co_return std::make_unique<std::string>(std::to_string(second) + " " + caught);
}

Task<> throwsAfterAYield(HeadlessLoop& loop) {
    // The exception raised after resuming is stored in the task's outcome and rethrown by get.
    co_await delay(loop, {});
    throw std::logic_error("late failure");
}

}  // namespace

TEST(Task, AwaitsResumeOnTheLoopAndPropagateValuesAndErrors) {
    HeadlessLoop loop;
    BackgroundExecutor executor(loop, 3);
    std::vector<std::thread::id> resumedOn;

    auto captured = start(chain(executor, resumedOn));
    EXPECT_FALSE(captured->done);  // suspended on the first background job
    loop.runUntilIdle();

    ASSERT_TRUE(captured->done);
    EXPECT_EQ(*std::move(captured->outcome).get(), "13 bad take");
    ASSERT_EQ(resumedOn.size(), 3u);
    // Two entries come from addOnWorker and one from chain; all must be the test thread, which
    // runs the loop.
    for (auto id : resumedOn) EXPECT_EQ(id, std::this_thread::get_id());

    auto failed = start(throwsAfterAYield(loop));
    loop.runUntilIdle();
    ASSERT_TRUE(failed->done);
    EXPECT_THROW(std::move(failed->outcome).get(), std::logic_error);
}

namespace {

Task<int> immediate(int value) { co_return value; }

Task<int> sumOfImmediates() {
    int total = 0;
    // Many synchronous completions in a row must not grow the stack.
    for (int i = 0; i < 100000; ++i) total += co_await immediate(1);
    co_return total;
}

}  // namespace

TEST(Task, SynchronousTasksCompleteInsideStartDetached) {
    // No loop exists here, so every await must finish synchronously and the task is done when
    // start returns.
    auto captured = start(sumOfImmediates());
    ASSERT_TRUE(captured->done);
    EXPECT_EQ(std::move(captured->outcome).get(), 100000);
}

namespace {

Task<int> pollingWork(HeadlessLoop& loop, CancellationToken token, int& steps) {
    for (;;) {
        // The only way out of the endless loop is this check throwing, so cancellation ends the
        // task only at the top of an iteration.
        token.throwIfCancelled();
        ++steps;
        co_await delay(loop, 10ms);
    }
}

}  // namespace

TEST(Task, CancelledTaskStopsAtItsNextCheck) {
    HeadlessLoop loop;
    CancellationToken token;
    int steps = 0;
    auto captured = start(pollingWork(loop, token, steps));
    loop.advance(25ms);  // checks at 0, 10 and 20 ms
    EXPECT_EQ(steps, 3);
    token.cancel();
    EXPECT_FALSE(captured->done);  // still asleep until its next check
    // At 30 ms the task wakes and the check throws before steps is incremented, so the count stays
    // at 3 and no new timer is posted.
    loop.advance(10ms);
    ASSERT_TRUE(captured->done);
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(isCancellation(captured->outcome.error));
    EXPECT_EQ(loop.queuedCount(), 0u);
}

TEST(CancellationToken, CopiesShareOneFlag) {
    CancellationToken token;
    // The copy is const yet can cancel, and it cancels the same shared flag as the original.
    const CancellationToken copy = token;
    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(copy.throwIfCancelled());
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    EXPECT_FALSE(CancellationToken().isCancelled());
    // Only CancellationError counts as cancellation; other exceptions and a null pointer do not.
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_FALSE(isCancellation(nullptr));
}

TEST(CancellationToken, RegisteredActionsRunOnceWhenCancelledAndNotAfterWithdrawal) {
    CancellationToken token;
    int kept = 0, withdrawn = 0;
    auto keep = token.onCancel([&] { ++kept; });
    {
        auto gone = token.onCancel([&] { ++withdrawn; });
    }
    token.cancel();
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(withdrawn, 0);

    // Registering on a token that is already cancelled runs the action at once.
    int late = 0;
    auto afterwards = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

namespace {

Task<> holdGate(HeadlessLoop& loop, FifoGate& gate, std::string name, Duration holdFor,
                std::vector<std::string>& log) {
    // The lease is released when it is destroyed at the end of the coroutine, which hands the gate
    // to the next waiter.
    auto lease = co_await gate.acquire();
    log.push_back(name + " in");
    co_await delay(loop, holdFor);
    log.push_back(name + " out");
}

}  // namespace

TEST(FifoGate, AdmitsWaitersInArrivalOrderWithoutBarging) {
    HeadlessLoop loop;
    FifoGate gate(loop);
    std::vector<std::string> log;
    std::vector<std::shared_ptr<Captured<void>>> tasks;

    // A takes the free gate at once; B, C and D queue, which is why three are waiting.
    tasks.push_back(start(holdGate(loop, gate, "A", 10ms, log)));
    tasks.push_back(start(holdGate(loop, gate, "B", 10ms, log)));
    tasks.push_back(start(holdGate(loop, gate, "C", 10ms, log)));
    tasks.push_back(start(holdGate(loop, gate, "D", 10ms, log)));
    EXPECT_EQ(gate.waitingCount(), 3u);

    // A newcomer that arrives in the same turn as A's release, after the gate has been
    // handed to B but before B has run, must queue behind D.
    loop.postAfter(10ms, [&] {
        // Both timers are due at 10 ms and A's delay was posted first, so A's release has already
        // run.
        EXPECT_EQ(log.back(), "A out");
        EXPECT_TRUE(gate.isHeld());
        tasks.push_back(start(holdGate(loop, gate, "E", 0ms, log)));
    });
    loop.advance(100ms);

    const std::vector<std::string> expected{"A in", "A out", "B in", "B out", "C in", "C out",
                                            "D in", "D out", "E in", "E out"};
    EXPECT_EQ(log, expected);
    for (const auto& task : tasks) EXPECT_TRUE(task->done);
    EXPECT_FALSE(gate.isHeld());
    EXPECT_EQ(gate.waitingCount(), 0u);
}

TEST(FifoGate, ReleasingEarlyAndReacquiring) {
    HeadlessLoop loop;
    FifoGate gate(loop);
    std::vector<std::string> log;
    auto body = [&]() -> Task<> {
        // With the gate free and no loop running, each acquire completes at once, so the whole
        // body runs inside start.
        auto lease = co_await gate.acquire();
        EXPECT_TRUE(lease.holds());
        // Release frees the gate at once, before the lease goes out of scope.
        lease.release();
        EXPECT_FALSE(gate.isHeld());
        auto again = co_await gate.acquire();
        log.push_back("reacquired");
    };
    auto captured = start(body());
    EXPECT_TRUE(captured->done);
    EXPECT_EQ(log, std::vector<std::string>{"reacquired"});
    EXPECT_FALSE(gate.isHeld());
}

namespace {

// Holds the gate across a background job, then hands the lease to a worker thread to
// release.
Task<> holdAndReleaseOnWorker(BackgroundExecutor& executor, FifoGate& gate, int index, int& holders,
                              int& mostHolders, std::vector<int>& admitted) {
    auto lease = co_await gate.acquire();
    // holders counts tasks between acquire and the first job's return, so mostHolders above 1
    // would mean two tasks held the gate at once.
    mostHolders = std::max(mostHolders, ++holders);
    admitted.push_back(index);
    co_await executor.run([] { return 0; });
    --holders;
    // Named, not written inside the co_await: see BackgroundExecutor::run.
    auto release = [lease = std::move(lease)]() mutable { lease.release(); };
    co_await executor.run(std::move(release));
}

}  // namespace

TEST(FifoGate, LeasesReleasedOnWorkerThreadsHandOverInOrder) {
    HeadlessLoop loop;
    BackgroundExecutor executor(loop, 4);
    FifoGate gate(loop);
    int holders = 0;
    int mostHolders = 0;
    std::vector<int> admitted;
    std::vector<std::shared_ptr<Captured<void>>> tasks;
    // Tasks are started in index order, so arrival order is 0 to 49.
    for (int i = 0; i < 50; ++i) {
        tasks.push_back(start(holdAndReleaseOnWorker(executor, gate, i, holders, mostHolders, admitted)));
    }
    loop.runUntilIdle();

    // At most one holder at a time and admission in index order show that releases from worker
    // threads keep both mutual exclusion and arrival order.
    EXPECT_EQ(mostHolders, 1);
    std::vector<int> arrival(50);
    for (int i = 0; i < 50; ++i) arrival[i] = i;
    EXPECT_EQ(admitted, arrival);
    for (const auto& task : tasks) EXPECT_TRUE(task->done);
    EXPECT_FALSE(gate.isHeld());
}
