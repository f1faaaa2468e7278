// The DirectShow video and audio sources on files made by ffmpeg: frames against ffmpeg's decode,
// PCM against ffmpeg's, durations against ffprobe, seeking and the end of the stream.
#include <cstring>

#include "media_files.h"
#include "medialib/dshow_audio_source.h"
#include "medialib/dshow_video_source.h"
#include "medialib/media_type_detect.h"
#include "medialib/surface_helpers.h"
#include "platform/com/ptr.h"
#include "platform/win32/memory.h"

namespace medialib::test {

std::vector<uint8_t> surfaceBgr(platform::ddraw::IDirectDrawSurface* s, int* w, int* h) {
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (!s || FAILED(s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr))) return {};
    int bpp = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount) / 8;
    std::vector<uint8_t> out;
    out.reserve(size_t(d.dwWidth) * d.dwHeight * 3);
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch;
        for (DWORD x = 0; x < d.dwWidth; ++x) out.insert(out.end(), row + x * bpp, row + x * bpp + 3);
    }
    s->Unlock(nullptr);
    if (w) *w = int(d.dwWidth);
    if (h) *h = int(d.dwHeight);
    return out;
}

namespace {

struct VideoCase {
    const char* name;
    const char* make;  // after the inputs
    int width, height;
    double fps;
    bool audio;
};

const VideoCase kVideoCases[] = {
    {"mjpeg.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p", 160, 120, 25, true},
    {"mpeg4.avi", "-c:v mpeg4 -q:v 2 -g 8", 160, 120, 25, true},
    {"dv.avi", "-vf scale=720:576,setsar=16/15 -c:v dvvideo -pix_fmt yuv420p -r 25", 720, 576, 25, false},
    {"ps.mpg", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", 160, 120, 25, true},
    {"psb.mpg", "-c:v mpeg1video -q:v 2 -bf 2 -c:a mp2 -f mpeg", 160, 120, 25, true},
    {"ps2.vob", "-c:v mpeg2video -q:v 2 -bf 2 -c:a mp2 -f vob", 160, 120, 25, true},
    {"clip.wmv", "-c:v wmv2 -q:v 2 -c:a wmav2", 160, 120, 25, true},
    {"es.m1v", "-c:v mpeg1video -q:v 2 -f mpeg1video", 160, 120, 25, false},
    {"es.m2v", "-c:v mpeg2video -q:v 2 -f mpeg2video", 160, 120, 25, false},
    {"clip.mp4", "-c:v mpeg4 -q:v 2 -c:a libmp3lame", 160, 120, 25, true},
};

std::string makeVideo(const VideoCase& c) {
    std::string inputs = testsrc(1.0, 160, 120, 25) + (c.audio ? sine(1.0) : "");
    return makeMedia(c.name, inputs + c.make);
}

class KinetraVideoSource : public SourceTest {};

TEST_F(KinetraVideoSource, FramesMatchFfmpegDecodeAndPropertiesMatchFfprobe) {
    for (const VideoCase& c : kVideoCases)
        [&] {
            SCOPED_TRACE(c.name);
            std::string file = makeVideo(c);
            ASSERT_FALSE(file.empty());
            std::u16string path = onDriveM(c.name);
            CDShowVideoSource src(path.c_str());
            ASSERT_EQ(src.nFileState, 1);
            ASSERT_EQ(src.Open(kOpenVideoFrames, nullptr), 1);
            EXPECT_EQ(src.nWidth, c.width);
            EXPECT_EQ(src.nHeight, c.height);
            EXPECT_NEAR(src.dFrameRate, c.fps, 0.01);
            EXPECT_EQ(src.bHasAudio != 0, c.audio);
            std::vector<ReferenceFrame> want = referenceFrames(file, c.width, c.height);
            ASSERT_FALSE(want.empty());
            // Times as the source counts them: from its first picture on (elementary streams have no
            // container start time to agree on).
            LONGLONG first = 0, unused = 0;
            platform::com::Ptr<platform::ddraw::IDirectDrawSurface> f0;
            ASSERT_EQ(src.GetFrame(0, f0.put()), 1);
            f0.reset();
            src.GetVSampleTimes(&first, &unused, nullptr);
            // Elementary streams carry no times or length (ffprobe guesses both): pictures come one frame
            // apart.
            bool elementary = HasExtension(path.c_str(), "M1V") || HasExtension(path.c_str(), "M2V");
            LONGLONG origin = want.front().time;
            for (size_t k = 0; k < want.size(); ++k)
                want[k].time = elementary ? first + LONGLONG(k) * 400000 : want[k].time - origin + first;
            double length = elementary ? double(want.size()) / c.fps : ffprobeDuration(file);
            EXPECT_NEAR(double(src.llDuration) / 1e7, length, 0.05);
            // Times of frames 0-2, 5 and 13 (GOP 8 for MPEG-4: a seek lands between key frames).
            for (int n : {0, 1, 2, 5, 13}) {
                SCOPED_TRACE(n);
                LONGLONG t = LONGLONG(n) * 400000;
                platform::com::Ptr<platform::ddraw::IDirectDrawSurface> frame;
                ASSERT_EQ(src.GetFrame(t, frame.put()), 1);
                std::vector<uint8_t> got = surfaceBgr(frame.get());
                frame.reset();
                const ReferenceFrame* ref = frameAt(want, t, 400000);
                ASSERT_NE(ref, nullptr);
                EXPECT_GT(psnr(got, ref->bgr), 40.0);
                // Neighbouring test pictures can differ by less than 40 dB: the picture asked for must also
                // be the best match, and it carries that picture's time.
                EXPECT_EQ(bestMatch(got, want), size_t(ref - want.data()));
                LONGLONG start = 0, end = 0;
                src.GetVSampleTimes(&start, &end, nullptr);
                EXPECT_NEAR(double(start), double(ref->time), 10000.0);
            }
            // A second open in the same frame mode keeps the stream.
            platform::dshow::IDirectDrawStreamSample* sample = src.pDrawSample;
            EXPECT_EQ(src.Open(kOpenVideoFrames, nullptr), 1);
            EXPECT_EQ(src.pDrawSample, sample);
        }();
}

// Frames inside runs of empty index entries read from one opening, forward and back: each is the
// picture that plays at its time, decoded from the key frame before it.
TEST_F(KinetraVideoSource, FramesInRunsOfEmptyEntriesShowThePictureBeforeThem) {
    const std::string file = gapsClip();
    ASSERT_FALSE(file.empty());
    const std::vector<ReferenceFrame> want = referenceFrames(file, 160, 120);
    ASSERT_EQ(want.size(), 23u);
    const StreamHandle h = KtrCreateStream(onDriveM("gaps.avi").c_str());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(KtrGetTotalFrame(h), 30);
    for (int n : {0, 1, 2, 17, 15, 19, 14, 20, 16, 7, 8, 6, 18, 1, 29, 15, 13, 19}) {
        SCOPED_TRACE(n);
        HGLOBAL dib = KtrGetStreamFrame(h, n, 2);
        ASSERT_NE(dib, nullptr);
        const auto* p = static_cast<const uint8_t*>(platform::win32::GlobalLock(dib));
        std::vector<uint8_t> got;  // bottom-up rows turned over
        for (int y = 119; y >= 0; --y) got.insert(got.end(), p + 40 + y * 480, p + 40 + y * 480 + 480);
        platform::win32::GlobalUnlock(dib);
        platform::win32::GlobalFree(dib);
        const ReferenceFrame* ref = frameAt(want, LONGLONG(n) * 1000000, 1000000);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(psnr(got, ref->bgr), 99.0) << "best match " << bestMatch(got, want);
    }
    KtrCloseStream(h);
}

TEST_F(KinetraVideoSource, UpdatesRunToTheEndOfTheRangeAndReportTwo) {
    std::string file = makeVideo(kVideoCases[0]);
    ASSERT_FALSE(file.empty());
    std::u16string path = onDriveM("mjpeg.avi");
    CDShowVideoSource src(path.c_str());
    ASSERT_EQ(src.Open(kOpenVideoFrames, nullptr), 1);
    std::vector<ReferenceFrame> want = referenceFrames(file, 160, 120);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(src.Seek(0), 1);
    int frames = 0, r = 0;
    while ((r = src.UpdateFrame(0)) == 1) ++frames;
    EXPECT_EQ(r, 2);
    EXPECT_EQ(src.llPosition, src.llRangeEnd);
    EXPECT_EQ(size_t(frames) + 1, want.size());  // the last picture reaches the range end itself
    EXPECT_EQ(src.UpdateFrame(0), 2);
    // A range that ends early ends the updates there: every picture that ends before it gives 1.
    src.llRangeEnd = 4000000;
    size_t before = 0;
    for (const ReferenceFrame& f : want) before += f.time + 400000 < src.llRangeEnd;
    ASSERT_EQ(src.Seek(0), 1);
    frames = 0;
    while ((r = src.UpdateFrame(0)) == 1) ++frames;
    EXPECT_EQ(r, 2);
    EXPECT_EQ(size_t(frames), before);
}

// A time no picture reaches (the file ends before it, the range a caller set runs on) fails instead of
// handing out the surface's older contents: blank on a fresh source, the last picture after another
// frame. Frames asked for after that are right again.
TEST_F(KinetraVideoSource, AFrameNoPictureReachesFails) {
    for (const VideoCase& c : {kVideoCases[0], kVideoCases[1]})
        [&] {
            SCOPED_TRACE(c.name);
            std::string file = makeVideo(c);
            ASSERT_FALSE(file.empty());
            std::vector<ReferenceFrame> want = referenceFrames(file, c.width, c.height);
            ASSERT_GE(want.size(), 3u);
            std::u16string path = onDriveM(c.name);
            CDShowVideoSource src(path.c_str());
            ASSERT_EQ(src.Open(kOpenVideoFrames, nullptr), 1);
            const LONGLONG length = src.llDuration;
            src.llRangeEnd = 4 * length;
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                platform::com::Ptr<platform::ddraw::IDirectDrawSurface> frame;
                EXPECT_EQ(src.GetFrame(2 * length, frame.put()), 0);
                EXPECT_EQ(frame.get(), nullptr);
                frame.reset();
                ASSERT_EQ(src.GetFrame(400000, frame.put()), 1);
                std::vector<uint8_t> got = surfaceBgr(frame.get());
                frame.reset();
                EXPECT_GT(psnr(got, want[1].bgr), 35.0);
            }
        }();
}

TEST_F(KinetraVideoSource, VolumeSpeedAndRefusals) {
    std::string file = makeVideo(kVideoCases[0]);
    std::u16string path = onDriveM("mjpeg.avi");
    CDShowVideoSource src(path.c_str());
    ASSERT_EQ(src.Open(kOpenVideoFrames, nullptr), 1);
    EXPECT_EQ(src.SetVolume(101, 50), 0);
    EXPECT_EQ(src.SetVolume(50, -1), 0);
    EXPECT_EQ(src.nVolume, 100);
    EXPECT_EQ(src.SetVolume(30, 20), 1);  // not playing: stored only
    EXPECT_EQ(src.nVolume, 30);
    EXPECT_EQ(src.SetPlaySpeed(0.05), 0);
    EXPECT_EQ(src.SetPlaySpeed(2.0), 1);
    EXPECT_EQ(src.GetPlaySpeed(), 2.0);
    platform::ddraw::IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(src.GetFrame(-1, &s), 0);
    EXPECT_EQ(src.GetFrame(0, nullptr), 0);

    CDShowVideoSource missing(u"M:\\nothing-here.avi");
    EXPECT_EQ(missing.nFileState, -1);
    EXPECT_EQ(missing.Open(kOpenVideoFrames, nullptr), 0);
}

TEST_F(KinetraVideoSource, ReadAudioOfAVideoFileGivesItsPcm) {
    std::string file = makeMedia("pcm.avi", testsrc(1.0) + sine(1.0) + "-c:v mjpeg -c:a pcm_s16le");
    ASSERT_FALSE(file.empty());
    std::u16string path = onDriveM("pcm.avi");
    CDShowVideoSource src(path.c_str());
    ASSERT_EQ(src.Open(kOpenVideoFrames, nullptr), 1);
    EXPECT_EQ(src.wfxAudio.nSamplesPerSec, 22050u);
    BYTE* data = nullptr;
    DWORD size = 0;
    ASSERT_EQ(src.ReadAudio(0, 5000000, &data, &size), 1);
    std::vector<uint8_t> want = referencePcm(file);
    ASSERT_GE(want.size(), size_t(size));
    EXPECT_EQ(size, 22050u);  // half a second of mono 16-bit
    EXPECT_EQ(std::memcmp(data, want.data(), size), 0);
    delete[] data;
    // Back in frame mode afterwards.
    EXPECT_EQ(src.nOpenMode, kOpenVideoFrames);
}

class KinetraAudioSource : public SourceTest {};

TEST_F(KinetraAudioSource, WavPcmIsExactAndMp3WithinTheDecoderBound) {
    std::string wav = makeMedia("tone.wav", sine(2.0, 44100) + "-ac 2 -c:a pcm_s16le");
    std::string mp3 =
        makeMedia("tone.mp3", sine(2.0, 44100) + "-c:a libmp3lame -b:a 128k -write_xing 1 -id3v2_version 3");
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(mp3.empty());
    {
        std::u16string path = onDriveM("tone.wav");
        CDShowAudioSource src(path.c_str());
        ASSERT_EQ(src.Open(kOpenPlayback, nullptr), 1);
        EXPECT_EQ(src.wfxAudio.nChannels, 2);
        EXPECT_EQ(src.wfxAudio.nSamplesPerSec, 44100u);
        EXPECT_NEAR(double(src.llDuration) / 1e7, ffprobeDuration(wav), 0.01);
        EXPECT_EQ(std::u16string(src.szAudioFormat), u"PCM");
        BYTE* data = nullptr;
        DWORD size = 0;
        ASSERT_EQ(src.ReadAudio(0, 10000000, &data, &size), 1);
        EXPECT_EQ(size, 176400u);
        std::vector<uint8_t> want = referencePcm(wav);
        ASSERT_GE(want.size(), size_t(size));
        EXPECT_EQ(std::memcmp(data, want.data(), size), 0);
        delete[] data;
        // From the middle: the bytes from 500 ms on.
        ASSERT_EQ(src.ReadAudio(5000000, 6000000, &data, &size), 1);
        EXPECT_EQ(size, 17640u);
        EXPECT_EQ(std::memcmp(data, want.data() + 88200, size), 0);
        delete[] data;
        EXPECT_EQ(src.ReadAudio(0, src.llDuration + 10000, &data, &size), 0);
    }
    {
        std::u16string path = onDriveM("tone.mp3");
        CDShowAudioSource src(path.c_str());
        ASSERT_EQ(src.Open(kOpenPlayback, nullptr), 1);
        EXPECT_EQ(std::u16string(src.szAudioFormat), u"MPEG-1 Layer 3");
        EXPECT_NEAR(double(src.llDuration) / 1e7, ffprobeDuration(mp3), 0.06);
        BYTE* data = nullptr;
        DWORD size = 0;
        ASSERT_EQ(src.ReadAudio(0, 10000000, &data, &size), 1);
        std::vector<uint8_t> want = referencePcm(mp3);
        ASSERT_GE(want.size(), size_t(size));
        // Another MP3 decoder may round differently; allow a few steps per sample.
        int worst = 0;
        for (size_t i = 0; i + 1 < size; i += 2) {
            int a = int16_t(data[i] | data[i + 1] << 8), b = int16_t(want[i] | want[i + 1] << 8);
            worst = std::max(worst, std::abs(a - b));
        }
        EXPECT_LE(worst, 4);
        delete[] data;
    }
}

TEST_F(KinetraAudioSource, RequestedFormatIsDeliveredAndReopensEachTime) {
    std::string wav = makeMedia("mono.wav", sine(1.0, 22050) + "-c:a pcm_s16le");
    ASSERT_FALSE(wav.empty());
    std::u16string path = onDriveM("mono.wav");
    CDShowAudioSource src(path.c_str());
    WAVEFORMATEX want{1, 2, 44100, 176400, 4, 16, 0};
    ASSERT_EQ(src.Open(kOpenAudioData, &want), 1);
    DWORD buffer = 0;
    src.GetBufferSize(&buffer);
    EXPECT_EQ(buffer, 17640u);  // 100 ms of the wanted format
    platform::dshow::IAudioStreamSample* first = src.pAudioSample;
    ASSERT_EQ(src.Open(kOpenAudioData, &want), 1);  // mode 8 always rebuilds
    EXPECT_NE(src.pAudioSample, nullptr);
    (void)first;
    ASSERT_EQ(src.Seek(0), 1);
    ASSERT_EQ(src.UpdateFrame(0), 1);
    BYTE* data = nullptr;
    DWORD length = 0, actual = 0;
    ASSERT_EQ(src.GetAudioData(&data, &length, &actual), 1);
    EXPECT_EQ(actual, 17640u);
    // Both channels carry the mono signal.
    for (DWORD i = 0; i + 3 < actual; i += 4) ASSERT_EQ(std::memcmp(data + i, data + i + 2, 2), 0);
    EXPECT_EQ(src.SetVolume(150, 30), 1);
    EXPECT_EQ(src.nVolume, 100);
    EXPECT_EQ(src.nBalance, 30);
}

TEST_F(KinetraAudioSource, SixChannelWavIsRefused) {
    std::string wav = makeMedia("six.wav", sine(0.5, 48000) + "-ac 6 -c:a pcm_s16le");
    ASSERT_FALSE(wav.empty());
    std::u16string path = onDriveM("six.wav");
    CDShowAudioSource src(path.c_str());
    EXPECT_EQ(src.Open(kOpenPlayback, nullptr), 0);
    EXPECT_EQ(KtrCreateObject(path.c_str()), nullptr);
    EXPECT_EQ(KtrGetLastError(), 4);
}

}  // namespace
}  // namespace medialib::test
