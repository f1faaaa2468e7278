// Half-sample block-matching kernels: one template per row step, width and phase, SSE2.
#include "driver/interp/block_match.h"

#include <emmintrin.h>

namespace driver::interp {
namespace {

template <int Width>
inline __m128i LoadRow(const uint8_t* p) {
    if constexpr (Width == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
}

// Lane i takes lane i + 1 of the row (the half-x neighbour); the last lane gets 0.
template <int Width>
inline __m128i NextColumn(__m128i v) {
    if constexpr (Width == 8) {
        return _mm_srli_epi64(v, 8);
    } else {
        return _mm_srli_si128(v, 1);
    }
}

// Moves the row one sample up so that its last column leaves the vector and lane 0 is 0.
template <int Width>
inline __m128i DropLastColumn(__m128i v) {
    if constexpr (Width == 8) {
        return _mm_slli_epi64(v, 8);
    } else {
        return _mm_slli_si128(v, 1);
    }
}

template <int Width, int Phase>
inline __m128i RowSad(const uint8_t* c, const uint8_t* b, intptr_t stride) {
    __m128i v = LoadRow<Width>(c);
    if constexpr (Phase >= kMatchHalfY) {
        // Vertical average first, with the row directly below whatever the row step.
        v = _mm_avg_epu8(v, LoadRow<Width>(c + stride));
    }
    if constexpr (Phase == kMatchHalfX || Phase == kMatchHalfXY) {
        v = _mm_avg_epu8(v, NextColumn<Width>(v));
    }
    const __m128i blk = LoadRow<Width>(b);
    return _mm_sad_epu8(DropLastColumn<Width>(v), DropLastColumn<Width>(blk));
}

template <int RowStep, int Width, int Phase>
uint32_t MatchKernel(const BlockMatchSetup* estimator, const uint8_t* candidate, const uint8_t* block) {
    const int32_t first = estimator->firstMatchRow > 0 ? estimator->firstMatchRow : 0;
    const int32_t height = estimator->blockHeight;
    if (first >= height) return 0;
    const intptr_t stride = estimator->stride;
    const intptr_t step = RowStep * stride;
    intptr_t offset = first * stride;
    uint32_t groups = static_cast<uint32_t>(int64_t{height} - first - 1) / (4u * RowStep) + 1u;
    // A geometry the selection refused must still never compare a row at or past the block's height.
    while (groups != 0 && int64_t{first} + (int64_t{groups} * 4 - 1) * RowStep >= height) --groups;
    __m128i sum = _mm_setzero_si128();
    for (; groups != 0; --groups) {
        sum = _mm_add_epi32(sum, RowSad<Width, Phase>(candidate + offset, block + offset, stride));
        sum = _mm_add_epi32(sum,
                            RowSad<Width, Phase>(candidate + offset + step, block + offset + step, stride));
        sum = _mm_add_epi32(
            sum, RowSad<Width, Phase>(candidate + offset + 2 * step, block + offset + 2 * step, stride));
        sum = _mm_add_epi32(
            sum, RowSad<Width, Phase>(candidate + offset + 3 * step, block + offset + 3 * step, stride));
        offset += 4 * step;
    }
    // The two 8-sample halves sit in lanes 0 and 2.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) +
           static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

template <int RowStep, int Width>
constexpr BlockMatchKernel kMembers[4] = {
    MatchKernel<RowStep, Width, kMatchInteger>,
    MatchKernel<RowStep, Width, kMatchHalfX>,
    MatchKernel<RowStep, Width, kMatchHalfY>,
    MatchKernel<RowStep, Width, kMatchHalfXY>,
};

template <int RowStep>
const BlockMatchKernel* MembersOf(int32_t width) {
    if (width == 8) return kMembers<RowStep, 8>;
    if (width == 16) return kMembers<RowStep, 16>;
    return nullptr;
}

}  // namespace

int32_t SelectMatchKernels(const BlockMatchSetup& setup, BlockMatchKernel (&matchKernels)[4]) {
    const BlockMatchKernel* members = nullptr;
    switch (setup.rowStep) {
        case 1:
            members = MembersOf<1>(setup.blockWidth);
            break;
        case 2:
            members = MembersOf<2>(setup.blockWidth);
            break;
        case 4:
            members = MembersOf<4>(setup.blockWidth);
            break;
        case 8:
            members = MembersOf<8>(setup.blockWidth);
            break;
        default:
            return 1;
    }
    if (members != nullptr) {
        for (int i = 0; i < 4; ++i) matchKernels[i] = members[i];
    }
    return (setup.blockHeight / setup.rowStep) % 4 != 0 ? 1 : 0;
}

}  // namespace driver::interp
