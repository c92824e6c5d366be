/*
 * Checks that pause suspends a task for its duration on the virtual clock, ends early with
 * CancellationError when its token is cancelled, even from another thread, and leaves no timer
 * queued either way. The last test covers how cancellation callbacks run once and stop when their
 * registration is dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "Platform/Loop/Task.h"

using namespace std::chrono_literals;
using namespace dz::loop;

namespace {

// Shared with the detached task so the test can read whether and when the pause ended.
struct Result {
    bool done = false;
    bool cancelled = false;
    Duration endedAt{0};
};

// The catch turns cancellation into a flag, so a cancelled pause still reaches the lines that
// record done and the end time.
Task<void> pauseThenRecord(MainLoop& loop, Duration duration, CancellationToken token, std::shared_ptr<Result> result) {
    try {
        co_await pause(loop, duration, token);
    } catch (const CancellationError&) {
        result->cancelled = true;
    }
    result->done = true;
    result->endedAt = loop.now();
}

std::shared_ptr<Result> start(MainLoop& loop, Duration duration, CancellationToken token) {
    auto result = std::make_shared<Result>();
    // The result is held by shared_ptr so it outlives the detached task, and the completion
    // handler ignores the outcome because the task records everything itself.
    startDetached(pauseThenRecord(loop, duration, token, result), [](Outcome<void>) {});
    return result;
}

}  // namespace

TEST(Pause, LastsItsDurationWhenNobodyCancels) {
    HeadlessLoop loop;
    auto result = start(loop, 200ms, CancellationToken());
    loop.advance(199ms);
    EXPECT_FALSE(result->done);
    // The pause ends exactly at 200 ms, not one step before it.
    loop.advance(1ms);
    EXPECT_TRUE(result->done);
    EXPECT_FALSE(result->cancelled);
    EXPECT_EQ(result->endedAt, Duration(200ms));
    EXPECT_EQ(loop.queuedCount(), 0u);
}

TEST(Pause, EndsEarlyWithCancellationAndDropsItsTimer) {
    HeadlessLoop loop;
    CancellationToken token;
    auto result = start(loop, 10s, token);
    loop.advance(30ms);
    token.cancel();
    loop.runUntilIdle();
    EXPECT_TRUE(result->done);
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(result->endedAt, Duration(30ms));
    EXPECT_EQ(loop.queuedCount(), 0u) << "the timer must not stay queued";
}

TEST(Pause, AnAlreadyCancelledTokenThrowsWithoutWaiting) {
    HeadlessLoop loop;
    CancellationToken token;
    token.cancel();
    // The task finishes inside start, before any loop call, and queues no timer.
    auto result = start(loop, 10s, token);
    EXPECT_TRUE(result->done);
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(loop.queuedCount(), 0u);
}

TEST(Pause, CancellingAfterItEndedChangesNothing) {
    HeadlessLoop loop;
    CancellationToken token;
    auto result = start(loop, 100ms, token);
    loop.advance(100ms);
    token.cancel();
    loop.runUntilIdle();
    EXPECT_TRUE(result->done);
    EXPECT_FALSE(result->cancelled);
}

TEST(Pause, CancellationFromAnotherThreadWakesTheLoop) {
    HeadlessLoop loop;
    CancellationToken token;
    auto result = start(loop, 1h, token);
    {
        auto expected = loop.expectPost();  // the other thread's wake-up is waited for
        std::thread canceller([token] { token.cancel(); });
        canceller.join();
        ASSERT_TRUE(loop.runUntil([&] { return result->done; }));
    }
    EXPECT_TRUE(result->cancelled);
    // The clock stays at 0, so the wake-up came from the cancel and not from the one-hour timer.
    EXPECT_EQ(loop.now(), Duration(0));
}

TEST(CancellationToken, CallbacksRunOnceAndStopWhenUnregistered) {
    CancellationToken token;
    int kept = 0;
    int dropped = 0;
    auto keep = token.onCancel([&] { ++kept; });
    {
        auto drop = token.onCancel([&] { ++dropped; });
    }
    token.cancel();
    // The second cancel runs no callback again.
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    auto lateRegistration = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1) << "a cancelled token runs a new callback at once";
}
