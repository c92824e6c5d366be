#pragma once
// A first-come, first-served asynchronous mutex for tasks on the loop (the capture gate,
// the reader gates). Releasing hands the gate straight to the longest waiter, whose task
// resumes through the loop; the gate stays held in between, so a task that asks at the
// moment of release queues behind the waiters instead of overtaking them.
//
//     auto lease = co_await gate.acquire();   // held until `lease` is destroyed
//
// The gate must outlive its leases and waiters. acquire() may be awaited from a task on
// the loop; a lease may be released on any thread.

#include <coroutine>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "Platform/Loop/MainLoop.h"

namespace dz::loop {

class FifoGate {
public:
    explicit FifoGate(MainLoop& loop) noexcept : loop_(loop) {}
    FifoGate(const FifoGate&) = delete;
    FifoGate& operator=(const FifoGate&) = delete;

    // Ownership of the gate; releases it when destroyed.
    class [[nodiscard]] Lease {
    public:
        Lease() noexcept = default;
        Lease(Lease&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Lease& operator=(Lease&& other) noexcept {
            if (this != &other) {
                release();
                gate_ = std::exchange(other.gate_, nullptr);
            }
            return *this;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        bool holds() const noexcept { return gate_ != nullptr; }
        void release() {
            if (FifoGate* gate = std::exchange(gate_, nullptr)) gate->handOver();
        }

    private:
        friend class FifoGate;
        explicit Lease(FifoGate* gate) noexcept : gate_(gate) {}
        FifoGate* gate_ = nullptr;
    };

    class [[nodiscard]] AcquireAwaiter {
    public:
        explicit AcquireAwaiter(FifoGate& gate) noexcept : gate_(gate) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> awaiting) { return gate_.enqueue(awaiting); }
        Lease await_resume() noexcept { return Lease(&gate_); }

    private:
        FifoGate& gate_;
    };

    AcquireAwaiter acquire() noexcept { return AcquireAwaiter(*this); }

    bool isHeld() const;
    std::size_t waitingCount() const;

private:
    // Takes the free gate (returns false: do not suspend) or queues the caller.
    bool enqueue(std::coroutine_handle<> awaiting);
    void handOver();

    MainLoop& loop_;
    mutable std::mutex mutex_;
    bool held_ = false;  // stays true while waiters are queued
    std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace dz::loop
