// Row conversion on reading: the worked examples as a table, the layouts of one colour agreeing with
// each other at every depth, palettes, masks and the pairs not served.
#include "imaging/engine/row_convert.h"

#include <cstring>
#include <random>
#include <vector>

#include "engine_fixture.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixfileio;

using RowConvertTest = EngineTest;

// One image for the converter: the header fields, the layer rectangle and the sample planes.
// pointers holds raw addresses into planes, so the planes must not be resized or replaced once the
// constructor has run.
struct Source {
    ImageInfo info{};
    LayerDesc desc{};
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint8_t*> pointers;

    // Describes a single row by default; a test with several rows raises desc.bottom itself.
    // desc.planes counts every plane passed in, so a mask plane after the colour planes is part of
    // the count.
    Source(int32_t model, int32_t bits, int32_t width, std::vector<std::vector<uint8_t>> p, bool mask = false)
        : planes(std::move(p)) {
        info.colorModel = model;
        info.bits = bits;
        desc.right = width;
        desc.bottom = 1;
        desc.planes = static_cast<int32_t>(planes.size());
        desc.hasMask = mask;
        for (auto& plane : planes) pointers.push_back(plane.data());
    }
    // Runs the conversion and copies the answer out. A null result becomes an empty vector, which
    // is how the tests recognise a refusal, and the 0xEE filling makes bytes that were never
    // written stand out in a comparison.
    std::vector<uint8_t> To(int32_t depth, int32_t rows = 1, PixHandle palette = 0) {
        std::vector<uint8_t> out(static_cast<size_t>(desc.right) * (depth / 8) * rows, 0xEE);
        // The returned pointer may be out or the source's own rows, so the result has to be read
        // through got and not through out.
        const uint8_t* got =
            ConvertRowsToDepth(out.data(), pointers.data(), depth, palette, info, desc, rows);
        if (!got) return {};
        return std::vector<uint8_t>(got, got + out.size());
    }
};

TEST_F(RowConvertTest, WorkedExamples) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        int32_t model, bits, depth;
        std::vector<Bytes> planes;
        Bytes want;
    };
    // Wanted bytes are in blue, green, red order. Samples of 16 bits have the low byte first, so
    // {0xAB, 0x12} is 0x12AB and gives 0x12. The first ink ends in the last byte: with planes 255,
    // 128, 0 and p3 of 128 the products are 128, 64 and 0, which are stored as {0, 64, 128}.
    const Case cases[] = {
        {"red-first red", 1, 24, 24, {{255, 0, 0}}, {0, 0, 255}},
        {"blue-first red stays", 2, 24, 24, {{255, 0, 0}}, {255, 0, 0}},
        {"16-bit 0x12AB to 8", 16, 16, 8, {{0xAB, 0x12}}, {0x12}},
        {"16-bit 0x12AB to 24", 16, 16, 24, {{0xAB, 0x12}}, {0x12, 0x12, 0x12}},
        {"red-first 16-bit planes to 24",
         1,
         16,
         24,
         {{0xAB, 0x12}, {0, 0x34}, {0, 0x56}},
         {0x56, 0x34, 0x12}},
        {"grey 0x7F to 48", 16, 8, 48, {{0x7F}}, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
        {"grey 0x7F to 16", 16, 8, 16, {{0x7F}}, {0x7F, 0x7F}},
        {"blue-first red to grey", 2, 24, 8, {{0, 0, 255}}, {76}},
        {"inks all 255 are white", 4, 8, 24, {{255}, {255}, {255}, {255}}, {255, 255, 255}},
        {"p3 of 0 is black", 4, 8, 24, {{255}, {200}, {100}, {0}}, {0, 0, 0}},
        {"inks multiply by p3", 4, 8, 24, {{255}, {128}, {0}, {128}}, {0, 64, 128}},
        {"48-bit keeps the high bytes",
         2,
         48,
         24,
         {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
         {0x02, 0x04, 0x06}},
        {"32-bit skips the fourth byte", 2, 32, 24, {{1, 2, 3, 4}}, {1, 2, 3}},
        {"red-first 32-bit", 1, 32, 48, {{1, 2, 3, 4}}, {3, 3, 2, 2, 1, 1}},
        {"blue-first planes to 48", 2, 8, 48, {{9}, {8}, {7}}, {9, 9, 8, 8, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source s(c.model, c.bits, 1, c.planes);
        EXPECT_EQ(s.To(c.depth), c.want);
    }
}

TEST_F(RowConvertTest, PalettesGiveGreyColourOrIndices) {
    // The four indices cover a white entry, a red one, one past the end of the palette and entry 0
    // itself, so the last two pixels must come out alike.
    Source s(8, 8, 4, {{5, 1, 200, 0}});
    s.info.palette.count = 6;
    // Entries are blue, green, red and a fourth byte that stays 0 here, which is why red has its
    // 255 in the third place.
    const uint8_t white[4] = {255, 255, 255, 0}, red[4] = {0, 0, 255, 0}, blue[4] = {255, 0, 0, 0};
    std::memcpy(s.info.palette.entries[5], white, 4);
    std::memcpy(s.info.palette.entries[1], red, 4);
    std::memcpy(s.info.palette.entries[0], blue, 4);
    // Index 5 is white; 200 is past the count and reads as entry 0.
    EXPECT_EQ(s.To(8), (std::vector<uint8_t>{255, 76, GreyOf(255, 0, 0), GreyOf(255, 0, 0)}));
    EXPECT_EQ(s.To(24), (std::vector<uint8_t>{255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0}));
    // With a picture palette indices stay.
    EXPECT_EQ(s.To(8, 1, 7), (std::vector<uint8_t>{5, 1, 200, 0}));
    // The layer's own palette wins when its flag is set.
    s.desc.hasPalette = 1;
    s.desc.palette.count = 6;
    std::memcpy(s.desc.palette.entries[5], red, 4);
    // Pixel 0 has index 5, white in the image's palette and red in the layer's. Byte 2 is 255
    // either way; it is byte 0, falling from 255 to 0, that shows which palette was used.
    EXPECT_EQ(s.To(24)[2], 255);
    EXPECT_EQ(s.To(24)[0], 0);
}

// One random colour row in every source layout gives the same engine rows; 48 is 24 with each byte
// repeated, or the 16-bit samples themselves.
TEST_F(RowConvertTest, EveryLayoutOfOneRowAgrees) {
    std::mt19937 rng(122);
    // An odd width of 37 gives 111 bytes per 24-bit row. The rows are compared as one tightly
    // packed run, so padding a row to a multiple of four would shift the second and third rows.
    const int32_t w = 37, rows = 3, n = w * rows;
    std::vector<uint8_t> r(n), g(n), b(n), rLo(n), gLo(n), bLo(n);
    for (int32_t i = 0; i < n; ++i)
        r[i] = rng(), g[i] = rng(), b[i] = rng(), rLo[i] = rng(), gLo[i] = rng(), bLo[i] = rng();
    // Builds interleaved pixels of size bytes, taking byte k of each from the k-th plane in order.
    // The 32-bit layouts pass the noise in rLo as fourth byte, so a conversion that let it into
    // the colours would not match.
    auto interleave = [&](std::vector<const std::vector<uint8_t>*> order, int32_t size) {
        std::vector<uint8_t> out(static_cast<size_t>(n) * size);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t k = 0; k < size; ++k) out[i * size + k] = (*order[k % order.size()])[i];
        return out;
    };
    // Joins two byte planes into 16-bit samples with the low byte first, the order the worked
    // examples use.
    auto wide = [&](const std::vector<uint8_t>& lo, const std::vector<uint8_t>& hi) {
        std::vector<uint8_t> out(2 * n);
        for (int32_t i = 0; i < n; ++i) out[2 * i] = lo[i], out[2 * i + 1] = hi[i];
        return out;
    };
    const std::vector<uint8_t> bgr = interleave({&b, &g, &r}, 3);
    std::vector<uint8_t> bgr48(6 * n), bgr48Repeated(6 * n);
    // Here i counts samples, not pixels: i % 3 picks the channel and i / 3 the pixel. For i = 4
    // that is green of pixel 1, with its low byte at offset 8 and its high byte at 9.
    for (int32_t i = 0; i < 3 * n; ++i) {
        bgr48Repeated[2 * i] = bgr48Repeated[2 * i + 1] = bgr[i];
        bgr48[2 * i + 1] = bgr[i];
        bgr48[2 * i] = (i % 3 == 0 ? bLo : i % 3 == 1 ? gLo : rLo)[i / 3];
    }
    struct Layout {
        const char* name;
        int32_t model, bits;
        std::vector<std::vector<uint8_t>> planes;
        bool samples16;  // its 48-bit rows carry the low bytes
    };
    const Layout layouts[] = {
        {"red-first planes", 1, 8, {r, g, b}, false},
        {"blue-first planes", 2, 8, {b, g, r}, false},
        {"red-first 16-bit planes", 1, 16, {wide(rLo, r), wide(gLo, g), wide(bLo, b)}, true},
        {"blue-first 16-bit planes", 2, 16, {wide(bLo, b), wide(gLo, g), wide(rLo, r)}, true},
        {"red-first 24", 1, 24, {interleave({&r, &g, &b}, 3)}, false},
        {"red-first 32", 1, 32, {interleave({&r, &g, &b, &rLo}, 4)}, false},
        {"blue-first 24", 2, 24, {bgr}, false},
        {"blue-first 32", 2, 32, {interleave({&b, &g, &r, &rLo}, 4)}, false},
        {"blue-first 48", 2, 48, {bgr48}, true},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        Source s(l.model, l.bits, w, l.planes);
        // The planes hold all three rows one after the other, so the rectangle must be three rows
        // high to match the count passed to To.
        s.desc.bottom = rows;
        EXPECT_EQ(s.To(24, rows), bgr);
        EXPECT_EQ(s.To(48, rows), l.samples16 ? bgr48 : bgr48Repeated);
        const std::vector<uint8_t> grey = s.To(8, rows);
        // Of the layouts in this table only blue-first 24 converts to 8 bits; the others must
        // refuse, which To reports as an empty vector.
        if (l.model == 2 && l.bits == 24) {
            ASSERT_EQ(grey.size(), static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(grey[i], GreyOf(b[i], g[i], r[i]));
        } else {
            EXPECT_TRUE(grey.empty());
        }
    }
}

// When the source already has the wanted layout the converter hands back the source plane and
// copies nothing. A caller therefore can't count on its buffer being filled, and the second call
// shows that the buffer may even be null in this case.
TEST_F(RowConvertTest, SameLayoutBandsAreTheSourceRows) {
    std::vector<uint8_t> row(3 * 5, 9);
    Source s(2, 24, 5, {row});
    std::vector<uint8_t> out(15);
    EXPECT_EQ(ConvertRowsToDepth(out.data(), s.pointers.data(), 24, 0, s.info, s.desc, 1), s.pointers[0]);
    Source g(16, 16, 5, {std::vector<uint8_t>(10, 1)});
    EXPECT_EQ(ConvertRowsToDepth(nullptr, g.pointers.data(), 16, 0, g.info, g.desc, 1), g.pointers[0]);
}

TEST_F(RowConvertTest, PairsNotServedGiveNull) {
    const int32_t pairs[][3] = {{4, 8, 8},   {4, 8, 48}, {4, 16, 24}, {1, 24, 8},  {2, 24, 16}, {8, 8, 16},
                                {2, 12, 24}, {3, 8, 24}, {17, 8, 8},  {16, 32, 8}, {1, 48, 24}, {2, 24, 32}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]) + " to " + std::to_string(p[2]));
        // Four planes of 64 bytes are more than two pixels need at any of these depths, so a
        // refusal comes from the pair itself and not from a lack of planes or bytes.
        Source s(p[0], p[1], 2,
                 {std::vector<uint8_t>(64), std::vector<uint8_t>(64), std::vector<uint8_t>(64),
                  std::vector<uint8_t>(64)});
        EXPECT_TRUE(s.To(p[2]).empty());
        // The query has to agree with the conversion, so that a caller can ask first and rely on
        // the answer.
        EXPECT_FALSE(CanConvertRows(p[0], p[1], p[2]));
    }
    // Missing planes and empty rectangles.
    Source s(1, 8, 2, {std::vector<uint8_t>(2), std::vector<uint8_t>(2)});
    // The null goes in as a real third entry, so the converter finds a missing plane there instead
    // of reading past the end of the pointer array.
    s.pointers.push_back(nullptr);
    EXPECT_TRUE(s.To(24).empty());
    Source e(2, 24, 0, {std::vector<uint8_t>(3)});
    EXPECT_TRUE(e.To(24).empty());
}

TEST_F(RowConvertTest, MasksComeFromTheirPlaneOrTheFourthByte) {
    const int32_t w = 3;
    struct Case {
        const char* name;
        int32_t model, bits;
        std::vector<std::vector<uint8_t>> planes;
        bool mask;
        std::vector<uint8_t> want;  // empty: none
        // Whether the returned pointer is the mask plane itself and not the output buffer.
        bool inPlace;
    };
    const std::vector<uint8_t> any(12, 1);
    // The 32-bit layouts give their fourth byte with the mask flag off. The planar ones need the
    // flag and one plane beyond their colours. Indexed pixels give no mask even with the flag set.
    const Case cases[] = {
        {"red-first planes", 1, 8, {any, any, any, {7, 8, 9}}, true, {7, 8, 9}, true},
        {"16-bit planes: 8-bit mask rows",
         1,
         16,
         {any, any, any, {7, 8, 9, 0, 0, 0}},
         true,
         {7, 8, 9},
         false},
        {"blue-first 32", 2, 32, {{0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6}}, false, {4, 5, 6}, false},
        {"red-first 32", 1, 32, {{0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6}}, false, {4, 5, 6}, false},
        {"inks", 4, 8, {any, any, any, any, {1, 2, 3}}, true, {1, 2, 3}, true},
        {"grey", 16, 8, {any, {3, 2, 1}}, true, {3, 2, 1}, true},
        {"grey 16", 16, 16, {any, {3, 2, 1, 0, 0, 0}}, true, {3, 2, 1}, false},
        {"no mask flag", 16, 8, {any, {3, 2, 1}}, false, {}, false},
        {"blue-first 24", 2, 24, {any}, false, {}, false},
        {"indexed", 8, 8, {any}, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source s(c.model, c.bits, w, c.planes, c.mask);
        std::vector<uint8_t> out(w, 0xEE);
        const uint8_t* got = ExtractMaskRows(out.data(), s.pointers.data(), s.info, s.desc, 1);
        if (c.want.empty()) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(got, got + w), c.want);
        // The mask is the last plane wherever there is one. For the 32-bit layouts the last plane
        // is the pixels, so equality there would mean that nothing had been extracted.
        EXPECT_EQ(got == s.pointers.back(), c.inPlace);
    }
}

}  // namespace
}  // namespace imaging::engine::testing
