// The export thread through the recording writer: frame and sound counts by the writer's rule, the
// host's cancel, Stop, the player's state, two exports at once, the end report, part cuts on a FAT answer
// and refused exports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/paths.h"
#include "player_test_peer.h"
#include "slideshow/model/export/save_thread.h"

namespace {

using namespace SLIDESHOW;
using player_test::MakeTimeLine;

// Reports of the running export; each test has one export at a time.
std::mutex gLock;
// Signalled at every report and not just at the last, so a test can also wait for a percentage on
// the way.
std::condition_variable gEnded;
std::vector<int> gPercents;
std::vector<tag_SlideShowState> gStates;  // the player's state at each report below 100
// What record answers the export: this value lets it go on, 0 cancels it.
DWORD gAnswer = 0x10000;

// Called by the running export while the test waits on another thread, hence the lock around the
// shared lists. The state is kept only below 100, for the test that expects the player to be
// playing at each of those reports.
DWORD record(const CSlideShow* player, int percent) {
    std::lock_guard hold(gLock);
    gPercents.push_back(percent);
    if (percent < 100) gStates.push_back(player->GetState());
    gEnded.notify_all();
    return gAnswer;
}

// The file's bytes.
std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test its own directory, a timeline of one 10-second clip without a picture, and a
// player whose exports go through the recording writer. At 20 frames a second that timeline makes
// 200 frames, the number many of the checks rest on.
class ExportThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gPercents.clear();
        gStates.clear();
        gAnswer = 0x10000;
        // Process id and test name together keep test processes that run side by side out of each
        // other's files.
        dir = std::filesystem::temp_directory_path() /
              ("kv_export_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        timeLine.reset(MakeTimeLine({{0, 10000, {}}}));
        player = std::make_unique<CSlideShow>(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
        options.calls = &RecordingSaveCalls();
        // Answers no for every path, so that the file system under the temporary directory cannot
        // cause a cut; tests of parts replace it.
        options.volume.needsParts = [](const std::string&) { return false; };
    }
    void TearDown() override {
        // The player goes before the directory its exports write to, and before the timeline it
        // was given as a raw pointer.
        player.reset();
        std::filesystem::remove_all(dir);
    }
    std::u16string out(const std::string& name) {
        return platform::win32::exposeLinuxPath((dir / name).string());
    }
    bool exportTo(const std::string& name, int type, int mode) {
        return player->Save(out(name).c_str(), type, mode, 100, record, options);
    }
    // Looks at the last report only, so gPercents must be cleared before a further export, or the
    // 100 of the previous one ends the wait at once. With two exports running, the last report may
    // belong to either, and the count of 100s has to be used instead.
    void waitEnd() {
        std::unique_lock hold(gLock);
        gEnded.wait(hold, [] { return !gPercents.empty() && gPercents.back() == 100; });
    }
    // A file that does not exist counts as 0 bytes, which lets the parts test add up sound files
    // that may be absent.
    static uintmax_t sizeOf(const std::filesystem::path& p) {
        return std::filesystem::exists(p) ? std::filesystem::file_size(p) : 0;
    }
    std::filesystem::path dir;
    std::unique_ptr<CSLWTimeLine> timeLine;
    std::unique_ptr<CSlideShow> player;
    ExportOptions options;
};

// What one export must produce: the pixel bytes of a frame (width by height by three full planes),
// the number of frames, and the sound bytes without the WAV header.
struct CountCase {
    int type, mode;
    size_t frameBytes, frames, wavBytes;
};

TEST_F(ExportThreadTest, FramesAndSoundFollowTheWritersRule) {
    const size_t head = 6;  // "FRAME\n"
    // Each row covers 10 seconds: 8000 Hz mono at 2 bytes a sample gives 160000 bytes, and 44100
    // Hz stereo at 4 bytes a sample pair gives 1764000.
    const CountCase cases[] = {
        {9, 1, 320 * 240 * 3, 200, 160000},    // 20 fps, 8000 Hz mono
        {0, 1, 352 * 288 * 3, 250, 1764000},   // 25 fps, 44100 Hz stereo
        {0, 0, 352 * 240 * 3, 300, 1764000},   // 29.97 fps: 299.7 frames of 33.366 ms, rounded up
        {12, 2, 640 * 480 * 3, 250, 1764000},  // no save parameters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        gPercents.clear();
        const std::string name = "t" + std::to_string(c.type) + "m" + std::to_string(c.mode) + ".y4m";
        ASSERT_TRUE(exportTo(name, c.type, c.mode));
        waitEnd();
        // waitEnd returns on a report made from inside the export, which may still be finishing,
        // so Stop comes before the files and the state are read.
        player->Stop();
        std::ifstream in(dir / name, std::ios::binary);
        std::string header;
        std::getline(in, header);
        // getline drops the newline of the header, hence the 1. Each frame adds its own 6-byte
        // marker line to its pixels.
        EXPECT_EQ(sizeOf(dir / name), header.size() + 1 + c.frames * (c.frameBytes + head));
        EXPECT_EQ(sizeOf(dir / (name + ".wav")), 44 + c.wavBytes);
        EXPECT_EQ(std::count(gPercents.begin(), gPercents.end(), 100), 1);
        EXPECT_EQ(player->GetState(), SlideShowStopped);
    }
}

TEST_F(ExportThreadTest, CancelEndsAfterOneStepAndStillReportsTheEnd) {
    gAnswer = 0;
    ASSERT_TRUE(exportTo("cancel.y4m", 9, 1));
    waitEnd();
    const ExportStats s = player->GetExportStats();
    player->Stop();
    // One report at 0, which is answered with the cancel, and then the closing 100.
    ASSERT_EQ(gPercents.size(), 2u);
    EXPECT_EQ(gPercents[0], 0);
    EXPECT_EQ(gPercents[1], 100);
    // One step is either a frame or a block of sound, so the sum of both is 1 whichever the writer
    // asked for first.
    EXPECT_EQ(s.frames + s.blocks, 1);
}

// The player plays while it exports and is stopped once the thread has ended.
TEST_F(ExportThreadTest, PlayingDuringTheExportStoppedAfter) {
    ASSERT_TRUE(exportTo("state.y4m", 9, 1));
    waitEnd();
    // The report of 100 comes before the thread has ended, so the state is checked only after its
    // exit.
    SLIDESHOW::CSlideShowTestPeer(*player).saveThread()->WaitForExit();
    EXPECT_EQ(player->GetState(), SlideShowStopped);
    std::lock_guard hold(gLock);
    // An empty list would satisfy the count below without showing anything.
    ASSERT_FALSE(gStates.empty());
    EXPECT_EQ(std::count(gStates.begin(), gStates.end(), SlideShowPlaying),
              static_cast<std::ptrdiff_t>(gStates.size()));
    EXPECT_EQ(std::count(gPercents.begin(), gPercents.end(), 100), 1);
}

// Stop from the host's thread in the middle of the export: it ends at the next step and reports 100 once.
// The report at 20 % waits until the stop is requested, so the export cannot finish before it.
CSlideShow* gStopped = nullptr;
// Stays -1 until the hold has happened, which also keeps the hold from happening twice.
int gFramesAtStop = -1;
DWORD holdAtTwenty(const CSlideShow* player, int percent) {
    // Recording first wakes the waiting test and gives gLock back before the loop below; holding
    // the lock there would keep the test from ever reaching Stop.
    record(player, percent);
    if (percent >= 20 && percent < 100 && gFramesAtStop < 0) {
        gFramesAtStop = player->GetExportStats().frames;
        CSaveThread* thread = SLIDESHOW::CSlideShowTestPeer(*gStopped).saveThread();
        while (!thread->IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Answers to go on, so the end can only come from Stop and not from a cancel by the host.
    return 0x10000;
}

TEST_F(ExportThreadTest, StopMidExportStillReportsTheEnd) {
    gStopped = player.get();
    gFramesAtStop = -1;
    ASSERT_TRUE(player->Save(out("stopped.y4m").c_str(), 9, 1, 100, holdAtTwenty, options));
    {
        // The lock is confined to this block: if it were still held during Stop, the closing
        // report could not get in.
        std::unique_lock hold(gLock);
        gEnded.wait(hold, [] { return !gPercents.empty() && gPercents.back() >= 20; });
    }
    player->Stop();
    const ExportStats s = player->GetExportStats();
    std::lock_guard hold(gLock);
    EXPECT_EQ(std::count(gPercents.begin(), gPercents.end(), 100), 1);
    EXPECT_EQ(gPercents.back(), 100);
    // A frame already under way may still be written after the request, but no second one.
    EXPECT_LE(s.frames, gFramesAtStop + 1);
    EXPECT_EQ(player->GetState(), SlideShowStopped);
}

// Two players exporting at the same time write the files each writes alone, and each gets its own end.
TEST_F(ExportThreadTest, TwoExportsAtOnceEqualEachAlone) {
    // The second export differs in picture, length and type, so state shared between the two would
    // show up in the bytes.
    std::unique_ptr<CSLWTimeLine> otherLine(
        MakeTimeLine({{0, 3000, {}}, {3000, 7000, u"C:\\nowhere\\x.jpg"}}));
    otherLine->GetVideoTracks(0)->GetClips(0)->PutclBlankFrame(0x0000FF00);
    timeLine->GetVideoTracks(0)->GetClips(0)->PutclBlankFrame(0x00FF0000);
    auto other = std::make_unique<CSlideShow>(nullptr, otherLine.get(), -1, -1, nullptr, nullptr, false);
    // Runs both exports, one after the other or overlapping. Apart, the list is cleared in between
    // and one 100 is awaited; together, two are.
    auto exportBoth = [&](const std::string& a, const std::string& b, bool together) {
        gPercents.clear();
        ASSERT_TRUE(exportTo(a, 9, 1));
        if (!together) {
            waitEnd();
            gPercents.clear();
        }
        ASSERT_TRUE(other->Save(out(b).c_str(), 0, 1, 100, record, options));
        std::unique_lock hold(gLock);
        // Counts the 100s rather than looking at the last report, since the slower export goes on
        // reporting after the faster one has ended.
        gEnded.wait(
            hold, [&] { return std::count(gPercents.begin(), gPercents.end(), 100) == (together ? 2 : 1); });
    };
    exportBoth("alone1.y4m", "alone2.y4m", false);
    player->Stop();
    other->Stop();
    exportBoth("both1.y4m", "both2.y4m", true);
    player->Stop();
    other->Stop();
    for (const char* ext : {".y4m", ".y4m.wav"}) {
        SCOPED_TRACE(ext);
        const std::string alone1 = bytesOf(dir / ("alone1" + std::string(ext)));
        const std::string alone2 = bytesOf(dir / ("alone2" + std::string(ext)));
        // bytesOf gives an empty string for a file it cannot open, and two of those would compare
        // equal.
        EXPECT_FALSE(alone1.empty());
        EXPECT_FALSE(alone2.empty());
        // Compared inside EXPECT_TRUE, so a difference does not print whole files.
        EXPECT_TRUE(alone1 == bytesOf(dir / ("both1" + std::string(ext))));
        EXPECT_TRUE(alone2 == bytesOf(dir / ("both2" + std::string(ext))));
    }
}

TEST_F(ExportThreadTest, PartsOnFatVolumesTogetherEqualTheWholeExport) {
    ASSERT_TRUE(exportTo("whole.y4m", 9, 1));
    waitEnd();
    player->Stop();
    gPercents.clear();
    options.volume.needsParts = [](const std::string&) { return true; };
    options.volume.freeBytes = [](const std::string&, uint64_t* b) {
        *b = uint64_t{1} << 40;
        return true;
    };
    // 1 MiB stands against some 46 MB of frames (200 of 230406 bytes), so the export has to be
    // cut.
    options.partLimit = 1 << 20;
    // The second run shows that the same player cuts again after an export in parts.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        gPercents.clear();
        const std::string base = "cut" + std::to_string(run);
        ASSERT_TRUE(exportTo(base + ".y4m", 9, 1));
        waitEnd();
        player->Stop();
        // Every part starts with its own header; the frames together are the whole export's.
        const size_t header = std::string("YUV4MPEG2 W320 H240 F20000:1000 Ip A1:1 C444\n").size(),
                     frame = 6 + 320 * 240 * 3;
        uintmax_t frames = 0, sound = 0;
        int parts = 0;
        // The first part keeps the plain name and the next ones add _1, _2 and so on; the first
        // name not found ends the count.
        for (int p = 0; p < 100; ++p) {
            const auto path = dir / (p == 0 ? base + ".y4m" : base + "_" + std::to_string(p) + ".y4m");
            if (!std::filesystem::exists(path)) break;
            ++parts;
            // No frame may be divided between two parts.
            EXPECT_EQ((sizeOf(path) - header) % frame, 0u);
            frames += (sizeOf(path) - header) / frame;
            const uintmax_t wav = sizeOf(path.string() + ".wav");  // none once the sound is complete
            // Each part's sound file has its own 44-byte header. An absent file must not be
            // subtracted from, as the unsigned 0 - 44 would wrap.
            sound += wav ? wav - 44 : 0;
        }
        EXPECT_GE(parts, 3);
        // 10 seconds at 20 frames a second: nothing lost and nothing written twice at the cuts.
        EXPECT_EQ(frames, 200u);
        EXPECT_EQ(sound, 160000u);
        EXPECT_EQ(sizeOf(dir / "whole.y4m"), header + 200 * frame);
    }
}

TEST_F(ExportThreadTest, LowSpaceOrOtherVolumesNeverSplit) {
    options.partLimit = 1 << 20;
    options.volume.needsParts = [](const std::string&) { return true; };
    // One byte below the minimum, so the free space alone decides against parts although the
    // volume asks for them and the limit is tiny.
    options.volume.freeBytes = [](const std::string&, uint64_t* b) {
        *b = CSaveThread::kMinFreeForParts - 1;
        return true;
    };
    ASSERT_TRUE(exportTo("low.y4m", 9, 1));
    waitEnd();
    player->Stop();
    // This would be the name of the second part, the first sign of a cut.
    EXPECT_FALSE(std::filesystem::exists(dir / "low_1.y4m"));
}

TEST_F(ExportThreadTest, RefusedExports) {
    // 13 is no known save type.
    EXPECT_FALSE(exportTo("unknown.y4m", 13, 0));
    // One character over the longest path that is allowed.
    std::u16string longPath(CSaveThread::kMaxPathLength + 1, u'a');
    EXPECT_FALSE(player->Save(longPath.c_str(), 0, 0, 100, record, options));
    // A refusal shows in the return value alone; the callback is not called, not even with 100.
    EXPECT_TRUE(gPercents.empty());
    EXPECT_EQ(player->GetState(), SlideShowStopped);
}

// A white blank frame, then a clip whose file is missing: it keeps its time in the background colour.
TEST_F(ExportThreadTest, PicturesAndMissingClipsKeepTheirTime) {
    timeLine.reset(MakeTimeLine({{0, 4000, {}}, {4000, 10000, u"C:\\nowhere\\missing.jpg"}}));
    timeLine->GetVideoTracks(0)->GetClips(0)->PutclBlankFrame(0x00FFFFFF);
    player = std::make_unique<CSlideShow>(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    ASSERT_TRUE(exportTo("clips.y4m", 9, 1));
    waitEnd();
    player->Stop();
    const std::string y4m = bytesOf(dir / "clips.y4m");
    // The centre pixel, at row 120 and column 160, as an offset into the first plane.
    const size_t header = y4m.find('\n') + 1, frame = 6 + 320 * 240 * 3, centre = 120 * 320 + 160;
    ASSERT_EQ(y4m.size(), header + 200 * frame);  // 10 s at 20 fps: the missing clip keeps its 6 s
    // Brightness of the centre pixel in frame k: past the header, k whole frames and the 6-byte
    // marker, where the luma plane comes first.
    auto luma = [&](size_t k) { return static_cast<uint8_t>(y4m[header + k * frame + 6 + centre]); };
    EXPECT_EQ(luma(0), 235);
    // Frame 79 starts at 3950 ms, inside the white clip, and frame 80 at 4000 ms, where the next
    // one begins. In video range white is 235 and black 16.
    EXPECT_EQ(luma(79), 235);
    EXPECT_EQ(luma(80), 16);
    EXPECT_EQ(luma(199), 16);
}

// The number goes before the last dot of the file name. A dot in a directory is no extension, with
// either kind of separator, and a name without one gets the number at its end.
TEST(ExportPartPath, NamesBeforeTheExtension) {
    EXPECT_EQ(CSaveThread::PartPath(u"/m/Trip.mpg", 1), u"/m/Trip_1.mpg");
    EXPECT_EQ(CSaveThread::PartPath(u"/m.d/Trip", 2), u"/m.d/Trip_2");
    EXPECT_EQ(CSaveThread::PartPath(u"a.b.mp4", 3), u"a.b_3.mp4");
    EXPECT_EQ(CSaveThread::PartPath(u"C:\\Movies\\Trip.mpg", 1), u"C:\\Movies\\Trip_1.mpg");
    EXPECT_EQ(CSaveThread::PartPath(u"C:\\a.d\\Trip", 2), u"C:\\a.d\\Trip_2");
}

// Blocks of 16-bit samples, a volume in percent for each block, and the mix they must give.
struct MixCase {
    std::vector<std::vector<int16_t>> blocks;
    std::vector<int> volumes;
    std::vector<int16_t> expected;
};

TEST(ExportAudioMix, SumsClampsAndScales) {
    // In order: sums of 40000 and -40000 are held at the 16-bit limits; half of 3 and -3 is cut
    // towards zero to 1 and -1; volume 0 silences; and a shorter block adds only to the samples it
    // has, so 100 + 1 = 101 while the rest stay.
    const MixCase cases[] = {
        {{{20000, -20000}, {20000, -20000}}, {100, 100}, {32767, -32768}},
        {{{3, -3}}, {50}, {1, -1}},
        {{{1000, 1000}}, {0}, {0, 0}},
        {{{100, 200, 300}, {1}}, {100, 100}, {101, 200, 300}},
    };
    for (const auto& c : cases) {
        std::vector<MixInput> in;
        for (size_t i = 0; i < c.blocks.size(); ++i)
            in.push_back({c.blocks[i].data(), static_cast<uint32_t>(c.blocks[i].size() * 2), c.volumes[i]});
        std::vector<BYTE> out;
        // With inputs the mix is as long as the longest of them and not the 16 bytes given here:
        // three samples make 6 bytes.
        ASSERT_EQ(CSaveThread::MixAudioBlock(in, 16, &out), c.expected.size() * 2);
        // Samples are put together low byte first.
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(static_cast<int16_t>(out[2 * k] | out[2 * k + 1] << 8), c.expected[k]) << k;
    }
    std::vector<BYTE> silence;
    // Without inputs the full size asked for comes back, filled with zeros, so the sound track
    // keeps its length.
    EXPECT_EQ(CSaveThread::MixAudioBlock({}, 17640, &silence), 17640u);
    EXPECT_EQ(std::count(silence.begin(), silence.end(), 0), 17640);
}

}  // namespace
