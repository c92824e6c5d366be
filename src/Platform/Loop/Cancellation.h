#pragma once
// Cooperative cancellation. Copies of a token share one flag: whoever holds a copy
// can cancel, and the work checks at the points where stopping is safe.

#include <atomic>
#include <exception>
#include <memory>

namespace dz::loop {

// Thrown at a cancellation check. It is an internal signal, not a user message.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError"; }
};

class CancellationToken {
public:
    // A fresh, uncancelled flag.
    CancellationToken() : state_(std::make_shared<std::atomic<bool>>(false)) {}

    // Const because it changes the shared flag, not the handle: a token captured by
    // value in a lambda can still be cancelled.
    void cancel() const noexcept { state_->store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return state_->load(std::memory_order_acquire); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Same shared flag.
    friend bool operator==(const CancellationToken&, const CancellationToken&) = default;

private:
    std::shared_ptr<std::atomic<bool>> state_;
};

// True when `error` holds a CancellationError.
bool isCancellation(const std::exception_ptr& error) noexcept;

}  // namespace dz::loop
