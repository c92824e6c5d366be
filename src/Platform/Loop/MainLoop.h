#pragma once
// The thread that owns the application's state. Everything the store, the player and
// the view models touch runs as work items on one MainLoop; other threads hand results
// back by posting to it.

#include <chrono>
#include <cstdint>
#include <utility>

#include "Platform/Loop/UniqueFunction.h"

namespace dz::loop {

using Duration = std::chrono::nanoseconds;
using Work = UniqueFunction<void()>;

// Names one postAfter() so it can be cancelled. Ids are never reused by a loop.
enum class TimerId : std::uint64_t { none = 0 };

class MainLoop {
public:
    class PendingPost;

    virtual ~MainLoop() = default;

    // Queues `work` to run on the loop after everything already queued for the same
    // moment. Callable from any thread.
    virtual void post(Work work) = 0;

    // Queues `work` to run once `delay` has passed (a negative delay counts as zero).
    // Callable from any thread.
    virtual TimerId postAfter(Duration delay, Work work) = 0;

    // Removes a timer that has not started yet; true when it was removed. Cancelling a
    // timer that already ran, or TimerId::none, does nothing and returns false.
    virtual bool cancel(TimerId id) = 0;

    // Time since the loop was created, on the loop's own clock (virtual in a headless
    // loop). Callable from any thread.
    virtual Duration now() const = 0;

    // Announces that another thread will post to the loop later. A headless loop that
    // is asked to run until idle keeps waiting while such a post is outstanding, so a
    // test never has to spin or sleep for a background result. The returned handle
    // posts at most once; dropping it unposted withdraws the announcement.
    [[nodiscard]] PendingPost expectPost();

    class PendingPost {
    public:
        PendingPost() noexcept = default;
        PendingPost(PendingPost&& other) noexcept : loop_(std::exchange(other.loop_, nullptr)) {}
        PendingPost& operator=(PendingPost&& other) noexcept {
            if (this != &other) {
                withdraw();
                loop_ = std::exchange(other.loop_, nullptr);
            }
            return *this;
        }
        PendingPost(const PendingPost&) = delete;
        PendingPost& operator=(const PendingPost&) = delete;
        ~PendingPost() { withdraw(); }

        explicit operator bool() const noexcept { return loop_ != nullptr; }

        // Posts `work` and fulfils the announcement. A second call does nothing.
        void post(Work work);

    private:
        friend class MainLoop;
        explicit PendingPost(MainLoop* loop) noexcept : loop_(loop) {}
        void withdraw() noexcept;
        MainLoop* loop_ = nullptr;
    };

protected:
    // Hooks behind expectPost(); a loop that never waits for other threads ignores them.
    virtual void externalPostExpected() noexcept {}
    virtual void externalPostSettled() noexcept {}
};

}  // namespace dz::loop
