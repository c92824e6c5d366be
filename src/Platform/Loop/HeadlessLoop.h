#pragma once
// A MainLoop on virtual time, driven explicitly by its owner: the tests and the
// command line. Time stands still until the owner advances it, so timers fire in a
// reproducible order and no test ever sleeps.
//
// The thread that calls the run operations is the loop thread. post() and postAfter()
// may be called from any thread. Work posted from other threads after expectPost()
// is waited for (blocking, not spinning) by every run operation, so background work
// takes no virtual time: a timer never fires while an announced background result is
// still outstanding.
//
// A thread that posts without a particular job in mind (a network thread) can be
// waited for the same way: hold `auto open = loop.expectPost();` while calling
// runUntil(), which then blocks for the next post instead of giving up. Holding one
// across runUntilIdle() or advance() blocks them until it is dropped.
//
// An exception thrown by a work item leaves the run operation that ran it; the loop
// stays usable. The loop must outlive every thread that may still post to it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Platform/Loop/MainLoop.h"

namespace dz::loop {

class HeadlessLoop final : public MainLoop {
public:
    HeadlessLoop() = default;
    HeadlessLoop(const HeadlessLoop&) = delete;
    HeadlessLoop& operator=(const HeadlessLoop&) = delete;
    ~HeadlessLoop() override = default;

    void post(Work work) override;
    TimerId postAfter(Duration delay, Work work) override;
    bool cancel(TimerId id) override;
    Duration now() const override;

    // Runs every item that is due now, including items they post for now, and waits for
    // announced background posts. Does not move time. Returns how many items ran.
    std::size_t runUntilIdle();

    // Moves time forward by `duration`, running each timer at its due time in order
    // (ties in posting order) and everything they post, then runs until idle at the end.
    void advance(Duration duration);

    // Runs until `done` answers true, jumping time to the next timer whenever nothing
    // else can happen. Returns false when no work, timer or announced post is left and
    // `done` is still false.
    bool runUntil(const std::function<bool()>& done);

    // Items queued, timers included (for tests).
    std::size_t queuedCount() const;

protected:
    void externalPostExpected() noexcept override;
    void externalPostSettled() noexcept override;

private:
    struct Key {
        Duration due;
        std::uint64_t sequence;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    enum class Step { ran, waited, idle };

    // One step of running: runs the first due item, or waits for an announced post, or
    // reports that nothing is due and nothing is outstanding.
    Step step();
    bool hasDueItemLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, Work> queue_;
    std::unordered_map<std::uint64_t, Duration> timers_;
    std::uint64_t nextSequence_ = 1;
    Duration now_{0};
    std::size_t outstandingPosts_ = 0;
};

}  // namespace dz::loop
