#include "Dozazediz/Views/QtMainLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace dz::views
