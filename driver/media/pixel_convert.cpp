// Byte-moving converters between packed YUY2 and the planar pictures of the effect chain.
#include "driver/media/pixel_convert.h"

#include <emmintrin.h>

namespace driver::core {

namespace {

constexpr int32_t kStep = 16;  // pixels per SIMD step
constexpr BYTE kNeutralChroma = 128;

inline __m128i load16(const BYTE* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(BYTE* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline void store8(BYTE* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load8(const BYTE* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// One YUY2 row: Y always, chroma only when u and v are given.
void unpackRow(int32_t width, const BYTE* src, BYTE* y, BYTE* u, BYTE* v) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const __m128i a = load16(src + 2 * x);       // pixels x .. x+7
        const __m128i b = load16(src + 2 * x + 16);  // pixels x+8 .. x+15
        store16(y + x, _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)));
        if (u != nullptr) {
            // U V pairs of 8 pixel pairs, then split into the low (U) and high (V) bytes.
            const __m128i uv = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
            store8(u + x / 2, _mm_packus_epi16(_mm_and_si128(uv, lowBytes), _mm_setzero_si128()));
            store8(v + x / 2, _mm_packus_epi16(_mm_srli_epi16(uv, 8), _mm_setzero_si128()));
        }
    }
    for (; x + 2 <= width; x += 2) {
        const BYTE* g = src + 2 * x;
        y[x] = g[0];
        y[x + 1] = g[2];
        if (u != nullptr) {
            u[x / 2] = g[1];
            v[x / 2] = g[3];
        }
    }
    if (x < width) {
        y[x] = src[2 * x];  // a lone last pixel has no chroma column of its own
    }
}

void packRow(int32_t width, const BYTE* y, const BYTE* u, const BYTE* v, BYTE* dst) {
    int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const __m128i luma = load16(y + x);
        const __m128i uv = _mm_unpacklo_epi8(load8(u + x / 2), load8(v + x / 2));
        store16(dst + 2 * x, _mm_unpacklo_epi8(luma, uv));
        store16(dst + 2 * x + 16, _mm_unpackhi_epi8(luma, uv));
    }
    for (; x + 2 <= width; x += 2) {
        BYTE* g = dst + 2 * x;
        g[0] = y[x];
        g[1] = u[x / 2];
        g[2] = y[x + 1];
        g[3] = v[x / 2];
    }
    if (x < width) {
        dst[2 * x] = y[x];
        dst[2 * x + 1] = kNeutralChroma;
    }
}

}  // namespace

void Yuy2ToPlanar420(int32_t width, int32_t height, const BYTE* src, int32_t srcStride, BYTE* dstY,
                     BYTE* dstU, BYTE* dstV, int32_t dstStride) {
    const ptrdiff_t srcPitch = 2 * static_cast<ptrdiff_t>(srcStride);
    const ptrdiff_t chromaPitch = dstStride / 2;
    for (int32_t row = 0; row < height; ++row) {
        const BYTE* s = src + row * srcPitch;
        BYTE* y = dstY + static_cast<ptrdiff_t>(row) * dstStride;
        // The even row of each pair carries the chroma; the odd row's chroma is dropped, and so is
        // that of an unpaired last row, which has no chroma row to go to.
        if (row % 2 == 0 && row + 1 < height) {
            unpackRow(width, s, y, dstU + (row / 2) * chromaPitch, dstV + (row / 2) * chromaPitch);
        } else {
            unpackRow(width, s, y, nullptr, nullptr);
        }
    }
}

void Yuy2ToPlanar422(int32_t width, int32_t height, const BYTE* src, int32_t srcStride, BYTE* dstY,
                     BYTE* dstU, BYTE* dstV, int32_t dstStride) {
    const ptrdiff_t srcPitch = 2 * static_cast<ptrdiff_t>(srcStride);
    const ptrdiff_t chromaPitch = dstStride / 2;
    for (int32_t row = 0; row < height; ++row) {
        unpackRow(width, src + row * srcPitch, dstY + static_cast<ptrdiff_t>(row) * dstStride,
                  dstU + row * chromaPitch, dstV + row * chromaPitch);
    }
}

void PlanarToYuy2(int32_t width, int32_t height, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                  int32_t srcStride, bool chroma420, BYTE* dst, int32_t dstStride) {
    const ptrdiff_t chromaPitch = srcStride / 2;
    const int32_t chromaRows = chroma420 ? height / 2 : height;
    for (int32_t row = 0; row < height; ++row) {
        int32_t chromaRow = chroma420 ? row / 2 : row;
        if (chromaRow >= chromaRows) {
            chromaRow = chromaRows - 1;  // odd last row of a 4:2:0 picture
        }
        BYTE* d = dst + 2 * static_cast<ptrdiff_t>(row) * dstStride;
        const BYTE* y = srcY + static_cast<ptrdiff_t>(row) * srcStride;
        if (chromaRow < 0) {
            // A one-row 4:2:0 picture has no chroma at all.
            for (int32_t x = 0; x < width; ++x) {
                d[2 * x] = y[x];
                d[2 * x + 1] = kNeutralChroma;
            }
            continue;
        }
        packRow(width, y, srcU + chromaRow * chromaPitch, srcV + chromaRow * chromaPitch, d);
    }
}

void AverageRows(int32_t width, int32_t rows, const BYTE* a, const BYTE* b, int32_t srcPitch, BYTE* dst,
                 int32_t dstPitch) {
    for (int32_t r = 0; r < rows; ++r) {
        const BYTE* pa = a + static_cast<ptrdiff_t>(r) * srcPitch;
        const BYTE* pb = b + static_cast<ptrdiff_t>(r) * srcPitch;
        BYTE* pd = dst + static_cast<ptrdiff_t>(r) * dstPitch;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            store8(pd + x, _mm_avg_epu8(load8(pa + x), load8(pb + x)));
        }
        for (; x < width; ++x) {
            pd[x] = static_cast<BYTE>((pa[x] + pb[x] + 1) >> 1);
        }
    }
}

}  // namespace driver::core
