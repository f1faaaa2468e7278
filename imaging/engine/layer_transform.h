// Layer transforms: a new layer from a source layer carried through a 3 x 3 matrix (any matrix, or
// the axis-aligned kind with separate column and row tables), cut into tiles of the source's block
// size, with the geometry of the mapped rectangle and the bilinear samplers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "imaging/engine/transform_matrix.h"

namespace imaging::engine {

struct RowSpan {
    int32_t first, end;
};

struct EdgeRecord {
    double ymax, ymin, xAtYmin, dxdy;
    double XAt(double y) const { return (y - ymin) * dxdy + xAtYmin; }
};

struct Corner {
    double x, y;
};

// Source pixels at hand for a tile: rows of `stride` bytes, the top-left pixel at `rect`'s corner
// (coordinates relative to the source layer's top left).
struct PixelArea {
    uint8_t* data;
    int64_t stride;
    PixRect rect;
};

// One destination pixel's source position: whole column and row (layer-relative), 8-bit fractions.
struct MapEntry {
    int32_t column, row;
    uint8_t fx, fy;
};

class LayerTransform {
  public:
    explicit LayerTransform(const double* record);
    virtual ~LayerTransform() = default;
    LayerTransform(const LayerTransform&) = delete;
    LayerTransform& operator=(const LayerTransform&) = delete;

    // The new layer, or 0 with the code in *error (when given): -2 for an unusable matrix (singular,
    // not finite, a corner beyond 2^30), -22 for a result wider or taller than PIX_MAX_SIDE or a bad
    // layer, 0 in *error when the clip or the source area leaves nothing.
    PixHandle TransformLayer(PixHandle source, const PixRect* clip, int32_t widen, int32_t extra,
                             int32_t* error);

    // Corners and bounding box of the rectangle through the forward matrix; false when the box is
    // empty or a corner is unusable.
    bool MapSourceQuad(const PixRect& r, PixRect& box);
    // The columns each row of the box covers (the quadrilateral scan-converted; one rectangle only
    // for an axis-aligned matrix).
    void BuildRowSpans();

    // Layer-relative source area of the tile's samples (right and bottom exclusive).
    virtual PixRect BuildSampleMap(const PixRect& tile);
    // Fills the destination (picture coordinates `tile`) from the source area; mask areas may be
    // null. Pixels outside the row spans are left alone.
    virtual void SampleTile(uint8_t* dst, int64_t dstStride, uint8_t* dstMask, int64_t dstMaskStride,
                            const PixRect& tile, const PixelArea& src, const PixelArea* srcMask,
                            int32_t bits);

    // The entries of destination row y over the tile's columns (stepped from its left column).
    void MapRow(const PixRect& tile, int32_t y, MapEntry* out) const;

    const std::array<Corner, 4>& corners() const { return corners_; }
    const PixRect& box() const { return box_; }
    const std::vector<RowSpan>& spans() const { return spans_; }
    const TransformMatrix& matrix() const { return matrix_; }
    // Tests: the inverse is taken as TransformLayer takes it.
    void PrepareInverse(const PixRect& sourceRect);

  protected:
    // Whether the transform makes a shape mask for an unmasked source.
    virtual bool MakesShapeMask() const { return true; }

    TransformMatrix matrix_;
    TransformMatrix forward_;
    int32_t originX_ = 0, originY_ = 0;
    PixRect sourceBounds_{};
    PixRect box_{};
    std::vector<RowSpan> spans_;
    std::array<EdgeRecord, 4> edges_{};
    std::array<Corner, 4> corners_{};
};

class AxisAlignedTransform final : public LayerTransform {
  public:
    explicit AxisAlignedTransform(const double* record) : LayerTransform(record) {}

    PixRect BuildSampleMap(const PixRect& tile) override;
    void SampleTile(uint8_t* dst, int64_t dstStride, uint8_t* dstMask, int64_t dstMaskStride,
                    const PixRect& tile, const PixelArea& src, const PixelArea* srcMask,
                    int32_t bits) override;

    // Interior of the last map: destination columns and rows whose right and lower neighbours exist.
    const PixRect& interior() const { return interior_; }
    const std::vector<MapEntry>& columns() const { return columns_; }
    const std::vector<MapEntry>& rows() const { return rows_; }

  protected:
    bool MakesShapeMask() const override { return false; }

  private:
    std::vector<MapEntry> columns_, rows_;
    PixRect interior_{};
};

// 24-bit bilinear samples of a row: per byte top = ((R - P) fx + 256 P) >> 8, the same below, and
// top + floor((bottom - top) fy / 256).
void BilinearRow24(uint8_t* dst, const uint8_t* src, int64_t srcStride, const int32_t* columnOffsets,
                   const uint8_t* columnFractions, uint8_t rowFraction, int32_t count);

// The general per-byte bilinear of P, R (right), B (below), D (below right).
constexpr int32_t Bilinear(int32_t p, int32_t r, int32_t b, int32_t d, int32_t fx, int32_t fy) {
    return ((p * 256 + (r - p) * fx) * (256 - fy) + (b * 256 + (d - b) * fx) * fy) >> 16;
}

}  // namespace imaging::engine
