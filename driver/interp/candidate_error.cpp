// Quarter-sample candidate error: one SSE2 loop per phase pair, horizontal step first.
#include "driver/interp/candidate_error.h"

#include <emmintrin.h>

#include <cstdlib>

#include "driver/interp/kernels/quarter_step.h"

namespace driver::interp {
namespace {

inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// A zero fraction reads no neighbour in its direction.
template <int FX>
inline __m128i HorizontalRow(const uint8_t* p, intptr_t stepX) {
    const __m128i a = Load16(p);
    if constexpr (FX == 0) {
        return a;
    } else {
        return kernels::QuarterStep<FX>(a, Load16(p + stepX));
    }
}

template <int FX, int FY>
uint32_t PhaseSad(const uint8_t* block, const uint8_t* candidate, intptr_t stepX, intptr_t stepY,
                  intptr_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2) {
        const uint8_t* c = candidate + r * stride;
        __m128i v = HorizontalRow<FX>(c, stepX);
        if constexpr (FY != 0) {
            v = kernels::QuarterStep<FY>(v, HorizontalRow<FX>(c + stepY, stepX));
        }
        sum = _mm_add_epi32(sum, _mm_sad_epu8(v, Load16(block + r * stride)));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) +
           static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

using PhaseLoop = uint32_t (*)(const uint8_t*, const uint8_t*, intptr_t, intptr_t, intptr_t);

template <int Index>
constexpr PhaseLoop kLoop = PhaseSad<Index % 4, Index / 4>;

constexpr PhaseLoop kLoops[16] = {
    kLoop<0>, kLoop<1>, kLoop<2>,  kLoop<3>,  kLoop<4>,  kLoop<5>,  kLoop<6>,  kLoop<7>,
    kLoop<8>, kLoop<9>, kLoop<10>, kLoop<11>, kLoop<12>, kLoop<13>, kLoop<14>, kLoop<15>,
};

}  // namespace

uint32_t QuarterPelSad(const uint8_t* block, const uint8_t* candidate, int32_t fracX, int32_t fracY,
                       int32_t stepX, int32_t stepY, int32_t stride) {
    // 64-bit, so that no pair of fractions wraps into the table.
    const int64_t index = int64_t{fracX} + 4 * int64_t{fracY};
    if (index < 0 || index > 15) return 0;
    return kLoops[index](block, candidate, stepX, stepY, stride);
}

int32_t CandidateError(const uint8_t* reference, const uint8_t* current, uint32_t vector, int32_t blockOffset,
                       int32_t stride, int32_t height, int32_t rowOffset) {
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(vector & 0xFFFFu));
    const int32_t y = static_cast<int16_t>(static_cast<uint16_t>(vector >> 16));
    const int32_t ix = x / 4;
    const int32_t iy = y / 4;
    const int32_t fx = std::abs(x) - 4 * std::abs(ix);
    const int32_t fy = std::abs(y) - 4 * std::abs(iy);
    // 64-bit offsets: out-of-range arguments are refused rather than wrapped into the plane.
    const int64_t pos = int64_t{blockOffset} + int64_t{rowOffset} * stride;
    const int64_t cpos = pos + int64_t{iy} * stride + ix;
    // The safe-area bounds below only hold for pictures stored top down with room for a block.
    if (stride <= 0 || height < 9) return kCandidateOutside;
    const int64_t lo = int64_t{stride} + 1;
    const int64_t hi = (int64_t{height} - 9) * stride - 17;
    if (cpos < lo || cpos > hi || pos < lo || pos > hi) return kCandidateOutside;
    const int32_t stepX = x < 0 ? -1 : 1;
    const int32_t stepY = y < 0 ? -stride : stride;
    return static_cast<int32_t>(QuarterPelSad(current + pos, reference + cpos, fx, fy, stepX, stepY, stride));
}

}  // namespace driver::interp
