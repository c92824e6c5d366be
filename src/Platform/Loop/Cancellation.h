#pragma once
// Cooperative cancellation. Copies of a token share one flag: whoever holds a copy
// can cancel, and the work checks at the points where stopping is safe. Work that waits
// (a pause, a child token) can also ask to be told at once through onCancel().

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace dz::loop {

// Thrown at a cancellation check. It is an internal signal, not a user message.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError"; }
};

class CancellationToken {
    struct State;

public:
    // Keeps a callback registered with onCancel(); dropping it unregisters the callback.
    // Once the destructor has returned the callback is not running and never will.
    class [[nodiscard]] Registration {
    public:
        Registration() noexcept = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }
        void reset() noexcept;

    private:
        friend class CancellationToken;
        Registration(std::shared_ptr<State> state, std::uint64_t id) noexcept : state_(std::move(state)), id_(id) {}
        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    // A fresh, uncancelled flag.
    CancellationToken() : state_(std::make_shared<State>()) {}

    // Const because it changes the shared flag, not the handle: a token captured by
    // value in a lambda can still be cancelled. The first call runs the registered
    // callbacks on the calling thread.
    void cancel() const;
    bool isCancelled() const noexcept { return state_->cancelled.load(std::memory_order_acquire); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Runs `callback` once when the token is cancelled, on the thread that cancels it, or
    // at once on this thread when it already is. The callback must not throw and must not
    // drop its own registration.
    Registration onCancel(std::function<void()> callback) const;

    // Same shared flag.
    friend bool operator==(const CancellationToken&, const CancellationToken&) = default;

private:
    struct State {
        std::atomic<bool> cancelled{false};
        // Held while callbacks run, so that unregistering waits for a running callback.
        std::recursive_mutex mutex;
        std::map<std::uint64_t, std::function<void()>> callbacks;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<State> state_;
};

// The handle onCancel() returns, by the name the engines use.
using CancellationRegistration = CancellationToken::Registration;

// True when `error` holds a CancellationError.
bool isCancellation(const std::exception_ptr& error) noexcept;

}  // namespace dz::loop
