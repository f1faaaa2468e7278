// The save context against a recording back end: record checks and completion, the requirement, the
// clocks, the silences, the replacing of files, and the small save exports.
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "medialib/library_state.h"
#include "medialib/save/save_context.h"
#include "medialib/surface_helpers.h"
#include "platform/com/ptr.h"
#include "save_fixture.h"

namespace medialib::test {
namespace {

using platform::dshow::WAVEFORMATEX;

// These tests drive the save exports from start to end with recording back ends standing in for
// the real writers. A test builds a record, starts a save to get a handle, pushes pictures or
// sound, and then compares answers, clocks and files with what `recorder()` noted of the back
// end's calls. Times in those calls are in units of 100 ns, while lengths and saved times are in
// milliseconds. The recorder and `libraryState()` are shared by the saves within a test, so blocks
// that change them clear or restore the values before the next block relies on them.
class SaveApi : public SaveTest {};

// A small 24-bit surface to push.
IDirectDrawSurface* picture() {
    // The caller receives a reference it must release, so the tests hand the result straight to
    // `Ptr::adopt`, which takes that reference over without adding another.
    return medialib::CreateSurface(8, 8, 24, 1);
}

// One start attempt: `what` labels a failure, and `accepted` says whether a handle must come back.
struct StartCase {
    const char* what;
    tagSAVEASSTRUCT record;
    bool accepted;
};

// Takes the record by value, so a case can alter one field of a `saveRecord` result inside the
// table's initializer. The lambdas capture nothing, which is what lets them convert to the plain
// function pointer.
tagSAVEASSTRUCT with(tagSAVEASSTRUCT r, void (*change)(tagSAVEASSTRUCT&)) {
    change(r);
    return r;
}

TEST_F(SaveApi, RecordsAreCheckedAndCompletedAtStart) {
    // Type 3 is left out of the registered types on purpose, because the "type without back end"
    // case depends on its absence.
    RecordingTypes recording({0, 2, 4, 8, 9, 10, 13});
    const std::u16string p = onC("out.bin");
    // The three characters of the drive prefix plus 253 letters make exactly 256, the longest path
    // accepted; one more letter is refused.
    const std::u16string long256 = u"C:\\" + std::u16string(253, u'a');
    // Many cases come in pairs around a limit, so a refusal can be traced to one field: sub type 2
    // at 352x288 passes at 25 frames a second and fails at 29.97. The rate 2e7 fails because a
    // second has 10,000,000 units, which would leave half a unit for each frame. The two
    // audio-only cases with a wrong block align or byte rate show that the derived fields of the
    // format must agree with the others.
    const StartCase cases[] = {
        {"256 characters", saveRecord(long256, 8, 1000, 0), true},
        {"257 characters", saveRecord(long256 + u"b", 8, 1000, 0), false},
        {"empty path", saveRecord(u"", 8, 1000, 0), false},
        {"MPEG at 23.96", saveRecord(p, 9, 1000, 0, 23.96), false},
        {"MPEG at 23.976", saveRecord(p, 9, 1000, 0, 23.976), true},
        {"MPEG 2 at 352x288 25",
         with(saveRecord(p, 9, 1000, 0, 25.0, 352, 288), [](auto& r) { r.wSubType = 2; }), true},
        {"MPEG 2 at 352x288 29.97",
         with(saveRecord(p, 9, 1000, 0, 29.97, 352, 288), [](auto& r) { r.wSubType = 2; }), false},
        {"MPEG 3 at 720x576 25",
         with(saveRecord(p, 9, 1000, 0, 25.0, 720, 576), [](auto& r) { r.wSubType = 3; }), true},
        {"MPEG 3 at 352x288 25",
         with(saveRecord(p, 9, 1000, 0, 25.0, 352, 288), [](auto& r) { r.wSubType = 3; }), false},
        {"MPEG 0 with 8-bit audio",
         with(saveRecord(p, 9, 1000, 1000, 25.0), [](auto& r) { r.wfxAudio.wBitsPerSample = 8; }), false},
        {"MPEG 0 with 22,050 Hz audio",
         with(saveRecord(p, 9, 1000, 1000, 25.0), [](auto& r) { r.wfxAudio.nSamplesPerSec = 22050; }), false},
        {"audio only, block align wrong",
         with(saveRecord(p, 0, 0, 1000), [](auto& r) { r.wfxAudio.nBlockAlign = 3; }), false},
        {"audio only, byte rate wrong",
         with(saveRecord(p, 0, 0, 1000), [](auto& r) { r.wfxAudio.nAvgBytesPerSec = 1; }), false},
        {"audio only", saveRecord(p, 0, 0, 1000), true},
        {"no audio, no size", saveRecord(p, 8, 1000, 0, 10.0, 0, 48), false},
        {"nothing at all", saveRecord(p, 8, 0, 0), false},
        {"rate 0", saveRecord(p, 8, 1000, 0, 0.0), false},
        {"rate -5", saveRecord(p, 8, 1000, 1000, -5.0), false},
        {"rate not a number", saveRecord(p, 8, 1000, 0, std::nan("")), false},
        {"rate infinite", saveRecord(p, 8, 1000, 1000, INFINITY), false},
        {"rate beyond one frame a unit", saveRecord(p, 8, 1000, 0, 2e7), false},
        {"MPEG audio only, 8-bit",
         with(saveRecord(p, 13, 0, 1000), [](auto& r) { r.wfxAudio.wBitsPerSample = 8; }), false},
        {"MPEG audio only without audio", saveRecord(p, 13, 1000, 0), false},
        {"type without back end", saveRecord(p, 3, 1000, 0), false},
        {"type 16", saveRecord(p, 16, 1000, 0), false},
        {"WAV with a video length and no audio", saveRecord(p, 0, 1000, 0), false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The start writes into the record it is given, so each case works on a copy and the table
        // stays constant.
        tagSAVEASSTRUCT r = c.record;
        void* h = KtrSaveStart(&r);
        EXPECT_EQ(h != nullptr, c.accepted);
        if (h) {
            // An accepted save must be ended even though nothing was pushed; that gives up the
            // handle, and an empty save still ends with 1 here.
            EXPECT_EQ(KtrSaveEnd(h, 0), 1);
        }
    }
    EXPECT_EQ(KtrSaveStart(nullptr), nullptr);
}

TEST_F(SaveApi, StartCompletesTheCallersRecordInPlace) {
    RecordingTypes recording({0, 1, 2, 4, 9, 10, 13});
    const std::u16string p = onC("out.bin");
    {
        // MPEG without audio: CD audio in the caller's record.
        tagSAVEASSTRUCT r = saveRecord(p, 9, 1000, 0, 25.0);
        // Each field starts with a value different from the one expected below, so a field the
        // start failed to fill in would show.
        r.wfxAudio = WAVEFORMATEX{7, 1, 8000, 8000, 1, 8, 22};
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        // The unary plus passes a copy of the value. EXPECT_EQ binds its arguments by reference,
        // which the compiler refuses for a field of a packed struct.
        EXPECT_EQ(+r.wfxAudio.wFormatTag, 1);
        EXPECT_EQ(+r.wfxAudio.nChannels, 2);
        EXPECT_EQ(+r.wfxAudio.wBitsPerSample, 16);
        EXPECT_EQ(+r.wfxAudio.nSamplesPerSec, 44100u);
        EXPECT_EQ(+r.wfxAudio.nBlockAlign, 4);
        // 44,100 samples a second times the block align of 4 bytes gives 176,400.
        EXPECT_EQ(+r.wfxAudio.nAvgBytesPerSec, 176400u);
        EXPECT_EQ(+r.wfxAudio.cbSize, 0);
        EXPECT_EQ(+recorder().begun.wfxAudio.nSamplesPerSec,
                  44100u);  // the back end sees the completed record
        KtrSaveEnd(h, 0);
    }
    {
        // ASF without audio: sub type 0 and CD audio.
        tagSAVEASSTRUCT r = saveRecord(p, 10, 1000, 0, 25.0);
        // A sub type and a mono 8-bit format that the start has to replace, so the checks below
        // cannot pass by chance.
        r.wSubType = 5;
        r.wfxAudio = WAVEFORMATEX{1, 1, 11025, 11025, 1, 8, 0};
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(r.wSubType, 0);
        EXPECT_EQ(+r.wfxAudio.nSamplesPerSec, 44100u);
        EXPECT_EQ(+r.wfxAudio.nChannels, 2);
        KtrSaveEnd(h, 0);
    }
    {
        // MPEG audio only: the picture fields are forced.
        tagSAVEASSTRUCT r = saveRecord(p, 13, 5000, 1000, 7.0, 10, 10);
        // The record asks for 5,000 ms of video at 7 frames a second and 10x10, and none of that
        // may survive the start.
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(r.dFrameRate, 25.0);
        EXPECT_EQ(r.wWidth, 352);
        EXPECT_EQ(r.wHeight, 288);
        EXPECT_EQ(r.dwVideoLength, 0u);
        // With the video length forced to 0 the save asks for sound at once, and no picture is
        // waited for.
        EXPECT_EQ(KtrSaveGetRequirement(h), SAVE_WANTS_AUDIO);
        KtrSaveEnd(h, 0);
    }
    // Types that take no pictures lose their video length, so the requirement ends with the audio.
    for (WORD type : {0, 1, 2, 4}) {
        SCOPED_TRACE(type);
        tagSAVEASSTRUCT r = saveRecord(p, type, 1000, 100);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(r.dwVideoLength, 0u);
        // 17,640 bytes are 100 ms of CD sound, the whole audio length of this record, so a single
        // push moves the requirement from audio to done.
        BYTE block[17640]{};
        EXPECT_EQ(KtrSaveGetRequirement(h), SAVE_WANTS_AUDIO);
        EXPECT_EQ(KtrSaveUpdateAudio(h, block, sizeof block), 1);
        EXPECT_EQ(KtrSaveGetRequirement(h), SAVE_DONE);
        KtrSaveEnd(h, 0);
    }
}

TEST_F(SaveApi, RequirementFollowsTheClocks) {
    RecordingTypes recording({8, 12});
    tagSAVEASSTRUCT r = saveRecord(onC("clip.avi"), 8, 1000, 1000, 10.0);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(picture());
    // At 10 frames a second a picture also lasts 100 ms, so one block and one picture move their
    // clocks by the same amount and the two tie again after each pair.
    std::vector<BYTE> block(17640, 1);  // 100 ms
    std::string sequence;
    // The step limit keeps the test finite if the requirement never reaches done; the expected run
    // takes 21 steps.
    for (int step = 0; step < 100; ++step) {
        const int want = KtrSaveGetRequirement(h);
        // Each answer becomes a digit, 2 for audio, 1 for video and 0 for done, so the whole order
        // of requests can be compared as one string.
        sequence += static_cast<char>('0' + want);
        if (want == SAVE_DONE) break;
        if (want == SAVE_WANTS_VIDEO) {
            EXPECT_EQ(KtrSaveUpdateVideo(h, s.get(), 1), 1);
        } else {
            EXPECT_EQ(KtrSaveUpdateAudio(h, block.data(), 17640), 1);
        }
    }
    // A tie asks for audio; then each stream in turn; done when ten pictures and 1,000 ms are in.
    EXPECT_EQ(sequence, "212121212121212121210");
    EXPECT_EQ(KtrGetVideoSavedTime(h), 1000);
    EXPECT_EQ(KtrGetAudioSavedTime(h), 1000);
    EXPECT_EQ(KtrSaveEnd(h, 0), 1);

    // A GIF never asks for audio.
    tagSAVEASSTRUCT g = saveRecord(onC("a.gif"), 12, 200, 1000, 10.0);
    h = KtrSaveStart(&g);
    ASSERT_NE(h, nullptr);
    sequence.clear();
    for (int step = 0; step < 10; ++step) {
        const int want = KtrSaveGetRequirement(h);
        sequence += static_cast<char>('0' + want);
        if (want == SAVE_DONE) break;
        KtrSaveUpdateVideo(h, s.get(), 1);
    }
    // 200 ms at 10 frames a second are two pictures. The record's 1,000 ms of audio neither cause
    // a request nor hold back the end.
    EXPECT_EQ(sequence, "110");
    KtrSaveEnd(h, 0);
    // Gives up the test's reference to the surface, which served both saves above.
    s.reset();
    // Null handles.
    EXPECT_EQ(KtrSaveGetRequirement(nullptr), SAVE_DONE);
    EXPECT_EQ(KtrGetVideoSavedTime(nullptr), 0);
    EXPECT_EQ(KtrGetAudioSavedTime(nullptr), 0);
    EXPECT_EQ(KtrSaveEnd(nullptr, 0), 0);
}

TEST_F(SaveApi, PicturePushesByType) {
    RecordingTypes recording({8, 12, 0});
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(picture());
    {
        // AVI: one call per copy, each at its own time; every requested copy counts.
        tagSAVEASSTRUCT r = saveRecord(onC("clip.avi"), 8, 1000, 0, 10.0);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(KtrSaveUpdateVideo(h, s.get(), 3), 1);
        // Three copies at 10 frames a second advance the clock by 3 x 100 ms, although the surface
        // was pushed once.
        EXPECT_EQ(KtrGetVideoSavedTime(h), 300);
        ASSERT_EQ(recorder().calls.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(recorder().calls[i].amount, 1u);
            // A frame lasts 1,000,000 units, so the copies start at 0, 1,000,000 and 2,000,000,
            // with neither gap nor overlap.
            EXPECT_EQ(recorder().calls[i].start, i * 1'000'000);
            EXPECT_EQ(recorder().calls[i].duration, 1'000'000);
        }
        EXPECT_EQ(KtrSaveUpdateVideo(h, static_cast<IDirectDrawSurface*>(nullptr), 1), 0);
        EXPECT_EQ(KtrSaveUpdateVideo(nullptr, s.get(), 1), 0);
        KtrSaveEnd(h, 0);
    }
    {
        // GIF: one call with the count, its answer counted.
        recorder().calls.clear();
        tagSAVEASSTRUCT r = saveRecord(onC("a.gif"), 12, 1000, 0, 4.0);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(KtrSaveUpdateVideo(h, s.get(), 3), 1);
        ASSERT_EQ(recorder().calls.size(), 1u);
        EXPECT_EQ(recorder().calls[0].amount, 3u);
        // At 4 frames a second a picture lasts 250 ms, so the three counted pictures make 750 ms.
        EXPECT_EQ(KtrGetVideoSavedTime(h), 750);
        KtrSaveEnd(h, 0);
    }
}

TEST_F(SaveApi, SilenceFeedsMpegWithoutAudioAndFillsGaps) {
    RecordingTypes recording({0, 8, 9, 14, 15});
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(picture());
    {
        tagSAVEASSTRUCT r = saveRecord(onC("a.mpg"), 9, 2000, 0, 25.0);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        KtrSaveUpdateVideo(h, s.get(), 1);  // the clock before this push is 0: no silence yet
        EXPECT_EQ(recorder().calls.size(), 1u);
        KtrSaveUpdateVideo(h, s.get(), 1);
        // 400,000 units of video before the push: 5000-byte blocks (283,446 units each) until the audio
        // clock reaches it.
        ASSERT_EQ(recorder().calls.size(), 4u);
        // Calls 2 and 3 are the silence, which therefore follows the second push's picture. One
        // block reaches 283,446 units, short of 400,000; the second reaches 566,892 and stops the
        // filling.
        for (int i = 2; i < 4; ++i) {
            EXPECT_EQ(recorder().calls[i].kind, 'a');
            EXPECT_EQ(recorder().calls[i].amount, 5000u);
            EXPECT_EQ(recorder().calls[i].firstByte, 0);
        }
        // 566,892 units divided by 10,000 give 56 ms, the fraction being dropped.
        EXPECT_EQ(KtrGetAudioSavedTime(h), 2 * 283446 / 10000);
        KtrSaveEnd(h, 0);
    }
    // A long last audio sample: silent blocks after the block for the types that fill gaps.
    const LONGLONG d = 1'000'000;  // 17640 bytes at 176,400 bytes a second
    // The bytes are 7 so that the pushed block can be told from the silent ones, which are 0.
    std::vector<BYTE> block(17640, 7);
    // `writes` counts the back end's calls for one push, the block itself included; `advance` is
    // how far the audio clock moves, in units.
    struct GapCase {
        WORD type;
        size_t writes;
        LONGLONG advance;
    };
    // Types 8 and 14 write the block and three silent ones, and the clock moves by all four. Type
    // 0 writes no silence, yet its clock still moves by four blocks. Type 15 ignores the gap and
    // advances by the block alone.
    for (const GapCase& c :
         {GapCase{8, 4, 4 * d}, GapCase{14, 4, 4 * d}, GapCase{0, 1, 4 * d}, GapCase{15, 1, d}}) {
        SCOPED_TRACE(c.type);
        recorder().calls.clear();
        tagSAVEASSTRUCT r = saveRecord(onC("gap.bin"), c.type, c.type == 0 ? 0 : 1000, 5000, 25.0);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        // The last sample is said to last 402 ms. The block covers 100 ms and three silent ones
        // cover 300 more; the 2 ms left over are too short for another block, so the clock stops
        // at 400 ms.
        libraryState().LastAudioSampleDuration = 4 * d + 20'000;
        EXPECT_EQ(KtrSaveUpdateAudio(h, block.data(), 17640), 1);
        ASSERT_EQ(recorder().calls.size(), c.writes);
        EXPECT_EQ(recorder().calls[0].firstByte, 7);
        for (size_t i = 1; i < c.writes; ++i) {
            EXPECT_EQ(recorder().calls[i].firstByte, 0);
            EXPECT_EQ(recorder().calls[i].start, static_cast<LONGLONG>(i) * d);
        }
        EXPECT_EQ(KtrGetAudioSavedTime(h), c.advance / 10000);
        KtrSaveEnd(h, 0);
    }
    // A negative duration must not be taken for a gap: after the full push below the value reads 0
    // and one call was recorded.
    libraryState().LastAudioSampleDuration = -5;
    tagSAVEASSTRUCT r = saveRecord(onC("gap.bin"), 8, 1000, 5000, 25.0);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    recorder().calls.clear();
    EXPECT_EQ(KtrSaveUpdateAudio(h, block.data(), 0), 0);  // nothing written, the clock stays
    EXPECT_EQ(KtrSaveUpdateAudio(h, nullptr, 10), 0);
    EXPECT_EQ(KtrSaveUpdateAudio(nullptr, block.data(), 10), 0);
    EXPECT_TRUE(recorder().calls.empty());
    EXPECT_EQ(KtrGetAudioSavedTime(h), 0);
    EXPECT_EQ(KtrSaveUpdateAudio(h, block.data(), 17640), 1);
    EXPECT_EQ(libraryState().LastAudioSampleDuration, 0);
    EXPECT_EQ(recorder().calls.size(), 1u);
    KtrSaveEnd(h, 0);
    // This state belongs to the library and outlives the save, so it is put back to 0 for the
    // tests that follow.
    libraryState().LastAudioSampleDuration = 0;
}

TEST_F(SaveApi, TheFileTakesItsNameOnlyWhenTheSaveEndsWell) {
    RecordingTypes recording({8});
    const std::string target = linuxC("clip.avi");
    sandbox_.write(target, "old bytes");
    std::vector<BYTE> block(100, 'n');
    {
        tagSAVEASSTRUCT r = saveRecord(onC("clip.avi"), 8, 1000, 1000);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        KtrSaveUpdateAudio(h, block.data(), 100);
        unsigned long long size = 0;
        EXPECT_EQ(KtrGetSaveFileSize(h, &size), 1);
        EXPECT_EQ(size, 100u);
        EXPECT_EQ(Sandbox::read(target), "old bytes");  // untouched while the save runs
        // While the save runs, the folder holds the old file and a second one that receives the
        // new bytes.
        EXPECT_EQ(filesOnC().size(), 2u);
        EXPECT_EQ(KtrSaveEnd(h, 0), 1);
        EXPECT_EQ(Sandbox::read(target), std::string(100, 'n'));
        // After a good end the second file is gone under its own name, and the target holds the
        // new content.
        EXPECT_EQ(filesOnC(), std::vector<std::string>{"clip.avi"});
    }
    {
        // A back end that does not finish: the old file stays, nothing else is left.
        recorder().endAnswer = 0;
        tagSAVEASSTRUCT r = saveRecord(onC("clip.avi"), 8, 1000, 1000);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        // 50 bytes rather than 100, so a wrong replacement would change the length of the file
        // checked below.
        KtrSaveUpdateAudio(h, block.data(), 50);
        EXPECT_EQ(KtrSaveEnd(h, 0), 0);
        EXPECT_EQ(Sandbox::read(target), std::string(100, 'n'));
        EXPECT_EQ(filesOnC(), std::vector<std::string>{"clip.avi"});
        // Restored so that later saves in this test end well again.
        recorder().endAnswer = 1;
    }
    {
        // A back end that cannot start leaves nothing.
        recorder().failBegin = true;
        tagSAVEASSTRUCT r = saveRecord(onC("new.avi"), 8, 1000, 1000);
        EXPECT_EQ(KtrSaveStart(&r), nullptr);
        EXPECT_EQ(filesOnC(), std::vector<std::string>{"clip.avi"});
        recorder().failBegin = false;
    }
    // A folder or a FIFO under the name is refused before the back end starts.
    std::filesystem::create_directories(linuxC("folder.avi"));
    // A FIFO is worth its own case because opening one for writing normally blocks until a reader
    // appears.
    ASSERT_EQ(::mkfifo(linuxC("pipe.avi").c_str(), 0600), 0);
    for (const char* name : {"folder.avi", "pipe.avi"}) {
        SCOPED_TRACE(name);
        // Reset for each name, so the check for 0 covers this attempt alone and proves that the
        // refusal came before the back end began.
        recorder().begins = 0;
        tagSAVEASSTRUCT r = saveRecord(onC(name), 8, 1000, 1000);
        EXPECT_EQ(KtrSaveStart(&r), nullptr);
        EXPECT_EQ(recorder().begins, 0);
    }
    // The three entries are the finished clip, the folder and the FIFO, so the refused starts left
    // no working file behind.
    EXPECT_EQ(filesOnC().size(), 3u);
    EXPECT_EQ(KtrGetSaveFileSize(nullptr, nullptr), 0);
}

TEST_F(SaveApi, SaveFormatFromASource) {
    struct Case {
        const char* what;
        WORD type;
        WAVEFORMATEX source;
        int useSource;
        WAVEFORMATEX want;
        WORD width, height, subType;
        double rate;
    };
    // The initializers run in the order format tag, channels, sample rate, bytes a second, block
    // align, bits, extra size. `pcm22` is thus mono 16-bit, with 22,050 x 2 = 44,100 bytes a
    // second.
    const WAVEFORMATEX pcm22{1, 1, 22050, 44100, 2, 16, 0};
    const WAVEFORMATEX adpcm{2, 2, 44100, 44100, 2048, 4, 32};
    const WAVEFORMATEX cd{1, 2, 44100, 176400, 4, 16, 0};
    // The MPEG types raise the sample rate, 22,050 to 32,000 and 46,000 to 48,000, and fix the
    // picture at 352x288 and 25. The others keep the source's rate and turn its width of 322 into
    // 320. For AVI the source's audio is taken if it is PCM and `useSource` is set, otherwise CD
    // audio; WMA takes the PCM source even with `useSource` 0.
    const Case cases[] = {
        {"MPEG from 22,050 Hz PCM", 9, pcm22, 1, {1, 1, 32000, 64000, 2, 16, 0}, 352, 288, 7, 25.0},
        {"MPEG audio from 46 kHz",
         13,
         {1, 2, 46000, 184000, 4, 16, 0},
         1,
         {1, 2, 48000, 192000, 4, 16, 0},
         352,
         288,
         7,
         25.0},
        {"WMA from ADPCM", 2, adpcm, 1, {1, 1, 22050, 22050, 1, 8, 0}, 320, 240, 0, 12.5},
        {"WMA from PCM", 2, pcm22, 0, pcm22, 320, 240, 7, 12.5},
        {"AVI without the source's audio", 8, pcm22, 0, cd, 320, 240, 7, 12.5},
        {"AVI with the source's audio", 8, pcm22, 1, pcm22, 320, 240, 7, 12.5},
        {"AVI from ADPCM", 8, adpcm, 1, cd, 320, 240, 7, 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagSTREAM_INFO info{};
        info.dwSize = sizeof info;
        info.wWidth = 322;
        info.wHeight = 240;
        info.dFrameRate = 12.5;
        info.dwVideoLengthMs = 4000;
        info.dwAudioLengthMs = 3000;
        std::memcpy(info.wfxAudio, &c.source, sizeof c.source);
        const std::u16string name = u"Photo - MP4V";
        std::copy(name.begin(), name.end(), info.szVideoFormat);
        tagSAVEASSTRUCT r{};
        r.wFileType = c.type;
        // A marker: it stays 7 where the call leaves the sub type alone, and becomes 0 only in the
        // WMA from ADPCM case.
        r.wSubType = 7;
        KtrGetSaveFormat(&r, info, c.useSource);
        EXPECT_EQ(std::memcmp(&r.wfxAudio, &c.want, sizeof c.want), 0)
            << r.wfxAudio.nSamplesPerSec << " " << r.wfxAudio.nChannels << " " << r.wfxAudio.wBitsPerSample;
        EXPECT_EQ(r.wWidth, c.width);
        EXPECT_EQ(r.wHeight, c.height);
        EXPECT_EQ(r.wSubType, c.subType);
        EXPECT_EQ(r.dFrameRate, c.rate);
        EXPECT_EQ(r.wQuality, 100);
        EXPECT_EQ(r.dwVideoLength, 4000u);
        EXPECT_EQ(r.dwAudioLength, 3000u);
        EXPECT_EQ(std::u16string(r.szVideoCompressor), name);
    }
}

TEST_F(SaveApi, ProfileListsAndSaveTypes) {
    EXPECT_EQ(KtrGetProfileCount(3), 12);
    EXPECT_EQ(KtrGetProfileCount(11), 10);
    EXPECT_EQ(std::u16string(KtrGetProfileName(3, 10)), u".Law 2:1");
    EXPECT_EQ(std::u16string(KtrGetProfileName(11, 8)), u"PNG Codec");
    // Valid indexes run from 0 to the count less one, so 12 is the first one refused in a list of
    // 12.
    EXPECT_EQ(KtrGetProfileName(3, 12), nullptr);
    EXPECT_EQ(KtrGetProfileName(11, 10), nullptr);
    EXPECT_EQ(KtrGetProfileName(11, -1), nullptr);
    // The list spells it "PNG Codec", so the lookup ignores case.
    EXPECT_EQ(KtrIsProfileExist(11, u"png codec"), 1);
    EXPECT_EQ(KtrIsProfileExist(3, u"MACE 3:1"), 0);
    EXPECT_EQ(KtrIsProfileExist(11, u""), 0);
    EXPECT_EQ(KtrIsProfileExist(11, nullptr), 0);
    EXPECT_EQ(KtrIsProfileExist(11, std::u16string(257, u'a').c_str()), 0);
    // Kind 4 has an empty list: its count is 0, unlike the -1 that the kinds below give when their
    // list could not be loaded.
    for (int kind : {4}) {
        EXPECT_EQ(KtrInitProfile(kind), 0);
        EXPECT_EQ(KtrGetProfileCount(kind), 0);
        EXPECT_EQ(KtrGetProfileName(kind, 0), nullptr);
    }
    // The Windows Media writer's lists, without the writer beside the library.
    for (int kind : {2, 10}) {
        EXPECT_EQ(KtrInitProfile(kind), 0);
        EXPECT_EQ(KtrGetProfileCount(kind), -1);
        EXPECT_EQ(KtrGetProfileName(kind, 0), nullptr);
    }
    EXPECT_EQ(KtrFreeProfile(), 1);

    struct TypeCase {
        const char16_t* path;
        int answer;
        WORD type, subType;
    };
    for (const TypeCase& c :
         {TypeCase{u"a.wav", 1, 0, 0}, TypeCase{u"C:\\x\\B.Mp3", 1, 1, 0}, TypeCase{u"a.wma", 1, 2, 9},
          TypeCase{u"a.MPEG", 1, 9, 9}, TypeCase{u"a.mpg", 1, 9, 9}, TypeCase{u"a.avi", 1, 8, 9},
          TypeCase{u"a.wmv", 1, 10, 9}, TypeCase{u"a.mov", 1, 11, 0}, TypeCase{u"a.gif", 1, 12, 0},
          TypeCase{u"a.asf", 0, 99, 9}, TypeCase{u"a", 0, 99, 9}, TypeCase{u"", 0, 99, 9}}) {
        SCOPED_TRACE(platform::base::toUtf8(c.path));
        tagSAVEASSTRUCT r{};
        // 99 and 9 are markers. An unknown extension must leave both as they are, while a known
        // one sets the type and, for wav, mp3, mov and gif, also clears the sub type.
        r.wFileType = 99;
        r.wSubType = 9;
        EXPECT_EQ(SetSaveTypeFromExtension(c.path, &r), c.answer);
        EXPECT_EQ(r.wFileType, c.type);
        EXPECT_EQ(r.wSubType, c.subType);
    }
    // `.asf` counts as audio here although the call above finds no save type for it, and `.wmv`
    // has a save type but is not audio.
    for (auto [path, audio] :
         {std::pair{u"a.WAV", 1}, {u"a.mp3", 1}, {u"a.asf", 1}, {u"a.wma", 1}, {u"a.wmv", 0}}) {
        EXPECT_EQ(IsAudioExtension(path), audio);
    }
}

TEST_F(SaveApi, TagRecordsAreCheckedBeforeTheyAreStored) {
    RecordingTypes recording({8});
    tagSAVEASSTRUCT r = saveRecord(onC("clip.avi"), 8, 1000, 0);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    Mp3TagInfo tag{};
    // 220 is the size the call accepts; 219 is refused further down, even with a valid tag mark.
    tag.dwSize = 220;
    std::memcpy(tag.szTag, "xyz", 4);
    EXPECT_EQ(KtrSaveMP3FileInfo(h, &tag), 1);  // not a tag: ignored
    // The mixed case shows that the mark is compared without regard to case. The four bytes are
    // the three letters and the closing zero.
    std::memcpy(tag.szTag, "tAg", 4);
    EXPECT_EQ(KtrSaveMP3FileInfo(h, &tag), 0);  // a tag, but this save holds none
    tag.dwSize = 219;
    EXPECT_EQ(KtrSaveMP3FileInfo(h, &tag), 0);
    EXPECT_EQ(KtrSaveMP3FileInfo(nullptr, &tag), 0);
    EXPECT_EQ(KtrSaveMP3FileInfo(h, nullptr), 0);
    KtrSaveEnd(h, 0);

    tagASF_TEXTINFO text{};
    // The size field is still 0 here, so the record is refused until it is set to 2604.
    EXPECT_EQ(KtrSaveWMAFileInfo(&text), 0);
    text.dwSize = 2604;
    EXPECT_EQ(KtrSaveWMAFileInfo(&text), 1);
    EXPECT_EQ(KtrSaveWMAFileInfo(nullptr), 0);
    // The parts not built here answer 0; the AVI compressor test builds the record's graph only.
    EXPECT_EQ(KtrSaveEnd2(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(KtrTestAVICompressor(&r), 1);
}

}  // namespace
}  // namespace medialib::test
