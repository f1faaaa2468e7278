// The window players through the player API: clips played to the end, the picture fitted and centred in
// the window against ffmpeg's decode, the sound's bytes, pause and locate, and the API's refusals.
#include <chrono>
#include <memory>
#include <thread>

#include "media_files.h"
#include "medialib/graph_window_player.h"
#include "medialib/kinetra_player.h"
#include "medialib/kinetra_probes.h"
#include "medialib/qt_movie_player.h"
#include "medialib/simple_player.h"
#include "platform/com/ptr.h"
#include "platform/dshow/audio_sink.h"
#include "platform/gdi/surface.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/tests/xvfb.h"
#include "platform/user/user.h"
#include "platform/user/x11.h"
#include "platform/win32/clock.h"
#include "platform/win32/module.h"
#include "testing/tools.h"

namespace medialib::test {
namespace {

namespace user = platform::user;
namespace dshow = platform::dshow;

constexpr int kWinW = 320, kWinH = 240;

// A nearest-neighbour enlargement of a top-down BGR24 picture.
std::vector<uint8_t> scaled(const std::vector<uint8_t>& bgr, int w, int h, int ow, int oh) {
    std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 3);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 3; ++c)
                out[(static_cast<size_t>(y) * ow + x) * 3 + c] =
                    bgr[(static_cast<size_t>(y * h / oh) * w + x * w / ow) * 3 + c];
    return out;
}

std::string wavClip() {
    return makeMedia("play.wav", sine(1.0) + "-c:a pcm_s16le");
}
std::string mp3Silence600() {
    return makeMedia(
        "silence600.mp3",
        "-f lavfi -i anullsrc=r=44100:cl=stereo:d=0.6 -f lavfi -i sine=frequency=440:duration=1:"
        "sample_rate=44100 -filter_complex \"[1]aformat=channel_layouts=stereo[s];[0][s]concat=n=2:"
        "v=0:a=1\" -c:a libmp3lame -b:a 128k");
}
std::string aviClip() {
    return makeMedia("play.avi",
                     testsrc(2.0) + sine(2.0) + "-c:v mpeg4 -q:v 2 -g 10 -vtag XVID -c:a pcm_s16le");
}
std::string movClip() {
    return makeMedia("play.mov", testsrc(2.0) + sine(2.0) + "-c:v mjpeg -q:v 2 -c:a pcm_s16le");
}

class PlayerTest : public SourceTest {
  protected:
    void SetUp() override {
        SourceTest::SetUp();
        if (IsSkipped()) return;
        record_ = std::make_shared<dshow::NullAudioSink::Record>();
        dshow::setAudioSinkFactory(
            [r = record_] { return std::unique_ptr<dshow::AudioSink>(new dshow::NullAudioSink(r)); });
        static ATOM atom = [] {
            user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = user::DefWindowProcW;
            wc.lpszClassName = u"PlayerTestParent";
            return user::RegisterClassExW(&wc);
        }();
        (void)atom;
        parent_ = user::CreateWindowExW(0, u"PlayerTestParent", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0,
                                        kWinW, kWinH, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        instance_ = platform::win32::GetModuleHandleW(nullptr);
        ASSERT_NE(instance_, nullptr);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            KtrUninitialize();
            if (parent_) user::DestroyWindow(parent_);
            pump();
            dshow::setAudioSinkFactory(nullptr);
        }
        SourceTest::TearDown();
    }
    static void pump() {
        user::MSG m;
        while (user::PeekMessageW(&m, nullptr, 0, 0, user::PM_REMOVE)) user::DispatchMessageW(&m);
    }
    // Runs the message loop until the player reports `state` (a hang guard of 60 s of real time).
    // The virtual clock moves 25 ms at a time, so the movie player's timer ticks.
    static bool pumpUntilState(PlayerHandle h, int state) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            pump();
            if (KtrGetState(h) == state) return true;
            platform::win32::advance(25 * platform::win32::kTicksPerMillisecond);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Waits (hang guard 20 s) until the window shows `want` inside `r`.
    bool waitForPicture(const RECT& r, const std::vector<uint8_t>& want, double db = 35.0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        double got = 0;
        while (std::chrono::steady_clock::now() < until) {
            user::InvalidateRect(parent_, nullptr, TRUE);
            got = psnr(shown(r), want);
            if (got > db) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "PSNR " << got;
        return false;
    }
    PlayerHandle start(const std::string& name) {
        return KtrSimplePlayStart(onDriveM(name).c_str(), parent_, instance_);
    }
    // The window's picture inside `r` (top-down BGR24).
    std::vector<uint8_t> shown(const RECT& r) {
        pump();
        const platform::gdi::Surface* s = user::windowSurface(parent_);
        std::vector<uint8_t> out;
        if (!s) return out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t p = s->pixel(x, y);
                out.push_back(static_cast<uint8_t>(p));
                out.push_back(static_cast<uint8_t>(p >> 8));
                out.push_back(static_cast<uint8_t>(p >> 16));
            }
        return out;
    }

    std::shared_ptr<dshow::NullAudioSink::Record> record_;
    HWND parent_ = nullptr;
    HINSTANCE instance_ = nullptr;
};

TEST(PlayerGeometry, PicturesFitTheWindowAsTheTablesSay) {
    struct Case {
        int w, h, cw, ch, stretch, ow, oh;
    } cases[] = {
        {160, 120, 640, 480, 0, 160, 120},  // natural size, centred
        {160, 120, 640, 480, 1, 640, 480},  // stretched
        {400, 300, 200, 200, 0, 200, 150},  // scaled down by the width ratio
        {300, 400, 200, 200, 0, 150, 200},  // by the height ratio
        {640, 480, 640, 480, 0, 640, 480},  // not larger: scaled by 1
        {160, 120, 0, 480, 1, 0, 0},        // an empty window
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        FitPictureSize(c.w, c.h, c.cw, c.ch, c.stretch, &w, &h);
        EXPECT_EQ(w, c.ow) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
        EXPECT_EQ(h, c.oh) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
    }
    struct Level {
        int volume, level;
    } levels[] = {{0, 0}, {1, 50}, {10, 55}, {11, 82}, {50, 90}, {100, 100}};
    for (const Level& l : levels) EXPECT_EQ(VolumeLevel(l.volume), l.level) << l.volume;
    EXPECT_EQ(LevelToCentibels(VolumeLevel(10)), -4500);
    EXPECT_EQ(BalanceToPan(0), -10000);
}

TEST_F(PlayerTest, RefusalsAndHandleRules) {
    EXPECT_EQ(KtrSimplePlayStart(nullptr, parent_, instance_), 0u);
    EXPECT_EQ(KtrSimplePlayStart(u"", parent_, instance_), 0u);
    EXPECT_EQ(KtrSimplePlayStart(u"M:\\x.wav", nullptr, instance_), 0u);
    EXPECT_EQ(KtrSimplePlayStart(u"M:\\x.wav", parent_, nullptr), 0u);
    const std::u16string longPath = u"M:\\" + std::u16string(254, u'a');  // 257 characters
    EXPECT_EQ(KtrSimplePlayStart(longPath.c_str(), parent_, instance_), 0u);
    EXPECT_EQ(start("missing.wav"), 0u);
    // A movie below 3072 bytes is refused; at 3072 bytes it is tried.
    const std::string mov = movClip();
    ASSERT_FALSE(mov.empty());
    {
        std::filesystem::copy_file(mov, mediaFolder() + "/short.mov",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(mediaFolder() + "/short.mov", 3071);
        EXPECT_EQ(start("short.mov"), 0u);
    }
    for (auto f : {KtrPlayPlay, KtrPlayPause, KtrPlayStop, KtrGetState}) EXPECT_EQ(f(0), 0);
    EXPECT_EQ(KtrPlayClose(0), 0);
    EXPECT_EQ(KtrPlayClose(77), 1);
    EXPECT_EQ(KtrRefresh(77), 1);
    EXPECT_EQ(KtrResizePlayWnd(77), 1);
    EXPECT_EQ(KtrResetPlayWnd(77, parent_), 1);
    EXPECT_EQ(KtrPlayGetTime(77, nullptr, nullptr), 0);
    EXPECT_EQ(KtrLocate(77, 0), 0);
}

TEST_F(PlayerTest, WavPlaysToTheEndAndTheSinkGetsItsPcm) {
    const std::string path = wavClip();
    ASSERT_FALSE(path.empty());
    const PlayerHandle h = start("play.wav");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(KtrGetState(h), 3);
    int pos = -1, len = -1;
    ASSERT_EQ(KtrPlayGetTime(h, &pos, &len), 1);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, 1000);
    // Volume: out of range refused and unchanged; 10 is kept.
    int volume = -1;
    EXPECT_EQ(KtrPlaySetVolume(h, 101), 0);
    ASSERT_EQ(KtrPlayGetVolume(h, &volume), 1);
    EXPECT_EQ(volume, 100);
    EXPECT_EQ(KtrPlaySetVolume(h, 100), 1);
    EXPECT_EQ(KtrLocate(h, -1), 0);
    ASSERT_EQ(KtrPlayPlay(h), 1);
    EXPECT_EQ(KtrGetState(h), 1);
    ASSERT_TRUE(pumpUntilState(h, 3));
    {
        std::lock_guard hold(record_->lock);
        EXPECT_EQ(record_->bytes, referencePcm(path));
    }
    EXPECT_EQ(KtrPlayClose(h), 1);
    EXPECT_EQ(KtrGetState(h), 0);
    EXPECT_EQ(KtrRefresh(h), 1);
}

TEST_F(PlayerTest, Mp3StartsAfterItsLeadingSilenceUntilClosed) {
    const std::string path = mp3Silence600();
    ASSERT_FALSE(path.empty());
    const PlayerHandle h = start("silence600.mp3");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(libraryState().LeadingSilenceMs, 600);
    ASSERT_EQ(KtrPlayPlay(h), 1);
    ASSERT_TRUE(pumpUntilState(h, 3));
    const size_t all = referencePcm(path).size();
    const size_t perMs = 44100 * 4 / 1000;
    {
        std::lock_guard hold(record_->lock);
        // The sound played is what follows 600 ms: its tone starts at once (within two MP3 frames of
        // 1152 samples, the decoder's delay), and about 600 ms less than the file was played.
        size_t first = 0;
        while (first < record_->bytes.size() && record_->bytes[first] == 0) ++first;
        EXPECT_LT(double(first) / double(perMs), 53.0);
        const double skippedMs = double(all) / double(perMs) - double(record_->bytes.size()) / double(perMs);
        EXPECT_NEAR(skippedMs, 600.0, 53.0);
    }
    // Stop leaves it at 0, stopped; closing clears the start point.
    EXPECT_EQ(KtrPlayStop(h), 1);
    int pos = -1;
    KtrPlayGetTime(h, &pos, nullptr);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(KtrGetState(h), 3);
    EXPECT_EQ(KtrPlayClose(h), 1);
    EXPECT_EQ(libraryState().LeadingSilenceMs, 0);
    const PlayerHandle w = start((wavClip(), "play.wav"));
    ASSERT_NE(w, 0u);
    EXPECT_EQ(libraryState().LeadingSilenceMs, 0);
    KtrPlayClose(w);
}

// The picture in the window after a paused locate matches ffmpeg's decode, fitted and centred; both
// players, with clips with and without sound.
TEST_F(PlayerTest, APausedLocateShowsTheFittedCentredPicture) {
    for (const char* name : {"still.avi", "still.mov", "play.avi", "play.mov"}) {
        SCOPED_TRACE(name);
        const bool isMov = std::string(name).find(".mov") != std::string::npos;
        const bool sound = std::string(name).rfind("play", 0) == 0;
        const std::string path =
            sound ? (isMov ? movClip() : aviClip())
                  : makeMedia(name, testsrc(2.0) +
                                        (isMov ? "-c:v mjpeg -q:v 2" : "-c:v mpeg4 -q:v 2 -g 10 -vtag XVID"));
        ASSERT_FALSE(path.empty());
        const auto frames = referenceFrames(path, 160, 120);
        ASSERT_EQ(frames.size(), 50u);
        const PlayerHandle h = start(name);
        ASSERT_NE(h, 0u);
        CSimplePlayer* p = PlayerOfHandle(h);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(dynamic_cast<CQTMoviePlayer*>(p) != nullptr, isMov);
        // A graph player opens stopped; a movie player stays unopened until it is first driven.
        EXPECT_EQ(KtrGetState(h), isMov ? 0 : 3);
        int len = 0;
        KtrPlayGetTime(h, nullptr, &len);
        EXPECT_EQ(len, 2000);
        EXPECT_EQ(p->GetFrameCount(), 50);
        EXPECT_DOUBLE_EQ(p->GetFrameRate(), 25.0);
        ASSERT_EQ(KtrPlayPause(h), 1);
        EXPECT_EQ(KtrGetState(h), 2);
        EXPECT_EQ(KtrLocate(h, 2001), 0);
        ASSERT_EQ(KtrLocate(h, 1000), 1);
        int pos = -1;
        KtrPlayGetTime(h, &pos, nullptr);
        EXPECT_EQ(pos, 1000);
        EXPECT_EQ(KtrGetState(h), 2);
        // Natural size, centred at (80, 60) in 320 x 240; the borders stay black.
        EXPECT_TRUE(waitForPicture({80, 60, 240, 180}, frames[25].bgr));
        EXPECT_EQ(shown({0, 0, 80, 240}), std::vector<uint8_t>(80 * 240 * 3, 0));
        // Stretched: the whole window.
        EXPECT_EQ(KtrSetStretchDisp(h, 1), 1);
        EXPECT_TRUE(waitForPicture({0, 0, 320, 240}, scaled(frames[25].bgr, 160, 120, 320, 240), 25.0));
        EXPECT_EQ(KtrPlayClose(h), 1);
    }
}

// A paused locate into a run of empty index entries shows the picture that plays then; played on from
// inside the run, the clip ends on its last picture.
TEST_F(PlayerTest, LocatesIntoRunsOfEmptyEntriesShowThePictureBeforeThem) {
    const std::string path = gapsClip();
    ASSERT_FALSE(path.empty());
    const auto frames = referenceFrames(path, 160, 120);
    ASSERT_EQ(frames.size(), 23u);
    const PlayerHandle h = start("gaps.avi");
    ASSERT_NE(h, 0u);
    ASSERT_EQ(KtrPlayPause(h), 1);
    for (int ms : {1700, 1500, 1900, 1400, 2000, 100, 700, 1600}) {
        SCOPED_TRACE(ms);
        ASSERT_EQ(KtrLocate(h, ms), 1);
        const ReferenceFrame* ref = frameAt(frames, LONGLONG(ms) * 10000, 1000000);
        ASSERT_NE(ref, nullptr);
        EXPECT_TRUE(waitForPicture({80, 60, 240, 180}, ref->bgr, 60.0));
    }
    ASSERT_EQ(KtrPlayPlay(h), 1);
    ASSERT_TRUE(pumpUntilState(h, 3));
    EXPECT_TRUE(waitForPicture({80, 60, 240, 180}, frames.back().bgr, 60.0));
    EXPECT_EQ(KtrPlayClose(h), 1);
}

// In real time the reported time is the time located to plus the clock's time since Play, within a
// frame (25 per second), for the graph player (sound only, sound and picture) and the movie player.
TEST_F(PlayerTest, TheReportedTimeAdvancesWithTheClock) {
    namespace win32 = platform::win32;
    struct Case {
        const char* name;
        std::string (*make)();
        int locateMs, steps;
    } cases[] = {
        {"play.wav", wavClip, 200, 6}, {"play.avi", aviClip, 500, 10}, {"play.mov", movClip, 500, 10}};
    win32::setClockMode(win32::ClockMode::Manual);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.make().empty());
        const PlayerHandle h = start(c.name);
        ASSERT_NE(h, 0u);
        ASSERT_EQ(KtrPlayPause(h), 1);
        ASSERT_EQ(KtrLocate(h, c.locateMs), 1);
        pump();
        const LONGLONG started = win32::now();
        ASSERT_EQ(KtrPlayPlay(h), 1);
        for (int step = 1; step <= c.steps; ++step) {
            win32::advance(100 * win32::kTicksPerMillisecond);
            const LONGLONG elapsedMs = (win32::now() - started) / win32::kTicksPerMillisecond;
            // The clock stands still now; the renderer's thread may still be on its way to it (a hang
            // guard of 5 s of real time).
            int pos = -1;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            do {
                pump();
                ASSERT_EQ(KtrPlayGetTime(h, &pos, nullptr), 1);
                if (std::abs(pos - (c.locateMs + elapsedMs)) <= 40) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } while (std::chrono::steady_clock::now() < until);
            EXPECT_NEAR(pos, c.locateMs + elapsedMs, 40) << "after " << elapsedMs << " ms";
            EXPECT_EQ(KtrGetState(h), 1);
        }
        EXPECT_EQ(KtrPlayClose(h), 1);
    }
    win32::setClockMode(win32::ClockMode::Automatic);
}

// Clips with sound play to the stopped state; the last picture is shown fitted and centred.
TEST_F(PlayerTest, AviAndMovPlayToTheEnd) {
    for (const char* name : {"play.avi", "play.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(name) == "play.avi" ? aviClip() : movClip();
        ASSERT_FALSE(path.empty());
        const auto frames = referenceFrames(path, 160, 120);
        ASSERT_EQ(frames.size(), 50u);
        const PlayerHandle h = start(name);
        ASSERT_NE(h, 0u);
        CSimplePlayer* p = PlayerOfHandle(h);
        {
            // What the movie player's priming on open played (at volume 0) is not the clip's sound.
            std::lock_guard hold(record_->lock);
            record_->bytes.clear();
        }
        ASSERT_EQ(KtrPlayPlay(h), 1);
        EXPECT_EQ(KtrGetState(h), 1);
        ASSERT_TRUE(pumpUntilState(h, 3));
        EXPECT_GT(psnr(shown({80, 60, 240, 180}), frames.back().bgr), 35.0);
        {
            std::lock_guard hold(record_->lock);
            EXPECT_EQ(record_->bytes, referencePcm(path));
            record_->bytes.clear();
        }
        // Close a playing player: it is stopped first and its window goes.
        ASSERT_EQ(KtrPlayStop(h), 1);
        ASSERT_EQ(KtrPlayPlay(h), 1);
        const HWND window = p->playerWindow();
        EXPECT_EQ(KtrPlayClose(h), 1);
        EXPECT_FALSE(user::IsWindow(window));
    }
}

// A Windows Media file: the seekable test's library is not in this build, so the file is refused until
// unseekable files are allowed; then it plays through the Windows Media source filter to the end.
TEST_F(PlayerTest, AWindowsMediaClipPlaysThroughItsSourceFilterWhenAllowed) {
    const std::string path = makeMedia("play.wmv", testsrc(2.0) + sine(2.0) + "-c:v wmv2 -q:v 2 -c:a wmav2");
    ASSERT_FALSE(path.empty());
    const auto frames = referenceFrames(path, 160, 120);
    ASSERT_EQ(frames.size(), 50u);
    KtrSetUnSeekableWMFFlag(0);
    EXPECT_EQ(start("play.wmv"), 0u);
    KtrSetUnSeekableWMFFlag(1);
    const PlayerHandle h = start("play.wmv");
    ASSERT_NE(h, 0u);
    auto* p = dynamic_cast<CGraphWindowPlayer*>(PlayerOfHandle(h));
    ASSERT_NE(p, nullptr);
    platform::com::Ptr<dshow::IBaseFilter> source;
    ASSERT_EQ(p->graph()->FindFilterByName(u"Windows Media Source Filter", source.put()), S_OK);
    source.reset();
    EXPECT_NEAR(p->GetLength(), 2000, 100);  // the container's length takes in its last sound packet
    EXPECT_DOUBLE_EQ(p->GetFrameRate(), 25.0);
    ASSERT_EQ(KtrPlayPlay(h), 1);
    ASSERT_TRUE(pumpUntilState(h, 3));
    EXPECT_GT(psnr(shown({80, 60, 240, 180}), frames.back().bgr), 35.0);
    {
        // The sound played is the file's, to within the decoder's frame at the end.
        std::lock_guard hold(record_->lock);
        const size_t want = referencePcm(path).size();
        EXPECT_NEAR(double(record_->bytes.size()), double(want), 2048.0 * 4);
    }
    EXPECT_EQ(KtrPlayClose(h), 1);
    KtrSetUnSeekableWMFFlag(0);
}

// On an X server the player's picture is in a real window: a screenshot of the server taken while the
// player holds its last picture is not black.
TEST_F(PlayerTest, AnXServerShowsThePlayingClip) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    KV_NEED(kv::testing::HaveTool("import")) << "ImageMagick import is needed";
    ASSERT_FALSE(aviClip().empty());
    ASSERT_TRUE(user::openX11Display(server.display().c_str()));
    HWND shown = user::CreateWindowExW(0, u"PlayerTestParent", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0,
                                       kWinW, kWinH, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(shown, nullptr);
    const PlayerHandle h = KtrSimplePlayStart(onDriveM("play.avi").c_str(), shown, instance_);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(KtrPlayPlay(h), 1);
    ASSERT_TRUE(pumpUntilState(h, 3));
    pump();
    const std::string png = mediaFolder() + "/x-screen.png";
    const std::string grab =
        "timeout 30 import -display " + server.display() + " -window root -crop 320x240+0+0 '" + png + "'";
    // The X server shows the window once its events are through; the hang guard is generous.
    bool lit = false;
    for (int i = 0; i < 200 && !lit; ++i) {
        pump();
        ASSERT_EQ(std::system(grab.c_str()), 0);
        const std::string mean = runCommand("convert '" + png + "' -format '%[fx:mean]' info:");
        lit = std::atof(mean.c_str()) > 0.05;
        if (!lit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(lit);
    KtrPlayClose(h);
    user::DestroyWindow(shown);
    pump();
    user::closeX11Display();
}

TEST_F(PlayerTest, MoviePlayerSpeedAndBound) {
    ASSERT_FALSE(movClip().empty());
    auto* p = new CQTMoviePlayer(onDriveM("play.mov").c_str());
    EXPECT_EQ(p->GetLength(), 2000);
    EXPECT_EQ(p->SetSpeed(1.5), 1);
    EXPECT_EQ(p->lastRate(), 0x10000);
    EXPECT_EQ(p->SetSpeed(0.5), 1);
    EXPECT_EQ(p->lastRate(), 0x8000);
    EXPECT_EQ(p->SetSpeed(5.01), 0);
    EXPECT_EQ(p->SetBound(500, 500), 0);
    EXPECT_EQ(p->SetBound(500, 2001), 0);
    EXPECT_EQ(p->SetBound(500, 1500), 1);
    delete p;
    // A movie that cannot be opened has no length.
    CQTMoviePlayer missing(u"M:\\nothing.mov");
    EXPECT_EQ(missing.GetLength(), -1);
    EXPECT_EQ(missing.Play(), 0);
}

}  // namespace
}  // namespace medialib::test
