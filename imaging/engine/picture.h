// Pictures: the ordered layer list with its numbering and notices, the picture's properties, its
// action history and the views it lists.
#pragma once

#include <cstdint>

#include "imaging/engine/engine_object.h"
#include "imaging/engine/handle_list.h"

namespace imaging::engine {

class Layer;

// Visibility list entries, one per layer position.
constexpr int32_t kVisHidden = 0;
constexpr int32_t kVisShown = 1;
constexpr int32_t kVisLayer = 2;  // (or any other value) the layer's own flag

class Picture : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagPicture; }
    static constexpr int32_t kScratchSize = 1024;

    // A new unlocked picture; 0 when it cannot be made.
    static PixHandle Create();

    explicit Picture(const ObjectBlock& block);
    ~Picture() override;

    int32_t SetProperty(int32_t id, const void* value, uint32_t size, uint32_t extra) override;
    int32_t GetProperty(int32_t id, void* out, uint32_t size, uint32_t extra) override;

    // Layers at 1..count; the handle or 0.
    PixHandle LayerAt(int32_t index) const;
    int32_t layerCount() const { return static_cast<int32_t>(layers_.count()); }
    // The 1-based index where the layer now stands (out-of-range indexes append).
    int32_t InsertLayer(PixHandle layer, int32_t index);
    // The removed layer, now the caller's, or 0 outside 1..count.
    PixHandle RemoveLayer(int32_t index);
    int32_t SwapLayer(int32_t a, int32_t b);
    void RemoveAllLayers();
    // The bag (10003 then 0) and -203, -204, -214, -202, -212, -208 of the source.
    void CopyProperties(Picture& source);
    // Clones of the source's layers with their pixels, at the same places. Raises on failure.
    void CopyLayers(Picture& source);
    // A palette of the last layer that has one, else 0.
    PixHandle LastLayerPalette() const;

    // Composites the layers from position start (0 as 1) into dest over rect (destination space) at
    // num / den; visibility has one entry per layer, or is null for the layers' own flags.
    void Render(Layer& dest, const PixRect& rect, int32_t num, int32_t den, const int32_t* visibility,
                int32_t start, int32_t quality);
    // A zeroed free layer over the scaled rectangle, with a zeroed 8-bit coverage mask where no
    // background is given and part of it may stay transparent; locked, or null.
    Layer* CreateMergeTarget(int32_t num, int32_t den, BlockRecord* background, const PixRect& pictureRect);
    // The merge target with the layers drawn into it (the whole picture for a null rect); locked, or null.
    Layer* MergeRegion(const PixRect* pictureRect, int32_t num, int32_t den, BlockRecord* background,
                       int32_t quality, const int32_t* visibility);
    // Renders into the caller's block (its record's rect in picture coordinates) over pictureRect.
    void GetBits(BlockRecord* record, const PixRect& pictureRect);

    void ChangeNotice(int32_t code, const void* data);
    void AddView(PixHandle view);
    void RemoveView(PixHandle view);

    int32_t InsertAction(PixHandle action);
    int32_t GetAction(int32_t offset, ActionRecord* record, PixHandle* action);
    int32_t SeekAction(int32_t delta);
    int32_t UndoRedo(int32_t direction);
    void ClearActions();

    PixHandle selection() const { return selection_; }
    PixHandle SetSelection(PixHandle layer) {
        const PixHandle old = selection_;
        selection_ = layer;
        return old;
    }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    PixHandle rootAction() const { return rootAction_; }

  private:
    // The views' visibility lists follow a layer inserted (nonzero) or removed at index.
    void TellViews(int32_t inserted, int32_t index);
    // Sets -105 of the layers index..count to their places.
    void Renumber(int32_t from);
    // The layer's rect (its float's and extra mask's joined in).
    static PixRect NoticeRect(PixHandle layer);

    int32_t width_ = 0;
    int32_t height_ = 0;
    PixHandle rootAction_ = 0;
    HandleList layers_;
    HandleList views_;
    int32_t currentLayer_ = 1;
    uint32_t modified_ = 0;
    int32_t bits_ = 24;
    PixHandle palette_ = 0;
    uint32_t clientValue_ = 0;
    PixHandle extraLayer_ = 0;
    PixHandle selection_ = 0;
    uint32_t format_ = 0;
    int32_t undoLimit_ = 0;
};

// The notice entry of a picture by handle (layers call it for every notice they send).
void NotifyPicture(PixHandle picture, int32_t code, const void* data);

}  // namespace imaging::engine
