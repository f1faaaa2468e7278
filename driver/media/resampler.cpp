// Separable four-tap cubic scaler of one 8-bit plane.
#include "driver/media/resampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/media/pool_alloc.h"

namespace driver::core {

namespace {

// Larger axes would overflow the 32-bit work-area arithmetic; nothing in the driver comes near.
constexpr uint32_t kMaxAxis = 1u << 20;
constexpr uintptr_t kAlign = 16;

// Rounds up to the next multiple of kAlign, moving by at most 15 bytes. Blocks are therefore
// allocated kAlign - 1 bytes longer, and the unrounded pointer has to be kept because that is the
// one to free.
void* alignUp(void* block) {
    const auto p = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<void*>((p + kAlign - 1) & ~(kAlign - 1));
}

// Step response of the kernel on the half-sample grid: sum over m >= 0 of k(m + 1/2 - u).
double stepResponse(const ResampleFilter& f, double u) {
    // The kernel is zero from distance 2 on, and its values at whole-sample spacing sum to 1.
    // Above 1.5 the sum holds every non-zero term and is exactly 1; between 0.5 and 1.5 just one
    // term is left out, so it is subtracted from 1. Lower ranges add the one or two terms that can
    // be non-zero.
    if (u > 1.5) {
        return 1.0;
    }
    if (u > 0.5) {
        return 1.0 - ResampleKernel(f, u + 0.5);
    }
    if (u > -0.5) {
        return ResampleKernel(f, 0.5 - u) + ResampleKernel(f, 1.5 - u);
    }
    return ResampleKernel(f, 0.5 - u);
}

// Gather entry: out-of-range samples are replaced by the edge sample.
void foldGather(double (&w)[4], int64_t& start, int64_t size, int32_t& taps) {
    // Each step slides the window one sample inwards and merges the outer weight into its
    // neighbour, keeping the total. With start -1, weights {a, b, c, d} become {a + b, c, d, 0} at
    // start 0. Four taps thus stay inside the axis.
    if (size >= 4) {
        while (start < 0) {
            w[0] += w[1];
            w[1] = w[2];
            w[2] = w[3];
            w[3] = 0;
            ++start;
        }
        while (start > size - 4) {
            w[3] += w[2];
            w[2] = w[1];
            w[1] = w[0];
            w[0] = 0;
            --start;
        }
        taps = 4;
        return;
    }
    // An axis shorter than four samples: every tap is folded onto its clamped sample.
    double folded[4] = {0, 0, 0, 0};
    // With size 2 and start -1, the taps for samples -1, 0, 1, 2 land on 0, 0, 1, 1. Several taps
    // can share a sample, hence the addition.
    for (int t = 0; t < 4; ++t) {
        folded[std::clamp<int64_t>(start + t, 0, size - 1)] += w[t];
    }
    std::memcpy(w, folded, sizeof(folded));
    start = 0;
    taps = static_cast<int32_t>(size);
}

// Scatter entry: weights that land outside the output are dropped.
void foldScatter(double (&w)[4], int64_t& start, int64_t size, int32_t& taps) {
    // The same sliding as in foldGather, but the outer weight is overwritten instead of merged: at
    // start -1, {a, b, c, d} becomes {b, c, d, 0}. The lost weight belongs to an output that does
    // not exist, so adding it to the edge output would brighten that one.
    if (size >= 4) {
        while (start < 0) {
            w[0] = w[1];
            w[1] = w[2];
            w[2] = w[3];
            w[3] = 0;
            ++start;
        }
        while (start > size - 4) {
            w[3] = w[2];
            w[2] = w[1];
            w[1] = w[0];
            w[0] = 0;
            --start;
        }
        taps = 4;
        return;
    }
    // Each tap has its own output index, so plain assignment is enough here.
    double kept[4] = {0, 0, 0, 0};
    for (int t = 0; t < 4; ++t) {
        const int64_t index = start + t;
        if (index >= 0 && index < size) {
            kept[index] = w[t];
        }
    }
    std::memcpy(w, kept, sizeof(kept));
    start = 0;
    taps = static_cast<int32_t>(size);
}

// Fills one entry per output sample with the kernel at the distances to the four nearest source
// samples. For 4 samples scaled to 8, output 0 sits at x = -0.25, so n = -1, fr = 0.75 and the
// window starts at -2; foldGather then gathers the weights of samples -2, -1 and 0 on sample 0.
void buildGather(ResampleFilter& f) {
    const int64_t s = f.srcSize;
    const uint32_t d = f.dstSize;
    const double ratio = static_cast<double>(s) / static_cast<double>(d);
    for (uint32_t i = 0; i < d; ++i) {
        const double x = i * ratio + (ratio - 1) * 0.5;  // centres aligned
        const double n = std::floor(x);
        const double fr = x - n;
        double w[4] = {ResampleKernel(f, 1 + fr), ResampleKernel(f, fr), ResampleKernel(f, 1 - fr),
                       ResampleKernel(f, 2 - fr)};
        int64_t start = static_cast<int64_t>(n) - 1;
        int32_t taps = 4;
        foldGather(w, start, s, taps);
        ResampleTap& e = f.table[i];
        for (int t = 0; t < 4; ++t) {
            e.weights[t] = static_cast<float>(w[t]);
        }
        e.start = static_cast<int32_t>(start);
        e.taps = taps;
    }
}

// Fills one entry per source sample with its share in four consecutive outputs. A source sample
// covers a width of r on the output grid, and its weight is the rise of stepResponse across that
// width. Neighbouring samples meet at the same argument, so the weights reaching one output
// telescope to 1 as long as the samples beyond both edges are included.
void buildScatter(ResampleFilter& f) {
    const int64_t s = f.srcSize;
    const int64_t d = f.dstSize;
    const double r = static_cast<double>(d) / static_cast<double>(s);
    // The first j lies left of output position -2, so nothing that reaches output 0 is missed. For
    // 8 samples scaled to 4, j starts at -4 with x = -2.25, which is skipped, and j = -3 with x =
    // -1.75 is the first one used.
    for (int64_t j = -1 - ((3 * s / d + 1) >> 1);; ++j) {
        const double x = j * r + (r - 1) * 0.5;  // source sample j on the output grid
        const double n = std::floor(x);
        // The windows cover outputs n - 1 to n + 2, so only n from -2 to d can touch the picture.
        if (n > static_cast<double>(d)) {
            break;
        }
        if (n < -2) {
            continue;
        }
        const double fr = x - n;
        double w[4];
        for (int t = 0; t < 4; ++t) {
            const double e = fr + 1 - t;
            w[t] = stepResponse(f, e + r / 2) - stepResponse(f, e - r / 2);
        }
        int64_t start = static_cast<int64_t>(n) - 1;
        int32_t taps = 4;
        foldScatter(w, start, d, taps);
        // Source positions outside the picture count as copies of the edge samples.
        ResampleTap& e = f.table[std::clamp<int64_t>(j, 0, s - 1)];
        // The weights add up in a zero-filled table. Samples merged into one edge entry share the
        // same start after foldScatter, 0 on the left and d - 4 on the right (0 when d is below
        // 4), so their lanes line up and rewriting start is harmless.
        for (int t = 0; t < 4; ++t) {
            e.weights[t] = static_cast<float>(static_cast<double>(e.weights[t]) + w[t]);
        }
        e.start = static_cast<int32_t>(start);
        e.taps = taps;
    }
}

// Horizontal pass: gather (up-scaling), scatter (down-scaling) or copy. Both paths add in the same
// order; the 4-lane scatter adds one source sample into four outputs at once.
template <class In>
void horizontalPass(const ResampleFilter& f, bool simd, const In* in, float* out) {
    const uint32_t s = f.srcSize;
    const uint32_t d = f.dstSize;
    // A missing table means equal sizes, so one index serves both rows.
    if (f.table == nullptr) {
        for (uint32_t x = 0; x < d; ++x) {
            out[x] = static_cast<float>(in[x]);
        }
        return;
    }
    // This test must agree with the choice in CreateResampleFilter: equal sizes with a table hold
    // gather entries, and reading them as scatter entries would give wrong sums.
    if (s <= d) {
        for (uint32_t i = 0; i < d; ++i) {
            const ResampleTap& e = f.table[i];
            const In* p = in + e.start;
            float acc = 0.0f;
            for (int32_t t = 0; t < e.taps; ++t) {
                acc += e.weights[t] * static_cast<float>(p[t]);
            }
            out[i] = acc;
        }
        return;
    }
    std::memset(out, 0, sizeof(float) * d);
    if (!simd) {
        for (uint32_t j = 0; j < s; ++j) {
            const ResampleTap& e = f.table[j];
            const float v = static_cast<float>(in[j]);
            for (int32_t t = 0; t < e.taps; ++t) {
                out[e.start + t] += v * e.weights[t];
            }
        }
        return;
    }
    // The four outputs of the current start stay in a register (storing and reloading an overlapping
    // window for every sample stalls on the store); a start one further moves the window on by a lane,
    // the output left behind being final. The work rows are padded well past start + 3.
    int64_t base = -1;
    __m128 window = _mm_setzero_ps();
    for (uint32_t j = 0; j < s; ++j) {
        const ResampleTap& e = f.table[j];
        const float v = static_cast<float>(in[j]);
        // Short entries are added directly to memory, so a window still held in the register is
        // stored first.
        if (e.taps != 4) {
            if (base >= 0) _mm_storeu_ps(out + base, window);
            base = -1;
            for (int32_t t = 0; t < e.taps; ++t) {
                out[e.start + t] += v * e.weights[t];
            }
            continue;
        }
        if (e.start != base) {
            // Going from base 5 to 6, output 5 is written out, lanes 6 to 8 move down by one, and
            // output 9 is loaded into the top lane. _mm_set_ss leaves the other lanes zero, so the
            // OR joins the two parts without disturbing either.
            if (base >= 0 && e.start == base + 1) {
                out[base] = _mm_cvtss_f32(window);
                const __m128 next =
                    _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(_mm_set_ss(out[base + 4])), 12));
                window = _mm_or_ps(_mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(window), 4)), next);
            } else {
                // The first sample arrives here with base -1, when there is nothing to store yet.
                if (base >= 0) _mm_storeu_ps(out + base, window);
                window = _mm_loadu_ps(out + e.start);
            }
            base = e.start;
        }
        window = _mm_add_ps(window, _mm_mul_ps(_mm_set1_ps(v), _mm_loadu_ps(e.weights)));
    }
    if (base >= 0) _mm_storeu_ps(out + base, window);
}

// Reads exactly four bytes through memcpy, so the pointer needs no alignment and nothing past them
// is touched. Two unpacks with zero widen each byte to 32 bits before the conversion.
__m128 loadBytes4(const BYTE* p) {
    int32_t word;
    std::memcpy(&word, p, sizeof(word));
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(word);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}

// acc[x] += src[x] * w over one row.
void accumulateRow(float* acc, const BYTE* src, uint32_t count, float w, bool simd) {
    uint32_t x = 0;
    if (simd) {
        const __m128 vw = _mm_set1_ps(w);
        for (; x + 4 <= count; x += 4) {
            const __m128 v = _mm_mul_ps(loadBytes4(src + x), vw);
            _mm_storeu_ps(acc + x, _mm_add_ps(_mm_loadu_ps(acc + x), v));
        }
    }
    for (; x < count; ++x) {
        acc[x] += static_cast<float>(src[x]) * w;
    }
}

// acc[k][x] += src[x] * w[k] for each of `count` accumulator rows: one row of source bytes converted once
// for all of them, sixteen at a time. Each accumulator gets the same additions as accumulateRow's.
void accumulateRows(float* const* acc, const float* w, int count, const BYTE* src, uint32_t width) {
    uint32_t x = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        const __m128 v[4] = {
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)),
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))};
        for (int k = 0; k < count; ++k) {
            const __m128 vw = _mm_set1_ps(w[k]);
            float* a = acc[k] + x;
            for (int q = 0; q < 4; ++q)
                _mm_storeu_ps(a + 4 * q, _mm_add_ps(_mm_loadu_ps(a + 4 * q), _mm_mul_ps(v[q], vw)));
        }
    }
    // The remaining 0 to 15 pixels go through accumulateRow: a width of 22 is done as 16, then 4,
    // then 2.
    for (int k = 0; k < count; ++k) accumulateRow(acc[k] + x, src + x, width - x, w[k], true);
}

// out[x] = sum over t of w[t] * rows[t][x], in tap order.
void combineRows(float* out, const float* const* rows, const float* w, int32_t taps, uint32_t count,
                 bool simd) {
    uint32_t x = 0;
    // The vector path reads all four row pointers. With fewer taps the caller leaves the later
    // ones unset, so such axes have to use the loop below, which stops at taps.
    if (simd && taps == 4) {
        const __m128 w0 = _mm_set1_ps(w[0]);
        const __m128 w1 = _mm_set1_ps(w[1]);
        const __m128 w2 = _mm_set1_ps(w[2]);
        const __m128 w3 = _mm_set1_ps(w[3]);
        for (; x + 4 <= count; x += 4) {
            __m128 acc = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(w0, _mm_loadu_ps(rows[0] + x)));
            acc = _mm_add_ps(acc, _mm_mul_ps(w1, _mm_loadu_ps(rows[1] + x)));
            acc = _mm_add_ps(acc, _mm_mul_ps(w2, _mm_loadu_ps(rows[2] + x)));
            acc = _mm_add_ps(acc, _mm_mul_ps(w3, _mm_loadu_ps(rows[3] + x)));
            _mm_storeu_ps(out + x, acc);
        }
    }
    for (; x < count; ++x) {
        float acc = 0.0f;
        for (int32_t t = 0; t < taps; ++t) {
            acc += w[t] * rows[t][x];
        }
        out[x] = acc;
    }
}

// Sizes the one output line and each of the four ring rows in floats. Rounding width + 19 down to
// a multiple of 16 leaves at least four spare floats and keeps every row 16-byte aligned: 640
// gives 656. Ring rows have source width when the vertical pass runs first, output width when it
// runs second, and are absent when rows are copied. Configure and Run must pass the same values,
// or the rows would not fit the work area.
void workLayout(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight, double p,
                uint32_t& lineFloats, uint32_t& ringFloats) {
    lineFloats = (dstWidth + 19) & ~15u;
    if (dstHeight < srcHeight) {
        ringFloats = (srcWidth + 19) & ~15u;
    } else if (dstHeight > srcHeight || p != 0.5) {
        ringFloats = lineFloats;
    } else {
        ringFloats = 0;
    }
}

}  // namespace

// The two cubics meet at |x| = 1 and the outer one reaches 0 at 2. At parameter 0.5 the kernel is
// 1 at 0 and 0 at 1, so it reproduces samples; at parameter 0 it is 2/3 and 1/6, which smooths
// even between equal sizes.
double ResampleKernel(const ResampleFilter& f, double x) {
    x = std::fabs(x);
    if (x < 1) {
        return f.a1 * x * x * x - f.a3 * x * x + f.a5 / 2;
    }
    if (x < 2) {
        return f.a2 * x * x * x + f.a3 * x * x + f.a4 * x + f.a5;
    }
    return 0.0;
}

ResampleFilter* CreateResampleFilter(uint32_t srcSize, uint32_t dstSize, double param, bool useSimd) {
    if (srcSize == 0 || dstSize == 0 || srcSize > kMaxAxis || dstSize > kMaxAxis || !std::isfinite(param)) {
        return nullptr;
    }
    auto* f = static_cast<ResampleFilter*>(PoolAllocZeroed(sizeof(ResampleFilter)));
    if (f == nullptr) {
        return nullptr;
    }
    f->useSimd = useSimd;
    f->srcSize = srcSize;
    f->dstSize = dstSize;
    f->param = param;
    f->a1 = 2 * param + 0.5;
    f->a2 = (-4 * param - 1) / 6;
    f->a3 = 3 * param + 1;
    f->a4 = -2 - 4 * param;
    f->a5 = (4 * param + 4) / 3;
    // At this parameter every weight would be 1 on the sample itself and 0 elsewhere, so a null
    // table stands for the copy. Other parameters need a table even for equal sizes.
    if (srcSize == dstSize && param == 0.5) {
        return f;  // the axis is copied
    }
    // Gather needs dstSize entries and scatter srcSize; the larger covers both.
    const size_t entries = std::max(srcSize, dstSize);
    f->tableBlock = PoolAllocZeroed(entries * sizeof(ResampleTap) + kAlign - 1);
    if (f->tableBlock == nullptr) {
        PoolFree(f);
        return nullptr;
    }
    f->table = static_cast<ResampleTap*>(alignUp(f->tableBlock));
    if (srcSize <= dstSize) {
        buildGather(*f);
    } else {
        buildScatter(*f);
    }
    return f;
}

// A copying filter has no table block; PoolFree ignores the null.
void DestroyResampleFilter(ResampleFilter* filter) {
    if (filter != nullptr) {
        PoolFree(filter->tableBlock);
        PoolFree(filter);
    }
}

void CResampler::Configure(uint32_t newSrcWidth, uint32_t newSrcHeight, uint32_t newDstWidth,
                           uint32_t newDstHeight, double p) {
    // A filter that could not be made is tried again; an existing one is kept when nothing changed.
    if (horizontal == nullptr || newSrcWidth != srcWidth || newDstWidth != dstWidth || p != param) {
        // useSimd is not compared: the table contents do not depend on it, and the passes are
        // handed the resampler's own member.
        DestroyResampleFilter(horizontal);
        horizontal = CreateResampleFilter(newSrcWidth, newDstWidth, p, useSimd);
    }
    if (vertical == nullptr || newSrcHeight != srcHeight || newDstHeight != dstHeight || p != param) {
        DestroyResampleFilter(vertical);
        vertical = CreateResampleFilter(newSrcHeight, newDstHeight, p, useSimd);
    }
    uint32_t lineFloats = 0;
    uint32_t ringFloats = 0;
    uint32_t bytes = 0;
    // The width limit keeps the byte count within 32 bits: at the maximum it is 4 * 5 * 1048592 =
    // 20971840. Heights are merely compared in workLayout, so they need no check here.
    if (newSrcWidth <= kMaxAxis && newDstWidth <= kMaxAxis) {
        workLayout(newSrcWidth, newSrcHeight, newDstWidth, newDstHeight, p, lineFloats, ringFloats);
        bytes = 4 * (lineFloats + 4 * ringFloats);
    }
    // The area is kept when the total is unchanged, even if it divides differently into line and
    // ring, because Run works out the division again. After a failed allocation work is null, so
    // the next Configure tries again.
    if (work == nullptr || bytes != workSize) {
        PoolFree(workBlock);
        workBlock = bytes != 0 ? PoolAllocZeroed(bytes + kAlign - 1) : nullptr;
        work = workBlock != nullptr ? static_cast<float*>(alignUp(workBlock)) : nullptr;
        workSize = work != nullptr ? bytes : 0;
    }
    // The sizes are stored last because the comparisons above need the previous ones.
    srcWidth = newSrcWidth;
    srcHeight = newSrcHeight;
    dstWidth = newDstWidth;
    dstHeight = newDstHeight;
    param = p;
}

// Clearing the pointers allows repeated calls, including the one from the destructor. The sizes
// stay, but null filters make the next Configure build everything again.
void CResampler::Release() {
    PoolFree(workBlock);
    workBlock = nullptr;
    work = nullptr;
    workSize = 0;
    DestroyResampleFilter(horizontal);
    DestroyResampleFilter(vertical);
    horizontal = nullptr;
    vertical = nullptr;
}

void CResampler::HorizontalPassBytes(const BYTE* in, float* out) const {
    horizontalPass(*horizontal, useSimd, in, out);
}

void CResampler::HorizontalPassFloats(const float* in, float* out) const {
    horizontalPass(*horizontal, useSimd, in, out);
}

void CResampler::WriteRow(const float* row, BYTE* out) const {
    ResampleWriteRow(row, out, dstWidth, useSimd);
}

void ResampleWriteRow(const float* row, BYTE* out, uint32_t count, bool useSimd) {
    uint32_t x = 0;
    if (useSimd) {
        // Default rounding of the conversion: to nearest, ties to even; packs saturate.
        for (; x + 8 <= count; x += 8) {
            const __m128i lo = _mm_cvtps_epi32(_mm_loadu_ps(row + x));
            const __m128i hi = _mm_cvtps_epi32(_mm_loadu_ps(row + x + 4));
            const __m128i words = _mm_packs_epi32(lo, hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
        }
    }
    for (; x < count; ++x) {
        const float v = row[x] + 0.5f;
        // The range is tested before the cast, because converting a float that does not fit the
        // integer type is undefined.
        out[x] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<BYTE>(static_cast<int32_t>(v));
    }
}

void CResampler::Run(const BYTE* src, BYTE* dst, int32_t srcStride, int32_t dstStride) {
    // The sizes are public members, so they are checked against those the filters were built for;
    // a mismatch would index past the tables or the work rows.
    if (src == nullptr || dst == nullptr || horizontal == nullptr || vertical == nullptr || work == nullptr ||
        horizontal->srcSize != srcWidth || horizontal->dstSize != dstWidth ||
        vertical->srcSize != srcHeight || vertical->dstSize != dstHeight) {
        return;
    }
    uint32_t lineFloats = 0;
    uint32_t ringFloats = 0;
    workLayout(srcWidth, srcHeight, dstWidth, dstHeight, param, lineFloats, ringFloats);
    float* line = work;
    float* rows[4];
    for (int k = 0; k < 4; ++k) {
        rows[k] = work + lineFloats + k * static_cast<size_t>(ringFloats);
    }
    const ResampleTap* vt = vertical->table;
    // The 64-bit row number makes the offset a 64-bit product, so tall pictures do not overflow it
    // and a negative stride walks upwards through memory.
    const auto srcRow = [&](int64_t y) { return src + y * srcStride; };
    const auto dstRow = [&](int64_t y) { return dst + y * dstStride; };

    if (dstHeight < srcHeight) {
        // Vertical scatter first: four accumulator rows hold the output rows base..base+3.
        for (auto* r : rows) {
            std::memset(r, 0, sizeof(float) * ringFloats);
        }
        int64_t base = vt[0].start;
        for (int64_t b = 0; b < base && b < dstHeight; ++b) {
            std::memset(dstRow(b), 0, dstWidth);  // not reached by any source row
        }
        // Finishes output row base: scales it horizontally, writes it, then rotates the row
        // pointers instead of copying rows. The freed row is cleared because it becomes the
        // accumulator of base + 3 and the next source rows add into it.
        const auto emit = [&]() {
            if (base >= 0 && base < dstHeight) {
                HorizontalPassFloats(rows[0], line);
                WriteRow(line, dstRow(base));
            }
            float* done = rows[0];
            rows[0] = rows[1];
            rows[1] = rows[2];
            rows[2] = rows[3];
            rows[3] = done;
            std::memset(done, 0, sizeof(float) * ringFloats);
            ++base;
        };
        for (uint32_t j = 0; j < srcHeight; ++j) {
            const ResampleTap& e = vt[j];
            // Starts never decrease from one source row to the next, so rows below e.start receive
            // nothing more and can be written.
            while (base < e.start) {
                emit();
            }
            float* targets[4];
            float weights[4];
            int count = 0;
            for (int32_t t = 0; t < e.taps; ++t) {
                const int64_t k = e.start + t - base;
                if (k >= 0 && k < 4) {
                    targets[count] = rows[k];
                    weights[count++] = e.weights[t];
                }
            }
            // Both branches add the same products; the vector one converts the source bytes once
            // for all target rows.
            if (useSimd) {
                accumulateRows(targets, weights, count, srcRow(j), srcWidth);
            } else {
                for (int k = 0; k < count; ++k)
                    accumulateRow(targets[k], srcRow(j), srcWidth, weights[k], false);
            }
        }
        // Up to four rows are still accumulating after the last source row: with 240 output rows,
        // base is 236 and rows 236 to 239 are written here.
        while (base < dstHeight) {
            emit();
        }
        return;
    }

    // Rows map one to one, so the ring, which has size 0 here, is not used.
    if (vt == nullptr) {
        for (uint32_t y = 0; y < dstHeight; ++y) {
            HorizontalPassBytes(srcRow(y), line);
            WriteRow(line, dstRow(y));
        }
        return;
    }
    // Horizontal pass first, into a ring of four rows: source row q lives in slot q mod 4.
    int64_t held[4] = {-1, -1, -1, -1};
    // Four consecutive source rows always fall into different slots, so loading one cannot
    // overwrite another that the same output needs. When start moves from 4 to 5, rows 5 to 7 stay
    // in slots 1 to 3 and row 8 replaces row 4 in slot 0. Since starts never decrease, no source
    // row is scaled twice.
    for (uint32_t i = 0; i < dstHeight; ++i) {
        const ResampleTap& e = vt[i];
        const float* taps[4];
        for (int32_t t = 0; t < e.taps; ++t) {
            const int64_t q = e.start + t;
            const int slot = static_cast<int>(q & 3);
            if (held[slot] != q) {
                HorizontalPassBytes(srcRow(q), rows[slot]);
                held[slot] = q;
            }
            taps[t] = rows[slot];
        }
        combineRows(line, taps, e.weights, e.taps, dstWidth, useSimd);
        WriteRow(line, dstRow(i));
    }
}

}  // namespace driver::core
