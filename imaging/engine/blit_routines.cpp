// The 22 compositing routines: one template over a row of kBlitBehaviour, with the case (alpha
// plane, mask) and the uniform source and mask chosen once per call.
#include <cstring>
#include <utility>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/blit.h"
#include "imaging/engine/blit_simd.h"
#include "imaging/engine/block.h"

namespace imaging::engine {

namespace {

// Draws one rectangle of source pixels onto a destination, using the row of kBlitBehaviour that
// fits the depths, palette, scaling and opacity. SelectBlitRoutine finds the row and returns its
// Routine, which picks the case from the alpha plane and mask. ByUniform then settles whether
// source and mask are planes or single values, and Loop does the pixel work with all those choices
// fixed as template arguments. A routine returns 1 when done, also for an empty rectangle, and 0
// when it lacks a colour or palette to draw from.
constexpr int32_t SourceBytes(BlitSource s) {
    switch (s) {
        case BlitSource::Gray16:
            return 2;
        case BlitSource::Rgb24:
            return 3;
        case BlitSource::Rgb48:
            return 6;
        default:
            return 1;
    }
}

constexpr int32_t SourceBits(BlitSource s) {
    return s == BlitSource::Gray8 || s == BlitSource::Indexed8 ? 8 : SourceBytes(s) * 8;
}

struct Weights {
    const uint8_t* mul;
    const uint8_t* invMul;
    const uint8_t* screen;
    const uint16_t* div;
};

// The three channel bytes of a source pixel.
template <BlitSource S>
inline void Fetch(const uint8_t* p, const uint32_t* palette, uint8_t s[3]) {
    if constexpr (S == BlitSource::Gray8) {
        s[0] = s[1] = s[2] = p[0];
    } else if constexpr (S == BlitSource::Indexed8) {
        // The palette's first word is its count, capped here at 256. An index beyond the count
        // falls back to entry 0, and an empty palette gives black. The lowest byte of an entry is
        // channel 0.
        const uint32_t count = palette[0] > 256 ? 256 : palette[0];
        const uint32_t e = count == 0 ? 0 : palette[1 + (p[0] < count ? p[0] : 0)];
        s[0] = static_cast<uint8_t>(e);
        s[1] = static_cast<uint8_t>(e >> 8);
        s[2] = static_cast<uint8_t>(e >> 16);
    } else if constexpr (S == BlitSource::Gray16) {
        // Only the second byte of the 16-bit sample, its high one, is used, which reduces it to 8
        // bits.
        s[0] = s[1] = s[2] = p[1];
    } else if constexpr (S == BlitSource::Rgb24) {
        s[0] = p[0];
        s[1] = p[1];
        s[2] = p[2];
    } else {
        s[0] = p[1];
        s[1] = p[3];
        s[2] = p[5];
    }
}

inline uint8_t OverByte(uint8_t d, uint8_t s, int32_t f) {
    // The factor f is in 256ths, so 256 yields s exactly and 0 keeps d. The shift rounds down for
    // negative differences too: d = 200, s = 100, f = 128 gives 200 - 50 = 150.
    return static_cast<uint8_t>(d + (((int32_t{s} - d) * f) >> 8));
}

template <size_t Row, int Case, bool UniformSource, bool UniformMask>
int32_t Loop(const BlitContext& c) {
    constexpr BlitBehaviour B = kBlitBehaviour[Row];
    constexpr BlitOp Op = B.cases[Case];
    // Bit 1 of the case number stands for the alpha plane and bit 0 for the mask, the order in
    // which the table lists its four operations.
    constexpr bool Alpha = Case >= 2, HasMask = (Case & 1) != 0;
    constexpr int32_t Sb = SourceBytes(B.source);
    constexpr int32_t Db = B.destinationBits == 8 ? 1 : B.destinationBits / 8;
    constexpr int32_t Channels = B.destinationBits == 24 ? 3 : 1;
    const BlendTables& t = Blend();
    const int32_t k = c.opacity;

    uint8_t uniform[8] = {};
    // The colour is written once as a pixel in the source's own layout, so the loop below can read
    // it like any other source pixel. The 8 bytes hold the widest one, 6 bytes.
    if constexpr (UniformSource) {
        const uint32_t v = static_cast<uint32_t>(c.uniformColour);
        FillPixels(uniform, 1, SourceBits(B.source), static_cast<uint8_t>(v >> 16),
                   static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    }
    const uint8_t uniformM = static_cast<uint8_t>(c.uniformMask > 255 ? 255 : c.uniformMask);

    // Whole rows of the same layout move as blocks.
    constexpr bool SameLayout = (Op == BlitOp::Copy || Op == BlitOp::CopyOpaque) &&
                                B.destinationBits == SourceBits(B.source) && B.source != BlitSource::Indexed8;
    // SampleCopy comes here even with a mask, which it ignores along with the opacity. Rows are
    // copied one by one because the strides may differ, and bytes past the width stay as they are.
    if constexpr (!B.ratio && !UniformSource && (SameLayout || Op == BlitOp::SampleCopy)) {
        for (int32_t j = 0; j < c.height; ++j) {
            std::memcpy(c.destination + int64_t{j} * c.destinationStride,
                        c.source + int64_t{j} * c.sourceStride, static_cast<size_t>(c.width) * Db);
            if constexpr (Op == BlitOp::CopyOpaque) {
                std::memset(c.destinationAlpha + int64_t{j} * c.alphaStride, 255,
                            static_cast<size_t>(c.width));
            }
        }
        return 1;
    }

    for (int32_t j = 0; j < c.height; ++j) {
        uint8_t* d = c.destination + int64_t{j} * c.destinationStride;
        uint8_t* dA = Alpha ? c.destinationAlpha + int64_t{j} * c.alphaStride : nullptr;
        const uint8_t* srow = nullptr;
        const uint8_t* mrow = nullptr;
        if constexpr (!UniformSource) {
            // With a ratio, the offset tables already hold byte distances from the start of the
            // data, so the stride is not applied.
            srow = B.ratio ? c.source + c.rowOffsets[j] : c.source + int64_t{j} * c.sourceStride;
        }
        if constexpr (HasMask && !UniformMask) {
            mrow = B.ratio ? c.sourceMask + c.maskRowOffsets[j] : c.sourceMask + int64_t{j} * c.maskStride;
        }
        int32_t first = 0;
        if constexpr (Op == BlitOp::Mix && !B.ratio && !UniformSource && !UniformMask && HasMask && !Alpha &&
                      B.destinationBits == 24 && B.source == BlitSource::Rgb24) {
            // The row helpers return how many leading columns they have done, and the loop below
            // finishes the rest. Only d has to be advanced, since source and mask are indexed by
            // i. After 16 columns it moves 48 bytes.
            first = B.below255 ? MixRow24WeightedTwin(d, srow, mrow, k, c.width)
                               : MixRow24Twin(d, srow, mrow, c.width);
            d += first * Db;
        }
        for (int32_t i = first; i < c.width; ++i, d += Db) {
            const uint8_t* p = uniform;
            if constexpr (!UniformSource) {
                p = B.ratio ? srow + c.columnOffsets[i] : srow + int64_t{i} * Sb;
            }
            int32_t a = k;
            if constexpr (HasMask) {
                uint8_t m = uniformM;
                if constexpr (!UniformMask) {
                    m = B.ratio ? mrow[c.maskColumnOffsets[i]] : mrow[i];
                }
                // Rows not made for opacity below 255 use the mask alone as weight. Otherwise the
                // two multiply: opacity 128 with mask 128 gives 64.
                a = B.below255 ? t.mul[k * 256 + m] : m;
            }
            if constexpr (Op == BlitOp::SampleCopy) {
                std::memcpy(d, p, Db);
            } else if constexpr (Op == BlitOp::OverPerByte || Op == BlitOp::OverHigh) {
                // n is the new alpha and f the source's share of it in 256ths. With dA = 128 and a
                // = 128, n is 192 and f is 170. Over a transparent pixel n equals a, so f is 256
                // and the source replaces the colour; if a is 0 as well, the table's 0 for a zero
                // divisor leaves the pixel alone.
                const uint8_t n = t.screen[dA[i] * 256 + a];
                const int32_t f = t.div[a * 256 + n];
                if constexpr (Op == BlitOp::OverPerByte) {
                    d[0] = OverByte(d[0], p[0], f);
                    d[1] = OverByte(d[1], p[1], f);
                } else {
                    // Only the high bytes are blended; the low byte of each sample keeps the
                    // destination's value.
                    d[1] = OverByte(d[1], p[1], f);
                    d[3] = OverByte(d[3], p[3], f);
                    d[5] = OverByte(d[5], p[5], f);
                }
                dA[i] = n;
            } else {
                uint8_t s[3];
                Fetch<B.source>(p, c.palette, s);
                if constexpr (Op == BlitOp::Copy || Op == BlitOp::CopyOpaque) {
                    for (int32_t ch = 0; ch < Channels; ++ch) d[ch] = s[ch];
                    if constexpr (Op == BlitOp::CopyOpaque) dA[i] = 255;
                } else if constexpr (Op == BlitOp::Mix) {
                    for (int32_t ch = 0; ch < Channels; ++ch) {
                        // The two weights add up to 255, so the sum stays within a byte. For a =
                        // 64, d = 200 and s = 100 it is 150 + 25 = 175.
                        d[ch] = static_cast<uint8_t>(t.invMul[a * 256 + d[ch]] + t.mul[a * 256 + s[ch]]);
                    }
                } else if constexpr (Op == BlitOp::MixFrom0) {
                    // Channel 0 alone decides the result, so a coloured destination pixel turns
                    // grey.
                    const uint8_t g = static_cast<uint8_t>(t.invMul[a * 256 + d[0]] + t.mul[a * 256 + s[0]]);
                    d[0] = d[1] = d[2] = g;
                } else {
                    const uint8_t n = t.screen[dA[i] * 256 + a];
                    const int32_t f = t.div[a * 256 + n];
                    if constexpr (Op == BlitOp::Over) {
                        for (int32_t ch = 0; ch < Channels; ++ch) d[ch] = OverByte(d[ch], s[ch], f);
                    } else {
                        const uint8_t g = OverByte(d[0], s[0], f);
                        d[0] = d[1] = d[2] = g;
                    }
                    dA[i] = n;
                }
            }
        }
    }
    return 1;
}

template <size_t Row, int Case>
int32_t ByUniform(const BlitContext& c) {
    // A null mask pointer also occurs when there is no mask at all; the cases without a mask never
    // read the uniform value.
    const bool us = c.source == nullptr, um = c.sourceMask == nullptr;
    if (us && c.uniformColour < 0) {
        return 0;  // neither pixels nor a colour
    }
    if (us) {
        return um ? Loop<Row, Case, true, true>(c) : Loop<Row, Case, true, false>(c);
    }
    return um ? Loop<Row, Case, false, true>(c) : Loop<Row, Case, false, false>(c);
}

template <size_t Row>
int32_t Routine(const BlitContext& c) {
    if (c.width <= 0 || c.height <= 0) {
        return 1;
    }
    if constexpr (kBlitBehaviour[Row].source == BlitSource::Indexed8) {
        // Fetch reads the palette's count without a check, so a missing palette has to be turned
        // away here.
        if (!c.palette) {
            return 0;
        }
    }
    // A uniform mask of 0 is a real mask that lets nothing through; only a negative value means
    // none.
    const bool mask = c.sourceMask != nullptr || c.uniformMask >= 0;
    switch ((c.destinationAlpha ? 2 : 0) + (mask ? 1 : 0)) {
        case 0:
            return ByUniform<Row, 0>(c);
        case 1:
            return ByUniform<Row, 1>(c);
        case 2:
            return ByUniform<Row, 2>(c);
        default:
            return ByUniform<Row, 3>(c);
    }
}

template <size_t... Rows>
constexpr std::array<BlitRoutine, sizeof...(Rows)> MakeRoutines(std::index_sequence<Rows...>) {
    // Expanded in table order, so one row number indexes both kBlitBehaviour and kRoutines.
    return {&Routine<Rows>...};
}

constexpr auto kRoutines = MakeRoutines(std::make_index_sequence<kBlitBehaviour.size()>{});

constexpr int32_t RowFor(int32_t dst, int32_t src, bool palette, bool ratio, bool below) {
    // Within a family of four rows the ratio adds 1 and low opacity adds 2: 24 onto 24 bits,
    // scaled at opacity 100, is row 0 + 1 + 2 = 3. Families of two rows leave out the opacity
    // step.
    const int32_t r = ratio ? 1 : 0, o = below ? 2 : 0;
    switch (dst) {
        case 8:
            return src == 8 ? 4 + r + o : -1;
        case 16:
            return src == 16 ? 18 + r : -1;
        case 48:
            return src == 48 ? 20 + r : -1;
        case 24:
            switch (src) {
                case 8:
                    return palette ? 12 + r : 8 + r + o;
                case 16:
                    return 14 + r;
                case 24:
                    return r + o;
                case 48:
                    return 16 + r;
                default:
                    return -1;
            }
        default:
            return -1;
    }
}

// The lookup lands on the row that describes it.
constexpr bool LookupMatchesTable() {
    for (size_t i = 0; i < kBlitBehaviour.size(); ++i) {
        const BlitBehaviour& b = kBlitBehaviour[i];
        // These sources have no separate rows for low opacity, so both settings must lead to the
        // same row.
        const bool any = b.source == BlitSource::Indexed8 || b.source == BlitSource::Gray16 ||
                         b.source == BlitSource::Rgb48;
        for (int below = 0; below < (any ? 2 : 1); ++below) {
            if (RowFor(b.destinationBits, SourceBits(b.source), b.source == BlitSource::Indexed8, b.ratio,
                       any ? below != 0 : b.below255) != static_cast<int32_t>(i)) {
                return false;
            }
        }
    }
    return true;
}
// Moving or adding a table row without adapting RowFor stops the build here.
static_assert(LookupMatchesTable());

}  // namespace

int32_t BlitBehaviourRow(int32_t destinationBits, const BlitContext& context) {
    return RowFor(destinationBits, context.sourceBits, context.palette != nullptr, context.ratio != 0,
                  context.opacity < 255);
}

BlitRoutine SelectBlitRoutine(int32_t destinationBits, const BlitContext& context) {
    if (context.shape) return SelectShapeBlitRoutine(destinationBits, context);
    const int32_t row = BlitBehaviourRow(destinationBits, context);
    // The sign is tested before the cast, as -1 marks depths with no routine, such as a 24-bit
    // source onto 8 bits.
    return row < 0 ? nullptr : kRoutines[static_cast<size_t>(row)];
}

}  // namespace imaging::engine
