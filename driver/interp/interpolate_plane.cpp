// Plane interpolation block loop: strips, block rows in a two-half band buffer, edge smoothing, copy-out.
#include "driver/interp/interpolate_plane.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "driver/interp/select_block_kernel.h"

namespace driver::interp {

namespace {

using driver::core::CImageBuffer;

inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Temporal mix of `groups` groups of 8 co-located samples for one phase. Phase 0 reads only P,
// phase 4 only Q.
using MixRowFn = void (*)(const uint8_t* p, const uint8_t* q, uint8_t* out, int64_t groups);

template <int V>
void MixRow(const uint8_t* p, const uint8_t* q, uint8_t* out, int64_t groups) {
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t k = 8 * g;
        __m128i m;
        if constexpr (V == 0) {
            m = Load8(p + k);
        } else if constexpr (V == 4) {
            m = Load8(q + k);
        } else {
            const __m128i a = Load8(p + k);
            const __m128i b = Load8(q + k);
            const __m128i half = _mm_avg_epu8(a, b);
            if constexpr (V == 1) {
                m = _mm_avg_epu8(a, half);
            } else if constexpr (V == 2) {
                m = half;
            } else {
                m = _mm_avg_epu8(half, b);
            }
        }
        Store8(out + k, m);
    }
}

constexpr MixRowFn kMixRows[kernels::kTemporalPhaseCount] = {MixRow<0>, MixRow<1>, MixRow<2>, MixRow<3>,
                                                             MixRow<4>};

// Columns from .. to - 1 (inside one group of 8) of a line become the temporal mix.
void MixPartial(MixRowFn mix, const uint8_t* p, const uint8_t* q, uint8_t* out, int64_t from, int64_t to) {
    if (to <= from) return;
    const int64_t group = from & ~int64_t{7};
    uint8_t tmp[8];
    mix(p + group, q + group, tmp, 1);
    std::memcpy(out + from, tmp + (from - group), static_cast<size_t>(to - from));
}

// Left-edge smoothing of one line: u[0..7] at `u` become avg(u, avg(left, right)), the ends
// standing in for their missing neighbours.
void SmoothAcross(uint8_t* u) {
    const __m128i v = Load8(u);
    const __m128i first = _mm_and_si128(v, _mm_set_epi32(0, 0, 0, 0xFF));
    const __m128i last = _mm_and_si128(v, _mm_set_epi32(0, 0, static_cast<int>(0xFF000000u), 0));
    const __m128i left = _mm_or_si128(_mm_slli_epi64(v, 8), first);
    const __m128i right = _mm_or_si128(_mm_srli_epi64(v, 8), last);
    Store8(u, _mm_avg_epu8(v, _mm_avg_epu8(left, right)));
}

// Top-edge smoothing of one block column: lines[k] addresses line top - 1 + k, k = 0 .. count + 1;
// the count lines from `top` become avg(z, avg(above, below)) of the values before the step.
void SmoothDown(uint8_t* const* lines, int count) {
    __m128i z[10];
    for (int k = 0; k < count + 2; ++k) z[k] = Load8(lines[k]);
    for (int k = 1; k <= count; ++k) Store8(lines[k], _mm_avg_epu8(z[k], _mm_avg_epu8(z[k - 1], z[k + 1])));
}

// The interpolator does not read the picture again: bypass the cache.
void StreamLine(uint8_t* dst, const uint8_t* src, int64_t bytes) {
    int64_t k = 0;
    for (; k < bytes && (reinterpret_cast<uintptr_t>(dst + k) & 3) != 0; ++k) dst[k] = src[k];
    for (; k + 4 <= bytes; k += 4) {
        int v;
        std::memcpy(&v, src + k, 4);
        _mm_stream_si32(reinterpret_cast<int*>(dst + k), v);
    }
    for (; k < bytes; ++k) dst[k] = src[k];
}

// A hint only: the address may lie beyond the plane, so it is formed without pointer arithmetic.
void PrefetchLine(const uint8_t* plane, int64_t line, int32_t stride, int64_t column) {
    const uintptr_t address =
        reinterpret_cast<uintptr_t>(plane) + static_cast<uintptr_t>(line * stride + column);
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
}

// The picture checks that both entry points share: sources and destination of one shape and type.
bool SamePictures(const CImageBuffer* const frames[2], const CImageBuffer* destination) {
    if (frames == nullptr || frames[0] == nullptr || frames[1] == nullptr || destination == nullptr)
        return false;
    const CImageBuffer& later = *frames[0];
    const CImageBuffer& earlier = *frames[1];
    if (earlier.width != later.width || earlier.height != later.height ||
        earlier.pixelType != later.pixelType) {
        return false;
    }
    return destination->width == earlier.width && destination->height == earlier.height &&
           destination->pixelType == earlier.pixelType;
}

bool PlaneNumberValid(int32_t planeSelector) {
    const int32_t planeNumber = planeSelector >> 8;
    return planeNumber >= 0 && planeNumber <= 2;
}

// Lines from..to - 1 of the destination become the temporal mix over the padded width.
void MixLines(const InterpPlaneContext& ctx, MixRowFn mix, int64_t from, int64_t to) {
    for (int64_t y = from; y < to; ++y) {
        mix(ctx.planeP + y * ctx.SP, ctx.planeQ + y * ctx.SQ, ctx.planeD + y * ctx.SD, ctx.cols8);
    }
}

// The band buffer: two halves of 8 lines of the padded width; a luma block row alternates
// between them, a chroma block row always uses half 0.
struct BandRow {
    int32_t i;
    int32_t F;    // first plane line of the block row
    int32_t d;    // first active line
    int32_t cnt;  // active lines
    uint8_t* half;

    uint8_t* Line(int64_t y, int64_t pitch) const { return half + (y - F) * pitch; }
};

class PlaneBuilder {
  public:
    PlaneBuilder(const InterpolatorPlaneState& state, const InterpPlaneContext& ctx)
        : state_(state), ctx_(ctx), mix_(kMixRows[ctx.v]), pitch_(8 * static_cast<int64_t>(ctx.cols8)) {}

    void Run() {
        MixLines(ctx_, mix_, 0, ctx_.AT);
        MixLines(ctx_, mix_, ctx_.AB, ctx_.H2);

        BandRow previous{};
        for (int32_t i = ctx_.first; i < ctx_.end; ++i) {
            const BandRow row = MakeRow(i);
            MixBorderColumns(row);
            if (row.cnt > 0) {
                for (int32_t j = ctx_.leftcol; j < ctx_.rcend; ++j) BuildBlock(row, previous, j);
            }
            if (ctx_.luma) {
                // The next block row's top-edge smoothing still changes this row's last lines.
                if (i > ctx_.first) Finish(previous);
                if (i == ctx_.end - 1) Finish(row);
            } else {
                Finish(row);
            }
            previous = row;
        }
        _mm_sfence();
    }

  private:
    BandRow MakeRow(int32_t i) const {
        BandRow row{};
        row.i = i;
        row.F = i * ctx_.bh;
        row.d = std::max(row.F, ctx_.AT);
        row.cnt = std::max(0, std::min(row.F + ctx_.bh, ctx_.AB) - row.d);
        const int64_t half = ctx_.luma ? (i & 1) : 0;
        row.half = state_.workBuffer + half * 8 * pitch_;
        return row;
    }

    const uint8_t* SourceP(int64_t y) const { return ctx_.planeP + y * ctx_.SP; }
    const uint8_t* SourceQ(int64_t y) const { return ctx_.planeQ + y * ctx_.SQ; }

    void MixBorderColumns(const BandRow& row) const {
        const int64_t right = 8 * static_cast<int64_t>(ctx_.rcend);
        for (int64_t y = row.d; y < row.d + row.cnt; ++y) {
            uint8_t* line = row.Line(y, pitch_);
            mix_(SourceP(y), SourceQ(y), line, ctx_.leftcol);
            mix_(SourceP(y) + right, SourceQ(y) + right, line + right, ctx_.cols8 - ctx_.rcend);
        }
    }

    void BuildBlock(const BandRow& row, const BandRow& previous, int32_t j) const {
        const int64_t x = 8 * static_cast<int64_t>(j);
        const BlockKernelChoice choice = SelectBlockKernel(ctx_, row.i, j, row.d, row.cnt);
        const int64_t ahead = static_cast<int64_t>(row.d) + 24 + (j & 7);
        PrefetchLine(ctx_.planeP, ahead, ctx_.SP, x);
        PrefetchLine(ctx_.planeQ, ahead, ctx_.SQ, x);
        (*state_.kernels)[choice.slot](state_.owner, SourceP(row.d) + x, SourceQ(row.d) + x,
                                       row.Line(row.d, pitch_) + x, choice.offP, choice.offQ, ctx_.SP,
                                       static_cast<int32_t>(pitch_), choice.w, row.cnt);
        if (!ctx_.luma) return;
        const uint8_t flag = ctx_.flags[static_cast<int64_t>(row.i) * ctx_.bpr + j];
        if ((flag & kEdgeLeft) != 0 && j > ctx_.leftcol) {
            for (int64_t y = row.d; y < row.d + row.cnt; ++y) SmoothAcross(row.Line(y, pitch_) + x - 4);
        }
        if ((flag & kEdgeAbove) != 0 && row.i > ctx_.first) SmoothTopEdge(row, previous, x);
    }

    // Lines max(F - 3, AT + 1) .. min(F + 2, AB - 2) of the block column at x; lines above F lie in
    // the previous block row's half.
    void SmoothTopEdge(const BandRow& row, const BandRow& previous, int64_t x) const {
        const int64_t top = std::max(row.F - 3, ctx_.AT + 1);
        const int64_t bottom = std::min(row.F + 2, ctx_.AB - 2);
        if (bottom < top) return;
        uint8_t* lines[10];
        int k = 0;
        for (int64_t y = top - 1; y <= bottom + 1; ++y) {
            lines[k++] = (y < row.F ? previous.Line(y, pitch_) : row.Line(y, pitch_)) + x;
        }
        SmoothDown(lines, static_cast<int>(bottom - top + 1));
    }

    void Finish(const BandRow& row) const {
        const int64_t leftEdge = 8 * static_cast<int64_t>(ctx_.leftcol);
        const int64_t rightEdge = 8 * static_cast<int64_t>(ctx_.rcend);
        for (int64_t y = row.d; y < row.d + row.cnt; ++y) {
            uint8_t* line = row.Line(y, pitch_);
            if ((ctx_.AL & 7) != 0) MixPartial(mix_, SourceP(y), SourceQ(y), line, leftEdge, ctx_.AL);
            if ((ctx_.AR & 7) != 0) MixPartial(mix_, SourceP(y), SourceQ(y), line, ctx_.AR, rightEdge);
            StreamLine(ctx_.planeD + y * ctx_.SD, line, pitch_);
        }
    }

    const InterpolatorPlaneState& state_;
    const InterpPlaneContext& ctx_;
    const MixRowFn mix_;
    const int64_t pitch_;
};

}  // namespace

PlaneResult InterpolatePlane(const InterpolatorPlaneState& interpolator, const CImageBuffer* const frames[2],
                             CImageBuffer* destination, int32_t planeSelector) {
    if (!SamePictures(frames, destination)) return PlaneResult::kUntouched;
    const VectorField* field = interpolator.field;
    if (field == nullptr || field->recordSize == 0) return PlaneResult::kUntouched;
    if (!PlaneNumberValid(planeSelector)) return PlaneResult::kUntouched;

    InterpPlaneContext ctx;
    if (!BuildInterpPlaneContext(ctx, planeSelector, *frames[0], *frames[1], *destination,
                                 interpolator.position, *field)) {
        return PlaneResult::kUntouched;
    }
    // Two halves of 8 lines for luma, one for chroma.
    const size_t needed = (ctx.luma ? 16u : 8u) * 8u * static_cast<size_t>(ctx.cols8);
    if (interpolator.kernels == nullptr || interpolator.workBuffer == nullptr ||
        interpolator.workBufferSize < needed) {
        return PlaneResult::kUntouched;
    }
    PlaneBuilder(interpolator, ctx).Run();
    return PlaneResult::kBuilt;
}

PlaneResult TemporalMixPlane(int32_t position, const CImageBuffer* const frames[2], CImageBuffer* destination,
                             int32_t planeSelector) {
    if (!SamePictures(frames, destination) || !PlaneNumberValid(planeSelector))
        return PlaneResult::kUntouched;
    InterpPlaneContext ctx;
    if (!BuildPlaneGeometry(ctx, planeSelector, *frames[0], *frames[1], *destination, position)) {
        return PlaneResult::kUntouched;
    }
    MixLines(ctx, kMixRows[ctx.v], 0, ctx.H2);
    return PlaneResult::kBuilt;
}

}  // namespace driver::interp
