// View caches: a picture of one layer holding the composed image of a view, one pixel per view pixel,
// with stale rectangles per cell that change notices widen and updates redraw; and the region plan
// that starts each redrawn area at the topmost opaque layer over it.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/engine/picture.h"

namespace imaging::engine {

class Layer;
class View;

class ViewCache final : public Picture {
  public:
    // A new unlocked cache bound to the view; 0 when it cannot be made.
    static PixHandle Create(View& view);

    ViewCache(const ObjectBlock& block, View& view);

    // Copies what the cache follows from the view: size, transparent flag, background, origin,
    // zoom and quality flag.
    void Bind(View& view);
    // The layer at position 1, made when missing; 0 when it cannot be made.
    PixHandle GetCacheLayer();
    // The content rectangle of the picture at the view's zoom (the view's size without a picture).
    PixRect Extent() const;
    // A notice from the view's picture or from the view itself (before it stores the new value).
    void OnNotice(int32_t code, const void* data);
    // Redraws the stale cells that meet the clip (view coordinates).
    void Update(const PixRect& clip);
    // Joins the stale rectangles of every cell into *out: 0, or PIX_ERR_NOMEM (and the view's size
    // as last seen) without a cache layer.
    int32_t GetDirty(PixRect* out);

    // Cells recomposited since the cache was made (tests count them).
    int64_t redrawnCells() const { return redrawnCells_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

  private:
    // The cache layer's coverage mask, made in transparent mode where part of the view may stay
    // uncovered; 0 when there is none.
    PixHandle GetCoverageMask(Layer& cache);
    void ClearCoverage(Layer* mask, int32_t cell);
    // Paints the background under r (content coordinates) when the cache is opaque (a start of 0
    // then becomes 1), else black.
    void FillBackground(Layer& cache, const PixRect& r, int32_t& start);
    // Marks the rectangle (view coordinates) stale in the cache layer and its mask.
    void MarkStale(const PixRect& r, bool maskFirst);
    void DropCacheLayer();

    PixHandle view_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t transparent_ = 0;
    BlockRecord* background_ = nullptr;
    int32_t origin_[2] = {0, 0};
    int32_t zoom_[2] = {1, 1};
    uint32_t quality_ = 1;
    PixRect viewRect_{};
    int64_t redrawnCells_ = 0;
};

// The areas of one content rectangle, each with the position of the layer compositing starts from
// there (0: no opaque layer, the background first). A layer is opaque when it is drawn in the view
// (its own flag, or the view's entry), of opacity 255, without mask or extra mask; it claims the
// pixels its scaled rect covers whole.
class RegionPlan {
  public:
    struct Item {
        PixRect rect;
        int32_t start;
    };

    // Scales the layers' rects at the zoom; visibility as the view holds it (null: own flags).
    RegionPlan(Picture* picture, int32_t num, int32_t den, const int32_t* visibility);
    // The items of r in order: outside the picture, then under the topmost opaque layer, then the
    // rest split by the opaque layers below it.
    const std::vector<Item>& Plan(const PixRect& r);

  private:
    void Split(const PixRect& r, int32_t top);

    Picture* picture_;
    const int32_t* visibility_;
    std::vector<PixRect> entries_;
    std::vector<uint8_t> opaque_;
    std::vector<Item> items_;
};

// left' = floor(left s), top' = floor(top s), the sizes scaled and rounded up.
PixRect ScaleRectOut(const PixRect& r, double s);
// The pixels wholly inside the scaled rect: near sides rounded up, far sides down.
PixRect ScaleRectIn(const PixRect& r, double s);

}  // namespace imaging::engine
