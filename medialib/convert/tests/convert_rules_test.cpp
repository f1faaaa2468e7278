// The conversions' source-free rules: record completion, the rate ladder, matched rates, the fitted
// size and rectangle, repeat counts, the MP4 engine's blocks, segment ranges and the format lists.
#include "medialib/convert/convert_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace medialib::test {
namespace {

// The field needs room for the name and its terminator. The terminator also cuts off what a longer
// earlier name would leave behind when a record is reused.
void setName(WCHAR* field, const std::u16string& s) {
    std::copy(s.begin(), s.end(), field);
    field[s.size()] = 0;
}

TEST(ConvertRules, MpegTargetIsCompleted) {
    tagSAVEASSTRUCT t{};
    t.wFileType = 9;
    t.dFrameRate = 15.0;
    t.wQuality = 120;
    t.dwVideoLength = 5;
    CompleteConvertTarget(&t);
    EXPECT_EQ(t.wSubType, 11);
    EXPECT_EQ(t.dFrameRate, 25.0);
    EXPECT_EQ(t.wQuality, 50);
    EXPECT_EQ(t.wWidth, 352);
    EXPECT_EQ(t.wHeight, 288);
    EXPECT_EQ(t.dwVideoLength, 0u);
    // Unary plus hands EXPECT_EQ a temporary instead of the field. A field of a packed structure
    // could not be bound to the reference it takes.
    EXPECT_EQ(+t.wfxAudio.nSamplesPerSec, 44100u);
    EXPECT_EQ(+t.wfxAudio.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(+t.wfxAudio.nBlockAlign, 4);
    // Completing a finished record again still applies the limits: a low rate was raised to 25
    // above, and a high one comes down to 30.
    t.dFrameRate = 50.0;
    CompleteConvertTarget(&t);
    EXPECT_EQ(t.dFrameRate, 30.0);
}

TEST(ConvertRules, Mp4EngineTargetTakesTheRateLadder) {
    struct Case {
        DWORD rate, param2, want;
    };
    // The rows with dwParam2 at 0 come down to the nearest of 8000, 16000, 22050 and 44100 that is
    // not above the given rate, so 32000 becomes 22050. With dwParam2 at 10 the same 32000 is
    // kept.
    for (const Case& c : std::vector<Case>{{48000, 0, 44100},
                                           {11025, 0, 8000},
                                           {32000, 0, 22050},
                                           {16000, 0, 16000},
                                           {21999, 0, 16000},
                                           {32000, 10, 32000}}) {
        tagSAVEASSTRUCT t{};
        t.wFileType = 15;
        t.dwParam2 = c.param2;
        t.wfxAudio.nSamplesPerSec = c.rate;
        CompleteConvertTarget(&t);
        EXPECT_EQ(+t.wfxAudio.nSamplesPerSec, c.want) << c.rate;
        // Four bytes a frame, which is 16-bit stereo, so the byte rate must follow the new sample
        // rate, not the given one.
        EXPECT_EQ(+t.wfxAudio.nAvgBytesPerSec, 4 * c.want);
        EXPECT_EQ(t.wQuality, 384);
        EXPECT_EQ(t.dFrameRate, 25.0);
    }
}

TEST(ConvertRules, Mp4TargetIsFixed) {
    tagSAVEASSTRUCT t{};
    t.wFileType = 14;
    // A width that the completion has to replace, not keep.
    t.wWidth = 640;
    CompleteConvertTarget(&t);
    EXPECT_EQ(t.dFrameRate, 29.97);
    EXPECT_EQ(t.wWidth, 320);
    EXPECT_EQ(t.wHeight, 240);
    EXPECT_EQ(t.wQuality, 768);
    EXPECT_EQ(t.dwParam2, 1u);
    EXPECT_EQ(std::u16string(t.szAudioCompressor), u"Lumora AAC Encoder");
}

TEST(ConvertRules, MatchedRatesSnap) {
    struct Case {
        double source, job;
        int type;
        double want;
    };
    // The first three rows follow the source, snapped to a nearby rate. 50 and 0.4 are out of
    // range and fall back to the job's 30, and the row of type 9 gets 25 in place of its source's
    // 12.5.
    for (const Case& c : std::vector<Case>{{29.97, 30.0, 8, 29.97},
                                           {23.976, 30.0, 8, 24.0},
                                           {12.5, 30.0, 8, 12.0},
                                           {50.0, 30.0, 8, 30.0},
                                           {0.4, 30.0, 8, 30.0},
                                           {12.5, 25.0, 9, 25.0}})
        EXPECT_DOUBLE_EQ(MatchedFrameRate(c.source, c.job, c.type, 25.0), c.want) << c.source;
}

TEST(ConvertRules, MatchedModeByTarget) {
    tagSAVEASSTRUCT t{};
    t.wFileType = 8;
    setName(t.szVideoCompressor, u"xvid mpeg-4 codec");
    EXPECT_TRUE(IsMatchedConvert(t));
    setName(t.szVideoCompressor, u"Lumora MJPEG Codec");
    EXPECT_FALSE(IsMatchedConvert(t));
    t.wFileType = 9;
    EXPECT_TRUE(IsMatchedConvert(t));
    t.dwParam1 = 991;
    EXPECT_FALSE(IsMatchedConvert(t));
    // dwParam1 is still 991 from the check before, yet this type with dwParam2 at 9 counts as
    // matched.
    t.wFileType = 10;
    t.dwParam2 = 9;
    EXPECT_TRUE(IsMatchedConvert(t));
}

TEST(ConvertRules, OutputSizeFitsTheBounds) {
    struct Case {
        int type, w, h, sw, sh;
        bool mpeg2;
        DWORD p1, p2;
        int wantW, wantH;
    };
    // Most rows keep the source's aspect within the bounds, then drop to multiples of 16: 720 by
    // 576 in 320 by 240 gives 300 by 240, then 288 by 240. With no bounds, 160 by 120 is not
    // enlarged. The quarter turn makes 640 by 480 upright, and a width of 320 gives a height of
    // 426, then 416. Type 8 takes the requested size as it stands.
    for (const Case& c : std::vector<Case>{{9, 320, 240, 720, 576, false, 0, 0, 288, 240},
                                           {9, 352, 288, 640, 480, false, 0, 0, 352, 256},
                                           {9, 0, 0, 160, 120, false, 0, 0, 160, 112},
                                           {9, 352, 288, 480, 480, true, 0, 0, 352, 256},
                                           {9, 0, 0, 640, 480, false, 991, 90, 320, 416},
                                           {12, 250, 190, 640, 480, false, 0, 0, 240, 176},
                                           {8, 333, 222, 640, 480, false, 0, 0, 333, 222}}) {
        tagSAVEASSTRUCT t{};
        t.wFileType = WORD(c.type);
        t.wWidth = WORD(c.w), t.wHeight = WORD(c.h);
        t.dwParam1 = c.p1, t.dwParam2 = c.p2;
        int w = 0, h = 0;
        ASSERT_EQ(ConvertOutputSize(&t, c.sw, c.sh, c.mpeg2, &w, &h), 1) << c.type << " " << c.sw;
        EXPECT_EQ(w, c.wantW) << c.type << " " << c.sw;
        EXPECT_EQ(h, c.wantH) << c.type << " " << c.sw;
    }
    // A fit below one multiple of 16 fails.
    tagSAVEASSTRUCT t{};
    t.wFileType = 9;
    t.wWidth = 8, t.wHeight = 8;
    int w, h;
    EXPECT_EQ(ConvertOutputSize(&t, 640, 480, false, &w, &h), 0);
}

TEST(ConvertRules, PictureRectangleKeepsTheAspect) {
    int w = 352, h = 288;
    // A 4:3 picture 352 wide is 264 high, cut to 256; the spare 32 lines are split into 16 above
    // and 16 below.
    PictureRect r = ConvertPictureRect(&w, &h, 4, 3, false);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 16, 352, 272}));
    EXPECT_EQ(h, 288);
    // The last argument shrinks the frame itself through the pointers, so the picture fills it and
    // no bars remain.
    r = ConvertPictureRect(&w, &h, 4, 3, true);
    EXPECT_EQ((std::vector<int>{w, h, r.right, r.bottom}), (std::vector<int>{352, 256, 352, 256}));
    // The call before changed h, so both sizes are set anew. At 16:9 the height is 180, cut to
    // 176, leaving 32 lines above and below.
    w = 320, h = 240;
    r = ConvertPictureRect(&w, &h, 16, 9, false);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 32, 320, 208}));
    // Here the height is the limit: 240 * 4 / 3 = 320, centred in 400 with 40 on either side.
    r = JoinPictureRect(400, 240, 4, 3);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{40, 0, 360, 240}));
}

TEST(ConvertRules, RepeatCounts) {
    // next() tells how often to write the coming source frame, 0 dropping it. From 30 to 25 one
    // frame in six has to go, as the zeros at calls 5 and 11 show.
    FrameRepeater down(30.0, 25.0);
    std::vector<unsigned long> got;
    for (int i = 0; i < 12; ++i) got.push_back(down.next());
    EXPECT_EQ(got, (std::vector<unsigned long>{0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}));
    FrameRepeater up(15.0, 30.0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(up.next(), 2u);
}

struct Blocks {
    std::vector<size_t> sizes;
    std::vector<BYTE> last;
    // Static to fit a plain function pointer, with self carrying the object. The bytes are copied
    // so they can be examined after the call returns.
    static int sink(void* self, BYTE* data, unsigned long bytes) {
        auto* b = static_cast<Blocks*>(self);
        b->sizes.push_back(bytes);
        b->last.assign(data, data + bytes);
        return 1;
    }
};

TEST(ConvertRules, Mp4EngineGetsWholeBlocks) {
    Blocks b;
    Mp4AudioAccumulator acc(&b, &Blocks::sink);
    // 20000 bytes are two blocks of 8136 and 3728 left over. The next 5000 bring that to 8728, one
    // more block with 592 left.
    std::vector<BYTE> chunk(20000, 7);
    acc.push(chunk.data(), chunk.size());
    EXPECT_EQ(b.sizes, (std::vector<size_t>{8136, 8136}));
    EXPECT_EQ(acc.fill(), 3728u);
    std::vector<BYTE> small(5000, 9);
    acc.push(small.data(), small.size());
    EXPECT_EQ(b.sizes.size(), 3u);
    EXPECT_EQ(acc.fill(), 3728u + 5000 - 8136);
    // The rest is padded with silence and written at the end.
    EXPECT_EQ(acc.flush(0), 1);
    ASSERT_EQ(b.sizes.size(), 4u);
    EXPECT_EQ(b.last.size(), 8136u);
    // The 592 leftover bytes fill positions 0 to 591, so the padding starts at 592.
    EXPECT_EQ(b.last[591], 9);
    EXPECT_EQ(b.last[592], 0);
    // With nothing left to write, a second flush succeeds without sending another block.
    EXPECT_EQ(acc.flush(0), 1);
    EXPECT_EQ(b.sizes.size(), 4u);
}

TEST(ConvertRules, SegmentsEndingBeforeTheyStart) {
    // Counted in 100 ns units, 300,000,000 in all, while the lengths answered are in milliseconds.
    const int64_t d = 30'000'0000;  // a 30 s file
    SegmentRange s{50'000'000, 10'000'000};
    EXPECT_EQ(NormalizeVideoSegment(&s, d), 30000);
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.end, d);
    // An end of 0 stands for the end of the file: 30 s less the first second.
    s = {10'000'000, 0};
    EXPECT_EQ(NormalizeVideoSegment(&s, d), 29000);
    int64_t ms = -1;
    s = {50'000'000, 10'000'000};
    // The same backward range that gave the whole file for video is accepted for audio with a
    // length of 0.
    EXPECT_TRUE(NormalizeAudioSegment(&s, d, &ms));
    EXPECT_EQ(ms, 0);
    s = {10'000'000, 0};
    EXPECT_TRUE(NormalizeAudioSegment(&s, d, &ms));
    EXPECT_EQ(ms, 29000);
    EXPECT_EQ(s.end, d);
    // An end just one unit past the file's length is refused for audio.
    s = {0, d + 1};
    EXPECT_FALSE(NormalizeAudioSegment(&s, d, &ms));
}

TEST(ConvertRules, FormatLists) {
    const WCHAR* a = MiGetSupportAudioFormats();
    // The names are separated by zeros, so the length is passed explicitly: built from the pointer
    // alone, the string would stop after WAV. Three names of four characters make 12, and the zero
    // after them closes the list.
    EXPECT_EQ(std::u16string(a, 12), std::u16string(u"WAV\0MP3\0WMA\0", 12));
    EXPECT_EQ(a[12], 0);
    const WCHAR* v = MiGetSupportVideoFormats();
    EXPECT_EQ(std::u16string(v, 20), std::u16string(u"AVI\0MPG\0WMV\0MOV\0GIF\0", 20));
    EXPECT_EQ(v[20], 0);
}

}  // namespace
}  // namespace medialib::test
