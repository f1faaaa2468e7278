// The stream handle API over the stream table: limits and reuse, the 384-byte description, frames,
// ranges and segments.
#include <cstring>
#include <vector>

#include "medialib_fixture.h"
#include "platform/win32/debug.h"

namespace medialib::test {
namespace {

using platform::win32::GlobalFree;

class MedialibStreams : public MedialibTest {};

TEST_F(MedialibStreams, TheTableHoldsFiveThousandStreamsAndReusesAClosedHandle) {
    HGLOBAL dib = makeDib24(2, 2, [](int, int) { return RGB(1, 2, 3); });
    std::vector<StreamHandle> handles;
    for (int i = 0; i < 5000; ++i) handles.push_back(KtrCreateStreamEX(dib));
    EXPECT_EQ(handles.front(), 1u);
    EXPECT_EQ(handles.back(), 5000u);
    EXPECT_EQ(KtrCreateStreamEX(dib), 0u);
    // The picture source made for the full table is destroyed, not leaked (the leak check would say).
    EXPECT_EQ(libraryState().StreamTable->count(), 5000);
    EXPECT_EQ(KtrCloseStream(17), 1);
    EXPECT_EQ(KtrGetStreamSourceFromStreamHandle(17), nullptr);
    EXPECT_EQ(KtrCreateStreamEX(dib), 17u);
    EXPECT_EQ(KtrCloseStream(0), 0);
    EXPECT_EQ(KtrCloseStream(17), 1);
    EXPECT_EQ(KtrCloseStream(17), 1);  // unknown now, still 1
    EXPECT_EQ(KtrCloseStream(99999), 1);
    GlobalFree(dib);
}

TEST_F(MedialibStreams, CreateRejectsPathsUpFront) {
    std::u16string longPath(257, u'a');
    std::u16string fits(256, u'a');
    EXPECT_EQ(KtrCreateStream(nullptr), 0u);
    EXPECT_EQ(KtrCreateStream(u""), 0u);
    EXPECT_EQ(KtrCreateStream(longPath.c_str()), 0u);
    EXPECT_EQ(KtrCreateStream2(longPath.c_str()), 0u);
    EXPECT_EQ(KtrCreateStream3(longPath.c_str()), 0u);
    EXPECT_EQ(KtrCreateStreamEX(nullptr), 0u);
    // A path that passes the checks but opens nothing traces the failure and resets the hints.
    libraryState().StreamAspectX = 4;
    platform::win32::DebugOutputCapture trace;
    EXPECT_EQ(KtrCreateStream(fits.c_str()), 0u);
    EXPECT_NE(trace.utf8().find("Create stream failed\n"), std::string::npos);
    EXPECT_EQ(libraryState().StreamAspectX, 0);
}

TEST_F(MedialibStreams, InfoFillsExactlyTheBytesAskedFor) {
    auto* src = new ScriptedVideoSource(640, 480, 25, 12'340'000);
    std::u16string video = u"Test Video", audio = u"PCM";
    video.copy(reinterpret_cast<char16_t*>(src->szVideoFormat), video.size());
    audio.copy(reinterpret_cast<char16_t*>(src->szAudioFormat), audio.size());
    src->wfxAudio = {1, 2, 22050, 88200, 4, 16, 22};
    src->dwBitRate = 123456;
    StreamHandle h = add(src);

    tagSTREAM_INFO info;
    for (DWORD bad : {3u, 385u, 0u}) {
        std::memset(&info, 0xAB, sizeof info);
        info.dwSize = bad;
        EXPECT_EQ(KtrGetStreamInfo(h, &info), 0) << bad;
        EXPECT_EQ(info.wWidth, 0xABABu);
    }
    EXPECT_EQ(KtrGetStreamInfo(h, nullptr), 0);
    EXPECT_EQ(KtrGetStreamInfo(0, &info), 0);

    std::memset(&info, 0xAB, sizeof info);
    info.dwSize = 4;
    EXPECT_EQ(KtrGetStreamInfo(h, &info), 1);
    EXPECT_EQ(info.dwSize, 4u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&info)[4], 0xAB);

    std::memset(&info, 0xAB, sizeof info);
    info.dwSize = 384;
    ASSERT_EQ(KtrGetStreamInfo(h, &info), 1);
    EXPECT_EQ(info.dwSize, 384u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(info.szVideoFormat)), video);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(info.szAudioFormat)), audio);
    EXPECT_EQ(info.wWidth, 640);
    EXPECT_EQ(info.wHeight, 480);
    EXPECT_EQ(info.dwVideoLengthMs, 1234u);
    EXPECT_EQ(info.dwAudioLengthMs, 1234u);
    EXPECT_EQ(info.dFrameRate, 25.0);
    EXPECT_EQ(info.bAudioOnly, 0u);
    EXPECT_EQ(info.dwAspect, 0x00040003u);
    EXPECT_EQ(info.dwBitRate, 123456u);
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, info.wfxAudio, sizeof wfx);
    EXPECT_EQ(wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(wfx.cbSize, 0);
    EXPECT_EQ(info.wReserved1, 0);
    EXPECT_EQ(info.dwReserved2, 0u);
    EXPECT_EQ(info.dwReserved3, 0u);

    // The aspect is cached until a create or close resets the hints.
    auto* wide = new ScriptedVideoSource(720, 480, 25, 10'000'000);
    StreamHandle w = add(wide);
    ASSERT_EQ(KtrGetStreamInfo(w, &info), 1);
    EXPECT_EQ(info.dwAspect, 0x00040003u);
    KtrCloseStream(h);
    ASSERT_EQ(KtrGetStreamInfo(w, &info), 1);
    EXPECT_EQ(info.dwAspect, 0x00080005u);

    // An unknown handle gives a record of zeros.
    std::memset(&info, 0xAB, sizeof info);
    info.dwSize = 384;
    EXPECT_EQ(KtrGetStreamInfo(4000, &info), 1);
    EXPECT_EQ(info.wWidth, 0);
    EXPECT_EQ(info.dFrameRate, 0.0);
}

TEST_F(MedialibStreams, FramesByNumberAndByTime) {
    auto* src = new ScriptedVideoSource(32, 24, 25, 10'000'000);
    StreamHandle h = add(src);
    HGLOBAL dib = KtrGetStreamFrame(h, 1, 2);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(src->frameTimes.back(), 400'000);  // frame 1 at 25 fps is at 40 ms
    EXPECT_EQ(src->nOpenMode, 2);
    std::vector<uint8_t> bytes = blockBytes(dib);
    EXPECT_EQ(dibPixel(bytes, 5, 5), RGB(1, 1, 1));
    GlobalFree(dib);
    dib = KtrGetStreamFrame(h, 120, 1);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(src->frameTimes.back(), 1'200'000);
    EXPECT_EQ(dibPixel(blockBytes(dib), 0, 0), RGB(3, 3, 3));
    GlobalFree(dib);
    for (auto [value, unit] : {std::pair{-1, 1}, {1, 0}, {1, 3}})
        EXPECT_EQ(KtrGetStreamFrame(h, value, unit), nullptr);
    EXPECT_EQ(KtrGetStreamFrame(0, 1, 1), nullptr);
    EXPECT_EQ(KtrGetStreamFrame(77, 1, 1), nullptr);
    src->dFrameRate = 0.005;
    EXPECT_EQ(KtrGetStreamFrame(h, 1, 2), nullptr);
    EXPECT_NE(KtrGetStreamFrame(h, 1, 1), nullptr);  // milliseconds do not need the rate
    src->dFrameRate = 25;
    EXPECT_EQ(KtrGetTotalFrame(h), 25);
    EXPECT_EQ(KtrGetTotalFrame(0), 0);
    // Audio streams have no frames.
    src->nMediaType = 0;
    EXPECT_EQ(KtrGetStreamFrame(h, 1, 2), nullptr);
    EXPECT_EQ(KtrGetTotalFrame(h), 0);
}

TEST_F(MedialibStreams, BoundsKeepTheRangeInsideTheMedia) {
    auto* src = new ScriptedVideoSource(8, 8, 25, 10'000'000);  // 1 s
    StreamHandle h = add(src);
    EXPECT_EQ(KtrSetStreamBound(h, 1000, 500, 1), 0);
    EXPECT_EQ(KtrSetStreamBound(h, -1, 500, 1), 0);
    EXPECT_EQ(KtrSetStreamBound(h, 0, 500, 0), 0);
    EXPECT_EQ(KtrSetStreamBound(0, 0, 500, 1), 0);
    src->llRangeEnd = 8'000'000;
    EXPECT_EQ(KtrSetStreamBound(h, 0, 2000, 1), 1);
    EXPECT_EQ(src->llRangeStart, 0);
    EXPECT_EQ(src->llRangeEnd, 8'000'000);  // 2 s lies beyond the clip: the end stays
    src->llPosition = 9'000'000;
    EXPECT_EQ(KtrSetStreamBound(h, 5, 10, 2), 1);  // frames 5..10 of 25
    EXPECT_EQ(src->llRangeStart, 2'000'000);
    EXPECT_EQ(src->llRangeEnd, 4'000'000);
    EXPECT_EQ(src->llPosition, 4'000'000);
    EXPECT_EQ(KtrSetStreamBound(h, 100, 200, 1), 1);
    EXPECT_EQ(src->llRangeStart, 1'000'000);
    EXPECT_EQ(src->llRangeEnd, 2'000'000);
    EXPECT_EQ(src->llPosition, 2'000'000);
}

struct Delivered {
    std::vector<long> times;
    std::vector<COLORREF> firstPixel;
    int stopAfter = 1000;
};

int collect(HGLOBAL dib, long time, long user) {
    auto* d = reinterpret_cast<Delivered*>(user);
    d->times.push_back(time);
    d->firstPixel.push_back(dib ? dibPixel(blockBytes(dib), 0, 0) : 0xFFFFFFFF);
    return static_cast<int>(d->times.size()) < d->stopAfter;
}

TEST_F(MedialibStreams, SegmentsDeliverEachFrameOnceAndStopWhenAsked) {
    auto* src = new ScriptedVideoSource(8, 8, 10, 10'000'000);  // 10 frames
    StreamHandle h = add(src);
    Delivered all;
    ASSERT_EQ(KtrGetStreamSegment(h, 200, 500, 1, collect, reinterpret_cast<long>(&all)), 1);
    // Frames 2..5 are decoded; each is reported at the position the source moved on to.
    EXPECT_EQ(all.times, (std::vector<long>{300, 400, 500, -1}));
    EXPECT_EQ(all.firstPixel, (std::vector<COLORREF>{RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), 0xFFFFFFFF}));
    Delivered once;
    once.stopAfter = 1;
    ASSERT_EQ(KtrGetStreamSegment(h, 0, 9, 2, collect, reinterpret_cast<long>(&once)), 1);
    EXPECT_EQ(once.times.size(), 1u);
    EXPECT_EQ(KtrGetStreamSegment(h, 5, 4, 1, collect, 0), 0);
    EXPECT_EQ(KtrGetStreamSegment(h, 100, 100, 1, collect, 0), 0);  // no frame in an empty range
    EXPECT_EQ(KtrGetStreamSegment(999, 0, 100, 1, collect, 0), 1);
    EXPECT_EQ(KtrGetStreamSegment(h, 0, 300, 1, nullptr, 0), 1);  // without a callback the pictures are freed
}

TEST_F(MedialibStreams, AudioStreamsDescribeTheirSoundAndHandOutPcm) {
    auto* src = new ScriptedVideoSource(0, 0, 10, 20'000'000);
    src->nMediaType = 1;  // MPEG audio
    src->wfxAudio = {1, 2, 44100, 176400, 4, 16, 0};
    std::u16string name = u"MPEG-1 Layer 3";
    name.copy(reinterpret_cast<char16_t*>(src->szAudioFormat), name.size());
    StreamHandle h = add(src);
    tagSTREAM_INFO info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(KtrGetStreamInfo(h, &info), 1);
    EXPECT_EQ(info.bAudioOnly, 1u);
    EXPECT_EQ(info.dwAudioLengthMs, 2000u);
    EXPECT_EQ(info.dwVideoLengthMs, 0u);
    EXPECT_EQ(info.wWidth, 0);
    EXPECT_EQ(info.dwAspect, 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(info.szAudioFormat)), name);
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, info.wfxAudio, sizeof wfx);
    EXPECT_EQ(wfx.nAvgBytesPerSec, 176400u);

    // Sequential reading from 300 ms to 600 ms: three samples, then the end of the range.
    EXPECT_EQ(KtrUpdateStreamAudioPrepare(h, 600, 300), 0);
    EXPECT_EQ(KtrUpdateStreamAudioPrepare(h, -1, 300), 0);
    ASSERT_EQ(KtrUpdateStreamAudioPrepare(h, 300, 600), 1);
    EXPECT_EQ(src->nOpenMode, 8);
    EXPECT_NE(src->openArg, nullptr);  // the source's own format, as a record
    EXPECT_EQ(src->llRangeEnd, 6'000'000);
    std::vector<int> pieces;
    unsigned long size = 99;
    while (HGLOBAL pcm = KtrUpdateStreamAudio(h, &size)) {
        std::vector<uint8_t> bytes = blockBytes(pcm);
        EXPECT_EQ(size, 10u);  // the valid bytes of the sample only
        EXPECT_EQ(bytes.size(), 10u);
        pieces.push_back(bytes[0]);
        GlobalFree(pcm);
    }
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(pieces, (std::vector<int>{3, 4}));  // the third update reaches the range end
    EXPECT_EQ(KtrUpdateStreamAudio(h, nullptr), nullptr);
    EXPECT_EQ(KtrUpdateStreamAudio(4321, &size), nullptr);

    // One range at once, copied into the caller's block.
    HGLOBAL range = KtrGetStreamAudio(h, 1000, 1250);
    ASSERT_NE(range, nullptr);
    std::vector<uint8_t> r = blockBytes(range);
    ASSERT_EQ(r.size(), 250u);
    EXPECT_EQ(r[0], static_cast<uint8_t>(1000));
    EXPECT_EQ(r[249], static_cast<uint8_t>(1249));
    GlobalFree(range);
    EXPECT_EQ(KtrGetStreamAudio(h, 500, 500), nullptr);
    EXPECT_EQ(KtrGetStreamAudio(0, 0, 500), nullptr);
    // A video stream's audio: the audio stream leads while it is read.
    auto* clip = new ScriptedVideoSource(8, 8, 10, 10'000'000);
    StreamHandle v = add(clip);
    ASSERT_EQ(KtrUpdateStreamAudioPrepare(v, 0, 0), 1);
    EXPECT_EQ(clip->nActiveStream, 1);
    EXPECT_EQ(clip->llRangeEnd, 10'000'000);  // an end of 0 leaves the range
    HGLOBAL first = KtrUpdateStreamAudio(v, &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(blockBytes(first)[0], 0);
    GlobalFree(first);
}

}  // namespace
}  // namespace medialib::test
