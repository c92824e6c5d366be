#include "Platform/Loop/FifoGate.h"

namespace dz::loop {

bool FifoGate::isHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t FifoGate::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

bool FifoGate::enqueue(std::coroutine_handle<> awaiting) {
    std::lock_guard lock(mutex_);
    if (!held_) {
        held_ = true;
        return false;
    }
    waiters_.push_back(awaiting);
    return true;
}

void FifoGate::handOver() {
    std::coroutine_handle<> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        next = waiters_.front();
        waiters_.pop_front();
    }
    // Resumed through the loop, never inside the releasing call: the releaser may be
    // another thread, or deep in its own frame.
    loop_.post([next] { next.resume(); });
}

}  // namespace dz::loop
