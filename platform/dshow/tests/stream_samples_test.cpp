// Samples of multimedia streams in read mode: video frames onto DirectDraw surfaces (checked against
// ffmpeg's decode, before and after a seek) and sound into audio data blocks (the exact bytes of the
// file), with synchronous and asynchronous updates and the end of the stream.
#include <cstring>
#include <filesystem>

#include "media_fixture.h"
#include "platform/com/ptr.h"
#include "platform/dshow/multimedia_stream.h"

namespace platform::dshow::test {
namespace {

using StreamSamplesTest = MediaTest;

// The pointer returned carries one reference, which the callers hand to com::Ptr::adopt; wrapping
// it in a way that adds another reference would leak the stream. When creation fails the EXPECT
// only records it and null comes back, so Initialize is skipped and each caller asserts on the
// pointer. The stream is set up for reading; the write test creates its own object, because the
// direction is fixed here by Initialize.
IAMMultiMediaStream* newStream() {
    IAMMultiMediaStream* mms = nullptr;
    EXPECT_EQ(com::CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, com::CLSCTX_INPROC_SERVER,
                                    IID_IAMMultiMediaStream, reinterpret_cast<void**>(&mms)),
              S_OK);
    if (mms) {
        EXPECT_EQ(mms->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, nullptr), S_OK);
    }
    return mms;
}

// A pixel 0x00RRGGBB of a locked 24-bit surface.
uint32_t surfacePixel(const ddraw::DDSURFACEDESC& d, int x, int y) {
    // Rows are stepped by lPitch, not by the width, since a surface may pad its rows. With a pitch
    // of 480, pixel (2, 1) starts at byte 1 * 480 + 2 * 3 = 486. Blue is the first byte, so the
    // bytes 10 20 30 (hex) give 0x302010.
    const auto* p = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * 3;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Compares a whole w by h surface with a reference picture and returns the PSNR in dB. The surface
// must hold 24-bit pixels, because surfacePixel reads three bytes for each. A failed Lock gives 0,
// which fails the callers' check for more than 40 dB instead of reading through a pointer that was
// not filled in.
double framePsnr(ddraw::IDirectDrawSurface* surface, const std::vector<uint8_t>& reference, int w, int h) {
    ddraw::DDSURFACEDESC d{};
    // DirectDraw checks dwSize to tell which structure it was given, so it has to be set before
    // Lock.
    d.dwSize = sizeof(d);
    if (FAILED(surface->Lock(nullptr, &d, ddraw::DDLOCK_WAIT | ddraw::DDLOCK_READONLY, nullptr))) return 0;
    double p = psnr(
        w, h, [&](int x, int y) { return surfacePixel(d, x, y); },
        [&](int x, int y) { return topDown(reference, w, x, y); });
    surface->Unlock(nullptr);
    return p;
}

TEST_F(StreamSamplesTest, VideoSamplesGetTheFramesOntoTheirSurfaces) {
    constexpr int kW = 160, kH = 120;
    // The reference is decoded from this same MJPEG file, so the loss of the compression is on
    // both sides and the PSNR measures only how far the two decodes differ. Two seconds at ten
    // pictures a second give the twenty frames asserted below.
    std::string avi = media("samples.avi", lavfi(2, true, kW, kH, 10) + "-c:v mjpeg -q:v 2 -c:a pcm_s16le");
    ASSERT_FALSE(avi.empty());
    auto reference = referenceFrames(avi, kW, kH);
    ASSERT_EQ(reference.size(), 20u);

    com::Ptr<ddraw::IDirectDraw> dd;
    ASSERT_EQ(ddraw::DirectDrawCreate(nullptr, dd.put(), nullptr), S_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, ddraw::DDSCL_NORMAL), S_OK);
    auto mms = com::Ptr<IAMMultiMediaStream>::adopt(newStream());
    ASSERT_NE(mms.get(), nullptr);
    com::Ptr<IMediaStream> video;
    ASSERT_EQ(mms->AddMediaStream(dd.get(), &MSPID_PrimaryVideo, 0, video.put()), S_OK);
    // A purpose id may be held by one stream of the object only, so the second primary video
    // stream is refused. The null last argument is no part of the error: it says the caller does
    // not want the new stream back.
    EXPECT_EQ(mms->AddMediaStream(dd.get(), &MSPID_PrimaryVideo, 0, nullptr), MS_E_PURPOSEID);
    auto draw = com::Ptr<IDirectDrawMediaStream>::adopt(
        as<IDirectDrawMediaStream>(video.get(), IID_IDirectDrawMediaStream));
    ASSERT_NE(draw.get(), nullptr);
    ddraw::DDSURFACEDESC format{};
    STREAM_TIME frameTime = 0;
    // The format and the frame time come from the file. Until one is open both calls answer
    // MS_E_NOSTREAM, and the same calls succeed after OpenFile.
    EXPECT_EQ(draw->GetFormat(&format, nullptr, nullptr, nullptr), MS_E_NOSTREAM);
    EXPECT_EQ(draw->GetTimePerFrame(&frameTime), MS_E_NOSTREAM);

    // The file has a PCM track as well, but only a video stream was added, so any success code is
    // accepted here. The audio test, whose single track has a stream to go to, asks for S_OK
    // exactly.
    ASSERT_TRUE(SUCCEEDED(mms->OpenFile(base::toUtf16(avi).c_str(), AMMSF_NOCLOCK)));
    com::Ptr<IGraphBuilder> g;
    mms->GetFilterGraph(g.put());
    std::vector<std::string> names = filterNames(g.get());
    // The pictures must end in the stream's own filter. A renderer in the graph would mean that
    // OpenFile had rendered the video to a window, or the unclaimed sound to a device.
    EXPECT_EQ(std::count(names.begin(), names.end(), "MediaStreamFilter"), 1)
        << ::testing::PrintToString(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Video Renderer"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Default DirectSound Device"), 0);
    DWORD flags = 0;
    mms->GetInformation(&flags, nullptr);
    EXPECT_EQ(flags, 0u);

    ASSERT_EQ(draw->GetFormat(&format, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(format.dwWidth, DWORD(kW));
    EXPECT_EQ(format.dwHeight, DWORD(kH));
    // Without a SetFormat the stream offers 32-bit pixels; the 24-bit format is a choice the test
    // makes further down.
    EXPECT_EQ(format.ddpfPixelFormat.dwRGBBitCount, 32u);
    ASSERT_EQ(draw->GetTimePerFrame(&frameTime), S_OK);
    // Stream times count units of 100 ns, so ten frames a second make 10,000,000 / 10 = 1,000,000
    // for one frame.
    EXPECT_EQ(frameTime, 1000000);
    // The frames are wanted as 24-bit pictures.
    format.ddpfPixelFormat.dwRGBBitCount = 24;
    // The format has to be set before CreateSample, since the sample makes its surface in the
    // format the stream has at that moment. With the 32-bit default, surfacePixel would step
    // through the pixels wrongly.
    ASSERT_EQ(draw->SetFormat(&format, nullptr), S_OK);
    com::Ptr<IDirectDrawStreamSample> sample;
    // With no surface and no rectangle given, the sample creates a surface of its own, and its
    // rectangle covers the full picture, as the GetSurface checks confirm.
    ASSERT_EQ(draw->CreateSample(nullptr, nullptr, 0, sample.put()), S_OK);
    com::Ptr<ddraw::IDirectDrawSurface> surface;
    RECT rect{};
    ASSERT_EQ(sample->GetSurface(surface.put(), &rect), S_OK);
    EXPECT_EQ(rect.right, kW);
    EXPECT_EQ(rect.bottom, kH);
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    surface->GetSurfaceDesc(&d);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 24u);

    // An update needs a running stream. It is refused at once rather than queued until the state
    // changes, and the sample is still usable after the refusal.
    EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), MS_E_NOTRUNNING);
    ASSERT_EQ(mms->SetState(STREAMSTATE_RUN), S_OK);
    // Synchronous updates for the first half, asynchronous ones after.
    for (int i = 0; i < 20; ++i) {
        if (i < 10) {
            ASSERT_EQ(sample->Update(0, nullptr, nullptr, 0), S_OK) << i;
        } else {
            // An asynchronous update may be finished by the time the call returns, so S_OK is as
            // good as MS_S_PENDING. In both cases CompletionStatus then gives the final result,
            // waiting up to 30 seconds, and only after that may the surface be read.
            HRESULT hr = sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0);
            ASSERT_TRUE(hr == MS_S_PENDING || hr == S_OK) << i;
            ASSERT_EQ(sample->CompletionStatus(COMPSTAT_WAIT, 30000), S_OK) << i;
        }
        STREAM_TIME a = 0, b = 0, now = 0;
        ASSERT_EQ(sample->GetSampleTimes(&a, &b, &now), S_OK);
        // The times follow from the frame number: frame 3 runs from 3,000,000 to 4,000,000. A
        // dropped or repeated frame would shift the start of the ones after it, so this also
        // proves that each update takes exactly the next frame.
        EXPECT_EQ(a, i * frameTime) << i;
        EXPECT_EQ(b, (i + 1) * frameTime) << i;
        EXPECT_GE(now, b) << i;
        EXPECT_GT(framePsnr(surface.get(), reference[static_cast<size_t>(i)], kW, kH), 40.0) << i;
    }
    // The twenty frames are used up. The end is reported as a success code, so a check with
    // SUCCEEDED would not notice it, and the sample keeps it as its status: the CompletionStatus
    // below does not wait and still returns the same code.
    EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
    EXPECT_EQ(sample->CompletionStatus(0, 0), MS_S_ENDOFSTREAM);

    // After a seek the next frame is the one at the new position.
    ASSERT_EQ(mms->Seek(12 * frameTime), S_OK);
    ASSERT_EQ(sample->Update(0, nullptr, nullptr, 0), S_OK);
    STREAM_TIME a = 0;
    sample->GetSampleTimes(&a, nullptr, nullptr);
    EXPECT_EQ(a, 12 * frameTime);
    EXPECT_GT(framePsnr(surface.get(), reference[12], kW, kH), 40.0);

    // A half-size rectangle gets the picture scaled down.
    RECT half{0, 0, kW / 2, kH / 2};
    ASSERT_EQ(sample->SetRect(&half), S_OK);
    RECT outside{0, 0, kW + 1, kH};
    // One pixel more than the surface is wide is refused, and the refusal leaves the earlier
    // rectangle in force: the update that follows still fills the 80 by 60 area.
    EXPECT_EQ(sample->SetRect(&outside), E_INVALIDARG);
    ASSERT_EQ(sample->Update(0, nullptr, nullptr, 0), S_OK);
    {
        ddraw::DDSURFACEDESC l{};
        l.dwSize = sizeof(l);
        ASSERT_EQ(surface->Lock(nullptr, &l, ddraw::DDLOCK_WAIT, nullptr), S_OK);
        // The update after the seek took frame 12, so this one holds frame 13. Each scaled pixel
        // is compared with the source pixel at twice its coordinates, for example (79, 59) with
        // (158, 118).
        EXPECT_GT(psnr(
                      kW / 2, kH / 2, [&](int x, int y) { return surfacePixel(l, x, y); },
                      [&](int x, int y) { return topDown(reference[13], kW, 2 * x, 2 * y); }),
                  40.0);
        surface->Unlock(nullptr);
    }

    // A stop ends an update that still waits.
    HRESULT pending = sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0);
    EXPECT_TRUE(pending == MS_S_PENDING || pending == S_OK);
    ASSERT_EQ(mms->SetState(STREAMSTATE_STOP), S_OK);
    // Which result comes back depends on whether the frame or the stop was first: S_OK when the
    // picture had already arrived, MS_S_NOUPDATE when the stop cut the update short. A timeout or
    // a pending status would fail the check.
    HRESULT ended = sample->CompletionStatus(COMPSTAT_WAIT, 30000);
    EXPECT_TRUE(ended == S_OK || ended == MS_S_NOUPDATE) << std::hex << ended;
    EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), MS_E_NOTRUNNING);
}

TEST_F(StreamSamplesTest, AudioSamplesGetTheFileBytesInBlocks) {
    // The length is chosen off the 100 ms grid. 1.05 seconds of 16-bit mono at 22050 Hz are about
    // 46,300 bytes, which is ten blocks of 4410 bytes and one of roughly half that size, so the
    // short last block is exercised too.
    std::string wav =
        media("samples.wav", "-f lavfi -i sine=frequency=330:duration=1.05:sample_rate=22050 -c:a pcm_s16le");
    ASSERT_FALSE(wav.empty());
    std::string pcm = run("ffmpeg -nostdin -loglevel error -i '" + wav + "' -f s16le -");
    ASSERT_GT(pcm.size(), 40000u);

    auto mms = com::Ptr<IAMMultiMediaStream>::adopt(newStream());
    ASSERT_NE(mms.get(), nullptr);
    com::Ptr<IMediaStream> stream;
    ASSERT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, stream.put()), S_OK);
    ASSERT_EQ(mms->OpenFile(base::toUtf16(wav).c_str(), AMMSF_NOCLOCK), S_OK);
    auto audio =
        com::Ptr<IAudioMediaStream>::adopt(as<IAudioMediaStream>(stream.get(), IID_IAudioMediaStream));
    ASSERT_NE(audio.get(), nullptr);
    WAVEFORMATEX wf{};
    ASSERT_EQ(audio->GetFormat(&wf), S_OK);
    EXPECT_EQ(wf.nSamplesPerSec, 22050u);
    EXPECT_EQ(wf.nChannels, 1);
    EXPECT_EQ(wf.wBitsPerSample, 16);
    // Only the sample size and the block size are changed, so the refusal is about 24-bit sound.
    // Setting the unchanged format afterwards must still work.
    WAVEFORMATEX bad = wf;
    bad.wBitsPerSample = 24;
    bad.nBlockAlign = 3;
    EXPECT_EQ(audio->SetFormat(&bad), E_INVALIDARG);
    ASSERT_EQ(audio->SetFormat(&wf), S_OK);

    com::Ptr<IAudioData> data;
    ASSERT_EQ(com::CoCreateInstance(CLSID_AMAudioData, nullptr, com::CLSCTX_INPROC_SERVER, IID_IAudioData,
                                    data.putVoid()),
              S_OK);
    ASSERT_EQ(data->SetFormat(&wf), S_OK);
    // 100 ms blocks in the caller's buffer.
    const DWORD block = wf.nAvgBytesPerSec / 10;
    std::vector<BYTE> buffer(block);
    // The block uses the vector's own storage, so the vector must not be resized while updates
    // run. GetInfo has to hand back this very pointer, which the loop checks.
    ASSERT_EQ(data->SetBuffer(block, buffer.data(), 0), S_OK);
    com::Ptr<IAudioStreamSample> sample;
    ASSERT_EQ(audio->CreateSample(data.get(), 0, sample.put()), S_OK);
    ASSERT_EQ(mms->SetState(STREAMSTATE_RUN), S_OK);

    std::string got;
    HRESULT hr = S_OK;
    // About a dozen updates reach the end. The limit of 100 only keeps a stream that never reports
    // its end from looping for ever. Even rounds update synchronously and odd ones asynchronously,
    // so both ways have to continue from the same position.
    for (int n = 0; n < 100; ++n) {
        hr = sample->Update(n % 2 ? SSUPDATE_ASYNC : 0, nullptr, nullptr, 0);
        // Turns a pending update into its final result, so that both kinds of update share the
        // check below and the end of the stream is seen either way.
        if (hr == MS_S_PENDING) hr = sample->CompletionStatus(COMPSTAT_WAIT, 30000);
        if (hr != S_OK) break;
        DWORD length = 0, actual = 0;
        BYTE* p = nullptr;
        ASSERT_EQ(data->GetInfo(&length, &p, &actual), S_OK);
        EXPECT_EQ(p, buffer.data());
        EXPECT_EQ(length, block);
        STREAM_TIME a = 0, b = 0;
        sample->GetSampleTimes(&a, &b, nullptr);
        // Every block starts where the bytes before it end.
        EXPECT_NEAR(static_cast<double>(a), got.size() / 2 * 1e7 / 22050, 2.0) << n;
        EXPECT_NEAR(static_cast<double>(b - a), actual / 2 * 1e7 / 22050, 2.0) << n;
        // The append has to come after the time checks, because they take the size of what was
        // received before this block as its start. In round 1 that is 4410 bytes, 2205 samples,
        // hence 1,000,000 units.
        got.append(reinterpret_cast<const char*>(p), actual);
        if (actual < block) {
            // Only the last block is short.
            EXPECT_EQ(got.size(), pcm.size());
        }
    }
    // Tells the proper end from an error and from running out of rounds, both of which also leave
    // the loop.
    EXPECT_EQ(hr, MS_S_ENDOFSTREAM);
    EXPECT_TRUE(got == pcm) << got.size() << " bytes of " << pcm.size();

    ASSERT_EQ(mms->SetState(STREAMSTATE_STOP), S_OK);
}

// A format set on the audio stream that differs from the file's: the samples get the sound converted.
TEST_F(StreamSamplesTest, AudioSamplesGetTheSoundInTheFormatSet) {
    std::string wav =
        media("samples.wav", "-f lavfi -i sine=frequency=330:duration=1.05:sample_rate=22050 -c:a pcm_s16le");
    ASSERT_FALSE(wav.empty());
    std::string pcm = run("ffmpeg -nostdin -loglevel error -i '" + wav + "' -f s16le -");
    auto mms = com::Ptr<IAMMultiMediaStream>::adopt(newStream());
    ASSERT_NE(mms.get(), nullptr);
    com::Ptr<IMediaStream> stream;
    ASSERT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, stream.put()), S_OK);
    ASSERT_EQ(mms->OpenFile(base::toUtf16(wav).c_str(), AMMSF_NOCLOCK), S_OK);
    auto audio =
        com::Ptr<IAudioMediaStream>::adopt(as<IAudioMediaStream>(stream.get(), IID_IAudioMediaStream));
    // The fields have to agree with each other: two channels of 16 bits make a block of 4 bytes,
    // and 44,100 of those a second make 176,400 bytes.
    const WAVEFORMATEX stereo{1, 2, 44100, 176400, 4, 16, 0};
    // The format is set after OpenFile, when the stream already has the file's 22050 Hz mono
    // format. GetFormat must then report the new one, since that is what the samples deliver.
    ASSERT_EQ(audio->SetFormat(&stereo), S_OK);
    WAVEFORMATEX now{};
    ASSERT_EQ(audio->GetFormat(&now), S_OK);
    EXPECT_EQ(now.nSamplesPerSec, 44100u);
    EXPECT_EQ(now.nChannels, 2);
    com::Ptr<IAudioData> data;
    ASSERT_EQ(com::CoCreateInstance(CLSID_AMAudioData, nullptr, com::CLSCTX_INPROC_SERVER, IID_IAudioData,
                                    data.putVoid()),
              S_OK);
    ASSERT_EQ(data->SetFormat(&stereo), S_OK);
    // With no buffer given, the data object supplies the memory itself, and GetInfo is the way to
    // find it. 17,640 bytes are 100 ms at 176,400 bytes a second.
    ASSERT_EQ(data->SetBuffer(17640, nullptr, 0), S_OK);
    com::Ptr<IAudioStreamSample> sample;
    ASSERT_EQ(audio->CreateSample(data.get(), 0, sample.put()), S_OK);
    ASSERT_EQ(mms->SetState(STREAMSTATE_RUN), S_OK);
    std::string got;
    HRESULT hr = S_OK;
    // The result is stored inside the condition, so hr still tells after the loop why it ended.
    // Here each update is synchronous, and the block can be read as soon as Update returns S_OK.
    for (int n = 0; n < 100 && (hr = sample->Update(0, nullptr, nullptr, 0)) == S_OK; ++n) {
        DWORD actual = 0;
        BYTE* p = nullptr;
        ASSERT_EQ(data->GetInfo(nullptr, &p, &actual), S_OK);
        got.append(reinterpret_cast<const char*>(p), actual);
    }
    EXPECT_EQ(hr, MS_S_ENDOFSTREAM);
    // Twice the rate and twice the channels: four times the bytes, give or take the filter's delay.
    EXPECT_NEAR(static_cast<double>(got.size()), 4.0 * pcm.size(), 0.01 * pcm.size());
    // Both channels carry the mono sound, and it is not silence.
    int16_t peak = 0;
    // One step is a stereo frame of 4 bytes, left then right, and an incomplete frame at the end
    // is ignored. The samples are copied out because the bytes of a string need not be aligned for
    // int16_t.
    for (size_t i = 0; i + 4 <= got.size(); i += 4) {
        int16_t l = 0, r = 0;
        std::memcpy(&l, got.data() + i, 2);
        std::memcpy(&r, got.data() + i + 2, 2);
        ASSERT_EQ(l, r) << i;
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(l)));
    }
    int16_t original = 0;
    for (size_t i = 0; i + 2 <= pcm.size(); i += 2) {
        int16_t v = 0;
        std::memcpy(&v, pcm.data() + i, 2);
        original = std::max<int16_t>(original, static_cast<int16_t>(std::abs(v)));
    }
    // A mono sound spread over two channels keeps at least half of its level.
    EXPECT_GT(peak, original / 2);
    // The 64 steps leave room for the small overshoot of a resampling filter. For an original peak
    // of 4000, values from 2001 to 4064 pass.
    EXPECT_LE(peak, original + 64);
    ASSERT_EQ(mms->SetState(STREAMSTATE_STOP), S_OK);
}

// Write mode: the streams are rendered into the AVI multiplexer by the capture-graph builder; pictures
// drawn on the samples' surfaces and PCM blocks in their audio data land in the file as they were.
TEST_F(StreamSamplesTest, WrittenSamplesLandInTheFile) {
    constexpr int kW = 96, kH = 64, kFrames = 10;
    constexpr STREAM_TIME kFrameTime = 400000;  // 25 per second
    const std::string path = mediaDir() + "/written.avi";
    // A file left by an earlier run could otherwise satisfy the checks even if nothing were
    // written now.
    std::filesystem::remove(path);

    com::Ptr<ddraw::IDirectDraw> dd;
    ASSERT_EQ(ddraw::DirectDrawCreate(nullptr, dd.put(), nullptr), S_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, ddraw::DDSCL_NORMAL), S_OK);
    com::Ptr<IAMMultiMediaStream> mms;
    ASSERT_EQ(com::CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, com::CLSCTX_INPROC_SERVER,
                                    IID_IAMMultiMediaStream, mms.putVoid()),
              S_OK);
    ASSERT_EQ(mms->Initialize(STREAMTYPE_WRITE, 0, nullptr), S_OK);
    // A writing stream has no source file, so OpenFile is refused. Its graph is completed further
    // down by the capture-graph builder instead.
    EXPECT_EQ(mms->OpenFile(u"x.avi", 0), MS_E_INVALIDSTREAMTYPE);
    com::Ptr<IMediaStream> video;
    com::Ptr<IMediaStream> audio;
    ASSERT_EQ(mms->AddMediaStream(dd.get(), &MSPID_PrimaryVideo, 0, video.put()), S_OK);
    ASSERT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, audio.put()), S_OK);
    auto draw = com::Ptr<IDirectDrawMediaStream>::adopt(
        as<IDirectDrawMediaStream>(video.get(), IID_IDirectDrawMediaStream));
    ddraw::DDSURFACEDESC format{};
    format.dwSize = sizeof(format);
    // There is no file to take a format from, so the test must give it in full before the stream
    // is rendered. dwFlags names the fields that count. The masks put red in the high byte, so a
    // pixel lies in memory as blue, green, red.
    format.dwFlags = ddraw::DDSD_WIDTH | ddraw::DDSD_HEIGHT | ddraw::DDSD_PIXELFORMAT;
    format.dwWidth = kW;
    format.dwHeight = kH;
    format.ddpfPixelFormat.dwSize = sizeof(format.ddpfPixelFormat);
    format.ddpfPixelFormat.dwFlags = ddraw::DDPF_RGB;
    format.ddpfPixelFormat.dwRGBBitCount = 24;
    format.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    format.ddpfPixelFormat.dwGBitMask = 0xFF00;
    format.ddpfPixelFormat.dwBBitMask = 0xFF;
    ASSERT_EQ(draw->SetFormat(&format, nullptr), S_OK);
    auto sound =
        com::Ptr<IAudioMediaStream>::adopt(as<IAudioMediaStream>(audio.get(), IID_IAudioMediaStream));
    const WAVEFORMATEX wf{1, 1, 22050, 44100, 2, 16, 0};
    ASSERT_EQ(sound->SetFormat(&wf), S_OK);

    com::Ptr<IGraphBuilder> g;
    // The builder has to work in the graph of the multimedia stream, because the pins to be
    // rendered belong to the filter in it.
    ASSERT_EQ(mms->GetFilterGraph(g.put()), S_OK);
    com::Ptr<ICaptureGraphBuilder> builder;
    ASSERT_EQ(com::CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, com::CLSCTX_INPROC_SERVER,
                                    IID_ICaptureGraphBuilder, builder.putVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(g.get()), S_OK);
    com::Ptr<IBaseFilter> mux;
    com::Ptr<IFileSinkFilter> sink;
    ASSERT_EQ(
        builder->SetOutputFileName(&MEDIASUBTYPE_Avi, base::toUtf16(path).c_str(), mux.put(), sink.put()),
        S_OK);
    // The media stream itself is named as the source. No compressor is passed between it and the
    // multiplexer, so the pictures reach the file uncompressed and can be compared exactly.
    ASSERT_EQ(builder->RenderStream(nullptr, video.get(), nullptr, mux.get()), S_OK);
    ASSERT_EQ(builder->RenderStream(nullptr, audio.get(), nullptr, mux.get()), S_OK);

    ASSERT_EQ(mms->SetState(STREAMSTATE_RUN), S_OK);
    com::Ptr<IStreamSample> vs;
    IStreamSample* as_ = nullptr;
    ASSERT_EQ(video->AllocateSample(0, vs.put()), S_OK);
    ASSERT_EQ(audio->AllocateSample(0, &as_), S_OK);
    auto picture = com::Ptr<IDirectDrawStreamSample>::adopt(
        as<IDirectDrawStreamSample>(vs.get(), IID_IDirectDrawStreamSample));
    ASSERT_NE(picture.get(), nullptr);
    com::Ptr<ddraw::IDirectDrawSurface> surface;
    // The surface and the audio buffer are fetched once and filled again for each update. That
    // works because the updates are synchronous: when Update returns, the contents may be
    // overwritten.
    ASSERT_EQ(picture->GetSurface(surface.put(), nullptr), S_OK);
    auto block = com::Ptr<IAudioStreamSample>::adopt(as<IAudioStreamSample>(as_, IID_IAudioStreamSample));
    com::Ptr<IAudioData> data;
    ASSERT_EQ(block->GetAudioData(data.put()), S_OK);
    DWORD length = 0;
    BYTE* buffer = nullptr;
    ASSERT_EQ(data->GetInfo(&length, &buffer, nullptr), S_OK);
    ASSERT_EQ(length, 4410u);  // 100 ms

    // Frame n: a gradient whose blue channel is 20 n; sound: a byte ramp.
    auto pixel = [](int n, int x, int y) {
        // Frame 3 at (10, 5) has blue 60, green 20 and red 15, which is 0x0F143C. The largest
        // values are 180, 190 and 189, so nothing wraps and each frame differs from the others in
        // its blue.
        return uint32_t(20 * n) | uint32_t((x * 2) & 0xFF) << 8 | uint32_t((y * 3) & 0xFF) << 16;
    };
    std::string sent;
    for (int n = 0; n < kFrames; ++n) {
        ddraw::DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        ASSERT_EQ(surface->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr), S_OK);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t p = pixel(n, x, y);
                // Copies the low three bytes of the value, which on a little-endian machine are
                // blue, green and red in that order.
                std::memcpy(static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * 3, &p, 3);
            }
        surface->Unlock(nullptr);
        STREAM_TIME a = n * kFrameTime, b = a + kFrameTime;
        ASSERT_EQ(vs->SetSampleTimes(&a, &b), S_OK);
        ASSERT_EQ(vs->Update(0, nullptr, nullptr, 0), S_OK) << n;
        // 400 ms of sound per frame, in 100 ms blocks.
        for (int k = 0; k < 4; ++k) {
            // The ramp runs on across the blocks: 4410 modulo 256 is 58, so the second block
            // starts with byte 58. Blocks that were lost, doubled or swapped would therefore show
            // in the final comparison.
            for (DWORD i = 0; i < length; ++i) buffer[i] = static_cast<BYTE>(sent.size() + i);
            // The block carries only as many bytes as SetActual states, so it is set before each
            // update.
            ASSERT_EQ(data->SetActual(length), S_OK);
            STREAM_TIME s0 = a + k * 1000000, s1 = s0 + 1000000;
            ASSERT_EQ(as_->SetSampleTimes(&s0, &s1), S_OK);
            ASSERT_EQ(as_->Update(0, nullptr, nullptr, 0), S_OK);
            sent.append(reinterpret_cast<const char*>(buffer), length);
        }
    }
    // Both streams have to be ended before the stop, since the multiplexer has two inputs and can
    // finish only when no more data is due on either.
    EXPECT_EQ(video->SendEndOfStream(0), S_OK);
    EXPECT_EQ(audio->SendEndOfStream(0), S_OK);
    ASSERT_EQ(mms->SetState(STREAMSTATE_STOP), S_OK);
    // The test gives up each reference it holds before reading the file, so that nothing keeps the
    // graph and its file writer alive. as_ is a raw pointer and needs its Release by hand; the
    // others are reset through their holders.
    surface.reset();
    picture.reset();
    data.reset();
    block.reset();
    vs.reset();
    as_->Release();
    sound.reset();
    draw.reset();
    video.reset();
    audio.reset();
    sink.reset();
    mux.reset();
    builder.reset();
    g.reset();
    mms.reset();
    dd.reset();

    std::string info = probeStream(path, "codec_name,width,height,r_frame_rate,nb_frames");
    EXPECT_NE(info.find("codec_name=rawvideo"), std::string::npos) << info;
    EXPECT_NE(info.find("width=96"), std::string::npos) << info;
    EXPECT_NE(info.find("height=64"), std::string::npos) << info;
    EXPECT_NE(info.find("r_frame_rate=25/1"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_frames=10"), std::string::npos) << info;
    auto frames = referenceFrames(path, kW, kH);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n)
        EXPECT_EQ(psnr(
                      kW, kH, [&](int x, int y) { return pixel(n, x, y); },
                      [&](int x, int y) { return topDown(frames[size_t(n)], kW, x, y); }),
                  99.0)
            << n;
    // Takes the first audio track as raw samples without a header. Ten rounds of four blocks make
    // 176,400 bytes, and they must match what was sent byte for byte.
    std::string pcm = run("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a:0 -f s16le -");
    EXPECT_TRUE(pcm == sent) << pcm.size() << " bytes of " << sent.size();
}

}  // namespace
}  // namespace platform::dshow::test
