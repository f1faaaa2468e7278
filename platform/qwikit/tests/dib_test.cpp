// Packed DIB views, type codes and the operations on pictures of every depth.
#include "platform/qwikit/dib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/qwikit/dib_ops.h"
#include "qwikit_test_support.h"

namespace platform::qwikit {
namespace {

std::vector<uint8_t> Header(int w, int h, int bits, uint32_t compression, uint32_t colours,
                            size_t pixelBytes) {
    std::vector<uint8_t> b(sizeof(DibHeader) + colours * 4 + pixelBytes, 0);
    DibHeader hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = static_cast<uint16_t>(bits);
    hd.biCompression = compression;
    hd.biClrUsed = colours;
    std::memcpy(b.data(), &hd, sizeof hd);
    return b;
}

TEST(DibView, RefusesHeadersThatDoNotFitTheirBytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    std::vector<uint8_t> shortHeader(39, 0);
    const Case cases[] = {
        {"24-bit 3x2 exact", Header(3, 2, 24, kBiRgb, 0, 24), true},
        {"rows one byte short", Header(3, 2, 24, kBiRgb, 0, 23), false},
        {"top-down", Header(3, -2, 24, kBiRgb, 0, 24), true},
        {"8-bit with full palette", Header(4, 1, 8, kBiRgb, 0, 4 + 256 * 4 - 0), true},
        {"8-bit palette cut short", Header(4, 1, 8, kBiRgb, 256, 3), false},
        {"4-bit with 17 colours", Header(8, 1, 4, kBiRgb, 17, 4), false},
        {"zero width", Header(0, 1, 24, kBiRgb, 0, 4), false},
        {"depth 7", Header(1, 1, 7, kBiRgb, 0, 4), false},
        {"run-length in memory", Header(1, 1, 8, kBiRle8, 2, 4), false},
        {"huge width, no rows", Header(0x7FFFFFFF, 0x7FFFFFFF, 32, kBiRgb, 0, 16), false},
        {"no header", shortHeader, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DibView::Parse(c.bytes).has_value(), c.ok);
    }
}

TEST(DibView, BitFieldLayoutsAreReadByTheirMasks) {
    auto b = Header(1, 1, 16, kBiBitfields, 0, 12 + 4);
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(b.data() + 40, masks, 12);
    b[52] = 0xFF;  // 0xFFFF: white in 5-6-5
    b[53] = 0xFF;
    auto v = DibView::Parse(b);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is565());
    uint8_t bgr[3];
    v->rowToBgr(0, bgr);
    EXPECT_EQ(bgr[0], 0xF8);
    EXPECT_EQ(bgr[1], 0xFC);
    EXPECT_EQ(bgr[2], 0xF8);
    const uint32_t odd[3] = {0xF000, 0x0F00, 0x00F0};
    std::memcpy(b.data() + 40, odd, 12);
    EXPECT_FALSE(DibView::Parse(b));
}

TEST(DibView, PixelLimitRefusesBeforeAnyAllocation) {
    const int64_t saved = PixelLimit();
    SetPixelLimit(100);
    EXPECT_FALSE(DibView::Parse(Header(11, 10, 8, kBiRgb, 0, 1024 + 120)));
    EXPECT_TRUE(DibView::Parse(Header(10, 10, 8, kBiRgb, 0, 1024 + 120)));
    EXPECT_FALSE(Dib::Create(101, 1, 24));
    SetPixelLimit(saved);
}

TEST(DibType, CodesFollowDepthAndPalette) {
    struct Case {
        int bits;
        bool gray;
        DibType type;
    };
    const Case cases[] = {{1, false, DibType::Mono1},        {4, false, DibType::Palette4},
                          {8, false, DibType::Palette8},     {8, true, DibType::Gray8},
                          {16, false, DibType::HighColor16}, {24, false, DibType::TrueColor24},
                          {32, false, DibType::TrueColor32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        auto d = *Dib::Create(5, 3, c.bits);
        if (c.gray) d.setGrayPalette();
        EXPECT_EQ(TypeOf(d.view()), c.type);
    }
}

// A picture of the given depth whose pixel (x, y) has index or value (x + 3 y) mod the depth's range and
// whose palette entry i is (i, 255 - i, i / 2) scaled to the range.
Dib Patterned(int w, int h, int bits) {
    Dib d = *Dib::Create(w, h, bits);
    const int colours = bits <= 8 ? 1 << bits : 0;
    for (int i = 0; i < colours; ++i) {
        const int v = i * 255 / (colours - 1);
        d.setPaletteEntry(i, static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                          static_cast<uint8_t>(v / 2));
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = d.row(y);
        for (int x = 0; x < w; ++x) {
            const int v = x + 3 * y;
            switch (bits) {
                case 1:
                    row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                    break;
                case 4:
                    row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    row[x] = static_cast<uint8_t>(v);
                    break;
                case 16:
                    row[x * 2] = static_cast<uint8_t>(v * 37);
                    row[x * 2 + 1] = static_cast<uint8_t>((v * 11) & 0x7F);
                    break;
                default:
                    break;
            }
        }
    }
    return d;
}

TEST(DibOps, TrueColourConversionOfEveryDepthMatchesAPlainModel) {
    for (const int bits : {1, 4, 8, 16}) {
        for (const int w : {1, 3, 7, 9, 17}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << w);
            const Dib d = Patterned(w, 3, bits);
            for (const int other : {1, 4, 8, 16}) {
                if (other != bits) {
                    EXPECT_FALSE(ToTrueColor(d.view(), other));
                }
            }
            auto t = ToTrueColor(d.view(), bits);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->bitCount(), 24);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int v = x + 3 * y;
                    int b, g, r;
                    if (bits == 16) {
                        const int p = ((v * 37) & 0xFF) | (((v * 11) & 0x7F) << 8);
                        b = (p & 31) * 8, g = ((p >> 5) & 31) * 8, r = ((p >> 10) & 31) * 8;
                    } else {
                        const int colours = 1 << bits, i = v % colours, level = i * 255 / (colours - 1);
                        r = level, g = 255 - level, b = level / 2;
                    }
                    const uint8_t* px = t->row(y) + x * 3;
                    ASSERT_EQ(px[0], b);
                    ASSERT_EQ(px[1], g);
                    ASSERT_EQ(px[2], r);
                }
            }
        }
    }
    EXPECT_FALSE(ToTrueColor(Dib::Create(2, 2, 24)->view(), 24));
}

TEST(DibOps, CropRepacksSubBytePixelsAndClamps) {
    for (const int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        const Dib d = bits == 24 ? qwikit_test::TestPicture(19, 7) : Patterned(19, 7, bits);
        const auto full = qwikit_test::DibRgb(d.view());
        auto c = Crop(d.view(), 3, 2, 9, 4);
        ASSERT_TRUE(c);
        ASSERT_EQ(c->width(), 9);
        ASSERT_EQ(c->height(), 4);
        EXPECT_EQ(c->bitCount(), bits);
        const auto part = qwikit_test::DibRgb(c->view());
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 9 * 3; ++x) {
                ASSERT_EQ(part[(y * 9) * 3 + x], full[((y + 2) * 19 + 3) * 3 + x]) << x << "," << y;
            }
        }
        auto edge = Crop(d.view(), 15, -3, 10, 5);
        ASSERT_TRUE(edge);
        EXPECT_EQ(edge->width(), 4);
        EXPECT_EQ(edge->height(), 2);
        EXPECT_FALSE(Crop(d.view(), 19, 0, 5, 5));
        EXPECT_FALSE(Crop(d.view(), 0, 0, 0, 5));
    }
}

TEST(DibOps, NewPicturesAreFilledWithTheColour) {
    auto c24 = NewDib(3, 2, 24, 0x00112233);
    ASSERT_TRUE(c24);
    EXPECT_EQ(c24->row(1)[6], 0x11);  // blue from the high byte
    EXPECT_EQ(c24->row(1)[8], 0x33);
    auto g8 = NewDib(5, 5, 8, 255);
    ASSERT_TRUE(g8);
    EXPECT_EQ(TypeOf(g8->view()), DibType::Gray8);
    EXPECT_EQ(g8->row(4)[4], 255);
    auto c16 = NewDib(1, 1, 16, 0x00FFFFFF);
    EXPECT_EQ(c16->row(0)[0] | (c16->row(0)[1] << 8), 0x7FFF);
    EXPECT_FALSE(NewDib(0, 5, 24, 0));
    EXPECT_FALSE(NewDib(5, 5, 12, 0));
}

TEST(DibOps, GrayUsesTheWeightedSum) {
    auto d = NewDib(1, 1, 24, 0x000080FF);  // red 255, green 128, blue 0
    auto g = ToGray(d->view());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->row(0)[0], (76 * 255 + 150 * 128 + 127) / 255);
    EXPECT_EQ(TypeOf(g->view()), DibType::Gray8);
}

TEST(DibOps, FitInBoxKeepsTheAspect) {
    int w, h;
    FitInBox(100, 40, 50, 50, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 20);
    FitInBox(40, 100, 50, 50, w, h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 50);
    FitInBox(4000, 1, 160, 120, w, h);
    EXPECT_EQ(h, 1);
}

TEST(Resample, ConstantPicturesStayConstantAndSizesAreExact) {
    for (const int bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        auto d = NewDib(37, 23, bits, 0x00405060);
        for (const auto& [w, h] : {std::pair{5, 3}, {37, 23}, {80, 61}, {1, 1}}) {
            auto r = Resample(d->view(), w, h);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->width(), w);
            EXPECT_EQ(r->height(), h);
            EXPECT_EQ(r->bitCount(), bits);
            EXPECT_EQ(r->row(h - 1)[0], bits == 8 ? 0x60 : 0x40);
        }
    }
    auto p4 = Patterned(9, 9, 4);
    EXPECT_EQ(Resample(p4.view(), 3, 3)->bitCount(), 24);
    EXPECT_FALSE(Resample(p4.view(), 0, 3));
}

}  // namespace
}  // namespace platform::qwikit
