// Overlay blending: the buffer walk and the row kernels (scalar twin and SSE2, one pixel a step in four
// 16-bit lanes: the difference times alpha, its low 16 bits shifted right by 8, added modulo 256).
#include "slideshow/effects/blend.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace slidora {

namespace kernels {

namespace {

inline uint8_t blendByte(int s, int o, int a) {
    // floor division: an arithmetic shift of a possibly negative product.
    return static_cast<uint8_t>(s + ((a * (o - s)) >> 8));
}

inline void blendPixel(uint8_t* d, const uint8_t* s, const uint8_t* o) {
    const int a = o[3];
    d[0] = blendByte(s[0], o[0], a);
    d[1] = blendByte(s[1], o[1], a);
    d[2] = blendByte(s[2], o[2], a);
}

void to24Scalar(uint8_t* d, const uint8_t* s, const uint8_t* o, int count, int sourceBytes) {
    for (int i = 0; i < count; ++i, d += 3, s += sourceBytes, o += 4) blendPixel(d, s, o);
}

void to32Scalar(uint8_t* d, const uint8_t* s, const uint8_t* o, int count, int sourceBytes) {
    for (int i = 0; i < count; ++i, d += 4, s += sourceBytes, o += 4) {
        blendPixel(d, s, o);
        d[3] = 255;
    }
}

// Entry a holds a in each colour byte and 0 in the fourth: the fourth lane then keeps its source byte,
// so a 24-bit store that reaches into the next pixel writes back what that pixel holds.
const std::array<uint32_t, 256> kAlphaSpread = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t a = 0; a < 256; ++a) t[a] = a | a << 8 | a << 16;
    return t;
}();

inline __m128i blendLanes(uint32_t source, uint32_t overlay, uint32_t alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(source)), zero);
    const __m128i o = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(overlay)), zero);
    const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(alpha)), zero);
    const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(o, s), a), 8);
    // Modulo 256 per lane: only the low byte of each 16-bit sum is kept.
    const __m128i sum = _mm_and_si128(_mm_add_epi16(s, t), _mm_set1_epi16(0xFF));
    return _mm_packus_epi16(sum, zero);
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void to24Sse2(uint8_t* d, const uint8_t* s, const uint8_t* o, int count, int sourceBytes) {
    // Four bytes are read and stored while advancing three: the last pixel goes through the scalar step.
    // Each pixel's source is read before the previous pixel's store, which in place overlaps it by the
    // byte that store writes back unchanged; so no load waits on a store.
    if (count > 1) {
        uint32_t sv = load32(s);
        for (int i = 0; i + 1 < count; ++i, d += 3, s += sourceBytes, o += 4) {
            const uint32_t ov = load32(o);
            const uint32_t out =
                static_cast<uint32_t>(_mm_cvtsi128_si32(blendLanes(sv, ov, kAlphaSpread[ov >> 24])));
            if (i + 2 < count) sv = load32(s + sourceBytes);
            std::memcpy(d, &out, 4);
        }
    }
    if (count > 0) blendPixel(d, s, o);
}

void to32Sse2(uint8_t* d, const uint8_t* s, const uint8_t* o, int count, int sourceBytes) {
    // A 3-byte source is read four bytes at a time, so its last pixel (whose fourth byte would lie past
    // the row) goes through the scalar step.
    const int simd = sourceBytes == 4 ? count : count - 1;
    int i = 0;
    for (; i < simd; ++i, d += 4, s += sourceBytes, o += 4) {
        const uint32_t ov = load32(o);
        const uint32_t out =
            static_cast<uint32_t>(_mm_cvtsi128_si32(blendLanes(load32(s), ov, kAlphaSpread[ov >> 24]))) |
            0xFF000000u;
        std::memcpy(d, &out, 4);
    }
    if (i < count) {
        blendPixel(d, s, o);
        d[3] = 255;
    }
}

constexpr BlendKernels kScalar{"scalar", to24Scalar, to32Scalar};
constexpr BlendKernels kSse2{"sse2", to24Sse2, to32Sse2};

}  // namespace

const BlendKernels& ScalarBlendKernels() {
    return kScalar;
}
const BlendKernels& VectorBlendKernels() {
    return kSse2;
}
const BlendKernels& ActiveBlendKernels() {
    static const BlendKernels& chosen = VectorBlendKernels();
    return chosen;
}

}  // namespace kernels

void BlendRowTo24(uint8_t* destination, const uint8_t* source, const uint8_t* overlay, int count,
                  int sourceBytes) {
    kernels::ActiveBlendKernels().to24(destination, source, overlay, count, sourceBytes);
}

void BlendRowTo32(uint8_t* destination, const uint8_t* source, const uint8_t* overlay, int count,
                  int sourceBytes) {
    kernels::ActiveBlendKernels().to32(destination, source, overlay, count, sourceBytes);
}

int MaskedBlendBuffers(uint8_t* destination, int destinationWidth, int destinationHeight,
                       int destinationPitch, int destinationDepth, const uint8_t* source, int sourceWidth,
                       int sourceHeight, int sourcePitch, int sourceDepth, const uint8_t* overlay,
                       int overlayWidth, int overlayHeight, int overlayPitch, int overlayDepth) {
    return kernels::MaskedBlendWith(kernels::ActiveBlendKernels(), destination, destinationWidth,
                                    destinationHeight, destinationPitch, destinationDepth, source,
                                    sourceWidth, sourceHeight, sourcePitch, sourceDepth, overlay,
                                    overlayWidth, overlayHeight, overlayPitch, overlayDepth);
}

int kernels::MaskedBlendWith(const BlendKernels& k, uint8_t* destination, int destinationWidth,
                             int destinationHeight, int destinationPitch, int destinationDepth,
                             const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                             int sourceDepth, const uint8_t* overlay, int overlayWidth, int overlayHeight,
                             int overlayPitch, int overlayDepth) {
    const int w = std::min({destinationWidth, sourceWidth, overlayWidth});
    const int h = std::min({destinationHeight, sourceHeight, overlayHeight});
    if (w < 1 || h <= 0) return 1;
    const int sourceBits = std::abs(sourceDepth), destinationBits = std::abs(destinationDepth);
    if ((sourceBits != 24 && sourceBits != 32) || std::abs(overlayDepth) != 32) return 0;
    if (destinationBits != 24 && destinationBits != 32) return 0;
    // A bottom-up buffer starts at its own last stored row and steps backwards.
    auto start = [](ptrdiff_t pitch, int height, int depth) {
        return depth < 0 ? std::pair<ptrdiff_t, ptrdiff_t>{pitch * (height - 1), -pitch}
                         : std::pair<ptrdiff_t, ptrdiff_t>{0, pitch};
    };
    auto [d0, dStep] = start(destinationPitch, destinationHeight, destinationDepth);
    auto [s0, sStep] = start(sourcePitch, sourceHeight, sourceDepth);
    auto [o0, oStep] = start(overlayPitch, overlayHeight, overlayDepth);
    const auto row = destinationBits == 24 ? k.to24 : k.to32;
    for (int y = 0; y < h; ++y)
        row(destination + d0 + y * dStep, source + s0 + y * sStep, overlay + o0 + y * oStep, w,
            sourceBits / 8);
    return 1;
}

}  // namespace slidora
