// DIB helpers: byte layouts, widening, paste and crop bounds, the 216-colour palette and its dither.
#include "medialib/dib_helpers.h"

#include <cstring>

#include "medialib_fixture.h"

namespace medialib::test {
namespace {

using platform::win32::GlobalFree;

// Copies through memcpy because header fields and palette entries sit at arbitrary byte offsets.
// The value comes out in the host's byte order, which must be little-endian to match a DIB, and
// `at + 3` must lie inside the block.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Checks the raw block, not values read back through the helpers, so a mistake shared by writer
// and reader would still show. Three 24-bit pixels take 9 bytes, padded to 12, and two rows make
// the 24 bytes after the 40-byte header.
TEST(MedialibDib, CreateWritesTheHeaderAndPaddedRows) {
    HGLOBAL dib = DibCreate(3, 2, RGB(10, 20, 30), 0);
    std::vector<uint8_t> b = blockBytes(dib);
    ASSERT_EQ(b.size(), 40u + 24u);
    EXPECT_EQ(u32(b, 0), 40u);
    EXPECT_EQ(u32(b, 4), 3u);
    EXPECT_EQ(u32(b, 8), 2u);
    EXPECT_EQ(b[12], 1);   // planes
    EXPECT_EQ(b[14], 24);  // bits
    EXPECT_EQ(u32(b, 20), 24u);
    // Horizontal and vertical resolution in pixels per metre; 7874 is about 200 dots per inch.
    EXPECT_EQ(u32(b, 24), 7874u);
    EXPECT_EQ(u32(b, 28), 7874u);
    // Pixels are stored blue, green, red, and the three padding bytes must be zero.
    const std::vector<uint8_t> row{30, 20, 10, 30, 20, 10, 30, 20, 10, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40, b.begin() + 52), row);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 52, b.end()), row);
    GlobalFree(dib);

    // With the last argument 1 the picture is 8-bit with a 256-entry grey table (1024 bytes). The
    // colour then serves as an index, of which the low byte counts: 0x1234 fills with 0x34. Five
    // pixels pad to 8 bytes.
    dib = DibCreate(5, 1, 0x1234, 1);
    b = blockBytes(dib);
    ASSERT_EQ(b.size(), 40u + 1024u + 8u);
    EXPECT_EQ(b[14], 8);
    EXPECT_EQ(u32(b, 40 + 4 * 77), 0x004D4D4Du);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1064, b.end()),
              (std::vector<uint8_t>{0x34, 0x34, 0x34, 0x34, 0x34, 0, 0, 0}));
    EXPECT_EQ(DibGetPaletteColor(dib, 200), RGB(200, 200, 200));
    // An index past the table gives 0 and reads nothing beyond it.
    EXPECT_EQ(DibGetPaletteColor(dib, 256), 0u);
    WORD w = 0, h = 0;
    EXPECT_EQ(DibGetSize(dib, &w, &h), 1);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(DibGetSize(nullptr, &w, &h), 0);
    GlobalFree(dib);
    EXPECT_EQ(DibCreate(0, 5, 0, 0), nullptr);
    // At 3 bytes a pixel this would need 30,000,000,000 bytes, more than a 32-bit size can hold,
    // so null is expected.
    EXPECT_EQ(DibCreate(100000, 100000, 0, 0), nullptr);
}

TEST(MedialibDib, PaletteAndHighColourPicturesWidenToTrueColour) {
    // 4 bits with a two-entry table (the rest of the indexes are black).
    const int w = 3;
    std::vector<uint8_t> b(40 + 8 + 4, 0);
    // The header's ninth field, colours used, is 2, so the pixels begin at 40 + 8 = 48 and not
    // after a full 16-entry table.
    const uint32_t head[10] = {40, w, 1, 1u | (4u << 16), 0, 4, 0, 0, 2, 0};
    std::memcpy(b.data(), head, 40);
    const uint8_t pal[8] = {1, 2, 3, 0, 9, 8, 7, 0};
    std::memcpy(&b[40], pal, 8);
    // The high nibble is the left pixel; the last nibble is row padding. Index 5 lies past the two
    // entries and must come out black, not as whatever bytes follow the table.
    b[48] = 0x10, b[49] = 0x50;  // indexes 1, 0, 5
    HGLOBAL dib = platform::win32::GlobalAlloc(platform::win32::GHND, b.size());
    std::memcpy(platform::win32::GlobalLock(dib), b.data(), b.size());
    platform::win32::GlobalUnlock(dib);
    HGLOBAL wide = DibConvertToTrueColor(dib);
    ASSERT_NE(wide, nullptr);
    std::vector<uint8_t> out = blockBytes(wide);
    EXPECT_EQ(out[14], 24);
    // Table entries are blue, green, red, zero, so entry 1 with bytes 9, 8, 7 reads as RGB(7, 8,
    // 9).
    EXPECT_EQ(dibPixel(out, 0, 0), RGB(7, 8, 9));
    EXPECT_EQ(dibPixel(out, 1, 0), RGB(3, 2, 1));
    EXPECT_EQ(dibPixel(out, 2, 0), 0u);
    EXPECT_EQ(blockBytes(dib), b);  // the source is left as it was
    GlobalFree(wide);
    GlobalFree(dib);

    // 16 bits are read as 5-5-5.
    std::vector<uint8_t> hc(40 + 4, 0);
    const uint32_t head16[10] = {40, 2, 1, 1u | (16u << 16), 0, 4, 0, 0, 0, 0};
    std::memcpy(hc.data(), head16, 40);
    const uint16_t px[2] = {0x7FFF, (1 << 10) | (2 << 5) | 3};
    std::memcpy(&hc[40], px, 4);
    dib = platform::win32::GlobalAlloc(platform::win32::GHND, hc.size());
    std::memcpy(platform::win32::GlobalLock(dib), hc.data(), hc.size());
    platform::win32::GlobalUnlock(dib);
    wide = DibConvertToTrueColor(dib);
    out = blockBytes(wide);
    // Each 5-bit level is shifted left by three without filling the low bits, so full white 31
    // becomes 248, not 255.
    EXPECT_EQ(dibPixel(out, 0, 0), RGB(248, 248, 248));
    EXPECT_EQ(dibPixel(out, 1, 0), RGB(8, 16, 24));
    GlobalFree(wide);
    GlobalFree(dib);

    HGLOBAL truecolour = DibCreate(2, 2, 0, 0);
    // A 24-bit source gives null, not a copy, so here null also means that there was nothing to
    // convert.
    EXPECT_EQ(DibConvertToTrueColor(truecolour), nullptr);
    GlobalFree(truecolour);
}

// A paste must fit whole: it is refused, never clipped. In the 6 by 4 target a 2 by 2 source at x
// = 5 would end at 7, while at (4, 2) it ends exactly on both edges. Crop differs, trimming its
// rectangle to the picture.
TEST(MedialibDib, PasteAndCropStayInsideThePicture) {
    HGLOBAL dst = DibCreate(6, 4, RGB(0, 0, 0), 0);
    HGLOBAL src = makeDib24(2, 2, [](int x, int y) { return RGB(10 + x, 20 + y, 30); });
    struct Case {
        int x, y, result;
    } cases[] = {{-1, 0, 0}, {0, -1, 0}, {5, 0, 0}, {0, 3, 0}, {4, 2, 1}, {1, 1, 1}};
    for (const Case& c : cases) EXPECT_EQ(DibPaste(dst, src, c.x, c.y), c.result) << c.x << "," << c.y;
    std::vector<uint8_t> b = blockBytes(dst);
    EXPECT_EQ(dibPixel(b, 1, 1), RGB(10, 20, 30));  // counted from the top
    EXPECT_EQ(dibPixel(b, 2, 2), RGB(11, 21, 30));
    EXPECT_EQ(dibPixel(b, 5, 3), RGB(11, 21, 30));
    EXPECT_EQ(dibPixel(b, 0, 0), 0u);
    HGLOBAL grey = DibCreate(2, 2, 0, 1);
    EXPECT_EQ(DibPaste(dst, grey, 0, 0), 0);  // depths differ
    EXPECT_EQ(DibPaste(nullptr, src, 0, 0), 0);

    // The right edge 100 is cut to 6, leaving 6 - 1 = 5 columns and 3 - 1 = 2 rows.
    RECT r{1, 1, 100, 3};  // clamped to the picture
    HGLOBAL part = DibCrop(dst, &r);
    ASSERT_NE(part, nullptr);
    std::vector<uint8_t> p = blockBytes(part);
    EXPECT_EQ(u32(p, 4), 5u);
    EXPECT_EQ(u32(p, 8), 2u);
    EXPECT_EQ(dibPixel(p, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(dibPixel(p, 1, 1), RGB(11, 21, 30));
    GlobalFree(part);
    // One rectangle of no width, one wholly right of the picture and one with its edges reversed:
    // nothing is left of each after clamping.
    for (RECT empty : {RECT{3, 3, 3, 4}, RECT{10, 0, 20, 2}, RECT{2, 2, 1, 1}})
        EXPECT_EQ(DibCrop(dst, &empty), nullptr);

    // 1-bit pictures keep their table and bit order across an unaligned crop.
    std::vector<uint8_t> mono(40 + 8 + 4 * 2, 0);
    // Twelve 1-bit pixels take 2 bytes, padded to 4 a row. Colours used is 0, which for 1 bit
    // means the full two-entry table, so pixels start at 48.
    const uint32_t head[10] = {40, 12, 2, 1u | (1u << 16), 0, 8, 0, 0, 0, 0};
    std::memcpy(mono.data(), head, 40);
    mono[44] = mono[45] = mono[46] = 255;
    mono[48] = 0b10110000, mono[49] = 0b00010000;  // bottom row
    mono[52] = 0b01001111, mono[53] = 0b11100000;  // top row
    HGLOBAL m = platform::win32::GlobalAlloc(platform::win32::GHND, mono.size());
    std::memcpy(platform::win32::GlobalLock(m), mono.data(), mono.size());
    platform::win32::GlobalUnlock(m);
    // Column 3 is not on a byte boundary, so the bits have to be shifted. Top row pixels 3 to 11
    // are 0, 1, 1, 1, 1, 1, 1, 1, 0, which pack into 01111111 and a second byte whose first bit is
    // 0.
    RECT mr{3, 0, 12, 1};
    HGLOBAL mc = DibCrop(m, &mr);
    ASSERT_NE(mc, nullptr);
    std::vector<uint8_t> mb = blockBytes(mc);
    EXPECT_EQ(u32(mb, 4), 9u);
    EXPECT_EQ(mb[44], 255);  // the table is copied
    EXPECT_EQ(mb[48], 0b01111111);
    EXPECT_EQ(mb[49], 0b00000000);
    GlobalFree(mc);
    GlobalFree(m);
    GlobalFree(grey);
    GlobalFree(src);
    GlobalFree(dst);
}

// Each channel is clamped to 0..255 and rounded to the nearest of six levels 51 apart; the index
// is red + 6 * green + 36 * blue. (25, 76, 229) gives levels 0, 1, 4 and so 6 + 144 = 150. The
// pairs 25/26 and 229/230 sit on either side of a rounding step.
TEST(MedialibDib, PaletteIndexesOf216Colours) {
    struct Case {
        int r, g, b, index;
    } cases[] = {{255, 255, 255, 215}, {255, 0, 0, 5},    {25, 76, 229, 150},       {0, 0, 0, 0},
                 {26, 0, 0, 1},        {229, 230, 0, 34}, {-40, 300, 128, 30 + 108}};
    for (const Case& c : cases)
        EXPECT_EQ(PaletteIndex216(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;
}

// The dither as the formula states it, one pixel at a time in stored row order.
std::vector<int> modelDither(const std::vector<std::array<int, 3>>& rgb, int w, int h) {
    // Rounds halves away from zero on both sides: 4 / 8 gives 1 and -4 / 8 gives -1. Adding half
    // and dividing alone would turn -4 / 8 into 0 and favour positive errors.
    auto divRound = [](int s, int d) { return s >= 0 ? (s + d / 2) / d : -((-s + d / 2) / d); };
    std::vector<int> out(static_cast<size_t>(w) * h);
    std::vector<std::array<int, 3>> err(static_cast<size_t>(w) * h);
    // Neighbours outside the picture count as zero error, so the right edge needs no case of its
    // own.
    auto e = [&](int x, int s, int c) { return x < 0 || x >= w || s < 0 ? 0 : err[s * w + x][c]; };
    for (int s = 0; s < h; ++s)
        for (int x = 0; x < w; ++x) {
            int v[3];
            for (int c = 0; c < 3; ++c) {
                const int p = rgb[s * w + x][c];
                // The first row has no row before it and takes the left pixel's whole error. In
                // the first column the weights 5 and 3 sum to 8, hence that divisor; elsewhere 5 +
                // 3 + 1 + 7 make 16.
                if (s == 0)
                    v[c] = p + e(x - 1, s, c);
                else if (x == 0)
                    v[c] = p + divRound(5 * e(x, s - 1, c) + 3 * e(x + 1, s - 1, c), 8);
                else
                    v[c] = p + divRound(5 * e(x, s - 1, c) + 3 * e(x + 1, s - 1, c) + e(x - 1, s - 1, c) +
                                            7 * e(x - 1, s, c),
                                        16);
            }
            const int i = PaletteIndex216(v[0], v[1], v[2]);
            out[s * w + x] = i;
            const int pal[3] = {(i % 6) * 51, ((i % 36) / 6) * 51, (i / 36) * 51};
            // The error is taken from the unclamped value, so overshoot carries on: 300 maps to
            // 255 and passes on 45.
            for (int c = 0; c < 3; ++c) err[s * w + x][c] = v[c] - pal[c];
        }
    return out;
}

// Compares every index with the model, since one wrong rounding would spread to later pixels. The
// width of 13 forces 3 padding bytes a row.
TEST(MedialibDib, DitherTo216ColoursFollowsTheDiffusionModel) {
    const int w = 13, h = 7;
    auto colour = [](int x, int y) {
        return RGB((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 29 + 100) % 256);
    };
    HGLOBAL dib = makeDib24(w, h, colour);
    HGLOBAL small = DibTo216Colors(dib);
    ASSERT_NE(small, nullptr);
    std::vector<uint8_t> b = blockBytes(small);
    EXPECT_EQ(b[14], 8);
    EXPECT_EQ(u32(b, 32), 256u);
    EXPECT_EQ(u32(b, 36), 256u);
    EXPECT_EQ(DibGetPaletteColor(small, 150), RGB(0, 51, 204));
    // Indexes from 216 up are outside the colour cube; the table still has 256 entries and this
    // one is black.
    EXPECT_EQ(DibGetPaletteColor(small, 240), 0u);
    // Stored rows run bottom-up: stored row s is picture row h - 1 - s.
    std::vector<std::array<int, 3>> rgb;
    for (int s = 0; s < h; ++s)
        for (int x = 0; x < w; ++x) {
            // Diffusion runs in stored order, from the bottom picture row up, so the model must be
            // fed the rows in that order or its errors would flow the other way.
            const COLORREF c = colour(x, h - 1 - s);
            rgb.push_back({GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    const std::vector<int> expected = modelDither(rgb, w, h);
    const size_t row = (w + 3) & ~3;
    for (int s = 0; s < h; ++s)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(b[40 + 1024 + s * row + x], expected[s * w + x]) << x << "," << s;
    GlobalFree(small);
    HGLOBAL grey = DibCreate(2, 2, 0, 1);
    // An 8-bit source is refused; only the 24-bit picture above is converted.
    EXPECT_EQ(DibTo216Colors(grey), nullptr);
    GlobalFree(grey);
    GlobalFree(dib);
}

}  // namespace
}  // namespace medialib::test
