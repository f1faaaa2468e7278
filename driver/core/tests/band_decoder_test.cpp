// Tests of the compressed-stream decoder: tables, hand-made bands, a plain reference, damage, round trips.
#include "driver/core/band_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "band_stream_writer.h"
#include "driver/core/band_decoder_tables.h"
#include "platform/camera/band_encoder.h"
#include "platform/camera/band_payload_encoder.h"
#include "platform/camera/camera_frame.h"
#include "platform/camera/camera_tables.h"
#include "platform/camera/mode_command.h"
#include "platform/camera/packetizer.h"
#include "platform/camera/picture.h"
#include "platform/camera/scaler.h"
#include "platform/camera/still_image.h"
#include "reference_band_decoder.h"

namespace driver::core {
namespace {

using bandtest::BandWriter;

// The hand-made, escape and damage tests loop over this list. The two random-stream tests name
// Scalar and Sse2 themselves, so an entry added here does not reach them.
constexpr DecoderVariant kVariants[] = {DecoderVariant::Scalar, DecoderVariant::Sse2};

// Gives the DC width that goes to the reference decoder. It is worked out here and not read from
// the context, so a wrong dcBits in the driver's tables shows up as a mismatch.
int DcBitsOf(int compressionType) {
    return compressionType == 2 ? 8 : (compressionType == 1 ? 7 : 6);
}

// Does not check `ready`: the table test passes the indexes 8 and -1 on purpose and looks at the
// flag itself.
std::unique_ptr<DecoderContext> MakeContext(int compressionType, int tableIndex, DecoderVariant variant) {
    auto ctx = std::make_unique<DecoderContext>();
    BuildDecoderTables(*ctx, compressionType, tableIndex, variant);
    return ctx;
}

// A picture block of exactly the decoded size, so that ASan sees any write past it.
struct Frame {
    int w, h;
    std::vector<BYTE> bytes;
    // The fill value makes bytes the decoder leaves alone recognisable, and two frames with the
    // same fill stay equal where nothing was decoded. A 16 x 4 frame takes 64 + 16 + 16 = 96
    // bytes.
    Frame(int width, int height, BYTE fill = 0x5A)
        : w(width), h(height), bytes(static_cast<size_t>(width) * height * 3 / 2, fill) {}
    BYTE y(int x, int row) const { return bytes[row * w + x]; }
    // Chroma rows are w / 2 bytes long. For 16 x 4 the V plane starts at byte 64 and the U plane
    // at 64 * 5 / 4 = 80.
    BYTE first(int x, int row) const { return bytes[w * h + row * (w / 2) + x]; }           // V
    BYTE second(int x, int row) const { return bytes[w * h * 5 / 4 + row * (w / 2) + x]; }  // U
};

// Every plane flipped left-right.
std::vector<BYTE> Mirrored(const Frame& f) {
    std::vector<BYTE> out(f.bytes.size());
    // Reads from the frame and writes to the copy, so no pixel is overwritten before it is read.
    // Row order stays as it is.
    auto flip = [&](size_t offset, int width, int rows) {
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x)
                out[offset + r * width + x] = f.bytes[offset + r * width + (width - 1 - x)];
    };
    flip(0, f.w, f.h);
    flip(static_cast<size_t>(f.w) * f.h, f.w / 2, f.h / 2);
    flip(static_cast<size_t>(f.w) * f.h * 5 / 4, f.w / 2, f.h / 2);
    return out;
}

// A band covers 4 luma rows and 2 chroma rows. Two chroma rows of w / 2 bytes make w bytes, hence
// the chroma step of band * w: at width 16, band 1 starts 64 bytes into Y and 16 bytes into each
// chroma plane.
BandPlanes PlanesOf(Frame& f, int band = 0) {
    BYTE* y = f.bytes.data();
    return {y + band * 4 * f.w, y + f.w * f.h + band * f.w, y + f.w * f.h * 5 / 4 + band * f.w, f.w, 2};
}

// A band size in bits whose band occupies exactly `bytes` bytes.
uint32_t BandBitsOf(size_t bytes) {
    // 64 bytes give (32 - 1) * 16 = 496 bits. The size must be at least 2, or the unsigned
    // subtraction wraps.
    return static_cast<uint32_t>((bytes / 2 - 1) * 16);
}

TEST(BandDecoderTables, ConstantTablesFollowTheirFormulas) {
    // The expected levels are index * 31684 / 32768 rounded to nearest: 128 gives 123.77, so 124.
    // A coded block with the same DC and no coefficients truncates instead and gives 123, so the
    // two paths must not be merged.
    const int flatIndex[] = {0, 1, 63, 64, 127, 128, 255};
    const int flatValue[] = {0, 1, 61, 62, 123, 124, 247};
    for (int j = 0; j < 7; ++j) EXPECT_EQ(FlatLevel(flatIndex[j], 8), flatValue[j] * 0x01010101u);
    EXPECT_EQ(DcStartTable[255], 255 * 31684);
    // Rows are levels biased by 128: row 0 stands for -128 and row 255 for +127. The factors are
    // products of three basis numbers: 178 * 178 = 31684, 237 * 237 = 56169 and 98 * 98 = 9604.
    EXPECT_EQ(TransformTable[0][6], -128 * 56169);
    EXPECT_EQ(TransformTable[255][11], 127 * -9604);
    EXPECT_EQ(SignMagnitudeTable[0][255], 0);
    // The first index is the width in bits and the sign sits just above the magnitude: 0x0D is
    // binary 1101, magnitude 101 = 5 with the sign bit set, so -5. With width 0 there is no
    // magnitude and the result is 0.
    EXPECT_EQ(SignMagnitudeTable[3][0x0D], -5);
    EXPECT_EQ(SignMagnitudeTable[7][0x7F], 127);
    // Every 6-bit pattern starts exactly one code; "110011" is run 2, level -2.
    const CodeEntry e = CodeTable[0b110011];  // first bit read in bit 0: 1,1,0,0,1,1
    EXPECT_EQ(e.kind, CodeKind::Level);
    EXPECT_EQ(e.length, 6);
    EXPECT_EQ(e.run, 2);
    // Column 5 is level -2. This fits the level tables checked in the next test, where column 0 is
    // +1, column 1 is +2 and column 7 is -4.
    EXPECT_EQ(e.column, 5);
    EXPECT_EQ(CodeTable[0b000111].kind, CodeKind::Escape);  // read as 1,1,1
    EXPECT_EQ(CodeTable[0b111100].kind, CodeKind::EndOfBlock);
    // ScanTable agrees with the plain basis products for every pixel of every position.
    for (int p = 1; p < 16; ++p)
        for (int o = 0; o < 16; ++o)
            EXPECT_EQ(kTransformProducts[ScanTable[p][o]], reference::Weight(p, o / 4, o % 4))
                << p << " " << o;
}

TEST(BandDecoderTables, ModeTablesFromWidths) {
    auto ctx = MakeContext(2, 3, DecoderVariant::Scalar);
    ASSERT_TRUE(ctx->ready);
    EXPECT_EQ(ctx->dcBits, 8);
    EXPECT_EQ(ctx->dcMask, 255);
    // The shift drops by one with each DC bit dropped (15 for 8 bits, 14 for 7), which keeps the
    // brightness range nearly the same: 255 * 31684 >> 15 is 246 and 127 * 31684 >> 14 is 245.
    EXPECT_EQ(ctx->outputShift, 15);
    auto ctx1 = MakeContext(1, 3, DecoderVariant::Scalar);
    EXPECT_EQ(ctx1->dcBits, 7);
    EXPECT_EQ(ctx1->dcMask, 127);
    EXPECT_EQ(ctx1->outputShift, 14);
    EXPECT_EQ(MakeContext(0, 3, DecoderVariant::Scalar)->dcBits, 6);
    // Table indexes run from 0 to 7. One outside leaves `ready` false, and DecodeFrame is expected
    // to refuse a context that is not ready.
    EXPECT_FALSE(MakeContext(2, 8, DecoderVariant::Scalar)->ready);
    EXPECT_FALSE(MakeContext(2, -1, DecoderVariant::Scalar)->ready);

    // Table 3, luma set 14, class 7 is 0x24B77: shifts 4 at positions 1..5, 5 at 6..12, 6 at 13..14, 7 at 15.
    const int cls = 14 * 8 + 7;
    // Levels are stored with the same bias of 128 as the rows of TransformTable, so +16 is kept as
    // 144 and -128 as 0.
    EXPECT_EQ(ctx->lumaLevels[cls][0][1], 128 + 16);      // +1 << 4
    EXPECT_EQ(ctx->lumaLevels[cls][7][6], 128 - 4 * 32);  // -4 << 5
    EXPECT_EQ(ctx->lumaLevels[cls][1][13], 0);            // +2 << 6 wraps to -128
    // The width of an escape is the class minus the shift at that position: 7 - 7 = 0 at position
    // 15 and 7 - 4 = 3 at position 1.
    EXPECT_EQ(ctx->lumaEscape[cls][15].width, 0);
    EXPECT_EQ(ctx->lumaEscape[cls][15].shift, 7);
    EXPECT_EQ(ctx->lumaEscape[cls][1].width, 3);
    // Legal widths end at 7, so 8 marks the position as damage. The escape at position 0 in
    // DamagedBandsAreCutOff relies on this.
    EXPECT_EQ(ctx->lumaEscape[cls][0].width, 8);  // position 0: never a legal escape
    EXPECT_EQ(ctx->lumaEscape[cls][0].shift, 1);
}

// One band of width 16 by hand: 4 luma blocks, then the second and the first chroma plane.
TEST(BandDecoder, HandMadeBandOfWidth16) {
    for (DecoderVariant variant : kVariants) {
        auto ctx = MakeContext(2, 3, variant);
        std::vector<BYTE> band(64, 0);
        BandWriter out(band);
        out.header(0, 0xA7);  // the low byte is ignored
        out.flat(255, 8);     // flat: 247 everywhere
        out.coded(128, 8, 2);
        out.endOfBlock();  // coded without coefficients: 128 * 31684 >> 15 = 123
        out.coded(100, 8, 7);
        out.code("100");  // run 1: position 1, +1 << v
        out.endOfBlock();
        out.flat(10, 8);
        // The stream carries the U block before the V block, although V comes first in the picture
        // buffer. Two different levels are used so that swapped planes would fail.
        out.flat(64, 8);   // chroma block 0: second plane
        out.flat(127, 8);  // chroma block 1: first plane
        ASSERT_LE(out.pos() + 14, band.size() * 8);

        Frame f(16, 4);
        ASSERT_EQ(DecodeBand(*ctx, band, PlanesOf(f)), BandResult::Complete);
        std::vector<uint8_t> ref;
        // The reference takes the band size in bits, so it is derived from the 64-byte buffer:
        // 496.
        const reference::Format rf{8, 3, 16, 4, BandBitsOf(band.size())};
        ASSERT_TRUE(reference::DecodeFrame(rf, band, ref));
        for (int row = 0; row < 4; ++row) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(f.y(x, row), 247);
                EXPECT_EQ(f.y(4 + x, row), 123);
                EXPECT_EQ(f.y(12 + x, row), 10);
            }
        }
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 8; ++x) {
                // One chroma block holds 16 samples, which fill 8 columns by 2 rows of its plane
                // at this width.
                EXPECT_EQ(f.second(x, row), 62);
                EXPECT_EQ(f.first(x, row), 123);
            }
        // Block 2: +1 at position 1 (shift 1 in class 7 of set 0) adds 2 x [ab, ac, -ac, -ab] to each row.
        for (int row = 0; row < 4; ++row) {
            // Here 42186 is 178 * 237 and 17444 is 178 * 98. With DC 100 and level 2 the four
            // columns come out as 99, 97, 95 and 94. The sum is shifted once at the end; shifting
            // the terms separately could change the rounding.
            EXPECT_EQ(f.y(8, row), (100 * 31684 + 2 * 42186) >> 15);
            EXPECT_EQ(f.y(9, row), (100 * 31684 + 2 * 17444) >> 15);
            EXPECT_EQ(f.y(10, row), (100 * 31684 - 2 * 17444) >> 15);
            EXPECT_EQ(f.y(11, row), (100 * 31684 - 2 * 42186) >> 15);
        }
        EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()), ref);
    }
}

TEST(BandDecoder, EscapesWrapAndConsumeTheirWidth) {
    for (DecoderVariant variant : kVariants) {
        auto ctx = MakeContext(2, 3, variant);
        std::vector<BYTE> band(64, 0);
        BandWriter out(band);
        // Selects set 14, so that class 7 uses the shifts checked in ModeTablesFromWidths.
        out.header(14);
        // Class 7 of set 14: position 15 has width 0. An escape with q = 14 goes 0 -> 15 and gives 0
        // with 8 bits; the next escape (q = 1) wraps 15 -> 1 and carries -5 << 4.
        out.coded(40, 8, 7);
        // The position moves by q + 1 modulo 16: 0 + 14 + 1 = 15, then 15 + 1 + 1 = 17, which is
        // 1. If the zero-width escape consumed the wrong number of bits, the second escape and the
        // flat blocks after it would be misread.
        out.escape(14, 0, 0, false);
        out.escape(1, 5, 3, true);
        out.endOfBlock();
        // Five flat blocks complete the band: three more luma blocks and two chroma blocks.
        for (int b = 0; b < 5; ++b) out.flat(200, 8);

        Frame f(16, 4);
        ASSERT_EQ(DecodeBand(*ctx, band, PlanesOf(f)), BandResult::Complete);
        std::vector<uint8_t> ref;
        ASSERT_TRUE(reference::DecodeFrame({8, 3, 16, 4, BandBitsOf(band.size())}, band, ref));
        EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()), ref);
        // -80 at (1, 0): column products [ab, ac, -ac, -ab] scaled; the leftmost column is darkest.
        const int dc = 40 * 31684;
        // The sum is 1267360 - 3374880, which is negative, so the decoder has to clamp to 0. On
        // the bright side 4642240 >> 15 gives 141.
        EXPECT_EQ(f.y(0, 0), std::max(0, (dc - 80 * 42186) >> 15));
        EXPECT_EQ(f.y(3, 2), (dc + 80 * 42186) >> 15);
        EXPECT_EQ(f.y(4, 0), FlatLevel(200, 8) & 0xFF);  // the following blocks were read in step
    }
}

struct StreamCase {
    int compressionType;
    int tableIndex;
    int width;
    int height;
    uint32_t bandBits;
};

// Random legal streams: the driver's decoder and the plain reference agree on every byte, in both
// variants, and the mirrored decoders write the mirror.
TEST(BandDecoder, MatchesPlainReferenceOnRandomLegalStreams) {
    // Together the rows use all three compression types and all eight table indexes, with widths
    // from 16 to 640.
    const StreamCase cases[] = {
        {2, 0, 16, 8, 400},   {2, 3, 32, 12, 900},   {1, 1, 48, 8, 1500},  {0, 2, 64, 4, 2200},
        {2, 4, 160, 8, 5111}, {1, 5, 160, 12, 2400}, {2, 6, 320, 8, 5033}, {2, 7, 640, 4, 9000},
        {1, 0, 640, 8, 2516}, {2, 3, 80, 8, 330},  // 80 wide in 330 bits: mostly flat blocks
    };
    // The fixed seed makes a failure repeatable. All rows draw from this one generator, so adding
    // or moving a row changes the streams of the rows after it.
    std::mt19937 rng(20240611);
    int frames = 0;
    for (const StreamCase& c : cases) {
        const int dcBits = DcBitsOf(c.compressionType);
        const reference::Format rf{dcBits, c.tableIndex, c.width, c.height, c.bandBits};
        // The last field says the stream is compressed; DecodeFrame refuses the format when it is
        // false.
        const BandFrameFormat format{c.width, c.height, c.bandBits, true};
        auto scalar = MakeContext(c.compressionType, c.tableIndex, DecoderVariant::Scalar);
        auto simd = MakeContext(c.compressionType, c.tableIndex, DecoderVariant::Sse2);
        for (int round = 0; round < 12; ++round, ++frames) {
            // The last two arguments change with the round, from 4 to 37 and from 0 to 37, so that
            // the twelve rounds of a row do not all draw the same mix of blocks.
            const std::vector<uint8_t> payload =
                bandtest::RandomLegalPayload(rf, rng, 4 + round * 3, round * 7 % 40);
            ASSERT_FALSE(payload.empty());
            std::vector<uint8_t> ref;
            // The reference must accept the stream first; otherwise a mismatch would say nothing
            // about the driver's decoder.
            ASSERT_TRUE(reference::DecodeFrame(rf, payload, ref));
            // Borrowed pointers: `scalar` and `simd` own the contexts and outlive the loop.
            for (const auto* ctx : {scalar.get(), simd.get()}) {
                Frame plain(c.width, c.height), mirrored(c.width, c.height);
                DecodeStats stats;
                ASSERT_TRUE(DecodeFrame(*ctx, format, payload, plain.bytes, false, &stats));
                ASSERT_TRUE(DecodeFrame(*ctx, format, payload, mirrored.bytes, true, &stats));
                EXPECT_EQ(stats.damagedBands, 0u);
                ASSERT_EQ(std::vector<uint8_t>(plain.bytes.begin(), plain.bytes.end()), ref)
                    << "width " << c.width << " table " << c.tableIndex << " round " << round
                    << (ctx == simd.get() ? " sse2" : " scalar");
                // `plain` has already been matched to the reference, so this ties the mirrored
                // output to the reference as well.
                ASSERT_EQ(mirrored.bytes, Mirrored(plain));
            }
        }
    }
    // Ten rows of twelve rounds. The number has to change along with the table or the round count.
    EXPECT_EQ(frames, 120);
}

// Arbitrary bytes: whatever they decode to, both variants agree on every byte and on the outcome,
// and nothing outside the picture is touched (the picture buffers are exact-size heap blocks).
TEST(BandDecoder, VariantsAgreeOnArbitraryBytes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        // Widths are multiples of 16 up to 128 and heights multiples of 4 up to 12, so DecodeFrame
        // does not turn the picture away for its size and the bytes do reach the band decoders.
        const int width = 16 * (1 + static_cast<int>(rng() % 8));
        const int height = 4 * (1 + static_cast<int>(rng() % 3));
        const uint32_t bandBits = 16 + rng() % 3000;
        // The length runs from 0 to 7 bytes more than the whole picture needs, so empty, cut-off,
        // exact and overlong payloads can all occur.
        std::vector<uint8_t> payload(rng() % (BandByteCount(bandBits) * (height / 4) + 8));
        // Three kinds of content: random bytes, all ones (three ones in a row are the escape
        // code), and random bytes with bits 2 and 5 forced on.
        const int style = round % 3;
        for (auto& b : payload)
            b = style == 0 ? static_cast<uint8_t>(rng())
                           : (style == 1 ? 0xFF : static_cast<uint8_t>(rng() | 0x24));
        const int type = static_cast<int>(rng() % 3), table = static_cast<int>(rng() % 8);
        auto scalar = MakeContext(type, table, DecoderVariant::Scalar);
        auto simd = MakeContext(type, table, DecoderVariant::Sse2);
        for (bool mirror : {false, true}) {
            // Both frames start with the same fill, so blocks that neither variant writes compare
            // equal, and a block written by just one of them shows up.
            Frame a(width, height), b(width, height);
            DecodeStats sa, sb;
            const bool ra =
                DecodeFrame(*scalar, {width, height, bandBits, true}, payload, a.bytes, mirror, &sa);
            const bool rb =
                DecodeFrame(*simd, {width, height, bandBits, true}, payload, b.bytes, mirror, &sb);
            EXPECT_EQ(ra, rb);
            EXPECT_EQ(sa.damagedBands, sb.damagedBands);
            EXPECT_EQ(sa.missingBands, sb.missingBands);
            ASSERT_EQ(a.bytes, b.bytes) << "round " << round;
        }
    }
}

// Damaged bands stop where the damage is; the blocks before it and the bands after it are decoded.
TEST(BandDecoder, DamagedBandsAreCutOff) {
    enum class Damage { NoEndOfBlock, EscapeShiftAboveClass, EscapeToPositionZero };
    struct DamageCase {
        const char* name;
        Damage damage;
    };
    const DamageCase cases[] = {{"runs past the band", Damage::NoEndOfBlock},
                                {"escape width below 0", Damage::EscapeShiftAboveClass},
                                {"escape at position 0", Damage::EscapeToPositionZero}};
    for (DecoderVariant variant : kVariants) {
        for (const DamageCase& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh context for each case, because the shift case below patches its table and
            // must not affect the others.
            auto ctx = MakeContext(2, 3, variant);
            const uint32_t bandBits = 240;
            const size_t bandBytes = BandByteCount(bandBits);
            std::vector<BYTE> payload(bandBytes * 2, 0);
            {
                // Each writer gets the bytes of its own band, so the first band can be filled to
                // its end without spilling into the second.
                BandWriter out(std::span<BYTE>(payload).subspan(0, bandBytes));
                out.header(14);
                out.flat(100, 8);  // written before the damage
                if (c.damage == Damage::NoEndOfBlock) {
                    // Codes are added until fewer than 3 bits remain, so the band ends while the
                    // block is still open.
                    out.coded(100, 8, 7);
                    while (out.pos() + 3 <= bandBytes * 8) out.code("100");
                } else if (c.damage == Damage::EscapeShiftAboveClass) {
                    // The camera's tables never shift more than the class; a table that did would
                    // give a negative width, which BuildDecoderTables stores as a byte above 7.
                    ctx->lumaEscape[14 * 8 + 2][15].width = static_cast<BYTE>((2 - 3) & 255);
                    // Class 2 of set 14 is table row 114, the one patched above. The escape with q
                    // = 14 lands on position 15, where the width is now 255.
                    out.coded(100, 8, 2);
                    out.escape(14, 0, 0, false);  // position 15
                } else {
                    out.coded(100, 8, 7);
                    out.escape(15, 0, 0, false);  // 0 + 15 + 1 wraps to position 0
                }
                // The escape cases get a proper end of block, so that the bad escape is what stops
                // the band and not a missing terminator.
                if (c.damage != Damage::NoEndOfBlock) out.endOfBlock();
            }
            {
                BandWriter out(std::span<BYTE>(payload).subspan(bandBytes, bandBytes));
                out.header(0);
                // Six flat blocks are a whole band at width 16: four luma and two chroma.
                for (int b = 0; b < 6; ++b) out.flat(50, 8);
            }
            // The fill 0x11 is 17, while the flat blocks decode to 97 and 48, so an unwritten
            // block cannot be mistaken for a decoded one.
            Frame f(16, 8, 0x11);
            DecodeStats stats;
            const bool whole = DecodeFrame(*ctx, {16, 8, bandBits, true}, payload, f.bytes, false, &stats);
            EXPECT_FALSE(whole);
            EXPECT_EQ(stats.damagedBands, 1u);
            EXPECT_EQ(f.y(0, 0), FlatLevel(100, 8) & 0xFF);  // before the damage
            EXPECT_EQ(f.y(4, 0), 0x11);                      // the damaged block is not written
            EXPECT_EQ(f.y(0, 4), FlatLevel(50, 8) & 0xFF);   // the next band is decoded
            // Chroma row 2 is the first one of the second band, since a band has two chroma rows.
            EXPECT_EQ(f.second(0, 2), FlatLevel(50, 8) & 0xFF);
        }
    }
}

TEST(DecodeFrame, RefusesWhatItCannotDecode) {
    auto ctx = MakeContext(2, 3, DecoderVariant::Sse2);
    // Left as constructed: BuildDecoderTables is never called on it.
    DecoderContext unbuilt;
    const std::vector<BYTE> payload(4096, 0);
    struct Case {
        const char* name;
        const DecoderContext* ctx;
        BandFrameFormat format;
        size_t pictureBytes;
        bool result;
    };
    // Picture sizes are width * height * 3 / 2, so 95 is one byte short of the 96 that 16 x 4
    // needs. Height 0 counts as success with nothing to write, and zero-filled bands are a legal
    // stream.
    const Case cases[] = {
        {"raw mode", ctx.get(), {16, 4, 200, false}, 96, false},
        {"tables not built", &unbuilt, {16, 4, 200, true}, 96, false},
        {"height 0", ctx.get(), {16, 0, 200, true}, 0, true},
        {"width not a multiple of 16", ctx.get(), {8, 4, 200, true}, 48, false},
        {"height not a multiple of 4", ctx.get(), {16, 6, 200, true}, 144, false},
        {"picture too small", ctx.get(), {16, 4, 200, true}, 95, false},
        {"all zero bands", ctx.get(), {16, 4, 200, true}, 96, true},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> picture(c.pictureBytes, 0x77);
        EXPECT_EQ(DecodeFrame(*c.ctx, c.format, payload, picture, false), c.result) << c.name;
        // A refusal has to come before the first write, so the fill must still be there in full.
        if (!c.result) {
            for (BYTE b : picture) ASSERT_EQ(b, 0x77) << c.name << ": written although refused";
        }
    }
}

TEST(DecodeFrame, ShortPayloadLeavesTheMissingBands) {
    auto ctx = MakeContext(2, 3, DecoderVariant::Sse2);
    std::mt19937 rng(3);
    const reference::Format rf{8, 3, 32, 16, 700};
    const std::vector<uint8_t> payload = bandtest::RandomLegalPayload(rf, rng);
    std::vector<uint8_t> ref;
    ASSERT_TRUE(reference::DecodeFrame(rf, payload, ref));
    const size_t bandBytes = BandByteCount(rf.bandBits);
    Frame f(32, 16, 0x33);
    DecodeStats stats;
    // Two whole bands and the first 10 bytes of the third.
    EXPECT_FALSE(DecodeFrame(*ctx, {32, 16, rf.bandBits, true}, std::span(payload).first(2 * bandBytes + 10),
                             f.bytes, false, &stats));
    // The picture has four bands. The third is there in part and counts as damaged; the fourth has
    // no bytes at all and counts as missing.
    EXPECT_EQ(stats.missingBands, 1u);
    EXPECT_EQ(stats.damagedBands, 1u);
    // Rows 0 to 7 are the two whole bands. The third is not compared, because how many of its
    // blocks fit in 10 bytes depends on the random stream. Row 15 belongs to the missing band and
    // keeps the fill.
    for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(f.y(x, row), ref[row * 32 + x]);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(f.y(x, 15), 0x33);
}

// --- Round trips through the camera's encoder ---

using platform::camera::BandEncoder;
using platform::camera::BandEncoderMode;
using platform::camera::EncodeResult;
using platform::camera::Picture;

Picture LoadPicture(const std::string& name) {
    Picture p;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. After a failure the caller goes on with whatever `p`
    // holds.
    EXPECT_EQ(platform::camera::LoadStillImage(std::string(KV_TEST_DATA) + "/" + name, p),
              platform::camera::ImageStatus::Ok)
        << name;
    return p;
}

// Holds pointers into the picture, which must outlive the view. The planes go in as Y, U, V here,
// unlike the decoder's order.
platform::camera::PictureView420 ViewOf(const Picture& p) {
    return {p.y.data(), p.u.data(), p.v.data(), p.width, p.height, p.width, p.chromaWidth()};
}

// The decoder's plane order: Y, V, U.
std::vector<BYTE> DecoderLayout(const Picture& p) {
    std::vector<BYTE> out(p.y);
    out.insert(out.end(), p.v.begin(), p.v.end());
    out.insert(out.end(), p.u.begin(), p.u.end());
    return out;
}

// `b` must be at least as long as `a`. For scale, a mean squared error of 65.025 gives exactly 30
// dB.
double Psnr(std::span<const BYTE> a, std::span<const BYTE> b) {
    double sse = 0;
    for (size_t i = 0; i < a.size(); ++i) sse += (a[i] - b[i]) * static_cast<double>(a[i] - b[i]);
    // Identical pictures would divide by zero, so they get a fixed high value that passes the
    // thresholds used below.
    if (sse == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / sse);
}

struct RoundTrip {
    std::vector<BYTE> decoded;
    std::vector<BYTE> predicted;  // the encoder's own picture of what the decoder makes
    DecodeStats stats;
    BandEncoder::FrameStats encoder;
    bool whole = false;
};

// Encodes one picture, has the encoder write its prediction through the sink, and decodes the
// payload with the Sse2 variant. Both results use the decoder's plane order, so tests can compare
// them byte by byte. A mirrored decode does not match `predicted`, which stays unmirrored.
RoundTrip EncodeAndDecode(const Picture& pic, const BandEncoderMode& mode, int firstRank, int lastRank,
                          bool mirror = false) {
    RoundTrip rt;
    BandEncoder encoder;
    EXPECT_EQ(encoder.configure(mode), EncodeResult::Ok);
    encoder.setRankRange(firstRank, lastRank);
    // The payload size comes from the configured mode, so configure has to run first.
    std::vector<uint8_t> payload(encoder.payloadBytes());
    Picture predicted;
    predicted.resize(pic.width, pic.height);
    const platform::camera::PictureSink420 sink{predicted.y.data(), predicted.u.data(), predicted.v.data(),
                                                predicted.width, predicted.chromaWidth()};
    EXPECT_EQ(encoder.encodeFrame(ViewOf(pic), payload, &sink), EncodeResult::Ok);
    rt.encoder = encoder.lastFrame();
    rt.predicted = DecoderLayout(predicted);
    auto ctx = MakeContext(mode.compressionType, mode.tableIndex, DecoderVariant::Sse2);
    rt.decoded.assign(rt.predicted.size(), 0);
    rt.whole = DecodeFrame(*ctx, {mode.width, mode.height, mode.bandBits, true}, payload, rt.decoded, mirror,
                           &rt.stats);
    return rt;
}

// Every compressed mode of the camera's table: the payload decodes whole, to exactly the picture the
// encoder meant, with every band inside its budget.
TEST(BandRoundTrip, EveryCameraModeDecodesToWhatTheEncoderMeant) {
    const Picture coffee = LoadPicture("band_coffee_640x480.jpg");
    const Picture astronaut = LoadPicture("band_astronaut_320x240.jpg");
    ASSERT_EQ(coffee.width, 640);
    ASSERT_EQ(astronaut.width, 320);
    Picture small;
    platform::camera::ScalePicture(astronaut, 160, 120, small);
    struct Seen {
        uint32_t bandBits;
        int type, table, width;
    };
    std::vector<Seen> seen;
    int modes = 0;
    // Alternates are counted from 1, groups and rates from 0, as ModeRowIndex takes them.
    for (int a = 1; a <= platform::camera::kAlternateCount; ++a)
        for (int g = 0; g < platform::camera::kSizeGroupCount; ++g)
            for (int r = 0; r < platform::camera::kRateIndexCount; ++r) {
                const auto& row = platform::camera::CameraModeTable[platform::camera::ModeRowIndex(a, g, r)];
                if (!row.supported || !row.compressed) continue;
                // The size group picks the picture: 640 x 480 for group 0, 320 x 240 for groups 1
                // and 2, and 160 x 120 for the rest.
                const Picture& pic = g == 0 ? coffee : (g <= 2 ? astronaut : small);
                bool dup = false;
                // Rows that agree in band size, type, table and width would repeat the same encode
                // and decode, so one of them is enough.
                for (const Seen& s : seen)
                    dup |= s.bandBits == row.bandBits && s.type == row.compressionType &&
                           s.table == row.tableIndex && s.width == pic.width;
                if (dup) continue;
                seen.push_back({row.bandBits, row.compressionType, row.tableIndex, pic.width});
                const BandEncoderMode mode{pic.width, pic.height, row.bandBits, row.compressionType,
                                           row.tableIndex};
                const RoundTrip rt = EncodeAndDecode(pic, mode, 0, 15);
                SCOPED_TRACE(testing::Message() << "alternate " << a << " group " << g << " rate " << r);
                EXPECT_TRUE(rt.whole);
                EXPECT_EQ(rt.stats.damagedBands, 0u);
                ASSERT_EQ(rt.decoded, rt.predicted);
                // Compares the frame's total with bands * bandBits, widened to 64 bits before
                // multiplying.
                EXPECT_LE(rt.encoder.streamBits, uint64_t{rt.encoder.bands} * row.bandBits);
                const double psnr = Psnr(rt.decoded, DecoderLayout(pic));
                // Up to 10:1 the real pictures keep 30 dB; the tightest rows (up to 14:1) still 25.
                EXPECT_GT(psnr, row.ratio <= 10 ? 30.0 : 25.0) << "ratio " << row.ratio;
                ++modes;
            }
    // Guards against a pass with nothing tested, should the filters above skip nearly every row.
    EXPECT_GT(modes, 5);
}

// With room for the finer quantiser sets, real pictures come back at 30 dB or better, and a panned
// clip does so frame after frame.
TEST(BandRoundTrip, FineSetsReachThirtyDecibels) {
    const Picture coffee = LoadPicture("band_coffee_640x480.jpg");
    const Picture astronaut = LoadPicture("band_astronaut_320x240.jpg");
    for (const Picture* pic : {&coffee, &astronaut}) {
        for (int type : {1, 2}) {
            // A band holds 4 luma rows and 2 rows of each chroma plane, 6 * width bytes or 48 *
            // width bits. A budget of 24 * width is therefore 2:1, for example 15360 bits at width
            // 640.
            const BandEncoderMode mode{pic->width, pic->height, static_cast<uint32_t>(pic->width * 24),
                                       static_cast<uint8_t>(type), 3};
            // Ranks 0 to 4 keep the encoder to the finer sets; the budget must be wide enough that
            // no band has to be squeezed.
            const RoundTrip rt = EncodeAndDecode(*pic, mode, 0, 4);
            EXPECT_TRUE(rt.whole);
            EXPECT_EQ(rt.decoded, rt.predicted);
            EXPECT_EQ(rt.encoder.squeezedBands, 0u);
            const std::vector<BYTE> source = DecoderLayout(*pic);
            // Luma comes first in both buffers. It is measured separately so that good chroma
            // cannot hide poor luma in the overall figure.
            const size_t lumaBytes = pic->y.size();
            const double luma =
                Psnr(std::span(rt.decoded).first(lumaBytes), std::span(source).first(lumaBytes));
            const double all = Psnr(rt.decoded, source);
            EXPECT_GE(luma, 30.0) << pic->width << " type " << type;
            EXPECT_GE(all, 30.0) << pic->width << " type " << type;
        }
    }
    // The clip: a 320 x 240 window panning across the larger picture.
    const BandEncoderMode mode{320, 240, 320 * 24, 2, 3};
    for (int frame = 0; frame < 6; ++frame) {
        Picture window;
        window.resize(320, 240);
        // The last window starts at (240, 160) and ends at 560 x 400, inside the 640 x 480
        // picture. Both steps are even, so the halved chroma offsets are exact. An eighth frame
        // would run past the right edge.
        const int x0 = frame * 48, y0 = frame * 32;
        for (int row = 0; row < 240; ++row)
            for (int x = 0; x < 320; ++x) window.y[row * 320 + x] = coffee.y[(y0 + row) * 640 + x0 + x];
        for (int row = 0; row < 120; ++row)
            for (int x = 0; x < 160; ++x) {
                window.u[row * 160 + x] = coffee.u[(y0 / 2 + row) * 320 + x0 / 2 + x];
                window.v[row * 160 + x] = coffee.v[(y0 / 2 + row) * 320 + x0 / 2 + x];
            }
        const RoundTrip rt = EncodeAndDecode(window, mode, 0, 4);
        EXPECT_TRUE(rt.whole);
        EXPECT_GE(Psnr(rt.decoded, DecoderLayout(window)), 30.0) << "frame " << frame;
    }
}

TEST(BandRoundTrip, MirroredDecodeIsTheMirrorOfThePlainOne) {
    const Picture coffee = LoadPicture("band_coffee_640x480.jpg");
    const BandEncoderMode mode{640, 480, 2516, 1, 6};  // the camera's 640 x 480 row at alternate 1
    const RoundTrip plain = EncodeAndDecode(coffee, mode, 0, 15, false);
    const RoundTrip mirrored = EncodeAndDecode(coffee, mode, 0, 15, true);
    // Used for its plane geometry alone: its bytes are replaced by the decoded picture, which has
    // the same size and plane order.
    Frame f(640, 480);
    f.bytes = plain.decoded;
    EXPECT_EQ(mirrored.decoded, Mirrored(f));
}

// The camera's own road: mode command, payload encoder, frame header and trailer, packets of the
// mode's length; the packets put back together give a payload that decodes to what the encoder meant.
TEST(BandRoundTrip, CameraFramesThroughPacketsDecode) {
    const Picture coffee = LoadPicture("band_coffee_640x480.jpg");
    const Picture astronaut = LoadPicture("band_astronaut_320x240.jpg");
    struct Row {
        int alternate, group, rate, sizeIndex;
    };
    // The group selects the table row, while the size index goes into the mode command, so the two
    // must describe the same picture size.
    for (const Row r : {Row{8, 0, 5, 0}, Row{7, 0, 1, 0}, Row{6, 1, 4, 2}}) {
        SCOPED_TRACE(testing::Message() << "alternate " << r.alternate << " group " << r.group);
        const auto& row =
            platform::camera::CameraModeTable[platform::camera::ModeRowIndex(r.alternate, r.group, r.rate)];
        ASSERT_TRUE(row.supported && row.compressed);
        const auto command = platform::camera::BuildModeCommand(r.sizeIndex, r.rate, row);
        // From here on the camera's side uses the mode parsed back from the command, so a field
        // lost on the way would show in the decoded picture.
        const std::optional<platform::camera::CameraMode> mode = platform::camera::ParseModeCommand(command);
        ASSERT_TRUE(mode.has_value());
        const Picture& pic = mode->width == 640 ? coffee : astronaut;
        ASSERT_EQ(pic.width, mode->width);

        platform::camera::BandPayloadEncoder encoder;
        ASSERT_TRUE(encoder.configure(*mode));
        std::vector<uint8_t> frame(mode->frameBytes());
        // The payload is encoded in place behind the 8-byte header, and the decoder later skips
        // the same 8 bytes.
        ASSERT_TRUE(encoder.encode(pic, std::span(frame).subspan(8, mode->payloadBytes())));
        platform::camera::WriteFrameHeaderAndTrailer({}, frame);

        platform::camera::FramePacketizer packets;
        packets.start(frame, mode->packetWord);
        std::vector<uint8_t> received;
        std::vector<uint8_t> packet(mode->packetWord);
        while (packets.busy()) {
            const size_t n = packets.next(packet);
            // Takes the returned count and not the buffer size, since a packet may be shorter than
            // the mode's packet length.
            received.insert(received.end(), packet.begin(), packet.begin() + static_cast<ptrdiff_t>(n));
        }
        ASSERT_EQ(received.size(), frame.size());

        auto ctx = MakeContext(mode->compressionType, mode->tableIndex, DecoderVariant::Sse2);
        Frame decoded(mode->width, mode->height);
        DecodeStats stats;
        const std::span<const uint8_t> payload = std::span(received).subspan(8, mode->payloadBytes());
        EXPECT_TRUE(DecodeFrame(*ctx, {mode->width, mode->height, mode->bandBits, true}, payload,
                                decoded.bytes, false, &stats));
        EXPECT_EQ(stats.damagedBands, 0u);
        // Encodes the same picture straight from the table row, without command or packets. The
        // received frame must decode to exactly that prediction, so a difference points to the
        // transport or the mode command.
        const RoundTrip direct = EncodeAndDecode(
            pic, {pic.width, pic.height, row.bandBits, row.compressionType, row.tableIndex}, 0, 15);
        EXPECT_EQ(decoded.bytes, direct.predicted);
        EXPECT_GT(Psnr(decoded.bytes, DecoderLayout(pic)), 28.0);
    }
}

}  // namespace
}  // namespace driver::core
