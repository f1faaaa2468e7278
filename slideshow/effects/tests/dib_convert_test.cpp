// DIB and surface conversions: the worked examples, hostile headers, and pictures made by ImageMagick
// going through a surface and back as Pillow reads them.
#include "slideshow/effects/dib_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "effects_test_support.h"
#include "platform/com/ptr.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/adjust.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/resample.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;
using namespace platform::ddraw;
using platform::win32::GlobalFree;

namespace {

class DibConvert : public EngineTest {};

// Entry i is blue, green, red = i with a zero fourth byte, so a pixel index comes out as the same
// grey level. n must stay within 256, since the cast to a byte wraps above that.
std::vector<uint8_t> greyTable(int n) {
    std::vector<uint8_t> t;
    for (int i = 0; i < n; ++i)
        t.insert(t.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    return t;
}

// A surface of any pixel format the platform makes (5-5-5 needs its masks spelled out).
IDirectDrawSurface* surfaceWithMasks(int w, int h, DWORD bits, DWORD r, DWORD g, DWORD b) {
    DDSURFACEDESC d{};
    // DirectDraw identifies the structure by its size field, so it has to be filled in before
    // CreateSurface sees the description.
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = static_cast<DWORD>(w);
    d.dwHeight = static_cast<DWORD>(h);
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    // The members go in order: structure size, flags, four-character code (unused for RGB), bit
    // count, the red, green and blue masks, and no alpha mask. At 16 bits only the masks tell
    // 5-5-5 from 5-6-5.
    d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, bits, r, g, b, 0};
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(GetEffectDirectDraw()->CreateSurface(&d, &s, nullptr), DD_OK);
    // The caller owns the returned reference and has to release it.
    return s;
}

// Each case is a lambda of its own, so a failing ASSERT leaves only that lambda and the remaining
// cases still run. Whatever the failed case had not yet freed stays allocated.
TEST_F(DibConvert, WorkedExamples) {
    const struct {
        const char* name;
        std::function<void()> check;
    } cases[] = {
        {"a surface of depth 16 is refused",
         [] {
             // A row of 2 pixels takes 6 bytes and is padded to 8, so two rows make the 16 bytes
             // of body. The DIB itself is well formed, which leaves the requested depth as the
             // reason for the null.
             HGLOBAL dib = BlockOf(DibBytes(2, 2, 24, 0, 0, std::vector<uint8_t>(16, 7)));
             EXPECT_EQ(DibToSurface(dib, 16), nullptr);
             EXPECT_EQ(DibToSurface(dib, 8), nullptr);
             GlobalFree(dib);
         }},
        {"an 8-bit DIB counting no colours widens with 256 and says so afterwards",
         [] {
             auto body = greyTable(256);
             // One 8-bit pixel still fills a row of 4 bytes: index 200 and three bytes of padding.
             // Grey entry 200 makes the widened blue byte 200 as well.
             body.insert(body.end(), {200, 0, 0, 0});
             HGLOBAL dib = BlockOf(DibBytes(1, 1, 8, 0, 0, body));
             HGLOBAL wide = ConvertDibTo24Bit(dib);
             ASSERT_NE(wide, nullptr);
             // The count is looked for in the source block, not in the copy: the conversion writes
             // the 256 it assumed back into the header it was given.
             EXPECT_EQ(BytesOf(dib)[32], 0);  // biClrUsed low byte: 256 = 0x100
             EXPECT_EQ(BytesOf(dib)[33], 1);
             EXPECT_EQ(BytesOf(wide)[40], 200);
             GlobalFree(dib);
             GlobalFree(wide);
         }},
        {"a 16-bit DIB 3 wide: rows of 8 bytes in, 12 out; 0x7FFF is 248 each",
         [] {
             // The first row is 0x7FFF, 0x001F, 0x03E0 and two padding bytes; the second is 0x7C00
             // and two black pixels. The padding is 0xEE so that a converter reading past the
             // third pixel would show it in the output.
             std::vector<uint8_t> rows = {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0xEE, 0xEE,
                                          0x00, 0x7C, 0x00, 0x00, 0x00, 0x00, 0xEE, 0xEE};
             HGLOBAL dib = BlockOf(DibBytes(3, 2, 16, 0, 0, rows));
             HGLOBAL wide = ConvertDibTo24Bit(dib);
             ASSERT_NE(wide, nullptr);
             const auto out = BytesOf(wide);
             ASSERT_GE(out.size(), 40u + 24);
             // Three pixels of 3 bytes make 9, padded with zeros to 12. A 5-bit channel is shifted
             // up, not stretched to 255: 31 << 3 = 248. The rows read white, blue, green and then
             // red, black, black, in blue-green-red byte order.
             const std::vector<uint8_t> expect = {248, 248, 248, 248, 0, 0, 0, 248, 0, 0, 0, 0,
                                                  0,   0,   248, 0,   0, 0, 0, 0,   0, 0, 0, 0};
             EXPECT_EQ(std::vector<uint8_t>(out.begin() + 40, out.begin() + 64), expect);
             GlobalFree(dib);
             GlobalFree(wide);
         }},
        {"a white 24-bit pixel into 5-5-5 is 0x7FFF, into 5-6-5 0xFFFF",
         [] {
             IDirectDrawSurface* white = NewSurface(2, 1, 24);
             FillSurfaceColor(white, 0, 0, 0, 0xFFFFFF);
             // Both destinations have 16 bits per pixel, so the conversion must look at the masks:
             // here green has five bits (0x3E0), while the surface from NewSurface expects six.
             IDirectDrawSurface* s555 = surfaceWithMasks(2, 1, 16, 0x7C00, 0x3E0, 0x1F);
             IDirectDrawSurface* s565 = NewSurface(2, 1, 16);
             EXPECT_TRUE(ConvertSurfaceFrom24Bit(white, 2, 1, s555));
             EXPECT_TRUE(ConvertSurfaceFrom24Bit(white, 2, 1, s565));
             // Pixels are stored low byte first, so 0x7FFF appears as FF 7F.
             EXPECT_EQ(SurfacePixels(s555), (std::vector<uint8_t>{0xFF, 0x7F, 0xFF, 0x7F}));
             EXPECT_EQ(SurfacePixels(s565), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
             // Sizes past either surface are cut to them.
             EXPECT_TRUE(ConvertSurfaceFrom24Bit(white, 5000, 5000, s565));
             IDirectDrawSurface* s8 = NewSurface(2, 1, 8);
             // An 8-bit destination is refused, and so is a source that is not 24-bit, even when
             // the destination is.
             EXPECT_FALSE(ConvertSurfaceFrom24Bit(white, 2, 1, s8));
             EXPECT_FALSE(ConvertSurfaceFrom24Bit(s565, 2, 1, white));
             for (auto* s : {white, s555, s565, s8}) s->Release();
         }},
        {"5-6-5 0xFFFF reads 248, 252, 248; 32-bit 0x00FF8040 reads 40, 80, FF",
         [] {
             // adopt takes over the reference NewSurface returned without adding another, so the
             // ASSERTs below can leave the lambda without leaking the surface.
             auto s16 = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(1, 1, 16));
             // All bits set give red and blue 31 << 3 = 248 and green 63 << 2 = 252, because green
             // has one bit more.
             SetSurfacePixels(s16.get(), {0xFF, 0xFF});
             HGLOBAL d16 = SurfaceToDib(s16.get());
             ASSERT_NE(d16, nullptr);
             const auto b16 = BytesOf(d16);
             EXPECT_EQ(std::vector<uint8_t>(b16.begin() + 40, b16.begin() + 43),
                       (std::vector<uint8_t>{248, 252, 248}));
             auto s32 = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(1, 1, 32));
             // These are the bytes of 0x00FF8040 from the lowest up: blue 40, green 80, red FF,
             // then the filler, which has no place in the 24-bit result.
             SetSurfacePixels(s32.get(), {0x40, 0x80, 0xFF, 0x00});
             HGLOBAL d32 = SurfaceToDib(s32.get());
             ASSERT_NE(d32, nullptr);
             const auto b32 = BytesOf(d32);
             EXPECT_EQ(std::vector<uint8_t>(b32.begin() + 40, b32.begin() + 43),
                       (std::vector<uint8_t>{0x40, 0x80, 0xFF}));
             GlobalFree(d16);
             GlobalFree(d32);
             s16.reset();
             s32.reset();
         }},
        {"an 8-bit surface 5 wide gives grey-palette rows of 8 bytes, bottom-up",
         [] {
             IDirectDrawSurface* s = NewSurface(5, 2, 8);
             // Surface rows run top first, so 1 to 5 is the top row. In the DIB the bottom row 6
             // to 10 comes first, and each row of 5 is padded with zeros to 8.
             SetSurfacePixels(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
             HGLOBAL dib = SurfaceToDib(s);
             ASSERT_NE(dib, nullptr);
             const auto b = BytesOf(dib);
             auto layout = CheckDib(b.data(), b.size());
             ASSERT_TRUE(layout);
             EXPECT_EQ(layout->stride, 8u);
             EXPECT_EQ(layout->colours, 256);
             const uint8_t* px = b.data() + layout->pixelOffset;
             EXPECT_EQ(std::vector<uint8_t>(px, px + 16),
                       (std::vector<uint8_t>{6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
             GlobalFree(dib);
             s->Release();
         }},
        {"without Spectrel the accelerated path gives null and leaves the DIB",
         [] {
             // A colour count of zero at 8 bits means a full table, 256 * 4 = 1024 bytes, followed
             // by two rows of 2 pixels padded to 4 bytes each.
             const auto bytes = DibBytes(2, 2, 8, 0, 0, std::vector<uint8_t>(1024 + 8, 3));
             HGLOBAL dib = BlockOf(bytes);
             EXPECT_EQ(DibToSurfaceAccelerated(dib, 4, 4, 24), nullptr);
             // The whole block is compared, header included, so writing the colour count back, as
             // the 8-bit widening above does, would fail here.
             EXPECT_EQ(BytesOf(dib), bytes);
             GlobalFree(dib);
         }},
        {"a 16-bit DIB with 5-6-5 bit fields is read through its masks",
         [] {
             // The three masks are 32-bit values stored low byte first: 0xF800, 0x07E0 and 0x001F.
             // The pixels 0xFFFF and 0x001F follow them, and two 16-bit pixels fill a row of 4
             // bytes exactly.
             std::vector<uint8_t> body = {0x00, 0xF8, 0,    0,   0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0,  // masks
                                          0xFF, 0xFF, 0x1F, 0x00};
             HGLOBAL dib = BlockOf(DibBytes(2, 1, 16, 0, platform::gdi::BI_BITFIELDS, body));
             HGLOBAL wide = ConvertDibTo24Bit(dib);
             ASSERT_NE(wide, nullptr);
             const auto out = BytesOf(wide);
             // The 252 shows that the masks were used: read as 5-5-5, the first pixel's green
             // would be 248. The second pixel is pure blue.
             EXPECT_EQ(std::vector<uint8_t>(out.begin() + 40, out.begin() + 46),
                       (std::vector<uint8_t>{248, 252, 248, 248, 0, 0}));
             EXPECT_EQ(out[16], 0);  // the copy says BI_RGB
             GlobalFree(dib);
             GlobalFree(wide);
         }},
        {"a 32-bit DIB gives its colour bytes on the own path",
         [] {
             // The fourth byte of each pixel, 4 and 8 here, must arrive as zero on the surface.
             HGLOBAL dib = BlockOf(DibBytes(2, 1, 32, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
             IDirectDrawSurface* s = DibToSurface(dib, 32);
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(SurfacePixels(s), (std::vector<uint8_t>{1, 2, 3, 0, 5, 6, 7, 0}));
             s->Release();
             GlobalFree(dib);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST_F(DibConvert, HostileHeadersGiveNullAndNothingIsWritten) {
    // The starting block is valid: 3 by 2 at 8 bits with 4 colours, so a 16-byte table and two
    // rows of 3 padded to 4. Each header case below then breaks one field.
    auto valid = [] { return DibBytes(3, 2, 8, 4, 0, std::vector<uint8_t>(16 + 8, 1)); };
    // Overwrites one header field in a fresh copy. The bit count at offset 14 is a 16-bit field,
    // so its cases pass a width of 2; four bytes would also overwrite the compression at offset
    // 16.
    auto with = [&](size_t offset, uint32_t value, size_t width = 4) {
        auto b = valid();
        std::memcpy(b.data() + offset, &value, width);
        return b;
    };
    // The offsets are those of the 40-byte header: 0 size, 4 width, 8 height, 14 bit count, 16
    // compression, 32 colours used. Changing only the depth to 1 is enough for too many colours,
    // as the 4 from the valid block remain and one bit can index just 2.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header size 12", with(0, 12)},
        {"header size 108", with(0, 108)},
        {"negative height (top-down)", with(8, static_cast<uint32_t>(-2))},
        {"zero width", with(4, 0)},
        {"negative width", with(4, static_cast<uint32_t>(-3))},
        {"depth 2", with(14, 2, 2)},
        {"depth 0", with(14, 0, 2)},
        {"depth 64", with(14, 64, 2)},
        {"run-length", with(16, 1)},
        {"bit fields at 8 bits", with(16, 3)},
        {"257 colours", with(32, 257)},
        {"more colours than the depth holds", with(14, 1, 2)},
        {"block one byte short",
         [&] {
             auto b = valid();
             b.pop_back();
             return b;
         }()},
        {"header only",
         [&] {
             auto b = valid();
             b.resize(40);
             return b;
         }()},
        {"a width whose rows overflow 32 bits", with(4, 0x7FFFFFFF)},
        {"a height whose size overflows", with(8, 0x7FFFFFFF)},
        {"bit fields without their masks",
         DibBytes(2, 2, 16, 0, platform::gdi::BI_BITFIELDS, std::vector<uint8_t>(8))},
        {"fewer bytes than a header", {40, 0, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL dib = BlockOf(c.bytes);
        EXPECT_EQ(ConvertDibTo24Bit(dib), nullptr);
        // Only 24 and 32 are tried, since depths 8 and 16 are refused even for a good DIB and
        // would prove nothing about the header.
        for (int depth : {24, 32}) EXPECT_EQ(DibToSurface(dib, depth), nullptr);
        EXPECT_EQ(ResizeDib(dib, 5, 5), nullptr);
        EXPECT_EQ(ApplyColorTone(dib, 0), nullptr);
        EXPECT_EQ(ApplyBrightnessContrast(dib, 1, 10, 10), nullptr);
        // A refusal must also leave the block as it was, so no function may adjust the header
        // before it has finished checking.
        EXPECT_EQ(BytesOf(dib), c.bytes);
        GlobalFree(dib);
    }
    EXPECT_EQ(ConvertDibTo24Bit(nullptr), nullptr);
    EXPECT_EQ(SurfaceToDib(nullptr), nullptr);
}

// Pillow's RGB bytes of a picture file, top row first.
std::vector<uint8_t> pillowRgb(const TempFolder& f, const std::string& path) {
    // The raw bytes go beside the picture under a longer name, so each picture in the folder gets
    // its own output.
    const std::string raw = path + ".rgb";
    EXPECT_TRUE(RunPython(f,
                          "import sys\nfrom PIL import Image\n"
                          "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\n",
                          "'" + path + "' '" + raw + "'"));
    return ReadBytes(raw);
}

// A BMP whose header has more than 40 bytes, repacked as a 40-byte header with bit fields after it.
void repackBitfields(const std::string& from, const std::string& to, bool keepMasks) {
    auto b = ReadBytes(from);
    uint32_t offBits, size;
    std::memcpy(&offBits, b.data() + 10, 4);
    std::memcpy(&size, b.data() + 14, 4);
    // 54 bytes are the 14-byte file header and the first 40 bytes of the picture header; the rest
    // of the long header is dropped.
    std::vector<uint8_t> out(b.begin(), b.begin() + 54);
    // Compression 3 is BI_BITFIELDS and needs the masks after the header. With 0, BI_RGB, a 16-bit
    // picture is 5-5-5 by definition, so the masks can go.
    uint32_t forty = 40, compression = keepMasks ? 3 : 0;
    std::memcpy(out.data() + 14, &forty, 4);
    std::memcpy(out.data() + 30, &compression, 4);
    // In the long header the three colour masks sit directly after the first 40 bytes, at file
    // offsets 54 to 65.
    if (keepMasks) out.insert(out.end(), b.begin() + 54, b.begin() + 66);
    uint32_t newOff = static_cast<uint32_t>(out.size());
    // The pixel data now starts at 66 with masks or 54 without, so the offset in the file header
    // has to follow.
    std::memcpy(out.data() + 10, &newOff, 4);
    out.insert(out.end(), b.begin() + offBits, b.end());
    WriteBytes(to, out);
}

TEST_F(DibConvert, ImageMagickPicturesComeBackAsPillowReadsThem) {
    const std::string missing = MissingOracles();
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
    TempFolder f;
    // A width of 13 leaves row padding at every source depth used: 2 bytes become 4 at 1 bit, 7
    // become 8 at 4 bits, 13 become 16 at 8 bits, 26 become 28 at 16 bits and 39 become 40 at 24
    // bits.
    const std::string im = "/usr/bin/convert -size 13x7 plasma:fractal -seed 3 ";
    struct Case {
        const char* name;
        std::string command;  // writes %s; empty: made from the 5-5-5 / 5-6-5 files
        int bits;
        int channelBits[3];  // red, green, blue bits (16-bit pictures compare in their own bits)
    };
    const Case cases[] = {
        {"1.bmp", im + "-monochrome -compress none BMP3:%s", 1, {8, 8, 8}},
        {"4.bmp", im + "-colors 16 -type Palette -compress none BMP3:%s", 4, {8, 8, 8}},
        {"8.bmp", im + "-colors 200 -type Palette -compress none BMP3:%s", 8, {8, 8, 8}},
        {"24.bmp", im + "-type TrueColor -compress none BMP3:%s", 24, {8, 8, 8}},
        {"565.bmp", im + "-define bmp:subtype=RGB565 BMP:%s", 16, {5, 6, 5}},
        {"555.bmp", im + "-define bmp:subtype=RGB555 BMP:%s", 16, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = f.path(std::string("im-") + c.name);
        std::string cmd = c.command;
        cmd.replace(cmd.find("%s"), 2, "'" + made + "'");
        ASSERT_EQ(Shell(cmd), 0) << cmd;
        std::string input = made;
        if (c.bits == 16) {
            // ImageMagick writes 16-bit pictures with a long header: repack as the engine's DIBs.
            input = f.path(std::string("dib-") + c.name);
            // Six green bits mark the 5-6-5 picture, the one that needs its masks kept.
            repackBitfields(made, input, c.channelBits[1] == 6);
        }
        HGLOBAL dib = DibFromBmp(input);
        ASSERT_NE(dib, nullptr);
        // The expected colours come from ImageMagick's own file, not the repacked one, so a
        // mistake in repacking shows up as a difference.
        const auto expected = pillowRgb(f, made);
        ASSERT_EQ(expected.size(), 13u * 7 * 3);
        for (int depth : {24, 32}) {
            SCOPED_TRACE(depth);
            auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(DibToSurface(dib, depth));
            ASSERT_NE(s.get(), nullptr);
            HGLOBAL back = SurfaceToDib(s.get());
            ASSERT_NE(back, nullptr);
            const std::string out = f.path("back.bmp");
            WriteBmp(back, out);
            const auto got = pillowRgb(f, out);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                // Pillow's bytes run red, green, blue, so i % 3 picks the channel's bit count.
                const int keep = c.channelBits[i % 3];
                // Clears the low bits that Pillow fills in when it widens a short channel and the
                // engine leaves at zero: with 5 bits, 255 >> 3 << 3 = 248. With 8 bits the shift
                // is 0 and the comparison is exact.
                const int want = expected[i] >> (8 - keep) << (8 - keep);
                ASSERT_EQ(got[i], want) << "byte " << i;
            }
            GlobalFree(back);
            s.reset();
        }
        GlobalFree(dib);
    }
}

}  // namespace
