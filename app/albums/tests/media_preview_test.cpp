// The media preview over a panel skin in the main window: the clip arithmetic, navigation buttons, the
// background's layout, a picture fitted and centred in the media area, a clip played in the clip window
// (its pixels follow the clock), the position timer, the rewind at the end, seeking, and refusals.
#include <chrono>
#include <filesystem>
#include <thread>

#include "album_ui_fixture.h"
#include "app/albums/media_preview_window.h"
#include "medialib/kinetra_player.h"
#include "platform/gdi/surface.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/paint.h"
#include "platform/win32/module.h"
#include "platform/win32/time.h"
#include "testing/tools.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

using platform::glimfold::PixObj;
using platform::glimfold::PixValue;
using platform::pixcore::Pix0Inter;
namespace user = platform::user;

TEST(AlbumMediaPreviewArithmetic, SeekRangePositionTextAndBackgroundWidth) {
    const struct { int length, max; } ranges[] = {{1000, 6}, {1001, 7}, {0, 1}, {199, 2}, {200, 2}, {201, 3}};
    for (const auto& r : ranges) EXPECT_EQ(SeekRangeMax(r.length), r.max) << r.length;
    const struct {
        int ms;
        const char16_t* text;
    } texts[] = {{125400, u"02:05"}, {0, u"00:00"}, {999, u"00:00"}, {59999, u"00:59"}, {6000000, u"100:00"}};
    for (const auto& t : texts) {
        char16_t out[16];
        FormatPlayPosition(t.ms, out);
        EXPECT_EQ(std::u16string(out), t.text) << t.ms;
    }
    EXPECT_EQ(125400 / kSeekStepMs, 627);
    EXPECT_EQ(PreviewBackgroundWidth(600, 300), 400);
    EXPECT_EQ(PreviewBackgroundWidth(450, 300), 350);
}

class AlbumMediaPreview : public AlbumUiTest, public IMediaPreviewListener {
  protected:
    void SetUp() override {
        AlbumUiTest::SetUp();
        AppContext::SetInstance(platform::win32::GetModuleHandleW(nullptr));  // as start-up does
        std::filesystem::copy_file(std::filesystem::path(KV_TEST_DATA) / "ui/MediaPreview.lui",
                                   sandbox_.root() + "/ui/MediaPreview.lui");
        control_ = reinterpret_cast<PixObj>(platform::glimfold::PixAppInterface(
            app_, 15, 0, reinterpret_cast<PixValue>(u"MediaPreview.lui")));
        ASSERT_TRUE(control_);
        Pix0Inter(control_, kPixGroupElement, kPixInsert,
                  reinterpret_cast<PixValue>(AppContext::GetRootControl()), -1);
        main_ = AppContext::GetMainHwnd();
        const MediaPreviewCreateParams params{control_, this};
        preview_ = CreateMediaPreview(&params);
        ASSERT_TRUE(preview_);
        ASSERT_TRUE(preview_->bound());
        // The panel's layout: the background resized, the media area placed.
        SetSize("cata_Background", 290, 210);
        user::pumpUntilIdle();
    }
    void TearDown() override {
        if (preview_) preview_->Destroy();
        user::pumpUntilIdle();
        if (control_) platform::pixcore::Pix0Release(control_);
        AlbumUiTest::TearDown();
    }
    void OnNavigate(CMediaPreview* preview, int direction) override {
        EXPECT_EQ(preview, preview_);
        navigations_.push_back(direction);
    }

    PixObj Find(const char* name) {
        return reinterpret_cast<PixObj>(
            Pix0Inter(control_, kPixGroupContainer, kContainerFind, 1, reinterpret_cast<PixValue>(name)));
    }
    void SetSize(const char* name, int w, int h) {
        const int32_t s[2] = {w, h};
        Pix0Inter(std::string(name) == "cata_MediaPreview" ? control_ : Find(name), kPixGroupElement,
                  kPixSetSize, 0, reinterpret_cast<PixValue>(s));
    }
    int Width(const char* name) {
        int32_t s[2]{};
        Pix0Inter(Find(name), kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(s));
        return s[0];
    }
    bool Visible(const char* name) {
        return Pix0Inter(Find(name), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    }
    std::u16string Text(const char* name) {
        char16_t buf[64]{};
        Pix0Inter(Find(name), kPixGroupText, kTextGet, 63, reinterpret_cast<PixValue>(buf));
        return buf;
    }
    bool Checked() { return Pix0Inter(Find("chck_PlayPause"), kPixGroupCheck, kCheckGetState, 0, 0) != 0; }
    int SeekPosition() {
        return static_cast<int>(Pix0Inter(Find("hscrl_Seek"), kPixGroupScrollBar, kScrollGetPosition, 0, 0));
    }
    // The range maximum: a position past it is clamped to it.
    int SeekMax() {
        PixObj seek = Find("hscrl_Seek");
        const PixValue old = Pix0Inter(seek, kPixGroupScrollBar, kScrollGetPosition, 0, 0);
        Pix0Inter(seek, kPixGroupScrollBar, kScrollSetPosition, 1000000, 0);
        const int max = static_cast<int>(Pix0Inter(seek, kPixGroupScrollBar, kScrollGetPosition, 0, 0));
        Pix0Inter(seek, kPixGroupScrollBar, kScrollSetPosition, old, 0);
        return max;
    }
    // The main window's pixel (0xRRGGBB) at a client point, children composed.
    uint32_t Pixel(int x, int y) {
        user::InvalidateRect(main_, nullptr, TRUE);
        user::pumpUntilIdle();
        const platform::gdi::Surface* s = user::windowSurface(main_);
        return s ? s->pixel(x, y) & 0xFFFFFF : 0;
    }
    // Waits (a hang guard of 20 s of real time) until the pixel satisfies `want`.
    template <typename F>
    bool WaitForPixel(int x, int y, F want) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        uint32_t p = 0;
        while (std::chrono::steady_clock::now() < until) {
            p = Pixel(x, y);
            if (want(p)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << std::hex << "pixel " << p;
        return false;
    }
    static bool Red(uint32_t p) { return (p >> 16 & 0xFF) > 180 && (p & 0xFF) < 80; }
    static bool Blue(uint32_t p) { return (p & 0xFF) > 180 && (p >> 16 & 0xFF) < 80; }
    // A 2-second clip, 160 x 120 at 25 frames a second: red for the first second, blue for the second.
    std::u16string RedBlueClip() {
        const std::string host = sandbox_.c("Media/redblue.avi");
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=160x120:r=25:d=2 -vf "
            "\"drawbox=c=blue:t=fill:enable='gte(t,1)'\" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p '" +
            host + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return {};
        return MediaPath("redblue.avi");
    }
    // Moves the clock in steps of 25 ms (the window timers run on it), letting the player's threads run.
    void Advance(int ms) {
        for (int t = 0; t < ms; t += 25) {
            user::advanceTime(25);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        user::pumpUntilIdle();
    }

    // The media area in the main window: the preview at (10, 170), the area at (10, 10) of the background.
    static constexpr int kAreaX = 20, kAreaY = 180, kAreaW = 260, kAreaH = 190;
    PixObj control_ = nullptr;
    HWND main_ = nullptr;
    CMediaPreview* preview_ = nullptr;
    std::vector<int> navigations_;
};

TEST_F(AlbumMediaPreview, NavigationButtonsFollowTheStateAndReportTheDirection) {
    const std::u16string picture = Picture("nav.png", 8, 6);
    const struct {
        int nav;
        bool next, previous;
    } cases[] = {{0, false, false}, {1, true, false}, {3, true, true}, {5, false, true}, {2, true, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(preview_->Open(u"01/02/2026", picture.c_str(), kMediaPicture, c.nav, false)) << c.nav;
        EXPECT_EQ(Visible("butn_Next"), c.next) << c.nav;
        EXPECT_EQ(Visible("butn_Previous"), c.previous) << c.nav;
    }
    user::click(main_, 10 + 300 + 35, 170 + 250 + 12);  // next
    user::click(main_, 10 + 220 + 35, 170 + 250 + 12);  // previous
    EXPECT_EQ(navigations_, (std::vector<int>{kNavigateNext, kNavigatePrevious}));
}

// No record: no preview. A skin without the parts: a preview that shows nothing and has no clip window.
TEST_F(AlbumMediaPreview, AMissingPartDisablesThePreview) {
    EXPECT_EQ(CreateMediaPreview(nullptr), nullptr);
    const MediaPreviewCreateParams params{Find("cata_VideoCtrl"), this};
    CMediaPreview* bare = CreateMediaPreview(&params);
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->bound());
    EXPECT_EQ(bare->clipWindow(), nullptr);
    const std::u16string picture = Picture("none.png", 8, 6);
    EXPECT_FALSE(bare->Open(u"01/01/2026", picture.c_str(), kMediaPicture, 3, true));
    bare->Show(true);
    bare->Close();
    bare->Destroy();
}

TEST_F(AlbumMediaPreview, TheBackgroundKeepsItsShapeInsideThePreview) {
    SetSize("cata_MediaPreview", 600, 300);
    SetSize("cata_Background", 300, 300);
    EXPECT_EQ(Width("cata_Background"), 400);
    SetSize("cata_MediaPreview", 450, 300);
    SetSize("cata_Background", 300, 300);
    EXPECT_EQ(Width("cata_Background"), 350);
}

TEST_F(AlbumMediaPreview, APictureIsFittedAndCentredWithTheDate) {
    // 80 x 40 in a room of 260 x 190: 260 x 130, so 30 more above and below.
    const std::u16string picture = Picture("wide.png", 80, 40, 0x2040E0);  // red 0xE0
    ASSERT_TRUE(preview_->Open(u"03/04/2026", picture.c_str(), kMediaPicture, 3, true));
    EXPECT_EQ(Text("view_Date"), u"03/04/2026");
    EXPECT_FALSE(Visible("cata_VideoCtrl"));
    EXPECT_EQ(preview_->player(), 0u);
    int32_t m[4]{};
    Pix0Inter(Find("cata_Background"), kPixGroupMargins, kMarginsGet, 0, reinterpret_cast<PixValue>(m));
    EXPECT_EQ(std::vector<int>(m, m + 4), (std::vector<int>{10, 40, 10, 40}));
    const uint32_t centre = Pixel(kAreaX + kAreaW / 2, kAreaY + kAreaH / 2);
    EXPECT_EQ(centre, 0xE04020u);
    EXPECT_NE(Pixel(kAreaX + kAreaW / 2, kAreaY + 10), 0xE04020u);  // above the picture
    EXPECT_TRUE(Pixel(kAreaX + kAreaW / 2, kAreaY + 30) == 0xE04020u);

    // Without a date text: today's date, and the stored date stays as it was.
    ASSERT_TRUE(preview_->OpenFile(picture.c_str(), 3, false));
    SYSTEMTIME now{};
    platform::win32::GetLocalTime(&now);
    char today[32];
    std::snprintf(today, sizeof today, "%02d/%02d/%d", now.wMonth, now.wDay, now.wYear);
    EXPECT_EQ(Text("view_Date"), platform::base::toUtf16(today));
    preview_->Reopen();
    EXPECT_EQ(Text("view_Date"), u"03/04/2026");
}

TEST_F(AlbumMediaPreview, RefusalsLeaveTheDisplayAlone) {
    const std::u16string picture = Picture("keep.png", 8, 6);
    ASSERT_TRUE(preview_->Open(u"05/06/2026", picture.c_str(), kMediaPicture, 3, false));
    // A 1-character path, no path, an unknown kind.
    EXPECT_FALSE(preview_->Open(u"x", u"a", kMediaPicture, 3, false));
    EXPECT_FALSE(preview_->Open(u"x", nullptr, kMediaPicture, 3, false));
    EXPECT_EQ(Text("view_Date"), u"05/06/2026");
    EXPECT_FALSE(preview_->Open(nullptr, picture.c_str(), kMediaAudio, 3, false));
    // Files that cannot be shown or played.
    const std::u16string bad = File("bad.jpg", "not a picture");
    EXPECT_FALSE(preview_->Open(nullptr, bad.c_str(), kMediaPicture, 3, false));
    const std::u16string badClip = File("bad.avi", std::string(4096, 'x'));
    EXPECT_FALSE(preview_->Open(nullptr, badClip.c_str(), kMediaVideo, 3, true));
    EXPECT_FALSE(Visible("cata_VideoCtrl"));
    EXPECT_EQ(preview_->player(), 0u);
    // Clips not played: announced only.
    preview_->SetPlayClips(false);
    EXPECT_TRUE(preview_->Open(u"07/08/2026", badClip.c_str(), kMediaVideo, 1, true));
    EXPECT_EQ(Text("view_Date"), u"07/08/2026");
    EXPECT_FALSE(Visible("butn_Previous"));
    EXPECT_EQ(preview_->player(), 0u);
}

// The clip plays in the clip window over the media area: red, then blue once the clock has passed one
// second; the position timer, the rewind at the end, and a seek.
TEST_F(AlbumMediaPreview, AClipPlaysWithTheClockAndSeeks) {
    const std::u16string clip = RedBlueClip();
    KV_NEED(!clip.empty()) << "ffmpeg could not make the clip";
    ASSERT_TRUE(preview_->Open(u"09/10/2026", clip.c_str(), kMediaVideo, 3, true));
    const PlayerHandle player = preview_->player();
    ASSERT_NE(player, 0u);
    EXPECT_EQ(KtrGetState(player), 1);
    EXPECT_TRUE(Checked());
    EXPECT_TRUE(Visible("cata_VideoCtrl"));
    EXPECT_EQ(Text("view_position"), u"00:00");
    EXPECT_EQ(SeekMax(), 11);  // 2000 / 200 + 1
    EXPECT_EQ(SeekPosition(), 0);
    HWND window = preview_->clipWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(user::IsWindowVisible(window));
    EXPECT_EQ(user::GetParent(window), main_);
    RECT r{};
    user::GetWindowRect(window, &r);
    POINT at{r.left, r.top};
    user::ScreenToClient(main_, &at);
    EXPECT_EQ(at.x, kAreaX);
    EXPECT_EQ(at.y, kAreaY);
    EXPECT_EQ(r.right - r.left, kAreaW);
    EXPECT_EQ(r.bottom - r.top, kAreaH);

    const int cx = kAreaX + kAreaW / 2, cy = kAreaY + kAreaH / 2;
    // The clock stands at the start: the first pictures stay.
    EXPECT_TRUE(WaitForPixel(cx, cy, Red));
    int position = -1;
    KtrPlayGetTime(player, &position, nullptr);
    EXPECT_LT(position, 1000);
    // The timer runs only after the button: off and on again.
    user::click(main_, 10 + 4 + 10, 170 + 214 + 14);
    EXPECT_FALSE(Checked());
    EXPECT_EQ(KtrGetState(player), 2);
    user::click(main_, 10 + 4 + 10, 170 + 214 + 14);
    EXPECT_TRUE(Checked());
    EXPECT_EQ(KtrGetState(player), 1);
    Advance(1300);
    EXPECT_TRUE(WaitForPixel(cx, cy, Blue));
    KtrPlayGetTime(player, &position, nullptr);
    EXPECT_GE(position, 1000);
    Advance(200);  // one more tick shows where it is
    KtrPlayGetTime(player, &position, nullptr);
    EXPECT_EQ(Text("view_position"), u"00:01") << position;
    EXPECT_GE(SeekPosition(), 5);

    // Past the end: the next tick rewinds to 0, clears the check and pauses.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (KtrGetState(player) != 2 && std::chrono::steady_clock::now() < until) Advance(200);
    EXPECT_EQ(KtrGetState(player), 2);
    EXPECT_FALSE(Checked());
    KtrPlayGetTime(player, &position, nullptr);
    EXPECT_EQ(position, 0);
    Advance(200);
    EXPECT_EQ(Text("view_position"), u"00:00");
    EXPECT_EQ(SeekPosition(), 0);

    // A seek to step 6 (1200 ms) while paused shows the blue half.
    EXPECT_TRUE(WaitForPixel(cx, cy, Red));
    Pix0Inter(Find("hscrl_Seek"), kPixGroupScrollBar, kScrollSetPosition, 6, 0);
    preview_->OnControlEvent(Find("hscrl_Seek"), platform::glimfold::kEventScrollTrack, 6);
    KtrPlayGetTime(player, &position, nullptr);
    EXPECT_EQ(position, 1200);
    EXPECT_EQ(SeekPosition(), 6);
    EXPECT_EQ(Text("view_position"), u"00:01");
    EXPECT_TRUE(WaitForPixel(cx, cy, Blue));

    // Hidden: the clip pauses with its window; closing ends the player.
    preview_->Show(false);
    EXPECT_FALSE(user::IsWindowVisible(window));
    EXPECT_FALSE(Pix0Inter(control_, kPixGroupElement, kPixIsVisible, 0, 0));
    preview_->Show(true);
    preview_->Close();
    EXPECT_EQ(preview_->player(), 0u);
    EXPECT_EQ(medialib::PlayerOfHandle(player), nullptr);
    preview_->Destroy();
    preview_ = nullptr;
    EXPECT_FALSE(user::IsWindow(window));
}

}  // namespace
}  // namespace hubvane::test
