// The library over the driver with the simulated camera in-process: devices, formats, stills,
// recording and the effect properties.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/base/utf16.h"
#include "platform/camera/picture_source.h"
#include "platform/grabora/camera.h"
#include "platform/grabora/grabora.h"
#include "platform/kernel/sync.h"
#include "platform/ks/camera_properties.h"
#include "platform/ksproxy/tests/camera_fixture.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "testing/temp_folder.h"

using namespace platform::grabora;

namespace {

constexpr GUID kEffectsSet = PROPSETID_CAMEFFECTS;
constexpr ULONG kCapabilitiesItem = 0x01, kZoomRangeItem = 0x10, kZoomItem = 0x11;
// Only a failing test waits this long, since waitFor returns as soon as its condition holds.
constexpr int kGuardSeconds = 120;

// Polls the condition and gives up after the guard time. The condition is tested before the clock,
// so one that already holds succeeds without any wait. The limit is taken from the steady clock
// and not from the virtual one, so it also ends a wait in which virtual time stands still.
bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // A kernel wait: the virtual clock runs only while this thread waits in the kernel.
        LARGE_INTEGER step;
        // A negative value is a delay relative to now in units of 100 ns, so 10000 units are 1 ms.
        step.QuadPart = -10000;
        KeDelayExecutionThread(KernelMode, FALSE, &step);
    }
    return true;
}

// The element's request: set GUID, item, flags, then 32-bit words.
struct EffectRequest {
    // After the 24 header bytes there is room for 64 words, and the unused ones stay zero.
    BYTE bytes[280] = {};
    // The set takes bytes 0 to 15, the item 16 to 19 and the flags 20 to 23.
    EffectRequest(ULONG item, ULONG flags) {
        std::memcpy(bytes, &kEffectsSet, sizeof kEffectsSet);
        std::memcpy(bytes + 16, &item, 4);
        std::memcpy(bytes + 20, &flags, 4);
    }
    // Word 0 starts at byte 24 and word 1 at byte 28. T must be a 4-byte type, because exactly 4
    // bytes are copied. Copying avoids reading the byte array through a pointer of another type.
    template <typename T>
    T word(int i) const {
        T v;
        std::memcpy(&v, bytes + 24 + 4 * i, 4);
        return v;
    }
    // The index is not checked. Negative ones reach back into the header: -1 is byte 20, the
    // flags. Indexes from -6 to 63 stay inside the array.
    template <typename T>
    void setWord(int i, T v) {
        std::memcpy(bytes + 24 + 4 * i, &v, 4);
    }
};

// Puts the library on top of the base fixture's driver and camera. The base must be set up first,
// because camera_ comes from it, and is torn down last, after the library has let go of the
// device.
class GraboraSimulatedCameraTest : public kvtest::CameraFixture {
  protected:
    void SetUp() override {
        kvtest::CameraFixture::SetUp();
        // The pattern source supplies pictures without any hardware, and it is in place before the
        // library starts.
        camera_->setSource(std::make_unique<platform::camera::PatternSource>());
        ASSERT_EQ(GraboraInitialize(), 1);
    }
    void TearDown() override {
        GraboraUninitialize();
        kvtest::CameraFixture::TearDown();
    }
    // Lists and opens the camera as the element does.
    void openCamera() {
        // ASSERT macros return from the function they stand in, so this helper has to return void.
        // The records filled here provide the name and the references for all the calls below.
        ASSERT_GE(GraboraEnumerateDevices(video_, kGraboraMaxDevices, audio_, kGraboraMaxDevices), 1);
        ASSERT_EQ(GraboraGetDeviceKind(video_[0].reference), GRABORA_KIND_KS);
        int scratch = 0, extra = 0;
        ASSERT_EQ(GraboraOpenVideoDevice(video_[0].friendlyName, video_[0].reference, &scratch, &extra), 0);
        ASSERT_EQ(GraboraConnect(video_[0].reference, audio_[0].reference, 0), 1);
        GraboraResetSource(0);
        ASSERT_EQ(GraboraQueryBus(), 0);
    }
    // Starts out zeroed, which lets the listing test see that records past the list were not
    // written.
    CaptureDeviceRecord video_[kGraboraMaxDevices] = {};
    CaptureDeviceRecord audio_[kGraboraMaxDevices] = {};
};

TEST_F(GraboraSimulatedCameraTest, ListsTheCameraWithItsUsbIdsAndTheNullAudioSource) {
    EXPECT_EQ(GraboraGetVideoDeviceCount(), 0) << "nothing listed before the first enumeration";
    // The result counts video devices only: it is 1 although one audio device is listed as well.
    ASSERT_EQ(GraboraEnumerateDevices(video_, kGraboraMaxDevices, audio_, kGraboraMaxDevices), 1);
    EXPECT_EQ(GraboraGetVideoDeviceCount(), 1);
    EXPECT_EQ(GraboraGetAudioDeviceCount(), 1);
    EXPECT_EQ(std::u16string(video_[0].friendlyName), u"Kovrid Camera");
    const std::string path = platform::base::toUtf8(video_[0].devicePath);
    EXPECT_NE(path.find("vid_fff0&pid_0001"), std::string::npos) << path;
    EXPECT_EQ(std::u16string(audio_[0].friendlyName), u"Null Audio Source");
    EXPECT_NE(video_[0].reference, audio_[0].reference);
    EXPECT_EQ(video_[1].reference, 0u) << "records past the list stay untouched";
    // A zero capacity writes nothing.
    CaptureDeviceRecord none{};
    // With no room at all the result is still the number of devices, so it does not depend on the
    // capacity.
    EXPECT_EQ(GraboraEnumerateDevices(&none, 0, nullptr, 0), 1);
    EXPECT_EQ(none.friendlyName[0], 0);
    EXPECT_EQ(GraboraGetDeviceKind(0xDEAD), GRABORA_KIND_NONE);
    int scratch = 0, extra = 0;
    EXPECT_EQ(GraboraOpenVideoDevice(u"nothing", 0xDEAD, &scratch, &extra), -1);
}

TEST_F(GraboraSimulatedCameraTest, SizesComeFromThePinsDataRanges) {
    openCamera();
    // In ascending order of area, and the loop below compares position by position.
    const std::vector<std::pair<int, int>> expected = {
        {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
    // This has to be an ASSERT: the loop runs to the library's count and would read past the end
    // of expected if that were larger.
    ASSERT_EQ(GraboraGetFormatCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < GraboraGetFormatCount(); ++i) {
        int w = 0, h = 0;
        ASSERT_EQ(GraboraGetFormatSize(i, &w, &h), 1);
        EXPECT_EQ(std::make_pair(w, h), expected[i]) << i;
    }
    int w = 0, h = 0;
    // Valid indexes are 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(GraboraGetFormatSize(5, &w, &h), 0);
    EXPECT_EQ(GraboraGetFormatSize(-1, &w, &h), 0);
    // Success is any non-zero value here, unlike the calls that return exactly 1. A size that is
    // not in the list, such as 321 by 240, is refused and not rounded.
    EXPECT_NE(GraboraSetCaptureSize(320, 240), 0);
    EXPECT_EQ(GraboraSetCaptureSize(321, 240), 0);
    EXPECT_EQ(GraboraSetFrameRate(15.0), 1);
    EXPECT_EQ(GraboraGetFrameRate(), 15.0);
    EXPECT_EQ(GraboraSetFrameRate(0.0), 0);
}

TEST_F(GraboraSimulatedCameraTest, StillsArePackedDibsOfThePreview) {
    openCamera();
    EXPECT_EQ(GraboraCanGrabDib(), 0) << "no picture before the preview";
    DWORD size = 0;
    // Without a picture even the question for the size fails.
    EXPECT_LT(GraboraGrabPackedDib(&size, nullptr), 0);
    ASSERT_NE(GraboraSetCaptureSize(320, 240), 0);
    ASSERT_EQ(GraboraStartPreview(0), 0);
    // Starting the preview does not mean that a picture has arrived, so a still has to wait for
    // the first one.
    ASSERT_TRUE(waitFor([] { return GraboraCanGrabDib() == 1; }));
    // A null buffer asks for the size only.
    ASSERT_EQ(GraboraGrabPackedDib(&size, nullptr), 0);
    // A row of 320 pixels takes 960 bytes, already a multiple of 4, so there is no padding. The
    // total is 230440.
    EXPECT_EQ(size, 40u + 320u * 3 * 240);
    std::vector<BYTE> small(100);
    DWORD smallSize = 100;
    EXPECT_LT(GraboraGrabPackedDib(&smallSize, small.data()), 0);
    EXPECT_EQ(smallSize, size) << "a short buffer learns the size";
    std::vector<BYTE> dib(size);
    ASSERT_GE(GraboraGrabPackedDib(&size, dib.data()), 0);
    int32_t w, h;
    uint16_t bits;
    // In a BITMAPINFOHEADER the width is at byte 4, the height at byte 8 and the bit count at byte
    // 14.
    std::memcpy(&w, &dib[4], 4);
    std::memcpy(&h, &dib[8], 4);
    std::memcpy(&bits, &dib[14], 2);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(bits, 24);
    long sum = 0;
    for (size_t i = 40; i < dib.size(); ++i) sum += dib[i];
    EXPECT_GT(sum, 0) << "the test pattern is not black";

    HGLOBAL block = nullptr;
    // The same still in a global memory block, which the caller owns and has to free.
    ASSERT_EQ(GraboraGrabDib(&block), 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(platform::win32::GlobalSize(block), size);
    platform::win32::GlobalFree(block);
    EXPECT_EQ(GraboraStopGraph(), 0);
}

TEST_F(GraboraSimulatedCameraTest, EffectItemsPassThroughWithTheirLayouts) {
    // Made before openCamera on purpose, to show that a request without a device fails. The 1 in
    // the flags is a get.
    EffectRequest early(kCapabilitiesItem, 1);
    ULONG bytes = 0;
    EXPECT_LT(GraboraGetProperty(&kEffectsSet, kCapabilitiesItem, early.bytes, 280, early.bytes, 280, &bytes),
              0)
        << "no device open";
    openCamera();
    EffectRequest caps(kCapabilitiesItem, 1);
    ASSERT_GE(GraboraGetProperty(&kEffectsSet, kCapabilitiesItem, caps.bytes, 280, caps.bytes, 280, &bytes),
              0);
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(caps.word<int32_t>(0), 1) << "the driver zooms";

    EffectRequest range(kZoomRangeItem, 1);
    ASSERT_GE(GraboraGetProperty(&kEffectsSet, kZoomRangeItem, range.bytes, 280, range.bytes, 280, &bytes),
              0);
    const float lo = range.word<float>(0), hi = range.word<float>(1);
    EXPECT_GE(lo, 1.0f);
    EXPECT_GT(hi, lo);

    // The current record is read first and then changed, so that words the test does not touch go
    // back as the driver gave them.
    EffectRequest zoom(kZoomItem, 1);
    ASSERT_GE(GraboraGetProperty(&kEffectsSet, kZoomItem, zoom.bytes, 280, zoom.bytes, 280, &bytes), 0);
    zoom.setWord<int32_t>(0, 2);
    zoom.setWord<float>(1, hi);
    zoom.setWord<ULONG>(-1, 2);  // flags: set
    ASSERT_GE(GraboraSetProperty(&kEffectsSet, kZoomItem, zoom.bytes, 280, zoom.bytes, 280), 0);
    // A fresh request holds zeros, so the values compared below must come from the driver and not
    // from the bytes just sent.
    EffectRequest back(kZoomItem, 1);
    ASSERT_GE(GraboraGetProperty(&kEffectsSet, kZoomItem, back.bytes, 280, back.bytes, 280, &bytes), 0);
    EXPECT_EQ(back.word<int32_t>(0), 2);
    EXPECT_EQ(back.word<float>(1), hi);

    // Requests the library refuses before the driver sees them.
    EXPECT_LT(GraboraGetProperty(&kEffectsSet, kZoomItem, zoom.bytes, 8, zoom.bytes, 280, &bytes), 0);
    EXPECT_LT(GraboraGetProperty(nullptr, kZoomItem, zoom.bytes, 280, zoom.bytes, 280, &bytes), 0);
    EXPECT_LT(GraboraGetProperty(&kEffectsSet, kZoomItem, zoom.bytes, 280, nullptr, 0, &bytes), 0);
    const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_LT(GraboraGetProperty(&unknown, kZoomItem, zoom.bytes, 280, zoom.bytes, 280, &bytes), 0);
    // An earlier successful request left a size here, so zero shows that a refused one clears it.
    EXPECT_EQ(bytes, 0u);
    void* device = nullptr;
    EXPECT_GE(GraboraGetDeviceInterface(&device), 0);
    EXPECT_NE(device, nullptr);
}

TEST_F(GraboraSimulatedCameraTest, RecordsAnMpegProgramStreamWithSound) {
    openCamera();
    ASSERT_NE(GraboraSetCaptureSize(160, 120), 0);
    const kv::testing::TempFolder folder("grabora_rec");
    const std::string path = folder / "clip.mpg";
    // The library takes Windows paths, while the size check and ffprobe below use the Linux path
    // of the same file.
    ASSERT_EQ(GraboraSetCaptureFile(platform::win32::exposeLinuxPath(path).c_str()), 1);
    ASSERT_EQ(GraboraSetFileKind(GRABORA_FILE_MPEG), 1);
    ASSERT_EQ(GraboraSetVideoBitRate(0, 1500000), 1);
    ASSERT_EQ(GraboraEnableAudio(1), 1);
    ASSERT_EQ(GraboraSetAudioFormat(2, 2, 44100), 1);
    EXPECT_EQ(GraboraStopCapture(), -1) << "nothing recording";
    ASSERT_EQ(GraboraStartPreview(0), 0);
    ASSERT_EQ(GraboraStartCapture(0), 0);
    // This form of file_size throws when the file is missing, so the file has to exist once the
    // capture has started. At 1500000 bits per second, 20000 bytes are about a tenth of a second.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::file_size(path) > 20000; }));
    EXPECT_EQ(GraboraStopCapture(), 0);
    // Prints bare codec and container names, without keys, for the searches below. It runs after
    // the capture has stopped, so the file is no longer being written.
    const std::string cmd =
        "ffprobe -v error -show_entries stream=codec_name -show_entries format=format_name "
        "-of csv=p=0 " +
        path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    std::string out;
    while (fgets(line, sizeof line, p)) out += line;
    pclose(p);
    EXPECT_NE(out.find("mpeg1video"), std::string::npos) << out;
    EXPECT_NE(out.find("mp2"), std::string::npos) << out;
    EXPECT_NE(out.find("mpeg"), std::string::npos) << out;
}

// The first node cannot be opened at all. /dev/null does open, but the capability query fails on
// it, which counts as having no capabilities.
TEST(GraboraV4l2Test, TheOpenPathRefusesWithoutADevice) {
    EXPECT_EQ(openV4l2Camera("/dev/grabora-no-such-node"), nullptr);
    EXPECT_EQ(openV4l2Camera("/dev/null"), nullptr) << "not a capture device";
}

}  // namespace
