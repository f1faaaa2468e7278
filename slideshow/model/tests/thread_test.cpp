// CThread: the suspended start, Stop on running, finished and never-resumed threads, state
// bits, and a destructor that stops a running body before it closes the stop event.
#include "slideshow/model/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using THREAD::CThread;
constexpr auto kGuard = std::chrono::seconds(30);  // failure guard only

// Lives outside the worker, so results stay readable after the worker is destroyed. started must
// be declared before startedSeen, whose initialiser uses it, and a probe serves one run only,
// since a second set_value would throw.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<bool> sawStop{false};
    std::promise<void> started;
    std::future<void> startedSeen = started.get_future();
};

// Waits for the stop event unless quick.
class Worker : public CThread {
  public:
    Worker(bool suspended, Probe& probe, bool quick) : CThread(suspended), probe_(probe), quick_(quick) {}
    // The thread has to end here: once this destructor is done the Worker part is gone, and Run
    // still uses its members.
    ~Worker() override { EndThread(); }
    void Run() override {
        // Counted before the signal, so whoever has seen started reads at least 1.
        ++probe_.runs;
        probe_.started.set_value();
        if (quick_) return;
        while (!IsStopRequested()) {
        }
        probe_.sawStop = true;
    }

  private:
    Probe& probe_;
    bool quick_;
};

bool waitStarted(Probe& probe) {
    return probe.startedSeen.wait_for(kGuard) == std::future_status::ready;
}

// Waiting for started before Stop makes sure the body is really running, and state 0 then shows no
// bit set.
TEST(CThreadTest, StopEndsARunningBody) {
    Probe probe;
    Worker worker(true, probe, false);
    ASSERT_TRUE(worker.Resume());
    ASSERT_TRUE(waitStarted(probe));
    EXPECT_EQ(worker.GetState(), 0);
    EXPECT_FALSE(worker.IsStopRequested());
    EXPECT_TRUE(worker.Stop());
    EXPECT_TRUE(probe.sawStop);
    EXPECT_EQ(worker.WaitForExit(), 0u);
    EXPECT_EQ(worker.GetState() & CThread::kStateEnded, CThread::kStateEnded);
    EXPECT_EQ(worker.GetState() & CThread::kStateStopFlag, CThread::kStateStopFlag);
    EXPECT_FALSE(worker.IsStopRequested());  // the thread entry reset the event
}

TEST(CThreadTest, SuspendedStartWaitsForResume) {
    Probe probe;
    Worker worker(true, probe, true);
    EXPECT_EQ(worker.GetState(), CThread::kStateSuspended);
    EXPECT_EQ(probe.runs, 0);
    ASSERT_TRUE(worker.Resume());
    ASSERT_TRUE(waitStarted(probe));
    // started is signalled before Run returns, so only this wait makes the ended state certain.
    worker.WaitForExit();
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(worker.GetState(), CThread::kStateEnded);
}

TEST(CThreadTest, StopAfterTheBodyReturnedAnswersAtOnce) {
    Probe probe;
    Worker worker(true, probe, true);
    ASSERT_TRUE(worker.Resume());
    ASSERT_TRUE(waitStarted(probe));
    worker.WaitForExit();
    EXPECT_EQ(worker.GetState(), CThread::kStateEnded);
    EXPECT_TRUE(worker.Stop());
    // Stop adds its flag to the ended bit instead of replacing it.
    EXPECT_EQ(worker.GetState(), CThread::kStateEnded | CThread::kStateStopFlag);
}

TEST(CThreadTest, StopOnANeverResumedThreadNeverRunsTheBody) {
    Probe probe;
    {
        Worker worker(true, probe, true);
        EXPECT_TRUE(worker.Stop());
        BYTE state = worker.GetState();
        EXPECT_EQ(state & CThread::kStateEnded, CThread::kStateEnded);
        EXPECT_EQ(state & CThread::kStateStopFlag, CThread::kStateStopFlag);
    }
    EXPECT_EQ(probe.runs, 0);
}

TEST(CThreadTest, DestroyingAnUnresumedOrRunningWorkerStopsAndJoins) {
    Probe idle;
    { Worker worker(true, idle, false); }
    EXPECT_EQ(idle.runs, 0);

    Probe busy;
    {
        Worker worker(true, busy, false);
        ASSERT_TRUE(worker.Resume());
        ASSERT_TRUE(waitStarted(busy));
    }
    EXPECT_EQ(busy.runs, 1);
    EXPECT_TRUE(busy.sawStop);
}

}  // namespace
