#include "Dozazediz/Stores/TaskSlot.h"

#include <cstdio>
#include <exception>

namespace dz::stores {

void startDetachedTask(loop::Task<void> task) {
    loop::startDetached(std::move(task), [](loop::Outcome<void> outcome) {
        if (outcome.succeeded() || loop::isCancellation(outcome.error)) return;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            std::printf("[Dozazediz] A background task failed: %s\n", error.what());
        } catch (...) {
            std::printf("[Dozazediz] A background task failed.\n");
        }
    });
}

void TaskSlot::cancel() {
    if (token_) std::exchange(token_, std::nullopt)->cancel();
}

void TaskSlot::release(const loop::CancellationToken& token) {
    if (token_ && *token_ == token) token_.reset();
}

}  // namespace dz::stores
