// 3 x 3 transforms of layer geometry, row-vector convention: (x, y) maps to
// (x m00 + y m10 + m20, x m01 + y m11 + m21); the third column takes part only in the determinant
// and the inverse.
#pragma once

#include <array>
#include <cstdint>

namespace imaging::engine {

struct TransformMatrix {
    // m00 m01 m02 m10 m11 m12 m20 m21 m22, row by row.
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    TransformMatrix() = default;
    explicit TransformMatrix(const double* record);

    // this x S, S the scale (sx, sy) about (cx, cy).
    void ScaleAbout(double sx, double sy, double cx, double cy);
    // this x other for the affine part; the third column is left as it was.
    void Concatenate(const TransformMatrix& other);
    double Determinant() const;
    // Replaced by its inverse; left alone when the determinant is exactly 0.
    void Invert();
    bool IsAxisAligned() const;
    // Every entry finite, and not singular.
    bool Usable() const;

    double X(double x, double y) const { return x * m[0] + y * m[3] + m[6]; }
    double Y(double x, double y) const { return x * m[1] + y * m[4] + m[7]; }
};

// A double as a 16-bit signed whole part (the floor, wrapped to 16 bits) and a 15-bit fraction.
void SplitFixed15(double value, int16_t* whole, uint16_t* fraction);

}  // namespace imaging::engine
