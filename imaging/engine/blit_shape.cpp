// The shape routines: a source drawn through a shape's coverage rows instead of a mask plane, only
// over the rows' runs and the stretch between them.
#include <algorithm>
#include <cstring>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/blit.h"
#include "imaging/engine/block.h"
#include "imaging/engine/rect_mask.h"

namespace imaging::engine {

namespace {

// For f in 0..255 the result stays between d and s, and a negative difference shifts downwards: d
// 100, s 200, f 128 gives 100 + (12800 >> 8) = 150, while d 10, s 0, f 1 gives 9.
inline uint8_t OverByte(uint8_t d, uint8_t s, int32_t f) {
    return static_cast<uint8_t>(d + (((int32_t{s} - d) * f) >> 8));
}

// Draws row by row with the four choices fixed at compile time, so the inner loops carry no tests
// for them. It returns 1 even when no row has a run, since nothing to draw still counts as done.
template <int32_t Bytes, bool Alpha, bool Below, bool Uniform>
int32_t ShapeLoop(const BlitContext& c) {
    const BlendTables& t = Blend();
    const int32_t k = c.opacity;
    uint8_t uniform[3] = {};
    if constexpr (Uniform) {
        const uint32_t v = static_cast<uint32_t>(c.uniformColour);
        // FillPixels lays the colour out as a pixel of this depth: 0x102030 becomes bytes 10, 20,
        // 30 (hex) at three bytes, and just the low byte 30 at one.
        FillPixels(uniform, 1, Bytes * 8, static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                   static_cast<uint8_t>(v));
    }
    const PixRect& C = c.current;
    for (int32_t j = 0; j < c.height; ++j) {
        // Shape rows are asked for in picture coordinates, so the piece's top is added to the row
        // number.
        const MaskRow* row = c.shape->GetRow(C.top + j);
        if (!row || row->spanCount <= 0) continue;
        uint8_t* d = c.destination + int64_t{j} * c.destinationStride;
        uint8_t* dA = Alpha ? c.destinationAlpha + int64_t{j} * c.alphaStride : nullptr;
        const uint8_t* s = Uniform ? uniform : c.source + int64_t{j} * c.sourceStride;
        // Pixel i of the row (i from C.left) at weight a.
        auto put = [&](int64_t i, int32_t a) {
            uint8_t* dp = d + i * Bytes;
            const uint8_t* sp = Uniform ? uniform : s + i * Bytes;
            if constexpr (Alpha) {
                // The new alpha n must be found first, because the colour share f is looked up
                // from the weight and n. dA[i] is overwritten last, as n depends on its old value.
                const uint8_t n = t.screen[dA[i] * 256 + a];
                const int32_t f = t.div[a * 256 + n];
                for (int32_t ch = 0; ch < Bytes; ++ch) dp[ch] = OverByte(dp[ch], sp[ch], f);
                dA[i] = n;
            } else {
                for (int32_t ch = 0; ch < Bytes; ++ch)
                    dp[ch] = static_cast<uint8_t>(t.invMul[a * 256 + dp[ch]] + t.mul[a * 256 + sp[ch]]);
            }
        };
        auto edge = [&](const MaskSpan& span) {
            const int64_t from = std::max<int64_t>(span.x, C.left);
            const int64_t to = std::min<int64_t>(int64_t{span.x} + span.count, C.right);
            for (int64_t x = from; x < to; ++x) {
                // Coverage is indexed from the span's own start, so clipping at C.left does not
                // shift it: a span at 5 clipped at 8 begins with coverage[3] on pixel 0.
                const int32_t w = span.coverage[x - span.x];
                put(x - C.left, Below ? t.mul[k * 256 + w] : w);
            }
        };
        edge(row->spans[0]);
        // A row with one span is finished here; just a pair encloses a stretch that has no
        // coverage bytes of its own.
        if (row->spanCount != 2) continue;
        // With spans at 10 (3 pixels) and 20, the stretch is 13..19. It has full coverage, so its
        // weight is the opacity alone.
        const int64_t from = std::max<int64_t>(int64_t{row->spans[0].x} + row->spans[0].count, C.left);
        const int64_t to = std::min<int64_t>(row->spans[1].x, C.right);
        if (from < to) {
            const int64_t i0 = from - C.left, n = to - from;
            if constexpr (Below) {
                for (int64_t i = i0; i < i0 + n; ++i) put(i, k);
            } else {
                // At full opacity and coverage the source replaces the destination, so a plain
                // copy will do and the alpha becomes 255.
                if constexpr (Uniform) {
                    for (int64_t i = i0; i < i0 + n; ++i) std::memcpy(d + i * Bytes, uniform, Bytes);
                } else {
                    std::memcpy(d + i0 * Bytes, s + i0 * Bytes, static_cast<size_t>(n) * Bytes);
                }
                if constexpr (Alpha) std::memset(dA + i0, 255, static_cast<size_t>(n));
            }
        }
        edge(row->spans[1]);
    }
    return 1;
}

template <int32_t Bytes, bool Alpha, bool Below>
int32_t ByUniform(const BlitContext& c) {
    if (c.source) return ShapeLoop<Bytes, Alpha, Below, false>(c);
    if (c.uniformColour < 0) return 0;  // neither pixels nor a colour
    return ShapeLoop<Bytes, Alpha, Below, true>(c);
}

// Turns the context's run-time state into ShapeLoop's template flags. An empty area succeeds
// before the shape is looked at.
template <int32_t Bytes>
int32_t ShapeRoutine(const BlitContext& c) {
    if (c.width <= 0 || c.height <= 0) return 1;
    if (!c.shape) return 0;
    const bool below = c.opacity < 255;
    if (c.destinationAlpha) return below ? ByUniform<Bytes, true, true>(c) : ByUniform<Bytes, true, false>(c);
    return below ? ByUniform<Bytes, false, true>(c) : ByUniform<Bytes, false, false>(c);
}

}  // namespace

// A null result makes CompositeLayerOntoBlock turn the shape into mask rows instead, as it does
// for scaled drawing.
BlitRoutine SelectShapeBlitRoutine(int32_t destinationBits, const BlitContext& context) {
    if (context.ratio) return nullptr;
    if (destinationBits == 24 && context.sourceBits == 24) return &ShapeRoutine<3>;
    if (destinationBits == 8 && context.sourceBits == 8) return &ShapeRoutine<1>;
    return nullptr;
}

}  // namespace imaging::engine
