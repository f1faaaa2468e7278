// Picture adjustment: the worked examples, and the tint and level tables against their formulas for
// every tone, level and value.
#include "slideshow/effects/adjust.h"

#include <gtest/gtest.h>

#include "effects_test_support.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/dib.h"

using namespace slidora;
using namespace slidora_test;
using platform::win32::GlobalFree;

namespace {

// A 24-bit DIB of one row of pixels (blue, green, red).
HGLOBAL row24(const std::vector<uint8_t>& bgr) {
    // DIB rows are padded to a multiple of 4 bytes: three pixels take 9 bytes and get 3 of
    // padding. The width is taken from the unpadded input, so the padding is not counted as
    // pixels.
    std::vector<uint8_t> rows = bgr;
    while (rows.size() % 4) rows.push_back(0);
    return BlockOf(DibBytes(static_cast<int>(bgr.size() / 3), 1, 24, 0, 0, rows));
}

std::vector<uint8_t> firstRow(HGLOBAL dib, size_t bytes) {
    const auto b = BytesOf(dib);
    // The pixel offset depends on header and palette, so CheckDib supplies it. A rejected block
    // gives an empty vector, which fails the caller's comparison instead of reading at a wrong
    // offset.
    auto l = CheckDib(b.data(), b.size());
    if (!l) return {};
    return std::vector<uint8_t>(b.begin() + static_cast<ptrdiff_t>(l->pixelOffset),
                                b.begin() + static_cast<ptrdiff_t>(l->pixelOffset + bytes));
}

TEST(Adjust, WorkedExamples) {
    // Mid-grey under tone 0: red 128 + 63, green and blue stay.
    HGLOBAL grey = row24({128, 128, 128, 255, 255, 255, 0, 0, 0});
    // Tone 0 has the tint 0, 0, 254 and the grey has y = 128, so red gains (127 * 254 * 128 / 255)
    // / 255 = 63 and ends at 191.
    HGLOBAL toned = ApplyColorTone(grey, 0);
    ASSERT_NE(toned, nullptr);
    EXPECT_EQ(firstRow(toned, 9), (std::vector<uint8_t>{128, 128, 191, 255, 255, 255, 0, 0, 0}));
    GlobalFree(toned);
    // Every tone keeps white and black.
    for (int tone = -100; tone <= 100; ++tone) {
        HGLOBAL t = ApplyColorTone(grey, static_cast<short>(tone));
        ASSERT_NE(t, nullptr);
        const auto px = firstRow(t, 9);
        // The added term has the factors 255 - y and y, so it vanishes for white and for black
        // whatever the tint.
        EXPECT_EQ(std::vector<uint8_t>(px.begin() + 3, px.end()),
                  (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}))
            << tone;
        GlobalFree(t);
    }
    // Brightness and contrast 0: the same handle, nothing copied.
    EXPECT_EQ(ApplyBrightnessContrast(grey, 1, 0, 0), grey);
    // Contrast 100 maps 100..155 onto the full range with the divisor 55: 128 gives (27 + 28 *
    // 255) / 55 = 130.
    const auto contrast = LevelTable(0, 100);
    EXPECT_EQ(contrast[100], 0);
    EXPECT_EQ(contrast[128], 130);
    EXPECT_EQ(contrast[155], 255);
    const auto bright = LevelTable(50, 0);
    EXPECT_EQ(bright[200], 250);
    EXPECT_EQ(bright[205], 255);
    EXPECT_EQ(bright[204], 254);
    // Channels: 2 red only, 3 green only, others blue only.
    const struct {
        int channel;
        // Stored blue, green, red, so the red-only channel 2 changes the last value.
        std::vector<uint8_t> expect;
    } channels[] = {{1, {250, 250, 250}},
                    {2, {200, 200, 250}},
                    {3, {200, 250, 200}},
                    {4, {250, 200, 200}},
                    {0, {250, 200, 200}}};
    HGLOBAL two = row24({200, 200, 200});
    for (const auto& c : channels) {
        HGLOBAL out = ApplyBrightnessContrast(two, c.channel, 50, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(firstRow(out, 3), c.expect) << c.channel;
        GlobalFree(out);
    }
    GlobalFree(two);
    GlobalFree(grey);
}

TEST(Adjust, TintTableFollowsItsSectorsForEveryTone) {
    for (int tone = -128; tone <= 127; ++tone) {
        // Shifts the tone to 0..255 and cuts it into six sectors, which begin at u = 0, 43, 86,
        // 128, 171 and 214. Within each one a single component ramps by 5 per step while the
        // others stay at 0 or 254.
        const int u = tone + 128, s = 6 * u / 256;
        int b, g, r;
        switch (s) {
            case 0:
                b = 254, g = 254 - 5 * u, r = 0;
                break;
            case 1:
                b = 254, g = 0, r = 5 * (u - 42);
                break;
            case 2:
                b = 254 - 5 * (u - 85), g = 0, r = 254;
                break;
            case 3:
                b = 0, g = 5 * (u - 128), r = 254;
                break;
            case 4:
                b = 0, g = 254, r = 254 - 5 * (u - 170);
                break;
            default:
                b = 5 * (u - 213), g = 254, r = 0;
                break;
        }
        EXPECT_EQ(ToneTint(tone), (std::array<int, 3>{b, g, r})) << tone;
    }
    // A fixed value beside the computed ones: tone 0 is u = 128, the start of sector 3, where
    // green is still 0.
    EXPECT_EQ(ToneTint(0), (std::array<int, 3>{0, 0, 254}));
}

TEST(Adjust, TonedPixelsFollowTheFormulaForEveryLevel) {
    // Every grey level and a few colours, under a tone of each sector.
    std::vector<uint8_t> px;
    for (int v = 0; v < 256; ++v)
        px.insert(px.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    px.insert(px.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 200, 90});
    HGLOBAL dib = row24(px);
    // These give u = 28, 68, 98, 128, 129, 158, 188 and 228, so all six sectors occur.
    for (int tone : {-100, -60, -30, 0, 1, 30, 60, 100}) {
        HGLOBAL t = ApplyColorTone(dib, static_cast<short>(tone));
        ASSERT_NE(t, nullptr);
        const auto out = firstRow(t, px.size());
        const auto tint = ToneTint(tone);
        for (size_t i = 0; i < px.size(); i += 3) {
            // The weights 76, 150 and 29 add up to 255, so white gives exactly 255. Each product
            // is rounded on its own before the sum: blue 10, green 200, red 90 gives 27 + 118 + 1
            // = 146.
            const int y =
                (76 * px[i + 2] + 127) / 255 + (150 * px[i + 1] + 127) / 255 + (29 * px[i] + 127) / 255;
            // The added term cannot exceed 255 - y, so the expected value fits a byte without
            // clamping.
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out[i + c], y + ((255 - y) * tint[c] * y / 255) / 255)
                    << "tone " << tone << " pixel " << i / 3;
        }
        GlobalFree(t);
    }
    GlobalFree(dib);
}

TEST(Adjust, LevelTablesFollowTheFormulaForEveryValue) {
    for (int contrast = -100; contrast <= 100; ++contrast) {
        for (int brightness = -100; brightness <= 100; brightness += 5) {
            const auto t = LevelTable(brightness, contrast);
            // Runs from 55 at contrast 100 to 455 at -100, so it is never 0. Negative contrast
            // flattens the range: at -100 and brightness 0, level 0 becomes 56 and level 255
            // becomes 199.
            const int d = 255 - 2 * contrast;
            for (int i = 0; i < 256; ++i) {
                const int v = i + brightness;
                // Brightness is added before contrast is applied, so v can lie outside 0..255.
                // Adding d / 2 rounds the quotient to the nearest level.
                const int want = v < contrast         ? 0
                                 : v > 255 - contrast ? 255
                                                      : (d / 2 + (v - contrast) * 255) / d;
                ASSERT_EQ(t[i], want) << brightness << " " << contrast << " " << i;
            }
        }
    }
}

TEST(Adjust, PaletteDepthsAndTheWholeSequence) {
    // A grey 8-bit DIB: the palette stays, the indices move. A coloured one: the palette moves.
    std::vector<uint8_t> greyBody;
    for (int i = 0; i < 256; ++i)
        greyBody.insert(greyBody.end(),
                        {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    // With entry i holding grey i, an index equals its level. These are two pixels, 200 and 10,
    // and two padding bytes.
    greyBody.insert(greyBody.end(), {200, 10, 0, 0});
    HGLOBAL grey = BlockOf(DibBytes(2, 1, 8, 256, 0, greyBody));
    HGLOBAL g = ApplyBrightnessContrast(grey, 1, 50, 0);
    ASSERT_NE(g, nullptr);
    const auto gb = BytesOf(g);
    // The palette follows the 40-byte header at 4 bytes an entry, so this is the blue of entry
    // 200; the indices begin after 1024 palette bytes.
    EXPECT_EQ(gb[40 + 4 * 200], 200);  // palette kept
    EXPECT_EQ(gb[40 + 1024], 250);     // index moved
    EXPECT_EQ(gb[40 + 1025], 60);
    // Two palette entries, then one byte holding the pixel indices 0 and 1, then padding. The
    // colours gain 50, the index byte stays 0x01, and the fourth byte of each entry comes out as 0
    // instead of 9.
    HGLOBAL four = BlockOf(DibBytes(2, 1, 4, 2, 0, {10, 20, 200, 9, 1, 1, 1, 9, 0x01, 0, 0, 0}));
    HGLOBAL f = ApplyBrightnessContrast(four, 1, 50, 0);
    ASSERT_NE(f, nullptr);
    const auto fb = BytesOf(f);
    EXPECT_EQ(std::vector<uint8_t>(fb.begin() + 40, fb.begin() + 49),
              (std::vector<uint8_t>{60, 70, 250, 0, 51, 51, 51, 0, 0x01}));
    HGLOBAL sixteen = BlockOf(DibBytes(2, 1, 16, 0, 0, {0, 0, 0, 0}));
    // Null means the depth is refused, unlike the unchanged handle returned when there is nothing
    // to do.
    EXPECT_EQ(ApplyBrightnessContrast(sixteen, 1, 5, 5), nullptr);
    for (HGLOBAL h : {grey, g, four, f, sixteen}) GlobalFree(h);

    // Crop, tone and levels in order; an empty crop and tone -999 are skipped.
    std::vector<uint8_t> px;
    for (int i = 0; i < 4 * 3; ++i) px.push_back(static_cast<uint8_t>(i * 20));
    HGLOBAL dib = BlockOf(DibBytes(4, 1, 24, 0, 0, px));
    HGLOBAL same = AdjustPictureDib(dib, 0, 0, -999, RECT{0, 0, 0, 0});
    EXPECT_EQ(same, dib);
    // Right and bottom are exclusive: columns 1 and 2 remain, which are bytes 3 to 8 of the row,
    // 60 to 160.
    HGLOBAL cut = AdjustPictureDib(same, 0, 0, -999, RECT{1, 0, 3, 1});
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(BytesOf(cut)[4], 2);  // width
    EXPECT_EQ(firstRow(cut, 6), (std::vector<uint8_t>{60, 80, 100, 120, 140, 160}));
    HGLOBAL bright = AdjustPictureDib(cut, 50, 0, -999, RECT{});
    EXPECT_EQ(firstRow(bright, 6), (std::vector<uint8_t>{110, 130, 150, 170, 190, 210}));
    // Only the last handle is freed here: the test treats dib and cut as handed over to
    // AdjustPictureDib and does not use them after that.
    GlobalFree(bright);
}

}  // namespace
