#pragma once
// Cooperative cancellation. Copies of a token share one flag: whoever holds a copy
// can cancel, and the work checks at the points where stopping is safe. Work that
// blocks where it cannot check (a reader waiting on the disk) registers an action
// that stops it at once.

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

namespace dz::loop {

// Thrown at a cancellation check. It is an internal signal, not a user message.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError"; }
};

// Keeps an action registered with CancellationToken::onCancel. Destroying it withdraws
// the action; if the action is running on another thread at that moment, the
// destructor waits for it to finish, so whatever the action touches may be destroyed
// right after.
class CancellationRegistration {
public:
    CancellationRegistration() noexcept = default;

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    explicit CancellationRegistration(std::unique_ptr<Callback> callback) noexcept : callback_(std::move(callback)) {}
    std::unique_ptr<Callback> callback_;
};

class CancellationToken {
public:
    // A fresh, uncancelled flag.
    CancellationToken() = default;

    // Const because it changes the shared flag, not the handle: a token captured by
    // value in a lambda can still be cancelled. Runs the registered actions on the
    // calling thread, once.
    void cancel() const noexcept { source_.request_stop(); }
    bool isCancelled() const noexcept { return source_.stop_requested(); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Runs `action` when the token is cancelled: at once on this thread when it already
    // is, else on the thread that cancels. The action must not throw.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> action) const {
        return CancellationRegistration(
            std::make_unique<CancellationRegistration::Callback>(source_.get_token(), std::move(action)));
    }

    // Same shared flag.
    friend bool operator==(const CancellationToken&, const CancellationToken&) = default;

private:
    // The source is only ever copied, so request_stop() through a const token is the
    // shared flag changing, not this handle.
    mutable std::stop_source source_;
};

// True when `error` holds a CancellationError.
bool isCancellation(const std::exception_ptr& error) noexcept;

}  // namespace dz::loop
