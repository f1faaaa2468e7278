// The capture album panel hands opened items to its media preview: a picture fitted into the media area,
// a clip opened paused in the clip window and played with the play button, navigation between them, a
// still that only loads the hidden preview, a rotate shown again, and a node click that leaves it.
#include <chrono>
#include <thread>

#include "capture_panel_fixture.h"
#include "medialib/kinetra_player.h"
#include "platform/gdi/surface.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/paint.h"
#include "testing/tools.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

namespace user = platform::user;

class AlbumCapturePreview : public CapturePanelTest {
  protected:
    void SetUp() override {
        AppContext::SetInstance(platform::win32::GetModuleHandleW(nullptr));  // the clip window's class
        CapturePanelTest::SetUp();
    }
    PixObj Find(const char* name) {
        return reinterpret_cast<PixObj>(Pix0Inter(panel_->GetControl(), kPixGroupContainer, kContainerFind, 1,
                                                  reinterpret_cast<PixValue>(name)));
    }
    bool Visible(const char* name) {
        return Pix0Inter(Find(name), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    }
    std::vector<int> Margins() {
        int32_t m[4]{};
        Pix0Inter(Find("cata_Background"), kPixGroupMargins, kMarginsGet, 0, reinterpret_cast<PixValue>(m));
        return {m, m + 4};
    }
    // The media area's centre in the main window.
    POINT AreaCentre() {
        int32_t at[2]{}, size[2]{};
        Pix0Inter(Find("view_MediaArea"), kPixGroupElement, kPixGetPosition, 0,
                  reinterpret_cast<PixValue>(at));
        Pix0Inter(Find("view_MediaArea"), kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        return {at[0] + size[0] / 2, at[1] + size[1] / 2};
    }
    uint32_t Pixel(POINT p) {
        HWND main = AppContext::GetMainHwnd();
        user::InvalidateRect(main, nullptr, TRUE);
        user::pumpUntilIdle();
        const platform::gdi::Surface* s = user::windowSurface(main);
        return s ? s->pixel(p.x, p.y) & 0xFFFFFF : 0;
    }
    // Waits (a hang guard of 20 s of real time) for a mostly red pixel, moving the clock for the player.
    bool WaitForRed(POINT p) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        uint32_t px = 0;
        while (std::chrono::steady_clock::now() < until) {
            px = Pixel(p);
            if ((px >> 16 & 0xFF) > 180 && (px & 0xFF) < 80) return true;
            user::advanceTime(25);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << std::hex << "pixel " << px;
        return false;
    }
    // A red clip of one second.
    std::u16string RedClip(const std::string& name) {
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=160x120:r=25:d=1 "
            "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p '" +
            sandbox_.c("Media/" + name) + "' >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0 ? MediaPath(name) : std::u16string();
    }
};

TEST_F(AlbumCapturePreview, OpenedPicturesAreShownAndClipsPlayInThePreview) {
    CMediaPreview* preview = panel_->GetPreview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->bound());
    const std::u16string picture = Picture("wide.png", 80, 40, 0x2040E0);  // red 0xE0
    const std::u16string clip = RedClip("red.avi");
    KV_NEED(!clip.empty()) << "ffmpeg could not make the clip";
    panel_->AddCapturedFile(picture.c_str(), kCapturedPicture);
    panel_->AddCapturedFile(clip.c_str(), kCapturedClip);
    EXPECT_FALSE(Visible("cata_MediaPreview"));

    // The picture: the preview replaces the view, the picture fills the media area's width, centred.
    panel_->OnItemNotify(2, 0, 0);
    ASSERT_TRUE(panel_->IsPreviewShown());
    EXPECT_TRUE(Visible("cata_MediaPreview"));
    EXPECT_FALSE(Visible("abm_Capture"));
    EXPECT_FALSE(Visible("cata_VideoCtrl"));
    EXPECT_TRUE(Visible("butn_Next"));
    EXPECT_FALSE(Visible("butn_Previous"));
    EXPECT_EQ(preview->player(), 0u);
    const std::vector<int> wide = Margins();
    EXPECT_GT(wide[1], wide[0]);  // room left above and below
    EXPECT_EQ(Pixel(AreaCentre()), 0xE04020u);

    // Rotate from the preview: the file turns and the preview shows it again, now tall.
    panel_->OnRotateButton();
    const std::vector<int> tall = Margins();
    EXPECT_GT(tall[0], tall[1]);  // room left beside it
    EXPECT_EQ(Pixel(AreaCentre()), 0xE04020u);

    // Next: the clip opens paused in the clip window over the media area; the play button plays it.
    panel_->OnNavigate(preview, kNavigateNext);
    EXPECT_EQ(panel_->GetPreviewIndex(), 1);
    const PlayerHandle player = preview->player();
    ASSERT_NE(player, 0u);
    EXPECT_EQ(KtrGetState(player), 2);
    EXPECT_TRUE(Visible("cata_VideoCtrl"));
    EXPECT_FALSE(Visible("butn_Next"));
    EXPECT_TRUE(Visible("butn_Previous"));
    HWND window = preview->clipWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(user::IsWindowVisible(window));
    RECT r{};
    user::GetWindowRect(window, &r);
    POINT corner{r.left, r.top};
    user::ScreenToClient(AppContext::GetMainHwnd(), &corner);
    int32_t at[2]{};
    Pix0Inter(Find("view_MediaArea"), kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(at));
    EXPECT_EQ(corner.x, at[0]);
    EXPECT_EQ(corner.y, at[1]);
    Pix0Inter(Find("chck_PlayPause"), kPixGroupCheck, kCheckSetState, 1, 0);
    preview->OnControlEvent(Find("chck_PlayPause"), platform::glimfold::kEventClicked, 0);
    EXPECT_EQ(KtrGetState(player), 1);
    EXPECT_TRUE(WaitForRed(AreaCentre()));

    // Back to the picture: the player is gone.
    panel_->OnNavigate(preview, kNavigatePrevious);
    EXPECT_EQ(preview->player(), 0u);
    EXPECT_EQ(medialib::PlayerOfHandle(player), nullptr);
    EXPECT_FALSE(user::IsWindowVisible(window));

    // A node click leaves the preview and closes what it showed.
    panel_->OnNavigate(preview, kNavigateNext);
    ASSERT_NE(preview->player(), 0u);
    SelectNode(0);
    EXPECT_FALSE(panel_->IsPreviewShown());
    EXPECT_FALSE(Visible("cata_MediaPreview"));
    EXPECT_TRUE(Visible("abm_Capture"));
    EXPECT_EQ(preview->player(), 0u);
    EXPECT_FALSE(user::IsWindowVisible(window));

    // A new clip while the view is shown: announced to the hidden preview, not played, no layout change.
    const std::u16string second = RedClip("red2.avi");
    ASSERT_FALSE(second.empty());
    panel_->AddCapturedFile(second.c_str(), kCapturedClip);
    panel_->ShowNewestItem();
    EXPECT_EQ(panel_->GetPreviewIndex(), 2);
    EXPECT_FALSE(panel_->IsPreviewShown());
    EXPECT_FALSE(Visible("cata_MediaPreview"));
    EXPECT_EQ(preview->player(), 0u);
}

}  // namespace
}  // namespace hubvane::test
