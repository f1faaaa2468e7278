// The mask wipe and its row blends (plain loops the compiler vectorises).
#include "slideshow/effects/cells/mask_wipe.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/strings.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

using platform::win32::MulDiv;

namespace slidora {

namespace {

// Wipes from the first picture to the second by comparing each mask pixel with a threshold that
// rises with time. Render copies the parameter block, checks the mask against the frame, turns
// elapsed into the threshold t and the band width d, and passes each row to MaskBlendRow32 or
// MaskBlendRow24. Both share blendRow, whose template argument fixes the bytes per pixel at
// compile time.
template <int Bytes>
void blendRow(uint8_t* output, const uint8_t* second, const uint8_t* first, int width, const uint8_t* mask,
              int t, int d) {
    for (int x = 0; x < width; ++x) {
        const int v = mask[x];
        // Weight 16 keeps first, 0 takes second; the band between blends.
        const int a = v >= t ? 16 : v < t - d ? 0 : v - t + d;
        for (int b = 0; b < Bytes; ++b) {
            const int f = first[x * Bytes + b], s = second[x * Bytes + b];
            // With t = 100 and d = 16, mask value 92 gives a = 8, so f = 200 and s = 100 become
            // 100 + (800 >> 4) = 150.
            output[x * Bytes + b] = static_cast<uint8_t>(s + (((f - s) * a) >> 4));
        }
    }
}

}  // namespace

void MaskBlendRow32(uint8_t* output, const uint8_t* second, const uint8_t* first, int width,
                    const uint8_t* mask, int t, int d) {
    blendRow<4>(output, second, first, width, mask, t, d);
}

void MaskBlendRow24(uint8_t* output, const uint8_t* second, const uint8_t* first, int width,
                    const uint8_t* mask, int t, int d) {
    blendRow<3>(output, second, first, width, mask, t, d);
}

bool CTransitionAlphaArtist::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                    IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    if (!first || !second || !output || !*output || !desc.effect.pParam) return false;
    AlphaArtistMask block;
    std::memcpy(&block, desc.effect.pParam, sizeof block);
    if (!block.hMask) return false;
    LockedBlock mask(block.hMask);
    const std::optional<DibLayout> layout = mask.dib();
    LockedPictures p({first, second, *output});
    if (!layout || layout->bits != 8 || !p.ok() || layout->width < p.width() || layout->height < p.height())
        return false;
    const int e = static_cast<int>(std::min<DWORD>(std::min(elapsed, desc.dwTotal), INT32_MAX));
    const int t =
        std::clamp(MulDiv(e, 272, static_cast<int>(std::min<DWORD>(desc.dwTotal, INT32_MAX))), 0, 272);
    // Clamping both ends narrows the band at the start: t = 8 gives hi = 8, lo = 0 and d = 8. At t
    // = 0 every pixel keeps first; at t = 272 d is 0 and every mask value lies below t, so all
    // pixels take second.
    const int hi = std::clamp(t, 0, 255), lo = std::clamp(t - 16, 0, 255);
    const int d = std::max(hi - lo, 0);
    const auto row = p.bytesPerPixel() == 4 ? &MaskBlendRow32 : &MaskBlendRow24;
    for (int y = 0; y < p.height(); ++y)
        row(p.row(2, y), p.row(1, y), p.row(0, y), p.width(),
            mask.bytes() + layout->pixelOffset + y * layout->stride, t, d);
    return true;
}

}  // namespace slidora
