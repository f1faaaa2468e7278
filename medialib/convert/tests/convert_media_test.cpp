// The conversions end to end: argument answers, files made by ffmpeg into new files checked with
// ffprobe, cancels that leave nothing under the name, joins and the Mi family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "medialib/convert/convert_common.h"
#include "medialib/convert/convert_rules.h"
#include "medialib/library_state.h"
#include "medialib/save/tests/save_fixture.h"
#include "platform/win32/paths.h"

namespace medialib::test {
namespace {

// Adds the M: drive to the save fixture, mapped to the folder of generated media, so a file made
// there is opened as M:\name while results go to C:.
class Convert : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        if (!mediaFolder().empty()) platform::win32::setDriveRoot(u'M', mediaFolder());
    }
    // Times are in milliseconds. An end of 0 means the end of the file, and a conversion may write
    // the real end back into the record.
    static tagCONVERT_SOURCE sourceOf(const std::u16string& path, LONG from = 0, LONG to = 0) {
        tagCONVERT_SOURCE s{};
        CopyPath(s.szFileName, path.c_str());
        s.lStartTime = from;
        s.lEndTime = to;
        return s;
    }
    static tagSAVEASSTRUCT targetOf(const std::u16string& path, WORD type, WORD w = 160, WORD h = 120,
                                    double rate = 25.0) {
        tagSAVEASSTRUCT t = saveRecord(path, type, 0, 0, rate, w, h);
        t.wQuality = 80;
        return t;
    }
    // With -count_frames ffprobe reads the stream through and reports nb_read_frames, a real count
    // instead of what the header claims. The output is plain key=value lines, the form that
    // value() takes apart.
    std::string probe(const std::string& name, const char* stream, const char* entries) {
        return runCommand("ffprobe -v error -select_streams " + std::string(stream) +
                          " -count_frames -show_entries " + entries + " -of default=nw=1 '" + linuxC(name) +
                          "'");
    }
};

// Finds the first "key=" anywhere in the text, so a key that ends a longer name, as width ends
// coded_width, would match that too if it came first. A missing key gives an empty string, which
// atoi turns into 0.
std::string value(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return {};
    const size_t end = text.find('\n', at);
    // If the last line has no newline, end is npos and the count is huge; substr then stops at the
    // end of the text.
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

tagSAVEASSTRUCT mjpeg(tagSAVEASSTRUCT t) {
    const std::u16string name = u"MJPEG Compressor";
    // The count includes the terminator, at two bytes per character.
    std::memcpy(t.szVideoCompressor, name.c_str(), (name.size() + 1) * 2);
    return t;
}

// The name carries tenths of a second: 3.0 makes clip30.avi, the name the tests spell out as
// M:\clip30.avi. An empty answer means the clip could not be made, and callers skip.
std::string clip(double seconds) {
    return makeMedia("clip" + std::to_string(int(seconds * 10)) + ".avi",
                     testsrc(seconds, 160, 120, 25) + sine(seconds, 22050) + "-c:v mjpeg -c:a pcm_s16le");
}

// The source named here does not exist, so the code tells how far a call got:
// CONVERT_BAD_ARGUMENTS comes from the argument checks, CONVERT_NO_SOURCE from the later attempt
// to open.
TEST_F(Convert, ArgumentsAreAnsweredBeforeAnythingOpens) {
    const std::u16string out = onC("out.avi");
    tagCONVERT_SOURCE s = sourceOf(u"M:\\none.avi");
    tagSAVEASSTRUCT t = targetOf(out, 8);
    EXPECT_EQ(KtrConvertMedia(nullptr, &t, nullptr, 0), CONVERT_BAD_ARGUMENTS);
    EXPECT_EQ(KtrConvertMedia(&s, nullptr, nullptr, 0), CONVERT_BAD_ARGUMENTS);
    // 256 characters pass the length check (and fail later on the missing source), 257 do not.
    for (size_t n : {256u, 257u}) {
        // The drive prefix takes 3 characters and the extension 4, so n - 7 letters bring the path
        // to exactly n.
        std::u16string p = u"C:\\" + std::u16string(n - 7, u'a') + u".avi";
        ASSERT_EQ(p.size(), n);
        tagSAVEASSTRUCT lt = targetOf(p, 8);
        EXPECT_EQ(KtrConvertMedia(&s, &lt, nullptr, 0), n == 256 ? CONVERT_NO_SOURCE : CONVERT_SAVE_REFUSED)
            << n;
    }
    // A lead-in picture without a path: nothing to take the extension from.
    tagCONVERT_SOURCE head{};
    // Not a usable handle: it need only be non-null, because the call has to be refused before the
    // picture is touched.
    head.hHeadPicture = reinterpret_cast<HGLOBAL>(1);
    head.lHeadLength = 1000;
    EXPECT_EQ(KtrConvertMedia(&head, &t, nullptr, 0), CONVERT_BAD_ARGUMENTS);
    // A rotation marker with an angle of 180.
    tagSAVEASSTRUCT rot = targetOf(onC("r.mpg"), 9);
    rot.dwParam1 = 991;
    rot.dwParam2 = 180;
    EXPECT_EQ(KtrConvertMedia(&s, &rot, nullptr, 0), CONVERT_BAD_ARGUMENTS);
    // A sound file is no video source.
    tagCONVERT_SOURCE wav = sourceOf(u"M:\\a.wav");
    EXPECT_EQ(KtrConvertMedia(&wav, &t, nullptr, 0), CONVERT_BAD_ARGUMENTS);
    // Refused calls must leave this library-wide flag at 1; it is looked at again after the audio
    // call below.
    EXPECT_EQ(libraryState().AvoidQtAudio, 1);
    // KtrConvertAudio's bad arguments are not a success.
    s.lStartTime = -1;
    // The audio call answers with an HRESULT value in an int, unlike the CONVERT_ codes above,
    // hence the cast.
    EXPECT_EQ(KtrConvertAudio(&s, &t, nullptr, 0), static_cast<int>(kMiInvalidArg));
    EXPECT_EQ(libraryState().AvoidQtAudio, 1);
    EXPECT_TRUE(filesOnC().empty());
}

TEST_F(Convert, BeforeInitializeTheAnswerIsMinusSeven) {
    KtrUninitialize();
    tagCONVERT_SOURCE s = sourceOf(u"M:\\none.avi");
    tagSAVEASSTRUCT t = targetOf(onC("out.avi"), 8);
    EXPECT_EQ(KtrConvertMedia(&s, &t, nullptr, 0), CONVERT_NOT_INITIALIZED);
    EXPECT_EQ(libraryState().AvoidQtAudio, 1);
    // Undoes the KtrUninitialize above, so the library is left initialized when the test ends.
    ASSERT_EQ(KtrInitialize(nullptr), 1);
}

TEST_F(Convert, HostileSourcesWriteNothing) {
    if (mediaFolder().empty()) GTEST_SKIP();
    const std::string folder = mediaFolder();
    // One source is noise without a header, the other has no bytes at all. The noise differs from
    // run to run, which is one reason the check below accepts several refusals.
    runCommand("head -c 20000 /dev/urandom > '" + folder + "/random.avi'; : > '" + folder + "/empty.mpg'");
    const std::string good = clip(2.0);
    // The first 3000 bytes of a real AVI: a genuine start whose rest is missing. If no clip could
    // be made, cut.avi is not written here, and CONVERT_NO_SOURCE is among the accepted answers.
    if (!good.empty()) runCommand("head -c 3000 '" + good + "' > '" + folder + "/cut.avi'");
    for (const char16_t* name : {u"M:\\random.avi", u"M:\\empty.mpg", u"M:\\cut.avi"}) {
        tagCONVERT_SOURCE s = sourceOf(name);
        tagSAVEASSTRUCT t = targetOf(onC("h.avi"), 8);
        const int r = KtrConvertMedia(&s, &t, nullptr, 0);
        EXPECT_TRUE(r == CONVERT_NO_SOURCE || r == CONVERT_SOURCE_UNREADABLE || r == CONVERT_EMPTY_SOURCE)
            << r;
        EXPECT_TRUE(filesOnC().empty());
    }
}

TEST_F(Convert, ClipIntoAnAviAtAnotherRate) {
    if (clip(3.0).empty()) GTEST_SKIP() << "ffmpeg is needed";
    // The range from 500 to 2500 ms is 2 s, which at 12.5 frames a second makes the 25 frames
    // expected below.
    tagCONVERT_SOURCE s = sourceOf(u"M:\\clip30.avi", 500, 2500);
    tagSAVEASSTRUCT t = mjpeg(targetOf(onC("half.avi"), 8, 160, 120, 12.5));
    // Starting at -1 lets a first report of 0 pass the strictly rising check in the callback.
    int calls = 0, last = -1;
    struct Seen {
        int* calls;
        int* last;
    } seen{&calls, &last};
    // The callback is a plain function pointer, so the lambda can capture nothing and reaches the
    // counters through this static. It is assigned separately because an initializer would run
    // just once, leaving a dangling pointer if the test were repeated in one process.
    static Seen* current;
    current = &seen;
    const int r = KtrConvertMedia(
        &s, &t,
        [](int p, long) {
            ++*current->calls;
            // Progress has to rise strictly: a repeated percentage fails as well as a falling one.
            EXPECT_GT(p, *current->last);
            *current->last = p;
            return 1;
        },
        0);
    ASSERT_EQ(r, CONVERT_OK);
    EXPECT_EQ(last, 100);
    const std::string v = probe("half.avi", "v", "stream=width,height,nb_read_frames,r_frame_rate");
    EXPECT_EQ(value(v, "width"), "160");
    EXPECT_EQ(value(v, "height"), "120");
    EXPECT_NEAR(std::atoi(value(v, "nb_read_frames").c_str()), 25, 1);
}

TEST_F(Convert, ClipIntoMpegIsCompleted) {
    if (clip(3.0).empty()) GTEST_SKIP() << "ffmpeg is needed";
    tagCONVERT_SOURCE s = sourceOf(u"M:\\clip30.avi");
    tagSAVEASSTRUCT t = targetOf(onC("c.mpg"), 9, 0, 0, 15.0);
    t.wQuality = 120;
    ASSERT_EQ(KtrConvertMedia(&s, &t, nullptr, 0), CONVERT_OK);
    // The conversion completes the caller's own records: the rate of 15 is raised to 25, the
    // quality of 120 becomes 50 and the open end becomes the clip's length in milliseconds.
    EXPECT_EQ(t.dFrameRate, 25.0);
    EXPECT_EQ(t.wQuality, 50);
    EXPECT_EQ(s.lEndTime, 3000);
    EXPECT_NEAR(ffprobeDuration(linuxC("c.mpg")), 3.0, 0.1);
    // The 160 by 120 picture first drops to 160 by 112, the multiple of 16 below. A 4:3 picture
    // 112 high is 149 wide, and the multiple of 16 below that is 144.
    const std::string v = probe("c.mpg", "v", "stream=codec_name,width,height,nb_read_frames");
    // Not scaled up, and in matched mode cut to the 4:3 picture in multiples of 16.
    EXPECT_EQ(value(v, "width"), "144");
    EXPECT_EQ(value(v, "height"), "112");
    EXPECT_NEAR(std::atoi(value(v, "nb_read_frames").c_str()), 75, 1);
    // The clip's sound is 22050 Hz, so 44100 shows that it was resampled on the way.
    const std::string a = probe("c.mpg", "a", "stream=sample_rate,channels");
    EXPECT_EQ(value(a, "sample_rate"), "44100");
    EXPECT_EQ(value(a, "channels"), "2");
}

TEST_F(Convert, CancelAtTheStartLeavesNothing) {
    if (clip(3.0).empty()) GTEST_SKIP() << "ffmpeg is needed";
    tagCONVERT_SOURCE s = sourceOf(u"M:\\clip30.avi");
    tagSAVEASSTRUCT t = targetOf(onC("x.avi"), 8);
    t = mjpeg(t);
    // A callback answering 0 asks for the cancel, here at its first report.
    EXPECT_EQ(KtrConvertMedia(
                  &s, &t, [](int, long) { return 0; }, 0),
              CONVERT_CANCELLED);
    EXPECT_TRUE(filesOnC().empty());
}

TEST_F(Convert, TwoFilesJoined) {
    if (clip(3.0).empty()) GTEST_SKIP() << "ffmpeg is needed";
    // Segment times count 100 ns units, so 10'000'000 is one second. In a video join the end of 0
    // means the end of the file, and the range that ends before it starts is replaced by the whole
    // file, so both segments last 3 s and the result 6 s.
    tagCONVERT_SEGMENT a{0, 0, nullptr}, b{50'000'000, 10'000'000, nullptr};
    tagCONVERT_ITEM second{}, first{};
    CopyPath(second.szFileName, u"M:\\clip30.avi");
    second.pSegments = &b;
    CopyPath(first.szFileName, u"M:\\clip30.avi");
    first.pSegments = &a;
    first.pNext = &second;
    tagSAVEASSTRUCT t = targetOf(onC("j.avi"), 8);
    t = mjpeg(t);
    // Static so that the captureless callback can reach it, and reset apart from the declaration
    // so that a repeated run starts at -1 again.
    static int last;
    last = -1;
    ASSERT_EQ(KtrConvertMediaEX(
                  &first, &t, [](int p, long) { return last = p, 1; }, 0),
              CONVERT_OK);
    EXPECT_EQ(last, 100);
    // The resolved range is written back into the caller's segments.
    EXPECT_EQ(a.llEnd, 30'000'000);
    EXPECT_EQ(b.llStart, 0);
    EXPECT_NEAR(ffprobeDuration(linuxC("j.avi")), 6.0, 0.1);
    // A sound file in the list: nothing written.
    CopyPath(second.szFileName, u"M:\\a.wav");
    tagSAVEASSTRUCT u = targetOf(onC("k.avi"), 8);
    EXPECT_EQ(KtrConvertMediaEX(&first, &u, nullptr, 0), CONVERT_BAD_ARGUMENTS);
    // A cancel in the first segment.
    CopyPath(second.szFileName, u"M:\\clip30.avi");
    tagSAVEASSTRUCT c = targetOf(onC("l.avi"), 8);
    c = mjpeg(c);
    // The callback answers 1 until a report of 10 or more, so this cancel arrives after work has
    // begun, unlike one at the first report.
    EXPECT_EQ(KtrConvertMediaEX(
                  &first, &c, [](int p, long) { return p < 10 ? 1 : 0; }, 0),
              CONVERT_CANCELLED);
    // The finished join is all that remains; neither the refused k.avi nor the cancelled l.avi may
    // appear.
    EXPECT_EQ(filesOnC(), std::vector<std::string>{"j.avi"});
}

TEST_F(Convert, RipAudioOfARange) {
    if (makeMedia("tone3.wav", sine(3.0, 22050) + "-c:a pcm_s16le").empty() || clip(3.0).empty())
        GTEST_SKIP() << "ffmpeg is needed";
    tagSAVEASSTRUCT f = targetOf(u"", 0);
    // Each row spoils one thing in an otherwise good call: the target's extension, the missing
    // format record, a negative start, a source that does not exist and a video file as source.
    // The answers differ, so they are compared exactly.
    struct Case {
        const char16_t* source;
        const char* target;
        long start;
        bool format;
        HRESULT want;
    } cases[] = {
        {u"M:\\tone3.wav", "a.mp2", 0, true, kMiInvalidArg},
        {u"M:\\tone3.wav", "a.wav", 0, false, kMiFail},
        {u"M:\\tone3.wav", "a.wav", -1, true, kMiFail},
        {u"M:\\nothing.wav", "a.wav", 0, true, kMiNotImpl},
        {u"M:\\clip30.avi", "a.wav", 0, true, kMiFalse},  // a video file's source is no sound source
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            MiRipAudio(c.source, onC(c.target).c_str(), c.start, 0, nullptr, 0, c.format ? &f : nullptr),
            c.want)
            << c.target << " " << c.start;
    EXPECT_TRUE(filesOnC().empty());
    // From 1000 to 2500 ms, hence 1.5 s in the result.
    ASSERT_EQ(MiRipAudio(u"M:\\tone3.wav", onC("a.wav").c_str(), 1000, 2500, nullptr, 0, &f), kMiOk);
    EXPECT_NEAR(ffprobeDuration(linuxC("a.wav")), 1.5, 0.11);
    tagCONVERT_SOURCE s = sourceOf(u"M:\\tone3.wav", 0, 1000);
    tagSAVEASSTRUCT t = targetOf(onC("b.wav"), 0);
    EXPECT_EQ(KtrConvertAudio(&s, &t, nullptr, 0), static_cast<int>(kMiOk));
    EXPECT_NEAR(ffprobeDuration(linuxC("b.wav")), 1.0, 0.11);
    // A cancel leaves nothing.
    tagSAVEASSTRUCT c = targetOf(onC("c.wav"), 0);
    // Asks for the sound up to the file's end again instead of the first second.
    s.lEndTime = 0;
    EXPECT_EQ(KtrConvertAudio(
                  &s, &c, [](int, long) { return 0; }, 0),
              static_cast<int>(kMiFalse));
    // Sorted because the check is about which files exist, not the order they are listed in; c.wav
    // must be absent.
    std::vector<std::string> files = filesOnC();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST_F(Convert, SoundFilesJoined) {
    if (makeMedia("tone3.wav", sine(3.0, 22050) + "-c:a pcm_s16le").empty())
        GTEST_SKIP() << "ffmpeg is needed";
    // Unlike in the video join, a range that ends before it starts adds no sound: b contributes
    // nothing instead of the whole file.
    tagCONVERT_SEGMENT a{0, 10'000'000, nullptr}, b{50'000'000, 10'000'000, nullptr}, c{0, 0, nullptr};
    a.pNext = &b;
    tagCONVERT_ITEM second{}, first{};
    CopyPath(first.szFileName, u"M:\\tone3.wav");
    first.pSegments = &a;
    first.pNext = &second;
    CopyPath(second.szFileName, u"M:\\tone3.wav");
    second.pSegments = &c;
    tagSAVEASSTRUCT t = targetOf(onC("j.wav"), 0);
    // The parts add up to 1 + 0 + 3 = 4 s.
    ASSERT_EQ(KtrConvertAudioEX(&first, &t, nullptr, nullptr, 0), CONVERT_OK);
    // 1 s, nothing for the range past the file's end, then the whole file.
    EXPECT_EQ(c.llEnd, 30'000'000);
    EXPECT_NEAR(ffprobeDuration(linuxC("j.wav")), 4.0, 0.11);
}

TEST_F(Convert, SynthesizeKeepsTheVideosLength) {
    // The sound is made longer than the 3 s clip on purpose: a result of 3 s shows that the
    // picture sets the length and the extra sound is cut.
    if (makeMedia("song5.wav", sine(5.0, 44100) + "-ac 2 -c:a pcm_s16le").empty() || clip(3.0).empty())
        GTEST_SKIP() << "ffmpeg is needed";
    ASSERT_EQ(MiSynthesizeMedia(u"M:\\song5.wav", u"M:\\clip30.avi", onC("s.mpg").c_str(), nullptr), kMiOk);
    EXPECT_NEAR(ffprobeDuration(linuxC("s.mpg")), 3.0, 0.15);
    EXPECT_EQ(MiSynthesizeMedia(nullptr, nullptr, onC("t.mpg").c_str(), nullptr), kMiInvalidArg);
}

TEST_F(Convert, MiConvertKeepsTheSourceFormat) {
    if (clip(3.0).empty()) GTEST_SKIP() << "ffmpeg is needed";
    // With zeros for the numeric arguments the whole 3 s clip is converted.
    ASSERT_EQ(MiConvertMedia(u"M:\\clip30.avi", onC("m.avi").c_str(), 0, 0, 0, nullptr, 0), kMiOk);
    EXPECT_NEAR(ffprobeDuration(linuxC("m.avi")), 3.0, 0.15);
    EXPECT_EQ(MiConvertMedia(u"M:\\clip30.avi", onC("m.wmv").c_str(), 0, 0, 7, nullptr, 0), kMiFalse);
}

}  // namespace
}  // namespace medialib::test
