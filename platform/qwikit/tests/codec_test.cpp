// Codecs in memory: round trips of every depth, refusal of damaged and hostile files.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/qwikit/codecs.h"
#include "platform/qwikit/dib_ops.h"
#include "qwikit_test_support.h"

namespace platform::qwikit {
namespace {

using qwikit_test::Compare;
using qwikit_test::DibRgb;
using qwikit_test::TestPicture;

Dib OfDepth(int bits, int w, int h) {
    const Dib colour = TestPicture(w, h);
    if (bits == 24) return colour;
    if (bits == 8) return *ToGray(colour.view());
    Dib d = *Dib::Create(w, h, bits);
    if (bits <= 8) {
        for (int i = 0; i < (1 << bits); ++i)
            d.setPaletteEntry(i, static_cast<uint8_t>(i * 17), 9, static_cast<uint8_t>(255 - i));
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = colour.row(y) + x * 3;
            uint8_t* o = d.row(y);
            if (bits == 1) o[x / 8] |= static_cast<uint8_t>((s[2] > 127) << (7 - x % 8));
            if (bits == 4) o[x / 2] |= static_cast<uint8_t>((s[1] >> 4) << (x % 2 ? 0 : 4));
            if (bits == 16) {
                const int p = ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3);
                o[x * 2] = static_cast<uint8_t>(p);
                o[x * 2 + 1] = static_cast<uint8_t>(p >> 8);
            }
            if (bits == 32) {
                std::memcpy(o + x * 4, s, 3);
                o[x * 4 + 3] = static_cast<uint8_t>(x * 9);
            }
        }
    }
    return d;
}

TEST(Codecs, BmpKeepsEveryDepthByteForByte) {
    for (const int bits : {1, 4, 8, 16, 24}) {
        for (const int w : {1, 7, 9, 33}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << w);
            const Dib d = OfDepth(bits, w, 5);
            const auto file = EncodeBmp(d.view());
            ASSERT_EQ(SniffFormat(file), FileFormat::Bmp);
            auto back = DecodeBmp(file);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->colour.bytes(), d.bytes());
            EXPECT_FALSE(back->mask);
        }
    }
    // 32 bits: colours kept, the unused fourth byte dropped.
    const Dib d32 = OfDepth(32, 9, 4);
    auto back = DecodeBmp(EncodeBmp(d32.view()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colour.bitCount(), 24);
    EXPECT_EQ(DibRgb(back->colour.view()), DibRgb(d32.view()));
}

TEST(Codecs, PngKeepsPixelsAndTransparency) {
    for (const int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        const Dib d = OfDepth(bits, 13, 6);
        auto back = DecodePng(EncodePng(d.view()));
        ASSERT_TRUE(back);
        EXPECT_EQ(DibRgb(back->colour.view()), DibRgb(d.view()));
        EXPECT_EQ(back->colour.bitCount(), bits == 8 ? 8 : 24);  // grey stays grey
    }
    const Dib d32 = OfDepth(32, 13, 6);
    auto back = DecodePng(EncodePng(d32.view()));
    ASSERT_TRUE(back && back->mask);
    EXPECT_EQ(DibRgb(back->colour.view()), DibRgb(d32.view()));
    for (int x = 0; x < 13; ++x) EXPECT_EQ(back->mask->row(2)[x], x * 9);
}

TEST(Codecs, JpegStaysWithinItsBoundAndScalesOnRequest) {
    const Dib d = TestPicture(64, 48, true);
    const auto file = EncodeJpeg(d.view(), 95);
    auto back = DecodeJpeg(file);
    ASSERT_TRUE(back);
    const auto diff = Compare(DibRgb(back->colour.view()), DibRgb(d.view()));
    EXPECT_GT(diff.psnr, 38.0);
    auto gray = DecodeJpeg(EncodeJpeg(ToGray(d.view())->view(), 90));
    ASSERT_TRUE(gray);
    EXPECT_EQ(TypeOf(gray->colour.view()), DibType::Gray8);
    DecodeOptions box;
    box.boxWidth = 16;
    box.boxHeight = 16;
    auto small = DecodeJpeg(file, box);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->colour.width(), 16);  // 2/8 of 64 x 48 is the first scale that covers 16 x 12
    EXPECT_EQ(small->colour.height(), 12);
    EXPECT_LT(EncodeJpeg(d.view(), 10).size(), EncodeJpeg(d.view(), 95).size());
}

// Every prefix of a valid file, and the file with bytes flipped, decodes or is refused, never more.
TEST(Codecs, DamagedFilesAreRefusedCleanly) {
    const Dib d = TestPicture(21, 13);
    const std::vector<std::vector<uint8_t>> files = {EncodeBmp(d.view()),
                                                     EncodeBmp(OfDepth(4, 21, 13).view()),
                                                     EncodePng(d.view()), EncodeJpeg(d.view(), 80)};
    for (const auto& file : files) {
        SCOPED_TRACE(static_cast<int>(SniffFormat(file)));
        for (size_t n = 0; n < file.size(); n += 7) {
            const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(n));
            (void)DecodePicture(cut);
        }
        for (size_t i = 0; i < file.size(); i += 3) {
            auto bad = file;
            bad[i] ^= 0x5A;
            (void)DecodePicture(bad);
        }
    }
}

TEST(Codecs, HeadersAskingForTooManyPixelsAreRefused) {
    const int64_t saved = PixelLimit();
    const Dib d = TestPicture(40, 30);  // 1200 pixels
    const std::vector<std::vector<uint8_t>> files = {EncodeBmp(d.view()), EncodePng(d.view()),
                                                     EncodeJpeg(d.view(), 80)};
    SetPixelLimit(1000);
    for (const auto& file : files) EXPECT_FALSE(DecodePicture(file));
    SetPixelLimit(saved);
    for (const auto& file : files) EXPECT_TRUE(DecodePicture(file));
}

TEST(Codecs, BmpRunLengthAndTopDownFiles) {
    // 4 x 2, 8-bit run-length: row 0 (bottom) "3 x index 1, then literal 2", row 1 a delta and end.
    std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    DibHeader h{40, 4, 2, 1, 8, kBiRle8, 0, 0, 0, 3, 0};
    f.insert(f.end(), reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + 40);
    const uint8_t palette[12] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0};
    f.insert(f.end(), palette, palette + 12);
    const uint32_t off = static_cast<uint32_t>(f.size());
    std::memcpy(f.data() + 10, &off, 4);
    const uint8_t rle[] = {3, 1, 1, 2, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1};
    f.insert(f.end(), rle, rle + sizeof rle);
    auto p = DecodeBmp(f);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->colour.bitCount(), 8);
    const uint8_t* bottom = p->colour.row(1);
    EXPECT_EQ(bottom[0], 1);
    EXPECT_EQ(bottom[2], 1);
    EXPECT_EQ(bottom[3], 2);
    EXPECT_EQ(p->colour.row(0)[1], 2);  // after the delta (1, 0) on the next row up
    // The same picture stored top-down decodes to the same rows.
    const Dib d = TestPicture(5, 3);
    auto file = EncodeBmp(d.view());
    int32_t height = -3;
    std::memcpy(file.data() + 14 + 8, &height, 4);
    const size_t stride = 16, pixels = file.size() - 3 * stride;
    std::vector<uint8_t> flipped(file.begin(), file.begin() + static_cast<long>(pixels));
    for (int r = 2; r >= 0; --r) {
        flipped.insert(flipped.end(), file.begin() + static_cast<long>(pixels + r * stride),
                       file.begin() + static_cast<long>(pixels + (r + 1) * stride));
    }
    auto td = DecodeBmp(flipped);
    ASSERT_TRUE(td);
    EXPECT_EQ(td->colour.bytes(), d.bytes());
}

}  // namespace
}  // namespace platform::qwikit

namespace platform::qwikit {
namespace {

// A 2 x 2 RGB PSD with one layer record of the given rectangle and channel list (id, data length) and
// `data` as the layers' channel data, followed by a raw merged picture.
std::vector<uint8_t> Psd(int right, int bottom, const std::vector<std::pair<int16_t, uint32_t>>& channels,
                         const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f;
    const auto be16 = [&](uint32_t v) {
        f.push_back(static_cast<uint8_t>(v >> 8));
        f.push_back(static_cast<uint8_t>(v));
    };
    const auto be32 = [&](uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    };
    f.insert(f.end(), {'8', 'B', 'P', 'S'});
    be16(1);
    f.insert(f.end(), 6, 0);
    be16(3);
    be32(2);
    be32(2);
    be16(8);
    be16(3);
    be32(0);
    be32(0);
    std::vector<uint8_t> layer;
    std::swap(f, layer);
    be16(1);  // one layer
    be32(0);
    be32(0);
    be32(static_cast<uint32_t>(bottom));
    be32(static_cast<uint32_t>(right));
    be16(static_cast<uint32_t>(channels.size()));
    for (const auto& [id, len] : channels) {
        be16(static_cast<uint16_t>(id));
        be32(len);
    }
    f.insert(f.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    be32(12);
    be32(0);
    be32(0);
    f.insert(f.end(), {0, 0, 0, 0});
    f.insert(f.end(), data.begin(), data.end());
    std::vector<uint8_t> info;
    std::swap(f, info);
    be32(static_cast<uint32_t>(info.size()));
    f.insert(f.end(), info.begin(), info.end());
    std::vector<uint8_t> section;
    std::swap(f, section);
    std::swap(f, layer);
    be32(static_cast<uint32_t>(section.size()));
    f.insert(f.end(), section.begin(), section.end());
    be16(0);  // raw merged picture: red, green, blue planes
    f.insert(f.end(), {10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30});
    return f;
}

TEST(Psd, LayerRecordsAreCheckedAgainstTheirData) {
    // A proper 2 x 1 layer with raw red, green and blue channels.
    const std::vector<uint8_t> raw = {0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 5, 6};
    auto ok = DecodePsdLayers(Psd(2, 1, {{0, 4}, {1, 4}, {2, 4}}, raw));
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->layers.size(), 1u);
    EXPECT_EQ(ok->layers[0].image.width(), 2);
    EXPECT_EQ(ok->layers[0].image.row(0)[3], 6);  // second pixel's blue
    EXPECT_EQ(ok->layers[0].image.row(0)[5], 2);  // and red
    EXPECT_FALSE(ok->layers[0].mask);
    // A huge rectangle with no channel data is no layer: the merged picture stands in for it.
    auto hollow = DecodePsdLayers(Psd(8000, 8000, {}, {}));
    ASSERT_TRUE(hollow);
    ASSERT_EQ(hollow->layers.size(), 1u);
    EXPECT_EQ(hollow->layers[0].image.width(), 2);
    // Channel lengths past the data, or too little data for the rectangle, refuse the file.
    EXPECT_FALSE(DecodePsdLayers(Psd(2, 1, {{0, 400}}, raw)));
    EXPECT_FALSE(DecodePsdLayers(Psd(8000, 8000, {{0, 4}}, {0, 0, 1, 2})));
    auto merged = DecodePsd(Psd(2, 1, {{0, 4}, {1, 4}, {2, 4}}, raw));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->colour.row(1)[2], 10);
}

}  // namespace
}  // namespace platform::qwikit
