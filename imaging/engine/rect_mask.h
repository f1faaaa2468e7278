// Rectangle masks: an integer rectangle carried through a 2-D transform and turned into rows of 8-bit
// coverage (two spans of edge pixels, full between them), anti-aliased by area.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/engine/engine_object.h"

namespace imaging::engine {

struct MaskEdge {
    double ymax, ymin, xAtYmin, dxdy;
    double XAt(double y) const { return (y - ymin) * dxdy + xAtYmin; }
};

struct MaskPoint {
    double x, y;
};

// Coverage added (or, with Subtract, taken) for a straight edge over [xa, xb] whose inside height
// grows from 0 to h (rising) or falls from h to 0: 255 x the area under it in each column, the
// first column floor(xa) at bytes[0]. Bytes saturate at 0 and 255; columns past `count` are not
// touched.
void AddRampCoverage(uint8_t* bytes, int32_t count, double xa, double xb, double h, bool rising);
void SubtractRampCoverage(uint8_t* bytes, int32_t count, double xa, double xb, double h, bool rising);

// Tests: the nth span allocation from now on fails (0 never).
void FailCoverageAllocation(int32_t nth);

class RectMask final : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagRectMask; }

    // A new unlocked mask of the rectangle (all zero when null); 0 when it cannot be made.
    static PixHandle Create(const PixRect* shape);

    RectMask(const ObjectBlock& block, const PixRect* shape);
    ~RectMask() override;

    // 1 when the rows hold the shape (built now or kept from before), 0 when the clip misses the
    // bounds, memory ran out, or the transform is unusable (not finite, a corner beyond 2^30, bounds
    // wider or taller than PIX_MAX_SIDE). The clip limits the rows built, never the columns.
    int32_t Rasterize(const double* m, const PixRect* clip);
    // The row of picture row y; null outside the bounds or when no rows are held.
    const MaskRow* GetRow(int32_t y) const;
    MaskRow* GetRow(int32_t y);
    // Moves rasterised rows by whole pixels.
    void Offset(int32_t dx, int32_t dy);
    void ClearRows();
    // A new transform: the next Rasterize builds the rows again.
    void SetTransform(const double* m);

    PixRect bounds() const { return bounds_; }
    PixRect shape() const { return shape_; }
    int32_t rasterised() const { return rasterised_; }
    int32_t rowCount() const { return rowCount_; }
    const std::array<MaskPoint, 4>& corners() const { return corners_; }

  private:
    // false when a corner is not finite or lies beyond 2^30.
    bool ComputeCorners();
    void EdgesAtY(double y, const MaskEdge** left, const MaskEdge** right) const;
    int32_t RasterAxisAligned(const PixRect* clip);
    int32_t RasterSlanted(const PixRect* clip);
    void RowRange(const PixRect* clip, int32_t& first, int32_t& end) const;
    // A span of zeroed bytes appended to the row; null when its bytes cannot be had (a span of count
    // 0 has none and never fails).
    MaskSpan* AppendSpan(MaskRow& row, int32_t x, int32_t count);
    static void ClearRowSpans(MaskRow& row);
    // The row from y to y + 1 as one span of the shape's exact area in each pixel; false when its
    // bytes cannot be had.
    bool ExactRow(MaskRow& row, double y);

    std::array<double, 9> transform_{};
    std::vector<MaskRow> rows_;
    PixRect shape_{};
    std::array<MaskPoint, 4> corners_{};
    PixRect bounds_{};
    int32_t rasterised_ = 0;
    std::array<MaskEdge, 4> edges_{};
    int32_t rowCount_ = 0;
};

}  // namespace imaging::engine
