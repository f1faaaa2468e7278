// Room security against a fake driver: the start and end hysteresis, the effects switched off and back,
// motion pictures handed to the host and saved, and driver records whose sizes do not fit their bytes.
#include "capture/motion.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

using namespace std::literals;

#include "capture/preview_window.h"
#include "fake_driver.h"
#include "platform/user/automation.h"
#include "platform/win32/paths.h"

namespace capture::test {
namespace {

using namespace platform;

// The driver's pending picture: 32-bit pixels, top row first, in 32,768-byte chunks.
struct Picture {
    static inline int32_t width = 4, height = 2, chunks = 1;
    static inline std::vector<uint8_t> bytes;
    static inline int32_t claimedBytes = -1;  // what item 0x44 says it sent (-1: the truth)
    static inline uint32_t kind = 0;
};

bool answerPicture(uint32_t item, const uint8_t* in, uint8_t* out, ULONG length, ULONG* returned) {
    if (item == kItemPictureHeader) {
        std::memset(out + 24, 0, length - 24);
        uint32_t w[5] = {0, static_cast<uint32_t>(Picture::chunks), Picture::kind,
                         static_cast<uint32_t>(Picture::width), static_cast<uint32_t>(Picture::height)};
        std::memcpy(out + 24, w, sizeof w);
        *returned = length;
        return true;
    }
    if (item == kItemPictureData) {
        uint32_t index;
        std::memcpy(&index, in + 28, 4);
        size_t from = std::min<size_t>(size_t(index) * kPictureChunkBytes, Picture::bytes.size());
        size_t n = std::min<size_t>(kPictureChunkBytes, Picture::bytes.size() - from);
        std::memset(out + 24, 0, length - 24);
        uint32_t count = Picture::claimedBytes >= 0 ? uint32_t(Picture::claimedBytes) : uint32_t(n);
        std::memcpy(out + 24 + 8, &count, 4);
        std::memcpy(out + 24 + 20, Picture::bytes.data() + from, n);
        *returned = length;
        return true;
    }
    return false;
}

struct Host {
    static inline std::vector<int> codes;
    static inline std::vector<int32_t> states;
    static inline std::string savePath;  // Linux path the host wants the picture at (empty: declined)
    static inline int saved = -1;
    static int event(int code, void* data);
};

CaptureSession* current = nullptr;

int Host::event(int code, void* data) {
    codes.push_back(code);
    if (code == kNotifyMotion) states.push_back(*static_cast<int32_t*>(data));
    if (code == kNotifyMotionPicture && !savePath.empty()) {
        auto* r = static_cast<MotionPictureRecord*>(data);
        std::u16string p = win32::exposeLinuxPath(savePath);
        p.copy(r->path, kPathChars - 1);
        saved = SaveMotionPicture(*current, r);
        return 1;
    }
    return 0;
}

class CaptureMotionTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        FakeDriver::reset();
        FakeDriver::items = {
            {kItemRoomSecurity, {0, 7, 3, 5, 0}},   {kItemSecurityStatus, {0, 0}},
            {kItemZoom, {1, bits(1.0f), 0, 0, 0}},  {kItemEnhance, {1}},
            {kItemLogo, {1, 0, 50, 0, 0, 0, 0, 0}},
        };
        FakeDriver::custom = answerPicture;
        setCaptureLibrary(&FakeDriver::library());
        Host::codes.clear(), Host::states.clear(), Host::savePath.clear(), Host::saved = -1;
        Picture::width = 4, Picture::height = 2, Picture::chunks = 1, Picture::claimedBytes = -1,
        Picture::kind = 0;
        Picture::bytes.assign(4 * 2 * 4, 0);
        for (size_t i = 0; i < Picture::bytes.size(); ++i) Picture::bytes[i] = static_cast<uint8_t>(i);
        CaptureSession& s = session();
        current = &s;
        s.canRoomSecurity = 1;
        s.useSecondSet = 0;
        s.eventCallback = Host::event;
        s.motionTimer = kMotionPollTimer;  // as if the poll runs
    }
    void poll(std::initializer_list<int> flags) {
        for (int f : flags) {
            FakeDriver::items[kItemSecurityStatus][0] = static_cast<uint32_t>(f);
            MotionPollStep(session());
        }
    }
};

TEST_F(CaptureMotionTest, MotionStartsOnTheFourthPollAndEndsOnTheSixthQuietOne) {
    poll({1, 1, 1, 0});
    EXPECT_TRUE(Host::states.empty());
    poll({1, 1, 1, 1});
    ASSERT_EQ(Host::states, std::vector<int32_t>{1});
    EXPECT_EQ(cmd(VCAP_COMMAND_40), 1);
    // Alternating polls never end it.
    poll({0, 1, 0, 1, 0, 1, 0, 1});
    EXPECT_EQ(Host::states.size(), 1u);
    poll({0, 0, 0, 0, 0});
    EXPECT_EQ(Host::states.size(), 1u);
    poll({0});
    EXPECT_EQ(Host::states, (std::vector<int32_t>{1, 0}));
    // A still scene sends nothing.
    Host::codes.clear();
    poll({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(Host::codes.empty());
    // Without the poll running nothing is read.
    session().motionTimer = 0;
    size_t before = FakeDriver::seen.size();
    poll({1, 1, 1, 1, 1});
    EXPECT_EQ(FakeDriver::seen.size(), before);
}

TEST_F(CaptureMotionTest, MonitorModeSwitchesTheDisturbingEffectsOffAndBack) {
    EXPECT_EQ(SetRoomSecurity(session(), 1, 1), 1);
    auto& rs = FakeDriver::items[kItemRoomSecurity];
    EXPECT_EQ(rs[0], 1u);
    EXPECT_EQ(rs[1], 7u);  // left as read
    EXPECT_EQ(rs[2], 1u);  // limited to 1
    EXPECT_EQ(rs[4], 1u);  // kept equal to word 2
    EXPECT_EQ(FakeDriver::items[kItemZoom][0], 0u);
    EXPECT_EQ(FakeDriver::items[kItemEnhance][0], 0u);
    EXPECT_EQ(FakeDriver::items[kItemLogo][0], 0u);
    EXPECT_EQ(cmd(VCAP_IS_ROOM_SECURITY_ON), 1);
    EXPECT_EQ(cmd(VCAP_COMMAND_38), 7);
    EXPECT_EQ(SetRoomSecurity(session(), 0, 1), 1);
    EXPECT_EQ(rs[0], 0u);
    EXPECT_EQ(FakeDriver::items[kItemZoom][0], 1u);  // face tracking back
    EXPECT_EQ(FakeDriver::items[kItemEnhance][0], 1u);
    EXPECT_EQ(FakeDriver::items[kItemLogo][0], 1u);
    FakeDriver::items[kItemZoom][0] = 1;
    EXPECT_EQ(SetRoomSecurity(session(), 0, 0), 1);
    EXPECT_EQ(FakeDriver::items[kItemZoom][0], 1u);  // (0, 0) leaves effects alone
    EXPECT_EQ(cmd(VCAP_SET_MOTION_DETAIL, 1), 1);
    EXPECT_EQ(cmd(VCAP_GET_MOTION_DETAIL), 1);
    session().canRoomSecurity = 0;
    EXPECT_EQ(cmd(VCAP_SET_MONITOR_MODE, 1, 1), 0);
}

TEST_F(CaptureMotionTest, APictureTheHostTakesIsSavedTopRowFirst) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("capture_motion_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Host::savePath = (dir / "motion.bmp").string();
    FakeDriver::items[kItemSecurityStatus][1] = 1;
    poll({0});
    ASSERT_EQ(Host::codes, std::vector<int>{kNotifyMotionPicture});
    EXPECT_EQ(Host::saved, 1);
    // The BMP keeps rows bottom-up: its last row is the driver's first.
    std::ifstream f(Host::savePath, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GT(file.size(), 54u);
    uint32_t offset;
    int32_t w, h;
    std::memcpy(&offset, file.data() + 10, 4);
    std::memcpy(&w, file.data() + 18, 4);
    std::memcpy(&h, file.data() + 22, 4);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    const uint8_t* lastRow = file.data() + offset + 12;  // 4 x 3 bytes a row
    EXPECT_EQ(lastRow[0], 0);
    EXPECT_EQ(lastRow[1], 1);
    EXPECT_EQ(lastRow[2], 2);
    EXPECT_EQ(lastRow[3], 4);  // the fourth byte of each pixel is dropped
    // A picture of another kind than 32-bit pixels is not flipped or saved as one.
    Picture::kind = 3;
    Host::codes.clear();
    Host::saved = -1;
    poll({0});
    EXPECT_EQ(Host::codes, std::vector<int>{kNotifyMotionPicture});
    EXPECT_EQ(Host::saved, 0);
    fs::remove_all(dir);
}

TEST_F(CaptureMotionTest, DriverRecordsThatDoNotFitTheirBytesAreNotSaved) {
    struct Case {
        int32_t width, height, chunks, claimed;
    } cases[] = {
        {64, 64, 1, -1},      // 16 KB of pixels claimed, 128 bytes sent
        {100000, 1, 1, -1},   // wider than any picture
        {-4, 2, 1, -1},       // negative size
        {4, 2, 0, -1},        // no chunks
        {4, 2, 1, 0},         // chunks that carry nothing
        {4, 2, 1000000, -1},  // a chunk count beyond any picture
    };
    for (const Case& c : cases) {
        MotionPictureRecord r{};
        u"C:\\motion.bmp"sv.copy(r.path, kPathChars - 1);
        r.width = c.width, r.height = c.height, r.chunkCount = c.chunks;
        Picture::claimedBytes = c.claimed;
        EXPECT_EQ(cmd(VCAP_SAVE_MOTION_PICTURE, addr(&r)), 0) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace capture::test

namespace capture::test {
namespace {

// The capture library's software detection: what the element asks of it.
struct SoftwareLibrary {
    static inline std::vector<std::string> calls;
    static inline int on = 0;
    static const CaptureLibrary& library() {
        static const CaptureLibrary lib = [] {
            CaptureLibrary l = FakeDevices::library();
            l.isMotionDetectionOn = [] { return on; };
            l.setMotionDetection = [](int v) {
                on = v;
                calls.push_back("detect " + std::to_string(v));
                return 1;
            };
            l.armMotionDetection = [](int v) {
                calls.push_back("arm " + std::to_string(v));
                return 1;
            };
            l.setMotionThreshold = [](float t) {
                calls.push_back("threshold " + std::to_string(t));
                return 1;
            };
            l.setMotionOption = [](int v) {
                calls.push_back("option " + std::to_string(v));
                return 1;
            };
            l.stopGraph = [] {
                calls.push_back("stop");
                return 0;
            };
            l.restartGraph = [] {
                calls.push_back("restart");
                return 0;
            };
            l.resetMotionReference = [](int) { calls.push_back("reference"); };
            l.startPreview = [](int64_t) { return 0; };
            l.setMode = [](int) {};
            l.enableRenderer = [](int) {};
            return l;
        }();
        return lib;
    }
};

class CaptureSoftwareMotionTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        SoftwareLibrary::calls.clear();
        SoftwareLibrary::on = 0;
        setCaptureLibrary(&SoftwareLibrary::library());
    }
};

TEST_F(CaptureSoftwareMotionTest, CommandsReachTheLibraryAndThePreviewDelayPausesDetection) {
    EXPECT_EQ(cmd(VCAP_RUN_MOTION_DETECT, 1, 1), 1);
    EXPECT_EQ(SoftwareLibrary::calls,
              (std::vector<std::string>{"detect 1", "arm 1", "stop", "restart", "reference"}));
    SoftwareLibrary::calls.clear();
    EXPECT_EQ(cmd(VCAP_RUN_MOTION_DETECT, 1, 1), 1);  // already on: nothing
    EXPECT_TRUE(SoftwareLibrary::calls.empty());
    EXPECT_EQ(cmd(VCAP_SET_MOTION_SENSITIVITY, 50), 1);
    EXPECT_EQ(cmd(VCAP_SET_MOTION_THRESHOLD, 3), 1);
    EXPECT_EQ(cmd(VCAP_COMMAND_65, 12), 1);
    EXPECT_EQ(SoftwareLibrary::calls,
              (std::vector<std::string>{"threshold 0.500000", "threshold 3.000000", "option 12"}));

    // A preview start disarms detection and arms it again once the preview delay has passed.
    SoftwareLibrary::calls.clear();
    session().previewDelayMs = 500;
    ASSERT_EQ(session().startPreview(), 1);
    EXPECT_EQ(SoftwareLibrary::calls.front(), "arm 0");
    SoftwareLibrary::calls.clear();
    platform::user::advanceTime(490);
    EXPECT_TRUE(SoftwareLibrary::calls.empty());
    platform::user::advanceTime(20);
    EXPECT_EQ(SoftwareLibrary::calls, std::vector<std::string>{"arm 1"});
    platform::user::advanceTime(1000);
    EXPECT_EQ(SoftwareLibrary::calls.size(), 1u);  // the timer went with its one firing
}

}  // namespace
}  // namespace capture::test
