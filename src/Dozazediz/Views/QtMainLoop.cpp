#include "Dozazediz/Views/QtMainLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace dz::views {

struct QtMainLoop::Timer {
    loop::Duration due;      // on now()'s clock
    loop::Work work;
    QTimer* qtTimer = nullptr;  // set once started on the GUI thread
};

QtMainLoop::QtMainLoop() = default;

QtMainLoop::~QtMainLoop() {
    std::deque<loop::Work> unrun;  // dropped last, outside the locks: their captures may post or cancel
    {
        std::lock_guard lock(postedMutex_);
        unrun.swap(posted_);
    }
    std::lock_guard lock(mutex_);
    for (auto& [id, timer] : timers_) delete timer.qtTimer;
    timers_.clear();
}

void QtMainLoop::runGuarded(loop::Work& work) {
    try {
        work();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[Dozazediz] unhandled error on the main loop: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "[Dozazediz] unhandled error on the main loop\n");
    }
}

void QtMainLoop::post(loop::Work work) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(work));
    }
    // One call for each item: the items run in the order they were queued here, whichever
    // thread's call Qt delivers first.
    QMetaObject::invokeMethod(this, [this] { runNextPosted(); }, Qt::QueuedConnection);
}

void QtMainLoop::runNextPosted() {
    loop::Work work;
    {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty()) return;
        work = std::move(posted_.front());
        posted_.pop_front();
    }
    postsRun_.fetch_add(1, std::memory_order_relaxed);
    runGuarded(work);
}

loop::TimerId QtMainLoop::postAfter(loop::Duration delay, loop::Work work) {
    if (delay < loop::Duration::zero()) delay = loop::Duration::zero();
    const loop::Duration current = now();
    const loop::Duration due = delay > loop::Duration::max() - current ? loop::Duration::max() : current + delay;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        timers_.emplace(id, Timer{due, std::move(work), nullptr});
    }
    // QTimer belongs to the thread that starts it; start it on ours.
    if (QThread::currentThread() == thread()) {
        startTimer(id);
    } else {
        QMetaObject::invokeMethod(this, [this, id] { startTimer(id); }, Qt::QueuedConnection);
    }
    return static_cast<loop::TimerId>(id);
}

void QtMainLoop::startTimer(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;  // cancelled before it started
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(it->second.due - now() + std::chrono::microseconds(999));
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] { fire(id); });
    it->second.qtTimer = timer;
    // QTimer takes an int of milliseconds; a longer wait is as good as forever here.
    const auto capped = std::min<std::int64_t>(std::max<std::int64_t>(remaining.count(), 0), 0x7fffffff);
    timer->start(static_cast<int>(capped));
}

void QtMainLoop::fire(std::uint64_t id) {
    loop::Work work;
    {
        std::lock_guard lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        work = std::move(it->second.work);
        if (it->second.qtTimer) it->second.qtTimer->deleteLater();
        timers_.erase(it);
    }
    runGuarded(work);
}

bool QtMainLoop::cancel(loop::TimerId id) {
    loop::Work dropped;  // destroyed outside the lock: its captures may post or cancel
    std::lock_guard lock(mutex_);
    auto it = timers_.find(static_cast<std::uint64_t>(id));
    if (it == timers_.end()) return false;
    dropped = std::move(it->second.work);
    if (QTimer* timer = it->second.qtTimer) {
        if (QThread::currentThread() == thread()) {
            timer->stop();
            timer->deleteLater();
        } else {
            QMetaObject::invokeMethod(timer, [timer] { timer->stop(); timer->deleteLater(); }, Qt::QueuedConnection);
        }
    }
    timers_.erase(it);
    return true;
}

void QtMainLoop::runOut() {
    for (;;) {
        const std::uint64_t before = postsRun_.load(std::memory_order_relaxed);
        // Only the loop's own items: Qt's other events (input, painting) are for windows
        // that may be gone.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        const bool posted = postsRun_.load(std::memory_order_relaxed) != before;
        if (!fireDueTimers() && !posted) return;
    }
}

bool QtMainLoop::fireDueTimers() {
    std::vector<std::pair<loop::Duration, std::uint64_t>> due;
    {
        std::lock_guard lock(mutex_);
        const loop::Duration current = now();
        for (const auto& [id, timer] : timers_) {
            if (timer.due <= current) due.emplace_back(timer.due, id);
        }
    }
    // Ids grow with posting: ties go in posting order.
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) fire(id);
    return !due.empty();
}

loop::Duration QtMainLoop::now() const {
    return std::chrono::duration_cast<loop::Duration>(std::chrono::steady_clock::now() - start_);
}

}  // namespace dz::views
