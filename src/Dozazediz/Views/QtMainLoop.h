#pragma once
// The window's MainLoop: work items run on the Qt GUI thread between events, so the
// store, the player and the view models share the thread that paints the widgets.
//
// post() and postAfter() may be called from any thread; work always runs on the thread
// that created the loop (create it on the GUI thread, after the QApplication). cancel()
// may be called from any thread too. now() is a monotonic clock started with the loop.
//
// A work item that throws is reported on standard error and the loop carries on: an
// event handler is no place for an exception to travel further.
//
// Work left queued when Qt's event loop turns no more is dropped with the loop, and a task
// whose resumption it held is never resumed nor freed; runOut() runs it instead.

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "Platform/Loop/MainLoop.h"

class QTimer;

namespace dz::views {

class QtMainLoop final : public QObject, public loop::MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(loop::Work work) override;
    loop::TimerId postAfter(loop::Duration delay, loop::Work work) override;
    bool cancel(loop::TimerId id) override;
    loop::Duration now() const override;

    // Runs, on the loop's thread, the work already posted and the timers already due, and
    // whatever they post or make due in turn, until none is left; timers due later stay.
    // For the program's end, after Qt's event loop has returned: once the store is gone and
    // the workers have stopped, the tasks waiting for their answers or for a turn of the
    // loop run to their end (each sees its token) and are freed.
    void runOut();

private:
    struct Timer;
    void startTimer(std::uint64_t id);
    void fire(std::uint64_t id);
    static void runGuarded(loop::Work& work);
    void runNextPosted();
    // Fires the timers due now, earliest first; false when none was.
    bool fireDueTimers();

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;  // guards nextId_ and timers_: postAfter and cancel come from any thread
    std::uint64_t nextId_ = 1;
    std::unordered_map<std::uint64_t, Timer> timers_;
    // Posted work waits here, and Qt's queue carries only a call to take the next item:
    // Qt orders its queue with locks and atomics that the thread sanitizer cannot see, so
    // work handed over through that queue alone looks unordered with what the poster did.
    std::mutex postedMutex_;
    std::deque<loop::Work> posted_;
    // Posted items that have run, for runOut() to see whether a round ran any.
    std::atomic<std::uint64_t> postsRun_{0};
};

}  // namespace dz::views
