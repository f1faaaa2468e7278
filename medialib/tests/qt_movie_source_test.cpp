// The movie source on MOV files made by ffmpeg: opened by the factory and the stream API, frames and
// sound against ffmpeg's decode, the track rules, the play-speed steps and the track names.
#include "medialib/qt_movie_source.h"

#include <cstring>

#include "media_files.h"
#include "medialib/media_probe.h"
#include "medialib/source_factory.h"
#include "platform/dshow/guids.h"
#include "platform/win32/memory.h"

namespace medialib::test {
namespace {

namespace dshow = platform::dshow;

class KinetraMovieSource : public SourceTest {};

std::string makeMovie() {
    return makeMedia("clip.mov",
                     testsrc(2.0, 320, 240, 25) + sine(2.0, 44100) + "-c:v mpeg4 -q:v 2 -c:a pcm_s16le");
}

TEST_F(KinetraMovieSource, OpensThroughTheStreamApiWithFfmpegsPicturesAndSound) {
    std::string file = makeMovie();
    ASSERT_FALSE(file.empty());
    std::u16string path = onDriveM("clip.mov");
    StreamHandle h = KtrCreateStream(path.c_str());
    ASSERT_NE(h, 0u);
    tagSTREAM_INFO info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(KtrGetStreamInfo(h, &info), 1);
    EXPECT_EQ(info.wWidth, 320);
    EXPECT_EQ(info.wHeight, 240);
    EXPECT_NEAR(info.dFrameRate, 25.0, 1e-6);
    EXPECT_NEAR(info.dwVideoLengthMs, ffprobeDuration(file) * 1000, 40);
    EXPECT_EQ(info.bAudioOnly, 0u);
    std::vector<ReferenceFrame> want = referenceFrames(file, 320, 240);
    ASSERT_FALSE(want.empty());
    for (int n : {1, 12, 30}) {
        SCOPED_TRACE(n);
        HGLOBAL dib = KtrGetStreamFrame(h, n, 2);
        ASSERT_NE(dib, nullptr);
        auto* p = static_cast<const uint8_t*>(platform::win32::GlobalLock(dib));
        std::vector<uint8_t> got;  // bottom-up 24-bit rows turned over
        for (int y = 239; y >= 0; --y) got.insert(got.end(), p + 40 + y * 960, p + 40 + y * 960 + 960);
        platform::win32::GlobalUnlock(dib);
        platform::win32::GlobalFree(dib);
        const ReferenceFrame* ref = frameAt(want, LONGLONG(n) * 400000 + want.front().time, 400000);
        ASSERT_NE(ref, nullptr);
        EXPECT_GT(psnr(got, ref->bgr), 40.0);
        EXPECT_EQ(bestMatch(got, want), size_t(ref - want.data()));
    }
    // The sound, byte for byte as ffmpeg decodes it, from the start and from 500 ms.
    std::vector<uint8_t> ref = referencePcm(file);
    for (int from : {0, 500}) {
        SCOPED_TRACE(from);
        HGLOBAL pcm = KtrGetStreamAudio(h, from, from + 1000);
        ASSERT_NE(pcm, nullptr);
        size_t n = platform::win32::GlobalSize(pcm), at = size_t(from) * 88200 / 1000;
        EXPECT_EQ(n, 88200u);
        ASSERT_GE(ref.size(), at + n);
        EXPECT_EQ(std::memcmp(platform::win32::GlobalLock(pcm), ref.data() + at, n), 0);
        platform::win32::GlobalUnlock(pcm);
        platform::win32::GlobalFree(pcm);
    }
    EXPECT_EQ(KtrCloseStream(h), 1);
}

TEST_F(KinetraMovieSource, TrackRulesNamesAndTheMp4Fallback) {
    ASSERT_FALSE(makeMovie().empty());
    ASSERT_FALSE(makeMedia("two.mov", testsrc(1.0) + sine(1.0) + sine(1.0, 44100) +
                                          "-map 0 -map 1 -map 2 -c:v mpeg4 -c:a pcm_s16le")
                     .empty());
    ASSERT_FALSE(makeMedia("f.mp4", testsrc(1.0) + sine(1.0, 44100) + "-c:v mpeg4 -c:a libmp3lame").empty());
    std::u16string mov = onDriveM("clip.mov");
    int video = 0, sound = 0;
    ASSERT_EQ(CountMovieTracks(mov.c_str(), &video, &sound), 1);
    EXPECT_EQ(video, 1);
    EXPECT_EQ(sound, 1);
    WCHAR v[260], a[260];
    EXPECT_EQ(GetQuickTimeFormatNames(mov.c_str(), v, a), 1);
    EXPECT_EQ(std::u16string(v), u"Photo - MP4V");
    EXPECT_EQ(std::u16string(a), u"PCM");

    CStreamSource* s = KtrCreateObject(mov.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dynamic_cast<CQTMovieSource*>(s), nullptr);
    EXPECT_EQ(s->nMediaType, 11);
    EXPECT_EQ(std::u16string(static_cast<CVideoSource*>(s)->szVideoFormat), u"Photo - MP4V");
    // The movie's speed steps: refused beyond ten times, at 0 and for changes under 0.1.
    struct Step {
        double speed;
        int result;
        double stored;
    } steps[] = {{1.05, 0, 1.0}, {0.0, 0, 1.0},  {-10.5, 0, 1.0}, {10.5, 0, 1.0},
                 {2.0, 1, 2.0},  {-2.0, 0, 2.0}, {-1.5, 1, 1.5},  {1.0, 1, 1.0}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.speed);
        EXPECT_EQ(s->SetPlaySpeed(st.speed), st.result);
        EXPECT_DOUBLE_EQ(s->GetPlaySpeed(), st.stored);
    }
    delete s;

    // Two sound tracks: not a movie this source takes.
    std::u16string two = onDriveM("two.mov");
    ASSERT_EQ(CountMovieTracks(two.c_str(), &video, &sound), 1);
    EXPECT_EQ(sound, 2);
    EXPECT_EQ(KtrCreateObject(two.c_str()), nullptr);
    EXPECT_EQ(KtrGetLastError(), 4);

    // A sound-only movie: no picture, its sound leads, and the sound is ffmpeg's.
    std::string sound1 = makeMedia("sound.mov", sine(1.0, 44100) + "-c:a pcm_s16le");
    ASSERT_FALSE(sound1.empty());
    s = KtrCreateObject(onDriveM("sound.mov").c_str());
    ASSERT_NE(s, nullptr);
    auto* movie = dynamic_cast<CQTMovieSource*>(s);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->nWidth, 0);
    EXPECT_EQ(movie->nHeight, 0);
    EXPECT_GE(movie->nFrameCount, 1);
    EXPECT_EQ(movie->nActiveStream, 1);
    BYTE* data = nullptr;
    DWORD size = 0;
    ASSERT_EQ(s->ReadAudio(0, 10000000, &data, &size), 1);
    std::vector<uint8_t> ref = referencePcm(sound1);
    EXPECT_EQ(size, 88200u);
    ASSERT_GE(ref.size(), size_t(size));
    EXPECT_EQ(std::memcmp(data, ref.data(), size), 0);
    delete[] data;
    delete s;

    // Without the maker's MP4 splitter an MP4 file is opened as a movie.
    dshow::setFilterInstalled(dshow::CLSID_MP4Splitter, false);
    s = KtrCreateObject(onDriveM("f.mp4").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dynamic_cast<CQTMovieSource*>(s), nullptr);
    EXPECT_EQ(s->nMediaType, 11);
    EXPECT_EQ(static_cast<CVideoSource*>(s)->nWidth, 160);
    delete s;
}

// Seeking stops half a frame before the end; frame stepping ends (2) within 5 ms of the range end;
// the track volume is MulDiv(volume, 256, 100) of 256.
TEST_F(KinetraMovieSource, SeekEndStepAndTrackVolume) {
    ASSERT_FALSE(makeMovie().empty());
    CStreamSource* s = KtrCreateObject(onDriveM("clip.mov").c_str());
    ASSERT_NE(s, nullptr);
    auto* movie = dynamic_cast<CQTMovieSource*>(s);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->Open(kOpenVideoFrames, nullptr), 1);
    const LONGLONG duration = movie->llDuration;
    ASSERT_GT(duration, 0);
    const LONGLONG halfFrame = static_cast<LONGLONG>(10000000.0 / movie->dFrameRate / 2);
    EXPECT_EQ(movie->Seek(duration * 2), 1);
    EXPECT_EQ(movie->llPosition, duration - halfFrame);
    // Steps from the middle bring pictures; within 5 ms of the end a step is the end.
    movie->SetState(0);
    EXPECT_EQ(movie->Seek(10000000), 1);
    EXPECT_EQ(movie->UpdateFrame(0), 1);
    EXPECT_GT(movie->llPosition, 10000000);
    movie->llPosition = movie->llRangeEnd - 49999;
    EXPECT_EQ(movie->UpdateFrame(0), 2);
    movie->llPosition = movie->llRangeEnd;
    EXPECT_EQ(movie->UpdateFrame(0), 2);
    struct Volume {
        int volume, balance, result, track;
    } volumes[] = {{50, 50, 1, 128}, {101, 0, 0, 128}, {0, 101, 0, 128}, {-1, 50, 0, 128},
                   {100, 0, 1, 256}, {0, 0, 1, 0},     {25, 100, 1, 64}};
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.volume);
        EXPECT_EQ(movie->SetVolume(v.volume, v.balance), v.result);
        EXPECT_EQ(movie->GetTrackVolume(), v.track);
    }
    delete s;
}

}  // namespace
}  // namespace medialib::test
