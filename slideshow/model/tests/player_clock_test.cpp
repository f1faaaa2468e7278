// The playback clock and the host protocol: the answers to the progress report, the jumps to the
// previous and next clip and to a percentage, the end of the line (once more at length - 1, 100 once),
// repeating and winding lines, progress messages and the public operations around them.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/user/messages.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"
#include "player_playback_fixture.h"
#include "slideshow/model/player/player_threads.h"

namespace {

using namespace SLIDESHOW;
using namespace player_test;
using platform::win32::Sleep;

// The length shared by the whole suite: threeClips ends its last clip here, and literals in the
// tables such as 2999, 1500 and 4500 are worked out from it, so the two must change together.
constexpr DWORD kLength = 3000;

// The clips abut without overlap, so the starts 0, 1000 and 2000 are the targets for previous and
// next. The tests set wind only together with repeat.
CSLWTimeLine* threeClips(bool repeat = false, bool wind = false) {
    CSLWTimeLine* line = MakeTimeLine({{0, 1000, {}}, {1000, 2000, {}}, {2000, 3000, {}}});
    line->GetHeader().PutbRepeated(repeat);
    line->GetHeader().PutbWinded(wind);
    return line;
}

// What the host saw, and how it answers: the answer function sees the report's percent and position.
struct Host {
    // Guards the two members below: the report procedure uses them during playback while the test
    // thread swaps the answer or copies the list.
    std::mutex lock;
    std::vector<std::pair<int, long>> reports;  // percent, position
    // The high word of an answer is the command and the low word its argument, so 5u << 16 | 50
    // asks for a seek to 50 percent. When empty, hostProc answers 9u << 16.
    std::function<DWORD(int, long)> answer;
};
Host gHost;

// The answer function runs while the lock is held, and the mutex is not recursive, so an answer
// function must not call the fixture's answer() or lock gHost itself.
DWORD hostProc(const CSlideShow* player, int percent) {
    std::lock_guard hold(gHost.lock);
    const long position = player->GetCurrentPlayTime();
    gHost.reports.emplace_back(percent, position);
    return gHost.answer ? gHost.answer(percent, position) : 9u << 16;
}

class ClockTest : public PlaybackTest {
  protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        std::lock_guard hold(gHost.lock);
        // gHost outlives a test, so its reports would run into the next one, and an old answer
        // could still refer to local variables of a test that has returned.
        gHost.reports.clear();
        gHost.answer = nullptr;
    }
    void answer(std::function<DWORD(int, long)> f) {
        std::lock_guard hold(gHost.lock);
        gHost.answer = std::move(f);
    }
    // Plays from 0 until the clock ends, then stops the player.
    std::vector<std::pair<int, long>> playToEnd() {
        // The wait has no time limit. On a repeating line the answer function must sooner or later
        // return 0, or the state never becomes stopped.
        EXPECT_TRUE(player->Play(0));
        while (player->GetState() != SlideShowStopped) Sleep(5);
        // Stop comes before the list is copied and before the caller reads the variables its
        // answer function wrote.
        player->Stop();
        std::lock_guard hold(gHost.lock);
        return gHost.reports;
    }
    static int hundreds(const std::vector<std::pair<int, long>>& reports) {
        int n = 0;
        for (auto& r : reports) n += r.first == 100;
        return n;
    }
};

// Calls Notify directly on a clock built by hand, so each answer can be checked by its return
// value, the player's state, the three events and the position, without waiting for playback.
TEST_F(ClockTest, AnswersToTheReportAsATable) {
    make(threeClips(), hostProc);
    peer->duration();
    peer->setReadyForPlay(640, 480, 32);
    CSlidingThread clock;
    clock.pOwner = player.get();
    // Manual-reset events, not signalled at first. Checking one does not clear it, which is why
    // the loop resets all three before each row.
    for (HANDLE* e : {&clock.hPrevEvent, &clock.hNextEvent, &clock.hSeekEvent})
        *e = platform::win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A wait of 0 ms only polls, so an event that was not set gives false at once.
    auto set = [](HANDLE e) {
        return platform::win32::WaitForSingleObject(e, 0) == platform::win32::WAIT_OBJECT_0;
    };
    struct Row {
        DWORD answer;
        tag_SlideShowState before;
        DWORD at;
        int result;
        tag_SlideShowState after;
        bool prev, next, seek;
        DWORD positionAfter;  // where the position is afterwards
    };
    // While playing, the answers 3, 4 and 5 only signal an event and leave the position at 1500.
    // While paused, the jump is made at once without an event: previous from 1500, in the second
    // clip, goes to 0, and a seek to 50 percent from 500 goes to 3000 / 2 = 1500.
    const Row rows[] = {
        {0u << 16, SlideShowPlaying, 1500, 0, SlideShowPlaying, false, false, false, 1500},
        {1u << 16, SlideShowPlaying, 1500, 1, SlideShowPaused, false, false, false, 1500},
        {2u << 16, SlideShowPaused, 1500, 2, SlideShowPlaying, false, false, false, 1500},
        {3u << 16, SlideShowPlaying, 1500, 3, SlideShowPlaying, false, true, false, 1500},
        {4u << 16, SlideShowPlaying, 1500, 4, SlideShowPlaying, true, false, false, 1500},
        {4u << 16, SlideShowPaused, 1500, 4, SlideShowPaused, false, false, false, 0},
        {5u << 16 | 50, SlideShowPlaying, 1500, 2, SlideShowPlaying, false, false, true, 1500},
        {5u << 16 | 50, SlideShowPaused, 500, 2, SlideShowPaused, false, false, false, 1500},
        {9u << 16, SlideShowPlaying, 1500, 2, SlideShowPlaying, false, false, false, 1500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "answer 0x" << std::hex << row.answer << " state " << row.before);
        for (HANDLE e : {clock.hPrevEvent, clock.hNextEvent, clock.hSeekEvent})
            platform::win32::ResetEvent(e);
        // The row before may have paused the player or moved its position, so both are set again
        // here.
        peer->setState(row.before);
        peer->setPlayTime(row.at);
        peer->setLocateMode(0);
        peer->locateVideos(row.at);
        answer([&](int, long) { return row.answer; });
        int last = 1;
        EXPECT_EQ(clock.Notify(&last, false), row.result);
        // The division truncates: 500 * 100 / 3000 gives 16. The percentage belongs to the
        // position before the answer is carried out, so the paused previous row still has 50
        // although it ends at 0.
        EXPECT_EQ(clock.nPercent, static_cast<int>(row.at * 100 / kLength));
        EXPECT_EQ(player->GetState(), row.after);
        EXPECT_EQ(set(clock.hPrevEvent), row.prev);
        EXPECT_EQ(set(clock.hNextEvent), row.next);
        EXPECT_EQ(set(clock.hSeekEvent), row.seek);
        // The percentage is checked only where the event leaves the seek pending; in the paused
        // row the seek has already been carried out.
        if (row.seek) {
            EXPECT_EQ(clock.nSeekPercent, 50);
        }
        EXPECT_EQ(player->GetCurrentPlayTime(), static_cast<long>(row.positionAfter));
    }
    // The position is still 1500, which would be 50 percent, so the 100 expected below does not
    // come from the position.
    peer->setState(SlideShowStopped);
    int last = 0;
    clock.Notify(&last, true);
    EXPECT_EQ(clock.nPercent, 100);
}

// Calls the clock's three compute methods directly, with no host and no playback, so the expected
// times are exact.
TEST_F(ClockTest, JumpPositionsAsATable) {
    struct Row {
        // More than a label: its first letter, n, p or s, picks the method under test in the loop
        // below, so a new row must start with one of them.
        const char* what;
        bool repeat, wind;
        DWORD at;
        int count;
        DWORD expected;
        int locateMode;
    };
    // A next past the last clip gives 2999, or 0 when repeating, or 3000 when winding, since the
    // count runs on into the second loop. From 3500, which is 500 into the second loop, previous
    // gives 2000, the last clip of the first loop, and a seek to 50 percent gives 3000 + 1500 =
    // 4500.
    const Row rows[] = {
        {"next inside", false, false, 500, 1, 1000, 1},
        {"next on the last clip", false, false, 2500, 1, 2999, 2},
        {"next on the last clip, repeating", true, false, 2500, 1, 0, 1},
        {"next on the last clip, winding", true, true, 2500, 1, 3000, 1},
        {"previous inside", false, false, 1500, 1, 0, -1},
        {"previous on the first clip", false, false, 500, 1, 0, -1},
        {"previous on the first clip, repeating", true, false, 500, 1, 2000, -1},
        {"previous on the first clip, winding, second loop", true, true, 3500, 1, 2000, -1},
        {"seek 50 %", false, false, 500, 1, 1500, 5},
        {"seek 50 %, winding, second loop", true, true, 3500, 1, 4500, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make(threeClips(row.repeat, row.wind), nullptr);
        peer->duration();
        // The clips are located by the time within the line, while the play time keeps the running
        // total: 3500 becomes 3500 % 3000 = 500.
        DWORD vt = row.wind ? row.at % kLength : row.at;
        peer->setPlayTime(row.at);
        peer->locateVideos(vt);
        CSlidingThread clock;
        clock.pOwner = player.get();
        DWORD got = 0;
        if (row.what[0] == 'n') got = clock.ComputeNextTime(row.count);
        if (row.what[0] == 'p') got = clock.ComputePreviousTime(row.count);
        if (row.what[0] == 's') {
            clock.nSeekPercent = 50;
            got = clock.ComputeSeekTime(row.count);
            // Computing the time uses up the request by setting the percentage back to 0.
            EXPECT_EQ(clock.nSeekPercent, 0);
        }
        EXPECT_EQ(got, row.expected);
        peer->setLocateMode(0);
    }
    // Seeking to 100 % lands on the last millisecond.
    make(threeClips(), nullptr);
    peer->duration();
    CSlidingThread clock;
    clock.pOwner = player.get();
    clock.nSeekPercent = 100;
    EXPECT_EQ(clock.ComputeSeekTime(0), kLength - 1);
}

TEST_F(ClockTest, ALineEndsAfterItsLastFrameOnceMoreWith100ReportedOnce) {
    make(threeClips(), hostProc);
    const auto reports = playToEnd();
    // The checks below read the first report and the last two, so a shorter list must end the test
    // here.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(hundreds(reports), 1);
    EXPECT_EQ(reports.back().first, 100);
    // The report before the final one lies at 2999, which is 99 percent, so the extra frame does
    // not count as the 100.
    EXPECT_EQ(reports[reports.size() - 2].second, static_cast<long>(kLength - 1));
    EXPECT_EQ(reports.front().second, 0);
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].second, reports[i - 1].second);
    const PlaybackStats stats = player->GetPlaybackStats();
    EXPECT_EQ(stats.hundredReports, 1u);
    EXPECT_EQ(stats.framesDropped, 0u);
}

TEST_F(ClockTest, RepeatingLinesRestartOrWind) {
    // Without winding the line restarts at 0.
    make(threeClips(true, false), hostProc);
    bool wrapped = false;
    long before = 0;
    // A position lower than the one before means the line has restarted. From then on the answer
    // is 0, which ends the playback.
    answer([&](int, long position) {
        if (position < before) wrapped = true;
        before = position;
        return wrapped ? 0u : 9u << 16;
    });
    auto reports = playToEnd();
    // Without this, a line that never restarted would leave restart at 0, and the first report,
    // itself at 0, would pass the check below.
    ASSERT_TRUE(wrapped);
    long top = 0;
    size_t restart = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].second < top) {
            restart = i;
            break;
        }
        // The loop breaks at the first drop, so top keeps the highest position of the first round,
        // which must come within 100 ms of the end.
        top = reports[i].second;
    }
    EXPECT_EQ(reports[restart].second, 0);
    EXPECT_GT(top, 2900);
    // With winding the position keeps counting past the length.
    {
        // Only SetUp empties the list, so a second playback in the same test has to clear it
        // first.
        std::lock_guard hold(gHost.lock);
        gHost.reports.clear();
    }
    make(threeClips(true, true), hostProc);
    answer([](int, long position) { return position > static_cast<long>(2 * kLength) ? 0u : 9u << 16; });
    reports = playToEnd();
    // The last report is the 100, so the one before it is the report past 6000 that was answered
    // with 0.
    EXPECT_GT(reports[reports.size() - 2].second, static_cast<long>(2 * kLength));
    EXPECT_EQ(hundreds(reports), 1);
}

// Answers that jump once, at the first report at or after `from`, then let the show run; the reports
// after the jump.
TEST_F(ClockTest, JumpsByAnswer) {
    struct Row {
        const char* what;
        bool repeat;
        DWORD answer;
        long from;
        long lo, hi;  // where the next report lies
    };
    // A line that does not repeat gives one exact position. The repeating rows accept the whole
    // target clip, 0 to 999 or 2000 to 2999.
    const Row rows[] = {
        {"next on the last clip", false, 3u << 16, 2500, 2999, 2999},
        {"next on the last clip, repeating", true, 3u << 16, 2500, 0, 999},
        {"previous on the first clip", false, 4u << 16, 0, 0, 0},
        {"previous on the first clip, repeating", true, 4u << 16, 0, 2000, 2999},
        {"seek 50 %", false, 5u << 16 | 50, 0, 1500, 1500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard hold(gHost.lock);
            gHost.reports.clear();
        }
        make(threeClips(row.repeat), hostProc);
        bool jumped = false, done = false;
        long next = -1;
        answer([&](int, long position) -> DWORD {
            if (done) return 0;
            if (jumped) {
                next = position;
                // A repeating line has no end of its own, so its first report after the jump is
                // answered with 0, and so are later ones. Other lines play on to their end.
                done = row.repeat;
                return row.repeat ? 0 : 9u << 16;
            }
            if (position >= row.from) {
                jumped = true;
                return row.answer;
            }
            return 9u << 16;
        });
        const auto reports = playToEnd();
        ASSERT_TRUE(jumped);
        // Uses the same test as the answer function, so it finds the report that was answered with
        // the jump and takes the one after it. If there is none, -1 fails the lower bound.
        long after = -1;
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            if (reports[i].second >= row.from) {
                after = reports[i + 1].second;
                break;
            }
        EXPECT_GE(after, row.lo);
        EXPECT_LE(after, row.hi);
        EXPECT_EQ(hundreds(reports), 1);
    }
}

TEST_F(ClockTest, AProgressWindowGetsOneMessagePerFrame) {
    make(threeClips(), nullptr, window);
    EXPECT_TRUE(player->Play(0));
    while (player->GetState() != SlideShowStopped) Sleep(5);
    player->Stop();
    std::vector<LPARAM> percents;
    platform::user::MSG m;
    while (platform::user::PeekMessageW(&m, window, SlideShowProgressMessage, SlideShowProgressMessage,
                                        platform::user::PM_REMOVE)) {
        // The filter takes only progress messages, which queued up during playback. The percentage
        // travels in lParam.
        EXPECT_EQ(m.wParam, 0u);
        percents.push_back(m.lParam);
    }
    const PlaybackStats stats = player->GetPlaybackStats();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    int hundred = 0;
    for (LPARAM p : percents) hundred += p == 100;
    EXPECT_EQ(hundred, 1);
    // One per step (a step that drew nothing reports too) and the final one.
    EXPECT_GE(percents.size(), stats.framesComposed + 1);
    // Leaves room for two steps that drew nothing: 90 composed frames allow 91 to 93 messages.
    EXPECT_LE(percents.size(), stats.framesComposed + 3);
}

TEST_F(ClockTest, RequestsReturnWhenTheClockHasEnded) {
    make(threeClips(), hostProc);
    EXPECT_TRUE(player->Play(0));
    while (player->GetState() != SlideShowStopped) Sleep(5);
    CSlidingThread* clock = peer->clock();
    ASSERT_NE(clock, nullptr);
    while ((clock->GetState() & THREAD::CThread::kStateEnded) == 0) Sleep(5);
    // No clock thread is left to serve these requests, so they must return instead of waiting for
    // it. The player's own Prev and Next refuse once it is stopped.
    EXPECT_TRUE(clock->RequestPrevious());
    EXPECT_TRUE(clock->RequestSeek(50));
    EXPECT_FALSE(player->Prev());
    EXPECT_FALSE(player->Next());
    player->Stop();
}

TEST_F(ClockTest, PublicOperations) {
    // A repeating line does not run out, so the state checks do not depend on how fast the test
    // runs.
    make(threeClips(true), hostProc);
    EXPECT_FALSE(player->SeekTo(50));  // stopped
    // A start past the end, here 3001, counts as success but leaves the player stopped.
    EXPECT_TRUE(player->Play(kLength + 1));
    EXPECT_EQ(player->GetState(), SlideShowStopped);
    EXPECT_TRUE(player->Play(0));
    EXPECT_EQ(player->GetState(), SlideShowPlaying);
    // The accepted percentages run from 0 to 100 inclusive; 101 and -1 are refused even while
    // playing.
    EXPECT_FALSE(player->SeekTo(101));
    EXPECT_FALSE(player->SeekTo(-1));
    EXPECT_TRUE(player->SeekTo(100));
    EXPECT_TRUE(player->Prev());
    EXPECT_TRUE(player->Next());
    // Play on a playing player stops it first.
    EXPECT_TRUE(player->Play(0));
    EXPECT_EQ(player->GetState(), SlideShowPlaying);
    EXPECT_TRUE(player->Pause(true));
    EXPECT_EQ(player->GetState(), SlideShowPaused);
    EXPECT_TRUE(player->SeekTo(50));
    EXPECT_TRUE(player->Stop());
    EXPECT_EQ(player->GetState(), SlideShowStopped);
}

}  // namespace
