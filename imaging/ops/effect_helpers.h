// Small helpers of the exported operations without a raising guard: the code straight into *out, the
// gray-or-24-bit test, and the process-wide generator's next draw (0..32767).
#pragma once

#include <cmath>
#include <cstdint>

#include "imaging/ops/frame.h"
#include "platform/base/random.h"

namespace imaging::ops {

// Writes the code when there is an out-cell; false, for `return Refuse(out, code), 0;`.
inline bool Refuse(int32_t* out, int32_t code) {
    if (out) *out = code;
    return false;
}

inline bool GrayOr24(PixHandle layer) {
    return IsGrayLayer(layer) || LayerBits(layer) == 24;
}

inline int Rand() {
    return platform::base::globalRandom().next();
}

// The cells of a grid of `cell`-sized squares whose points (x, y per cell, row by row; those beyond
// width x height do not count) lie nearest to (x, y) among the 3 x 3 cells about it, at a whole distance
// below `limit`: their indices into kept[9] and their count; the distance in *nearest.
inline int32_t NearestCells(int32_t x, int32_t y, int32_t cell, int32_t cols, int32_t rows,
                            const int32_t* points, int32_t width, int32_t height, int32_t limit,
                            int32_t* nearest, int32_t kept[9]) {
    int32_t best = limit, count = 0;
    for (int32_t gy = y / cell - 1; gy <= y / cell + 1; ++gy) {
        if (gy < 0 || gy >= rows) continue;
        for (int32_t gx = x / cell - 1; gx <= x / cell + 1; ++gx) {
            if (gx < 0 || gx >= cols) continue;
            const int32_t c = gy * cols + gx;
            const int32_t px = points[2 * c], py = points[2 * c + 1];
            if (px > width || py > height) continue;
            const double dx = px - x, dy = py - y;
            const int32_t dist = static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
            if (dist < best) {
                best = dist, count = 0;
                kept[count++] = c;
            } else if (dist == best) {
                kept[count++] = c;
            }
        }
    }
    *nearest = best;
    return count;
}

// Entry i of the ripple's wave table for the half-period p (amount / 2 + 3).
int32_t RippleWave(int32_t i, int32_t p);

// The twist's source position of (px, py) about the centre (cx, cy), the ellipse scaled to a circle
// of the radius: 1 with (*outX, *outY) when the point lies inside and was turned, else 0.
int32_t TwistPoint(double px, double py, double cx, double cy, double xScale, double yScale, double angle,
                   double* outX, double* outY, double radius, int32_t rings);

// The wet brush's value curve: map[v] for brightness and contrast 0..100 (50 neutral), rounded.
void WetBrushToneMap(int32_t brightness, int32_t contrast, uint8_t map[256]);

// The wet brush's blur: the mean of the n x n window from (x - o, y - o + 1), o = n / 2 rounded down to
// even halves, over the layer grown by o with mirrored borders (cells the layer holds no block for stay
// empty in the growth). Each pass reports into its own progress record. inPlace (and a layer too large
// to grow) reads the layer through the mirror instead, with the same result.
PixHandle WetBrushBlur(PixHandle layer, int32_t n, ProgressRecord* extension, ProgressRecord* blur,
                       bool inPlace = false);

// Seconds of the wall clock, for the operations the time seeds: KV_PIX_CLOCK_SECONDS when set (runs
// that must repeat), else time(). Tests put in a source of their own; null gives the default back.
using SecondsSource = int64_t (*)();
int64_t ClockSeconds();
SecondsSource SetClockSeconds(SecondsSource source);

}  // namespace imaging::ops
