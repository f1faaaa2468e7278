// The logo picture uploaded in the chunks the driver takes, and the audio filter driver's requests.
#include <unistd.h>

#include <filesystem>

#include "capture/audio_devices.h"
#include "capture/logo.h"
#include "fake_driver.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/device_io.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace capture::test {
namespace {

using namespace platform;

// Tests the logo upload through FakeDriver and the audio filter commands through a recorded
// device. The logo fixture saves a bitmap, gives SetLogo its path and then reads back the set
// requests and the stored record. The audio fixture registers a device that answers the filter's
// request codes, opens a camera whose path carries a product code and compares the bytes sent.
// FakeDriver's state is static, so both fixtures reset it after the base SetUp; the last test
// installs a library of its own for audio inputs.
class CaptureLogoTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        FakeDriver::reset();
        // A set fails on an item that is not listed, so all three must be here. The logo record
        // starts with values that show what SetLogo changes: words 2 and 3 go from 50 and 9 to 100
        // and 0, while word 4 stays 20.
        FakeDriver::items = {
            {kItemLogo, {0, 0, 50, 9, 20, 33, 0, 0}},
            {kItemLogoHeader, std::vector<uint32_t>(8, 0)},
            {kItemLogoChunk, std::vector<uint32_t>(8, 0)},
        };
        setCaptureLibrary(&FakeDriver::library());
        session().canLogo = 1;
        session().useSecondSet = 0;
        dir_ = std::filesystem::temp_directory_path() / ("capture_logo_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        CaptureTest::TearDown();
    }
    // Saves a one-colour 24-bit bitmap and returns its Windows-style path. The name holds the
    // width alone, so a second picture of the same width would replace the first; the file lives
    // until TearDown removes dir_.
    std::u16string picture(int w, int h) {
        HGLOBAL dib = qwikit::QkDibNew(w, h, 24, 0, RGB(200, 100, 50));
        std::string path = (dir_ / ("logo" + std::to_string(w) + ".bmp")).string();
        std::u16string win = win32::exposeLinuxPath(path);
        EXPECT_TRUE(qwikit::QkSaveFile(dib, win.c_str(), 2, 0));
        win32::GlobalFree(dib);
        return win;
    }
    std::filesystem::path dir_;
};

TEST_F(CaptureLogoTest, TheLogoGoesUpWholeInChunksOfTheDriversSize) {
    std::u16string path = picture(101, 75);
    EXPECT_EQ(SetLogo(session(), 1, path.c_str(), 1.0f), 1);
    auto& logo = FakeDriver::items[kItemLogo];
    EXPECT_EQ(logo[0], 1u);
    EXPECT_EQ(logo[2], 100u);
    EXPECT_EQ(logo[3], 0u);
    EXPECT_EQ(logo[4], 20u);  // left as the driver gave it
    auto headers = FakeDriver::setsOf(kItemLogoHeader);
    ASSERT_EQ(headers.size(), 2u);  // the reset, then the picture
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wordOf(headers[0].bytes, i), 0u);
    // 101 x 75 is sent as 100 x 74: 29,600 bytes in 28 chunks of 1,024 and one of 928.
    EXPECT_EQ(headers[1].bytes.size(), 56u);
    // Word 1 is the chunk count, 28 full ones and the short last one; words 3 and 4 are the size.
    EXPECT_EQ(wordOf(headers[1].bytes, 1), 29u);
    EXPECT_EQ(wordOf(headers[1].bytes, 3), 100u);
    EXPECT_EQ(wordOf(headers[1].bytes, 4), 74u);
    auto chunks = FakeDriver::setsOf(kItemLogoChunk);
    ASSERT_EQ(chunks.size(), 29u);
    size_t total = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        // The request keeps its full size even for the last chunk, where word 2 gives 928 as the
        // bytes that count.
        EXPECT_EQ(chunks[i].bytes.size(), kLogoChunkRequest);
        EXPECT_EQ(wordOf(chunks[i].bytes, 1), i);
        uint32_t n = wordOf(chunks[i].bytes, 2);
        EXPECT_LE(n, kLogoChunkBytes);
        total += n;
        // Every pixel carries the colour and the opaque mask.
        EXPECT_EQ(chunks[i].bytes[44], 50);
        // Byte 44 is the first after the 24-byte header and five words; RGB(200, 100, 50) arrives
        // as blue 50, green 100, red 200.
        EXPECT_EQ(chunks[i].bytes[45], 100);
        EXPECT_EQ(chunks[i].bytes[46], 200);
        EXPECT_EQ(chunks[i].bytes[47], 255);
    }
    EXPECT_EQ(total, 100u * 74u * 4u);
    EXPECT_EQ(wordOf(chunks.back().bytes, 2), 29600u - 28u * 1024u);

    // The same path again loads nothing new; the scale is limited to 0.1 .. 1.0.
    FakeDriver::seen.clear();
    EXPECT_EQ(SetLogo(session(), 1, path.c_str(), 0.05f), 1);
    EXPECT_FLOAT_EQ(session().logoScale, 0.1f);
    headers = FakeDriver::setsOf(kItemLogoHeader);
    ASSERT_EQ(headers.size(), 2u);
    // 101 x 0.1 is 10.1, truncated to 10 and already even.
    EXPECT_EQ(wordOf(headers[1].bytes, 3), 10u);
    EXPECT_EQ(wordOf(headers[1].bytes, 4), 6u);  // 7.5 truncated to 7, made even
    EXPECT_EQ(SetLogo(session(), 1, path.c_str(), 5.0f), 1);
    EXPECT_FLOAT_EQ(session().logoScale, 1.0f);
    EXPECT_EQ(SetLogo(session(), 1, u"C:\\no such logo.png", 1.0f), 0);
    EXPECT_EQ(SetLogo(session(), 0, nullptr, 1.0f), 1);
    EXPECT_EQ(FakeDriver::items[kItemLogo][0], 0u);
}

TEST_F(CaptureLogoTest, TheSecondDriverFamilyGetsItsFiftyLargeChunks) {
    session().useSecondSet = 1;
    session().canLogo = 1;
    std::u16string path = picture(100, 74);
    EXPECT_EQ(SetLogo(session(), 1, path.c_str(), 1.0f), 1);
    auto headers = FakeDriver::setsOf(kItemLogoHeader);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(std::memcmp(headers[1].bytes.data(), &PROPSETID_CAMEFFECTS2, 16), 0);
    EXPECT_EQ(wordOf(headers[1].bytes, 1), 1u);  // 29,600 bytes in one chunk of up to 32,768
    auto chunks = FakeDriver::setsOf(kItemLogoChunk);
    // Fifty chunks are sent though the header counts one: the first carries all 29,600 bytes and
    // the other 49 a count of 0.
    ASSERT_EQ(chunks.size(), 50u);
    EXPECT_EQ(wordOf(chunks[0].bytes, 2), 29600u);
    for (size_t i = 1; i < chunks.size(); ++i) EXPECT_EQ(wordOf(chunks[i].bytes, 2), 0u);
}

TEST_F(CaptureLogoTest, CommandFiftyTwoHandsOutColourAndMask) {
    std::u16string path = picture(16, 8);
    HGLOBAL mask = nullptr;
    // The result is the colour DIB's handle, and the mask's handle comes back through the second
    // argument; both belong to the caller, who frees them with GlobalFree.
    PixValue colour = cmd(VCAP_SET_LOGO_IMAGE, addr(path.c_str()), addr(&mask));
    ASSERT_NE(colour, 0);
    ASSERT_TRUE(mask);
    int w = 0, h = 0;
    EXPECT_TRUE(qwikit::QkDibGetSize(mask, &w, &h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    win32::GlobalFree(reinterpret_cast<HGLOBAL>(colour));
    win32::GlobalFree(mask);
    EXPECT_EQ(cmd(VCAP_SET_LOGO_IMAGE, addr(u"C:\\none.png"), addr(&mask)), 0);
}

// The audio filter driver as a recorded device: two entries, noise suppression and echo cancellation.
class CaptureAudioFilterTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // Plays a filter with two entries: the count is 2, indexes 0 and 1 are answered and a
        // higher one fails. An 8-byte set succeeds without returning data, and any other request
        // fails.
        device_ = std::make_shared<win32::RecordingDevice>(
            [](DWORD code, const std::vector<uint8_t>& in, void* out, DWORD outLength, DWORD* returned) {
                if (code == kFilterGetCount && outLength >= 4) {
                    uint32_t n = 2;
                    std::memcpy(out, &n, 4);
                    *returned = 4;
                    return true;
                }
                if (code == kFilterGetEntry && in.size() == 4 && outLength >= 12) {
                    uint32_t index;
                    std::memcpy(&index, in.data(), 4);
                    if (index > 1) return false;
                    // An entry is six 16-bit words; the two differ only in word 3, which is 1 for
                    // index 0 and 2 for index 1.
                    uint16_t e[6] = {0, 0x0104, 0, static_cast<uint16_t>(index + 1), 0, 0};
                    std::memcpy(out, e, 12);
                    *returned = 12;
                    return true;
                }
                return code == kFilterSetEntry && in.size() == 8;
            });
        win32::registerUserDevice(u"AudioLowerFilter", device_);
        FakeDriver::reset();
        setCaptureLibrary(&FakeDriver::library());
    }
    void TearDown() override {
        win32::registerUserDevice(u"AudioLowerFilter", nullptr);
        CaptureTest::TearDown();
    }
    // Opens camera `product` (the fake's paths end in pid_010N).
    void openCamera(int index, const char16_t* product) {
        CaptureSession& s = session();
        s.enumerateDevices(1);
        std::u16string path = u"\\\\?\\usb#vid_fff0&pid_" + std::u16string(product) + u"#x";
        // copy() writes no terminator, so the array is zeroed first and at most kPathChars - 1
        // characters go in.
        std::memset(s.video[index].devicePath, 0, sizeof s.video[index].devicePath);
        path.copy(s.video[index].devicePath, kPathChars - 1);
        s.currentVideo = index;
        s.useSecondSet = 1;
        OpenAudioFilter(s);
    }
    std::vector<std::pair<DWORD, std::vector<uint8_t>>> requests() const {
        std::vector<std::pair<DWORD, std::vector<uint8_t>>> r;
        for (const auto& q : device_->requests()) r.push_back({q.code, q.input});
        return r;
    }
    // Builds the input of kFilterSetEntry, two 32-bit integers; the first is 0 in these tests and
    // the second is the value sent.
    static std::vector<uint8_t> pair(int32_t a, int32_t b) {
        std::vector<uint8_t> v(8);
        std::memcpy(v.data(), &a, 4);
        std::memcpy(v.data() + 4, &b, 4);
        return v;
    }
    std::shared_ptr<win32::RecordingDevice> device_;
};

TEST_F(CaptureAudioFilterTest, EnhancementCommandsSendTheFilterRequests) {
    openCamera(0, u"0104");  // product A
    ASSERT_TRUE(session().audioFilterOpen);
    auto opened = requests();
    // One count request, then one entry request for each of the two entries, with the index as its
    // 4-byte input.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].first, kFilterGetCount);
    EXPECT_TRUE(opened[0].second.empty());
    EXPECT_EQ(opened[1].first, kFilterGetEntry);
    EXPECT_EQ(opened[1].second, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(opened[2].second, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(session().filterEntries.size(), 2u);

    device_->clear();
    EXPECT_EQ(cmd(VCAP_HAS_AUDIO_DENOISE), 1);  // noise suppression offered
    EXPECT_EQ(cmd(VCAP_HAS_AUDIO_DEECHO), 1);   // echo cancellation offered
    device_->clear();
    // Product A sends modes 1 and 2 unchanged and mode 3 as 0.
    struct Case {
        int mode;
        int32_t value;
    } cases[] = {{2, 2}, {1, 1}, {3, 0}};
    for (const Case& c : cases) {
        device_->clear();
        EXPECT_EQ(cmd(VCAP_SET_AUDIO_ENHANCE, c.mode), 1);
        auto r = requests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].first, kFilterSetEntry);
        EXPECT_EQ(r[0].second, pair(0, c.value)) << c.mode;
    }
    device_->clear();
    // The request carries 1, as mode 1 did, although mode 3 was set after it and sent 0.
    EXPECT_EQ(cmd(VCAP_ENABLE_AUDIO_ENHANCE, 1), 1);
    EXPECT_EQ(requests()[0].second, pair(0, 1));  // the mode last chosen

    // On the first driver set the filter's kinds are not asked for.
    session().useSecondSet = 0;
    EXPECT_EQ(cmd(VCAP_HAS_AUDIO_DENOISE), 0);
}

TEST_F(CaptureAudioFilterTest, ProductBSendsOneAndOtherCamerasHaveNoFilter) {
    openCamera(1, u"0103");  // product B
    device_->clear();
    // Product B sends 1 for mode 2, where product A sends 2.
    EXPECT_EQ(cmd(VCAP_SET_AUDIO_ENHANCE, 2), 1);
    EXPECT_EQ(requests()[0].second, pair(0, 1));
    CloseAudioFilter(session());
    // Cleared after the close, so the empty log below proves that opening product 0001 sends
    // nothing.
    device_->clear();
    openCamera(2, u"0001");
    EXPECT_FALSE(session().audioFilterOpen);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(cmd(VCAP_SET_AUDIO_ENHANCE, 1), 0);
    // No filter driver at all: everything answers 0.
    win32::registerUserDevice(u"AudioLowerFilter", nullptr);
    openCamera(0, u"0104");
    EXPECT_FALSE(session().audioFilterOpen);
    EXPECT_EQ(cmd(VCAP_ENABLE_AUDIO_ENHANCE, 1), 0);
    EXPECT_EQ(cmd(VCAP_HAS_AUDIO_DENOISE), 0);
}

TEST_F(CaptureAudioFilterTest, AudioDevicesAndInputs) {
    static CaptureLibrary lib = FakeDevices::library();
    lib.audioInputNames = [](DWORD, int, WCHAR(*names)[260], int* current) {
        // copy() adds no terminator, so this counts on the caller having zeroed the name buffers.
        std::u16string(u"Line In").copy(names[0], 259);
        std::u16string(u"Microphone").copy(names[1], 259);
        *current = 1;
        return 2;
    };
    lib.audioInputCount = [](DWORD) { return 2; };
    lib.currentAudioInput = [] { return 1; };
    static int selected = -1;
    lib.selectAudioInput = [](int i, int l, int r, int f) {
        // Keeps the index only if the other arguments are 50, 50 and 0; -2 marks wrong ones and -1
        // that no call came.
        selected = (l == 50 && r == 50 && f == 0) ? i : -2;
        return 1;
    };
    setCaptureLibrary(&lib);
    CaptureSession& s = session();
    s.enumerateDevices(1);
    char16_t name[kPathChars];
    EXPECT_EQ(cmd(VCAP_GET_AUDIO_INPUT, addr(name)), 1);
    EXPECT_EQ(std::u16string(name), u"Microphone");
    // Names match without regard to case: "line in" finds "Line In" at index 0.
    EXPECT_EQ(cmd(VCAP_SELECT_AUDIO_INPUT, addr(u"line in")), 1);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(cmd(VCAP_SELECT_AUDIO_INPUT, addr(u"Speakers")), 0);
    // Command 47: a path no device has keeps the current device; another device's path selects it.
    EXPECT_EQ(cmd(VCAP_SELECT_AUDIO_DEVICE, addr(u"\\\\?\\nothing")), 0);
    EXPECT_EQ(s.currentAudio, 0);
    EXPECT_EQ(cmd(VCAP_SELECT_AUDIO_DEVICE, addr(s.audio[1].devicePath)), 1);
    EXPECT_EQ(s.currentAudio, 1);
    // This command returns the device path, not a display name.
    EXPECT_EQ(cmd(VCAP_GET_AUDIO_DEVICE_NAME, addr(name)), 1);
    EXPECT_EQ(std::u16string(name), std::u16string(s.audio[1].devicePath));
    // Null answers 0 just as the unknown path did, but here audio is switched off.
    EXPECT_EQ(cmd(VCAP_SELECT_AUDIO_DEVICE, 0), 0);
    EXPECT_EQ(s.audioEnabled, 0);
}

}  // namespace
}  // namespace capture::test
