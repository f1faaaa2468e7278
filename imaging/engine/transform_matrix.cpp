// 3 x 3 transforms: products, determinant, inverse and the fixed-point split.
#include "imaging/engine/transform_matrix.h"

#include <cmath>
#include <cstring>

namespace imaging::engine {

// Copies nine doubles as they are; record must point to that many, and nothing is checked until
// Usable is called.
TransformMatrix::TransformMatrix(const double* record) {
    std::memcpy(m.data(), record, sizeof(m));
}

// The shift (1 - s) * c keeps the centre fixed: with sx 2 and cx 10 it is -10, so 10 maps to 10
// and 12 maps to 14.
void TransformMatrix::ScaleAbout(double sx, double sy, double cx, double cy) {
    TransformMatrix s;
    s.m[0] = sx;
    s.m[4] = sy;
    s.m[6] = (1 - sx) * cx;
    s.m[7] = (1 - sy) * cy;
    Concatenate(s);
}

void TransformMatrix::Concatenate(const TransformMatrix& o) {
    // The old entries are needed after m has begun to change. The other matrix is read in place,
    // so it must not be this same object.
    const std::array<double, 9> a = m;
    m[0] = a[0] * o.m[0] + a[1] * o.m[3];
    m[1] = a[0] * o.m[1] + a[1] * o.m[4];
    m[3] = a[3] * o.m[0] + a[4] * o.m[3];
    m[4] = a[3] * o.m[1] + a[4] * o.m[4];
    m[6] = a[6] * o.m[0] + a[7] * o.m[3] + o.m[6];
    m[7] = a[6] * o.m[1] + a[7] * o.m[4] + o.m[7];
}

// Expanded along the first column. With a third column of 0, 0, 1 it comes down to m0 * m4 - m3 *
// m1.
double TransformMatrix::Determinant() const {
    return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
           m[6] * (m[1] * m[5] - m[4] * m[2]);
}

void TransformMatrix::Invert() {
    const double d = Determinant();
    // Callers get no sign that the inverse was not made; Usable tells beforehand.
    if (d == 0.0) return;
    const std::array<double, 9> a = m;
    // Adjugate (transposed cofactors) over the determinant.
    m[0] = (a[4] * a[8] - a[5] * a[7]) / d;
    m[1] = (a[2] * a[7] - a[1] * a[8]) / d;
    m[2] = (a[1] * a[5] - a[2] * a[4]) / d;
    m[3] = (a[5] * a[6] - a[3] * a[8]) / d;
    m[4] = (a[0] * a[8] - a[2] * a[6]) / d;
    m[5] = (a[2] * a[3] - a[0] * a[5]) / d;
    m[6] = (a[3] * a[7] - a[4] * a[6]) / d;
    m[7] = (a[1] * a[6] - a[0] * a[7]) / d;
    m[8] = (a[0] * a[4] - a[1] * a[3]) / d;
}

// Only the two cross terms count. NaN fails the comparisons, so it is not axis-aligned.
bool TransformMatrix::IsAxisAligned() const {
    return -1e-10 < m[1] && m[1] < 1e-10 && -1e-10 < m[3] && m[3] < 1e-10;
}

bool TransformMatrix::Usable() const {
    for (const double v : m)
        if (!std::isfinite(v)) return false;
    // Finite entries can still multiply to an infinite determinant, hence the second finiteness
    // test.
    const double d = Determinant();
    return d != 0.0 && std::isfinite(d);
}

// 2.75 gives 2 and 24576; -0.25 gives -1 and 24576, since the floor keeps the fraction positive.
void SplitFixed15(double value, int16_t* whole, uint16_t* fraction) {
    double f = std::floor(value);
    if (!std::isfinite(f)) f = 0;
    double frac = (value - f) * 32768.0;
    // Written as a negated test so that NaN also becomes 0.
    if (!(frac >= 0)) frac = 0;
    if (frac > 32767) frac = 32767;
    // The whole part wraps to 16 bits (taken from a range an int64 holds).
    const double bounded = std::fmod(f, 65536.0);
    const auto w = static_cast<int64_t>(bounded);
    if (whole) *whole = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(w) & 0xffff));
    if (fraction) *fraction = static_cast<uint16_t>(frac);
}

}  // namespace imaging::engine
