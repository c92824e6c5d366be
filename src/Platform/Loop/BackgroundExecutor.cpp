/*
 * Worker threads pop jobs from one mutex-guarded queue and call them with true; stop() sets the
 * stopping flag and takes the whole queue at once, so each queued job is either run or called with
 * false.
 */
#include "Platform/Loop/BackgroundExecutor.h"

#include <algorithm>

namespace dz::loop {

BackgroundExecutor::BackgroundExecutor(MainLoop& loop, unsigned threadCount) : loop_(loop) {
    // hardware_concurrency() may report 0, so at least two workers start.
    if (threadCount == 0) threadCount = std::max(2u, std::thread::hardware_concurrency());
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) threads_.emplace_back([this] { workerMain(); });
}

BackgroundExecutor::~BackgroundExecutor() { stop(); }

void BackgroundExecutor::stop() {
    std::deque<Job> abandoned;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        abandoned.swap(jobs_);
    }
    wake_.notify_all();
    // Abandoned jobs are called outside the lock, once the flag is already set.
    for (Job& job : abandoned) job(false);
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void BackgroundExecutor::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return;
        }
    }
    job(false);
}

void BackgroundExecutor::workerMain() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // stop() empties the queue under this same lock when it sets the flag, so returning
            // here leaves no job behind.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(true);
    }
}

}  // namespace dz::loop
