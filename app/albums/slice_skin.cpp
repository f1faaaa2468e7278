// Slice skins: cutting the state layers into nine pieces by the margin layer, and composing faces.
#include "app/albums/slice_skin.h"

#include <algorithm>
#include <cstring>

#include "platform/base/utf16.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

namespace hubvane {

namespace win32 = platform::win32;

namespace {

// On failure the outputs are left alone, so callers set them to 0 beforehand.
bool sizeOf(PackedPicture picture, int& width, int& height) {
    WORD w = 0, h = 0;
    if (!DibGetSize(picture, &w, &h)) return false;
    width = w, height = h;
    return true;
}

bool empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Three spans [0, a), [a, b), [b, end) as rectangles, column-major.
void nine(const int (&xs)[4], const int (&ys)[4], RECT (&out)[CSliceSkin::kSlices]) {
    // Columns come first in the index: 0 to 2 are the left column from top to bottom, 4 is the
    // centre and 8 the bottom right corner. Source and target rectangles must share this order, as
    // Render pairs them by index.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) out[col * 3 + row] = {xs[col], ys[row], xs[col + 1], ys[row + 1]};
}

}  // namespace

CSliceSkin::~CSliceSkin() {
    FreeSlices();
}

// Frees only what SetLayers made, the cropped pieces and the masks it created; the layers' own
// pictures are not touched. Everything is cleared, so a second call does nothing.
void CSliceSkin::FreeSlices() {
    for (auto& state : pieces_)
        for (auto& piece : state)
            for (PackedPicture& p : piece) {
                if (p) win32::GlobalFree(p);
                p = nullptr;
            }
    for (PackedPicture m : opaqueMasks_) win32::GlobalFree(m);
    opaqueMasks_.clear();
}

// State 1 has no layer name; FindLayer turns the null into no layer, so SetLayers cuts nothing for
// it and Render returns null.
const char16_t* CSliceSkin::StateLayerName(int state) const {
    return state == 0 ? NormalLayerName() : state == 2 ? PushedLayerName() : nullptr;
}

bool CSliceSkin::GetIcon(int, PackedPicture*, PackedPicture*, bool) {
    return false;
}

// The first layer of that name wins. The pointer leads into layers_ and is invalid once that
// vector is replaced or cleared.
const SkinLayer* CSliceSkin::FindLayer(const char16_t* name) const {
    if (!name) return nullptr;
    for (const SkinLayer& l : layers_)
        if (l.name == name) return &l;
    return nullptr;
}

bool CSliceSkin::SetLayers(std::vector<SkinLayer> layers) {
    // The old pieces go before the checks, so after a false result the skin has the new layers but
    // no pieces.
    FreeSlices();
    layers_ = std::move(layers);
    const SkinLayer* face = FindLayer(StateLayerName(0));
    const SkinLayer* margin = FindLayer(MarginLayerName());
    int fw = 0, fh = 0, mw = 0, mh = 0;
    if (!face || !margin || !sizeOf(face->image, fw, fh) || !sizeOf(margin->image, mw, mh)) return false;
    // The margin is placed on the canvas; its place relative to the face's is what counts.
    const int mx = std::clamp(margin->x - face->x, 0, fw), my = std::clamp(margin->y - face->y, 0, fh);
    // A face at x = 10, 100 wide, with a margin at x = 30, 60 wide, gives mx = 20 and the cuts 0,
    // 20, 80, 100, so left_ and right_ are both 20. The clamping keeps the cuts in rising order
    // inside the face.
    const int xs[4] = {0, mx, std::min(fw, mx + mw), fw}, ys[4] = {0, my, std::min(fh, my + mh), fh};
    nine(xs, ys, source_);
    left_ = xs[1], top_ = ys[1], right_ = fw - xs[2], bottom_ = fh - ys[2];
    for (int state = 0; state < kStates; ++state) {
        const SkinLayer* layer = FindLayer(StateLayerName(state));
        if (!layer) continue;
        PackedPicture mask = layer->mask;
        if (!mask) {
            int w = 0, h = 0;
            sizeOf(layer->image, w, h);
            mask = DibCreate(w, h, RGB(255, 255, 255), 1);  // a layer without a mask is wholly opaque
            // Remembered here because nobody else owns this mask; masks that came with a layer are
            // not added.
            if (mask) opaqueMasks_.push_back(mask);
        }
        for (int i = 0; i < kSlices; ++i) {
            // A margin touching an edge of the face leaves empty spans; their pieces stay null and
            // Render skips them.
            if (empty(source_[i])) continue;
            pieces_[state][i][0] = DibCrop(layer->image, &source_[i]);
            pieces_[state][i][1] = DibCrop(mask, &source_[i]);
        }
    }
    return true;
}

PackedPicture CSliceSkin::SetTarget(int width, int height, int state) {
    targetWidth_ = width, targetHeight_ = height, targetState_ = state;
    // The outer spans keep their source size and the middle takes the rest: margins of 20 and a
    // width of 200 give 0, 20, 180, 200. Spans reversed by a too small target are never used,
    // since Render returns first.
    const int xs[4] = {0, left_, width - right_, width}, ys[4] = {0, top_, height - bottom_, height};
    nine(xs, ys, target_);
    return Render();
}

PackedPicture CSliceSkin::Render() {
    if (targetState_ < 0 || targetState_ >= kStates) return nullptr;
    const SkinLayer* layer = FindLayer(StateLayerName(targetState_));
    if (!layer) return nullptr;
    // No room is left for the middle, so the result is a copy of the whole layer in its own size,
    // not the requested one.
    if (targetWidth_ <= left_ + right_ || targetHeight_ <= top_ + bottom_)
        return GlobalDuplicate(layer->image);
    PackedPicture face = DibCreate(targetWidth_, targetHeight_, 0, 0);
    for (int i = 0; i < kSlices && face; ++i) {
        PackedPicture image = pieces_[targetState_][i][0], mask = pieces_[targetState_][i][1];
        if (!image || !mask || empty(target_[i])) continue;
        // Each blend returns a new picture that replaces the previous one, which is freed at once.
        // If a blend gives null, the loop ends and null is returned.
        PackedPicture next = DibBlendWithMask(face, image, mask, &target_[i], &target_[i]);
        win32::GlobalFree(face);
        face = next;
    }
    return face;
}

CLayeredSliceSkin::~CLayeredSliceSkin() {
    // The layers' image handles belong to picture_, so the pieces and the layer list go before it
    // is unlocked and deleted.
    FreeSlices();
    layers_.clear();
    if (picture_) {
        win32::GlobalUnlock(picture_);
        platform::qwikit::QkImageDelete(picture_);
    }
}

// The new picture is loaded, locked and read before the old one is dropped, so a failed load
// leaves the current skin as it was.
bool CLayeredSliceSkin::Load(const char16_t* path) {
    HGLOBAL picture = path ? platform::qwikit::QkLoadPsdFileAsImage(path) : nullptr;
    if (!picture) return false;
    auto* info = static_cast<platform::qwikit::QkImageInfo*>(win32::GlobalLock(picture));
    if (!info) {
        platform::qwikit::QkImageDelete(picture);
        return false;
    }
    std::vector<SkinLayer> layers;
    for (int i = 0; i < info->nLayers; ++i) {
        const platform::qwikit::QkLayerInfo* l = platform::qwikit::QkImageLayer(info, i);
        // The name sits in a fixed array that may be full without a terminator, so its length is
        // bounded by the array size. The image and mask handles are only borrowed from the
        // picture.
        layers.push_back(
            {platform::base::toUtf16(std::string(l->szName, strnlen(l->szName, sizeof l->szName))), l->x,
             l->y, l->hImage, l->hMask});
    }
    if (picture_) {
        FreeSlices();
        layers_.clear();
        win32::GlobalUnlock(picture_);
        platform::qwikit::QkImageDelete(picture_);
    }
    // The picture stays locked for as long as it is held; the unlock comes with the next
    // successful load or in the destructor.
    picture_ = picture;
    SetLayers(std::move(layers));
    return true;
}

}  // namespace hubvane
