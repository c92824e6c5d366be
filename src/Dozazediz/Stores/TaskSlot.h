#pragma once
// One kind of the store's background work (a preview refresh, a mix push, a delayed save,
// an export, one take's waveform): at most one task at a time, each started detached on
// the loop with a cancellation token of its own. Starting a new task cancels the one
// before it; cancel() cancels and empties the slot.
//
// A task learns that it was replaced, cancelled or that its store went away only through
// its token: it looks at the token after every wait, before it touches the store again,
// and frees the slot (release) when it ends on its own. The store's destructor cancels
// every slot. Everything here runs on the loop thread.

#include <optional>
#include <utility>

#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/Task.h"

namespace dz::stores {

// Starts a task of the store without an awaiting task. A cancelled task ends quietly;
// any other escaping error is a fault and is logged.
void startDetachedTask(loop::Task<void> task);

class TaskSlot {
public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    TaskSlot(TaskSlot&&) noexcept = default;
    TaskSlot& operator=(TaskSlot&&) noexcept = default;

    // Cancels the slot's task and starts `make(token)` with a new token in its place.
    // The task runs up to its first wait inside this call.
    template <class MakeTask>
    void start(MakeTask&& make) {
        cancel();
        loop::CancellationToken token;
        token_ = token;
        startDetachedTask(std::forward<MakeTask>(make)(token));
    }

    // Cancels the slot's task, if any, and empties the slot.
    void cancel();
    // Empties the slot when `token` is still its task's; a replaced task frees nothing.
    void release(const loop::CancellationToken& token);
    bool isOccupied() const { return token_.has_value(); }

private:
    std::optional<loop::CancellationToken> token_;
};

}  // namespace dz::stores
