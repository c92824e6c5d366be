/*
 * Starts detached tasks that log any failure except cancellation. It also empties or cancels the
 * single token a TaskSlot holds.
 */
#include "Dozazediz/Stores/TaskSlot.h"

#include <cstdio>
#include <exception>
#include <string>

namespace dz::stores {

void startDetachedTask(loop::Task<void> task) {
    loop::startDetached(std::move(task), [](loop::Outcome<void> outcome) {
        if (outcome.succeeded() || loop::isCancellation(outcome.error)) return;
        const std::string description = loop::errorDescription(outcome.error, "unknown error");
        std::printf("[Dozazediz] A background task failed: %s\n", description.c_str());
    });
}

void TaskSlot::cancel() {
    // Empties the slot first, then cancels the token it held.
    if (token_) std::exchange(token_, std::nullopt)->cancel();
}

void TaskSlot::release(const loop::CancellationToken& token) {
    // Tokens are compared, so a replaced task's release leaves the newer task in the slot.
    if (token_ && *token_ == token) token_.reset();
}

}  // namespace dz::stores
