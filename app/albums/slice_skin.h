// Slice skins: the named layers of a layered picture (a face per state, a margin that says what
// stretches) cut into nine pieces once and composed into a face of any size.
#pragma once

#include <string>
#include <vector>

#include "app/shell/util/packed_picture.h"
#include "platform/win32/windef.h"

namespace hubvane {

// One layer as the skin reads it: name, place, 24-bit image and 8-bit mask (not owned; the mask is null
// for a wholly opaque layer).
struct SkinLayer {
    std::u16string name;
    int x = 0, y = 0;
    PackedPicture image = nullptr;
    PackedPicture mask = nullptr;
};

class CSliceSkin {
  public:
    static constexpr int kStates = 4, kSlices = 9;

    CSliceSkin() = default;
    virtual ~CSliceSkin();
    CSliceSkin(const CSliceSkin&) = delete;
    CSliceSkin& operator=(const CSliceSkin&) = delete;

    virtual const char16_t* PushedLayerName() const { return u"rado~push"; }
    virtual const char16_t* NormalLayerName() const { return u"rado~normal"; }
    virtual const char16_t* MarginLayerName() const { return u"margin"; }
    // 0 the normal face, 2 the pushed one; other states have none (null).
    virtual const char16_t* StateLayerName(int state) const;
    // The icon of a state (image and mask; raw: the layer's own, else copies the caller frees); false here.
    virtual bool GetIcon(int state, PackedPicture* image, PackedPicture* mask, bool raw);
    // The face of the target size and state (a new picture the caller frees), null without one.
    virtual PackedPicture Render();

    // Takes the layer list (its pictures stay the caller's) and cuts the slices of every state; false
    // when the normal face or the margin layer is missing.
    bool SetLayers(std::vector<SkinLayer> layers);
    // Stores the target, places the slices in it and renders the face.
    PackedPicture SetTarget(int width, int height, int state);

    // Column-major: left column top to bottom, then the middle and the right column.
    const RECT& SourceSlice(int i) const { return source_[i]; }
    const RECT& TargetSlice(int i) const { return target_[i]; }

  protected:
    const SkinLayer* FindLayer(const char16_t* name) const;
    void FreeSlices();

    std::vector<SkinLayer> layers_;

  private:
    RECT source_[kSlices]{};
    PackedPicture pieces_[kStates][kSlices][2]{};  // image and mask, owned
    std::vector<PackedPicture> opaqueMasks_;       // made for layers without a mask, owned
    RECT target_[kSlices]{};
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    int targetWidth_ = 0, targetHeight_ = 0, targetState_ = 0;
};

// A slice skin read from a layered picture file (PSD).
class CLayeredSliceSkin : public CSliceSkin {
  public:
    CLayeredSliceSkin() = default;
    ~CLayeredSliceSkin() override;
    // True when a layered picture was loaded (its slices cut when it has the layers).
    bool Load(const char16_t* path);

  private:
    HGLOBAL picture_ = nullptr;  // the layered picture, locked while held
};

}  // namespace hubvane
