// Checks, the temporary copy and the progress helpers of the distorted cross-fades.
#include "slideshow/effects/distort/faded_copy.h"

#include <algorithm>

#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

// Gives the distorting effects their shared guards, scratch objects and time arithmetic.
// TemporaryCopy and GlobalInts take their resource in the constructor and give it back in the
// destructor. A failure shows only as a null surface() or ints(), so callers must test for it.
// PeakedPercent rounds through ScaledElapsed.
bool DistortablePictures(IDirectDrawSurface* first, IDirectDrawSurface* second, IDirectDrawSurface** output) {
    return first && second && output && *output && LockedPictures({first, second, *output}).ok();
}

TemporaryCopy::TemporaryCopy(IDirectDrawSurface* source, COLORREF fill) {
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(source, &w, &h, &bits);
    surface_ = CreateSurfaceWithDirectDraw(GetEffectDirectDraw(), w, h, bits);
    if (!surface_) return;
    FillSurfaceColor(surface_, w, h, bits, fill);
    const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    BltSurfaceRect(surface_, all, source, all);
}

TemporaryCopy::~TemporaryCopy() {
    ReleaseSurface(&surface_);
}

GlobalInts::GlobalInts(size_t count, size_t spare) {
    // Keeps count * 4 + spare within the 32-bit size passed on below.
    if (count > (UINT32_MAX - spare) / sizeof(int32_t)) return;
    block_ = AllocGlobal(static_cast<DWORD>(count * sizeof(int32_t) + spare));
    if (block_) ints_ = static_cast<int32_t*>(LockGlobal(block_));
}

GlobalInts::~GlobalInts() {
    // ints_ is set only by a successful lock, so after a failed one there is just the block to
    // free.
    if (ints_) UnlockGlobal(block_);
    if (block_) FreeGlobal(block_);
}

int64_t ScaledElapsed(uint64_t elapsed, uint64_t scale, uint64_t total) {
    if (total == 0) return -1;
    const uint64_t p = elapsed * scale;
    // Halves round up: 1 of 8 at scale 100 gives 12 remainder 4, and 4 * 2 >= 8 makes it 13.
    return static_cast<int64_t>(p / total + (p % total * 2 >= total ? 1 : 0));
}

int PeakedPercent(DWORD elapsed, DWORD total) {
    if (total == 0) return 100;
    const uint64_t e = std::min(elapsed, total);
    const uint64_t twice = e < (total >> 1) ? 2 * e : 2 * (uint64_t{total} - e);
    return static_cast<int>(ScaledElapsed(twice, 100, total));
}

}  // namespace slidora
