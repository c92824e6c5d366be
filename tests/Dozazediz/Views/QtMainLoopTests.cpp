#include "Dozazediz/Views/QtMainLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Loop/Task.h"

namespace dz::views {
namespace {

using namespace std::chrono_literals;

// Spins the GUI thread's event loop until `done` or a generous deadline: the deadline
// only stops a broken test from hanging, nothing depends on how long it takes.
bool processUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(QtMainLoop, RunsPostsInOrderOnTheGuiThreadWhoeverPostsThem) {
    QtMainLoop loop;
    std::vector<std::string> ran;
    std::atomic<bool> wrongThread = false;
    QThread* gui = QThread::currentThread();
    loop.post([&] { ran.push_back("first"); });
    std::thread worker([&] {
        loop.post([&] {
            if (QThread::currentThread() != gui) wrongThread = true;
            ran.push_back("from a worker");
        });
    });
    worker.join();
    loop.post([&] { ran.push_back("last"); });
    ASSERT_TRUE(processUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "from a worker", "last"}));
    EXPECT_FALSE(wrongThread);
}

// Work a worker posts sees what the worker wrote before posting, and so does a thread the
// work hands it on to, as the player hands a composition built on a worker to its frame
// thread. The loop takes the work here without a turn of Qt's dispatcher, which would wake
// on a descriptor the worker wrote: only the loop's own hand-over orders the two, and the
// thread sanitizer build checks that it does.
TEST(QtMainLoop, WorkPostedByAWorkerSeesWhatTheWorkerWroteBeforeAndSoDoesAThreadItStarts) {
    QtMainLoop loop;
    int written = 0;  // plain on purpose
    int seenByAnotherThread = -1;
    bool ran = false;
    std::atomic<bool> posted = false;
    std::thread worker([&] {
        written = 42;
        loop.post([&] {
            std::thread reader([&] { seenByAnotherThread = written; });
            reader.join();
            ran = true;
        });
        posted.store(true, std::memory_order_relaxed);
    });
    // Relaxed, and no join before the work runs: either would order the worker's writes
    // before the work by itself.
    while (!posted.load(std::memory_order_relaxed)) std::this_thread::yield();
    loop.runOut();
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenByAnotherThread, 42);
    worker.join();
}

TEST(QtMainLoop, TimersFireByDueTimeAndCancelledOnesNever) {
    QtMainLoop loop;
    std::vector<int> fired;
    loop.postAfter(30ms, [&] { fired.push_back(30); });
    const auto cancelled = loop.postAfter(1ms, [&] { fired.push_back(-1); });
    loop.postAfter(1ms, [&] { fired.push_back(1); });
    EXPECT_TRUE(loop.cancel(cancelled));
    EXPECT_FALSE(loop.cancel(cancelled)) << "a timer is cancelled once";
    ASSERT_TRUE(processUntil([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (std::vector<int>{1, 30}));
    EXPECT_GE(loop.now(), 30ms);
}

TEST(QtMainLoop, WorkerThreadsStartAndCancelTimersToo) {
    QtMainLoop loop;
    std::atomic<int> fired = 0;
    loop::TimerId kept{}, dropped{};
    std::thread worker([&] {
        kept = loop.postAfter(2ms, [&] { fired += 1; });
        dropped = loop.postAfter(5ms, [&] { fired += 100; });
        EXPECT_TRUE(loop.cancel(dropped));
    });
    worker.join();
    ASSERT_TRUE(processUntil([&] { return fired.load() != 0; }));
    // Give the dropped timer's time a chance to pass before checking that it stayed quiet.
    bool late = false;
    loop.postAfter(20ms, [&] { late = true; });
    ASSERT_TRUE(processUntil([&] { return late; }));
    EXPECT_EQ(fired.load(), 1);
}

TEST(QtMainLoop, AThrowingItemIsReportedAndTheLoopCarriesOn) {
    QtMainLoop loop;
    bool after = false;
    loop.post([] { throw std::runtime_error("boom"); });
    loop.post([&] { after = true; });
    testing::internal::CaptureStderr();
    const bool done = processUntil([&] { return after; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done);
    EXPECT_NE(err.find("[Dozazediz] unhandled error on the main loop: boom"), std::string::npos);
}

TEST(QtMainLoop, MoveOnlyWorkIsAccepted) {
    QtMainLoop loop;
    auto value = std::make_unique<int>(7);
    int seen = 0;
    loop.post([&seen, value = std::move(value)] { seen = *value; });
    ASSERT_TRUE(processUntil([&] { return seen == 7; }));
}

// After Qt's event loop has returned, runOut() runs what the loop holds and what that posts
// or makes due, a task waiting for a turn among it; timers due later and Qt's events for
// other objects stay where they are.
TEST(QtMainLoop, RunOutRunsWhatIsQueuedAndDueUntilNothingIsLeft) {
    const std::size_t tasksBefore = loop::liveTaskCount();
    std::vector<std::string> ran;
    QObject window;
    {
        QtMainLoop loop;
        auto waitsForATurn = [&]() -> loop::Task<void> {
            co_await loop::delay(loop, {});
            ran.push_back("task");
        };
        loop::startDetached(waitsForATurn(), [&](loop::Outcome<void>) { ran.push_back("task ended"); });
        loop.post([&] {
            ran.push_back("posted");
            loop.post([&] { ran.push_back("posted by a posted item"); });
            loop.postAfter(0ms, [&] { ran.push_back("made due by a posted item"); });
        });
        std::thread worker([&] {
            loop.post([&] { ran.push_back("posted by a worker"); });
            loop.postAfter(-1ms, [&] { ran.push_back("started by a worker"); });
        });
        worker.join();
        loop.postAfter(1h, [&] { ran.push_back("due later"); });
        QMetaObject::invokeMethod(&window, [&] { ran.push_back("another object's event"); }, Qt::QueuedConnection);
        EXPECT_GT(loop::liveTaskCount(), tasksBefore);

        loop.runOut();
        std::vector<std::string> sorted = ran;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"made due by a posted item", "posted", "posted by a posted item",
                                                    "posted by a worker", "started by a worker", "task",
                                                    "task ended"}));
        EXPECT_EQ(std::count(ran.begin(), ran.end(), "posted"), 1);
        EXPECT_EQ(loop::liveTaskCount(), tasksBefore) << "the task ran to its end and was freed";
        loop.runOut();
        EXPECT_EQ(ran.size(), 7u) << "nothing runs twice";
    }
    // The other object's event is still Qt's to deliver.
    ASSERT_TRUE(processUntil([&] { return ran.size() == 8; }));
    EXPECT_EQ(ran.back(), "another object's event");
}

}  // namespace
}  // namespace dz::views
