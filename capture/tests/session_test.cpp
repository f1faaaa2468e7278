// The device profile table, the kind from a file name, failed still saves and large free disks.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "capture/snapshots.h"
#include "capture_fixture.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace capture::test {
namespace {

// Feeds hand-built device tables, path buffers, pictures and a replaceable free-space query to the
// session and still code, then checks what comes back. Table entries are filled by the helper
// here, which zeroes the whole field and copies at most kPathChars - 1 characters, so the text
// stays terminated. The command answers by writing into those same entries, which the tests then
// read. The two conversion tests at the end need no session: one compares row converters with a
// simple model, the other reads a saved bitmap back byte by byte.
void setText(char16_t* dst, const std::u16string& text) {
    std::memset(dst, 0, kPathChars * sizeof(char16_t));
    text.copy(dst, kPathChars - 1);
}

class CaptureSessionTest : public CaptureTest {};

TEST_F(CaptureSessionTest, TheProfileTableMarksMatchesAndChoosesTheBestPresentEntry) {
    // Devices: ...vid_1e4e&pid_0100, _0101, _0102 (the fake library's three cameras).
    auto entries = std::make_unique<DeviceProfileEntry[]>(3);
    std::memset(entries.get(), 0, sizeof(DeviceProfileEntry) * 3);
    setText(entries[0].vendorText, u"1e4e");
    setText(entries[0].productText, u"pid_0101");
    // Entry 0 names the second camera and entry 1 the third. Entry 1 has the higher priority of
    // the two, so it should win although it comes later.
    entries[0].priority = 1;
    entries[0].featureFlags = kProfileRoomSecurity;
    setText(entries[1].vendorText, u"1e4e");
    setText(entries[1].productText, u"pid_0102");
    entries[1].priority = 5;
    setText(entries[2].vendorText, u"ffff");
    setText(entries[2].productText, u"pid_9999");
    entries[2].priority = 9;  // never present
    // A stale count: the command must reset it to 0 for an entry that matches nothing.
    entries[2].matchedCount = 3;
    DeviceProfileTable table{3, entries.get()};

    EXPECT_EQ(cmd(VCAP_SET_DEVICE_TABLE, addr(&table)), 1);
    EXPECT_EQ(entries[0].present, 1);
    EXPECT_EQ(entries[0].matchedCount, 1);
    // The blank after "camera" belongs to the expected path.
    EXPECT_EQ(std::u16string(entries[0].matchedPaths[0]), u"\\\\?\\usb#vid_1e4e&pid_0101#camera ");
    EXPECT_EQ(entries[1].present, 1);
    EXPECT_EQ(entries[2].present, 0);
    EXPECT_EQ(entries[2].matchedCount, 0);

    // Only supported devices, none chosen by path: the present entry of highest priority is opened.
    cmd(VCAP_SET_ONLY_SUPPORTED, 1);
    EXPECT_EQ(cmd(VCAP_SELECT_VIDEO_DEVICE, 0), 0);
    ASSERT_TRUE(session().openDevice(0));
    // Priority 5 beats 1, and the absent entry's 9 does not count. The winner, pid_0102, is the
    // third camera, which is index 2 from zero.
    EXPECT_EQ(session().currentVideo, 2);
    int32_t type = 0;
    cmd(VCAP_GET_DEVICE_TYPE, addr(&type));
    EXPECT_EQ(type, 3);
    int32_t security = -1;
    cmd(VCAP_COMMAND_30, addr(&security));
    EXPECT_EQ(security, 0);  // entry 1 has no room security

    // A table with no room for more matches stops at eight paths.
    FakeDevices::video = 20;
    // The larger number of cameras takes effect only after enumerating again, so this comes before
    // the new table is set.
    session().enumerateDevices(1);
    auto one = std::make_unique<DeviceProfileEntry>();
    std::memset(one.get(), 0, sizeof *one);
    setText(one->vendorText, u"1e4e");
    // A shortened product text that several cameras share, so one entry collects many matches and
    // runs into the limit on stored paths.
    setText(one->productText, u"pid_010");
    DeviceProfileTable single{1, one.get()};
    EXPECT_EQ(cmd(VCAP_SET_DEVICE_TABLE, addr(&single)), 1);
    EXPECT_EQ(one->matchedCount, kProfileMatchedPaths);
    // A null table is answered with 0.
    EXPECT_EQ(cmd(VCAP_SET_DEVICE_TABLE, 0), 0);
}

// The function edits the buffer in place: a name without an extension gets ".bmp" and kind 2.
// Letter case does not matter for JPG, and a .png name keeps its text but also yields kind 2.
TEST_F(CaptureSessionTest, KindFromExtension) {
    struct Case {
        std::u16string path, after;
        int kind;
    } cases[] = {
        {u"C:\\shots\\pic", u"C:\\shots\\pic.bmp", 2},
        {u"C:\\shots\\PIC.JPG", u"C:\\shots\\PIC.JPG", 4},
        {u"a.jpeg", u"a.jpeg", 4},
        {u"a.png", u"a.png", 2},
    };
    for (const Case& c : cases) {
        // Zeroed for each case because copy() writes no terminator.
        char16_t buf[kPathChars]{};
        c.path.copy(buf, kPathChars - 1);
        EXPECT_EQ(KindFromExtension(buf, kPathChars), c.kind);
        EXPECT_EQ(std::u16string(buf), c.after);
    }
    // A full buffer gets nothing appended past its end.
    char16_t full[kPathChars];
    // With kPathChars - 1 characters and the terminator there is no room for four more, so the
    // length must stay as it is while the kind is still 2.
    std::fill(full, full + kPathChars - 1, u'x');
    full[kPathChars - 1] = 0;
    EXPECT_EQ(KindFromExtension(full, kPathChars), 2);
    EXPECT_EQ(std::u16string(full).size(), static_cast<size_t>(kPathChars - 1));
    EXPECT_EQ(KindFromExtension(nullptr, kPathChars), 2);
}

TEST_F(CaptureSessionTest, AStillThatCannotBeWrittenIsReportedAsRefused) {
    HGLOBAL dib = platform::qwikit::QkDibNew(3, 2, 32, 0, 0);
    ASSERT_TRUE(dib);
    // SaveDib leaves the handle with the caller on failure as well, so the test frees it itself.
    EXPECT_EQ(SaveDib(dib, u"C:\\no such folder\\at all\\shot.bmp", 2), 0);
    platform::win32::GlobalFree(dib);
    // Static so that the address given to the session is still valid when the fixture tears down
    // after the test body.
    static CaptureLibrary lib = FakeDevices::library();
    // Grabbing succeeds here, which leaves writing the file as the only step that can fail; the
    // start command must then answer 0.
    lib.canGrabDib = [] { return 1; };
    lib.grabDib = [](HGLOBAL* d) {
        *d = platform::qwikit::QkDibNew(4, 4, 24, 0, 0);
        return 1;
    };
    setCaptureLibrary(&lib);
    int32_t ok = -1;
    cmd(VCAP_CAPTURE_STILL, 2, addr(u"C:\\no such folder\\at all\\shot.bmp"));
    cmd(VCAP_START, addr(&ok));
    EXPECT_EQ(ok, 0);
}

TEST_F(CaptureSessionTest, FreeSpaceIsKeptIn64Bits) {
    // Static because the query lambda captures nothing and still has to see each new value.
    static uint64_t answer = 0;
    setFreeSpaceQuery([](const char16_t*, uint64_t* bytes) {
        *bytes = answer;
        return true;
    });
    answer = 5ull << 40;  // 5 TiB: in 32 bits of kilobytes it would read as 1 TiB
    // 5 x 2^40 bytes divided by 1024 is 5 x 2^30 KB, which no longer fits in 32 bits.
    EXPECT_EQ(FreeDiskKB(u"C:\\clips\\a.mpg"), static_cast<int64_t>(5ull << 30));
    answer = (4ull << 40) + 1024 * 100;  // just above 4 TiB: 32 bits would wrap to 100 KB
    EXPECT_GT(FreeDiskKB(u"C:\\clips\\a.mpg") / 1024, 300);
    setFreeSpaceQuery([](const char16_t*, uint64_t*) { return false; });
    // A failed query gives -1, so callers can tell it from a full disk.
    EXPECT_EQ(FreeDiskKB(u"C:\\clips\\a.mpg"), -1);
    // Takes the failing query out again so that it does not reach later tests.
    setFreeSpaceQuery(nullptr);
}

}  // namespace
}  // namespace capture::test

namespace capture::test {
namespace {

// The packed row conversions (the one in use, words, byte shuffles) against a pixel-by-pixel model, for
// every width mod 16 and both ends; nothing is written past the row.
TEST(CaptureStillConversion, PackedRowsMatchThePixelModel) {
    using Convert = void (*)(const uint8_t*, uint8_t*, int);
    std::vector<std::pair<const char*, Convert>> ways = {{"in use", Convert32To24Row},
                                                         {"words", detail::Convert32To24RowWords}};
#if defined(__x86_64__)
    // Support is asked for at run time, since calling the shuffle version on a processor without
    // SSSE3 would end in an illegal instruction.
    if (__builtin_cpu_supports("ssse3")) ways.emplace_back("shuffles", detail::Convert32To24RowSsse3);
#endif
    std::vector<int> widths = {640, 641, 655, 1000};
    // Widths 0 to 40 cover the empty row and each remainder mod 16 at least twice; 641 and 655 add
    // remainders 1 and 15 on long rows.
    for (int w = 0; w <= 40; ++w) widths.push_back(w);
    for (const auto& [name, convert] : ways)
        for (int width : widths) {
            // Sixteen extra bytes of 0xEE follow the row in both destination and model, so
            // comparing the whole vectors also reveals a write past the end.
            std::vector<uint8_t> src(static_cast<size_t>(width) * 4),
                dst(static_cast<size_t>(width) * 3 + 16, 0xEE), model(dst);
            // 37 is odd, so 256 neighbouring bytes all differ and a byte taken from the wrong
            // place shows up.
            for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) model[3 * x + c] = src[4 * x + c];
            convert(src.data(), dst.data(), width);
            EXPECT_EQ(dst, model) << name << " " << width;
        }
}

TEST(CaptureStillConversion, AThirtyTwoBitPictureOfWidthThreeIsSavedWithTwelveByteRows) {
    HGLOBAL dib = platform::qwikit::QkDibNew(3, 2, 32, 0, RGB(10, 20, 30));
    ASSERT_TRUE(dib);
    // The process id keeps test programs running at the same time from sharing a file.
    std::string path = "/tmp/capture_still_" + std::to_string(::getpid()) + ".bmp";
    std::u16string win = platform::win32::exposeLinuxPath(path);
    EXPECT_EQ(SaveDib(dib, win.c_str(), 2), 1);
    platform::win32::GlobalFree(dib);
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    // Removed before the assertions, so a failing one leaves no file behind.
    std::remove(path.c_str());
    // 54 bytes of headers (14 + 40) plus two rows of 12; this also keeps the fixed-offset reads
    // below inside the vector.
    ASSERT_GE(file.size(), 54u + 24u);
    uint16_t bits;
    std::memcpy(&bits, file.data() + 28, 2);
    EXPECT_EQ(bits, 24);
    uint32_t offset;
    std::memcpy(&offset, file.data() + 10, 4);
    EXPECT_EQ(file.size() - offset, 24u);  // two rows of 9 bytes padded to 12
    // Bitmaps store blue first, so RGB(10, 20, 30) reads back as 30, 20, 10.
    EXPECT_EQ(file[offset], 30);
    EXPECT_EQ(file[offset + 1], 20);
    EXPECT_EQ(file[offset + 2], 10);
}

}  // namespace
}  // namespace capture::test
