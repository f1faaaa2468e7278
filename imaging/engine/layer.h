// Layers: a rectangle of pixels placed in a picture, with depth, opacity, visibility and kind, whose
// pixels live in a (possibly shared) data layer of blocks.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/engine/data_layer.h"
#include "imaging/engine/engine_object.h"

namespace imaging::engine {

class Layer : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagLayer || tag == kTagLayerExtraMask; }

    // A new unlocked layer; 0 when it cannot be made. The rect is taken as it is.
    static PixHandle Create(const PixRect& rect);

    Layer(const ObjectBlock& block, const PixRect& rect);
    ~Layer() override;

    int32_t SetProperty(int32_t id, const void* value, uint32_t size, uint32_t extra) override;
    int32_t GetProperty(int32_t id, void* out, uint32_t size, uint32_t extra) override;

    // The notice goes to the layer's picture (which passes it to its views).
    void SendChangeNotice(int32_t code, const void* data);
    // A locked copy: bag, the built-in properties, palette and extra record, and with withPixels a
    // copy of the pixels. Null on failure (nothing is left behind).
    Layer* Clone(int32_t withPixels);
    // Moves the layer into the picture (out of the one it was in first). 0 handles do nothing.
    static void SetPicture(PixHandle layer, PixHandle picture);

    int32_t EnsureDataLayer();
    void AttachDataLayer(PixHandle data);
    void DetachDataLayer();
    void RegridDataLayer();
    int32_t GetBlockCount();
    Block* LockBlockAt(int32_t x, int32_t y);
    Block* InsertBlock(Block* block);
    // Local rectangles; the buffer pixel of (x, y) is at (y - top) * stride + (x - left) * bpp.
    int32_t GetBits(uint8_t* buffer, const PixRect& request, int64_t stride);
    int32_t SetBits(const uint8_t* data, const PixRect& request, int64_t stride, int32_t value);
    int32_t EnumBlocks(BlockEnumProc proc, uintptr_t user, int32_t modified);
    void FreePalette();
    // The mask layer goes with this layer from now on: a different previous one is destroyed, 0
    // hands the current one back to the caller without destroying it. Pixel notices for the old
    // mask's rect and the layer's own.
    void AttachMask(PixHandle mask);
    // The same for the float layer (no test for an unchanged handle; the second notice has the new
    // float's rect).
    void AttachFloat(PixHandle floating);
    // The extra mask (not destroyed here: the old one is returned); the tag reads LAYX from now on.
    PixHandle InsertMaskEx(PixHandle extra);
    // Takes the extra mask out and sets the tag back to LAYR; the mask, now the caller's.
    PixHandle RemoveMaskEx();
    // Kind 3, or a mask of kind 3 (a mask that does not lock counts as one).
    int32_t IsShape();
    // The shape matrix of -120 and the shape it makes from the layer's rect; 1, or 0 when the shape
    // cannot be made.
    int32_t SetShapeMatrix(const double* m);
    bool GetShapeMatrix(double* out) const;
    // The mask transform (the same id, -120): the next rasterise builds the rows again.
    int32_t SetMaskTransform(const double* m) { return SetShapeMatrix(m); }
    // Moves a plain mask's rect, or a shape mask's rows by the step from old to new.
    void MoveShapeMask(const PixRect& old, const PixRect& now);
    // A shape layer becomes a plain layer with coverage pixels over the shape's bounds: 0, -22 for a
    // layer that is no shape, -2 when the shape is missing or its blocks cannot be made.
    int32_t Raster();
    // A new locked block of the shape's coverage over the rect (picture coordinates); null when empty
    // or when memory is short.
    Block* ShapeRowsToBlock(const PixRect& rect);
    // Transparent where the selection is set (everywhere without one): 1, -14, -11.
    int32_t Cut(PixHandle selection);
    void FreeExtraRecord();

    PixRect rect() const { return rect_; }
    int32_t width() const { return rect_.right - rect_.left; }
    int32_t height() const { return rect_.bottom - rect_.top; }
    int32_t bits() const { return bits_; }
    int32_t blockWidth() const { return blockWidth_; }
    int32_t blockHeight() const { return blockHeight_; }
    int32_t kind() const { return kind_; }
    PixHandle picture() const { return picture_; }
    PixHandle palette() const { return palette_; }
    PixHandle dataLayer() const { return dataLayer_; }
    PixHandle mask() const { return mask_; }
    PixHandle floatLayer() const { return floatLayer_; }
    PixHandle extraMask() const { return extraMask_; }
    PixHandle shape() const { return shape_; }
    int32_t index() const { return index_; }
    int32_t opacity() const { return opacity_ & 255; }
    int32_t visible() const { return visible_; }
    const LayerRenderRecord* renderRecord() const {
        return static_cast<const LayerRenderRecord*>(renderRecord_);
    }
    PixHandle rendered() const { return rendered_; }

    // Draws the layer (or its rendered layer) and its float into dest over destRect (destination
    // space) at num / den: 1, or 0 when the render procedure gave nothing.
    int32_t Draw(Layer& dest, const PixRect& destRect, int32_t num, int32_t den, int32_t quality);
    // A layer whose mask is a shape: the shape's coverage masks it; 0 without such a mask.
    int32_t DrawShape(Layer& dest, const PixRect& destRect, int32_t num, int32_t den);
    // Destroys the rendered layer, then the float's, recursively.
    void DropRendered();

    // Levels: level k (1..10) holds the layer at 1 / 2^k, each made from the one below by halving,
    // filled on demand and kept until the rect or the render procedure changes. Pixel notices mark
    // the parts under them stale. A masked layer draws its level through its mask's level of the
    // same k: the mask's own table owns that level, the layer's level only borrows it for a draw.
    static constexpr int32_t kLevels = 10;
    // The level of a zoom (unbounded above) and the numerator left for it (the denominator stays);
    // false when the zoom needs none.
    static bool ChooseLevel(int32_t num, int32_t den, int32_t& level, int32_t& remainingNum);
    // The rect in level-k units: near sides rounded down, far sides up.
    static PixRect LevelRect(const PixRect& picture, int32_t k);
    // Levels 1..k exist afterwards (as far as they can be made) and the part of level k under the
    // rect (level-k coordinates) is computed, also in the mask's level k when the layer draws
    // through one. Nothing for k outside 1..10 or an empty rect.
    void PrepareLevel(const PixRect& rect, int32_t k);
    // Level k (a handle the layer owns), its opacity set from the layer's; 0 when there is none.
    PixHandle GetLevel(int32_t k);
    // Destroys every level, and the levels of the mask.
    void DropLevels();
    // Marks the parts of every level under the rect (picture coordinates) stale.
    void MarkLevelsStale(const PixRect& picture);
    // Layers drawn through levels: no extra mask, no render procedure, and no mask or one whose
    // levels pair with the layer's (a plain 8-bit mask of the layer's rect, the layer holding a
    // block in every cell).
    bool UsesLevels();
    // The highest level j <= k that the layer (and its mask) hold from 1 up: 0 for none.
    int32_t ReadyLevels(int32_t k);
    PixHandle levelSource() const { return levelSource_; }
    // Used by a data layer sized by its first block (no notice: the grid is already right).
    void setBlockSize(int32_t w, int32_t h) {
        blockWidth_ = w;
        blockHeight_ = h;
    }

  private:
    PixHandle CreateLevel(int32_t k);
    // Computes the stale parts of this level under the rect (level-k coordinates): 0 when its
    // blocks cannot be allocated.
    int32_t RenderLevel(const PixRect& rect, int32_t k);

    // The extra record's copy with its string; false (and no record) when memory is short.
    bool CopyExtraRecord(const LayerExtraRecord& record);

    PixHandle dataLayer_ = 0;
    PixHandle picture_ = 0;
    PixHandle mask_ = 0;
    PixHandle extraMask_ = 0;
    PixHandle palette_ = 0;
    int32_t visible_ = 1;
    int32_t index_ = 0;
    uint32_t user1_ = 0;
    uint32_t user2_ = 0;
    int32_t opacity_ = -1;  // all bits until set; a set keeps the first byte
    int32_t bits_ = 24;
    int32_t blockWidth_ = 256;
    int32_t blockHeight_ = 256;
    int32_t kind_ = 0;
    uint32_t keepMask_ = 0;
    PixRect rect_;
    void* renderRecord_ = nullptr;
    PixHandle rendered_ = 0;  // what the render procedure made, drawn at its own zoom
    int32_t renderedNum_ = 0;
    int32_t renderedDen_ = 0;
    PixHandle extraRecord_ = 0;
    PixHandle floatLayer_ = 0;
    std::array<double, 9> shapeMatrix_{};
    bool hasShapeMatrix_ = false;
    PixHandle shape_ = 0;  // RectMask of the rect through the shape matrix
    std::array<PixHandle, kLevels> levels_{};
    PixHandle levelSource_ = 0;  // on a level: the layer whose level it is
};

}  // namespace imaging::engine

namespace imaging::engine {

// Every notice a layer sends, seen before it goes on to the layer's picture (tests and tools).
using LayerNoticeTap = void (*)(PixHandle layer, PixHandle picture, int32_t code, const void* data,
                                void* user);
void SetLayerNoticeTap(LayerNoticeTap tap, void* user);

// A copy of a palette or other plain heap block of heap 0; 0 when it cannot be made.
PixHandle CopyHeapBlock(PixHandle block);

}  // namespace imaging::engine
