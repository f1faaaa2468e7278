// Blends small overlay pictures (badges, logos, attribute and background pictures) into planar video.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/media/image_buffer.h"
#include "platform/base/types.h"

namespace driver::core {

// Overlay of width x height bytes per plane, rows tight, chroma at full resolution.
struct OverlayPicture {
    int32_t width;   // bytes per row
    int32_t height;  // rows
    BYTE* planeY;
    BYTE* planeU;
    BYTE* planeV;
    BYTE* planeA;  // alpha or key
};

namespace OverlayPlanes {
// Stores the size and makes four zero-filled planes of width x height bytes (effects pool). True only
// when all four were made; planes made so far stay for the caller to free.
bool Allocate(OverlayPicture* picture, int32_t width, int32_t height);
// Frees the four planes and clears the record.
void Free(OverlayPicture* picture);
}  // namespace OverlayPlanes

// Scrambling of stored overlay planes: each 32-bit little-endian word of a row is XOR-ed with a key
// from the seed and a running counter and rotated. Scramble is the inverse of Unscramble; both leave
// the bytes past the last whole word of a row alone. Constant so that stored pictures can be made at
// compile time.
namespace scramble {
inline constexpr uint32_t kCounterStep = 0x9E37u;
inline constexpr uint32_t kKeyModulus = 0x7FFFFFFFu;
inline constexpr int32_t kRotateNumerator = 3;  // rotation = word index * 3 / 8
inline constexpr int32_t kRotateDenominator = 8;

constexpr uint32_t Rotl(uint32_t v, uint32_t n) {
    n &= 31;
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}
constexpr uint32_t Rotr(uint32_t v, uint32_t n) {
    n &= 31;
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}
// The counter steps once at every row start and once at every word.
constexpr uint32_t Counter(int32_t row, int32_t wordIndex, int32_t wordsPerRow) {
    return (static_cast<uint32_t>(row) * static_cast<uint32_t>(wordsPerRow + 1) + 2u +
            static_cast<uint32_t>(wordIndex)) *
           kCounterStep;
}
constexpr uint32_t Key(uint32_t counter, uint32_t seed) {
    return Rotl((seed + counter) % kKeyModulus, counter % 32);
}
constexpr uint32_t Rotation(int32_t wordIndex) {
    return static_cast<uint32_t>(wordIndex * kRotateNumerator / kRotateDenominator) % 32;
}
constexpr uint32_t UnscrambleWord(uint32_t stored, uint32_t counter, int32_t wordIndex, uint32_t seed) {
    return Rotr(Key(counter, seed) ^ stored, Rotation(wordIndex));
}
constexpr uint32_t ScrambleWord(uint32_t plain, uint32_t counter, int32_t wordIndex, uint32_t seed) {
    return Rotl(plain, Rotation(wordIndex)) ^ Key(counter, seed);
}
}  // namespace scramble

void ScrambleOverlayPlane(BYTE* plane, int32_t rowBytes, int32_t rows, uint32_t seed);
void UnscrambleOverlayPlane(BYTE* plane, int32_t rowBytes, int32_t rows, uint32_t seed);

// Never owns the planes it is given. Blends draw nothing unless the overlay lies wholly inside the
// picture; they use the picture's own stride and pixel type.
class COverlayBlender {
  public:
    COverlayBlender() = default;
    virtual ~COverlayBlender() = default;
    COverlayBlender(const COverlayBlender&) = delete;
    COverlayBlender& operator=(const COverlayBlender&) = delete;

    // Unscrambles the three planes in place when the first two Y bytes differ (a plain picture starts
    // with two equal bytes), then attaches them; the key plane is the U plane.
    virtual COverlayBlender* Attach(BYTE* y, BYTE* u, BYTE* v, int32_t rowBytes, int32_t rows, uint32_t seed);
    // The attached overlay: chroma-keyed when it has a U plane, else luma-keyed.
    virtual void Blend(CImageBuffer& picture, int32_t x, int32_t y);
    // U + V above 244 copies the pixel, 182..244 mixes luma, below is transparent.
    virtual void BlendKeyed(CImageBuffer& picture, int32_t x, int32_t y, const OverlayPicture& overlay);
    // Per-pixel alpha from the fourth plane; chroma samples are updated once per overlay pixel that
    // maps onto them, in scan order.
    virtual void BlendAlpha(CImageBuffer& picture, int32_t x, int32_t y, const OverlayPicture& overlay);
    // Key from the fourth plane, luma only: above 121 copies, 91..121 mixes, below is transparent.
    virtual void BlendLumaKeyed(CImageBuffer& picture, int32_t x, int32_t y, const OverlayPicture& overlay);

    // False (old values kept) for width or height below 1, stride below width or pixel type 7.
    bool SetFormat(int32_t width, int32_t height, int32_t stride, int32_t pixelType);

    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    int32_t targetChromaDivisor = 0;
    OverlayPicture attached{};
};

// vsnprintf into buffer of bufferSize bytes (always terminated); its result.
int FormatString(char* buffer, size_t bufferSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace driver::core
