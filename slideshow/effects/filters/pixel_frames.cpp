// LockedPictures and the step helpers of the pixel-loop effects.
#include "slideshow/effects/filters/pixel_frames.h"

#include <algorithm>
#include <cstring>

#include "slideshow/effects/surface_helpers.h"

namespace slidora {

// Checks and locks a set of matching surfaces for the pixel loops, and supplies their parameter
// and strength values. Construction first compares all the surfaces, then locks them, and sets ok_
// last, so callers must test ok() before using sizes or rows. Any failure goes through unlockAll,
// which the destructor calls again.
LockedPictures::LockedPictures(std::initializer_list<IDirectDrawSurface*> surfaces) {
    if (surfaces.size() == 0 || surfaces.size() > kMaxSurfaces) return;
    DWORD width = 0, height = 0, depth = 0;
    for (IDirectDrawSurface* s : surfaces) {
        if (!s) return;
        DWORD w = 0, h = 0, d = 0;
        GetSurfaceInfo(s, &w, &h, &d);
        if (count_ == 0) width = w, height = h, depth = d;
        if (w != width || h != height || d != depth) return;
        surfaces_[count_++] = s;
    }
    // The width limit keeps x * 4 within an int.
    if ((depth != 24 && depth != 32) || width == 0 || height == 0 || width > INT32_MAX / 4 ||
        height > INT32_MAX)
        return;
    for (int i = 0; i < count_; ++i) {
        // A repeated surface shares the earlier pointer instead of being locked twice.
        const int same = static_cast<int>(std::find(surfaces_, surfaces_ + i, surfaces_[i]) - surfaces_);
        if (same < i) {
            bits_[i] = bits_[same];
            continue;
        }
        DDSURFACEDESC d;
        if (!LockSurface(surfaces_[i], &d)) {
            unlockAll();
            return;
        }
        // Marked before the pitch check so that a mismatch releases this lock too.
        locked_[i] = true;
        bits_[i] = static_cast<uint8_t*>(d.lpSurface);
        if (i == 0) pitch_ = d.lPitch;
        if (d.lPitch != pitch_ || !d.lpSurface) {
            unlockAll();
            return;
        }
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    bytesPerPixel_ = static_cast<int>(depth / 8);
    ok_ = true;
}

LockedPictures::~LockedPictures() {
    unlockAll();
}

// Clearing each flag makes a second call harmless.
void LockedPictures::unlockAll() {
    for (int i = 0; i < count_; ++i)
        if (locked_[i]) UnlockSurface(surfaces_[i]), locked_[i] = false;
    ok_ = false;
}

int32_t ParamValue(const tag_EffectRunDesc& desc, int32_t lo, int32_t hi) {
    int32_t v = 0;
    // The block must hold at least four bytes.
    if (desc.effect.pParam) std::memcpy(&v, desc.effect.pParam, sizeof v);
    return std::clamp(v, lo, hi);
}

DWORD PeakedElapsed(DWORD elapsed, DWORD total) {
    elapsed = std::min(elapsed, total);
    // With a total of 1000, 700 gives 300.
    return elapsed <= (total >> 1) ? elapsed : total - elapsed;
}

}  // namespace slidora
