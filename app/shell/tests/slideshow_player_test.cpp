// The slide-show player: the timeline it builds from a selection, the full-screen window with the close
// button at its top right, the keys and system commands it refuses, and the closings that call the owner
// once (which deletes the player, as the album panel does).
#include "app/shell/albums/slideshow_player.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/main_window/floating_close_button.h"
#include "framework_fixture.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

using namespace hubvane;
using namespace SLIDESHOW;
namespace user = platform::user;

namespace {

// Written by the owner callback, a plain function, and still readable once the player is gone.
int g_closed = 0, g_code = 0;

// The owner as the album panel is: it deletes the player.
int ownerDeletes(int code, void* context) {
    // The context must be the player itself, allocated with new. After this call the test may not
    // use its pointer again, so the results are kept in the globals.
    ++g_closed;
    g_code = code;
    delete static_cast<CSlideShowPlayer*>(context);
    return 0;
}

class SlideShowPlayerTest : public ::testing::Test {
  protected:
    // Runs once per test, not per loop pass; a test that closes several players has to reset the
    // count itself.
    void SetUp() override { g_closed = g_code = 0; }
    hubvane::test::FrameworkApp app;
    const std::vector<std::u16string> pictures{u"C:\\Media\\a.jpg", u"C:\\Media\\b.bmp", u"C:\\Media\\c.png"};
};

}  // namespace

// The engine's classes are those of the slide-show library the program loads, not a copy of their own.
TEST(SlideShowTimeLine, TheClassesComeFromTheSlideShowLibrary) {
    CSLWTimeLine t;
    // Allocated with new and handed to the timeline; the test does not delete it after a
    // successful add.
    auto* track = new CSLWTLVideoTrackOne4LumPV;
    ASSERT_TRUE(t.AddVideoTrack(track));
    for (const void* object : {static_cast<const void*>(&t), static_cast<const void*>(track)}) {
        // dladdr tells which loaded module holds an address; given the virtual table's address, it
        // names the library that supplied the class.
        Dl_info info{};
        // The object's first word points into its class's virtual table.
        ASSERT_NE(dladdr(*static_cast<void* const*>(object), &info), 0);
        ASSERT_NE(info.dli_fname, nullptr);
        // Keeps what follows the last slash. Without a slash, rfind gives npos, and adding 1 wraps
        // to 0, so the whole name is compared.
        EXPECT_EQ(std::string(info.dli_fname).substr(std::string(info.dli_fname).rfind('/') + 1),
                  "Slidora.so");
    }
}

TEST(SlideShowTimeLine, PicturesOnlyOneIntervalEachAndTheHeaderAsSet) {
    // Three of the six items are pictures. The upper-case extension counts, while the video, the
    // sound file and the empty string are left out without leaving a gap in the timeline.
    const std::vector<std::u16string> items{u"C:\\Media\\a.jpg", u"C:\\Media\\clip.avi",
                                            u"C:\\Media\\b.JPG", u"",
                                            u"C:\\Media\\c.bmp", u"C:\\Media\\song.mp3"};
    for (int loop : {0, 1}) {
        CSLWTimeLine t;
        ASSERT_TRUE(CSlideShowPlayer::BuildTimeLine(&t, &items, 5000, loop));
        EXPECT_EQ(t.GetVersion(), SLWVERSION_V1_LUMPV);
        CSLWTLHeader& h = t.GetHeader();
        // The loop argument shows up only in the repeat flag; the other header values are expected
        // to be the same in both passes.
        EXPECT_EQ(h.GetbRepeated(), loop != 0);
        EXPECT_FALSE(h.GetbWinded());
        EXPECT_FALSE(h.GetbFilterEnabled());
        EXPECT_TRUE(h.GetbTitleEnabled());
        EXPECT_FALSE(h.GetbTransitionEnabled());
        EXPECT_FALSE(h.GetbEndFrameKept());
        EXPECT_FALSE(h.GetbClipRootPathEnabled());
        EXPECT_FALSE(h.GetbRandomHeaderTransitionEnabled());
        EXPECT_FALSE(h.GetbRandomTailerTransitionEnabled());
        EXPECT_FALSE(h.GetbRandomTransitionEnabled());
        EXPECT_EQ(h.GetdwDefTransitionDuration(), 0u);
        EXPECT_EQ(h.GetbkColor(), 0u);
        ASSERT_EQ(t.GetVideoTrackCount(), 1u);
        CSLWTLVideoTrack* track = t.GetVideoTracks(0);
        ASSERT_NE(dynamic_cast<CSLWTLVideoTrackOne4LumPV*>(track), nullptr);
        ASSERT_EQ(track->GetClipCount(), 3u);
        const char16_t* paths[] = {u"C:\\Media\\a.jpg", u"C:\\Media\\b.JPG", u"C:\\Media\\c.bmp"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            CSLWTLVideoClip* c = track->GetClips(i);
            ASSERT_NE(dynamic_cast<CSLWTLVideoClipOne4LumPV*>(c), nullptr);
            // Clips follow one another without gaps, timed by their place among the accepted
            // pictures: b.JPG is item 2 of the selection but clip 1, so it runs from 5000 to
            // 10000.
            EXPECT_EQ(c->GetdwStartTime(), 5000u * i);
            EXPECT_EQ(c->GetdwEndTime(), 5000u * (i + 1));
            // Positions are relative to the clip, so each one covers 0 to 5000 wherever it starts
            // on the timeline.
            EXPECT_EQ(c->GetdwStartPos(), 0u);
            EXPECT_EQ(c->GetdwEndPos(), 5000u);
            EXPECT_EQ(std::u16string(c->GetszVideoFile()), paths[i]);
        }
    }
}

TEST(SlideShowTimeLine, NoPictureOrNoItemFails) {
    // The last list has a picture extension, but its path is 3 + 256 + 4 = 263 characters long and
    // is not taken, which leaves no clip at all.
    const std::vector<std::u16string> none, clips{u"C:\\Media\\clip.avi", u"C:\\Media\\song.wav"},
        tooLong{u"C:\\" + std::u16string(256, u'p') + u".jpg"};
    for (const auto* items : {&none, &clips, &tooLong}) {
        CSLWTimeLine t;
        EXPECT_FALSE(CSlideShowPlayer::BuildTimeLine(&t, items, 2000, 0));
    }
    EXPECT_FALSE(CSlideShowPlayer::BuildTimeLine(nullptr, &clips, 2000, 0));
}

TEST_F(SlideShowPlayerTest, NoPictureAnswersZeroAndLeavesNoWindow) {
    const std::vector<std::u16string> none, clips{u"C:\\Media\\clip.avi"};
    for (const auto* items : {&none, &clips}) {
        auto* player = new CSlideShowPlayer;
        // The constructor alone makes the player current, before anything is shown, and the
        // destructor clears it again.
        EXPECT_EQ(CSlideShowPlayer::Current(), player);
        EXPECT_EQ(player->ShowFullScreen(items, 2000, 1, 0), 0);
        EXPECT_EQ(player->GetHwnd(), nullptr);
        EXPECT_EQ(player->GetTimeLine(), nullptr);
        EXPECT_EQ(user::findWindow(u"class:Picture preview"), nullptr);
        EXPECT_EQ(player->GetShowState(), SlideShowStopped);
        EXPECT_FALSE(player->Play());
        // No owner was set here, so nothing else deletes the player and the test has to.
        delete player;
        EXPECT_EQ(CSlideShowPlayer::Current(), nullptr);
    }
}

TEST_F(SlideShowPlayerTest, FullScreenWithTheCloseButtonAndOnlyEscCloses) {
    auto* player = new CSlideShowPlayer;
    EXPECT_EQ(player->SetOwner(ownerDeletes, player), 0);
    // Null arguments do not clear the earlier owner and context; the Esc step below relies on this
    // to reach ownerDeletes.
    EXPECT_EQ(player->SetOwner(nullptr, nullptr), 0);  // keeps both
    ASSERT_EQ(player->ShowFullScreen(&pictures, 2000, 1, 0), 1);
    HWND w = player->GetHwnd();
    ASSERT_EQ(user::findWindow(u"class:Picture preview"), w);
    RECT r{};
    user::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
    char16_t title[64] = {};
    user::GetWindowTextW(w, title, 64);
    EXPECT_EQ(std::u16string(title), std::u16string(LoadResString(1001)));
    HWND button = user::findWindow(u"class:Close Window", w);
    ASSERT_TRUE(button);
    RECT b{};
    user::GetWindowRect(button, &b);
    // The button sits 30 pixels from the top and the right edge and is 22 wide, so on the
    // 1024-pixel screen it spans 972 to 994.
    EXPECT_EQ(b.top, 30);
    EXPECT_EQ(1024 - b.right, 30);
    EXPECT_EQ(b.right - b.left, 22);

    // Alt+F4, the system Close and other keys do nothing.
    EXPECT_EQ(user::SendMessageW(w, user::WM_SYSCOMMAND, user::SC_CLOSE, 0), 1);
    EXPECT_EQ(user::SendMessageW(w, user::WM_SYSCOMMAND, user::SC_MINIMIZE, 0), 0);
    EXPECT_EQ(user::SendMessageW(w, user::WM_KEYDOWN, user::VK_SPACE, 0), 0);
    EXPECT_EQ(user::SendMessageW(w, user::WM_KEYDOWN, 'Q', 0), 0);
    // Bit 29 of lParam is the context code that marks Alt as held down, which makes this Alt+F4.
    EXPECT_EQ(user::SendMessageW(w, user::WM_SYSKEYDOWN, user::VK_F4, 1 << 29), 0);
    // Pumps the queue before checking, so that a close which was merely posted would show up here.
    user::pumpUntilIdle();
    EXPECT_TRUE(user::IsWindow(w));
    EXPECT_EQ(g_closed, 0);

    // Esc: the owner once, which deletes the player; the window goes.
    user::SendMessageW(w, user::WM_KEYDOWN, user::VK_ESCAPE, 0);
    user::pumpUntilIdle();
    EXPECT_EQ(g_closed, 1);
    EXPECT_EQ(g_code, SLIDESHOW_EVENT_CLOSED);
    EXPECT_FALSE(user::IsWindow(w));
    EXPECT_EQ(CSlideShowPlayer::Current(), nullptr);
}

TEST_F(SlideShowPlayerTest, TheCloseButtonAndTheEndMessageCloseOnce) {
    for (const char* how : {"button", "end"}) {
        SCOPED_TRACE(how);
        // SetUp does not run between the two passes, so the count from the first closing is
        // cleared here.
        g_closed = 0;
        auto* player = new CSlideShowPlayer;
        player->SetOwner(ownerDeletes, player);
        ASSERT_EQ(player->ShowFullScreen(&pictures, 3000, 1, 1), 1);
        HWND w = player->GetHwnd();
        if (std::string(how) == "button") {
            HWND button = user::findWindow(u"class:Close Window", w);
            ASSERT_TRUE(button);
            user::click(button);
            // The button's window is already gone when the click returns, before the queue is
            // pumped.
            EXPECT_FALSE(user::IsWindow(button));
        } else {
            // As the engine's report of 100 percent does.
            EXPECT_EQ(SlideShowPlayerNotify(nullptr, 50), 0u);
            EXPECT_TRUE(user::IsWindow(w));
            SlideShowPlayerNotify(nullptr, 100);
        }
        user::pumpUntilIdle();
        // Exactly one call matters: the owner deletes the player, so a second call would delete it
        // twice.
        EXPECT_EQ(g_closed, 1);
        EXPECT_FALSE(user::IsWindow(w));
        EXPECT_EQ(CSlideShowPlayer::Current(), nullptr);
    }
}
