// The playback engine: sound through the ring onto the WAV sink with the callback's pieces, a video
// engine running to its range end and pausing at the range start, and closing a stream under a playing
// engine.
#include "medialib/playback_engine.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "media_files.h"
#include "medialib/surface_helpers.h"
#include "medialib_fixture.h"
#include "platform/audio/pcm_output.h"
#include "platform/com/ptr.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/clock_idle.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"

namespace medialib::test {
namespace {

namespace user = platform::user;
namespace audio = platform::audio;

// 8-bit mono PCM at 8000 bytes a second, handed out in blocks of two seconds.
class ScriptedSoundSource : public CAudioSource {
  public:
    // The bytes run through 1 to 251 and repeat every 251 bytes. That period divides neither the
    // 16000-byte blocks nor the 5000-byte pieces, so a lost, repeated or swapped block changes the
    // bytes the sink records.
    explicit ScriptedSoundSource(int seconds) : CAudioSource(nullptr) {
        pcm.resize(size_t(seconds) * 8000);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<BYTE>(1 + (i * 7) % 251);
        wfxAudio.wFormatTag = 1;
        wfxAudio.nChannels = 1;
        wfxAudio.nSamplesPerSec = 8000;
        wfxAudio.nAvgBytesPerSec = 8000;
        wfxAudio.nBlockAlign = 1;
        wfxAudio.wBitsPerSample = 8;
        llDuration = llRangeEnd = LONGLONG(seconds) * kTimeUnitsPerSecond;
        nMediaType = 1;
    }
    int Open(int, void*) override { return 1; }
    int Close() override { return 1; }
    int InitProperty() override { return 1; }
    // A position becomes a byte offset at 8 bytes a millisecond, rounded down to a whole
    // millisecond: 5,000,000 is 500 ms, or byte 4000. The range end itself is accepted, and when
    // it is the end of the data the next UpdateFrame returns 0.
    int Seek(LONGLONG position) override {
        if (position < 0 || position > llRangeEnd) return 0;
        next_ = size_t(position / kTimeUnitsPerMs * 8);
        llPosition = position;
        return 1;
    }
    // The next block; 0 at the end. The position is the block's end.
    int UpdateFrame(LONGLONG) override {
        if (next_ >= pcm.size()) return 0;
        // The last block may be shorter: 9 seconds are 72000 bytes, handed out as four blocks of
        // 16000 and one of 8000.
        const size_t n = std::min<size_t>(16000, pcm.size() - next_);
        block_.assign(pcm.begin() + next_, pcm.begin() + next_ + n);
        next_ += n;
        llPosition = LONGLONG(next_) * kTimeUnitsPerMs / 8;
        return 1;
    }
    int SetState(int) override { return 1; }
    int SetVolume(int, int) override { return 1; }
    // The caller gets a pointer into block_, not a copy. It holds only until the next UpdateFrame
    // refills the block. Each output may be null.
    int GetAudioData(BYTE** d, DWORD* l, DWORD* a) override {
        if (d) *d = block_.data();
        if (l) *l = static_cast<DWORD>(block_.size());
        if (a) *a = static_cast<DWORD>(block_.size());
        return 1;
    }
    int ReadAudio(LONGLONG, LONGLONG, BYTE**, DWORD*) override { return 0; }
    int GetASampleTimes(LONGLONG*, LONGLONG*, LONGLONG*) override { return 0; }

    std::vector<BYTE> pcm;

  private:
    size_t next_ = 0;
    std::vector<BYTE> block_;
};

// The callback fills this while the test thread polls it. The lists need the mutex; the end count
// is atomic so that waiting for it takes no lock.
struct Heard {
    std::mutex m;
    std::vector<std::pair<unsigned long, long>> pieces;  // length, time
    std::vector<DWORD> ticks;                            // the platform clock at each piece
    std::atomic<int> ended{0};
};

// The address of the Heard object travels through the long user value, which needs a long as wide
// as a pointer. Null data with time -1 announces the end and is counted, not stored as a piece.
int onSound(unsigned char* data, unsigned long length, long timeMs, long user) {
    auto* h = reinterpret_cast<Heard*>(user);
    if (!data && timeMs == -1) {
        ++h->ended;
        return 1;
    }
    std::lock_guard<std::mutex> lock(h->m);
    h->pieces.emplace_back(length, timeMs);
    h->ticks.push_back(platform::win32::GetTickCount());
    return 1;
}

struct Seen {
    std::mutex m;
    std::vector<long> positions;
    std::atomic<int> ended{0};
};

// Here -1 announces the end but is stored among the positions too. The count rises before -1 is in
// the list, so seeing the count alone does not mean the list is complete.
int onPicture(void*, long positionMs, long user) {
    auto* s = reinterpret_cast<Seen*>(user);
    if (positionMs == -1) ++s->ended;
    std::lock_guard<std::mutex> lock(s->m);
    s->positions.push_back(positionMs);
    return 1;
}

// Waits on the platform clock until `done` holds (at most `ms`).
template <typename F>
bool waitFor(F done, int ms) {
    // Sleeping through the platform layer, not the standard library, ties the wait to the same
    // clock the engines use. The condition is tested before each sleep and once more after the
    // last.
    for (int i = 0; i < ms && !done(); ++i) platform::win32::Sleep(1);
    return done();
}

class KinetraEngine : public MedialibTest {
  protected:
    void SetUp() override {
        MedialibTest::SetUp();
        // The static initializer registers the window class once per process, however many tests
        // use this fixture.
        static ATOM atom = [] {
            user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = user::DefWindowProcW;
            wc.lpszClassName = u"EngineTest";
            return user::RegisterClassExW(&wc);
        }();
        (void)atom;
        window_ = user::CreateWindowExW(0, u"EngineTest", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0, 64,
                                        48, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // Engines may still be drawing into the window if a test ended early, so they are stopped
        // before it is destroyed.
        StopAllEngines();
        if (window_) user::DestroyWindow(window_);
        audio::setOutput(audio::OutputKind::Default);
        MedialibTest::TearDown();
    }
    HWND window_ = nullptr;
};

TEST_F(KinetraEngine, SoundPlaysThroughTheRingAndTheCallbackGetsPiecesOf5000) {
    // Both a block size of 0 and one of 9000 must end up as 5000.
    for (unsigned long blockSize : {0ul, 9000ul}) {
        SCOPED_TRACE(blockSize);
        const std::string wav = sandbox_.root() + "/heard-" + std::to_string(blockSize) + ".wav";
        audio::setOutput(audio::OutputKind::Wav, wav);
        auto* source = new ScriptedSoundSource(9);
        const StreamHandle h = add(source);
        Heard heard;
        void* e = KtrAudioPlayStart(h, 0, onSound, blockSize, reinterpret_cast<long>(&heard), 0);
        ASSERT_NE(e, nullptr);
        auto* engine = static_cast<PlaybackEngine*>(e);
        EXPECT_EQ(engine->blockSize(), 5000u);
        // State 2 is paused: a new engine does not play until Resume is called.
        EXPECT_EQ(engine->state(), 2);
        ASSERT_EQ(engine->Resume(), 1);
        ASSERT_TRUE(waitFor([&] { return heard.ended.load() > 0; }, 30000));
        EXPECT_EQ(engine->state(), 2);
        {
            // The first two blocks go to the ring at the start; the callback gets the rest in pieces.
            std::lock_guard<std::mutex> lock(heard.m);
            std::vector<unsigned long> lengths;
            for (auto& p : heard.pieces) lengths.push_back(p.first);
            // Of the 72000 bytes, the first two blocks (32000) go to the ring without a callback.
            // The other 40000 arrive as two blocks of 16000, each cut into 5000, 5000, 5000 and
            // 1000, and a last block of 8000, cut into 5000 and 3000.
            EXPECT_EQ(lengths, (std::vector<unsigned long>{5000, 5000, 5000, 1000, 5000, 5000, 5000, 1000,
                                                           5000, 3000}));
            // One refill of the ring every two seconds of the clock (a block's pieces go at once).
            std::vector<DWORD> refills;
            // Pieces of one block carry the same time, so a change of time marks the next refill.
            // Three blocks reach the callback, hence three refills.
            for (size_t i = 0; i < heard.pieces.size(); ++i)
                if (i == 0 || heard.pieces[i].second != heard.pieces[i - 1].second)
                    refills.push_back(heard.ticks[i]);
            ASSERT_EQ(refills.size(), 3u);
            for (size_t i = 1; i < refills.size(); ++i)
                EXPECT_NEAR(double(refills[i] - refills[i - 1]), 2000, 50);
        }
        // The first stop ends the engine, so a second one with the same pointer finds nothing to
        // stop and returns 0.
        EXPECT_EQ(KtrPlayEngineStop(e), 1);
        EXPECT_EQ(KtrPlayEngineStop(e), 0);
        // The bytes are copied out first, because closing the stream destroys the source.
        const std::vector<BYTE> pcm = source->pcm;
        KtrCloseStream(h);
        // What the sink heard: the whole PCM from the start, then silence only.
        const std::string got = Sandbox::read(wav);
        // The sound data follows a 44-byte WAV header.
        ASSERT_GE(got.size(), 44 + pcm.size());
        EXPECT_TRUE(got.compare(44, pcm.size(), std::string(pcm.begin(), pcm.end())) == 0);
        // Silence in unsigned 8-bit PCM is the middle value 0x80, not 0.
        EXPECT_EQ(got.find_first_not_of('\x80', 44 + pcm.size()), std::string::npos);
    }
}

TEST_F(KinetraEngine, VideoEngineAtTheRangeEndCallsBackMinusOneAndPausesAtTheRangeStart) {
    auto* source = new ScriptedVideoSource(32, 24, 10.0, 10'000'000);
    // The clip is 1 second at 10 frames per second, and its range starts at 300 ms.
    source->llRangeStart = 3'000'000;
    const StreamHandle h = add(source);
    Seen seen;
    void* e = KtrVideoPlayStart(h, window_, nullptr, 500, 1, onPicture, reinterpret_cast<long>(&seen), 0);
    ASSERT_NE(e, nullptr);
    auto* engine = static_cast<PlaybackEngine*>(e);
    EXPECT_EQ(engine->state(), 2);
    // The start time of 500 ms counts from the beginning of the stream, not from the range start,
    // which would have given 8,000,000.
    EXPECT_EQ(source->llPosition, 5'000'000);
    ASSERT_EQ(engine->Resume(), 1);
    ASSERT_TRUE(waitFor([&] { return seen.ended.load() > 0; }, 30000));
    // The end callback can arrive before the engine has gone back to the range start, so the
    // position and picture are read only once it reports itself paused.
    ASSERT_TRUE(waitFor([&] { return engine->state() == 2; }, 1000));
    EXPECT_EQ(source->llPosition, 3'000'000);
    platform::com::Ptr<IDirectDrawSurface> s;
    ASSERT_EQ(source->GetCurSurface(s.put()), 1);
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr), 0);
    // At 100 ms a frame, 300 ms is frame 3, and the scripted picture carries that number in its
    // first byte.
    EXPECT_EQ(static_cast<const uint8_t*>(d.lpSurface)[0], 3);  // the picture of 300 ms
    s->Unlock(nullptr);
    s.reset();
    std::lock_guard<std::mutex> lock(seen.m);
    EXPECT_EQ(seen.positions.back(), -1);
}

TEST_F(KinetraEngine, ClosingTheStreamStopsItsPlayingEngines) {
    int destroyed = 0;
    // An hour in units of 100 ns, so neither engine comes near its range end during the test.
    const LONGLONG hour = 36'000'000'000;
    auto* first = new ScriptedVideoSource(32, 24, 25.0, hour, &destroyed);
    auto* second = new ScriptedVideoSource(32, 24, 25.0, hour, &destroyed);
    const StreamHandle h1 = add(first), h2 = add(second);
    Seen seen;
    auto* a = static_cast<PlaybackEngine*>(
        KtrVideoPlayStart(h1, window_, nullptr, 0, 1, onPicture, reinterpret_cast<long>(&seen), 0));
    auto* b = static_cast<PlaybackEngine*>(
        KtrVideoPlayStart(h2, window_, nullptr, 0, 1, onPicture, reinterpret_cast<long>(&seen), 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->Resume(), 1);
    ASSERT_EQ(b->Resume(), 1);
    // Both engines report into the same list, so this waits for more than 20 pictures from the two
    // together, and reads the size under the lock their callbacks take.
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(seen.m);
            return seen.positions.size() > 20;
        },
        30000));
    EXPECT_EQ(b->Pause(), 1);
    EXPECT_EQ(a->Pause(), 1);
    EXPECT_EQ(a->state(), 2);
    EXPECT_EQ(b->state(), 2);
    // Closing a stream while its engine plays stops the thread before the source goes.
    ASSERT_EQ(a->Resume(), 1);
    EXPECT_EQ(KtrCloseStream(h1), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(KtrPlayEngineStop(a), 0);  // already stopped and freed with its stream
    EXPECT_EQ(KtrPlayEngineStop(b), 1);
    EXPECT_EQ(KtrCloseStream(h2), 1);
    EXPECT_EQ(destroyed, 2);
    // Neither a handle whose stream is closed nor the handle 0 can start an engine.
    EXPECT_EQ(KtrVideoPlayStart(h1, window_, nullptr, 0, 1, nullptr, 0, 0), nullptr);
    EXPECT_EQ(KtrAudioPlayStart(0, 0, nullptr, 0, 0, 0), nullptr);
}

// A scripted source that notes when two threads use it at once (each call takes a little real time).
class WatchedVideoSource : public ScriptedVideoSource {
  public:
    using ScriptedVideoSource::ScriptedVideoSource;
    int Open(int mode, void* arg) override {
        Inside in(*this);
        return ScriptedVideoSource::Open(mode, arg);
    }
    int Seek(LONGLONG position) override {
        Inside in(*this);
        return ScriptedVideoSource::Seek(position);
    }
    int UpdateFrame(LONGLONG at) override {
        Inside in(*this);
        return ScriptedVideoSource::UpdateFrame(at);
    }
    std::atomic<int> overlaps{0};

  private:
    // Marks a call in progress for as long as it lives. fetch_add returns the count before the
    // increment, so anything but 0 means another call is already inside. The wait of 100
    // microseconds uses the real clock and widens the moment in which an overlap can be caught. It
    // counts calls, not threads, so a nested call on the same thread would be counted as well.
    struct Inside {
        explicit Inside(WatchedVideoSource& s) : s_(s) {
            if (s_.inside_.fetch_add(1) != 0) ++s_.overlaps;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
            while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
        }
        ~Inside() { --s_.inside_; }
        WatchedVideoSource& s_;
    };
    std::atomic<int> inside_{0};
};

// Two callers pausing their own engines at the same moment, again and again, also at the range end:
// both finish, and no source is ever used by its play thread and its caller at once.
TEST_F(KinetraEngine, TwoVideoEnginesPausingAtOnceBothFinish) {
    // At 50 frames per second these are 20 and 30 frames, short enough for the engines to reach
    // their ends while the rounds go on, and at different times.
    WatchedVideoSource* sources[2] = {new WatchedVideoSource(16, 12, 50.0, 4'000'000),
                                      new WatchedVideoSource(16, 12, 50.0, 6'000'000)};
    PlaybackEngine* engines[2] = {};
    Seen seen[2];
    StreamHandle handles[2] = {};
    for (int i = 0; i < 2; ++i) {
        handles[i] = add(sources[i]);
        engines[i] = static_cast<PlaybackEngine*>(KtrVideoPlayStart(
            handles[i], window_, nullptr, 0, 1, onPicture, reinterpret_cast<long>(&seen[i]), 0));
        ASSERT_NE(engines[i], nullptr);
    }
    // The callers are platform threads, so that the virtual clock counts them as the kernel does.
    struct Caller {
        PlaybackEngine* engine;
        std::atomic<int>* ready;
        std::atomic<int>* paused;
        static DWORD run(void* arg) {
            auto* c = static_cast<Caller*>(arg);
            // The ready count is never reset: each caller adds one per round and waits for 2 *
            // (round + 1), so round 0 waits for 2 and round 1 for 4. Neither caller can get a
            // round ahead of the other.
            for (int round = 0; round < 40; ++round) {
                c->engine->Resume();
                // Meet the other caller, then pause together.
                ++*c->ready;
                {
                    platform::win32::ClockIdleScope idle;  // the other caller may need the clock
                    while (c->ready->load() < 2 * (round + 1)) std::this_thread::yield();
                }
                // The delay runs through 0, 200, 400, 600 and 800 yields, so that the pauses meet
                // the play threads at varying points.
                for (int spin = 0; spin < 200 * (round % 5); ++spin) std::this_thread::yield();
                if (c->engine->Pause() == 1) ++*c->paused;
            }
            return 0;
        }
    };
    std::atomic<int> ready{0}, paused{0};
    Caller callers[2] = {{engines[0], &ready, &paused}, {engines[1], &ready, &paused}};
    HANDLE threads[2] = {platform::win32::CreateThread(nullptr, 0, Caller::run, &callers[0], 0, nullptr),
                         platform::win32::CreateThread(nullptr, 0, Caller::run, &callers[1], 0, nullptr)};
    for (HANDLE t : threads) {
        ASSERT_NE(t, nullptr);
        // The threads use the callers and counters on this stack frame, so both must have finished
        // before the results are read.
        EXPECT_EQ(platform::win32::WaitForSingleObject(t, platform::win32::INFINITE),
                  platform::win32::WAIT_OBJECT_0);
        platform::win32::CloseHandle(t);
    }
    // Two callers with 40 rounds each make 80, so every single Pause must have returned 1.
    EXPECT_EQ(paused.load(), 80);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(engines[i]->state(), 2);
        // The overlap count is read before the close, which destroys the source.
        EXPECT_EQ(sources[i]->overlaps.load(), 0);
        EXPECT_EQ(KtrCloseStream(handles[i]), 1);
    }
}

// A clip played to its range end: the window shows the range's first picture again, as ffmpeg decodes it.
TEST_F(KinetraEngine, AClipPlayedToItsEndShowsItsFirstPictureAgain) {
    KV_NEED(haveFfmpeg()) << "ffmpeg makes the clip";
    const std::string path = makeMedia("engine.avi", testsrc(1.0, 64, 48) + "-c:v mjpeg -q:v 2");
    ASSERT_FALSE(path.empty());
    const auto frames = referenceFrames(path, 64, 48);
    ASSERT_EQ(frames.size(), 25u);
    // Maps drive M to the folder of the generated clip, so the library can open it by a drive
    // path.
    platform::win32::setDriveRoot(u'M', mediaFolder());
    const StreamHandle h = KtrCreateStream(onDriveM("engine.avi").c_str());
    ASSERT_NE(h, 0u);
    // The window's first paint (its background) before the pictures.
    user::MSG m;
    while (user::PeekMessageW(&m, nullptr, 0, 0, user::PM_REMOVE)) user::DispatchMessageW(&m);
    (void)user::windowSurface(window_);
    Seen seen;
    RECT area{0, 0, 64, 48};
    auto* engine = static_cast<PlaybackEngine*>(
        KtrVideoPlayStart(h, window_, &area, 0, 1, onPicture, reinterpret_cast<long>(&seen), 0));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Resume(), 1);
    ASSERT_TRUE(waitFor([&] { return seen.ended.load() > 0; }, 30000));
    // As with the scripted clip, the end callback alone is too early; the first picture is looked
    // for once the engine has paused.
    ASSERT_TRUE(waitFor([&] { return engine->state() == 2; }, 1000));
    const platform::gdi::Surface* s = user::windowSurface(window_);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> got;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // The low byte is blue, then green and red, which gives the byte order of the
            // reference frames.
            const uint32_t p = s->pixel(x, y);
            got.insert(got.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
    EXPECT_GT(psnr(got, frames.front().bgr), 35.0);
    // The first check allows for small decoding differences. This one makes sure that the window
    // does not simply still hold the last picture, which must match less well than the first.
    EXPECT_LT(psnr(got, frames.back().bgr), psnr(got, frames.front().bgr));
    EXPECT_EQ(KtrCloseStream(h), 1);
}

}  // namespace
}  // namespace medialib::test
