// Packed pictures: creation, conversion, pastes, blending, turns, resizing, crops, fitting and drawing.
#include "app/shell/util/packed_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "app/shell/util/packed_picture_access.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/memory.h"

using namespace hubvane;
using namespace platform::win32;
using picture::Locked;

namespace {

// Owns a picture block for the test's life.
struct Pic {
    // Null after a failed creation or after a move; the destructor then frees nothing, so a block
    // is never freed twice.
    HGLOBAL h = nullptr;
    // Takes over the block, so the result of a Dib call can be passed straight in, even a null
    // one. The same handle must not go to two Pics.
    explicit Pic(HGLOBAL block) : h(block) {}
    Pic(const Pic&) = delete;
    Pic(Pic&& o) noexcept : h(o.h) { o.h = nullptr; }
    ~Pic() {
        if (h) GlobalFree(h);
    }
    explicit operator bool() const { return h != nullptr; }
    // The result of Open is used without a check, so call this only on a block known to hold a
    // sound picture.
    Locked lock() const { return *Locked::Open(h); }
};

// A picture of the depth whose pixel (x, y from the top) is value(x, y): an index for 1/4/8 bits, a 5-5-5
// word for 16 bits, 0xRRGGBB for 24 bits. Palette entry i is (i, 2i, 3i) unless `grey`.
Pic make(int w, int h, int bits, const std::function<uint32_t(int, int)>& value, bool grey = false) {
    std::vector<picture::RGBQUAD> pal;
    // 2, 16 or 256 entries for 1, 4 or 8 bits, and none for the deeper formats, whose pixels hold
    // the colour itself.
    int colours = bits <= 8 ? 1 << bits : 0;
    // The factors 2 and 3 keep the three channels apart, so a swapped channel shows. The bytes
    // wrap: entry 200 is blue 200, green 400 - 256 = 144, red 600 - 512 = 88.
    for (int i = 0; i < colours; ++i)
        pal.push_back(grey ? picture::RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0}
                           : picture::RGBQUAD{BYTE(i), BYTE(2 * i), BYTE(3 * i), 0});
    Pic p(picture::NewPicture(nullptr, w, h, bits, colours, pal.data()));
    Locked l = p.lock();
    for (int y = 0; y < h; ++y) {
        // Rows are stored from the bottom up, so row 0 from the top is the last stored row.
        uint8_t* row = l.fromTop(y);
        for (int x = 0; x < w; ++x) {
            uint32_t v = value(x, y);
            if (bits <= 8)
                picture::SetIndex(row, x, bits, static_cast<int>(v));
            else if (bits == 16) {
                // The 5-5-5 word is stored low byte first.
                row[2 * x] = BYTE(v);
                row[2 * x + 1] = BYTE(v >> 8);
            } else {
                // Memory order is blue, green, red, which is 0xRRGGBB taken from its low byte
                // upwards.
                row[3 * x] = BYTE(v);
                row[3 * x + 1] = BYTE(v >> 8);
                row[3 * x + 2] = BYTE(v >> 16);
            }
        }
    }
    return p;
}

// 0xRRGGBB of a 24-bit pixel, or the index of a palette pixel, from the top.
uint32_t at(const Pic& p, int x, int y) {
    Locked l = p.lock();
    const uint8_t* row = l.fromTop(y);
    // The three bytes are put back in the order in which make() split them, so values written
    // there compare directly. 16-bit pixels are not handled here; tests of that depth look at
    // converted results or raw bytes.
    if (l.bits() == 24) return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    return static_cast<uint32_t>(picture::IndexAt(row, x, l.bits()));
}

// At the sizes used here each pixel gets its own 24-bit value, since x also sits in the red byte
// and y moves the low part by 11. Pixel (2, 3) is 74 + 33 = 107 with red 2, or 0x02006B. Cut to 1
// or 4 bits the values repeat, but they still vary along rows and columns.
uint32_t pattern(int x, int y) {
    return static_cast<uint32_t>((x * 37 + y * 11) & 0xFFFFFF) | static_cast<uint32_t>(x << 16);
}

}  // namespace

TEST(PackedPicture, CreateQueriesAndBlockSizes) {
    // Five 24-bit pixels take 15 bytes, and a row is padded to a multiple of 4, so the stride is
    // 16 and three rows take 48.
    Pic colour(DibCreate(5, 3, RGB(10, 20, 30), 0));
    ASSERT_TRUE(colour);
    Locked c = colour.lock();
    EXPECT_EQ(c.bits(), 24);
    EXPECT_EQ(c.header().biXPelsPerMeter, 7874);
    EXPECT_EQ(c.header().biYPelsPerMeter, 7874);
    EXPECT_EQ(c.header().biSizeImage, 16u * 3);
    // Header 40, rows 48, and 10 more bytes that creation adds at the end of the block.
    EXPECT_EQ(GlobalSize(colour.h), 40u + 48 + 10);
    EXPECT_EQ(at(colour, 4, 2), 0x0A141Eu);
    EXPECT_EQ(c.stored(0)[15], 0);  // padding
    EXPECT_EQ(DibIsGray8(colour.h), 0);

    // For a grey picture only the low byte of the colour is used, here 0x7F, and it becomes the
    // index of every pixel.
    Pic grey(DibCreate(3, 2, 0x00FFFF7F, 1));
    ASSERT_TRUE(grey);
    EXPECT_EQ(DibIsGray8(grey.h), 1);
    // The palette takes 256 entries of 4 bytes, 1024 in all, and two rows of 3 pixels padded to 4
    // bytes take 8.
    EXPECT_EQ(GlobalSize(grey.h), 40u + 1024 + 8 + 10);
    EXPECT_EQ(at(grey, 2, 1), 0x7Fu);
    EXPECT_EQ(grey.lock().stored(1)[3], 0);
    WORD w = 0, h = 0;
    EXPECT_EQ(DibGetSize(grey.h, &w, &h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(DibGetSize(nullptr, &w, &h), 0);
    EXPECT_EQ(DibCreate(0, 5, 0, 0), nullptr);
    // At 24 bits this would need about 30 thousand million bytes, more than a 32-bit size can
    // hold, so creation must refuse it.
    EXPECT_EQ(DibCreate(100000, 100000, 0, 0), nullptr);

    // Eight bits alone do not make a picture grey: this palette has unequal channels.
    Pic palette8(make(2, 2, 8, [](int x, int y) { return x + y; }));
    EXPECT_EQ(DibIsGray8(palette8.h), 0);

    Pic dup(GlobalDuplicate(colour.h));
    ASSERT_TRUE(dup);
    // A copy is 10 bytes larger than its source, and a copy of a copy grows again. Comparisons
    // therefore run over the source's size, not the copy's.
    EXPECT_EQ(GlobalSize(dup.h), GlobalSize(colour.h) + 10);
    EXPECT_EQ(std::memcmp(GlobalLock(dup.h), GlobalLock(colour.h), GlobalSize(colour.h)), 0);
    GlobalUnlock(dup.h);
    GlobalUnlock(colour.h);
    EXPECT_EQ(GlobalDuplicate(nullptr), nullptr);
}

// Each case spoils a single header field of a fresh picture, and every call has to refuse it with
// 0 or null. The 4 x 4 picture has a block of 40 + 48 + 10 = 98 bytes, so 1000 rows of 12 bytes,
// or 300 palette entries of 4, would lie far outside it.
TEST(PackedPicture, DamagedHeadersCountAsNoPicture) {
    struct Case {
        const char* what;
        std::function<void(picture::BITMAPINFOHEADER&)> damage;
    } cases[] = {
        {"header size", [](auto& h) { h.biSize = 12; }},
        {"top-down", [](auto& h) { h.biHeight = -h.biHeight; }},
        {"compressed", [](auto& h) { h.biCompression = 1; }},
        {"depth", [](auto& h) { h.biBitCount = 7; }},
        {"rows beyond the block", [](auto& h) { h.biHeight = 1000; }},
        {"width", [](auto& h) { h.biWidth = 0; }},
        {"palette beyond the block", [](auto& h) { h.biClrUsed = 300; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pic p(DibCreate(4, 4, 0xFF, 0));
        // The damage goes in through a plain GlobalLock, with no Locked held while the header
        // changes.
        c.damage(*static_cast<picture::BITMAPINFOHEADER*>(GlobalLock(p.h)));
        GlobalUnlock(p.h);
        // The target is sound, so a refused paste can only be due to the damaged source.
        Pic target(DibCreate(8, 8, 0, 0));
        RECT r{0, 0, 2, 2};
        EXPECT_EQ(DibGetSize(p.h, nullptr, nullptr), 0);
        EXPECT_EQ(DibConvertToTrueColor(p.h), nullptr);
        EXPECT_EQ(DibPaste(target.h, p.h, 0, 0), 0);
        EXPECT_EQ(DibRotate(p.h, 90, nullptr), nullptr);
        EXPECT_EQ(DibResize(p.h, 2, 2, 0, 0), nullptr);
        EXPECT_EQ(DibCrop(p.h, &r), nullptr);
        EXPECT_EQ(DibFitToBox(p.h, 5, 5, 0, 0), nullptr);
    }
    // Twenty bytes cannot hold even the 40-byte header, so the size of the block has to be checked
    // before any field is read.
    HGLOBAL tiny = GlobalAlloc(GHND, 20);
    EXPECT_EQ(DibIsGray8(tiny), 0);
    GlobalFree(tiny);
}

TEST(PackedPicture, ConvertToTrueColor) {
    // Palette pictures look up entry i = (blue i, green 2i, red 3i).
    for (int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        // The largest index at this depth, also used as a mask that keeps the test values inside
        // the palette.
        int most = (1 << bits) - 1;
        Pic src(make(7, 3, bits, [&](int x, int y) { return static_cast<uint32_t>((x + 2 * y) & most); }));
        // Zero means the full palette for the depth, so the converter has to work out the count:
        // 2, 16 or 256.
        src.lock().header().biClrUsed = 0;
        Pic out(DibConvertToTrueColor(src.h));
        ASSERT_TRUE(out);
        EXPECT_EQ(src.lock().header().biClrUsed, 1u << bits);  // the implied count is written into the source
        EXPECT_EQ(out.lock().bits(), 24);
        EXPECT_EQ(out.lock().header().biClrUsed, 0u);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                uint32_t i = static_cast<uint32_t>((x + 2 * y) & most);
                // Expected colour from the palette rule: index 10 gives blue 10, green 20 and red
                // 30, which is 0x1E140A.
                EXPECT_EQ(at(out, x, y), (i & 0xFF) | ((2 * i & 0xFF) << 8) | ((3 * i & 0xFF) << 16));
            }
        }
    }
    // 16 bits, 3 wide: 2 padding bytes a source row, 3 a result row.
    Pic w16(make(3, 2, 16, [](int x, int y) {
        // Blue is in the low five bits, green in the middle five and red above them, each with its
        // own value so that mixed-up channels show.
        return static_cast<uint32_t>((x + 1) | (y + 2) << 5 | (x + y + 3) << 10);
    }));
    EXPECT_EQ(w16.lock().stride(), 8u);
    Pic out(DibConvertToTrueColor(w16.h));
    ASSERT_TRUE(out);
    EXPECT_EQ(out.lock().stride(), 12u);
    // Each five-bit channel is multiplied by 8. Pixel (0, 0) holds blue 1, green 2 and red 3 and
    // becomes 8, 16 and 24, or 0x181008. Full strength, 31, would thus give 248 and not 255.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(at(out, x, y), uint32_t((x + 1) * 8 | ((y + 2) * 8) << 8 | ((x + y + 3) * 8) << 16));
    }
    // An index beyond a short palette reads black, never past it.
    std::vector<picture::RGBQUAD> sixteen(16, picture::RGBQUAD{3, 6, 9, 0});
    Pic shortPal(picture::NewPicture(nullptr, 2, 1, 8, 16, sixteen.data()));
    // Index 3 lies inside the 16 entries and 200 outside them, though both fit in an 8-bit pixel.
    shortPal.lock().stored(0)[0] = 3;
    shortPal.lock().stored(0)[1] = 200;
    Pic out2(DibConvertToTrueColor(shortPal.h));
    ASSERT_TRUE(out2);
    EXPECT_EQ(at(out2, 0, 0), 0x090603u);
    EXPECT_EQ(at(out2, 1, 0), 0u);
    Pic colour(DibCreate(2, 2, 0, 0));
    // A picture that is already 24-bit gives null, not a copy. A caller must tell this from a
    // failure by looking at the depth first.
    EXPECT_EQ(DibConvertToTrueColor(colour.h), nullptr);
    EXPECT_EQ(DibConvertToTrueColor(nullptr), nullptr);
}

TEST(PackedPicture, PastesPlainAndTransparent) {
    Pic target(DibCreate(10, 10, RGB(1, 2, 3), 0));
    Pic same(make(10, 10, 24, pattern));
    EXPECT_EQ(DibPaste(target.h, same.h, 0, 0), 1);
    EXPECT_EQ(at(target, 9, 9), pattern(9, 9));
    Pic before(GlobalDuplicate(target.h));
    Pic other(DibCreate(10, 10, 0, 0));
    // A paste must fit as a whole and is never clipped: 3 wide at x = 8 would end at 11 in a
    // target of 10, while at 7 it ends exactly at 10. Pictures of equal size fit only at (0, 0).
    struct Case {
        int w, h, x, y, result;
    } cases[] = {{10, 10, 1, 0, 0}, {10, 10, 0, 1, 0}, {3, 3, -1, 0, 0}, {3, 3, 8, 0, 0}, {3, 3, 7, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 100 + c.y);
        Pic src(DibCreate(c.w, c.h, RGB(9, 9, 9), 0));
        // Each case pastes into its own copy, so one result cannot hide another.
        Pic t(GlobalDuplicate(target.h));
        EXPECT_EQ(DibPaste(t.h, src.h, c.x, c.y), c.result);
        if (!c.result) {
            // A refused paste may not have changed a single byte. The length is the original's,
            // because the copy is 10 bytes longer.
            EXPECT_EQ(std::memcmp(GlobalLock(t.h), GlobalLock(target.h), GlobalSize(target.h)), 0);
        } else {
            EXPECT_EQ(at(t, 7, 7), 0x090909u);
            // The pixel just left of the pasted area keeps its old value.
            EXPECT_EQ(at(t, 6, 7), pattern(6, 7));
        }
    }
    Pic grey(DibCreate(4, 4, 0, 1));
    EXPECT_EQ(DibPaste(target.h, grey.h, 0, 0), 0);  // depths differ
    EXPECT_EQ(DibPaste(nullptr, grey.h, 0, 0), 0);

    // 8 bits: indices copied after the palette, wherever it ends.
    Pic t8(DibCreate(6, 4, 0, 1));
    // The two palettes differ, and the paste does not match colours up: indices are copied as they
    // are and take on the target's palette.
    Pic s8(make(3, 2, 8, [](int x, int y) { return static_cast<uint32_t>(10 + x + 3 * y); }));
    EXPECT_EQ(DibPaste(t8.h, s8.h, 2, 1), 1);
    EXPECT_EQ(at(t8, 2, 1), 10u);
    // Target (4, 2) is source (2, 1), whose index is 10 + 2 + 3 = 15.
    EXPECT_EQ(at(t8, 4, 2), 15u);
    EXPECT_EQ(at(t8, 1, 1), 0u);
    // Only whole-byte pixels are pasted.
    Pic t4(make(8, 8, 4, [](int, int) { return 1u; }));
    Pic s4(make(2, 2, 4, [](int, int) { return 2u; }));
    EXPECT_EQ(DibPaste(t4.h, s4.h, 0, 0), 0);

    // Transparent: 24-bit skip when every channel is within 15 of the colour; 8-bit when the index equals it.
    Pic t24(DibCreate(3, 1, RGB(0, 0, 0), 0));
    Pic s24(make(3, 1, 24, [](int x, int) {
        const uint32_t px[] = {0xFA0A0A, 0xEF0A0A, 0xFA1A0A};  // red 250, red 239, green 26
        return px[x];
    }));
    // The key colour has red in its low byte, the reverse of the 0xRRGGBB test values, so 0x0000FF
    // is pure red. The first pixel is off by 5, 10 and 10 and is skipped. The second misses red by
    // 16 and the third misses green by 26, so both are copied.
    EXPECT_EQ(DibPasteTransparent(t24.h, s24.h, 0, 0, 0x0000FF), 1);
    EXPECT_EQ(at(t24, 0, 0), 0u);
    EXPECT_EQ(at(t24, 1, 0), 0xEF0A0Au);
    EXPECT_EQ(at(t24, 2, 0), 0xFA1A0Au);
    Pic tt8(DibCreate(3, 1, 0x09, 1));
    Pic st8(make(3, 1, 8, [](int x, int) { return x == 1 ? 0xFFu : 5u; }));
    // With 8 bits the key is an index and must match exactly, so the middle pixel keeps the
    // target's 9.
    EXPECT_EQ(DibPasteTransparent(tt8.h, st8.h, 0, 0, 0xFF), 1);
    EXPECT_EQ(at(tt8, 0, 0), 5u);
    EXPECT_EQ(at(tt8, 1, 0), 9u);
}

TEST(PackedPicture, BlendWithMask) {
    Pic base(DibCreate(8, 6, RGB(200, 100, 0), 0));
    // The offsets change only the low byte, by at most 3 + 48 = 51, so nothing carries into green
    // and every overlay pixel is distinct.
    Pic overlay(make(4, 4, 24, [](int x, int y) { return static_cast<uint32_t>(0x102030 + x + 16 * y); }));
    // Mask 2 x 2: values 0, 255 / 128, 64, stretched over (2, 1)-(6, 5).
    Pic mask(make(
        2, 2, 8,
        [](int x, int y) {
            return std::vector<uint32_t>{0, 255, 128, 64}[y * 2 + x];
        },
        true));
    // The first rectangle places the overlay and the second the mask. Both are 4 x 4, so overlay
    // pixels map one to one while each mask pixel covers 2 x 2.
    RECT orc{2, 1, 6, 5}, mrc{2, 1, 6, 5};
    Pic out(DibBlendWithMask(base.h, overlay.h, mask.h, &orc, &mrc));
    ASSERT_TRUE(out);
    EXPECT_EQ(out.lock().width(), 8);
    auto channel = [](uint32_t v, int c) { return static_cast<int>((v >> (8 * c)) & 0xFF); };
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(x * 10 + y);
            uint32_t b = at(base, x, y);
            bool in = x >= 2 && x < 6 && y >= 1 && y < 5;
            // The mask position is scaled back with whole-number division: base (4, 1) gives
            // column 2 * 2 / 4 = 1, row 0, so 255. Outside the rectangle the mask counts as 0.
            int m = in ? std::vector<int>{0, 255, 128, 64}[((y - 1) * 2 / 4) * 2 + (x - 2) * 2 / 4] : 0;
            // A mask of 0 must leave the base pixel exactly as it was.
            if (!m) {
                EXPECT_EQ(at(out, x, y), b);
                continue;
            }
            uint32_t o = at(overlay, (x - 2) * 4 / 4, (y - 1) * 4 / 4);
            // Both shares are cut to whole numbers before they are added. Where the mask is 128,
            // red is 16 * 128 / 255 = 8 from the overlay plus 200 * 127 / 255 = 99 from the base,
            // together 107.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(channel(at(out, x, y), c),
                          channel(o, c) * m / 255 + channel(b, c) * (255 - m) / 255);
        }
    }
    // Left equals right, so this rectangle has no width.
    RECT empty{1, 1, 1, 5};
    EXPECT_EQ(DibBlendWithMask(base.h, overlay.h, mask.h, &empty, &mrc), nullptr);
    EXPECT_EQ(DibBlendWithMask(base.h, overlay.h, mask.h, &orc, nullptr), nullptr);
    EXPECT_EQ(DibBlendWithMask(base.h, overlay.h, base.h, &orc, &mrc), nullptr);  // the mask must be 8-bit
    // A mask rectangle reaching past the base never reads past the mask.
    RECT wide{-5, -5, 50, 50};
    Pic out2(DibBlendWithMask(base.h, overlay.h, mask.h, &wide, &wide));
    EXPECT_TRUE(out2);
}

TEST(PackedPicture, QuarterTurnsAtEveryDepth) {
    Pic src(make(3, 2, 24, pattern));
    // Receives the size of the turned picture; callers that do not need it pass null, as the loop
    // below does.
    RECT r{};
    Pic r90(DibRotate(src.h, 90, &r));
    ASSERT_TRUE(r90);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 3);
    EXPECT_EQ(at(r90, 1, 0), at(src, 0, 0));  // top-right is the source's top-left
    EXPECT_EQ(DibRotate(src.h, 45, &r), nullptr);
    for (int bits : {1, 4, 8, 24}) {
        for (int angle : {90, 180, 270}) {
            SCOPED_TRACE(bits * 1000 + angle);
            // Neither 11 nor 5 is a multiple of 8 or 2, so 1-bit and 4-bit rows end inside a byte
            // both before and after a turn.
            const int w = 11, h = 5;
            uint32_t mask = bits == 24 ? 0xFFFFFF : (1u << bits) - 1;
            Pic p(make(w, h, bits, [&](int x, int y) { return pattern(x, y) & mask; }));
            Pic t(DibRotate(p.h, angle, nullptr));
            ASSERT_TRUE(t);
            Locked l = t.lock();
            ASSERT_EQ(l.width(), angle == 180 ? w : h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Where source pixel (x, y) must land. At 90 degrees (0, 0) goes to (4, 0),
                    // the top right, and (10, 4) goes to (0, 10), the bottom left.
                    int dx = angle == 90 ? h - 1 - y : angle == 180 ? w - 1 - x : y;
                    int dy = angle == 90 ? x : angle == 180 ? h - 1 - y : w - 1 - x;
                    // An ASSERT stops at the first wrong pixel, since one wrong turn would
                    // otherwise report nearly all of them.
                    ASSERT_EQ(at(t, dx, dy), pattern(x, y) & mask);
                }
            }
            EXPECT_EQ(l.colours(), p.lock().colours());
        }
    }
    Pic p16(make(3, 2, 16, [](int, int) { return 0x7FFFu; }));
    Pic t16(DibRotate(p16.h, 90, nullptr));
    ASSERT_TRUE(t16);
    EXPECT_EQ(t16.lock().stored(0)[0], 0);  // other depths: the size only
}

TEST(PackedPicture, ResizeSizesAndDepths) {
    Pic big(DibCreate(640, 480, RGB(1, 2, 3), 0));
    struct Case {
        // With keep set, the size is the largest of the same shape inside the box. 640 x 480 in
        // 100 x 100 gives 480 * 100 / 640 = 75 rows, in 100 x 10 it gives 640 * 10 / 480 = 13
        // columns, and at width 7 it gives 5 rows. Without it the box is filled exactly and the
        // shape may change.
        int w, h, keep, rounding, outW, outH;
    } cases[] = {
        {100, 100, 1, 0, 100, 75}, {100, 100, 1, 1, 100, 75}, {100, 100, 0, 0, 100, 100},
        {100, 10, 1, 0, 13, 10},   {100, 10, 1, 1, 13, 10},   {7, 100, 1, 0, 7, 5},
        {7, 100, 1, 1, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 1000 + c.h * 10 + c.rounding);
        Pic out(DibResize(big.h, c.w, c.h, c.keep, c.rounding));
        ASSERT_TRUE(out);
        EXPECT_EQ(out.lock().width(), c.outW);
        EXPECT_EQ(out.lock().height(), c.outH);
    }
    // Rounding matters: 3 x 2 into width 4 gives 2 x 4 / 3 = 2 rows, rounded (8 + 1) / 3 = 3.
    Pic small(make(3, 2, 24, pattern));
    // Temporaries go in reverse order of creation, so the lock is released before its Pic frees
    // the block.
    EXPECT_EQ(Pic(DibResize(small.h, 4, 100, 1, 0)).lock().height(), 2);
    EXPECT_EQ(Pic(DibResize(small.h, 4, 100, 1, 1)).lock().height(), 3);
    // The same sum with the height as the limit: 2 * 4 / 3 gives 2 columns, or 3 when rounded.
    Pic tall(make(2, 3, 24, pattern));
    EXPECT_EQ(Pic(DibResize(tall.h, 100, 4, 1, 0)).lock().width(), 2);
    EXPECT_EQ(Pic(DibResize(tall.h, 100, 4, 1, 1)).lock().width(), 3);

    // Nearest lower pixel in stored rows.
    Pic src(make(4, 4, 24, pattern));
    Pic half(DibResize(src.h, 2, 2, 0, 0));
    // Top row 1 is stored row 0, which takes source stored row 0 (top row 3); top row 0 takes top row 1.
    EXPECT_EQ(at(half, 1, 1), pattern(2, 3));
    // Top row 0 is stored row 1, which takes source stored row 2, and that is top row 1 of 4.
    EXPECT_EQ(at(half, 0, 0), pattern(0, 1));
    Pic up(DibResize(src.h, 8, 8, 0, 0));
    // Column 7 takes 7 * 4 / 8 = 3, and the bottom row takes the bottom row.
    EXPECT_EQ(at(up, 7, 7), pattern(3, 3));

    Pic grey(DibCreate(4, 4, 0x40, 1));
    // An 8-bit grey picture keeps its depth and palette, while the other palette and 16-bit
    // pictures below come out as 24-bit colour.
    Pic greyOut(DibResize(grey.h, 3, 3, 0, 0));
    EXPECT_EQ(DibIsGray8(greyOut.h), 1);
    EXPECT_EQ(at(greyOut, 2, 2), 0x40u);
    Pic pal(make(4, 4, 4, [](int, int) { return 3u; }));
    Pic palOut(DibResize(pal.h, 2, 2, 0, 0));
    EXPECT_EQ(palOut.lock().bits(), 24);
    // Index 3 is looked up in the palette: blue 3, green 6, red 9.
    EXPECT_EQ(at(palOut, 0, 0), 0x090603u);
    Pic w16(make(2, 2, 16, [](int, int) { return 0x7C00u; }));
    // Only the five red bits are set, and 31 * 8 = 248 is 0xF8.
    EXPECT_EQ(at(Pic(DibResize(w16.h, 1, 1, 0, 0)), 0, 0), 0xF80000u);
    EXPECT_EQ(DibResize(src.h, 0, 5, 0, 0), nullptr);
}

TEST(PackedPicture, CropsClampedAndInStoredRows) {
    Pic src(make(9, 6, 24, pattern));
    // Right and bottom are not included, so this is columns 2 to 4 and rows 1 to 3.
    RECT r{2, 1, 5, 4};
    Pic c(DibCrop(src.h, &r));
    ASSERT_TRUE(c);
    EXPECT_EQ(c.lock().width(), 3);
    EXPECT_EQ(c.lock().height(), 3);
    EXPECT_EQ(at(c, 0, 0), pattern(2, 1));
    EXPECT_EQ(at(c, 2, 2), pattern(4, 3));
    // Cut to the picture this becomes 0, 0, 9, 2, so the result is smaller than the rectangle
    // asked for.
    RECT over{-3, -2, 20, 2};
    Pic clamped(DibCrop(src.h, &over));
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped.lock().width(), 9);
    EXPECT_EQ(clamped.lock().height(), 2);
    EXPECT_EQ(at(clamped, 8, 1), pattern(8, 1));
    // It begins at column 20 of a picture 9 wide, so nothing is left after the cut and the result
    // is null.
    RECT outside{20, 0, 30, 3};
    EXPECT_EQ(DibCrop(src.h, &outside), nullptr);

    // Stored rows: row 0 is the bottom; no clamping.
    RECT rows{1, 0, 3, 2};
    Pic bottom(DibCropRows(src.h, &rows));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(at(bottom, 0, 1), pattern(1, 5));
    // In a 9 x 6 picture these reach one column too far right, one row too high, one column too
    // far left, or have no width. Each is refused, not cut to fit.
    for (RECT bad : {RECT{0, 0, 10, 1}, RECT{0, 5, 1, 7}, RECT{-1, 0, 1, 1}, RECT{2, 2, 2, 3}}) {
        EXPECT_EQ(DibCropRows(src.h, &bad), nullptr);
    }
    // Sub-byte pixels are repacked from the first column; the palette comes along.
    for (int bits : {1, 4}) {
        SCOPED_TRACE(bits);
        uint32_t mask = (1u << bits) - 1;
        Pic p(make(13, 3, bits, [&](int x, int y) { return pattern(x, y) & mask; }));
        // Column 3 lies inside a byte at both depths, so the pixels have to be shifted and not
        // copied as bytes.
        RECT part{3, 0, 12, 3};
        Pic out(DibCrop(p.h, &part));
        ASSERT_TRUE(out);
        EXPECT_EQ(out.lock().colours(), 1 << bits);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 9; ++x) EXPECT_EQ(at(out, x, y), pattern(x + 3, y) & mask);
        }
    }
}

TEST(PackedPicture, FitToBox) {
    Pic big(DibCreate(640, 480, RGB(0, 0, 255), 0));
    Pic box(DibFitToBox(big.h, 100, 100, RGB(255, 255, 255), 0));
    ASSERT_TRUE(box);
    EXPECT_EQ(box.lock().width(), 100);
    EXPECT_EQ(box.lock().height(), 100);
    // The picture becomes 100 x 75 and leaves 25 rows over. Half of that, 12, lies below it and 13
    // above, so it fills rows 13 to 87.
    EXPECT_EQ(at(box, 50, 12), 0xFFFFFFu);
    EXPECT_EQ(at(box, 50, 13), 0x0000FFu);
    EXPECT_EQ(at(box, 50, 87), 0x0000FFu);
    EXPECT_EQ(at(box, 50, 88), 0xFFFFFFu);
    // With the last argument set there are no margins: the result has the size of the fitted
    // picture, not of the box.
    Pic tight(DibFitToBox(big.h, 100, 100, RGB(255, 255, 255), 1));
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight.lock().width(), 100);
    EXPECT_EQ(tight.lock().height(), 75);
    // Tall pictures sit in the middle; grey and palette pictures fit too.
    Pic tallGrey(DibCreate(10, 40, 0x80, 1));
    Pic t(DibFitToBox(tallGrey.h, 50, 50, 0, 0));
    ASSERT_TRUE(t);
    EXPECT_EQ(at(t, 25, 25), 0x808080u);
    EXPECT_EQ(at(t, 18, 25), 0u);
    EXPECT_EQ(at(t, 19, 25), 0x808080u);
    EXPECT_EQ(DibFitToBox(big.h, 0, 10, 0, 0), nullptr);
    EXPECT_EQ(DibFitToBox(nullptr, 10, 10, 0, 0), nullptr);
}

TEST(PackedPicture, DrawsUnscaledAndStretched) {
    using namespace platform::gdi;
    // The screen context serves only as the model for the memory context and bitmap, so it can go
    // before any drawing starts.
    HDC screen = CreateScreenDC();
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 20, 20);
    DeleteDC(screen);
    // The context's first bitmap is kept to be selected again at the end, since a bitmap should
    // not be deleted while a context holds it.
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Only the top-left pixel is blue, so a picture drawn upside down or mirrored would fail.
    Pic src(make(2, 2, 24, [](int x, int y) { return x == 0 && y == 0 ? 0x0000FFu : 0x00FF00u; }));
    EXPECT_EQ(DibDraw(dc, src.h, 3, 4), 1);
    EXPECT_EQ(GetPixel(dc, 3, 4), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 4, 5), RGB(0, 255, 0));
    // Two pixels stretched over 8 take 4 each: columns and rows 10 to 13 show the first and 14 to
    // 17 the second. The points checked lie on either side of that border.
    RECT r{10, 10, 18, 18};
    EXPECT_EQ(DibStretchDraw(dc, src.h, &r), 1);
    EXPECT_EQ(GetPixel(dc, 13, 13), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 14, 14), RGB(0, 255, 0));
    EXPECT_EQ(DibDraw(dc, nullptr, 0, 0), 0);
    EXPECT_EQ(DibStretchDraw(dc, src.h, nullptr), 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
