// DirectSound buffers on the WAV sink under the manual clock: cursors, two-part locks, looping, the exact
// bytes played, volume and pan, and the error answers.
#include "platform/audio/dsound.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "audio_fixture.h"
#include "platform/com/ptr.h"

namespace platform::audio::test {
namespace {

// 1000 frames a second of 16-bit mono: 2 bytes a millisecond.
WAVEFORMATEX format16(WORD channels = 1, DWORD rate = 1000) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = WORD(2 * channels);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    return wf;
}

// Holds a DirectSound object at normal cooperative level, which Play needs. Buffers that a test
// creates are its own to release, and the tests do so before they read the WAV file.
class DirectSoundTest : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
        ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    }
    void TearDown() override {
        // Released before the base class switches the output to the null sink.
        platform::com::SafeRelease(ds_);
        AudioTest::TearDown();
    }
    // The default flags permit SetVolume and SetPan; a buffer made with flags 0 refuses both. `wf`
    // is a copy, so the descriptor can point to it for the length of the call.
    IDirectSoundBuffer* create(DWORD bytes, WAVEFORMATEX wf, DWORD flags = 0x180C0) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &wf;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        return b;
    }
    // Writes `bytes` of `value + i` from offset through a lock, as a streaming player does.
    static void fill(IDirectSoundBuffer* b, DWORD offset, DWORD bytes, uint8_t value,
                     DWORD* parts = nullptr) {
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD i = 0; i < n1; ++i) static_cast<uint8_t*>(p1)[i] = uint8_t(value + i);
        // The second part carries on the count where the first stopped, so the pattern has no
        // break where the buffer wraps.
        for (DWORD i = 0; i < n2; ++i) static_cast<uint8_t*>(p2)[i] = uint8_t(value + n1 + i);
        if (parts) parts[0] = n1, parts[1] = n2;
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    IDirectSound* ds_ = nullptr;
};

// Shows that a rewrite during play is heard only from the moment it is made: bytes already passed
// by the play cursor stay as they were in the file, and those ahead of it come out new.
TEST_F(DirectSoundTest, LoopingBufferPlaysWhatWasInItAtEachMoment) {
    IDirectSoundBuffer* b = create(400, format16());  // 200 ms
    ASSERT_NE(b, nullptr);
    fill(b, 0, 400, 0);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    advanceMs(100);
    DWORD play, write;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    // 100 ms at 2 bytes a millisecond.
    EXPECT_EQ(play, 200u);
    EXPECT_EQ(write, 230u);  // 15 ms ahead
    // Rewrite 200 bytes from 300: the span wraps, so the lock comes in two parts.
    DWORD parts[2];
    fill(b, 300, 200, 100, parts);
    EXPECT_EQ(parts[0], 100u);
    EXPECT_EQ(parts[1], 100u);
    advanceMs(250);  // 500 bytes more: up to 400, round, and 300 into the next pass
    // The write cursor is optional and may be null.
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    // 200 + 500 = 700 bytes since the start, and 700 - 400 = 300.
    EXPECT_EQ(play, 300u);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(b->Stop(), DS_OK);
    advanceMs(500);  // nothing plays while stopped
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 300u);
    EXPECT_EQ(b->Release(), 0u);

    // The 700 bytes in the order heard: 300 old, 200 rewritten, then 100..299, which the rewrite
    // did not touch. Values wrap at 256, as they did in fill.
    std::vector<uint8_t> expected;
    for (int i = 0; i < 200; ++i)  // first pass before the rewrite
        expected.push_back(uint8_t(i));
    for (int i = 200; i < 300; ++i) expected.push_back(uint8_t(i));
    for (int i = 0; i < 100; ++i)  // 300..399 rewritten
        expected.push_back(uint8_t(100 + i));
    for (int i = 0; i < 100; ++i)  // 0..99 rewritten
        expected.push_back(uint8_t(200 + i));
    for (int i = 100; i < 300; ++i) expected.push_back(uint8_t(i));
    EXPECT_EQ(wavData(wav(), pcmFormatOf(format16())), expected);
}

TEST_F(DirectSoundTest, CursorsMoveOnlyWhilePlayingAndCanBeSet) {
    auto b = platform::com::Ptr<IDirectSoundBuffer>::adopt(create(400, format16()));
    fill(b.get(), 0, 400, 0);
    // Starting from 1 proves that the call stores the zeros.
    DWORD play = 1, write = 1;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);                          // stopped: the write cursor sits on the play cursor
    ASSERT_EQ(b->SetCurrentPosition(101), DS_OK);  // rounded down to a whole frame
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 100u);
    // Valid positions are 0 to 399; the buffer size itself is already outside.
    EXPECT_EQ(b->SetCurrentPosition(400), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    advanceMs(140);  // 280 bytes: 100 -> 380
    void *p1, *p2;
    DWORD n1, n2;
    // From the write cursor (380 + 30 = 410, that is 10) for 20 bytes.
    ASSERT_EQ(b->Lock(0, 20, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    b->GetCaps(&caps);
    EXPECT_EQ(caps.dwBufferBytes, 400u);
    uint8_t* base = nullptr;
    {
        void *q1, *q2;
        DWORD m1, m2;
        b->Unlock(p1, n1, p2, n2);
        // A lock of the whole buffer from 0 returns its first byte, which turns the earlier p1
        // into an offset. p1 was unlocked just before and is used below only as an address.
        b->Lock(0, 400, &q1, &m1, &q2, &m2, 0);
        base = static_cast<uint8_t*>(q1);
        b->Unlock(q1, m1, q2, m2);
    }
    EXPECT_EQ(static_cast<uint8_t*>(p1) - base, 10);
    EXPECT_EQ(n1, 20u);
    WAVEFORMATEX wf{};
    DWORD got = 0;
    ASSERT_EQ(b->GetFormat(&wf, sizeof wf, &got), DS_OK);
    EXPECT_EQ(got, sizeof(WAVEFORMATEX));
    EXPECT_EQ(wf.nSamplesPerSec, 1000u);
    b->Stop();
    b.reset();
    // From the position set, 140 ms worth.
    std::vector<uint8_t> expected;
    // 140 ms at 2 bytes a millisecond is 280 bytes, with no wrap before the end of the buffer.
    for (int i = 100; i < 380; ++i) expected.push_back(uint8_t(i));
    EXPECT_EQ(wavData(wav(), pcmFormatOf(format16())), expected);
}

TEST_F(DirectSoundTest, OneShotBufferPlaysOnceAndStops) {
    auto b = platform::com::Ptr<IDirectSoundBuffer>::adopt(create(100, format16()));
    void *p1, *p2;
    DWORD n1, n2;
    // With DSBLOCK_ENTIREBUFFER the length passed, here 0, does not count: all 100 bytes come back
    // in one part.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 0u);
    std::iota(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + 100, uint8_t(0));
    b->Unlock(p1, n1, p2, n2);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // The buffer lasts 50 ms, so the clock goes far past its end. The sound must stop by itself,
    // with the cursor back at 0 and no second pass in the file.
    advanceMs(500);
    DWORD status = 1, play = 1;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    b.reset();
    std::vector<uint8_t> expected(100);
    std::iota(expected.begin(), expected.end(), uint8_t(0));
    EXPECT_EQ(wavData(wav(), pcmFormatOf(format16())), expected);
}

// Volume and pan are in hundredths of a decibel, and a gain is 10^(value / 2000): -600 gives
// 0.501, so 10000 becomes about 5012, within the tolerance of 1. A pan below 0 lowers the right
// side, one above 0 the left; 2000 gives a gain of 0.1, so 10000 becomes 1000.
TEST_F(DirectSoundTest, VolumeAndPanScaleTheSamplesPlayed) {
    struct Case {
        LONG volume, pan;
        int16_t left, right;  // what 10000 on both sides becomes
    };
    const Case cases[] = {
        {0, 0, 10000, 10000},   {-600, 0, 5011, 5011},  // -6 dB
        {0, -10000, 10000, 0},                          // hard left silences the right
        {0, 2000, 1000, 10000},                         // right by 20 dB attenuates the left
        {-10000, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each pass opens one channel, so case n is written to wav(n). At 4 bytes a frame the
        // buffer lasts 10 ms, and the 20 ms below play it to the end.
        IDirectSoundBuffer* b = create(40, format16(2));  // 10 frames
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        LONG v, p;
        b->GetVolume(&v);
        b->GetPan(&p);
        EXPECT_EQ(v, c.volume);
        EXPECT_EQ(p, c.pan);
        void *p1, *p2;
        DWORD n1, n2;
        b->Lock(0, 40, &p1, &n1, &p2, &n2, 0);
        auto* s = static_cast<int16_t*>(p1);
        for (int i = 0; i < 20; ++i) s[i] = 10000;
        b->Unlock(p1, n1, p2, n2);
        b->Play(0, 0, 0);
        advanceMs(20);
        b->Release();
        auto data = wavData(wav(n), pcmFormatOf(format16(2)));
        ASSERT_EQ(data.size(), 40u);
        int16_t l, r;
        // Samples are interleaved, left first, so the first frame has left in bytes 0 and 1 and
        // right in bytes 2 and 3.
        std::memcpy(&l, &data[0], 2);
        std::memcpy(&r, &data[2], 2);
        EXPECT_NEAR(l, c.left, 1);
        EXPECT_NEAR(r, c.right, 1);
        ++n;
    }
}

TEST_F(DirectSoundTest, RefusesWhatItCannotDo) {
    WAVEFORMATEX wf = format16();
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 100;
    d.lpwfxFormat = &wf;
    platform::com::Ptr<IDirectSoundBuffer> b;
    WAVEFORMATEX bad = wf;
    // A 16-bit mono frame is 2 bytes, so a block of 3 contradicts the other fields.
    bad.nBlockAlign = 3;
    d.lpwfxFormat = &bad;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, b.put(), nullptr), DSERR_BADFORMAT);
    d.lpwfxFormat = &wf;
    // The format is good again; now the buffer size is refused, as too small.
    d.dwBufferBytes = 2;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, b.put(), nullptr), DSERR_INVALIDPARAM);
    d.dwBufferBytes = 100;
    // With the size restored, only the structure size is wrong.
    d.dwSize = 12;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, b.put(), nullptr), DSERR_INVALIDPARAM);
    // None of the refused calls left a buffer behind.
    EXPECT_EQ(b.get(), nullptr);

    b = platform::com::Ptr<IDirectSoundBuffer>::adopt(create(100, wf, 0));  // no volume or pan control
    EXPECT_EQ(b->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetPan(100), DSERR_CONTROLUNAVAIL);
    void *p1, *p2;
    DWORD n1, n2;
    // Offset 100 is one past the last byte, and the next call asks for one byte more than the
    // buffer holds.
    EXPECT_EQ(b->Lock(100, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 101, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(90, 20, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);  // wraps, no second part
    // The address of a local variable is not inside the buffer, so it cannot come from a lock.
    EXPECT_EQ(b->Unlock(&wf, 4, nullptr, 0), DSERR_INVALIDPARAM);
    b.reset();
    b = platform::com::Ptr<IDirectSoundBuffer>::adopt(create(100, wf));
    // Each value is one step out of range: volume ends at 0, pan starts at -10000. This buffer has
    // both controls, so the refusal is about the value.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(-10001), DSERR_INVALIDPARAM);
    b.reset();

    // Playing needs a cooperative level.
    platform::com::Ptr<IDirectSound> other;
    ASSERT_EQ(DirectSoundCreate(nullptr, other.put(), nullptr), DS_OK);
    d.dwSize = sizeof d;
    // Creating a buffer works without a cooperative level; the refusal comes only at Play.
    ASSERT_EQ(other->CreateSoundBuffer(&d, b.put(), nullptr), DS_OK);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_PRIOLEVELNEEDED);
}

TEST_F(DirectSoundTest, CreationReportsAMissingOrBusyDevice) {
    // A pointer that is not null shows that a failed create clears it.
    IDirectSound* ds = reinterpret_cast<IDirectSound*>(1);
    setDevicePresent(false);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    setDevicePresent(true);
    setDeviceAllocated(true);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_ALLOCATED);
    setDeviceAllocated(false);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, reinterpret_cast<IUnknown*>(ds_)), DSERR_NOAGGREGATION);
    // GUID_NULL is accepted and names the default device, as a null pointer does.
    ASSERT_EQ(DirectSoundCreate(&GUID_NULL, &ds, nullptr), DS_OK);
    void* unk = nullptr;
    EXPECT_EQ(ds->QueryInterface(IID_IDirectSoundBuffer, &unk), E_NOINTERFACE);
    EXPECT_EQ(ds->QueryInterface(IID_IDirectSound, &unk), S_OK);
    // The successful QueryInterface added a reference to the same object, so two releases are
    // needed and the first leaves 1.
    EXPECT_EQ(ds->Release(), 1u);
    EXPECT_EQ(ds->Release(), 0u);
}

}  // namespace
}  // namespace platform::audio::test
