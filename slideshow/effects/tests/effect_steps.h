// Test helpers of the effect renderers: step records, one step through an instance, colour bytes of a
// surface (three a pixel) and small pictures made by code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects_test_support.h"
#include "slideshow/effects/effect.h"

namespace slidora_test {

// A record for the catalogue name with the parameter block (may be null), total and target size.
slidora::tag_EffectRunDesc StepDesc(const char16_t* name, const int32_t* param, DWORD total, int width,
                                    int height, COLORREF fill = 0);
// One step of a fresh instance into a fresh output; the output's pixels (empty when nothing was made).
// `drawn` receives Apply's result.
std::vector<uint8_t> RunStep(const char16_t* name, int32_t param, IDirectDrawSurface* first,
                             IDirectDrawSurface* second, DWORD elapsed, DWORD total, bool* drawn = nullptr,
                             COLORREF fill = 0);
// The first three bytes of every pixel.
std::vector<uint8_t> ColourBytes(const std::vector<uint8_t>& pixels, int bytesPerPixel);
// A picture of the surface size whose pixels are all (b, g, r) with fourth bytes 0.
IDirectDrawSurface* FlatSurface(int width, int height, int bits, uint8_t b, uint8_t g, uint8_t r);
// A picture with noise bytes (fourth bytes 0).
IDirectDrawSurface* NoiseSurface(int width, int height, int bits, uint32_t seed);
// A packed DIB in global memory of `bits` (8: grey table of 256) whose stored rows, first to last, are
// the values given row by row (width x height bytes for 8 bits; other depths are zero-filled).
HGLOBAL MaskDib(int width, int height, const std::vector<uint8_t>& values, int bits = 8);
// The parameter blocks the sweeps give TSTAlphaArtist at a size: no mask, a fitting noise mask, masks one
// pixel short in width and in height, and a 24-bit picture; the masks are freed with the object.
class AlphaArtistBlocks {
  public:
    AlphaArtistBlocks(int width, int height);
    ~AlphaArtistBlocks();
    AlphaArtistBlocks(const AlphaArtistBlocks&) = delete;
    AlphaArtistBlocks& operator=(const AlphaArtistBlocks&) = delete;
    std::vector<std::vector<uint8_t>> blocks() const;

  private:
    std::vector<HGLOBAL> masks_;
};
// (b, g, r) of pixel (x, y) of a pixel vector.
inline const uint8_t* PixelAt(const std::vector<uint8_t>& pixels, int width, int bpp, int x, int y) {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * bpp;
}

}  // namespace slidora_test
