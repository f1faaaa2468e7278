// Export save types and the recording writer: the record each type and mode gives, the save parameters
// of type 12, and the writer's clocks, requirement answers and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/paths.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/export/save_types.h"

namespace {

using namespace SLIDESHOW;

// Checks the table that turns a save type and mode into a record of picture and sound settings,
// then drives the recording writer with such records. The writer is used as an export uses it:
// start gives a handle, getRequirement says whether a frame or a sound block is due, the update
// calls deliver it, and end closes the files, which the tests then read byte by byte. The fixture
// supplies a directory for them and the DirectDraw object that surfaces are made from.
struct TypeCase {
    int type, mode;
    WORD fileType, subType, width, height;
    double fps;
    DWORD rate;
    WORD channels;
};

TEST(ExportSaveTypes, RecordByTypeAndMode) {
    // For types 0, 2 and 5, mode 1 gives the 25 fps sizes and modes 0 and 2 the 29.97 fps ones.
    // Types 9 and 12 give the same record in both modes tried.
    const TypeCase cases[] = {
        {0, 1, 9, 12, 352, 288, 25, 44100, 2},   {0, 0, 9, 12, 352, 240, 29.97, 44100, 2},
        {2, 1, 9, 22, 352, 288, 25, 44100, 2},   {2, 2, 9, 27, 352, 240, 29.97, 44100, 2},
        {5, 1, 9, 23, 720, 576, 25, 48000, 2},   {5, 0, 9, 28, 720, 480, 29.97, 48000, 2},
        {1000, 1, 9, 5, 720, 576, 25, 48000, 2}, {8, 2, 9, 29, 480, 480, 29.97, 44100, 2},
        {9, 1, 14, 0, 320, 240, 20, 8000, 1},    {9, 0, 14, 0, 320, 240, 20, 8000, 1},
        {10, 0, 9, 11, 320, 240, 25, 44100, 2},  {11, 2, 9, 11, 720, 480, 29.97, 48000, 2},
        {12, 0, 10, 0, 640, 480, 25, 44100, 2},  {12, 1, 10, 0, 640, 480, 25, 44100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        tagSAVEASSTRUCT r{};
        ASSERT_TRUE(FillSaveRecord(c.type, c.mode, nullptr, &r));
        EXPECT_EQ(r.wFileType, c.fileType);
        EXPECT_EQ(r.wSubType, c.subType);
        EXPECT_EQ(r.wWidth, c.width);
        EXPECT_EQ(r.wHeight, c.height);
        EXPECT_EQ(r.dFrameRate, c.fps);
        // The plus makes a copy: EXPECT_EQ takes references, and those cannot bind to the fields
        // of a packed structure.
        EXPECT_EQ(+r.wfxAudio.wFormatTag, 1);
        EXPECT_EQ(+r.wfxAudio.nSamplesPerSec, c.rate);
        EXPECT_EQ(+r.wfxAudio.nChannels, c.channels);
        EXPECT_EQ(+r.wfxAudio.wBitsPerSample, 16);
        // Two bytes a sample for each channel: stereo gives 4, and at 44100 Hz that makes 176400
        // bytes a second.
        EXPECT_EQ(+r.wfxAudio.nBlockAlign, c.channels * 2);
        EXPECT_EQ(+r.wfxAudio.nAvgBytesPerSec, c.rate * c.channels * 2);
        EXPECT_EQ(+r.wfxAudio.cbSize, 0);
    }
    tagSAVEASSTRUCT mono{};
    FillSaveRecord(9, 0, nullptr, &mono);
    EXPECT_EQ(+mono.wfxAudio.nAvgBytesPerSec, 16000u);
}

TEST(ExportSaveTypes, UnknownTypeLeavesTheRecord) {
    // Values just outside the known ones: below 0, after 12, and on both sides of 1000.
    for (int type : {-1, 13, 999, 1001}) {
        tagSAVEASSTRUCT r{};
        // A marker that shows the record was not touched, not even cleared.
        r.wWidth = 7;
        EXPECT_FALSE(FillSaveRecord(type, 0, nullptr, &r));
        EXPECT_EQ(r.wWidth, 7);
    }
}

TEST(ExportSaveTypes, WindowsMediaParameters) {
    // With no parameters given, type 12 falls back on its own defaults.
    tagSAVEASSTRUCT plain{};
    FillSaveRecord(12, 0, nullptr, &plain);
    EXPECT_EQ(plain.dwParam1, 96u);
    EXPECT_EQ(plain.dwParam2, 9u);

    // Zeroed parameters count as not given: size and dwParam1 come out as the defaults, not as 0.
    const tag_SlideShowSaveParam empty{};
    tagSAVEASSTRUCT unsized{};
    FillSaveRecord(12, 0, &empty, &unsized);
    EXPECT_EQ(unsized.wWidth, 640);
    EXPECT_EQ(unsized.dwParam1, 96u);

    // In order: width, height, frame rate, quality, the value that ends up in dwParam1, and the
    // sample rate.
    const tag_SlideShowSaveParam p = MakeSaveParam({800, 600, 30, 70, 256, 22050});
    tagSAVEASSTRUCT given{};
    FillSaveRecord(12, 1, &p, &given);
    EXPECT_EQ(given.wWidth, 800);
    EXPECT_EQ(given.wHeight, 600);
    EXPECT_EQ(given.dFrameRate, 30);
    EXPECT_EQ(given.wQuality, 70);
    EXPECT_EQ(given.dwParam1, 256u);
    EXPECT_EQ(given.dwParam2, 9u);
    EXPECT_EQ(+given.wfxAudio.nSamplesPerSec, 22050u);
    EXPECT_EQ(+given.wfxAudio.nChannels, 2);
    // The byte rate follows the given sample rate: 22050 times 4 bytes for 16-bit stereo.
    EXPECT_EQ(+given.wfxAudio.nAvgBytesPerSec, 22050u * 4);

    // Types other than 12 are to ignore the parameters, so type 0 keeps its width of 352 and a
    // quality of 0.
    tagSAVEASSTRUCT other{};
    FillSaveRecord(0, 1, &p, &other);
    EXPECT_EQ(other.wWidth, 352);
    EXPECT_EQ(other.wQuality, 0);
}

class RecordingWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kv_recording_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(SUCCEEDED(platform::ddraw::DirectDrawCreate(nullptr, &directDraw, nullptr)));
        ASSERT_TRUE(SUCCEEDED(directDraw->SetCooperativeLevel(nullptr, platform::ddraw::DDSCL_NORMAL)));
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, and then the pointer may still
        // be null.
        if (directDraw) directDraw->Release();
        std::filesystem::remove_all(dir);
    }
    // Always mode 1, with picture and sound of equal length. The path is copied without a
    // terminator, which the zeroed record supplies, so it has to be shorter than szFileName.
    tagSAVEASSTRUCT record(int type, DWORD lengthMs, const std::string& name) {
        tagSAVEASSTRUCT r{};
        FillSaveRecord(type, 1, nullptr, &r);
        r.dwVideoLength = r.dwAudioLength = lengthMs;
        const std::u16string p = platform::win32::exposeLinuxPath((dir / name).string());
        std::copy(p.begin(), p.end(), r.szFileName);
        return r;
    }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir;
    IDirectDraw* directDraw = nullptr;
};

// Follows the answers as the export does: a frame when asked, a 100 ms block when asked.
TEST_F(RecordingWriterTest, RequirementRuleAndFiles) {
    const SaveCalls& w = RecordingSaveCalls();
    tagSAVEASSTRUCT r = record(9, 1000, "out.y4m");  // 320x240, 20 fps, 8000 Hz mono
    IDirectDrawSurface* s = slidora::CreateSurfaceWithDirectDraw(directDraw, 320, 240, 24);
    ASSERT_NE(s, nullptr);
    void* h = w.start(&r);
    ASSERT_NE(h, nullptr);
    slidora::FillSurfaceColor(s, 0, 0, 0, 0x00FFFFFF);
    // A tenth of a second of silence: 16000 bytes a second give 1600.
    std::vector<BYTE> block(r.wfxAudio.nAvgBytesPerSec / 10, 0);
    // One letter for each answer. From 0/0 the sound goes first and reaches 100 ms, two frames
    // bring the picture level with it, and the tie asks for sound again: a, v, v, a, v.
    std::string order;
    // The bound ends the test if the writer never says it is done; 30 steps are expected.
    for (int step = 0; step < 1000; ++step) {
        const int need = w.getRequirement(h);
        if (need == SAVE_DONE) break;
        order += need == SAVE_WANTS_VIDEO ? 'v' : 'a';
        if (need == SAVE_WANTS_VIDEO)
            EXPECT_EQ(w.updateVideo(h, s, 1), 1);
        else
            EXPECT_EQ(w.updateAudio(h, block.data(), static_cast<unsigned long>(block.size())), 1);
    }
    // A tie asks for audio; 20 frames of 50 ms and 10 blocks of 100 ms.
    EXPECT_EQ(order.substr(0, 5), "avvav");
    EXPECT_EQ(std::count(order.begin(), order.end(), 'v'), 20);
    EXPECT_EQ(std::count(order.begin(), order.end(), 'a'), 10);
    EXPECT_EQ(w.videoSavedTime(h), 1000);
    EXPECT_EQ(w.audioSavedTime(h), 1000);
    // The files are read only after end has closed them.
    EXPECT_EQ(w.end(h, 0), 1);
    s->Release();

    const std::string y4m = slurp(dir / "out.y4m");
    const std::string head = "YUV4MPEG2 W320 H240 F20000:1000 Ip A1:1 C444\n";
    ASSERT_EQ(y4m.substr(0, head.size()), head);
    const size_t frame = 6 + 320 * 240 * 3;
    ASSERT_EQ(y4m.size(), head.size() + 20 * frame);
    // The first luma byte follows the 6-byte marker line of the frame.
    EXPECT_EQ(static_cast<uint8_t>(y4m[head.size() + 6]), 235);  // white luma
    const std::string wav = slurp(dir / "out.y4m.wav");
    ASSERT_EQ(wav.size(), 44u + 16000);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // In a WAV header the sample rate starts at byte 24, low byte first, and the channel count at
    // byte 22.
    EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8, 8000);
    EXPECT_EQ(wav[22], 1);
}

TEST_F(RecordingWriterTest, NtscRateAndRefusals) {
    const SaveCalls& w = RecordingSaveCalls();
    tagSAVEASSTRUCT r = record(0, 100, "ntsc.y4m");
    // Switches the record to mode 0 and so to 29.97 fps; the path and lengths set by record stay.
    FillSaveRecord(0, 0, nullptr, &r);
    void* h = w.start(&r);
    ASSERT_NE(h, nullptr);
    // Null data is refused with 0, and the handle can still be ended normally.
    EXPECT_EQ(w.updateVideo(h, nullptr, 1), 0);
    EXPECT_EQ(w.updateAudio(h, nullptr, 4), 0);
    EXPECT_EQ(w.end(h, 0), 1);
    // 29.97 fps is written as the exact ratio 30000:1001.
    EXPECT_EQ(slurp(dir / "ntsc.y4m").substr(0, 36), "YUV4MPEG2 W352 H240 F30000:1001 Ip A");

    tagSAVEASSTRUCT longPath = record(0, 100, "x");
    // Fills the name to within three characters of the array's end, a length the writer must
    // refuse at start.
    std::fill(std::begin(longPath.szFileName), std::end(longPath.szFileName) - 3, u'a');
    EXPECT_EQ(w.start(&longPath), nullptr);
    // A null handle, as a refused start returns it, reads as done with nothing saved, so a loop
    // that follows the answers ends at once.
    EXPECT_EQ(w.getRequirement(nullptr), SAVE_DONE);
    EXPECT_EQ(w.videoSavedTime(nullptr), 0);
}

}  // namespace
