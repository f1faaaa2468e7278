// Colour row conversions: fixed-point planar Y'CbCr (Y, Cr, Cb planes in one block) to packed B, G, R, 0.
#include "driver/media/color_rows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace driver::core {

namespace {

// Seven fractional bits.
constexpr int kShift = 7;
// Gains are multiplied by 128. The largest chroma product, 258 * 112 = 28896, still fits a signed
// 16-bit lane.
constexpr int kLumaGain = 149;  // 1.164
constexpr int kCrToRed = 204;   // 1.594
constexpr int kCrToGreen = -104;
constexpr int kCbToGreen = -50;
constexpr int kCbToBlue = 258;  // 2.016
// Clamping to these ranges is what keeps the products in 16 bits: luma 255 unclamped would give
// 239 * 149 = 35611 and wrap negative.
constexpr int kLumaMin = 16, kLumaMax = 235;
constexpr int kChromaMin = 16, kChromaMax = 240;
constexpr int kPixelsPerStep = 16;
constexpr int kPrefetchAhead = 256;  // bytes of luma ahead of use

// Scalar counterpart of _mm_adds_epi16, keeping the scalar row in step with Row16.
int SaturateInt16(int v) {
    return std::clamp(v, -32768, 32767);
}

BYTE ShiftToByte(int sum) {
    // The shift rounds down without a half added: luma 235 with neutral chroma gives 219 * 149 =
    // 32631, and 32631 >> 7 is 254.
    return static_cast<BYTE>(std::clamp(sum >> kShift, 0, 255));
}

// Each group of 16 pixels covers 64 bytes, so a 16-byte aligned row start keeps every store aligned.
template <bool Stream>
void StoreBlock(BYTE* d, __m128i v) {
    if constexpr (Stream) {
        // This store faults on an address that is not 16-byte aligned, so Convert selects it only
        // after testing the destination and the row stride.
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    }
}

// Converts 16 pixels per pass from 16 luma and 8 samples of each chroma plane. count must be a
// multiple of 16, since a partial last step would still read and write a full block.
template <bool Stream>
void Row16(int32_t count, const BYTE* y, const BYTE* cr, const BYTE* cb, BYTE* d) {
    const __m128i lumaMin = _mm_set1_epi8(static_cast<char>(kLumaMin));
    const __m128i lumaMax = _mm_set1_epi8(static_cast<char>(kLumaMax));
    const __m128i chromaMin = _mm_set1_epi8(static_cast<char>(kChromaMin));
    const __m128i chromaMax = _mm_set1_epi8(static_cast<char>(kChromaMax));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lumaOffset = _mm_set1_epi16(kLumaMin);
    const __m128i chromaOffset = _mm_set1_epi16(128);
    const __m128i lumaGain = _mm_set1_epi16(kLumaGain);
    const __m128i crToRed = _mm_set1_epi16(kCrToRed);
    const __m128i crToGreen = _mm_set1_epi16(kCrToGreen);
    const __m128i cbToGreen = _mm_set1_epi16(kCbToGreen);
    const __m128i cbToBlue = _mm_set1_epi16(kCbToBlue);
    for (int32_t x = 0; x < count; x += kPixelsPerStep, d += 4 * kPixelsPerStep) {
        // Prefetching past the end of a plane is harmless because a prefetch does not fault.
        // Chroma advances at half the luma rate, hence the halved distance.
        _mm_prefetch(reinterpret_cast<const char*>(y + x + kPrefetchAhead), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(cr + x / 2 + kPrefetchAhead / 2), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(cb + x / 2 + kPrefetchAhead / 2), _MM_HINT_NTA);
        __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        // The comparison is unsigned, so 235 held in a signed char still acts as 235.
        luma = _mm_min_epu8(_mm_max_epu8(luma, lumaMin), lumaMax);
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
        __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
        v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_min_epu8(_mm_max_epu8(v, chromaMin), chromaMax), zero),
                          chromaOffset);
        u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_min_epu8(_mm_max_epu8(u, chromaMin), chromaMax), zero),
                          chromaOffset);
        // One chroma sample serves two neighbouring pixels.
        const __m128i vHalves[2] = {_mm_unpacklo_epi16(v, v), _mm_unpackhi_epi16(v, v)};
        // Samples u0 u1 u2 u3 become u0 u0 u1 u1 u2 u2 u3 u3 in the first half, lining up with
        // pixels 0 to 7.
        const __m128i uHalves[2] = {_mm_unpacklo_epi16(u, u), _mm_unpackhi_epi16(u, u)};
        const __m128i lumaHalves[2] = {_mm_unpacklo_epi8(luma, zero), _mm_unpackhi_epi8(luma, zero)};
        __m128i blue[2], green[2], red[2];
        for (int h = 0; h < 2; ++h) {
            // The low half of the product is exact here: clamped luma gives at most 32631.
            const __m128i yy = _mm_mullo_epi16(_mm_sub_epi16(lumaHalves[h], lumaOffset), lumaGain);
            const __m128i vv = vHalves[h];
            const __m128i uu = uHalves[h];
            // The addition must saturate: 32631 + 22848 would wrap to a negative value and turn
            // bright red to 0. Held at 32767 it shifts down to 255.
            red[h] = _mm_srai_epi16(_mm_adds_epi16(yy, _mm_mullo_epi16(vv, crToRed)), kShift);
            // The inner sum can use a plain add, as the two green products together stay within
            // 154 * 112 = 17248 either way.
            green[h] = _mm_srai_epi16(_mm_adds_epi16(yy, _mm_add_epi16(_mm_mullo_epi16(vv, crToGreen),
                                                                       _mm_mullo_epi16(uu, cbToGreen))),
                                      kShift);
            blue[h] = _mm_srai_epi16(_mm_adds_epi16(yy, _mm_mullo_epi16(uu, cbToBlue)), kShift);
        }
        // Packing with unsigned saturation turns negative results into 0, as ShiftToByte does for
        // the scalar row.
        const __m128i b = _mm_packus_epi16(blue[0], blue[1]);
        const __m128i g = _mm_packus_epi16(green[0], green[1]);
        const __m128i r = _mm_packus_epi16(red[0], red[1]);
        // Interleaving bytes to B G and R 0 pairs, then the pairs as 16-bit units, yields B, G, R,
        // 0 for four pixels per store.
        const __m128i bgLow = _mm_unpacklo_epi8(b, g);
        const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i r0Low = _mm_unpacklo_epi8(r, zero);
        const __m128i r0High = _mm_unpackhi_epi8(r, zero);
        StoreBlock<Stream>(d, _mm_unpacklo_epi16(bgLow, r0Low));
        StoreBlock<Stream>(d + 16, _mm_unpackhi_epi16(bgLow, r0Low));
        StoreBlock<Stream>(d + 32, _mm_unpacklo_epi16(bgHigh, r0High));
        StoreBlock<Stream>(d + 48, _mm_unpackhi_epi16(bgHigh, r0High));
    }
}

void Convert(int32_t width, int32_t height, int32_t chromaRows, int32_t rowsPerChroma, const BYTE* source,
             BYTE* destination) {
    if (width <= 0 || height <= 0 || source == nullptr || destination == nullptr) {
        return;
    }
    // Whole groups of 16 only: at width 40 count is 32, and destination columns 32 to 39 keep
    // their contents.
    const int32_t count = width / kPixelsPerStep * kPixelsPerStep;
    const int64_t lumaBytes = static_cast<int64_t>(width) * height;
    const int32_t chromaWidth = width / 2;
    const BYTE* cr = source + lumaBytes;
    // Cr directly follows luma and Cb follows Cr, with no row padding; chromaWidth rounds down for
    // an odd width.
    const BYTE* cb = cr + static_cast<int64_t>(chromaWidth) * chromaRows;
    // Stops at the last luma row that has chroma: a 4:2:0 picture of height 5 has two chroma rows,
    // so four rows are converted.
    const int32_t rows = std::min(height, chromaRows * rowsPerChroma);
    // Rows are width * 4 bytes apart, so a width divisible by 4 carries the alignment of the first
    // row to every other row.
    const bool aligned = (reinterpret_cast<uintptr_t>(destination) & 15) == 0 && (width & 3) == 0;
    for (int32_t row = 0; row < rows && count > 0; ++row) {
        // With two rows per chroma line, luma rows 0 and 1 share chroma row 0, rows 2 and 3 share
        // row 1.
        const int64_t chromaAt = static_cast<int64_t>(row / rowsPerChroma) * chromaWidth;
        BYTE* d = destination + static_cast<int64_t>(row) * width * 4;
        const BYTE* y = source + static_cast<int64_t>(row) * width;
        if (aligned) {
            Row16<true>(count, y, cr + chromaAt, cb + chromaAt, d);
        } else {
            Row16<false>(count, y, cr + chromaAt, cb + chromaAt, d);
        }
    }
    // Non-caching stores are weakly ordered: make them visible before the caller reads the picture.
    _mm_sfence();
}

}  // namespace

// Works pixel by pixel, so count may be any number, odd included; pixels x and x + 1 of an even x
// share a chroma sample.
void YuvRowToBgrxScalar(int32_t count, const BYTE* y, const BYTE* cr, const BYTE* cb, BYTE* d) {
    for (int32_t x = 0; x < count; ++x, d += 4) {
        const int yy = (std::clamp<int>(y[x], kLumaMin, kLumaMax) - kLumaMin) * kLumaGain;
        const int u = std::clamp<int>(cb[x / 2], kChromaMin, kChromaMax) - 128;
        const int v = std::clamp<int>(cr[x / 2], kChromaMin, kChromaMax) - 128;
        // Same order of additions as Row16, so both paths give equal bytes for the same samples.
        d[0] = ShiftToByte(SaturateInt16(yy + kCbToBlue * u));
        d[1] = ShiftToByte(SaturateInt16(yy + (kCrToGreen * v + kCbToGreen * u)));
        d[2] = ShiftToByte(SaturateInt16(yy + kCrToRed * v));
        d[3] = 0;
    }
}

void YuvRowToBgrxSse2(int32_t count, const BYTE* y, const BYTE* cr, const BYTE* cb, BYTE* d) {
    // Rounds count down to a multiple of 16 and leaves the remaining pixels to the caller. The
    // ordinary unaligned stores put no demand on d and need no fence.
    Row16<false>(count / kPixelsPerStep * kPixelsPerStep, y, cr, cb, d);
}

void YuvToBgrx420(int32_t width, int32_t height, const BYTE* source, BYTE* destination) {
    // Chroma is halved in both directions, so each chroma row serves two luma rows.
    Convert(width, height, height / 2, 2, source, destination);
}

void YuvToBgrx422(int32_t width, int32_t height, const BYTE* source, BYTE* destination) {
    // Chroma is halved across only, so each luma row has its own chroma row.
    Convert(width, height, height, 1, source, destination);
}

}  // namespace driver::core
