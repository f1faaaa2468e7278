// The push stream and wave output on the clock-paced sinks: bytes played in order, exactly, as clock
// time passes; blocks marked done and called back in order.
#include <atomic>
#include <mutex>
#include <numeric>

#include "audio_fixture.h"
#include "platform/audio/mmsystem.h"

namespace platform::audio::test {
namespace {

// Checks PcmStream and the waveOut calls against sinks that consume bytes only as the platform
// clock moves. The clock is stepped by hand with advanceMs, except in the drain test, so byte
// counts can be exact. Ramps give neighbouring bytes different values, and comparing them with the
// WAV file left by the sink shows a lost, repeated or misplaced byte. Streams and handles are
// closed before their file is read, since the WAV header gets its final sizes on close.
const PcmFormat kMono8{1000, 1, 8};  // a byte a millisecond

std::vector<uint8_t> ramp(size_t n, uint8_t from) {
    std::vector<uint8_t> v(n);
    // The values wrap from 255 to 0, so a ramp may be longer than 256 bytes.
    std::iota(v.begin(), v.end(), from);
    return v;
}

using PcmStreamTest = AudioTest;

TEST_F(PcmStreamTest, PlaysWhatIsWrittenInOrderAsTheClockRuns) {
    auto s = PcmStream::open(PcmFormat{1000, 2, 16});  // 4 bytes a millisecond
    ASSERT_NE(s, nullptr);
    auto a = ramp(401, 0);  // 100 frames and one byte of the next
    s->write(a.data(), a.size());
    // The odd byte is held back until its frame is complete: 401 bytes written count as 400
    // queued.
    EXPECT_EQ(s->bytesQueued(), 400u);
    advanceMs(50);
    EXPECT_EQ(s->bytesPlayed(), 0u);  // paused until started
    s->start();
    advanceMs(60);
    EXPECT_EQ(s->bytesPlayed(), 240u);
    auto b = ramp(3, 0xA1);  // completes the frame
    s->write(b.data(), b.size());
    // Here 404 - 240 = 164 bytes are left, which last 41 of the 100 milliseconds.
    advanceMs(100);  // plays the rest, then runs dry
    EXPECT_EQ(s->bytesPlayed(), 404u);
    EXPECT_EQ(s->bytesQueued(), 0u);
    auto c = ramp(8, 0xF0);
    s->write(c.data(), c.size());
    // No clock time passes between the write and the pause, so both frames are still queued 100
    // milliseconds later.
    s->pause();
    advanceMs(100);
    EXPECT_EQ(s->bytesQueued(), 8u);
    s->flush();
    EXPECT_EQ(s->bytesQueued(), 0u);
    s.reset();
    // Neither silence for the dry spell nor the eight flushed bytes may appear in the file.
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(wavData(wav(), PcmFormat{1000, 2, 16}), expected);
}

TEST_F(PcmStreamTest, DrainWaitsOnTheClockAndRefusesBadFormats) {
    // drain blocks this thread, which therefore cannot call advanceMs, so the clock has to run by
    // itself.
    kernel::setClockMode(kernel::ClockMode::Automatic);
    auto s = PcmStream::open(kMono8);
    ASSERT_NE(s, nullptr);
    auto a = ramp(250, 0);
    s->write(a.data(), a.size());
    s->start();
    DWORD t0 = timeGetTime();
    s->drain();
    EXPECT_EQ(s->bytesPlayed(), 250u);
    EXPECT_GE(timeGetTime() - t0, 250u);
    EXPECT_EQ(PcmStream::open(PcmFormat{1000, 1, 12}), nullptr);
    EXPECT_EQ(PcmStream::open(PcmFormat{0, 1, 16}), nullptr);
}

struct Done {
    // Guards calls, because blocks are reported from the timer's DPC as well as from the calling
    // thread.
    std::mutex m;
    std::vector<std::pair<UINT, WAVEHDR*>> calls;
};

void CALLBACK_proc(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    // The instance value given to waveOutOpen carries the address of the test's Done record. For
    // WOM_OPEN the header pointer comes out null.
    auto* d = reinterpret_cast<Done*>(instance);
    std::lock_guard lock(d->m);
    d->calls.emplace_back(msg, reinterpret_cast<WAVEHDR*>(p1));
}

WAVEFORMATEX wfOf(const PcmFormat& f) {
    // waveOutOpen rejects a byte rate that differs from the one it works out, so both come from
    // the same PcmFormat.
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, f.channels, f.sampleRate, f.bytesPerSecond(), WORD(f.frameBytes()),
                    f.bitsPerSample, 0};
    return wf;
}

WAVEHDR header(std::vector<uint8_t>& data) {
    WAVEHDR h{};
    // The header only points at the data, so the vector must stay alive and unresized until the
    // block is done.
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = DWORD(data.size());
    return h;
}

using WaveOutTest = AudioTest;

TEST_F(WaveOutTest, BlocksPlayInOrderAndAreCalledBackWhenDone) {
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    WAVEFORMATEX wf = wfOf(kMono8);
    Done done;
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(&CALLBACK_proc),
                          reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    auto d1 = ramp(100, 0), d2 = ramp(50, 200);
    WAVEHDR h1 = header(d1), h2 = header(d2);
    EXPECT_EQ(waveOutWrite(h, &h1, sizeof h1), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(h, &h1, sizeof h1), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(h, &h2, sizeof h2), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &h1, sizeof h1), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &h2, sizeof h2), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(h, &h1, sizeof h1), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    // All 100 bytes of the first block and 20 of the second block's 50 have played.
    advanceMs(120);
    EXPECT_TRUE(h1.dwFlags & WHDR_DONE);
    EXPECT_FALSE(h2.dwFlags & WHDR_DONE);
    MMTIME t{};
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.cb, 120u);
    advanceMs(40);
    EXPECT_TRUE(h2.dwFlags & WHDR_DONE);
    {
        // The scope ends before waveOutReset below, whose callback takes this same mutex on this
        // thread.
        std::lock_guard lock(done.m);
        ASSERT_EQ(done.calls.size(), 3u);
        EXPECT_EQ(done.calls[0].first, WOM_OPEN);
        EXPECT_EQ(done.calls[1], std::make_pair(WOM_DONE, &h1));
        EXPECT_EQ(done.calls[2], std::make_pair(WOM_DONE, &h2));
    }
    // A block cut off by a reset is done at once.
    auto d3 = ramp(100, 50);
    WAVEHDR h3 = header(d3);
    waveOutPrepareHeader(h, &h3, sizeof h3);
    waveOutWrite(h, &h3, sizeof h3);
    advanceMs(30);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(h3.dwFlags & WHDR_DONE);
    EXPECT_FALSE(h3.dwFlags & WHDR_INQUEUE);
    for (WAVEHDR* x : {&h1, &h2, &h3}) EXPECT_EQ(waveOutUnprepareHeader(h, x, sizeof *x), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE) << "a closed handle is no longer known";

    auto expected = d1;
    expected.insert(expected.end(), d2.begin(), d2.end());
    expected.insert(expected.end(), d3.begin(), d3.begin() + 30);
    EXPECT_EQ(wavData(wav(), kMono8), expected);
}

TEST_F(WaveOutTest, WithoutADeviceNothingOpens) {
    setDevicePresent(false);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    WAVEFORMATEX wf = wfOf(kMono8);
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &wf, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    setDevicePresent(true);
    wf.wBitsPerSample = 24;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &wf, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    wf = wfOf(kMono8);
    // A query needs no place for a handle, so a null pointer is accepted here.
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &wf, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(&h, 3, &wf, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
}

}  // namespace
}  // namespace platform::audio::test

namespace platform::audio::test {
namespace {

TEST_F(PcmStreamTest, TheNullSinkConsumesAtItsRateAndWritesNothing) {
    setOutput(OutputKind::Null);
    EXPECT_EQ(currentOutput(), OutputKind::Null);
    auto s = PcmStream::open(kMono8);
    ASSERT_NE(s, nullptr);
    auto a = ramp(100, 0);
    s->write(a.data(), a.size());
    s->start();
    advanceMs(40);
    EXPECT_EQ(s->bytesPlayed(), 40u);
    advanceMs(100);
    EXPECT_EQ(s->bytesPlayed(), 100u);
    // The stream is destroyed first, so that a file written only on closing would be noticed too.
    s.reset();
    EXPECT_FALSE(std::filesystem::exists(wav()));
    // With the virtual clock the default output is the null sink, whatever devices the machine has.
    setOutput(OutputKind::Default);
    EXPECT_EQ(currentOutput(), OutputKind::Null);
}

TEST_F(PcmStreamTest, EveryChannelOfTheWavSinkHasItsOwnFile) {
    auto first = PcmStream::open(kMono8);
    auto second = PcmStream::open(kMono8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Lengths and values differ, so swapped or mixed files would fail the comparison.
    auto a = ramp(10, 0), b = ramp(20, 100);
    first->write(a.data(), a.size());
    second->write(b.data(), b.size());
    first->start();
    second->start();
    advanceMs(50);
    first.reset();
    second.reset();
    EXPECT_EQ(wavData(wav(0), kMono8), a);
    EXPECT_EQ(wavData(wav(1), kMono8), b);
}

}  // namespace
}  // namespace platform::audio::test
