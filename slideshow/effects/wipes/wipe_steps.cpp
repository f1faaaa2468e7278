// The wipe step frame.
#include "slideshow/effects/wipes/wipe_steps.h"

#include <algorithm>

#include "slideshow/effects/filters/pixel_frames.h"

namespace slidora {

// Checks Render's arguments and the frame size, taken from the first picture alone, and writes the
// step only once these checks have passed.
bool BeginWipeStep(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed, WipeStep* step) {
    if (!first || !second || !output || !*output) return false;
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    if (w == 0 || h == 0 || w > INT16_MAX || h > INT16_MAX) return false;
    step->w = static_cast<LONG>(w);
    step->h = static_cast<LONG>(h);
    step->mode = ParamValue(desc, INT32_MIN, INT32_MAX);
    step->total = desc.dwTotal;
    // Without the cap, total - elapsed in Q would wrap round to a huge unsigned value.
    step->elapsed = std::min(elapsed, desc.dwTotal);
    step->out = *output;
    step->first = first;
    step->second = second;
    return true;
}

}  // namespace slidora
