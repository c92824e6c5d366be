#include "Platform/Loop/Task.h"

namespace dz::loop {

void PauseAwaiter::await_suspend(std::coroutine_handle<> awaiting) {
    wake_ = std::make_shared<Wake>();
    wake_->awaiting = awaiting;
    wake_->timer = loop_.postAfter(duration_, [wake = wake_] {
        if (std::exchange(wake->resumed, true)) return;
        wake->awaiting.resume();
    });
    // The token may be cancelled on any thread; the wake-up is handed to the loop, which
    // owns the timer and the task. Registered last, so a cancellation that has already
    // happened finds the timer in place.
    registration_ = token_.onCancel([wake = wake_, &loop = loop_] {
        loop.post([wake, &loop] {
            if (std::exchange(wake->resumed, true)) return;
            loop.cancel(wake->timer);
            wake->cancelled = true;
            wake->awaiting.resume();
        });
    });
}

void PauseAwaiter::await_resume() {
    registration_.reset();
    if (token_.isCancelled() && (!wake_ || wake_->cancelled)) throw CancellationError();
}

void UntilCancelledAwaiter::await_suspend(std::coroutine_handle<> awaiting) {
    // Cancelling runs the callback once, on the cancelling thread; the task resumes on the loop.
    registration_ = token_.onCancel([awaiting, &loop = loop_] { loop.post([awaiting] { awaiting.resume(); }); });
}

}  // namespace dz::loop
