// Multimedia streams that deliver data: pictures into a DirectDraw surface sample and PCM into an
// audio data block, with their times, the end of the stream, asynchronous updates and format change.
#include <cstring>
#include <memory>
#include <vector>

#include "media_fixture.h"
#include "platform/com/ptr.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dshow/media_streams.h"
#include "platform/dshow/sample_stream.h"

namespace platform::dshow::test {
namespace {

// Reads pictures and sound through the multimedia-stream interfaces and compares them with
// ffmpeg's decode or with bytes made in the test. The tests on this fixture open a file, settle
// the format, create one sample, switch to the run state and call Update() repeatedly, each call
// refilling the same surface or data block. The later tests drive a SampleStream directly and play
// the streaming side themselves through setRunning(), receive() and endOfStream(), so the order of
// data, updates and the end is fixed. Stream times count units of 100 ns.
class MediaStreamSampleTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // A skip or failure in the base method returns only from that method, so a skip has to be
        // tested for here. Both pointers are then still null when TearDown() runs.
        if (IsSkipped()) return;
        ASSERT_EQ(ddraw::DirectDrawCreate(nullptr, &draw_, nullptr), S_OK);
        ASSERT_EQ(draw_->SetCooperativeLevel(nullptr, ddraw::DDSCL_NORMAL), S_OK);
        ASSERT_EQ(com::CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, com::CLSCTX_INPROC_SERVER,
                                        IID_IAMMultiMediaStream, reinterpret_cast<void**>(&mms_)),
                  S_OK);
        ASSERT_EQ(mms_->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, nullptr), S_OK);
    }
    void TearDown() override {
        // The stream object goes before the DirectDraw object it was given, and both before the
        // base class shuts COM down.
        com::SafeRelease(mms_);
        com::SafeRelease(draw_);
        MediaTest::TearDown();
    }
    ddraw::IDirectDraw* draw_ = nullptr;
    IAMMultiMediaStream* mms_ = nullptr;
};

TEST_F(MediaStreamSampleTest, PicturesArriveInTheSurfaceInOrderUntilTheEnd) {
    // One second at the default 10 pictures a second gives the 10 frames expected below, each
    // lasting 10000000 / 10 = 1000000 units.
    std::string avi = media("samples.avi", lavfi(1.0, false) + "-c:v mjpeg -q:v 2");
    ASSERT_FALSE(avi.empty());
    com::Ptr<IMediaStream> stream;
    ASSERT_EQ(mms_->AddMediaStream(draw_, &MSPID_PrimaryVideo, 0, stream.put()), S_OK);
    // Without a clock the pictures are not held back to their presentation times, so the test need
    // not run in real time.
    ASSERT_EQ(mms_->OpenFile(base::toUtf16(avi).c_str(), AMMSF_NOCLOCK), S_OK);
    auto video = com::Ptr<IDirectDrawMediaStream>::adopt(
        as<IDirectDrawMediaStream>(stream.get(), IID_IDirectDrawMediaStream));
    ASSERT_NE(video.get(), nullptr);
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(video->GetFormat(&d, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(d.dwWidth, 160u);
    EXPECT_EQ(d.dwHeight, 120u);
    STREAM_TIME frame = 0;
    ASSERT_EQ(video->GetTimePerFrame(&frame), S_OK);
    EXPECT_EQ(frame, 1000000);
    // Only the depth changes; the rest of the description stays as GetFormat() filled it. The
    // comparison below relies on these 24 bits when it steps three bytes per pixel.
    d.ddpfPixelFormat.dwRGBBitCount = 24;
    ASSERT_EQ(video->SetFormat(&d, nullptr), S_OK);
    com::Ptr<IDirectDrawStreamSample> sample;
    ASSERT_EQ(video->CreateSample(nullptr, nullptr, 0, sample.put()), S_OK);
    // Before the run state an update is refused at once instead of waiting for data.
    EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), MS_E_NOTRUNNING);
    ASSERT_EQ(mms_->SetState(STREAMSTATE_RUN), S_OK);
    auto frames = referenceFrames(avi, 160, 120);
    ASSERT_EQ(frames.size(), 10u);
    for (size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        // Every other picture asynchronously.
        HRESULT hr = n % 2 ? sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0)
                           : sample->Update(0, nullptr, nullptr, 0);
        if (n % 2) {
            EXPECT_EQ(hr, MS_S_PENDING);
            // Waiting without a time limit turns the pending update into its final result, so both
            // kinds of update share the checks that follow.
            hr = sample->CompletionStatus(COMPSTAT_WAIT, 0xFFFFFFFF);
        }
        ASSERT_EQ(hr, S_OK);
        STREAM_TIME a = 0, b = 0;
        sample->GetSampleTimes(&a, &b, nullptr);
        // The times follow from the frame number: picture 3 runs from 3000000 to 4000000.
        EXPECT_EQ(a, STREAM_TIME(n) * 1000000);
        EXPECT_EQ(b, a + 1000000);
        com::Ptr<ddraw::IDirectDrawSurface> s;
        ASSERT_EQ(sample->GetSurface(s.put(), nullptr), S_OK);
        ddraw::DDSURFACEDESC l{};
        l.dwSize = sizeof l;
        ASSERT_EQ(s->Lock(nullptr, &l, ddraw::DDLOCK_WAIT, nullptr), S_OK);
        double sum = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Rows are lPitch bytes apart, which may be more than 160 * 3. topDown() packs
                    // blue into the lowest byte, so shifting by 8 * c picks the same channel as
                    // byte c of the surface pixel.
                    double diff = double(static_cast<uint8_t*>(l.lpSurface)[y * l.lPitch + x * 3 + c]) -
                                  double((topDown(frames[n], 160, x, y) >> (8 * c)) & 0xFF);
                    sum += diff * diff;
                }
        // Unlocked before the next round, because the next update writes into this same surface.
        s->Unlock(nullptr);
        s.reset();
        // The file is lossy mjpeg, so two decoders need not agree to the byte. 255 * 255 / 6.5 is
        // about 10004, and ten times its base-10 logarithm is just over 40.
        EXPECT_LT(sum / (160.0 * 120 * 3), 6.5);  // PSNR above 40 dB
    }
    EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
}

// Raw pictures (stored top-down by the tool that made the file) land upright, to the byte; a stream
// stopped and run again goes on with the next picture, not from the start.
TEST_F(MediaStreamSampleTest, RawPicturesLandUprightAndAStopGoesOnWithTheNextPicture) {
    // Uncompressed bgr24 loses nothing on the way, which is why this test can ask for zero
    // differing bytes where the mjpeg test needs a tolerance.
    std::string avi = media("raw.avi", lavfi(1.0, false) + "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(avi.empty());
    com::Ptr<IMediaStream> stream;
    ASSERT_EQ(mms_->AddMediaStream(draw_, &MSPID_PrimaryVideo, 0, stream.put()), S_OK);
    ASSERT_EQ(mms_->OpenFile(base::toUtf16(avi).c_str(), AMMSF_NOCLOCK), S_OK);
    auto video = com::Ptr<IDirectDrawMediaStream>::adopt(
        as<IDirectDrawMediaStream>(stream.get(), IID_IDirectDrawMediaStream));
    ASSERT_NE(video.get(), nullptr);
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(video->GetFormat(&d, nullptr, nullptr, nullptr), S_OK);
    d.ddpfPixelFormat.dwRGBBitCount = 24;
    ASSERT_EQ(video->SetFormat(&d, nullptr), S_OK);
    com::Ptr<IDirectDrawStreamSample> sample;
    ASSERT_EQ(video->CreateSample(nullptr, nullptr, 0, sample.put()), S_OK);
    auto frames = referenceFrames(avi, 160, 120);
    // Pictures 0 and 1 are both looked up below, so fewer than two would index past the end.
    ASSERT_GE(frames.size(), 2u);
    // The picture in the sample's surface, as the bytes that differ from frame n.
    auto differing = [&](size_t n) {
        com::Ptr<ddraw::IDirectDrawSurface> s;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a lambda that returns an int.
        EXPECT_EQ(sample->GetSurface(s.put(), nullptr), S_OK);
        ddraw::DDSURFACEDESC l{};
        l.dwSize = sizeof l;
        EXPECT_EQ(s->Lock(nullptr, &l, ddraw::DDLOCK_WAIT, nullptr), S_OK);
        // Counts single colour bytes, at most 160 * 120 * 3 = 57600; an upside-down picture would
        // show up as a large number.
        int bad = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                for (int c = 0; c < 3; ++c)
                    bad += static_cast<uint8_t*>(l.lpSurface)[y * l.lPitch + x * 3 + c] !=
                           ((topDown(frames[n], 160, x, y) >> (8 * c)) & 0xFF);
        s->Unlock(nullptr);
        return bad;
    };
    ASSERT_EQ(mms_->SetState(STREAMSTATE_RUN), S_OK);
    ASSERT_EQ(sample->Update(0, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(differing(0), 0);
    ASSERT_EQ(mms_->SetState(STREAMSTATE_STOP), S_OK);
    ASSERT_EQ(mms_->SetState(STREAMSTATE_RUN), S_OK);
    ASSERT_EQ(sample->Update(0, nullptr, nullptr, 0), S_OK);
    STREAM_TIME a = 0, b = 0;
    sample->GetSampleTimes(&a, &b, nullptr);
    // The second picture starts one frame time in. A stream that had gone back to the start would
    // give 0 here.
    EXPECT_EQ(a, 1000000);
    EXPECT_EQ(differing(1), 0);
    ASSERT_EQ(mms_->SetState(STREAMSTATE_STOP), S_OK);
}

TEST_F(MediaStreamSampleTest, SoundIsDeliveredInTheFormatAskedForAndAfterASeek) {
    std::string wav =
        media("samples.wav", "-f lavfi -i sine=frequency=440:duration=1:sample_rate=22050 -c:a pcm_s16le");
    ASSERT_FALSE(wav.empty());
    // The reference is the mono sound as bare 16-bit samples without a header, so a byte offset in
    // it is twice the sample number.
    std::string pcm = run("ffmpeg -nostdin -loglevel error -i '" + wav + "' -f s16le -");
    com::Ptr<IMediaStream> stream;
    ASSERT_EQ(mms_->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, stream.put()), S_OK);
    auto audio =
        com::Ptr<IAudioMediaStream>::adopt(as<IAudioMediaStream>(stream.get(), IID_IAudioMediaStream));
    // The sizes must agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 22050
    // frames a second make 88200 bytes.
    WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    ASSERT_EQ(audio->SetFormat(&stereo), S_OK);
    ASSERT_EQ(mms_->OpenFile(base::toUtf16(wav).c_str(), AMMSF_NOCLOCK), S_OK);
    WAVEFORMATEX file{};
    ASSERT_EQ(audio->GetFormat(&file), S_OK);
    // GetFormat() reports the one channel of the file here, not the stereo format that was asked
    // for before opening it.
    EXPECT_EQ(file.nChannels, 1);
    com::Ptr<IAudioData> data;
    ASSERT_EQ(com::CoCreateInstance(CLSID_AMAudioData, nullptr, com::CLSCTX_INPROC_SERVER, IID_IAudioData,
                                    data.putVoid()),
              S_OK);
    // 88200 / 10 = 8820 bytes, or 2205 stereo frames. The vector has to stay in place while
    // updates write into it.
    std::vector<BYTE> block(8820);  // 100 ms of the stereo format
    ASSERT_EQ(data->SetBuffer(DWORD(block.size()), block.data(), 0), S_OK);
    com::Ptr<IAudioStreamSample> sample;
    ASSERT_EQ(audio->CreateSample(data.get(), 0, sample.put()), S_OK);
    ASSERT_EQ(mms_->SetState(STREAMSTATE_RUN), S_OK);
    size_t total = 0;
    HRESULT hr;
    // Any status other than S_OK ends the loop, a failure as well as the end; the check after it
    // tells them apart.
    while ((hr = sample->Update(0, nullptr, nullptr, 0)) == S_OK) {
        DWORD length = 0, actual = 0;
        BYTE* p = nullptr;
        data->GetInfo(&length, &p, &actual);
        STREAM_TIME a = 0, b = 0;
        sample->GetSampleTimes(&a, &b, nullptr);
        // The start time comes from the frames already delivered, rounded down. After one block,
        // 8820 / 4 = 2205 frames give 2205 * 10000000 / 22050 = 1000000.
        EXPECT_EQ(a, STREAM_TIME(total / 4) * 10000000 / 22050);
        // Each stereo frame is the mono sample twice.
        for (DWORD i = 0; i < actual; i += 4) {
            ASSERT_EQ(std::memcmp(p + i, p + i + 2, 2), 0);
            // Stereo takes twice the bytes of mono, so halving the offset finds the source sample:
            // stereo byte 8820 belongs to mono byte 4410.
            ASSERT_EQ(std::memcmp(p + i, pcm.data() + (total + i) / 2, 2), 0);
        }
        total += actual;
    }
    EXPECT_EQ(hr, MS_S_ENDOFSTREAM);
    // Doubling the mono size also proves that no sample was lost or repeated at the end.
    EXPECT_EQ(total, pcm.size() * 2);
    // After a seek to 0.5 s the first block starts there, to the sample.
    ASSERT_EQ(mms_->Seek(5000000), S_OK);
    ASSERT_EQ(sample->Update(0, nullptr, nullptr, 0), S_OK);
    DWORD length = 0, actual = 0;
    BYTE* p = nullptr;
    data->GetInfo(&length, &p, &actual);
    ASSERT_EQ(actual, 8820u);
    // Half a second is 11025 mono samples of 2 bytes, so the block must begin at byte 22050 of the
    // reference.
    EXPECT_EQ(std::memcmp(p, pcm.data() + 22050, 2), 0);
}

// The end of the stream reaching an update that got nothing: the end, never the block before again,
// whether or not the update was already waiting; a part-filled block is still handed over.
TEST(AudioStreamEndTest, AnUpdateWaitingAtTheEndGetsTheEndNotTheBlockBefore) {
    // With 0 nothing follows the full block. With 2000 bytes, 1000 mono samples arrive, too few to
    // fill the 4410-byte block.
    for (const LONG tail : {0, 2000}) {
        SampleStream* s = NewAudioStream(nullptr, false);
        ASSERT_NE(s, nullptr);
        // The test's own reference, given back at the end of the round after the interface
        // pointers are gone.
        s->NonDelegatingAddRef();
        com::Ptr<IAudioMediaStream> audio;
        ASSERT_EQ(s->NonDelegatingQueryInterface(IID_IAudioMediaStream, audio.putVoid()), S_OK);
        WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
        ASSERT_EQ(audio->SetFormat(&mono), S_OK);
        com::Ptr<IAudioData> data;
        ASSERT_EQ(CreateAudioData(CLSID_AMAudioData, nullptr, IID_IAudioData, data.putVoid()), S_OK);
        ASSERT_EQ(data->SetBuffer(4410, nullptr, 0), S_OK);  // 100 ms
        com::Ptr<IAudioStreamSample> sample;
        ASSERT_EQ(audio->CreateSample(data.get(), 0, sample.put()), S_OK);
        s->setRunning(true);
        // A first update gets one full block from the streaming side.
        CMediaSample media(nullptr, 4410 + tail);
        BYTE* p = nullptr;
        media.GetPointer(&p);
        std::memset(p, 0x5a, size_t(4410 + tail));
        media.SetActualDataLength(4410);
        REFERENCE_TIME a = 0, b = 1000000;
        media.SetTime(&a, &b);
        // No other thread delivers here, so a synchronous update would wait for data that only
        // this thread can supply.
        ASSERT_EQ(sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_S_PENDING);
        ASSERT_EQ(s->receive(&media, CMediaType()), S_OK);
        // Flags of 0 ask without waiting: the 4410 bytes filled the block, so the update must have
        // completed inside receive().
        EXPECT_EQ(sample->CompletionStatus(0, 0), S_OK);
        // The next one waits; maybe a short last piece comes, then the end.
        ASSERT_EQ(sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_S_PENDING);
        if (tail > 0) {
            a = 1000000;
            // 2000 bytes last 2000 * 10000000 / 44100 = 453514 units, rounded down. The LL suffix
            // matters, since the product of 20000000000 does not fit in 32 bits.
            b = a + tail * 10000000LL / 44100;
            media.SetTime(&a, &b);
            media.SetActualDataLength(tail);
            ASSERT_EQ(s->receive(&media, CMediaType()), S_OK);
        }
        s->endOfStream();
        // This update was already pending when the end came. With nothing received it reports the
        // end; with a tail it succeeds with the 2000 bytes it has.
        EXPECT_EQ(sample->CompletionStatus(0, 0), tail > 0 ? S_OK : MS_S_ENDOFSTREAM) << tail;
        if (tail > 0) {
            DWORD length = 0, actual = 0;
            data->GetInfo(&length, nullptr, &actual);
            EXPECT_EQ(actual, DWORD(tail));
            STREAM_TIME start = 0;
            sample->GetSampleTimes(&start, nullptr, nullptr);
            // The short block carries its own start time, 100 ms in, and not that of the block
            // before.
            EXPECT_EQ(start, 1000000);
        }
        // Once ended, a further update gets the end at once.
        EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
        s->setRunning(false);
        sample.reset();
        data.reset();
        audio.reset();
        s->NonDelegatingRelease();
    }
}

// A picture the decoder has not converted: written once when the surface it went to is first used,
// to the same bytes as the picture written at once; a reader of the media sample's bytes gets it
// written there.
TEST(VideoStreamPendingTest, APendingPictureIsWrittenOnceWhenItsSurfaceIsUsed) {
    struct Counted final : PendingPicture {
        // Points to a counter outside the picture, so the count can still be read after the shared
        // picture is gone.
        int* writes;
        explicit Counted(int* w) : writes(w) {}
        void write(BYTE* out) override {
            ++*writes;
            // Fills 2 rows of 3 four-byte pixels. The values run from 1 to 23 * 7 + 1 = 162
            // without wrapping and are all different, so a misplaced byte shows. Byte 3, with
            // value 22, is a fourth byte and must be missing from the 24-bit surface.
            for (int i = 0; i < 4 * 3 * 2; ++i) out[i] = static_cast<BYTE>(i * 7 + 1);
        }
    };
    ddraw::IDirectDraw* draw = nullptr;
    ASSERT_EQ(ddraw::DirectDrawCreate(nullptr, &draw, nullptr), S_OK);
    draw->SetCooperativeLevel(nullptr, ddraw::DDSCL_NORMAL);
    const CMediaType type = Rgb32Type(3, 2, 1000000);
    // The surface's bytes after one picture: eager (the bytes in the media sample) or pending.
    auto picture = [&](bool pending, int* writes) {
        SampleStream* s = NewVideoStream(nullptr, draw, false);
        s->NonDelegatingAddRef();
        com::Ptr<IDirectDrawMediaStream> video;
        EXPECT_EQ(s->NonDelegatingQueryInterface(IID_IDirectDrawMediaStream, video.putVoid()), S_OK);
        ddraw::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = ddraw::DDSD_WIDTH | ddraw::DDSD_HEIGHT | ddraw::DDSD_PIXELFORMAT;
        d.dwWidth = 3;
        d.dwHeight = 2;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = ddraw::DDPF_RGB;
        // The surface is 24 bits deep while the media sample holds 32-bit pixels, so both paths
        // have to convert as well as copy.
        d.ddpfPixelFormat.dwRGBBitCount = 24;
        EXPECT_EQ(video->SetFormat(&d, nullptr), S_OK);
        com::Ptr<IDirectDrawStreamSample> sample;
        EXPECT_EQ(video->CreateSample(nullptr, nullptr, 0, sample.put()), S_OK);
        s->setRunning(true);
        CMediaSample media(nullptr, 4 * 3 * 2);
        media.SetActualDataLength(4 * 3 * 2);
        REFERENCE_TIME a = 0, b = 1000000;
        media.SetTime(&a, &b);
        auto counted = std::make_shared<Counted>(writes);
        if (pending) {
            // Nothing is put into the sample's own bytes on this path; the picture reaches the
            // surface only if the stream honours the pending object.
            media.SetPending(counted);
        } else {
            BYTE* p = nullptr;
            media.GetPointer(&p);
            counted->write(p);
        }
        EXPECT_EQ(sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_S_PENDING);
        EXPECT_EQ(s->receive(&media, type), S_OK);
        EXPECT_EQ(sample->CompletionStatus(0, 0), S_OK);
        // The bool counts as 0 or 1, so the eager path expects one write, made above, and the
        // pending path none.
        EXPECT_EQ(*writes, 1 - pending);  // not yet written when pending
        com::Ptr<ddraw::IDirectDrawSurface> surface;
        EXPECT_EQ(sample->GetSurface(surface.put(), nullptr), S_OK);
        std::vector<BYTE> bytes;
        // The surface is locked twice but copied once: the second lock is there to show, through
        // the write count, that a pending picture is not written again.
        for (int n = 0; n < 2; ++n) {
            ddraw::DDSURFACEDESC l{};
            l.dwSize = sizeof l;
            EXPECT_EQ(surface->Lock(nullptr, &l, ddraw::DDLOCK_WAIT, nullptr), S_OK);
            for (int y = 0; y < 2; ++y) {
                const BYTE* row = static_cast<const BYTE*>(l.lpSurface) + y * l.lPitch;
                // Only the 3 * 3 = 9 picture bytes of a row are taken, as the padding up to lPitch
                // has no defined content to compare.
                if (n == 0) bytes.insert(bytes.end(), row, row + 9);
            }
            surface->Unlock(nullptr);
        }
        s->setRunning(false);
        surface.reset();
        sample.reset();
        video.reset();
        s->NonDelegatingRelease();
        return bytes;
    };
    int eagerWrites = 0, pendingWrites = 0;
    const std::vector<BYTE> eager = picture(false, &eagerWrites);
    EXPECT_EQ(picture(true, &pendingWrites), eager);
    EXPECT_EQ(eagerWrites, 1);
    EXPECT_EQ(pendingWrites, 1);
    // The bottom row of the picture (bytes 0 to 11) is the surface's lower row, less the fourth bytes.
    EXPECT_EQ(std::vector<BYTE>(eager.begin() + 9, eager.end()),
              (std::vector<BYTE>{1, 8, 15, 29, 36, 43, 57, 64, 71}));
    // A reader of the media sample's own bytes gets the picture written there, once.
    int writes = 0;
    CMediaSample media(nullptr, 4 * 3 * 2);
    media.SetPending(std::make_shared<Counted>(&writes));
    BYTE* p = nullptr;
    media.GetPointer(&p);
    media.GetPointer(&p);
    // The first GetPointer() has the picture written and the second finds it already there, so two
    // reads make one write.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(p[23], 7 * 23 + 1);
    draw->Release();
}

}  // namespace
}  // namespace platform::dshow::test
