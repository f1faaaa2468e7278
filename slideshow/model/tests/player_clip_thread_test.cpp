// The clip preparation thread: the look-ahead and its wrap, the garbage box, Start, release requests,
// video sources' frame durations, an idle thread waiting instead of spinning, a jump of the first clip,
// and random seeks next to a running thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/paths.h"
#include "player_test_peer.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/player_threads.h"

namespace {

using namespace SLIDESHOW;
using player_test::ClipSpec;
using player_test::MakeTimeLine;
// Tests clip preparation in two ways: by calling the thread object's methods directly, where the
// outcome is exact, and by starting it and polling until it has caught up. The peer sets the play
// time and looks clips up, while the thread prepares sources into the player's records and puts
// clips that fail into the garbage box. WorkCount and IdleRounds let a test show that something
// did not happen. Player and threads know each other by plain pointers, so the tests stop the
// player and detach the threads before deleting them.
constexpr auto kGuard = std::chrono::seconds(60);  // failure guard only

// Stands for the playback clock: runs until asked to stop.
class ClockStandIn : public CSlidingThread {
  public:
    // The thread must end here, while Run still belongs to a whole object; in the base destructor
    // this class would already be gone.
    ~ClockStandIn() override { EndThread(); }
    void Run() override {
        while (!IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Tries the condition before the time, so one that already holds returns at once. It runs on the
// test's thread and may read only what the other thread lets it read while running.
template <class Pred>
bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The threads wait in real time here (the automatic clock would end an idle wait at once).
class RealClock : public ::testing::Test {
  protected:
    void SetUp() override { platform::win32::setClockMode(platform::win32::ClockMode::Real); }
    // The clock mode is not part of the fixture and would stay set for the tests that follow.
    void TearDown() override { platform::win32::setClockMode(platform::win32::ClockMode::Automatic); }
};

// A player of blank-frame clips (always preparable) and missing pictures, with a clip thread that has
// not started.
class ClipThreadTest : public RealClock {
  protected:
    void make(const std::vector<ClipSpec>& clips, bool repeat = false) {
        timeLine.reset(MakeTimeLine(clips));
        timeLine->GetHeader().PutbRepeated(repeat);
        player = std::make_unique<CSlideShow>(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
        peer = std::make_unique<CSlideShowTestPeer>(*player);
        peer->setReadyForPlay(64, 48, 24);
        peer->duration();
        thread = std::make_unique<CClipThread>();
        // Set by hand because Start is not called here; the tests can then call PrepareClip and
        // its like on their own thread.
        thread->pSlideShow = player.get();
    }
    // Clip i covers i * 1000 up to i * 1000 + 1000, so time 6500 falls into clip 6.
    static std::vector<ClipSpec> blanks(int n) {
        std::vector<ClipSpec> clips;
        for (int i = 0; i < n; ++i) clips.push_back({DWORD(i * 1000), DWORD(i * 1000 + 1000), {}});
        return clips;
    }
    // Reads the records without locking them, so call it only when the thread is not running or
    // has gone idle. The result is in index order, not in the order of preparation.
    std::vector<int> preparedClips() {
        std::vector<int> out;
        for (int i = 0; i < peer->clipCount(); ++i)
            if (peer->record(i).pSource != nullptr) out.push_back(i);
        return out;
    }
    // The player is stopped and detached first, then the threads go, and the player last, since
    // the clip thread points to it. Tests that loop over cases call this themselves; the check of
    // peer lets the framework's own call come after it, when nothing is left.
    void TearDown() override {
        if (peer) {
            peer->setState(SlideShowStopped);
            peer->setClipThread(nullptr);
            peer->setSlidingThread(nullptr);
        }
        thread.reset();
        clock.reset();
        peer.reset();
        player.reset();
        RealClock::TearDown();
    }
    std::unique_ptr<CSLWTimeLine> timeLine;
    std::unique_ptr<CSlideShow> player;
    std::unique_ptr<CSlideShowTestPeer> peer;
    std::unique_ptr<CClipThread> thread;
    std::unique_ptr<ClockStandIn> clock;
};

TEST_F(ClipThreadTest, NextClipToPrepareSkipsTheBoxAndWrapsOnlyWhenRepeating) {
    // With five clips, 5 is one past the end: -1 without repeat, 0 with it. Boxed clips are
    // stepped over even across the wrap, so from 4 with 4 and 0 boxed the answer is 1. A full box
    // gives -1, so the search ends after one turn.
    struct Case {
        bool repeat;
        std::vector<int> boxed;
        int from, next;
    } cases[] = {
        {false, {}, 3, 3},    {false, {3}, 3, 4},   {false, {4}, 4, -1},
        {true, {4}, 4, 0},    {false, {}, 5, -1},   {true, {}, 5, 0},
        {true, {0, 1}, 4, 4}, {true, {4, 0}, 4, 1}, {true, {0, 1, 2, 3, 4}, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.repeat << " from " << c.from);
        make(blanks(5), c.repeat);
        for (int b : c.boxed) peer->box()->AddClip(b);
        EXPECT_EQ(thread->NextClipToPrepare(c.from), c.next);
        // Each case needs a new player, or the box would still hold the clips of the case before.
        TearDown();
        SetUp();
    }
}

TEST_F(ClipThreadTest, LookAheadOfThreeFromTheFirstClip) {
    // The first clip counts as one of the three. From 4 of six clips the round takes 4 and 5 and,
    // when repeating, goes on to 0, which preparedClips lists as 0, 4, 5.
    struct Case {
        bool repeat;
        int from;
        std::vector<int> prepared;
    } cases[] = {{false, 0, {0, 1, 2}}, {false, 4, {4, 5}}, {true, 4, {0, 4, 5}}, {true, 5, {0, 1, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.repeat << " from " << c.from);
        make(blanks(6), c.repeat);
        // False does not mean that nothing was prepared; the records and the work count tell that.
        EXPECT_FALSE(thread->PrepareAhead(c.from));
        EXPECT_EQ(preparedClips(), c.prepared);
        EXPECT_EQ(thread->WorkCount(), c.prepared.size());
        // Prepared clips count as prepared without work: the next round from there does nothing new.
        EXPECT_FALSE(thread->PrepareAhead(c.from));
        EXPECT_EQ(thread->WorkCount(), c.prepared.size());
        TearDown();
        SetUp();
    }
}

TEST_F(ClipThreadTest, EveryClipMissingWithRepeatEndsTheRoundAtOnce) {
    make({{0, 1000, u"C:\\nowhere\\a.jpg"}, {1000, 2000, u"C:\\nowhere\\b.jpg"}}, true);
    // With repeat on, only the box ends this round: clip 0 fails and is boxed, then clip 1, and no
    // candidate is left.
    EXPECT_FALSE(thread->PrepareAhead(0));
    EXPECT_TRUE(peer->box()->HasClip(0));
    EXPECT_TRUE(peer->box()->HasClip(1));
    EXPECT_EQ(thread->NextClipToPrepare(0), -1);
    EXPECT_FALSE(thread->PrepareAhead(1));
    EXPECT_TRUE(preparedClips().empty());
}

TEST_F(ClipThreadTest, StartWithoutClipsFailsAndTheBodyNeverRuns) {
    make({});
    EXPECT_FALSE(thread->Start(player.get(), nullptr));
    EXPECT_FALSE(thread->Start(nullptr, nullptr));
    // The thread begins suspended, and a refused Start must leave it so; the bit still being set
    // shows that it was never resumed.
    EXPECT_EQ(thread->GetState() & THREAD::CThread::kStateSuspended, THREAD::CThread::kStateSuspended);
    EXPECT_EQ(thread->IdleRounds(), 0u);
}

TEST_F(ClipThreadTest, ReleaseOnlyWithTheRequest) {
    make(blanks(4));
    ASSERT_TRUE(thread->PrepareClip(1));
    // The clip is prepared but bRelease is not set, so the call refuses and the source stays.
    EXPECT_FALSE(thread->ReleasePictureClip(1));
    EXPECT_NE(peer->record(1).pSource, nullptr);
    EXPECT_FALSE(thread->ReleaseRequestedClips());
    EXPECT_NE(peer->record(1).pSource, nullptr);
    peer->record(1).bRelease = true;
    // The result is false although clip 1 is released here, so the test looks at the record
    // instead.
    EXPECT_FALSE(thread->ReleaseRequestedClips());
    EXPECT_EQ(peer->record(1).pSource, nullptr);
    // The request is used up by the release; if it stayed set, it would also hit the clip once it
    // was prepared again.
    EXPECT_FALSE(peer->record(1).bRelease);
    EXPECT_FALSE(thread->ReleasePictureClip(1));  // nothing left to release
    EXPECT_FALSE(thread->ReleasePictureClip(-1));
}

TEST_F(ClipThreadTest, AClipShowingAgainIsNotReleased) {
    make(blanks(4));
    // No thread is running in this test, so both clips are prepared by hand before the lookups
    // need them.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(thread->PrepareClip(i));
    peer->setPlayTime(0);
    EXPECT_EQ(peer->getVideos(0), 1);
    peer->setPlayTime(1000);
    EXPECT_EQ(peer->getVideos(1000), 1);
    EXPECT_TRUE(peer->record(0).bRelease);  // stopped on a line of four clips
    // A jump back before the thread came round: clip 0 shows again and keeps its surface.
    peer->setLocateMode(1);
    peer->setPlayTime(500);
    EXPECT_EQ(peer->locateVideos(500), 1);
    EXPECT_EQ(peer->first(), 0);
    // Showing the clip again withdrew the request made when it stopped; otherwise the next call
    // would free the surface on screen.
    EXPECT_FALSE(peer->record(0).bRelease);
    EXPECT_FALSE(thread->ReleaseRequestedClips());
    EXPECT_NE(peer->record(0).pSource, nullptr);
    EXPECT_EQ(peer->record(1).pSource, nullptr);  // the clip the jump left was released
}

TEST_F(ClipThreadTest, WithoutAFirstClipTheRunningThreadPreparesNothingAndWaits) {
    make(blanks(4));
    peer->setState(SlideShowPaused);
    ASSERT_EQ(peer->first(), -1);
    ASSERT_TRUE(thread->Start(player.get(), nullptr));
    // Five idle rounds give the thread several chances to prepare something by mistake before the
    // counts are read.
    ASSERT_TRUE(eventually([&] { return thread->IdleRounds() >= 5; }));
    EXPECT_EQ(thread->WorkCount(), 0u);
    EXPECT_TRUE(preparedClips().empty());
    EXPECT_TRUE(thread->Stop());
}

TEST_F(ClipThreadTest, PausedThreadGoesIdleAndAJumpWakesItForTheNewFirstClip) {
    make(blanks(8));
    clock = std::make_unique<ClockStandIn>();
    // The player must know both threads before the first lookup, which depends on the clip
    // thread's work.
    peer->setSlidingThread(clock.get());
    peer->setClipThread(thread.get());
    ASSERT_TRUE(clock->Resume());
    peer->setState(SlideShowPaused);
    peer->setPlayTime(0);
    ASSERT_TRUE(thread->Start(player.get(), nullptr));
    ASSERT_EQ(peer->getVideos(0), 1);  // waits for the thread to prepare clip 0
    ASSERT_TRUE(eventually([&] { return thread->IdleRounds() >= 3; }));
    // Read only once the thread is idle, so that a later rise can come only from the jump.
    const uint64_t work = thread->WorkCount();
    EXPECT_EQ(preparedClips(), (std::vector<int>{0, 1, 2}));

    // A seek to clip 6: the lookup wakes the thread, which prepares from there.
    peer->setLocateMode(1);
    peer->setPlayTime(6500);
    EXPECT_EQ(peer->locateVideos(6500), 1);
    EXPECT_EQ(peer->first(), 6);
    EXPECT_NE(peer->record(6).pSource, nullptr);  // InitVideoClip waited for it
    // The lookup waited for clip 6 alone. Clip 7 follows from the look-ahead in the thread's own
    // time, so it has to be polled.
    ASSERT_TRUE(eventually([&] { return peer->record(7).pSource != nullptr; }));
    EXPECT_GT(thread->WorkCount(), work);
    peer->setState(SlideShowStopped);
    EXPECT_TRUE(thread->Stop());
    EXPECT_TRUE(clock->Stop());
}

// Video clips from ffmpeg's test source.
class VideoClipFiles : public RealClock {
  protected:
    // Runs once for the whole suite, so both tests share the two encoded files. The process id in
    // the folder name keeps parallel runs apart.
    static void SetUpTestSuite() {
        folder = std::filesystem::temp_directory_path() / ("player-videos-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        for (const auto& [name, rate] : {std::pair{"v25.mp4", "25"}, std::pair{"v2997.mp4", "30000/1001"}}) {
            const std::string command =
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=" + std::string(rate) +
                " -t 2 -c:v mpeg4 -pix_fmt yuv420p " + (folder / name).string();
            // The command stands before the flag, so the second clip is made even after a first
            // failure, and one failure keeps the flag false.
            haveFfmpeg = std::system(command.c_str()) == 0 && haveFfmpeg;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }
    static std::u16string file(const char* name) {
        return platform::win32::exposeLinuxPath((folder / name).string());
    }
    static inline std::filesystem::path folder;
    static inline bool haveFfmpeg = true;
};

TEST_F(VideoClipFiles, FrameDurationsOfOpenedSources) {
    if (!haveFfmpeg) GTEST_SKIP() << "ffmpeg could not make the clips";
    std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine(
        {{0, 2000, file("v25.mp4")}, {2000, 4000, file("v2997.mp4")}, {4000, 6000, u"C:\\no\\v.mp4"}}));
    CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    CSlideShowTestPeer peer(player);
    CClipThread thread;
    thread.pSlideShow = &player;
    // The duration is 1000 ms over the frame rate, cut to whole milliseconds: 1000 / 25 = 40, and
    // 1000 / 29.97 = 33.4 becomes 33. A file that cannot be opened leaves 0.
    struct Case {
        int clip;
        bool ok;
        DWORD duration;
    } cases[] = {{0, true, 40}, {1, true, 33}, {2, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        ASSERT_TRUE(peer.record(c.clip).bIsVideo);
        EXPECT_EQ(thread.PrepareClip(c.clip), c.ok);
        EXPECT_EQ(peer.record(c.clip).dwFrameDuration, c.duration);
        // Only the clip that failed lands in the box.
        EXPECT_EQ(peer.box()->HasClip(c.clip), !c.ok);
    }
    const uint64_t work = thread.WorkCount();
    EXPECT_TRUE(thread.PrepareClip(0));  // already open
    EXPECT_EQ(thread.WorkCount(), work);
    peer.record(0).bRelease = true;
    EXPECT_TRUE(thread.ReleaseVideoClip(0));
    EXPECT_EQ(peer.record(0).pSource, nullptr);
}

TEST_F(VideoClipFiles, RandomSeeksNextAndPreviousNextToARunningThread) {
    if (!haveFfmpeg) GTEST_SKIP() << "ffmpeg could not make the clips";
    // Two files serve four clips, so neighbours such as clips 2 and 3 switch from one video to
    // another, while the blank clips mix in sources without a file.
    std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 2000, file("v25.mp4")},
                                                         {2000, 4000, {}},
                                                         {4000, 6000, file("v2997.mp4")},
                                                         {6000, 8000, file("v25.mp4")},
                                                         {8000, 10000, {}},
                                                         {10000, 12000, file("v2997.mp4")}}));
    CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    CSlideShowTestPeer peer(player);
    peer.setReadyForPlay(96, 64, 24);
    peer.duration();
    auto thread = std::make_unique<CClipThread>();
    auto clock = std::make_unique<ClockStandIn>();
    // Undoes the links even when a failed ASSERT leaves the test early. It is declared after both
    // threads and so destroyed before them, while the player's pointers are still good.
    struct Detach {
        CSlideShowTestPeer& peer;
        ~Detach() {
            peer.setState(SlideShowStopped);
            peer.setClipThread(nullptr);
            peer.setSlidingThread(nullptr);
        }
    };
    peer.setClipThread(thread.get());
    peer.setSlidingThread(clock.get());
    Detach detach{peer};
    ASSERT_TRUE(clock->Resume());
    peer.setState(SlideShowPlaying);
    ASSERT_TRUE(thread->Start(&player, nullptr));
    ASSERT_EQ(peer.getVideos(0), 1);
    // The fixed seed repeats the same actions on every run; only the timing between the threads
    // varies.
    std::mt19937 random(7);
    DWORD t = 0;
    for (int i = 0; i < 1000; ++i) {
        const int action = static_cast<int>(random() % 4);
        if (action == 0) {  // seek anywhere
            t = static_cast<DWORD>(random() % 12000);
            peer.setLocateMode(1);
        } else if (action == 1) {  // next clip
            // From 4500 this gives (2 + 1) * 2000 = 6000. The cap of 11999 is the last millisecond
            // of the 12 s line.
            t = std::min<DWORD>(11999, (t / 2000 + 1) * 2000);
            peer.setLocateMode(1);
        } else if (action == 2) {  // previous clip
            // From 4500 this gives (2 - 1) * 2000 = 2000, the start of the clip before; inside the
            // first clip it stays at 0.
            t = t >= 2000 ? (t / 2000 - 1) * 2000 : 0;
            peer.setLocateMode(-1);
        } else {  // playing on
            t = std::min<DWORD>(11999, t + 40);
        }
        peer.setPlayTime(t);
        // Only playing on uses the ordinary lookup; the three jumps set a locate mode above and go
        // through locateVideos.
        const int result = action == 3 ? peer.getVideos(t) : peer.locateVideos(t);
        ASSERT_GE(result, 0) << i;
        if (peer.first() >= 0) {
            VIDEOCLIP& shown = peer.record(peer.first());
            // The running thread works on the same records, so the flag is read under the clip's
            // lock. The check inside must not be an ASSERT, which would return with the lock held.
            shown.Lock();
            EXPECT_FALSE(shown.bRelease) << i;  // nothing on screen is released
            shown.UnLock();
        }
    }
    peer.setState(SlideShowStopped);
    EXPECT_TRUE(thread->Stop());
    EXPECT_TRUE(clock->Stop());
}

}  // namespace
