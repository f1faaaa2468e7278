// Cubic resampler row kernels: scalar twin and AVX2 variant.
#include "slideshow/effects/resample_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace slidora::kernels {

namespace {

// The starting value 32768 in each sum is one half in 16.16, so the shift rounds to nearest.
// Negative weights can push a sum below 0 or above 255, hence the clamp. With weights summing to
// 65536, an even area of 200 gives 200 x 65536 + 32768, which shifts back to exactly 200.
inline uint8_t clampAcc(int32_t acc) {
    return static_cast<uint8_t>(std::clamp(acc >> 16, 0, 255));
}

// The reference the vector variant must match bit for bit. The output advances by step but only
// the first `channels` bytes are stored, so a 32-bit pixel's fourth byte stays untouched.
void horizontalScalar(const uint8_t* source, uint8_t* output, const int32_t* table, int tableStride,
                      int outCount, int step, int channels) {
    for (int i = 0; i < outCount; ++i, output += step) {
        const int32_t* e = table + static_cast<ptrdiff_t>(i) * tableStride;
        for (int c = 0; c < channels; ++c) {
            int32_t acc = 32768;
            for (int t = 0; t < e[0]; ++t) acc += e[2 + 2 * t] * source[e[1 + 2 * t] * step + c];
            output[c] = clampAcc(acc);
        }
    }
}

void verticalScalar(uint8_t* output, const uint8_t* base, ptrdiff_t pitch, const int32_t* entry, int bytes,
                    int step) {
    for (int x = 0; x < bytes; ++x) {
        // The position in the pixel is taken from x itself, so output and base must both start on
        // a pixel boundary.
        if (step == 4 && (x & 3) == 3) continue;
        int32_t acc = 32768;
        for (int t = 0; t < entry[0]; ++t) acc += entry[2 + 2 * t] * base[entry[1 + 2 * t] * pitch + x];
        output[x] = clampAcc(acc);
    }
}

__attribute__((target("avx2"))) void horizontalAvx2(const uint8_t* source, uint8_t* output,
                                                    const int32_t* table, int tableStride, int outCount,
                                                    int step, int channels) {
    // The vector path below always stores three bytes per pixel, which would overrun one-byte
    // pixels.
    if (channels == 1) return horizontalScalar(source, output, table, tableStride, outCount, step, channels);
    for (int i = 0; i < outCount; ++i, output += step) {
        const int32_t* e = table + static_cast<ptrdiff_t>(i) * tableStride;
        __m128i acc = _mm_set1_epi32(32768);
        const int count = e[0];
        for (int t = 0; t < count; ++t) {
            int32_t four;
            // Loads four bytes even for 3-byte pixels, so at the last pixel it reads one byte
            // beyond; this is what the slack behind the source row is for. The fourth lane is
            // computed along and then dropped.
            std::memcpy(&four, source + e[1 + 2 * t] * step, 4);
            const __m128i v = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
            acc = _mm_add_epi32(acc, _mm_mullo_epi32(v, _mm_set1_epi32(e[2 + 2 * t])));
        }
        // After the shift each sum fits in 16 bits, so the first pack loses nothing and the
        // second, unsigned one performs the clamp to 0..255. The other pack operands are filler,
        // since only the low four bytes are taken.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(acc, 16), acc), acc);
        const uint32_t bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
        // Storing three bytes keeps the next 3-byte pixel, or the fourth byte of a 32-bit one,
        // from being overwritten.
        std::memcpy(output, &bgr, 3);
    }
}

__attribute__((target("avx2"))) void verticalAvx2(uint8_t* output, const uint8_t* base, ptrdiff_t pitch,
                                                  const int32_t* entry, int bytes, int step) {
    const int count = entry[0];
    // Spare bytes of 32-bit pixels keep the output's value.
    const __m128i keep = step == 4 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    int x = 0;
    // Bytes are weighted independently, so a block may split a 3-byte pixel. Blocks of 16 keep
    // 4-byte pixels in phase with the mask. A row of 40 bytes takes two blocks and leaves 8 bytes
    // for the tail.
    for (; x + 16 <= bytes; x += 16) {
        __m256i lo = _mm256_set1_epi32(32768), hi = lo;
        for (int t = 0; t < count; ++t) {
            const uint8_t* row = base + entry[1 + 2 * t] * pitch + x;
            const __m256i w = _mm256_set1_epi32(entry[2 + 2 * t]);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            lo = _mm256_add_epi32(lo, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(v), w));
            // The widening step reads only the low eight bytes, so the upper eight are shifted
            // down first.
            hi = _mm256_add_epi32(hi, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)), w));
        }
        lo = _mm256_srai_epi32(lo, 16);
        hi = _mm256_srai_epi32(hi, 16);
        // packs works per 128-bit lane: reorder to bytes 0..15.
        __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
        __m128i result = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        __m128i* out = reinterpret_cast<__m128i*>(output + x);
        const __m128i old = _mm_loadu_si128(out);
        // With step 4 the mask takes every fourth byte from the old output and the rest from the
        // result; otherwise it is zero and the whole result is stored.
        result = _mm_or_si128(_mm_andnot_si128(keep, result), _mm_and_si128(keep, old));
        _mm_storeu_si128(out, result);
    }
    if (x < bytes) {
        // The tail: the scalar twin on the remaining bytes, spare-byte positions kept in phase.
        const int32_t* e = entry;
        for (; x < bytes; ++x) {
            if (step == 4 && (x & 3) == 3) continue;
            int32_t acc = 32768;
            for (int t = 0; t < e[0]; ++t) acc += e[2 + 2 * t] * base[e[1 + 2 * t] * pitch + x];
            output[x] = clampAcc(acc);
        }
    }
}

constexpr ResampleKernels kScalar{"scalar", horizontalScalar, verticalScalar};
constexpr ResampleKernels kAvx2{"avx2", horizontalAvx2, verticalAvx2};

}  // namespace

const ResampleKernels& ScalarResampleKernels() {
    return kScalar;
}

const ResampleKernels* VectorResampleKernels() {
    // The AVX2 functions are compiled for that instruction set on their own, so they may run only
    // where the processor reports it. The test is made once and remembered.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? &kAvx2 : nullptr;
}

const ResampleKernels& ActiveResampleKernels() {
    // Binds to one of two constants of static lifetime, so the reference stays valid and every
    // later call returns the same pair of kernels.
    static const ResampleKernels& chosen = VectorResampleKernels() ? *VectorResampleKernels() : kScalar;
    return chosen;
}

}  // namespace slidora::kernels
