// Still pictures: the pending request carried out by command 4 from either kind of library frame.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "capture_fixture.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace capture::test {
namespace {

using namespace platform;

// A 4 x 2 frame of 32 bits (blue, green, red, unused) with distinct pixels.
struct FakeFrames {
    static inline bool whole = true;  // GraboraGrabDib, else the packed copy
    // A 40-byte info header followed by 32 bytes of pixels. The height is positive, so the bottom
    // row comes first in memory.
    static std::vector<uint8_t> frame() {
        std::vector<uint8_t> b(40 + 4 * 2 * 4, 0);
        const int32_t header = 40, w = 4, h = 2;
        const uint16_t planes = 1, bits = 32;
        std::memcpy(b.data(), &header, 4);
        std::memcpy(b.data() + 4, &w, 4);
        std::memcpy(b.data() + 8, &h, 4);
        std::memcpy(b.data() + 12, &planes, 2);
        std::memcpy(b.data() + 14, &bits, 2);
        // Blue counts 0, 10, 20 up to 70 and identifies the pixel, while green and red stay
        // constant and show whether the channels keep their places.
        for (int i = 0; i < 8; ++i) b[40 + 4 * i] = uint8_t(10 * i), b[41 + 4 * i] = 100, b[42 + 4 * i] = 200;
        return b;
    }
    static const CaptureLibrary& library() {
        static const CaptureLibrary lib = [] {
            CaptureLibrary l = FakeDevices::library();
            l.enableAudio = [](int) { return 1; };
            // Evaluated on every call, so the test can switch between the two grab paths although
            // the table is built only once.
            l.canGrabDib = [] { return whole ? 1 : 0; };
            l.grabDib = [](HGLOBAL* dib) {
                std::vector<uint8_t> f = frame();
                *dib = win32::GlobalAlloc(win32::GHND, f.size());
                std::memcpy(win32::GlobalLock(*dib), f.data(), f.size());
                win32::GlobalUnlock(*dib);
                return 1;
            };
            // The size is capacity on entry and needed bytes on return. A null or too small buffer
            // gets no pixels, only the size, so a caller can ask first and fetch second.
            l.grabPackedDib = [](DWORD* size, BYTE* buffer) {
                std::vector<uint8_t> f = frame();
                if (buffer && *size >= f.size()) std::memcpy(buffer, f.data(), f.size());
                *size = static_cast<DWORD>(f.size());
                // Success is 0 here, unlike grabDib, which answers 1.
                return 0;
            };
            return l;
        }();
        return lib;
    }
};

// A file that cannot be opened gives an empty vector, which the size check in the test then
// catches.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Both grab paths deliver the same frame, so one set of expected bytes serves for the two rounds.
TEST_F(CaptureTest, CommandFourSavesThePendingStill) {
    setCaptureLibrary(&FakeFrames::library());
    cmd(VCAP_SET_STATUS_CALLBACK, 0, addr(&statusSink));
    cmd(VCAP_ENUM_DEVICES, 1);
    const std::string dir = testing::TempDir() + "/kv_capture_stills";
    std::filesystem::create_directories(dir);
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole DIB" : "packed DIB");
        FakeFrames::whole = whole;
        const std::string file = dir + (whole ? "/whole.bmp" : "/packed.bmp");
        // A picture left by an earlier run could otherwise pass for a new one.
        std::filesystem::remove(file);
        std::u16string path = win32::exposeLinuxPath(file);
        cmd(VCAP_CAPTURE_STILL, 2, addr(path.c_str()));
        int32_t ok = -1;
        cmd(VCAP_START, addr(&ok));
        EXPECT_EQ(ok, 1);
        std::vector<uint8_t> bmp = readAll(file);
        // Four pixels of three bytes make 12, already a multiple of four, so the rows carry no
        // padding.
        ASSERT_GE(bmp.size(), 54u + 2 * 12);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[28], 24);          // the 32-bit frame is written as 24 bits
        EXPECT_EQ(bmp[54 + 3 * 3], 30);  // blue of the fourth pixel of the bottom row
        // Red of the first pixel in the second stored row: 54 header bytes, one row of 12, then
        // the third byte.
        EXPECT_EQ(bmp[54 + 12 + 2], 200);
    }
    // After command 5 there is nothing to carry out: 1226 and a refusal.
    cmd(VCAP_STOP);
    // Clears the notices of the stills, so the single one expected below can come only from the
    // empty start.
    notices().clear();
    int32_t ok = -1;
    cmd(VCAP_START, addr(&ok));
    EXPECT_EQ(ok, 0);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].code, kNotifyEmptyPath);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace capture::test
