/*
 * Tests HeadlessLoop, whose clock moves only when a test advances it: work runs in virtual-time
 * order with ties in posting order, pending timers can be cancelled, runUntil jumps from timer to
 * timer, a throwing job leaves queued work in place, expected posts from other threads keep a run
 * waiting, and a maximal delay saturates.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Loop/HeadlessLoop.h"

using namespace std::chrono_literals;
using dz::loop::Duration;
using dz::loop::HeadlessLoop;
using dz::loop::TimerId;

namespace {

// The defaulted equality lets whole event vectors be compared.
struct Event {
    std::string name;
    Duration at;
    bool operator==(const Event&) const = default;
};

}  // namespace

TEST(HeadlessLoop, TimersRunInVirtualTimeOrderWithTiesInPostingOrder) {
    HeadlessLoop loop;
    std::vector<Event> events;
    // name is captured by value so each returned closure keeps its own label.
    auto record = [&](std::string name) {
        return [&events, &loop, name] { events.push_back({name, loop.now()}); };
    };
    loop.postAfter(30ms, record("c30"));
    loop.postAfter(10ms, record("a10"));
    loop.postAfter(20ms, record("b20-first"));
    loop.postAfter(20ms, record("b20-second"));
    loop.post(record("now"));
    loop.postAfter(-5ms, record("negative-is-now"));
    // A timer posted by a timer lands relative to the time it was posted at.
    loop.postAfter(15ms, [&] {
        events.push_back({"d15", loop.now()});
        loop.postAfter(10ms, record("d15+10"));
        loop.post(record("posted-by-d15"));
    });

    // Only the two immediate jobs run; runUntilIdle never moves the clock, so every timer waits
    // for advance.
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_EQ(loop.now(), 0ms);
    loop.advance(25ms);
    EXPECT_EQ(loop.now(), 25ms);
    loop.advance(5ms);

    // d15's own post runs at 15 ms ahead of the 20 ms timers, and its 10 ms timer lands at 25 ms.
    const std::vector<Event> expected{
        {"now", 0ms},       {"negative-is-now", 0ms}, {"a10", 10ms},        {"d15", 15ms},
        {"posted-by-d15", 15ms}, {"b20-first", 20ms},   {"b20-second", 20ms}, {"d15+10", 25ms},
        {"c30", 30ms},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(loop.queuedCount(), 0u);
}

TEST(HeadlessLoop, CancelRemovesOnlyPendingTimers) {
    HeadlessLoop loop;
    std::vector<std::string> ran;
    const TimerId early = loop.postAfter(5ms, [&] { ran.push_back("early"); });
    const TimerId late = loop.postAfter(50ms, [&] { ran.push_back("late"); });
    const TimerId cancelledFromWork = loop.postAfter(40ms, [&] { ran.push_back("never"); });
    loop.postAfter(10ms, [&] {
        ran.push_back("canceller");
        EXPECT_TRUE(loop.cancel(cancelledFromWork));
    });

    EXPECT_TRUE(loop.cancel(late));
    // cancel gives true only for a pending timer, so a repeat, the none id and a timer that
    // already ran all give false.
    EXPECT_FALSE(loop.cancel(late));
    EXPECT_FALSE(loop.cancel(TimerId::none));
    loop.advance(100ms);
    EXPECT_FALSE(loop.cancel(early));  // already ran
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "canceller"}));
}

TEST(HeadlessLoop, AdvanceStopsAtTheTargetTime) {
    HeadlessLoop loop;
    int ran = 0;
    loop.postAfter(10ms, [&] { ++ran; });
    loop.postAfter(11ms, [&] { ++ran; });
    // A timer due exactly at the target runs; the 11 ms one stays queued.
    loop.advance(10ms);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loop.queuedCount(), 1u);
    loop.advance(1ms);
    EXPECT_EQ(ran, 2);
}

TEST(HeadlessLoop, RunUntilJumpsToTimersAndGivesUpWhenNothingIsLeft) {
    HeadlessLoop loop;
    int ticks = 0;
    std::function<void()> tick = [&] {
        if (++ticks < 5) loop.postAfter(1s, tick);
    };
    loop.post(tick);
    // Ticks run at 0, 1 s and 2 s, so the clock stops at 2 s once the third tick makes the
    // predicate true.
    EXPECT_TRUE(loop.runUntil([&] { return ticks == 3; }));
    EXPECT_EQ(loop.now(), 2s);
    // After the fifth tick nothing is queued, so runUntil gives up at 4 s instead of waiting for a
    // condition that cannot come.
    EXPECT_FALSE(loop.runUntil([&] { return ticks == 10; }));
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(loop.now(), 4s);
}

TEST(HeadlessLoop, ExceptionFromWorkLeavesTheRunAndTheLoopUsable) {
    HeadlessLoop loop;
    bool later = false;
    loop.post([] { throw std::runtime_error("boom"); });
    loop.post([&] { later = true; });
    // The throw leaves the run before the second job, which stays queued for the next run.
    EXPECT_THROW(loop.runUntilIdle(), std::runtime_error);
    EXPECT_FALSE(later);
    loop.runUntilIdle();
    EXPECT_TRUE(later);
}

TEST(HeadlessLoop, WithdrawnOrFulfilledExpectationsLetTheLoopGoIdle) {
    HeadlessLoop loop;
    {
        auto withdrawn = loop.expectPost();
    }
    // The expectation was dropped without posting, so nothing holds the loop and no work runs.
    EXPECT_EQ(loop.runUntilIdle(), 0u);

    bool ran = false;
    auto pending = loop.expectPost();
    std::thread poster([&, pending = std::move(pending)]() mutable {
        pending.post([&] { ran = true; });
        pending.post([] { FAIL() << "a pending post posts once"; });
    });
    // Blocks until the other thread's post arrives, then runs it.
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_TRUE(ran);
    poster.join();
}

TEST(HeadlessLoop, AnEndlessDelayNeitherWrapsNorOvertakesNearerTimers) {
    HeadlessLoop loop;
    std::vector<std::string> ran;
    loop.advance(1ms);
    // Adding the maximum to the current 1 ms must not wrap, or this timer would run before soon.
    loop.postAfter(Duration::max(), [&] { ran.push_back("never"); });
    loop.postAfter(5ms, [&] { ran.push_back("soon"); });
    loop.advance(10ms);
    EXPECT_EQ(ran, std::vector<std::string>{"soon"});
    EXPECT_EQ(loop.now(), 11ms);

    // Running everything there is, however far ahead, never turns the clock back.
    loop.advance(Duration::max());
    EXPECT_EQ(loop.now(), Duration::max());
    EXPECT_EQ(ran, (std::vector<std::string>{"soon", "never"}));
}
