// Playback of rendered files: the picture in the owner window against ffmpeg's own decode, seeking to
// a frame while paused, and the completion event posted to a window.
#include "media_fixture.h"
#include "platform/com/ptr.h"
#include "platform/kernel/clock.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::dshow::test {
namespace {

// The test window, the clips and the reference frames share this size, so pictures are compared
// pixel for pixel with no scaling between them.
constexpr int kWidth = 160, kHeight = 120;

class PlaybackTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so this one has to stop
        // by itself.
        if (IsSkipped()) return;
        // Virtual time: the renderers wait for their samples on the graph clock, which jumps ahead.
        kernel::setClockMode(kernel::ClockMode::Automatic);
        // The static initialiser runs once per process, so the window class is registered a single
        // time however many tests use the fixture.
        static ATOM atom = [] {
            user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = user::DefWindowProcW;
            wc.lpszClassName = u"MediaTestWindow";
            return user::RegisterClassExW(&wc);
        }();
        (void)atom;
        // A popup has no caption or border, so its client area is the full 160 by 120 and window
        // pixel (0, 0) is picture pixel (0, 0).
        window_ = user::CreateWindowExW(0, u"MediaTestWindow", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0,
                                        kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        user::UpdateWindow(window_);
    }
    void TearDown() override {
        // The handle is still null when SetUp was skipped or failed early.
        if (window_) user::DestroyWindow(window_);
        user::MSG m;
        // The message queue belongs to the thread and not to the window, so it is emptied here; a
        // message left over from one test could otherwise be read by the next.
        while (user::PeekMessageW(&m, nullptr, 0, 0, user::PM_REMOVE)) {
        }
        MediaTest::TearDown();
    }

    // A graph for the file whose video draws into the test window.
    IGraphBuilder* open(const std::string& path) {
        // The caller takes over the returned reference, which is why the tests adopt it. The
        // checks below are EXPECT and not ASSERT because an ASSERT cannot return from a function
        // that gives back a value.
        IGraphBuilder* g = newGraph();
        // Failure codes are negative, so this also accepts the positive partial successes such as
        // VFW_S_VIDEO_NOT_RENDERED.
        EXPECT_GE(g->RenderFile(base::toUtf16(path).c_str(), nullptr), S_OK);
        auto video = platform::com::Ptr<IVideoWindow>::adopt(as<IVideoWindow>(g, IID_IVideoWindow));
        EXPECT_EQ(video->put_Owner(reinterpret_cast<OAHWND>(window_)), S_OK);
        // The video fills the client area at its own size, as the pixel comparisons need.
        EXPECT_EQ(video->SetWindowPosition(0, 0, kWidth, kHeight), S_OK);
        return g;
    }

    HWND window_ = nullptr;
};

// Two seconds with a sound track, so a graph for this file has two renderers to finish. The
// pictures come ten to the second, 20 in all, and MJPEG codes each of them on its own.
std::string aviMjpeg() {
    return media("mjpeg.avi", lavfi(2, true) + "-c:v mjpeg -q:v 3 -c:a pcm_s16le");
}
// Two seconds without sound: the video renderer alone decides when the graph completes.
std::string aviMpeg4() {
    // Key frames every 8 pictures, so a seek decodes from an earlier one.
    return media("mpeg4-gop.avi", lavfi(2, false) + "-c:v mpeg4 -q:v 2 -g 8 -vtag XVID");
}

// The window gets each picture converted band by band from the decoder's pixels (formats 4:2:0, 4:2:2
// and 4:4:4) or whole (Cinepak's RGB): either way the bytes GetCurrentImage hands out.
TEST_F(PlaybackTest, TheWindowShowsTheLastDecodedPicture) {
    // Each file gets a graph of its own, drawing into the same window.
    for (const std::string& path :
         {aviMjpeg(), aviMpeg4(),
          media("clip-25.mpg", lavfi(2, false, 160, 120, 25) + "-c:v mpeg1video -q:v 2 -f mpeg"),
          media("mjpeg420.avi", lavfi(2, false) + "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p"),
          media("mjpeg422.avi", lavfi(2, false) + "-c:v mjpeg -q:v 3 -pix_fmt yuvj422p"),
          media("cinepak.avi", lavfi(2, false) + "-c:v cinepak")}) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty());
        auto frames = referenceFrames(path, kWidth, kHeight);
        ASSERT_FALSE(frames.empty());
        // Adopting takes the reference open() returned without adding another, so the graph is
        // released at the end of each turn.
        auto g = platform::com::Ptr<IGraphBuilder>::adopt(open(path));
        auto control =
            platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
        auto events = platform::com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        // The picture may be read only after completion, when the last frame has reached the
        // window.
        ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
        const gdi::Surface* shown = user::windowSurface(window_);
        ASSERT_NE(shown, nullptr);
        const auto& last = frames.back();
        // The top byte of a window pixel is masked off, so only the colour counts. The reference
        // frames are stored with the top row first.
        double db = psnr(
            kWidth, kHeight, [&](int x, int y) { return shown->pixel(x, y) & 0xFFFFFF; },
            [&](int x, int y) { return topDown(last, kWidth, x, y); });
        // With a peak of 255, 40 dB is a mean squared error of about 6.5: close to the reference,
        // with room for another decoder's rounding.
        EXPECT_GT(db, 40.0);
        auto basic = platform::com::Ptr<IBasicVideo>::adopt(as<IBasicVideo>(g.get(), IID_IBasicVideo));
        LONG size = 0;
        // The first call, without a buffer, only asks for the size; the second one fills the
        // buffer.
        ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
        // The byte count is rounded up to whole LONGs, which also aligns the buffer for the
        // header. A 160 by 120 picture takes 40 + 76800 = 76840 bytes, or 19210 LONGs.
        std::vector<LONG> image(static_cast<size_t>(size + 3) / 4);
        ASSERT_EQ(basic->GetCurrentImage(&size, image.data()), S_OK);
        // The pixels start after the 40-byte BITMAPINFOHEADER, with the bottom row first.
        const auto* dib = reinterpret_cast<const uint8_t*>(image.data()) + 40;
        // Here the match must be exact, unlike the PSNR above: the window and GetCurrentImage show
        // the same decoded picture, so one differing pixel is a failure.
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                differing +=
                    (shown->pixel(x, y) & 0xFFFFFF) != (bottomUp(dib, kWidth, kHeight, x, y) & 0xFFFFFF);
        EXPECT_EQ(differing, 0);
        // The graph is stopped while its interfaces are still held; they are released as the turn
        // ends.
        control->Stop();
    }
}

TEST_F(PlaybackTest, APausedSeekLandsOnTheFrameAsked) {
    std::string path = aviMpeg4();
    ASSERT_FALSE(path.empty());
    auto frames = referenceFrames(path, kWidth, kHeight);
    // Two seconds at ten pictures a second. The loop below uses frame numbers up to 19 as indexes,
    // so a different count must end the test here.
    ASSERT_EQ(frames.size(), 20u);
    auto g = platform::com::Ptr<IGraphBuilder>::adopt(open(path));
    auto control = platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    auto seeking = platform::com::Ptr<IMediaSeeking>::adopt(as<IMediaSeeking>(g.get(), IID_IMediaSeeking));
    auto basic = platform::com::Ptr<IBasicVideo>::adopt(as<IBasicVideo>(g.get(), IID_IBasicVideo));
    LONG w = 0, h = 0;
    ASSERT_EQ(basic->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    double perFrame = 0;
    EXPECT_EQ(basic->get_AvgTimePerFrame(&perFrame), S_OK);
    // The value is in seconds, and 0.1 is what makes one frame 1000000 units in the seeks below.
    EXPECT_NEAR(perFrame, 0.1, 1e-9);

    // Paused, the renderer holds one picture without playing on, so the image read after each seek
    // is the one sought.
    ASSERT_EQ(control->Pause(), S_OK);
    // The order covers a seek forward, two backward, the first frame and the last. With a key
    // frame every 8 pictures, frame 13 has to be decoded from frame 8 onward and frame 5 from
    // frame 0.
    for (int frame : {13, 5, 0, 19}) {
        SCOPED_TRACE(frame);
        // Positions are in 100 ns units: frame 13 starts at 13000000, which is 1.3 s.
        LONGLONG at = frame * 1000000LL;
        ASSERT_EQ(
            seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
        OAFilterState state;
        // The seek leaves the graph to preroll again. GetState waits up to 30 s for that and
        // returns S_OK only when the pause is complete; an image read earlier could still be the
        // previous one.
        ASSERT_EQ(control->GetState(30000, &state), S_OK);
        EXPECT_EQ(state, State_Paused);
        // Starting from -1 keeps a call that stores nothing from passing for frame 0, whose
        // position is 0.
        LONGLONG now = -1;
        seeking->GetCurrentPosition(&now);
        EXPECT_EQ(now, at);
        LONG size = 0;
        ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
        std::vector<LONG> image(static_cast<size_t>(size + 3) / 4);
        ASSERT_EQ(basic->GetCurrentImage(&size, image.data()), S_OK);
        const auto* dib = reinterpret_cast<const uint8_t*>(image.data()) + 40;
        // The two pictures are stored in opposite row order, so each side has its own accessor and
        // both are asked for the same top-down (x, y).
        double db = psnr(
            kWidth, kHeight, [&](int x, int y) { return bottomUp(dib, kWidth, kHeight, x, y); },
            [&](int x, int y) { return topDown(frames[static_cast<size_t>(frame)], kWidth, x, y); });
        EXPECT_GT(db, 40.0);
        // The neighbouring frame differs (the test pattern's counter moves), so the match is the frame's own.
        if (frame > 0) {
            // Frame 0 has no predecessor to compare with. For the others, a picture one frame
            // early would score higher against this neighbour than against its own reference.
            double other = psnr(
                kWidth, kHeight, [&](int x, int y) { return bottomUp(dib, kWidth, kHeight, x, y); },
                [&](int x, int y) { return topDown(frames[static_cast<size_t>(frame - 1)], kWidth, x, y); });
            EXPECT_LT(other, db);
        }
    }
    control->Stop();
}

TEST_F(PlaybackTest, TheEndOfTheStreamIsPostedToTheNotifyWindow) {
    std::string path = aviMjpeg();
    ASSERT_FALSE(path.empty());
    auto g = platform::com::Ptr<IGraphBuilder>::adopt(open(path));
    auto control = platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    auto events = platform::com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
    // The graph will post message 0x401, which is WM_USER + 1, and hand back 7 as its lParam.
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window_), 0x401, 7), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // With a timeout of 0 the call does not wait, and E_ABORT says the queue is empty: merely
    // building the graph must leave no event behind.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    user::MSG m{};
    // The filter takes only the notification, so other messages waiting for the window cannot be
    // mistaken for it.
    ASSERT_TRUE(user::PeekMessageW(&m, window_, 0x401, 0x401, user::PM_REMOVE));
    EXPECT_EQ(m.lParam, 7);
    // One completion for the graph, though two renderers finished.
    EXPECT_FALSE(user::PeekMessageW(&m, window_, 0x401, 0x401, user::PM_REMOVE));
    // Waiting for completion has not taken the event out of the queue: it is still here to be
    // read, once, and the next call finds nothing.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // Seeking back and running again completes again.
    LONGLONG zero = 0;
    auto seeking = platform::com::Ptr<IMediaSeeking>::adopt(as<IMediaSeeking>(g.get(), IID_IMediaSeeking));
    // The graph was not stopped after its first completion, so the seek alone sets the streams
    // going again and no second Run is needed.
    ASSERT_EQ(seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    control->Stop();
}

// Each stream of the file has its own streaming thread: paused, the picture and the sound both preroll
// (one renderer holding its first sample does not hold the other), and a paused seek shows its frame.
TEST_F(PlaybackTest, APausedClipWithSoundPrerollsBothStreamsAndSeeksToTheFrame) {
    std::string path = aviMjpeg();
    ASSERT_FALSE(path.empty());
    auto frames = referenceFrames(path, kWidth, kHeight);
    // The frame numbers below index this list, so its length is settled first.
    ASSERT_EQ(frames.size(), 20u);
    auto g = platform::com::Ptr<IGraphBuilder>::adopt(open(path));
    auto control = platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    auto seeking = platform::com::Ptr<IMediaSeeking>::adopt(as<IMediaSeeking>(g.get(), IID_IMediaSeeking));
    auto basic = platform::com::Ptr<IBasicVideo>::adopt(as<IBasicVideo>(g.get(), IID_IBasicVideo));
    // The sound renderer is fetched by its name in the graph so that its own state can be asked,
    // apart from the graph's.
    platform::com::Ptr<IBaseFilter> sound;
    ASSERT_EQ(g->FindFilterByName(u"Default DirectSound Device", sound.put()), S_OK);
    ASSERT_EQ(control->Pause(), S_OK);
    OAFilterState state;
    ASSERT_EQ(control->GetState(30000, &state), S_OK);  // the wait is a hang guard
    for (int frame : {13, 5, 17}) {
        SCOPED_TRACE(frame);
        // One frame is 0.1 s, or 1000000 units, so frame 17 lies at 1.7 s.
        LONGLONG at = frame * 1000000LL;
        ASSERT_EQ(
            seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
        // Without this wait the picture read below could be the one from before the seek.
        ASSERT_EQ(control->GetState(30000, &state), S_OK);
        FILTER_STATE soundState;
        // A timeout of 0 allows no further waiting: once the graph reports its pause complete, the
        // sound renderer must already hold its sample too. A renderer still prerolling would give
        // an intermediate state and not S_OK.
        EXPECT_EQ(sound->GetState(0, &soundState), S_OK);
        EXPECT_EQ(soundState, State_Paused);
        LONG size = 0;
        ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
        std::vector<LONG> image(static_cast<size_t>(size + 3) / 4);
        ASSERT_EQ(basic->GetCurrentImage(&size, image.data()), S_OK);
        const auto* dib = reinterpret_cast<const uint8_t*>(image.data()) + 40;
        double db = psnr(
            kWidth, kHeight, [&](int x, int y) { return bottomUp(dib, kWidth, kHeight, x, y); },
            [&](int x, int y) { return topDown(frames[static_cast<size_t>(frame)], kWidth, x, y); });
        // The bound is looser than the 40 dB used elsewhere: 35 dB is a mean squared error of
        // about 20.
        EXPECT_GT(db, 35.0);
    }
    control->Stop();
}

// Sound plays on the graph's clock too: the reported position follows the clock (within a frame) while
// a clip with sound runs, and a sound-only file completes when its last sample has played.
TEST_F(PlaybackTest, TheSoundKeepsToTheClockAndThePositionFollowsIt) {
    std::string clip = aviMjpeg();
    std::string wave = media("sine-2s.wav", "-f lavfi -i sine=frequency=440:duration=2:sample_rate=22050");
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(wave.empty());
    {
        // In manual mode the clock moves only when the test advances it, so the position expected
        // after each step is known.
        kernel::setClockMode(kernel::ClockMode::Manual);
        auto g = platform::com::Ptr<IGraphBuilder>::adopt(open(clip));
        auto control =
            platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
        auto seeking =
            platform::com::Ptr<IMediaSeeking>::adopt(as<IMediaSeeking>(g.get(), IID_IMediaSeeking));
        ASSERT_EQ(control->Run(), S_OK);
        // Fifteen steps of 100 ms reach 1.5 s, short of the clip's 2 s, so the end of the stream
        // never interferes.
        for (int step = 1; step <= 15; ++step) {
            kernel::advance(100 * kernel::kTicksPerMillisecond);
            LONGLONG now = -1;
            ASSERT_EQ(seeking->GetCurrentPosition(&now), S_OK);
            // The position is in 100 ns units, and the tolerance is one picture: after 300 ms it
            // must lie between 2000000 and 4000000.
            EXPECT_NEAR(static_cast<double>(now), step * 1e6, 1e6) << "after " << step * 100 << " ms";
        }
        control->Stop();
        // The graph and its interfaces are let go before the clock mode changes, so the graph made
        // for the manual clock is not carried over to the automatic one.
        seeking.reset();
        control.reset();
        g.reset();
        kernel::setClockMode(kernel::ClockMode::Automatic);
    }
    // A plain graph and not open(): this file has no picture to place in the window.
    auto g = platform::com::Ptr<IGraphBuilder>::adopt(newGraph());
    ASSERT_GE(g->RenderFile(base::toUtf16(wave).c_str(), nullptr), S_OK);
    auto control = platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    auto events = platform::com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
    // The start is taken from the virtual clock just before Run, so the difference below is played
    // time and does not depend on the speed of the machine.
    const LONGLONG start = kernel::now();
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_NEAR(static_cast<double>(kernel::now() - start) / kernel::kTicksPerSecond, 2.0, 0.1);
    control->Stop();
}

// The video renderer plays each picture at its time on the graph's clock, divided by the rate: on the
// virtual clock the run lasts the stream's length over the rate, to the frame.
TEST_F(PlaybackTest, PicturesWaitForTheirTimeOnTheGraphClockAtTheRate) {
    std::string path = aviMpeg4();
    ASSERT_FALSE(path.empty());
    // Each rate gets a new graph, so no position or rate is left over from the turn before.
    for (double rate : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(rate);
        auto g = platform::com::Ptr<IGraphBuilder>::adopt(open(path));
        auto control =
            platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
        auto events = platform::com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
        auto seeking =
            platform::com::Ptr<IMediaSeeking>::adopt(as<IMediaSeeking>(g.get(), IID_IMediaSeeking));
        platform::com::Ptr<IBaseFilter> renderer;
        ASSERT_EQ(g->FindFilterByName(u"Video Renderer", renderer.put()), S_OK);
        platform::com::Ptr<IReferenceClock> clock;
        // The renderer must already have a clock before the graph runs.
        ASSERT_EQ(renderer->GetSyncSource(clock.put()), S_OK);
        ASSERT_NE(clock.get(), nullptr);
        REFERENCE_TIME t = 0;
        ASSERT_EQ(clock->GetTime(&t), S_OK);
        // Exact equality shows that the graph clock is the virtual clock itself, in the same
        // units, so the run can be timed with kernel::now().
        EXPECT_EQ(t, kernel::now());

        // The rate is set before Run so that it holds from the first picture.
        ASSERT_EQ(seeking->SetRate(rate), S_OK);
        const LONGLONG start = kernel::now();
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
        const double played = static_cast<double>(kernel::now() - start) / kernel::kTicksPerSecond;
        // 20 pictures, the last at 1.9 s.
        EXPECT_NEAR(played, 1.9 / rate, 0.1 / rate);
        control->Stop();
    }
}

// The video window through the graph: one side of the position at a time, and hidden it draws nothing.
TEST_F(PlaybackTest, TheVideoWindowTakesItsSidesAndHides) {
    std::string path = aviMpeg4();
    ASSERT_FALSE(path.empty());
    auto g = platform::com::Ptr<IGraphBuilder>::adopt(open(path));
    auto video = platform::com::Ptr<IVideoWindow>::adopt(as<IVideoWindow>(g.get(), IID_IVideoWindow));
    // All four values are set at once, then the width and the height alone. The left and top sides
    // must still read 10 and 20 afterwards.
    ASSERT_EQ(video->SetWindowPosition(10, 20, 30, 40), S_OK);
    ASSERT_EQ(video->put_Width(kWidth / 2), S_OK);
    ASSERT_EQ(video->put_Height(kHeight / 2), S_OK);
    // The refused width must also change nothing: the reads below still expect 80.
    EXPECT_EQ(video->put_Width(-1), E_INVALIDARG);
    LONG l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(video->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(t, 20);
    EXPECT_EQ(w, kWidth / 2);
    EXPECT_EQ(h, kHeight / 2);
    ASSERT_EQ(video->get_Width(&w), S_OK);
    ASSERT_EQ(video->get_Height(&h), S_OK);
    EXPECT_EQ(w, kWidth / 2);
    EXPECT_EQ(h, kHeight / 2);

    // Hidden: the window keeps what it had (black) while the graph plays.
    ASSERT_EQ(video->put_Visible(OAFALSE), S_OK);
    auto control = platform::com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    auto events = platform::com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // Hiding the window does not hold up the graph, which still has to reach its end.
    ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    const gdi::Surface* shown = user::windowSurface(window_);
    ASSERT_NE(shown, nullptr);
    // The whole window is searched, not just the rectangle set above, and the search stops at the
    // first pixel that is not black.
    bool drawn = false;
    for (int y = 0; y < kHeight && !drawn; ++y)
        for (int x = 0; x < kWidth && !drawn; ++x) drawn = (shown->pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_FALSE(drawn);
    control->Stop();
}

}  // namespace
}  // namespace platform::dshow::test
