// The engine's transform forwarded, and the integer bounds of a rectangle through a matrix or its
// inverse.
#include <algorithm>
#include <cmath>

#include "imaging/ops/geometry.h"

namespace imaging::ops {
namespace {

using Real = long double;

// A 3x3 matrix for row vectors: x' = x m[0] + y m[3] + m[6], so m[6] and m[7] hold the shift. It
// copies the nine doubles, so Invert leaves the caller's record alone.
struct Matrix {
    Real m[9];
    explicit Matrix(const double* from) {
        for (int i = 0; i < 9; ++i) m[i] = from[i];
    }
    // The inverse as adjugate / determinant; a singular matrix stays as it is.
    void Invert() {
        const Real a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], k = m[8];
        const Real det = a * (e * k - h * f) - d * (b * k - h * c) + g * (b * f - e * c);
        if (det == 0) return;
        // The results go to a separate array first, so m is replaced in one step. Scale 2 both
        // ways with x shift 10 has determinant 4 and inverts to scale 0.5 with x shift -5.
        const Real inv[9] = {(e * k - f * h),  -(b * k - c * h), (b * f - c * e),
                             -(d * k - f * g), (a * k - c * g),  -(a * f - c * d),
                             (d * h - e * g),  -(a * h - b * g), (a * e - b * d)};
        for (int i = 0; i < 9; ++i) m[i] = inv[i] / det;
    }
};

// Maps the four corners and takes their extremes, because a turn can change which corner is
// outermost. m[2], m[5] and m[8] are not read, so there is no perspective division.
void Bounds(PixRect* out, const PixRect* in, const Matrix& t) {
    const Real xs[4] = {Real(in->left), Real(in->right), Real(in->right), Real(in->left)};
    const Real ys[4] = {Real(in->top), Real(in->top), Real(in->bottom), Real(in->bottom)};
    Real minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const Real x = xs[i] * t.m[0] + ys[i] * t.m[3] + t.m[6];
        const Real y = xs[i] * t.m[1] + ys[i] * t.m[4] + t.m[7];
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || y > maxY) maxY = y;
    }
    // Rounding outward keeps the mapped area covered: 1.5 to 4.5 becomes 1 to 5.
    const Real l = std::floor(minX), tp = std::floor(minY), r = std::ceil(maxX), b = std::ceil(maxY);
    const Real lo = INT32_MIN, hi = INT32_MAX;
    for (Real v : {l, tp, r, b}) {
        // This test must precede the casts, as converting an out-of-range or NaN value to int32_t
        // is undefined; the result is then an all-zero rectangle.
        if (!std::isfinite(v) || v < lo || v > hi) {
            *out = PixRect{0, 0, 0, 0};
            return;
        }
    }
    *out = PixRect{static_cast<int32_t>(l), static_cast<int32_t>(tp), static_cast<int32_t>(r),
                   static_cast<int32_t>(b)};
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtTransform(PixHandle layer, const TransformRecord* record) noexcept {
    return pxtTransformEx(layer, nullptr, record);
}

PixHandle pxtTransformEx(PixHandle layer, const PixRect* clip, const TransformRecord* record) noexcept {
    if (!layer || !record) return 0;
    return pixCropTransform(layer, clip, record->matrix, record->smoothing, 0, nullptr);
}

void pxtTransformRect(PixRect* out, const PixRect* in, const TransformRecord* record) noexcept {
    if (!out || !in || !record) return;
    Bounds(out, in, Matrix(record->matrix));
}

// With a singular matrix Invert changes nothing, so the rectangle goes through the forward matrix.
// On a null argument out is left as it was.
void pxtUntransformRect(PixRect* out, const PixRect* in, const TransformRecord* record) noexcept {
    if (!out || !in || !record) return;
    Matrix t(record->matrix);
    t.Invert();
    Bounds(out, in, t);
}
