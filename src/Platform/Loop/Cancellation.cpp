/*
 * cancel() sets the shared flag once and runs the callbacks that onCancel() stored by id. Each
 * Registration erases its own id under the same recursive mutex. isCancellation() tests an
 * exception's type.
 */
#include "Platform/Loop/Cancellation.h"

#include <utility>

namespace dz::loop {

void CancellationToken::cancel() const {
    std::lock_guard lock(state_->mutex);
    // The exchange lets only the first cancel run the callbacks; later calls return here.
    if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    // Moved out first: a callback may register or unregister others while it runs.
    auto callbacks = std::move(state_->callbacks);
    // A moved-from map has unspecified contents, so it is cleared explicitly.
    state_->callbacks.clear();
    for (auto& [id, callback] : callbacks) callback();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const {
    std::unique_lock lock(state_->mutex);
    // Already cancelled: the callback runs at once without the lock, and the empty Registration
    // has nothing to remove.
    if (isCancelled()) {
        lock.unlock();
        callback();
        return {};
    }
    const std::uint64_t id = state_->nextId++;
    state_->callbacks.emplace(id, std::move(callback));
    return Registration(state_, id);
}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void CancellationToken::Registration::reset() noexcept {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->callbacks.erase(id_);
    }
    state_.reset();
    id_ = 0;
}

bool isCancellation(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        // The stored exception's type is tested by rethrowing it and catching by type.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace dz::loop
