// The capture album's slide show: the selection Select all makes, the start dialog's answer, the full-screen
// player the panel owns while the main window is hidden, and the closings that bring the window back.
#include "app/shell/albums/slideshow_player.h"
#include "capture_panel_fixture.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace hubvane::test {
namespace {

namespace user = platform::user;

int g_runs = 0, g_answer = 1;

// The start dialog as its Start (1) or its Cancel (0) ends it: 2 seconds a picture, the show repeated
// (it ends only when the test ends it).
int startDialog(HWND owner, int& intervalMs, int& loop) {
    ++g_runs;
    EXPECT_EQ(owner, nullptr);
    intervalMs = 2000;
    loop = 1;
    return g_answer;
}

class AlbumCaptureSlideShow : public CapturePanelTest {
  protected:
    void SetUp() override {
        CapturePanelTest::SetUp();
        // The engine's threads pace themselves on the clock, which moves by itself while they wait.
        platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
        g_runs = 0;
        g_answer = 1;
        CCaptureAlbumPanel::SetSlideShowStartRunner(startDialog);
        for (int i = 1; i <= 3; ++i) {
            const std::u16string p = Picture("s" + std::to_string(i) + ".jpg", 32, 24, 0x303030 * i);
            panel_->AddCapturedFile(p.c_str(), kCapturedPicture);
        }
        SelectItems({0, 1, 2}, 0);
        main_ = AppContext::GetMainHwnd();
        user::ShowWindow(main_, user::SW_SHOW);
    }
    void TearDown() override {
        CapturePanelTest::TearDown();
        CCaptureAlbumPanel::SetSlideShowStartRunner(nullptr);
    }
    // Starts the show and answers its window.
    HWND Start() {
        panel_->OnSlideShowButton();
        CSlideShowPlayer* player = panel_->GetSlideShowPlayer();
        return player ? player->GetHwnd() : nullptr;
    }
    HWND main_ = nullptr;
};

}  // namespace

TEST_F(AlbumCaptureSlideShow, TheShowHidesTheMainWindowUntilEachClosingBringsItBack) {
    for (const char* how : {"escape", "end", "button"}) {
        SCOPED_TRACE(how);
        const HWND w = Start();
        ASSERT_TRUE(w);
        EXPECT_EQ(user::findWindow(u"class:Picture preview"), w);
        EXPECT_EQ(panel_->GetSlideShowPlayer()->GetShowState(), SLIDESHOW::SlideShowPlaying);
        EXPECT_FALSE(user::IsWindowVisible(main_));
        // A second press while it runs starts no other show.
        panel_->OnSlideShowButton();
        EXPECT_EQ(panel_->GetSlideShowPlayer()->GetHwnd(), w);
        if (std::string(how) == "escape") {
            user::SendMessageW(w, user::WM_KEYDOWN, user::VK_ESCAPE, 0);
        } else if (std::string(how) == "end") {
            SlideShowPlayerNotify(nullptr, 100);  // as the engine's report of its end
        } else {
            HWND button = user::findWindow(u"class:Close Window", w);
            ASSERT_TRUE(button);
            user::click(button);
        }
        user::pumpUntilIdle();
        EXPECT_EQ(panel_->GetSlideShowPlayer(), nullptr);
        EXPECT_EQ(CSlideShowPlayer::Current(), nullptr);
        EXPECT_FALSE(user::IsWindow(w));
        EXPECT_TRUE(user::IsWindowVisible(main_));
    }
    EXPECT_EQ(g_runs, 3);
}

TEST_F(AlbumCaptureSlideShow, ACancelledDialogStartsNothing) {
    g_answer = 0;
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(user::findWindow(u"class:Picture preview"), nullptr);
    EXPECT_TRUE(user::IsWindowVisible(main_));
    EXPECT_TRUE(PanelMessages().empty());
}

TEST_F(AlbumCaptureSlideShow, SelectAllIsTheSelectionTheButtonsTake) {
    SelectItems({1}, 1);
    ASSERT_EQ(panel_->GetSelectedItems().size(), 1u);
    panel_->OnEditCommand(5);
    EXPECT_EQ(panel_->GetSelection(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(panel_->GetSelectedItems().size(), 3u);
}

TEST_F(AlbumCaptureSlideShow, ThePanelEndsARunningShow) {
    const HWND w = Start();
    ASSERT_TRUE(w);
    ClosePanel();
    EXPECT_FALSE(user::IsWindow(w));
    EXPECT_EQ(CSlideShowPlayer::Current(), nullptr);
    user::pumpUntilIdle();
}

}  // namespace hubvane::test
