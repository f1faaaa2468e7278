// Debug timers on a fake clock: pauses, resumes, repeated writes, a log in a missing folder, and the
// scoped timer's line.
#include "imaging/engine/dbg_timer.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_fixture.h"

namespace imaging::engine::testing {
namespace {

// Runs the debug timers on two counters the tests move by hand, so the expected log text is exact
// and no test has to sleep. Timers held by handle follow fakeMs through tick, and the scoped timer
// follows fakeCounter through counter. The fixture installs both before a test and puts the former
// clock back afterwards. The tests compare the whole log text or check that no log file was
// created.
uint32_t fakeMs = 0;
uint64_t fakeCounter = 0;
uint32_t tick() {
    return fakeMs;
}
uint64_t counter() {
    return fakeCounter;
}

class DbgTimerTest : public EngineTest {
  protected:
    void SetUp() override {
        // The base records the live heap blocks first, so whatever the test allocates later is
        // counted against it.
        EngineTest::SetUp();
        previous_ = SetDbgClock(DbgClock{tick, counter, 1000000});
        // Starting above zero shows up a timer that logs the raw tick: the first test would then
        // read 1100 instead of 20.
        fakeMs = 1000;
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/dbgtimer_XXXXXX";
        dir_ = mkdtemp(tmpl);
        log_ = dir_ + "/timer.log";
    }
    void TearDown() override {
        SetDbgClock(previous_);
        std::system(("rm -rf '" + dir_ + "'").c_str());
        EngineTest::TearDown();
    }
    // Gives an empty string for a missing file too, so tests that need the file to be absent ask
    // access instead.
    std::string read() {
        std::ifstream in(log_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    DbgClock previous_{};
    std::string dir_, log_;
};

TEST_F(DbgTimerTest, PauseKeepsOnlyTheTimeSinceTheLastResume) {
    const PixHandle t = DbgTimerStart();
    ASSERT_NE(t, 0u);
    fakeMs += 50;
    DbgTimerPause(t);
    fakeMs += 30;
    // Started at 1000, paused at 1050, resumed at 1080 and written at 1100: the resume restarts
    // the count, giving 20 and not 50 + 20 = 70.
    DbgTimerResume(t);
    fakeMs += 20;
    EXPECT_EQ(DbgTimerWriteLog(t, log_.c_str(), "step"), 1);
    EXPECT_EQ(read(), "step:\t20(ms)\r\n");
    DbgTimerClear(t);
}

TEST_F(DbgTimerTest, ARunningTimerWritesGrowingTimes) {
    const PixHandle t = DbgTimerStart();
    fakeMs += 7;
    EXPECT_EQ(DbgTimerWriteLog(t, log_.c_str(), "a"), 1);
    fakeMs += 5;
    EXPECT_EQ(DbgTimerWriteLog(t, log_.c_str(), "b"), 1);
    EXPECT_EQ(read(), "a:\t7(ms)\r\nb:\t12(ms)\r\n");
    // A paused timer keeps its value; pausing twice changes nothing.
    DbgTimerPause(t);
    // A second pause that read the clock again would log 112 instead of 12.
    fakeMs += 100;
    DbgTimerPause(t);
    EXPECT_EQ(DbgTimerWriteLog(t, log_.c_str(), ""), 1);
    EXPECT_EQ(read(), "a:\t7(ms)\r\nb:\t12(ms)\r\n:\t12(ms)\r\n");
    DbgTimerClear(t);
}

TEST_F(DbgTimerTest, FailuresWriteNothing) {
    const PixHandle t = DbgTimerStart();
    const std::string missing = dir_ + "/no/such/folder/timer.log";
    EXPECT_EQ(DbgTimerWriteLog(t, missing.c_str(), "x"), 0);
    EXPECT_NE(access((dir_ + "/no").c_str(), F_OK), 0);
    EXPECT_EQ(DbgTimerWriteLog(t, nullptr, "x"), 0);
    DbgTimerClear(t);
    // A cleared timer, or a block that is no timer, does nothing.
    EXPECT_EQ(DbgTimerWriteLog(t, log_.c_str(), "x"), 0);
    const PixHandle action = pixCreateAction(nullptr, 0, nullptr);
    DbgTimerPause(action);
    DbgTimerClear(action);
    EXPECT_EQ(DbgTimerWriteLog(action, log_.c_str(), "x"), 0);
    EXPECT_EQ(pixGetAction(action, 0, nullptr, nullptr), 0) << "the action is untouched";
    pixDestroyAction(action);
    EXPECT_NE(access(log_.c_str(), F_OK), 0);
}

TEST_F(DbgTimerTest, ScopedTimerAppendsItsLine) {
    {
        // The line is written when the timer goes out of scope, so the inner braces must close
        // before the log is read.
        ScopedTimer timer("decode", log_.c_str());
        // At 1000000 counts a second, 20500 counts are 20.5 ms.
        fakeCounter += 20500;  // microseconds on this clock
    }
    {
        ScopedTimer timer("encode", log_.c_str());
        fakeCounter += 1000;
    }
    EXPECT_EQ(read(), "decode 20.500000ms\r\nencode 1.000000ms\r\n");
    ScopedTimer nowhere("x", (dir_ + "/missing/log").c_str());
}

}  // namespace
}  // namespace imaging::engine::testing
