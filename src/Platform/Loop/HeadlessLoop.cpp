/*
 * Every item sits in one map ordered by due time, then by sequence number. Timers also record
 * their due time under their sequence, which is the TimerId. step() is the only place that runs
 * work; the run operations differ only in how they move the virtual clock between steps.
 */
#include "Platform/Loop/HeadlessLoop.h"

#include <algorithm>
#include <utility>

namespace dz::loop {
namespace {

// A delay as long as "never" (Duration::max()) must not wrap the clock round to the past,
// where it would fire at once and ahead of every nearer timer.
Duration laterBy(Duration from, Duration delay) {
    if (delay <= Duration::zero()) return from;
    // Example: from 5s, a delay of Duration::max() would overflow, so the result is clamped to
    // Duration::max().
    return delay > Duration::max() - from ? Duration::max() : from + delay;
}

}  // namespace

void HeadlessLoop::post(Work work) {
    {
        std::lock_guard lock(mutex_);
        // Due now, and after items already queued for this moment because its sequence is higher.
        queue_.emplace(Key{now_, nextSequence_++}, std::move(work));
    }
    changed_.notify_all();
}

TimerId HeadlessLoop::postAfter(Duration delay, Work work) {
    std::uint64_t sequence;
    {
        std::lock_guard lock(mutex_);
        sequence = nextSequence_++;
        const Duration due = laterBy(now_, delay);
        queue_.emplace(Key{due, sequence}, std::move(work));
        // Lets cancel() rebuild the queue key from the id alone.
        timers_.emplace(sequence, due);
    }
    changed_.notify_all();
    return TimerId{sequence};
}

bool HeadlessLoop::cancel(TimerId id) {
    Work removed;  // destroyed outside the lock: its captures may post again
    {
        std::lock_guard lock(mutex_);
        const auto sequence = static_cast<std::uint64_t>(id);
        auto timer = timers_.find(sequence);
        if (timer == timers_.end()) return false;
        auto item = queue_.find(Key{timer->second, sequence});
        timers_.erase(timer);
        if (item == queue_.end()) return false;
        removed = std::move(item->second);
        queue_.erase(item);
    }
    return true;
}

Duration HeadlessLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t HeadlessLoop::queuedCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void HeadlessLoop::externalPostExpected() noexcept {
    std::lock_guard lock(mutex_);
    ++outstandingPosts_;
}

void HeadlessLoop::externalPostSettled() noexcept {
    {
        std::lock_guard lock(mutex_);
        --outstandingPosts_;
    }
    changed_.notify_all();
}

bool HeadlessLoop::hasDueItemLocked() const {
    return !queue_.empty() && queue_.begin()->first.due <= now_;
}

HeadlessLoop::Step HeadlessLoop::step() {
    Work work;
    {
        std::unique_lock lock(mutex_);
        if (!hasDueItemLocked()) {
            if (outstandingPosts_ == 0) return Step::idle;
            // Woken by a settled post or a newly due item. Reporting waited makes the caller try
            // again instead of treating the loop as idle.
            changed_.wait(lock, [this] { return outstandingPosts_ == 0 || hasDueItemLocked(); });
            return Step::waited;
        }
        auto item = queue_.begin();
        // Also drops the timer record (a no-op for plain posts), so cancelling a timer that
        // already ran returns false.
        timers_.erase(item->first.sequence);
        work = std::move(item->second);
        queue_.erase(item);
    }
    work();
    return Step::ran;
}

std::size_t HeadlessLoop::runUntilIdle() {
    std::size_t ran = 0;
    for (;;) {
        switch (step()) {
        case Step::ran: ++ran; break;
        case Step::waited: break;
        case Step::idle: return ran;
        }
    }
}

void HeadlessLoop::advance(Duration duration) {
    Duration target;
    {
        std::lock_guard lock(mutex_);
        target = laterBy(now_, duration);
    }
    for (;;) {
        runUntilIdle();
        std::lock_guard lock(mutex_);
        if (!queue_.empty() && queue_.begin()->first.due <= target) {
            // Example: from now 0, advance(10ms) with a timer due at 4ms sets now to 4ms here. The
            // next pass runs the timer, then time settles at 10ms.
            now_ = std::max(now_, queue_.begin()->first.due);
            continue;
        }
        now_ = target;
        // Loops again while something is due or an announced post is still outstanding, so that
        // runUntilIdle() waits for it.
        if (!hasDueItemLocked() && outstandingPosts_ == 0) break;
    }
}

bool HeadlessLoop::runUntil(const std::function<bool()>& done) {
    for (;;) {
        if (done()) return true;
        if (step() != Step::idle) continue;
        std::lock_guard lock(mutex_);
        if (queue_.empty()) break;
        // Nothing can happen at the current time, so time jumps to the next timer.
        now_ = std::max(now_, queue_.begin()->first.due);
    }
    return done();
}

}  // namespace dz::loop
