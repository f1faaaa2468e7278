// Every compositing routine against a scalar model written from the formulas: random rows of odd
// widths, both stride signs, uniform sources and masks, sampled and 1:1 routines; and the worked
// values of the formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/blit.h"
#include "imaging/engine/blit_simd.h"
#include "imaging/engine/block.h"

namespace imaging::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// Adding 127 before the division rounds to the nearest integer; 255 is odd, so no product falls
// exactly halfway. Mul(128, 128) is 16511 / 255, which gives 64.
int32_t Mul(int32_t a, int32_t b) {
    return (a * b + 127) / 255;
}
// The share of b that stays when something of weight a is laid over it. InvMul(a, d) + Mul(a, s)
// cannot pass 255: the two roundings together add at most 254/255 to an exact sum of at most 255,
// so the mix fits a byte without a clamp.
int32_t InvMul(int32_t a, int32_t b) {
    return ((255 - a) * b + 127) / 255;
}
// The combined coverage of a and b. Mul(a, b) is at most the smaller of the two, so the result is
// at least the larger one, and it is 0 only when both are 0.
int32_t Screen(int32_t a, int32_t b) {
    return a + b - Mul(a, b);
}
// A quotient in 1/256 steps, where 256 means the whole. With b = Screen(x, a) the result stays at
// or below 256, because b is then at least a. The zero case covers a clear pixel under a zero
// weight, where there is nothing to divide by.
int32_t Div(int32_t a, int32_t b) {
    return b == 0 ? 0 : a * 256 / b;
}
// Plain division truncates towards zero, which would lift negative differences by one: -1 / 256 is
// 0, while the shift gives -1. The negative branch rounds away from zero instead: -((1 + 255) /
// 256) = -1.
int32_t Floor8(int32_t v) {
    return v >= 0 ? v / 256 : -((-v + 255) / 256);
}  // a flooring shift by 8
// Moves d towards s by f / 256. For f from 0 to 256 the result lies between d and s, so the cast
// loses nothing; f = 256 lands exactly on s and f = 0 keeps d.
uint8_t OverModel(int32_t d, int32_t s, int32_t f) {
    return static_cast<uint8_t>(d + Floor8((s - d) * f));
}

int32_t SourceBytesOf(BlitSource s) {
    return s == BlitSource::Gray16 ? 2 : s == BlitSource::Rgb24 ? 3 : s == BlitSource::Rgb48 ? 6 : 1;
}
// Gray8 and Indexed8 share a depth of 8, so the bits alone do not tell them apart; a context also
// needs its palette pointer for that.
int32_t SourceBitsOf(BlitSource s) {
    return s == BlitSource::Gray8 || s == BlitSource::Indexed8 ? 8 : SourceBytesOf(s) * 8;
}

// One behaviour to draw: the first three fields choose a row of the table, together with whether k
// is below 255, and alpha and mask choose the cell in that row. k is the opacity, 0 to 255, and
// ratio means that source pixels are fetched through offset tables instead of one for one.
struct Job {
    int32_t dstBits;
    BlitSource src;
    bool ratio;
    int32_t k;
    bool alpha, mask;
};

// One destination pixel from the source pixel's bytes p and the mask byte m, by the table's cells.
void ModelPixel(const Job& j, uint8_t* d, uint8_t* dA, const uint8_t* p, int32_t m,
                const std::vector<uint32_t>& pal) {
    // Destinations of 16 and 48 bits take the source bytes as they are, with no conversion and no
    // opacity. Blending happens only when alpha plane and mask are both present; a mask alone or
    // an alpha plane alone gives a plain copy and leaves the alpha byte untouched.
    if (j.dstBits == 16 || j.dstBits == 48) {
        const int32_t n = j.dstBits / 8;
        if (j.alpha && j.mask) {
            const int32_t nn = Screen(*dA, m), f = Div(m, nn);
            // At 16 bits both bytes are blended on their own; at 48 bits only bytes 1, 3 and 5
            // are, and bytes 0, 2 and 4 keep the destination's values.
            for (int32_t b = (j.dstBits == 16 ? 0 : 1); b < n; b += (j.dstBits == 16 ? 1 : 2)) {
                d[b] = OverModel(d[b], p[b], f);
            }
            *dA = static_cast<uint8_t>(nn);
        } else {
            std::memcpy(d, p, static_cast<size_t>(n));
        }
        return;
    }
    int32_t s[3];
    switch (j.src) {
        case BlitSource::Gray8:
            s[0] = s[1] = s[2] = p[0];
            break;
        case BlitSource::Indexed8: {
            // An index beyond the palette falls back to entry 0, so the palette must hold at least
            // one entry. The lowest byte of an entry is the first channel.
            const uint32_t e = p[0] < pal.size() ? pal[p[0]] : pal[0];
            s[0] = e & 255;
            s[1] = (e >> 8) & 255;
            s[2] = (e >> 16) & 255;
            break;
        }
        case BlitSource::Gray16:
            // Only the second byte of the sample counts; 24-bit destinations get it in all three
            // channels.
            s[0] = s[1] = s[2] = p[1];
            break;
        case BlitSource::Rgb24:
            s[0] = p[0], s[1] = p[1], s[2] = p[2];
            break;
        case BlitSource::Rgb48:
            s[0] = p[1], s[1] = p[3], s[2] = p[5];
            break;
    }
    // An 8-bit destination has one channel and reads s[0] alone.
    const int32_t ch = j.dstBits == 24 ? 3 : 1;
    const bool gray24 = j.dstBits == 24 && j.src == BlitSource::Gray8;
    // the opacity applies to 8 <- 8, 24 <- 24 and 24 <- gray only
    const bool opacityApplies = j.src == BlitSource::Gray8 || j.src == BlitSource::Rgb24;
    const bool below = opacityApplies && j.k < 255;
    // Weighted sum of destination and source. With from0 all three channels are worked out from
    // d[0], so the old d[1] and d[2] do not influence the result and the pixel comes out grey.
    auto mix = [&](int32_t a, bool from0) {
        if (from0) {
            const int32_t g = InvMul(a, d[0]) + Mul(a, s[0]);
            d[0] = d[1] = d[2] = static_cast<uint8_t>(g);
            return;
        }
        for (int32_t c = 0; c < ch; ++c) d[c] = static_cast<uint8_t>(InvMul(a, d[c]) + Mul(a, s[c]));
    };
    // The new coverage n is worked out from the old alpha, and f is the part of n that the source
    // contributes. The alpha byte is stored last, once n and f have been taken from its old value.
    auto over = [&](int32_t a, bool from0) {
        const int32_t n = Screen(*dA, a), f = Div(a, n);
        if (from0) {
            const uint8_t g = OverModel(d[0], s[0], f);
            d[0] = d[1] = d[2] = g;
        } else {
            for (int32_t c = 0; c < ch; ++c) d[c] = OverModel(d[c], s[c], f);
        }
        *dA = static_cast<uint8_t>(n);
    };
    if (below) {
        // The mask scales the opacity before either formula runs: k = 128 with m = 128 gives a
        // weight of 64.
        const int32_t w = j.mask ? Mul(j.k, m) : j.k;
        if (j.alpha) {
            over(w, gray24);
        } else {
            // Only the sampled gray row without a mask mixes from the first channel; other gray
            // mixes onto 24 bits read each destination channel by itself. The over form, in
            // contrast, takes the first channel for gray in sampled and 1:1 rows alike.
            mix(w, gray24 && j.ratio && !j.mask);
        }
        return;
    }
    // At full opacity the mask byte is itself the weight. No alpha and no mask copies, a mask
    // alone mixes, an alpha plane alone copies and marks the pixel opaque, and both together go
    // over.
    if (!j.alpha && !j.mask) {
        for (int32_t c = 0; c < ch; ++c) d[c] = static_cast<uint8_t>(s[c]);
    } else if (!j.alpha) {
        mix(m, false);
    } else if (!j.mask) {
        for (int32_t c = 0; c < ch; ++c) d[c] = static_cast<uint8_t>(s[c]);
        *dA = 255;
    } else {
        over(m, gray24);
    }
}

// A plane of rows with a margin, addressed top-down or bottom-up.
struct Plane {
    Bytes bytes;
    int32_t rowBytes = 0, rows = 0;
    bool flipped = false;
    // Bytes kept on each side of a row. They hold random data and are compared along with the
    // pixels, so a routine that writes past either end of a row is noticed.
    static constexpr int32_t kPad = 5;
    // rowBytes is the full distance between rows, margins included. The contents come from the
    // caller's generator, so planes built in the same order from the same seed are identical.
    Plane(int32_t rb, int32_t r, bool flip, std::mt19937& rng)
        : rowBytes(rb + 2 * kPad), rows(r), flipped(flip) {
        bytes.resize(static_cast<size_t>(rowBytes) * rows);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    }
    // first byte of logical row y
    uint8_t* row(int32_t y) {
        // Bottom-up, logical row 0 is the last stored row, and the negative stride then walks back
        // towards the start of the buffer.
        const int32_t physical = flipped ? rows - 1 - y : y;
        return bytes.data() + static_cast<size_t>(physical) * rowBytes + kPad;
    }
    int32_t stride() const { return flipped ? -rowBytes : rowBytes; }
};

// Whole buffers in stored order, margins included, so a comparison covers more than the pixels
// drawn.
struct Outcome {
    Bytes dst, alpha;
};

// Builds the planes from the seed and draws on them, either with the model or with the selected
// routine. Two calls that differ only in `model` start from the same bytes, which holds as long as
// each random draw comes before the branch and does not depend on it.
Outcome RunJob(const Job& j, bool uniformSource, bool uniformMask, int32_t width, bool flip, uint32_t seed,
               bool model) {
    std::mt19937 rng(seed);
    const int32_t height = 3, db = j.dstBits == 8 ? 1 : j.dstBits / 8, sb = SourceBytesOf(j.src);
    // A sampled job gets a source wider than the destination, so columns can be skipped, repeated
    // or visited out of order.
    const int32_t srcW = j.ratio ? 2 * width + 3 : width;
    Plane dst(width * db, height, flip, rng), alpha(width, height, flip, rng),
        src(srcW * sb, height + 2, flip, rng), mask(srcW, height + 2, flip, rng);
    // Between 1 and 256 entries: random index bytes often lie past the end, which exercises the
    // fallback to entry 0.
    std::vector<uint32_t> pal(1 + rng() % 256);
    for (auto& e : pal) e = static_cast<uint32_t>(rng());
    // The routines' palette carries its entry count in the first word, with the colours after it;
    // the model takes the bare colours.
    std::vector<uint32_t> palRecord{static_cast<uint32_t>(pal.size())};
    palRecord.insert(palRecord.end(), pal.begin(), pal.end());
    std::vector<int32_t> cols(static_cast<size_t>(width)), rows(static_cast<size_t>(height)),
        mcols(static_cast<size_t>(width)), mrows(static_cast<size_t>(height));
    std::vector<int32_t> xs(static_cast<size_t>(width)), ys(static_cast<size_t>(height));
    for (int32_t i = 0; i < width; ++i)
        xs[static_cast<size_t>(i)] = j.ratio ? static_cast<int32_t>(rng() % srcW) : i;
    for (int32_t y = 0; y < height; ++y)
        ys[static_cast<size_t>(y)] = j.ratio ? static_cast<int32_t>(rng() % (height + 2)) : y;
    const int32_t uColour = static_cast<int32_t>(rng() & 0xffffff), uMask = static_cast<int32_t>(rng() % 256);
    // Eight bytes hold the largest source pixel, which is 6 bytes at 48 bits.
    uint8_t uniformPixel[8];
    FillPixels(uniformPixel, 1, SourceBitsOf(j.src), static_cast<uint8_t>(uColour >> 16),
               static_cast<uint8_t>(uColour >> 8), static_cast<uint8_t>(uColour));

    if (model) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Source and mask planes have the same width and height, so one pair of
                // coordinates serves both.
                const int32_t sx = xs[static_cast<size_t>(x)], sy = ys[static_cast<size_t>(y)];
                const uint8_t* p = uniformSource ? uniformPixel : src.row(sy) + sx * sb;
                const int32_t m = uniformMask ? uMask : mask.row(sy)[sx];
                ModelPixel(j, dst.row(y) + x * db, alpha.row(y) + x, p, m, pal);
            }
        }
        return {dst.bytes, alpha.bytes};
    }
    BlitContext c;
    c.destinationBits = j.dstBits;
    c.sourceBits = SourceBitsOf(j.src);
    c.palette = j.src == BlitSource::Indexed8 ? palRecord.data() : nullptr;
    c.opacity = j.k;
    c.width = width;
    c.height = height;
    c.destination = dst.row(0);
    c.destinationStride = dst.stride();
    // Without an alpha plane the pointer stays null, yet the plane's bytes are still returned, so
    // the comparison also shows that they were left alone.
    if (j.alpha) {
        c.destinationAlpha = alpha.row(0);
        c.alphaStride = alpha.stride();
    }
    if (j.ratio) {
        c.ratio = 1;
        // offsets from the data start: the first byte of the buffer's row 0 as stored
        uint8_t* base = src.bytes.data() + Plane::kPad;
        uint8_t* mbase = mask.bytes.data() + Plane::kPad;
        for (int32_t i = 0; i < width; ++i) {
            // Offsets are in bytes, so a source column is scaled by the pixel size while the mask,
            // with one byte per pixel, needs its own table. Column 4 of a 24-bit source is offset
            // 12 in the one and 4 in the other.
            cols[static_cast<size_t>(i)] = xs[static_cast<size_t>(i)] * sb;
            mcols[static_cast<size_t>(i)] = xs[static_cast<size_t>(i)];
        }
        for (int32_t y = 0; y < height; ++y) {
            // Measured from the first stored row, so a bottom-up plane still gives offsets of zero
            // or more: logical row 1 of five is stored row 3, at 3 * rowBytes.
            rows[static_cast<size_t>(y)] = static_cast<int32_t>(src.row(ys[static_cast<size_t>(y)]) - base);
            mrows[static_cast<size_t>(y)] =
                static_cast<int32_t>(mask.row(ys[static_cast<size_t>(y)]) - mbase);
        }
        c.columnOffsets = cols.data();
        c.rowOffsets = rows.data();
        c.maskColumnOffsets = mcols.data();
        c.maskRowOffsets = mrows.data();
        c.source = uniformSource ? nullptr : base;
        c.sourceMask = j.mask && !uniformMask ? mbase : nullptr;
    } else {
        c.source = uniformSource ? nullptr : src.row(0);
        c.sourceStride = src.stride();
        c.sourceMask = j.mask && !uniformMask ? mask.row(0) : nullptr;
        c.maskStride = mask.stride();
    }
    // Black is colour 0 and a uniform mask may be 0 too, so -1 is the value that says there is
    // none. A cell without a mask has a null sourceMask and a uniformMask of -1.
    c.uniformColour = uniformSource ? uColour : -1;
    c.uniformMask = j.mask && uniformMask ? uMask : -1;
    // Chosen last, since the selection reads the context as well as the destination depth.
    const BlitRoutine routine = SelectBlitRoutine(j.dstBits, c);
    EXPECT_NE(routine, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the null case is recorded
    // above and the call skipped here.
    if (routine) {
        EXPECT_EQ(routine(c), 1);
    }
    return {dst.bytes, alpha.bytes};
}

// Walks each row of the behaviour table through its four cells, where bit 0 of `cell` is the mask
// and bit 1 the alpha plane. Each combination has its own seed, and the routine and the model both
// start from it.
TEST(BlitRoutines, EveryCellMatchesTheModel) {
    uint32_t seed = 85;
    for (size_t row = 0; row < kBlitBehaviour.size(); ++row) {
        const BlitBehaviour& b = kBlitBehaviour[row];
        const bool opacityRow = b.source == BlitSource::Gray8 || b.source == BlitSource::Rgb24;
        for (int32_t cell = 0; cell < 4; ++cell) {
            for (const int32_t width : {1, 7, 8, 9, 17, 641}) {
                for (const bool flip : {false, true}) {
                    for (int32_t u = 0; u < 4; ++u) {
                        const bool uniformSource = (u & 1) != 0, uniformMask = (u & 2) != 0;
                        // A uniform mask means nothing in a cell without a mask; the run would
                        // only repeat the one before.
                        if (uniformMask && !(cell & 1)) continue;
                        ++seed;
                        std::mt19937 pick(seed);
                        // Rows below 255 draw an opacity of 0 to 254 and their counterparts use
                        // exactly 255. Where opacity does not apply it is random, to show that it
                        // has no effect.
                        const int32_t k = opacityRow ? (b.below255 ? static_cast<int32_t>(pick() % 255) : 255)
                                                     : static_cast<int32_t>(pick() % 256);
                        const Job job{b.destinationBits, b.source, b.ratio, k, cell >= 2, (cell & 1) != 0};
                        SCOPED_TRACE("row " + std::to_string(row) + " cell " + std::to_string(cell) +
                                     " width " + std::to_string(width) + (flip ? " bottom-up" : "") +
                                     (uniformSource ? " uniform source" : "") +
                                     (uniformMask ? " uniform mask" : "") + " k " + std::to_string(k));
                        BlitContext probe;
                        probe.sourceBits = SourceBitsOf(b.source);
                        probe.ratio = b.ratio;
                        probe.opacity = k;
                        const uint32_t fake = 0;
                        probe.palette = b.source == BlitSource::Indexed8 ? &fake : nullptr;
                        // Confirms that this context really leads to the row under test; otherwise
                        // the comparison could pass while exercising a different routine.
                        ASSERT_EQ(BlitBehaviourRow(b.destinationBits, probe), static_cast<int32_t>(row));
                        const Outcome got = RunJob(job, uniformSource, uniformMask, width, flip, seed, false);
                        const Outcome want = RunJob(job, uniformSource, uniformMask, width, flip, seed, true);
                        ASSERT_EQ(got.dst, want.dst);
                        ASSERT_EQ(got.alpha, want.alpha);
                    }
                }
            }
        }
    }
}

// The vectorised twin gives the scalar loop's bytes on the same rows (and the model's, above).
TEST(BlitRoutines, TwinEqualsTheScalarLoop) {
    if (!BlitTwinsEnabled()) GTEST_SKIP() << "no vectorised twin on this processor";
    // without and with an opacity
    for (const int32_t k : {255, 254, 200, 128, 1, 0}) {
        for (const int32_t width : {1, 7, 8, 9, 15, 16, 17, 33, 641}) {
            for (const bool flip : {false, true}) {
                const Job job{24, BlitSource::Rgb24, false, k, false, true};
                // The seed depends on the width alone, so both runs here, and those for other
                // opacities, start from the same bytes.
                const Outcome twin =
                    RunJob(job, false, false, width, flip, 900 + static_cast<uint32_t>(width), false);
                SetBlitTwinsEnabled(false);
                const Outcome scalar =
                    RunJob(job, false, false, width, flip, 900 + static_cast<uint32_t>(width), false);
                // The switch outlives the call, so it goes back on before the assertion, which
                // would leave the test on a mismatch, and before the next twin run.
                SetBlitTwinsEnabled(true);
                ASSERT_EQ(twin.dst, scalar.dst) << width << " k " << k;
            }
        }
    }
    // every (mask, destination) pair against the scalar loop, at opacities that weigh the mask
    std::vector<uint8_t> d(65536 * 3), s(65536 * 3), m(65536);
    std::mt19937 rng(3);
    // The high byte of i is the mask and the low byte the destination: i = 0x8040 is mask 128 over
    // destination 64. Seen as 256 rows of 256 pixels, each row has one mask value and runs through
    // all destinations.
    for (size_t i = 0; i < 65536; ++i) {
        m[i] = static_cast<uint8_t>(i >> 8);
        for (size_t k = 0; k < 3; ++k) {
            d[i * 3 + k] = static_cast<uint8_t>(i);
            s[i * 3 + k] = static_cast<uint8_t>(rng());
        }
    }
    for (const int32_t k : {255, 254, 129, 1}) {
        std::vector<uint8_t> viaTwin = d, viaScalar = d;
        BlitContext c;
        c.opacity = k;
        c.destinationBits = c.sourceBits = 24;
        c.width = 256;
        c.height = 256;
        c.destinationStride = c.sourceStride = 768;
        c.maskStride = 256;
        c.source = s.data();
        c.sourceMask = m.data();
        c.destination = viaTwin.data();
        ASSERT_EQ(SelectBlitRoutine(24, c)(c), 1);
        SetBlitTwinsEnabled(false);
        c.destination = viaScalar.data();
        ASSERT_EQ(SelectBlitRoutine(24, c)(c), 1);
        SetBlitTwinsEnabled(true);
        EXPECT_EQ(viaTwin, viaScalar) << k;
    }
}

// Null is the answer for a pair of depths that has no conversion, so a caller has to test the
// result before calling it.
TEST(BlitRoutines, NoRoutineForOtherDepths) {
    BlitContext c;
    for (const auto& [dst, src] : std::vector<std::pair<int32_t, int32_t>>{
             {8, 24}, {8, 16}, {16, 8}, {16, 24}, {48, 24}, {24, 32}, {32, 32}, {48, 16}}) {
        c.sourceBits = src;
        EXPECT_EQ(SelectBlitRoutine(dst, c), nullptr) << dst << " <- " << src;
    }
}

// The worked values of the formulas through the tables the routines use.
TEST(BlitRoutines, WorkedFormulaValues) {
    const BlendTables& t = Blend();
    EXPECT_EQ(t.mul[255 * 256 + 77], 77);
    EXPECT_EQ(t.mul[128 * 256 + 255], 128);
    EXPECT_EQ(t.invMul[0 * 256 + 77], 77);
    // Equal operands give 256, the whole, so going over with this factor lands exactly on the
    // source.
    EXPECT_EQ(t.div[255 * 256 + 255], 256);
    EXPECT_EQ(t.div[255 * 256 + 1], 65280);
    EXPECT_EQ(t.div[9 * 256 + 0], 0);
}

// A single pixel through the routine of 24 <- 24: (dst, dA, src, mask or -1, opacity, alpha plane).
struct PixelCase {
    const char* what;
    uint8_t d, dA, s;
    int32_t m, k;
    bool alpha;
    // Without an alpha plane wantA equals dA, because the routine is not given the byte.
    uint8_t wantD, wantA;
};

// For weight 128 over alpha 255, Screen gives 255 and the factor is 128 * 256 / 255 = 128; 50 then
// moves by 150 * 128 / 256 = 75 to 125. Over alpha 0, Screen gives 128, the factor is 256 and the
// source replaces the destination whole.
TEST(BlitRoutines, WorkedPixels) {
    const PixelCase cases[] = {
        {"mix(128) of 255 over 0", 0, 0, 255, 128, 255, false, 128, 0},
        {"over(128) onto dA 0 takes the source", 50, 0, 200, 128, 255, true, 200, 128},
        {"over(128) onto dA 255, up", 50, 255, 200, 128, 255, true, 125, 255},
        {"over(128) onto dA 255, down (floor of -19200 / 256 is -75)", 200, 255, 50, 128, 255, true, 125,
         255},
        {"opacity 0 without alpha", 90, 0, 200, -1, 0, false, 90, 0},
        {"opacity 0 with alpha", 90, 40, 200, -1, 0, true, 90, 40},
    };
    for (const PixelCase& pc : cases) {
        SCOPED_TRACE(pc.what);
        uint8_t d[3] = {pc.d, pc.d, pc.d}, a = pc.dA, s[3] = {pc.s, pc.s, pc.s};
        const uint8_t m = static_cast<uint8_t>(pc.m < 0 ? 0 : pc.m);
        BlitContext c;
        c.destinationBits = c.sourceBits = 24;
        c.opacity = pc.k;
        // A single row, so no stride has to be set.
        c.width = c.height = 1;
        c.destination = d;
        c.destinationAlpha = pc.alpha ? &a : nullptr;
        c.source = s;
        c.sourceMask = pc.m >= 0 ? &m : nullptr;
        ASSERT_EQ(SelectBlitRoutine(24, c)(c), 1);
        EXPECT_EQ(d[0], pc.wantD);
        EXPECT_EQ(d[2], pc.wantD);
        EXPECT_EQ(a, pc.wantA);
    }
}

TEST(BlitRoutines, SixteenBitMaskedCopyIgnoresTheMask) {
    // Mask values of 0 and 7 would leave the destination nearly unchanged if they were applied;
    // the copy must replace all four bytes.
    uint8_t d[4] = {1, 2, 3, 4}, s[4] = {0x11, 0x22, 0x33, 0x44}, m[2] = {0, 7};
    BlitContext c;
    c.destinationBits = c.sourceBits = 16;
    c.width = 2;
    c.height = 1;
    c.destination = d;
    c.source = s;
    c.sourceMask = m;
    ASSERT_EQ(SelectBlitRoutine(16, c)(c), 1);
    EXPECT_EQ(std::memcmp(d, s, 4), 0);
}

// Uniform blocks read as the pixels their fill writes.
TEST(BlitRoutines, UniformSourceBlocks) {
    struct Case {
        int32_t bits, colour;
        std::vector<uint8_t> want;
    };
    // At 24 bits the colour's highest byte comes first, while 8 and 16 bits use its lowest byte.
    // At 48 bits each channel is followed by a zero byte, unless the three channels are equal, in
    // which case all six bytes take the value.
    const Case cases[] = {
        {24, 0x102030, {16, 32, 48}},
        {16, 0x0000ab, {0xab, 0xab}},
        {48, 0x102030, {16, 0, 32, 0, 48, 0}},
        {48, 0x070707, {7, 7, 7, 7, 7, 7}},
        {8, 0x0000c3, {0xc3}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.bits);
        // The 0x99 filling occurs in none of the expected pixels, so a byte left unwritten shows.
        std::vector<uint8_t> d(cs.want.size(), 0x99);
        BlitContext c;
        c.destinationBits = c.sourceBits = cs.bits;
        c.width = c.height = 1;
        c.destination = d.data();
        c.uniformColour = cs.colour;
        ASSERT_EQ(SelectBlitRoutine(cs.bits, c)(c), 1);
        EXPECT_EQ(d, cs.want);
    }
}

// The cells left open draw their natural analogue: an indexed source with a mask mixes its palette
// colour; a 16-bit source with alpha and mask goes over by its high byte.
TEST(BlitRoutines, OpenCellsDrawTheirAnalogue) {
    // The leading 2 is the entry count, so index 1 means 0x00ff0000, whose third byte is 255. A
    // mask of 255 makes the mix yield that colour exactly.
    const uint32_t palette[3] = {2, 0x000000ff, 0x00ff0000};
    uint8_t d[3] = {0, 0, 0}, idx = 1, m = 255;
    BlitContext c;
    c.destinationBits = 24;
    c.sourceBits = 8;
    c.palette = palette;
    c.width = c.height = 1;
    c.destination = d;
    c.source = &idx;
    c.sourceMask = &m;
    ASSERT_EQ(SelectBlitRoutine(24, c)(c), 1);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[2], 255);

    // The alpha starts at 0, so weight 128 gives a coverage of 128 and a factor of 256: the pixel
    // becomes the high byte 0xc8 = 200.
    uint8_t d2[3] = {0, 0, 0}, a = 0, s16[2] = {0x00, 0xc8}, m2 = 128;
    BlitContext c2;
    c2.destinationBits = 24;
    c2.sourceBits = 16;
    c2.width = c2.height = 1;
    c2.destination = d2;
    c2.destinationAlpha = &a;
    c2.source = s16;
    c2.sourceMask = &m2;
    ASSERT_EQ(SelectBlitRoutine(24, c2)(c2), 1);
    EXPECT_EQ(d2[1], 200);
    EXPECT_EQ(a, 128);
}

}  // namespace
}  // namespace imaging::engine
