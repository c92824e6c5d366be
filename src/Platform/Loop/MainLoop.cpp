#include "Platform/Loop/MainLoop.h"

namespace dz::loop {

MainLoop::PendingPost MainLoop::expectPost() {
    externalPostExpected();
    return PendingPost(this);
}

void MainLoop::PendingPost::post(Work work) {
    MainLoop* loop = std::exchange(loop_, nullptr);
    if (!loop) return;
    // The work must be queued before the announcement is settled, or a waiting
    // headless loop could see "nothing outstanding, nothing queued" in between.
    try {
        loop->post(std::move(work));
    } catch (...) {
        loop->externalPostSettled();
        throw;
    }
    loop->externalPostSettled();
}

void MainLoop::PendingPost::withdraw() noexcept {
    if (MainLoop* loop = std::exchange(loop_, nullptr)) loop->externalPostSettled();
}

}  // namespace dz::loop
