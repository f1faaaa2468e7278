// The player's time model through its test peer: the missing-clip example, half-open clip intervals,
// overlaps, restarts of video clips, releases, effect lookups with and without the box shift.
#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/paths.h"
#include "player_test_peer.h"
#include "testing/temp_folder.h"

namespace {

using namespace SLIDESHOW;
using player_test::ClipSpec;
using player_test::FakeSource;
using player_test::MakeTimeLine;

// A player on a caller's timeline (no window).
struct Player {
    explicit Player(const std::vector<ClipSpec>& clips)
        : timeLine(MakeTimeLine(clips)),
          player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false),
          peer(player) {
        // Works out the line lengths up front, so videoLength() can be read before the first
        // getVideos().
        peer.duration();
    }
    // Declared before the player, which holds a raw pointer to it: members are built in this order
    // and destroyed in reverse, so the line is there for the player's whole life.
    std::unique_ptr<CSLWTimeLine> timeLine;
    CSlideShow player;
    CSlideShowTestPeer peer;
};

class TimeModelTest : public ::testing::Test {
  protected:
    // Writes a one-character file and returns its path in Windows form. The tests need the file to
    // be present, not to be a real picture or video.
    std::u16string existing(const std::string& name) {
        return platform::win32::exposeLinuxPath(folder.write(name, "x"));
    }
    kv::testing::TempFolder folder{"player"};
};

TEST_F(TimeModelTest, MissingClipLeavesTheLineAndTheNextClipTakesItsPlace) {
    // b runs 4000 to 9000 but its file is absent. The next clip starts at 8000, so b's removal
    // pulls the line back by 8000 - 4000 = 4000 and c now covers 4000 to 8000. At 4500 the pair is
    // therefore a and c, indices 0 and 2.
    Player show({{0, 5000, existing("a.jpg"), 4000, 5000},
                 {4000, 9000, u"C:\\nowhere\\b.jpg", 4000, 5000},
                 {8000, 12000, existing("c.jpg")}});
    EXPECT_EQ(show.peer.videoLength(), 12000u);
    show.peer.setPlayTime(4500);
    EXPECT_EQ(show.peer.getVideos(4500), 2);
    EXPECT_EQ(show.peer.first(), 0);
    EXPECT_EQ(show.peer.second(), 2);
    EXPECT_EQ(show.peer.videoLength(), 8000u);
    EXPECT_EQ(show.peer.totalLength(), 8000u);
    EXPECT_TRUE(show.peer.box()->HasClip(1));
    EXPECT_EQ(show.peer.box()->GetShiftUpTo(0), 0u);
    EXPECT_EQ(show.peer.box()->GetShiftUpTo(2), 4000u);
    EXPECT_EQ(show.peer.box()->GetShiftUpTo(-1), 0u);
    // The shift of a boxed clip counts only for times after its start: b starts at 4000, so 4000
    // itself still gives 0.
    EXPECT_EQ(show.peer.box()->GetShiftBefore(5000), 4000u);
    EXPECT_EQ(show.peer.box()->GetShiftBefore(4000), 0u);
    // C's media position carries the shift.
    EXPECT_EQ(show.peer.timeOfClip(4500, 2), 4500u + 4000u - 8000u);
    // The transition of C's predecessor A is matched without shift, a lookup of C's with it.
    EXPECT_TRUE(show.peer.hasClipTransition(4500, 0));
}

TEST_F(TimeModelTest, OnlyAMissingClipAtTheTimeGivesANegativeResult) {
    Player next({{0, 5000, u"C:\\nowhere\\a.jpg"}, {5000, 9000, existing("b.jpg")}});
    EXPECT_EQ(next.peer.getVideos(0), 1);  // a boxed, b now starts at 0
    EXPECT_EQ(next.peer.first(), 1);
    // The shift is a's own length, 5000, and the gap is kept: b moves from 6000 to 1000 and the
    // line ends at 9000 - 5000 = 4000. Nothing covers time 0, and since a missing clip was met
    // there the result is negative rather than 0.
    Player gap({{0, 5000, u"C:\\nowhere\\a.jpg"}, {6000, 9000, existing("b.jpg")}});
    EXPECT_LT(gap.peer.getVideos(0), 0);
    EXPECT_EQ(gap.peer.first(), -1);
    EXPECT_EQ(gap.peer.videoLength(), 4000u);
}

TEST_F(TimeModelTest, ClipIntervalsAreHalfOpen) {
    struct Case {
        DWORD t;
        // At 5000 the first clip is already over and the second has begun, so one clip is found,
        // not two. At 9000 the line is past its end and the result is a plain 0, as no file is
        // missing.
        int result, first, second;
    } cases[] = {{0, 1, 0, -1}, {4999, 1, 0, -1}, {5000, 1, 1, -1}, {8999, 1, 1, -1}, {9000, 0, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // A new player for each case, so no clip started by an earlier time carries over.
        Player show({{0, 5000, {}}, {5000, 9000, {}}});
        show.peer.setPlayTime(c.t);
        EXPECT_EQ(show.peer.getVideos(c.t), c.result);
        EXPECT_EQ(show.peer.first(), c.first);
        EXPECT_EQ(show.peer.second(), c.second);
    }
}

// Two video clips overlapping 4000..5000, each with a counting source.
class VideoClipsTest : public TimeModelTest {
  protected:
    void SetUp() override {
        show = std::make_unique<Player>(std::vector<ClipSpec>{{0, 5000, existing("a.avi"), 4000, 5000, 1000},
                                                              {4000, 9000, existing("b.avi")}});
        for (int i = 0; i < 2; ++i) {
            // The sources are put in before the first getVideos(), so the clips start on the fakes
            // instead of opening the one-character files.
            sources[i] = new FakeSource(u"x.avi");
            show->peer.record(i).pSource = sources[i];  // the player owns it
        }
    }
    // Moves play time and video time together, as on the first pass of a line; the loop test sets
    // them apart.
    int at(DWORD t) {
        show->peer.setPlayTime(t);
        return show->peer.getVideos(t);
    }
    std::unique_ptr<Player> show;
    // Borrowed pointers, valid only while show lives.
    FakeSource* sources[2] = {};
};

TEST_F(VideoClipsTest, OverlapStartsBothAndTheSecondBecomesFirstWithoutRestart) {
    EXPECT_EQ(at(4500), 2);
    EXPECT_EQ(show->peer.first(), 0);
    EXPECT_EQ(show->peer.second(), 1);
    // a: seek 0, then start position 1000 + 4500 in 100-ns units; volume with balance 50.
    ASSERT_EQ(sources[0]->seeks.size(), 2u);
    // 4500 + 1000 is 5500 ms, or 55,000,000 units of 100 ns.
    EXPECT_EQ(sources[0]->seeks[1], (4500 + 1000) * 10000LL);
    EXPECT_EQ(sources[0]->lastBalance, 50);
    EXPECT_EQ(sources[1]->seeks.size(), 2u);
    EXPECT_EQ(sources[1]->seeks[1], (4500 - 4000) * 10000LL);
    EXPECT_EQ(sources[1]->states.back(), 1);  // not playing: kept stopped

    // At 6000 clip a has ended and b moves from second to first. Its seek count must stay at 2, or
    // the video would jump at the end of each overlap.
    EXPECT_EQ(at(6000), 1);
    EXPECT_EQ(show->peer.first(), 1);
    EXPECT_EQ(show->peer.second(), -1);
    EXPECT_EQ(sources[1]->seeks.size(), 2u);  // not restarted
    EXPECT_EQ(sources[0]->states.back(), 1);  // a stopped
}

TEST_F(VideoClipsTest, BackwardJumpRestartsAVideoThatStaysFirst) {
    EXPECT_EQ(at(3000), 1);
    EXPECT_EQ(sources[0]->seeks.size(), 2u);
    EXPECT_EQ(at(3500), 1);
    EXPECT_EQ(sources[0]->seeks.size(), 2u);  // forward: no restart
    // Clip a is first before and after the jump, so the index alone shows no change; the restart
    // comes from the time going back from 3500 to 1000.
    EXPECT_EQ(at(1000), 1);
    ASSERT_EQ(sources[0]->seeks.size(), 4u);  // backward: restarted
    EXPECT_EQ(sources[0]->seeks[3], (1000 + 1000) * 10000LL);
}

TEST_F(TimeModelTest, ReleaseOnlyOnLinesOfMoreThanThreeClips) {
    for (int clips : {3, 4}) {
        SCOPED_TRACE(clips);
        std::vector<ClipSpec> specs;
        for (int i = 0; i < clips; ++i) specs.push_back({DWORD(i) * 1000, DWORD(i + 1) * 1000, {}});
        Player show(specs);
        IDirectDrawSurface* marker = nullptr;
        show.peer.record(0).pSource = &marker;  // a loaded picture stand-in, never released here
        // Clip 0 has to be current once before it can stop: 500 lies inside it, 1500 lies in clip
        // 1.
        show.peer.setPlayTime(500);
        show.peer.getVideos(500);
        show.peer.setPlayTime(1500);
        show.peer.getVideos(1500);  // clip 0 stops
        EXPECT_EQ(show.peer.record(0).bRelease.load(), clips > 3);
        // Cleared before the scope ends, so the player is not destroyed while its record points at
        // a local variable.
        show.peer.record(0).pSource = nullptr;
    }
}

TEST_F(TimeModelTest, FilterIgnoresTheBoxShiftTransitionAndPanCropFollowIt) {
    Player show({{0, 5000, u"C:\\nowhere\\a.jpg"}, {5000, 10000, existing("b.jpg"), 0, 1000}});
    CSLWTLVideoClip* b = show.timeLine->GetVideoTracks(0)->GetClips(1);
    auto* filter = new CSLWTLEffectClip;
    // No start time is put, so the filter runs from the default start; the same goes for the pan
    // and crop below.
    filter->PutdwEndTime(1000);
    b->PutpFilter(filter);
    auto* panCrop = new CSLWTLEffectClip;
    panCrop->PutdwEndTime(1000);
    b->PutpPanCrop(panCrop);
    show.peer.getVideos(0);  // a is boxed: b moves 5000 earlier
    ASSERT_EQ(show.peer.first(), 1);
    EXPECT_TRUE(show.peer.hasClipTransition(0, 1));
    EXPECT_TRUE(show.peer.hasClipPanCrop(0, 1));
    // With a boxed, b plays from 0. Transition and pan/crop use that shifted start and match at 0,
    // while the filter is still looked up at b's old start, 5000.
    EXPECT_FALSE(show.peer.hasClipFilter(0, 1));
    EXPECT_TRUE(show.peer.hasClipFilter(5000, 1));
    // The end is exclusive: 1000 is already outside 0 to 1000.
    EXPECT_FALSE(show.peer.hasClipPanCrop(1000, 1));
}

TEST_F(TimeModelTest, LineLengthsFollowWindingAndKeptEndFrame) {
    struct Case {
        bool winded, endKept;
        // The audio runs to 15000 and the video to 10000. The audio lengthens the total only when
        // the line is not wound and the end frame is kept; otherwise the video length decides.
        DWORD total;
    } cases[] = {{false, true, 15000}, {false, false, 10000}, {true, true, 10000}, {true, false, 10000}};
    for (const Case& c : cases) {
        // Gives each case its own number: 1, 0, 3 and 2 in table order.
        SCOPED_TRACE(c.winded * 2 + c.endKept);
        std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 10000, {}}}));
        auto* audio = new CSLWTLAudioTrack;
        auto* clip = new CSLWTLAudioClip;
        clip->PutdwEndTime(15000);
        audio->AddAudioClip(clip);
        timeLine->AddAudioTrack(audio);
        // The header flags are set before the player is built, so its first length calculation
        // already sees them.
        timeLine->GetHeader().PutbWinded(c.winded);
        timeLine->GetHeader().PutbEndFrameKept(c.endKept);
        CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
        CSlideShowTestPeer peer(player);
        EXPECT_EQ(peer.duration(), c.total);
        EXPECT_EQ(peer.videoLength(), 10000u);
    }
}

TEST_F(VideoClipsTest, ANewLoopRestartsTheFirstVideoAtItsWoundTime) {
    show->timeLine->GetHeader().PutbWinded(true);
    show->timeLine->GetHeader().PutbRepeated(true);
    EXPECT_EQ(at(3000), 1);
    ASSERT_EQ(sources[0]->seeks.size(), 2u);
    // 9000 + 3500 falls in the second pass of the 9000 line. Video time went forward from 3000 to
    // 3500, so only the play time shows that a new loop began and a restart is due.
    show->peer.setPlayTime(9000 + 3500);  // the second loop, video time 3500
    EXPECT_EQ(show->peer.getVideos(3500), 1);
    ASSERT_EQ(sources[0]->seeks.size(), 4u);
    EXPECT_EQ(sources[0]->seeks[3], (3500 + 1000) * 10000LL);
    // Still the same loop and moving forward, so no further seek is expected.
    show->peer.setPlayTime(9000 + 3600);
    EXPECT_EQ(show->peer.getVideos(3600), 1);
    EXPECT_EQ(sources[0]->seeks.size(), 4u);
}

TEST_F(TimeModelTest, IndexMinusOneReachesNoRecord) {
    Player show({{0, 1000, {}}});
    // -1 is what first() and second() give for no clip, so it can reach these calls; this one
    // passes by simply returning.
    show.peer.stopVideoClip(-1);
    EXPECT_FALSE(show.peer.initVideoClip(-1, 0));
    EXPECT_FALSE(show.peer.hasClipTransition(0, -1));
    EXPECT_FALSE(show.peer.hasClipFilter(0, -1));
    EXPECT_FALSE(show.peer.hasClipPanCrop(0, -1));
    EXPECT_FALSE(show.peer.box()->AddClip(-1));
    // With one clip the only valid index is 0; 1 is just past the end and must be refused too,
    // leaving the box empty.
    EXPECT_FALSE(show.peer.box()->AddClip(1));
    EXPECT_EQ(show.peer.box()->GetCount(), 0);
}

}  // namespace
