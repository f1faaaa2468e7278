// CWaveMap: drops, propagation and refraction.
#include "slideshow/effects/distort/wave_map.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/win32/time.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/filters/pixel_frames.h"

namespace slidora {

namespace {

// rand() x s / 65536, truncating.
int randomScaled(int64_t s) {
    // A rand() of 32767 with s = 1000 gives 32767000 / 65536 = 499, so at that range the results
    // stay below half of s. The product is 64-bit because s is.
    return static_cast<int>(rand() * s / 65536);
}

}  // namespace

// Negative sizes become 0, so the cell count below cannot turn huge in the cast to size_t.
CWaveMap::CWaveMap(int w, int h, int bitsPerPixel)
    : w_(std::max(w, 0)), h_(std::max(h, 0)), bits_(bitsPerPixel) {
    const size_t cells = static_cast<size_t>(w_) * static_cast<size_t>(h_);
    // A map without cells still gets one element, so ok() tells only whether memory was had. The
    // trailing () zeroes the array, which makes the water start flat.
    a_.reset(new (std::nothrow) int32_t[cells ? cells : 1]());
    b_.reset(new (std::nothrow) int32_t[cells ? cells : 1]());
    if (!a_ || !b_) {
        FreeArrays();
        return;
    }
    current_ = a_.get();
    previous_ = b_.get();
    const int m = std::max(w_, h_) / 6;
    for (int i = 0; i < 20; ++i) {
        // After the seed the draws go depth, radius, y, x; another order would hand the same
        // random numbers to other properties and change the pattern.
        srand(platform::win32::timeGetTime());
        const int depth = randomScaled(1000);
        const int radius = randomScaled(m);
        const int y = randomY();
        const int x = randomX();
        Drop(x, y, radius, depth);
    }
}

// The raw pointers must be cleared with the arrays, because ok() and the guards of the operations
// test current_ alone.
void CWaveMap::FreeArrays() {
    a_.reset();
    b_.reset();
    current_ = previous_ = nullptr;
}

// A rand() of 32767 yields w_ itself, one past the last column; Drop then refuses the disc, since
// x + r exceeds w_ for a radius of 1 or more.
int CWaveMap::randomX() {
    return static_cast<int>(int64_t{rand()} * w_ / 32767);
}

int CWaveMap::randomY() {
    return static_cast<int>(int64_t{rand()} * h_ / 32767);
}

void CWaveMap::Drop(int x, int y, int r, int depth) {
    if (!current_) return;
    const int64_t x64 = x, y64 = y, r64 = r;
    // The loops end before x + r and y + r, so a disc may touch the right and bottom edges
    // exactly. The 64-bit sums keep this test right for extreme arguments.
    if (x64 + r64 > w_ || y64 + r64 > h_ || x64 - r64 < 0 || y64 - r64 < 0 || r <= 0) return;
    const int64_t r2 = r64 * r64;
    for (int j = y - r; j < y + r; ++j) {
        const int64_t dy = j - y64;
        int32_t* row = current_ + static_cast<size_t>(j) * w_;
        for (int i = x - r; i < x + r; ++i) {
            const int64_t dx = i - x64;
            // The height is replaced, not added to. The strict comparison makes r = 1 a single
            // cell and r = 2 a block of 3 x 3.
            if (dy * dy + dx * dx < r2) row[i] = -depth;
        }
    }
}

// A new height is half the sum of the four neighbours less the cell's height of two steps ago,
// then damped. A lone -100 on flat water with shift 5 gives its neighbours -50, damped to -48.
void CWaveMap::Propagate(int shift) {
    if (!current_) return;
    const int s = std::clamp(shift, 0, 31);
    const ptrdiff_t w = w_;
    // The first and last rows are not computed, so the accesses a row above and below stay inside
    // the array. With fewer than three rows the loop does not run.
    const ptrdiff_t end = (static_cast<ptrdiff_t>(h_) - 1) * w;
    const int32_t* cur = current_;
    int32_t* prev = previous_;
    // Unsigned sums wrap where int32 would overflow; heights stay far below that.
    for (ptrdiff_t k = w; k < end; ++k) {
        const uint32_t sum = static_cast<uint32_t>(cur[k - w]) + static_cast<uint32_t>(cur[k + w]) +
                             static_cast<uint32_t>(cur[k - 1]) + static_cast<uint32_t>(cur[k + 1]);
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(sum) >> 1) -
                                               static_cast<uint32_t>(prev[k]));
        // A larger shift damps less: 5 takes off about 1/32, while 0 subtracts the whole height
        // and flattens the water at once.
        prev[k] = static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(v >> s));
    }
    // The old heights in prev were overwritten in place, each read just before its own cell was
    // written, so exchanging the pointers suffices and nothing is copied.
    std::swap(current_, previous_);
}

void CWaveMap::RenderMap() {
    if (!current_ || !written_ || !read_) return;
    LockedPictures p({written_, read_});
    if (!p.ok() || p.width() != w_ || p.height() != h_ || h_ < 3) return;
    const int bpp = p.bytesPerPixel();
    const int32_t* cur = current_;
    for (int y = 1; y < h_ - 1; ++y) {
        uint8_t* out = p.row(0, y);
        const int32_t* k = cur + static_cast<ptrdiff_t>(y) * w_;
        for (int x = 0; x < w_; ++x) {
            // The slope between opposite neighbours is the displacement, so flat water copies a
            // pixel onto itself. Heights of 3 on the left and -2 on the right move the source of x
            // = 10 to 15.
            const int64_t sx = int64_t{x} + k[x - 1] - k[x + 1];
            const int64_t sy = int64_t{y} + k[x - w_] - k[x + w_];
            // This test must come before the row look-up. A skipped pixel shows what the caller
            // left in the written surface.
            if (sx < 0 || sx >= w_ || sy < 0 || sy >= h_) continue;
            const uint8_t* in = p.row(1, static_cast<int>(sy)) + sx * bpp;
            uint8_t* o = out + static_cast<ptrdiff_t>(x) * bpp;
            o[0] = in[0], o[1] = in[1], o[2] = in[2];
        }
    }
}

bool CWaveMap::Step(IDirectDrawSurface* written, IDirectDrawSurface* read, bool addDrops, int shift) {
    // Drops go in before the propagation, so they already spread in the picture of this step.
    if (addDrops) {
        for (int i = 0; i < 3; ++i) {
            const int depth = randomScaled(500);
            const int radius = randomScaled(std::max(w_, h_) / 8);
            const int y = randomY();
            const int x = randomX();
            Drop(x, y, radius, depth);
        }
    }
    written_ = written;
    read_ = read;
    // The caller's shift counts only when no drops are added.
    Propagate(addDrops ? 5 : shift);
    RenderMap();
    return true;
}

bool CWaveMap::RainStep(IDirectDrawSurface* written, IDirectDrawSurface* read, bool addDrops, int intensity) {
    if (addDrops) {
        for (int i = 0; i < 2; ++i) {
            const int depth = randomScaled(int64_t{intensity} + 80);
            // Each division truncates: a longest side of 800 and intensity 100 give 10 + 6 = 16,
            // hence radii up to 7. A side below 80 with intensity below 15 gives radius 0, which
            // Drop ignores.
            const int radius = randomScaled(std::max(w_, h_) / 8 / 10 + intensity / 15);
            const int y = randomY();
            const int x = randomX();
            Drop(x, y, radius, depth);
        }
    }
    Propagate(addDrops ? 5 : 4);
    written_ = written;
    read_ = read;
    RenderMap();
    return true;
}

}  // namespace slidora
