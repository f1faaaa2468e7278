// The cross-fade: surface walk and row kernels. The vector kernels compute Q in 16-bit lanes as
// (v K + 32768) >> 16 with K = round(0.64 a 65536): K is off by at most 1/2, so the product is off by at
// most 255 / 131072 < 1/50, while (32 a v + 25) / 50 = Q's exact quotient (odd over even) always lies at
// least 1/50 from an integer, so the floor is exact.
#include "slideshow/effects/cross_fade.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>

#include "platform/win32/strings.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::win32;

namespace slidora {

namespace kernels {

// Fades one picture into another by a whole percentage, row by row. AlphaBlendSurfaces checks the
// sizes, turns elapsed into a percentage, has MakeCrossFadeTables prepare the weights once per
// frame, locks each distinct surface once and runs the chosen kernel over the rows. The scalar
// kernel looks the weights up in q and r, while the vector kernels rebuild them from kHigh and
// kLow and hand the end of the row to the scalar one. All kernels must give identical bytes, so a
// change to the rounding has to be made in the tables and in both vector versions.
void MakeCrossFadeTables(int percent, CrossFadeTables* tables) {
    tables->percent = percent;
    // The product peaks at 64 * 100 * 65536 = 419430400, which fits an int. At 50 percent K is 32
    // * 65536, so kHigh = 32 and kLow = 0; at 1 percent kHigh = 0 and kLow = 41943.
    const uint32_t k = static_cast<uint32_t>((64 * percent * 65536 + 50) / 100);
    tables->kHigh = static_cast<uint16_t>(k >> 16);
    tables->kLow = static_cast<uint16_t>(k & 0xFFFF);
    for (int v = 0; v < 256; ++v) {
        tables->q[v] = static_cast<uint16_t>((64 * percent * v + 50) / 100);
        // At 50 percent, first = 200 and second = 100 give r = 12801 - 6400 = 6401 and q = 3200;
        // 9601 >> 6 = 150. At 100 percent r is 1 for each v, so the sum shifts back to exactly the
        // second byte.
        tables->r[v] = static_cast<uint16_t>(64 * v + 1 - tables->q[v]);
    }
}

namespace {

void scalarRow(uint8_t* output, const uint8_t* first, const uint8_t* second, int pixels, int bytesPerPixel,
               const CrossFadeTables& t) {
    // Limiting the loop to three bytes leaves the fourth byte of a 32-bit pixel untouched, as the
    // keep mask does in the vector kernels.
    const int colourBytes = std::min(bytesPerPixel, 3);
    for (int x = 0; x < pixels; ++x) {
        const int at = x * bytesPerPixel;
        for (int b = 0; b < colourBytes; ++b)
            output[at + b] = static_cast<uint8_t>((t.r[first[at + b]] + t.q[second[at + b]]) >> 6);
    }
}

// Q of eight 16-bit values 0..255: v kHigh + the high half of v kLow + 32768.
inline __m128i q16(__m128i v, __m128i kHigh, __m128i kLow) {
    // Adding 32768 to the low half of v K carries into the high half exactly when bit 15 is set,
    // so shifting that bit down supplies the rounding without 32-bit lanes.
    const __m128i low = _mm_mullo_epi16(v, kLow);
    return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(v, kHigh), _mm_mulhi_epu16(v, kLow)),
                         _mm_srli_epi16(low, 15));
}

// Q(f) never exceeds 64 f, so the difference stays positive, and f = s = 255 gives 64 * 255 + 1 =
// 16321. The 16-bit lanes therefore cannot wrap, and the shift by 6 brings the result back to
// 0..255.
inline __m128i mix16(__m128i f, __m128i s, __m128i kHigh, __m128i kLow) {
    const __m128i sum = _mm_add_epi16(
        _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(f, 6), _mm_set1_epi16(1)), q16(f, kHigh, kLow)),
        q16(s, kHigh, kLow));
    return _mm_srli_epi16(sum, 6);
}

// Keep mask of a 16-byte block: colour bytes of 4-byte pixels, or every byte of 3-byte pixels.
inline __m128i colourMask(int bytesPerPixel) {
    return bytesPerPixel == 4 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
}

void sse2Row(uint8_t* output, const uint8_t* first, const uint8_t* second, int pixels, int bytesPerPixel,
             const CrossFadeTables& t) {
    // The block steps and the keep mask suit only 3-byte and 4-byte pixels; other sizes take the
    // scalar path.
    if (bytesPerPixel != 3 && bytesPerPixel != 4)
        return scalarRow(output, first, second, pixels, bytesPerPixel, t);
    const int bytes = pixels * bytesPerPixel;
    const __m128i kHigh = _mm_set1_epi16(static_cast<short>(t.kHigh));
    const __m128i kLow = _mm_set1_epi16(static_cast<short>(t.kLow));
    const __m128i keep = colourMask(bytesPerPixel);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    // 48 bytes keep the 3-byte pixel phase; 16 suffice for 4-byte pixels.
    const int step = bytesPerPixel == 4 ? 16 : 48;
    for (; i + step <= bytes; i += step) {
        for (int j = 0; j < step; j += 16) {
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i + j));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i + j));
            const __m128i lo = mix16(_mm_unpacklo_epi8(f, zero), _mm_unpacklo_epi8(s, zero), kHigh, kLow);
            const __m128i hi = mix16(_mm_unpackhi_epi8(f, zero), _mm_unpackhi_epi8(s, zero), kHigh, kLow);
            const __m128i mixed = _mm_packus_epi16(lo, hi);
            __m128i* to = reinterpret_cast<__m128i*>(output + i + j);
            // The old output supplies the bytes that keep masks out. Both sources are loaded
            // before the store, so the output may be the very same row as first or second.
            const __m128i old = _mm_loadu_si128(to);
            _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(keep, mixed), _mm_andnot_si128(keep, old)));
        }
    }
    // i is a multiple of the pixel size here, so the scalar tail starts on a whole pixel. Ten
    // 3-byte pixels make only 30 bytes, less than one 48-byte step, and go entirely through the
    // tail.
    const int done = i / bytesPerPixel;
    scalarRow(output + i, first + i, second + i, pixels - done, bytesPerPixel, t);
}

// The target attribute lets this function use AVX2 while the rest of the file is built for a
// lesser processor, so it may run only after the processor check in Avx2CrossFade.
__attribute__((target("avx2"))) inline __m256i q16x(__m256i v, __m256i kHigh, __m256i kLow) {
    const __m256i low = _mm256_mullo_epi16(v, kLow);
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, kHigh), _mm256_mulhi_epu16(v, kLow)),
                            _mm256_srli_epi16(low, 15));
}

__attribute__((target("avx2"))) void avx2Row(uint8_t* output, const uint8_t* first, const uint8_t* second,
                                             int pixels, int bytesPerPixel, const CrossFadeTables& t) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4)
        return scalarRow(output, first, second, pixels, bytesPerPixel, t);
    const int bytes = pixels * bytesPerPixel;
    const __m256i kHigh = _mm256_set1_epi16(static_cast<short>(t.kHigh));
    const __m256i kLow = _mm256_set1_epi16(static_cast<short>(t.kLow));
    const __m256i keep = bytesPerPixel == 4 ? _mm256_set1_epi32(0x00FFFFFF) : _mm256_set1_epi32(-1);
    const __m256i one = _mm256_set1_epi16(1);
    const int step = bytesPerPixel == 4 ? 16 : 48;  // 16 colour bytes a lane-pair, widened to 16 lanes
    int i = 0;
    for (; i + step <= bytes; i += step) {
        for (int j = 0; j < step; j += 16) {
            // Widening 16 bytes straight into 16 lanes replaces the separate low and high halves
            // of sse2Row.
            const __m256i f =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i + j)));
            const __m256i s =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i + j)));
            const __m256i sum = _mm256_add_epi16(
                _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(f, 6), one), q16x(f, kHigh, kLow)),
                q16x(s, kHigh, kLow));
            const __m256i mixed16 = _mm256_srli_epi16(sum, 6);
            // Packing the two 128-bit halves keeps the bytes in order; a 256-bit pack works within
            // each half and would need a permute afterwards.
            const __m128i mixed =
                _mm_packus_epi16(_mm256_castsi256_si128(mixed16), _mm256_extracti128_si256(mixed16, 1));
            __m128i* to = reinterpret_cast<__m128i*>(output + i + j);
            const __m128i old = _mm_loadu_si128(to);
            const __m128i k = _mm256_castsi256_si128(keep);
            _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(k, mixed), _mm_andnot_si128(k, old)));
        }
    }
    const int done = i / bytesPerPixel;
    scalarRow(output + i, first + i, second + i, pixels - done, bytesPerPixel, t);
}

constexpr CrossFadeKernel kScalar{"scalar", scalarRow};
constexpr CrossFadeKernel kSse2{"sse2", sse2Row};
constexpr CrossFadeKernel kAvx2{"avx2", avx2Row};

}  // namespace

const CrossFadeKernel& ScalarCrossFade() {
    return kScalar;
}
const CrossFadeKernel& Sse2CrossFade() {
    return kSse2;
}
const CrossFadeKernel* Avx2CrossFade() {
    return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}
const CrossFadeKernel& ActiveCrossFade() {
    // The static reference makes the processor check happen once, on the first call.
    static const CrossFadeKernel& chosen = Avx2CrossFade() ? *Avx2CrossFade() : Sse2CrossFade();
    return chosen;
}

}  // namespace kernels

bool AlphaBlendSurfaces(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                        IDirectDrawSurface** output, DWORD elapsed) {
    if (!first || !second || !output || !*output) return false;
    DWORD width = 0, height = 0, depth = 0;
    GetSurfaceInfo(first, &width, &height, &depth);
    // Each surface is walked with its own pitch, and only when it is large enough and of first's depth.
    for (IDirectDrawSurface* other : {second, *output}) {
        DWORD w = 0, h = 0, d = 0;
        GetSurfaceInfo(other, &w, &h, &d);
        if (w < width || h < height || d != depth) return false;
    }
    const int bytesPerPixel = static_cast<int>(depth / 8);
    // An empty picture, or a depth below 8 bits, counts as success with nothing drawn and no
    // surface locked.
    if (bytesPerPixel == 0 || width == 0 || height == 0) return true;

    const int percent =
        std::clamp(MulDiv(static_cast<int>(elapsed), 100, static_cast<int>(desc.dwTotal)), 0, 100);
    kernels::CrossFadeTables tables;
    kernels::MakeCrossFadeTables(percent, &tables);

    DDSURFACEDESC f{}, s{}, o{};
    // One surface may serve as both sources, or as a source and the output. Its lock and
    // description are then shared, because a second lock on a surface already held can fail.
    const bool same = first == second;
    if (!LockSurface(first, &f)) return false;
    if (same) {
        s = f;
    } else if (!LockSurface(second, &s)) {
        UnlockSurface(first);
        return false;
    }
    const bool inPlace = *output == first || *output == second;
    if (inPlace) {
        o = *output == first ? f : s;
    } else if (!LockSurface(*output, &o)) {
        // A failed lock must release what was taken before it, and when both sources are one
        // surface there is only one lock to release.
        if (!same) UnlockSurface(second);
        UnlockSurface(first);
        return false;
    }
    const kernels::CrossFadeKernel& kernel = kernels::ActiveCrossFade();
    for (DWORD y = 0; y < height; ++y) {
        // Widening y before the multiplication keeps the offset signed; DWORD times LONG would be
        // computed as unsigned 32-bit and break a negative pitch.
        kernel.row(static_cast<uint8_t*>(o.lpSurface) + static_cast<ptrdiff_t>(y) * o.lPitch,
                   static_cast<const uint8_t*>(f.lpSurface) + static_cast<ptrdiff_t>(y) * f.lPitch,
                   static_cast<const uint8_t*>(s.lpSurface) + static_cast<ptrdiff_t>(y) * s.lPitch,
                   static_cast<int>(width), bytesPerPixel, tables);
    }
    if (!inPlace) UnlockSurface(*output);
    if (!same) UnlockSurface(second);
    UnlockSurface(first);
    return true;
}

}  // namespace slidora
