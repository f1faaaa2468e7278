// The mask wipe ("TSTAlphaArtist"): a soft edge 16 grey levels wide moves from the mask's black to its
// white. The player hands the mask in the effect's parameter block (AlphaArtistMask).
#pragma once

#include <cstdint>

#include "slideshow/effects/effect.h"

namespace slidora {

// One row: mask value v >= t keeps first, v < t - d takes second, else second + (first - second) a / 16
// (a = v - t + d, rounded down) per byte. The 32-bit row blends all four bytes, the 24-bit row three.
void MaskBlendRow32(uint8_t* output, const uint8_t* second, const uint8_t* first, int width,
                    const uint8_t* mask, int t, int d);
void MaskBlendRow24(uint8_t* output, const uint8_t* second, const uint8_t* first, int width,
                    const uint8_t* mask, int t, int d);

// The block behind the descriptor's parameter pointer must be an AlphaArtistMask whose DIB is 8 bits
// deep and at least the frame's size (rows in stored order, the first with the top); otherwise, or
// without a block, nothing is drawn and the result is false.
class CTransitionAlphaArtist : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
