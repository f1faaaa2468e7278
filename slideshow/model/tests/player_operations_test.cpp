// The player's simpler operations: Pause by state, the save parameters, the movie size estimate, a
// project that does not load, the handle exports and the per-clip records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "player_test_peer.h"

namespace {

using namespace SLIDESHOW;
using player_test::MakeTimeLine;

// The peer puts the player straight into each start state, so a case does not depend on the one
// before. Pause succeeds from the paused and playing states and ends in the state asked for, even
// if that is the current one; a stopped player answers false and stays stopped.
TEST(PlayerOperationsTest, PauseByState) {
    struct Case {
        tag_SlideShowState before;
        bool pause;
        bool result;
        tag_SlideShowState after;
    } cases[] = {
        {SlideShowStopped, true, false, SlideShowStopped}, {SlideShowStopped, false, false, SlideShowStopped},
        {SlideShowPaused, true, true, SlideShowPaused},    {SlideShowPaused, false, true, SlideShowPlaying},
        {SlideShowPlaying, false, true, SlideShowPlaying}, {SlideShowPlaying, true, true, SlideShowPaused},
    };
    std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 1000, {}}}));
    CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    CSlideShowTestPeer peer(player);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " pause " << c.pause);
        peer.setState(c.before);
        EXPECT_EQ(player.Pause(c.pause), c.result);
        EXPECT_EQ(player.GetState(), c.after);
    }
    // The table ends in the paused state, so this Stop starts from a paused player and has to
    // leave the play time at 0.
    EXPECT_TRUE(player.Stop());
    EXPECT_EQ(player.GetState(), SlideShowStopped);
    EXPECT_EQ(player.GetCurrentPlayTime(), 0);
}

TEST(PlayerOperationsTest, SaveParametersKeepAtMost64Bytes) {
    tag_SlideShowSaveParam empty{};
    // A record with dwSize 0 is refused with 0; the sized records below are accepted with 1.
    EXPECT_EQ(API_SetSlideShowSaveParam(empty), 0);

    struct Case {
        DWORD size;
        // Counts the four bytes of dwSize as well: size 8 keeps 4 bytes of data, and size 100 is
        // cut to 64, which leaves 60 of them.
        size_t copied;
    } cases[] = {{100, 64}, {8, 8}, {64, 64}};
    // The order matters: the 8 byte record follows a full one, so data left over from the earlier
    // call would show up as non-zero bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        tag_SlideShowSaveParam param{};
        param.dwSize = c.size;
        // Starting at 1 tells the copied bytes from the zeros expected behind them.
        for (size_t i = 0; i < sizeof param.data; ++i) param.data[i] = static_cast<BYTE>(i + 1);
        EXPECT_EQ(API_SetSlideShowSaveParam(param), 1);
        const tag_SlideShowSaveParam kept = GetLibrarySaveParam();
        EXPECT_EQ(kept.dwSize, c.size);
        for (size_t i = 0; i < sizeof kept.data; ++i) {
            EXPECT_EQ(kept.data[i], i + 4 < c.copied ? param.data[i] : 0) << i;
        }
    }
}

TEST(PlayerOperationsTest, MovieSizeEstimate) {
    struct Case {
        DWORD end;
        // The estimate comes to 196.608 bytes per millisecond of timeline: 60000 gives 11796480.
        // 21845333 gives 4294967230.46, cut to a whole number just below 2^32, and the largest end
        // time is held at 0xFFFFFFFF instead of wrapping round.
        DWORD bytes;
    } cases[] = {{60000, 11796480}, {16000, 3145728}, {0xFFFFFFFF, 0xFFFFFFFF}, {21845333, 4294967230u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 1000, {}}, {1000, c.end, {}}}));
        CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
        EXPECT_EQ(player.GetMovieSize(0, 0), c.bytes);
        EXPECT_EQ(player.GetMovieSize(9, 3), c.bytes);
    }
}

// The export still hands back a handle with a usable player, so a null check on the handle does
// not reveal the failed load; the clip count and duration of 0 do.
TEST(PlayerOperationsTest, ProjectThatDoesNotLoadGivesAnEmptyTimeline) {
    CSlideShowEx* handle =
        API_CSlideShow_Project(nullptr, u"C:\\nowhere\\show.xml", -1, -1, nullptr, nullptr, false);
    ASSERT_NE(handle, nullptr);
    CSlideShow* player = API_GetCSlideShow(handle);
    ASSERT_NE(player, nullptr);
    CSlideShowTestPeer peer(*player);
    EXPECT_EQ(peer.clipCount(), 0);
    EXPECT_EQ(peer.duration(), 0u);
    EXPECT_EQ(player->GetMovieSize(0, 0), 0u);
    EXPECT_EQ(player->GetState(), SlideShowStopped);
    EXPECT_FALSE(player->Pause(true));
    EXPECT_TRUE(player->Stop());
    API_ReleaseCSlideShow(handle);  // frees the handle record too (the leak check sees it)
}

// The test compares the address of this function with the reader the library reports.
HGLOBAL readNothing(const char16_t*) {
    return nullptr;
}

// A reader set through a null handle changes nothing. Set through a real handle it becomes the
// library's reader, and releasing that handle takes it away again.
TEST(PlayerOperationsTest, HandleExports) {
    EXPECT_EQ(API_GetCSlideShow(nullptr), nullptr);
    API_ReleaseCSlideShow(nullptr);
    API_SetReadFileProc(nullptr, readNothing);
    EXPECT_EQ(GetLibraryReadFileProc(), nullptr);

    std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 1000, {}}}));
    CSlideShowEx* handle = API_CSlideShow_TimeLine(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pReadFileProc, nullptr);
    API_SetReadFileProc(handle, readNothing);
    EXPECT_EQ(GetLibraryReadFileProc(), &readNothing);
    API_ReleaseCSlideShow(handle);
    EXPECT_EQ(GetLibraryReadFileProc(), nullptr);
    EXPECT_EQ(timeLine->GetVideoTracks(0)->GetClipCount(), 1u);  // the caller's timeline stays
}

TEST(PlayerOperationsTest, ClipRecordsByExtension) {
    std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 1, u"a.MpEg"},
                                                         {1, 2, u"b.jpg"},
                                                         {2, 3, u"c.mp4"},
                                                         {3, 4, u"d.avi.png"},
                                                         {4, 5, u"dir.wmv\\e"}}));
    // Set before the player is built, because the record checked below has to hold the volume
    // straight after construction.
    timeLine->GetVideoTracks(0)->GetClips(0)->PutwVolume(70);
    CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    CSlideShowTestPeer peer(player);
    ASSERT_EQ(peer.clipCount(), 5);
    // The last extension decides, and its case is ignored: a.MpEg is video, d.avi.png is a
    // picture, and the dot in the folder part of dir.wmv\e does not count.
    const bool video[] = {true, false, true, false, false};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(peer.record(i).bIsVideo, video[i]) << i;
    EXPECT_EQ(peer.record(0).dwVolume, 70u);
    EXPECT_EQ(peer.first(), -1);
    EXPECT_EQ(peer.second(), -1);
}

}  // namespace
