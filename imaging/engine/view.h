// Views: one picture shown on a display target at a zoom and scroll origin, with a visibility entry
// per layer of the picture kept in step with its layer list, and the point conversions between view,
// picture and layer coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/engine/engine_object.h"

namespace imaging::engine {

class Layer;

class View final : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagView; }

    // A new unlocked view for the target: zoom 1:1, quality grade 1, no picture; 0 when it cannot be
    // made.
    static PixHandle Create(uintptr_t target);

    View(const ObjectBlock& block, uintptr_t target);
    ~View() override;

    int32_t SetProperty(int32_t id, const void* value, uint32_t size, uint32_t extra) override;
    int32_t GetProperty(int32_t id, void* out, uint32_t size, uint32_t extra) override;

    // A locked view with this one's zoom and quality grade and nothing else; null when it cannot be made.
    View* Clone() const;
    // Entries at 1..count; PIX_ERR_BADARG outside.
    int32_t GetLayerVisibility(int32_t index) const;
    // The previous entry; a visibility notice with the layer's rect goes to the cache.
    int32_t SetLayerVisibility(int32_t index, int32_t value);
    // One entry 2 per layer of the picture (nothing without one); a changed entry sends its layer's
    // visibility notice.
    void ResetVisibility();
    // The picture inserted (nonzero) or removed a layer at index.
    void OnLayerListChanged(int32_t inserted, int32_t index);
    void SetShowQualityGrade(int32_t grade);
    // A change for the cache (nothing without one).
    void OnChange(int32_t code, const void* data);
    // What needs drawing in view coordinates: without a cache the whole view, else the cache's stale
    // rectangles (PIX_ERR_NOMEM when it cannot be locked or has no layer).
    int32_t GetDirty(PixRect* out);
    // The cache, made when missing; 0 when it cannot be made.
    PixHandle GetCache();
    // Draws the clip (view coordinates; the whole view when null) into the target: through the cache
    // with useCache, else from a one-off render of the picture at 1:1 with the layers' own flags.
    void Draw(HDC target, const PixRect* clip, int32_t useCache);
    // The composed handle of pixGetViewCache: the cache brought up to date over the whole view.
    PixHandle UpdatedCacheLayer();
    // The picture's selection outlined over the target: 1 drawn, 0 nothing to show (an empty clip, no
    // selection), PIX_ERR_CUT when the selection misses the clip or a temporary cannot be made.
    int32_t ShowSelection(HDC target, const PixRect* clip, int32_t drawMode);

    // Picture to view and back, in place (a divisor of 0 leaves the points alone).
    void PictureToView(PixPoint* points, int32_t count) const;
    void ViewToPicture(PixPoint* points, int32_t count) const;

    PixHandle picture() const { return picture_; }
    PixRect rect() const { return rect_; }
    int32_t zoomNumerator() const { return zoom_[0]; }
    int32_t zoomDenominator() const { return zoom_[1]; }
    int32_t grade() const { return grade_; }
    const std::vector<int32_t>& visibility() const { return visibility_; }
    int32_t originX() const { return origin_[0]; }
    int32_t originY() const { return origin_[1]; }
    BlockRecord* background() const { return background_; }
    uint32_t transparent() const { return transparent_; }
    int32_t dashPhase() const { return dashPhase_; }

  private:
    // The cache layer's blocks inside the clip, shown unscaled.
    void DrawFromCache(HDC target, PixHandle cache, const PixRect& clip);
    // A layer laid out in picture coordinates shown scaled to the view.
    void DrawLayer(HDC target, Layer& layer, const PixRect& clip);
    // The block shown at destination from source (its own coordinates), through the display gamma
    // when it applies.
    void Show(HDC target, const PixRect& destination, const BlockRecord& block, const PixRect& source,
              int32_t flags);

    PixHandle picture_ = 0;
    PixHandle cache_ = 0;
    std::vector<int32_t> visibility_;
    int32_t origin_[2] = {0, 0};
    int32_t zoom_[2] = {1, 1};
    PixRect rect_{};
    uintptr_t target_ = 0;
    BlockRecord* background_ = nullptr;
    uint32_t transparent_ = 0;
    int32_t grade_ = 1;
    std::vector<uint8_t> dashPattern_;  // made at the first outline
    int32_t dashPhase_ = 0;
};

// Layer to picture and back by the layer's corner, in place.
void LayerToPicture(PixHandle layer, PixPoint* points, int32_t count);
void PictureToLayer(PixHandle layer, PixPoint* points, int32_t count);

}  // namespace imaging::engine
