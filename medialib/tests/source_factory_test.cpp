// The source factory by sniffed type and its fall-backs, and the thumbnail road of the stream API
// (create, describe, frame 1, close) on files made by ffmpeg.
#include "medialib/source_factory.h"

#include <cstring>
#include <fstream>

#include "media_files.h"
#include "medialib/dshow_audio_source.h"
#include "medialib/dshow_video_source.h"
#include "medialib/surface_helpers.h"
#include "platform/dshow/guids.h"
#include "platform/win32/debug.h"
#include "platform/win32/memory.h"

namespace medialib::test {
namespace {

namespace dshow = platform::dshow;

// What the QuickTime back end would be: records that the factory chose it.
class StandInMovie : public CVideoSource {
  public:
    explicit StandInMovie(const WCHAR* path) : CVideoSource(path) { ++made; }
    int Open(int, void*) override { return 1; }
    int Close() override { return 1; }
    int InitProperty() override { return 1; }
    int Seek(LONGLONG) override { return 1; }
    int UpdateFrame(LONGLONG) override { return 1; }
    int SetState(int) override { return 1; }
    int SetVolume(int, int) override { return 1; }
    int GetAudioData(BYTE**, DWORD*, DWORD*) override { return 0; }
    int ReadAudio(LONGLONG, LONGLONG, BYTE**, DWORD*) override { return 0; }
    int GetVSampleTimes(LONGLONG*, LONGLONG*, LONGLONG*) override { return 0; }
    int GetASampleTimes(LONGLONG*, LONGLONG*, LONGLONG*) override { return 0; }
    int SetPlaySpeed(double) override { return 1; }
    double GetPlaySpeed() override { return 1.0; }
    int GetFrame(LONGLONG, IDirectDrawSurface**) override { return 0; }
    // Shared by all instances, so a test sets it to 0 before counting.
    static inline int made = 0;
};

CStreamSource* makeStandIn(const WCHAR* path) {
    return new StandInMovie(path);
}

class MedialibFactory : public SourceTest {
  protected:
    void TearDown() override {
        sourceCreators() = SourceCreators{};
        SourceTest::TearDown();
    }
};

TEST_F(MedialibFactory, MakesTheSourceTheFileNeedsAndMp4FallsBackWithoutTheSplitter) {
    ASSERT_FALSE(makeMedia("f.avi", testsrc(1.0) + "-c:v mpeg4").empty());
    ASSERT_FALSE(makeMedia("f.mp4", testsrc(1.0) + "-c:v mpeg4").empty());
    ASSERT_FALSE(makeMedia("f.wav", sine(0.5) + "-c:a pcm_s16le").empty());
    ASSERT_FALSE(makeMedia("f.mp3", sine(0.5) + "-c:a libmp3lame").empty());
    // type is the nMediaType expected for the content; video tells which of the two source classes
    // must be made.
    struct Case {
        const char* name;
        int type;
        bool video;
    } cases[] = {{"f.avi", 8, true}, {"f.mp4", 14, true}, {"f.wav", 0, false}, {"f.mp3", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path = onDriveM(c.name);
        CStreamSource* s = KtrCreateObject(path.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nMediaType, c.type);
        EXPECT_EQ(dynamic_cast<CDShowVideoSource*>(s) != nullptr, c.video);
        EXPECT_EQ(dynamic_cast<CDShowAudioSource*>(s) != nullptr, !c.video);
        delete s;
    }
    // Without the maker's MP4 splitter an MP4 file is a movie for the QuickTime back end.
    dshow::setFilterInstalled(dshow::CLSID_MP4Splitter, false);
    sourceCreators().quickTime = makeStandIn;
    StandInMovie::made = 0;
    std::u16string mp4 = onDriveM("f.mp4");
    CStreamSource* s = KtrCreateObject(mp4.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StandInMovie::made, 1);
    // The same file gave 14 above; through the QuickTime creator it is 11.
    EXPECT_EQ(s->nMediaType, 11);
    delete s;
    // And with no QuickTime back end in the build the file does not open.
    sourceCreators().quickTime = nullptr;
    // With no creator the call returns null and sets last error 4; it does not go back to the
    // DirectShow source.
    EXPECT_EQ(KtrCreateObject(mp4.c_str()), nullptr);
    EXPECT_EQ(KtrGetLastError(), 4);
}

TEST_F(MedialibFactory, RejectionsUpFrontLeaveTheLastErrorAlone) {
    // 4096 equal bytes give the sniffing nothing to recognise, so the file is refused and the last
    // error stays 0.
    std::ofstream(mediaFolder() + "/noise.dat", std::ios::binary) << std::string(4096, '\x5a');
    std::u16string dat = onDriveM("noise.dat");
    EXPECT_EQ(KtrCreateObject(dat.c_str()), nullptr);
    EXPECT_EQ(KtrGetLastError(), 0);
    EXPECT_EQ(KtrCreateObject(u"M:\\no-extension"), nullptr);
    EXPECT_EQ(KtrCreateObject(std::u16string(257, u'a').c_str()), nullptr);
    EXPECT_EQ(KtrCreateObject(static_cast<const WCHAR*>(nullptr)), nullptr);
    EXPECT_EQ(KtrGetLastError(), 0);
}

TEST_F(MedialibFactory, AnMpegFileThatDoesNotDecodeFailsWithItsTrace) {
    // Also 4096 equal bytes, but under .mpg the file gets as far as the MPEG attempt, so this time
    // the error is 4 and a trace is written.
    std::ofstream(mediaFolder() + "/broken.mpg", std::ios::binary) << std::string(4096, '\x11');
    std::u16string path = onDriveM("broken.mpg");
    // Has to exist before the call, as it collects what is traced during its lifetime.
    platform::win32::DebugOutputCapture trace;
    EXPECT_EQ(KtrCreateObject(path.c_str()), nullptr);
    EXPECT_EQ(KtrGetLastError(), 4);
    EXPECT_NE(trace.text().find(u"MPEG file not supported by Lumora MPEG Engine!\n"), std::u16string::npos);
}

TEST_F(MedialibFactory, UnusableVideoIsRetriedAsAudioData) {
    // An AVI file with sound only: no frame duration, no picture size.
    ASSERT_FALSE(makeMedia("soundonly.avi", sine(1.0) + "-c:a pcm_s16le").empty());
    std::u16string path = onDriveM("soundonly.avi");
    CStreamSource* s = KtrCreateObject(path.c_str());
    ASSERT_NE(s, nullptr);
    // The error is set although a source came back, so success has to be judged by the pointer,
    // not by the error.
    EXPECT_EQ(KtrGetLastError(), 12);
    auto* v = dynamic_cast<CDShowVideoSource*>(s);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->nMediaType, 8);
    // Stream 1 is the sound. The file has no frame duration to derive a rate from, and the rate is
    // then 20.
    EXPECT_EQ(v->nActiveStream, 1);
    EXPECT_DOUBLE_EQ(v->dFrameRate, 20.0);
    delete s;
    // Likewise a Windows Media file without pictures: its sound leads.
    ASSERT_FALSE(makeMedia("soundonly.wmv", sine(1.0) + "-c:a wmav2").empty());
    std::u16string wmv = onDriveM("soundonly.wmv");
    s = KtrCreateObject(wmv.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nMediaType, 10);
    ASSERT_NE(dynamic_cast<CDShowVideoSource*>(s), nullptr);
    EXPECT_EQ(dynamic_cast<CDShowVideoSource*>(s)->nActiveStream, 1);
    delete s;
}

TEST_F(MedialibFactory, MotionJpegWithRdcMarkerNeedsItsCodec) {
    std::string file = makeMedia("rdc.avi", testsrc(0.5) + "-c:v mjpeg");
    ASSERT_FALSE(file.empty());
    {
        // The marker inside the header's padding (a JUNK chunk in the first kilobyte), in lower case.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        std::string head(1024, '\0');
        f.read(head.data(), 1024);
        size_t junk = head.find("JUNK");
        ASSERT_NE(junk, std::string::npos);
        // A seek is required between reading and writing on one fstream. Offset 100 lies past the
        // chunk's 8-byte header, so padding is overwritten in place and the sizes recorded in the
        // file stay true.
        f.seekp(std::streamoff(junk + 100));
        f.write("rdc-", 4);
    }
    std::u16string path = onDriveM("rdc.avi");
    {
        CDShowVideoSource s(path.c_str());
        // Open fails without setting the last error, so the return value is the only sign of the
        // missing codec.
        EXPECT_EQ(s.Open(kOpenVideoFrames, nullptr), 0);
        EXPECT_EQ(KtrGetLastError(), 0);
    }
    // Registering the name is enough for Open to succeed: the entry has GUID_NULL and so no class
    // to create a codec from.
    dshow::addCategoryDevice(dshow::CLSID_VideoCompressorCategory, {u"PICVideo MJPEG Compressor", GUID_NULL});
    CDShowVideoSource s(path.c_str());
    EXPECT_EQ(s.Open(kOpenVideoFrames, nullptr), 1);
}

TEST_F(MedialibFactory, ThumbnailRoadAgreesWithFfprobeAndFfmpeg) {
    std::string file =
        makeMedia("thumb.avi", testsrc(2.0, 640, 480, 25) + sine(2.0) + "-c:v mpeg4 -q:v 2 -c:a pcm_s16le");
    ASSERT_FALSE(file.empty());
    std::u16string path = onDriveM("thumb.avi");
    StreamHandle h = KtrCreateStream(path.c_str());
    ASSERT_NE(h, 0u);
    tagSTREAM_INFO info{};
    // dwSize tells how many bytes to fill, so it has to be set before the call.
    info.dwSize = sizeof info;
    ASSERT_EQ(KtrGetStreamInfo(h, &info), 1);
    EXPECT_EQ(info.wWidth, 640);
    EXPECT_EQ(info.wHeight, 480);
    EXPECT_NEAR(info.dFrameRate, 25.0, 1e-6);
    // 640 x 480 reduces to 4:3, with 4 in the high word and 3 in the low one.
    EXPECT_EQ(info.dwAspect, 0x00040003u);
    // The tolerance of 40 ms is one frame at 25 frames a second.
    EXPECT_NEAR(info.dwVideoLengthMs, ffprobeDuration(file) * 1000, 40);
    EXPECT_EQ(info.dwAudioLengthMs, info.dwVideoLengthMs);
    EXPECT_EQ(info.bAudioOnly, 0u);
    // Unit 2 counts in frames, so frame 1 is the picture at 40 ms.
    HGLOBAL dib = KtrGetStreamFrame(h, 1, 2);
    ASSERT_NE(dib, nullptr);
    auto* p = static_cast<const uint8_t*>(platform::win32::GlobalLock(dib));
    // A bottom-up 24-bit DIB: rows turned over to compare with ffmpeg's top-down picture.
    std::vector<uint8_t> got;
    // A row is 640 * 3 = 1920 bytes, a multiple of 4, so it has no padding; the 40 bytes skipped
    // are the BITMAPINFOHEADER. Starting at y = 479 puts the top row first.
    for (int y = 479; y >= 0; --y) got.insert(got.end(), p + 40 + y * 1920, p + 40 + y * 1920 + 1920);
    platform::win32::GlobalUnlock(dib);
    platform::win32::GlobalFree(dib);
    std::vector<ReferenceFrame> want = referenceFrames(file, 640, 480);
    // 40 ms is 400,000 units, counted from the first reference frame because its time need not be
    // 0.
    const ReferenceFrame* at40 = frameAt(want, 400000 + want.front().time, 400000);
    ASSERT_NE(at40, nullptr);
    // Decoding and colour conversion may round differently, so the pictures are compared by
    // closeness and not byte by byte.
    EXPECT_GT(psnr(got, at40->bgr), 40.0);
    // Its sound, as ffmpeg decodes it.
    HGLOBAL pcm = KtrGetStreamAudio(h, 0, 1000);
    ASSERT_NE(pcm, nullptr);
    std::vector<uint8_t> ref = referencePcm(file);
    size_t n = platform::win32::GlobalSize(pcm);
    EXPECT_EQ(n, 44100u);
    // Checked first, because memcmp would read past the end of a shorter reference.
    ASSERT_GE(ref.size(), n);
    EXPECT_EQ(std::memcmp(platform::win32::GlobalLock(pcm), ref.data(), n), 0);
    platform::win32::GlobalUnlock(pcm);
    platform::win32::GlobalFree(pcm);
    EXPECT_EQ(KtrCloseStream(h), 1);
}

}  // namespace
}  // namespace medialib::test
