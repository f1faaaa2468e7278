// CWaveMap: a water surface of signed heights over the picture, with drops, one propagation step and the
// refraction of a picture through the heights. Shared by the rain-drops filter and the ripple transition.
#pragma once

#include <cstdint>
#include <memory>

#include "slideshow/effects/effect.h"

namespace slidora {

class CWaveMap {
  public:
    // Allocates both height arrays zeroed and makes the twenty initial drops, each after reseeding the
    // generator from the platform clock (drops made within one millisecond fall on one spot). Without
    // memory the map is empty: ok() is false and the operations do nothing.
    CWaveMap(int w, int h, int bitsPerPixel);
    CWaveMap(const CWaveMap&) = delete;
    CWaveMap& operator=(const CWaveMap&) = delete;

    bool ok() const { return current_ != nullptr; }
    void FreeArrays();
    // Heights of -depth on the disc of radius r about (x, y); nothing when the disc would leave the map or
    // r <= 0.
    void Drop(int x, int y, int r, int depth);
    // One step of the water; the new heights become current. The shift is limited to 0..31.
    void Propagate(int shift);
    // The read surface refracted by the current heights into the written one, rows 1..h-2; pixels whose
    // source leaves the picture keep their value. Both surfaces alike in size, depth and pitch.
    void RenderMap();
    // The surfaces the next RenderMap writes and reads (each step sets them).
    void SetSurfaces(IDirectDrawSurface* written, IDirectDrawSurface* read) {
        written_ = written;
        read_ = read;
    }
    // The ripple transition's step: three drops when adding, then propagation (5 when adding) and rendering.
    bool Step(IDirectDrawSurface* written, IDirectDrawSurface* read, bool addDrops, int shift);
    // The rain filter's step: two drops sized by the intensity when adding, propagation 5 (else 4),
    // rendering.
    bool RainStep(IDirectDrawSurface* written, IDirectDrawSurface* read, bool addDrops, int intensity);

    int width() const { return w_; }
    int height() const { return h_; }
    int bitsPerPixel() const { return bits_; }
    int32_t* current() { return current_; }
    int32_t* previous() { return previous_; }
    int32_t m_nStep = 0;  // the step count a user of the map may keep here

  private:
    int randomX();
    int randomY();

    int w_, h_, bits_;
    IDirectDrawSurface* read_ = nullptr;
    IDirectDrawSurface* written_ = nullptr;
    std::unique_ptr<int32_t[]> a_, b_;
    int32_t* current_ = nullptr;
    int32_t* previous_ = nullptr;
};

}  // namespace slidora
