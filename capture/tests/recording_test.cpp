// Recordings: the settings each record kind gives the library, the free-space guard, refusals and stops.
#include <algorithm>
#include <filesystem>

#include "capture/snapshots.h"
#include "capture_fixture.h"
#include "platform/win32/paths.h"

namespace capture::test {
namespace {

using namespace platform;

// Runs the recording commands against a fake library and compares what reached it with the
// expected settings. The fake copies the device library, replaces the capture entries with lambdas
// that append one text line per call to a shared static list, and answers start and stop from two
// static values. The fixture installs it, clears that state and enumerates devices before each
// test. A test then names a file and kind, issues the start command, and reads the call list, the
// notices and the session's recording flag.
struct FakeRecorder {
    static inline std::vector<std::string> calls;
    // Read at the moment of each call, so a test can change the answer after the table has been
    // built. The tests use 0 for success and a negative value for failure.
    static inline int startAnswer = 0, stopAnswer = 0;
    static const CaptureLibrary& library() {
        static const CaptureLibrary lib = [] {
            CaptureLibrary l = FakeDevices::library();
            l.enableAudio = [](int) { return 1; };
            l.stopGraph = [] { return 0; };
            l.setFileKind = [](int k) {
                calls.push_back("kind " + std::to_string(k));
                return 1;
            };
            l.setCaptureFile = [](const WCHAR*) { return 1; };
            l.setAudioFormat = [](int c, int b, int r) {
                calls.push_back("audio " + std::to_string(c) + " " + std::to_string(b) + " " +
                                std::to_string(r));
                return 1;
            };
            l.setCaptureSize = [](int w, int h) {
                calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
                return 1;
            };
            // The first argument is dropped; the log holds only the bit rate.
            l.setVideoBitRate = [](int, int bits) {
                calls.push_back("rate " + std::to_string(bits));
                return 1;
            };
            // Reports no option bits, so a value logged by setCaptureOption cannot have been
            // copied from here.
            l.getCaptureOption = [] { return DWORD(0); };
            l.setCaptureOption = [](DWORD o) {
                calls.push_back("option " + std::to_string(o));
                return 1;
            };
            l.startCapture = [](int64_t) {
                calls.push_back("start");
                return startAnswer;
            };
            l.stopCapture = [] {
                calls.push_back("stop");
                return stopAnswer;
            };
            return l;
        }();
        return lib;
    }
};

class RecordingTest : public CaptureTest {
  protected:
    // The fake library must be in place before the devices are enumerated, and the status callback
    // before any command whose notices a test reads.
    void SetUp() override {
        CaptureTest::SetUp();
        setCaptureLibrary(&FakeRecorder::library());
        FakeRecorder::calls.clear();
        FakeRecorder::startAnswer = FakeRecorder::stopAnswer = 0;
        cmd(VCAP_SET_STATUS_CALLBACK, 0, addr(&statusSink));
        cmd(VCAP_ENUM_DEVICES, 1);
        // Kept in a member so that the characters behind the pointer stay valid across both
        // commands in start().
        path_ = win32::exposeLinuxPath(testing::TempDir() + "/clip.mpg");
        cmd(VCAP_SET_MIN_FREE_DISK_MB, 1);
    }
    // Names the target first, then carries it out. The result begins at -1, so an answer that was
    // never written differs from both 0 (refused) and 1 (started).
    int32_t start(int kind) {
        cmd(VCAP_RECORD_TO_FILE, kind, addr(path_.c_str()));
        int32_t ok = -1;
        cmd(VCAP_START, addr(&ok));
        return ok;
    }
    std::u16string path_;
};

// Whole call lists are compared, so an extra call or a changed order fails too. Kind 3 reaches the
// library as kind 5, and kind 9 sends neither size nor rate but uses 48000 for the audio.
TEST_F(RecordingTest, EachKindGivesItsSettings) {
    struct Case {
        int kind, width, height;
        std::vector<std::string> calls;
    } cases[] = {
        {5, 320, 240, {"kind 5", "audio 2 2 44100", "size 320x240", "rate 1500000", "start"}},
        {2, 800, 600, {"kind 2", "audio 2 2 44100", "size 800x600", "rate 5000000", "start"}},
        {7, 640, 480, {"kind 7", "audio 2 2 44100", "size 640x480", "rate 1500000", "start"}},
        {9, 640, 480, {"kind 9", "audio 2 2 48000", "start"}},
        {3, 320, 240, {"kind 5", "audio 2 2 44100", "size 320x240", "rate 1500000", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        session().clipWidth = c.width, session().clipHeight = c.height;
        session().audioEnabled = 1;
        // Drops the stop logged by the previous round, which would otherwise lead this round's
        // list.
        FakeRecorder::calls.clear();
        notices().clear();
        EXPECT_EQ(start(c.kind), 1);
        EXPECT_EQ(FakeRecorder::calls, c.calls);
        int32_t recording = 0;
        cmd(VCAP_IS_RECORDING, 0, addr(&recording));
        EXPECT_EQ(recording, 1);
        // A second command 4 while recording starts nothing.
        FakeRecorder::calls.clear();
        int32_t ok = -1;
        cmd(VCAP_START, addr(&ok));
        EXPECT_TRUE(FakeRecorder::calls.empty());
        cmd(VCAP_STOP);
        EXPECT_EQ(session().recording, 0);
        ASSERT_FALSE(notices().empty());
        // Either code may come last after a stop, so both are accepted.
        EXPECT_EQ(
            notices().back().code == kNotifyRecordStopped || notices().back().code == kNotifyPreviewRefused,
            true);
    }
}

TEST_F(RecordingTest, ClipsWithoutSoundSayItToTheLibrary) {
    session().audioEnabled = 0;
    EXPECT_EQ(start(5), 1);
    ASSERT_FALSE(FakeRecorder::calls.empty());
    // The option, 0x10000000, has to be the very first call, ahead of the file kind.
    EXPECT_EQ(FakeRecorder::calls[0], "option 268435456");
}

TEST_F(RecordingTest, RefusalsAndFailures) {
    // Too little free space: nothing starts.
    cmd(VCAP_SET_MIN_FREE_DISK_MB, 1 << 30);
    // Two to the 30th megabytes is 1 PiB, far above what a test disk has free. The guard must send
    // exactly one notice and never reach the library's start.
    notices().clear();
    EXPECT_EQ(start(5), 0);
    EXPECT_EQ(std::count(FakeRecorder::calls.begin(), FakeRecorder::calls.end(), "start"), 0);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].code, kNotifyDiskLow);
    // The library refuses: 1233 and the preview is started again.
    cmd(VCAP_SET_MIN_FREE_DISK_MB, 1);
    FakeRecorder::startAnswer = -5;
    notices().clear();
    EXPECT_EQ(start(5), 0);
    ASSERT_FALSE(notices().empty());
    // Only the first notice is checked, since restarting the preview may add others after it.
    EXPECT_EQ(notices()[0].code, kNotifyRecordRefused);
    EXPECT_EQ(session().recording, 0);
    // A stop that fails in the library: 1234.
    FakeRecorder::startAnswer = 0;
    // A recording has to be running before the stop can fail, so the start answer returns to 0
    // first and the stop answer changes only afterwards.
    EXPECT_EQ(start(5), 1);
    FakeRecorder::stopAnswer = -1;
    notices().clear();
    cmd(VCAP_STOP);
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices()[0].code, kNotifyStopRecordFailed);
}

TEST_F(RecordingTest, FreeSpaceOfPaths) {
    // An empty path gives 0 rather than the -1 of a failed query.
    EXPECT_EQ(FreeDiskKB(u""), 0);
    EXPECT_GT(FreeDiskKB(path_), 0);
}

}  // namespace
}  // namespace capture::test
