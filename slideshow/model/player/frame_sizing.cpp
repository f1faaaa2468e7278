// CSlideShow's frame sizing: the size a picture is shown at, its placement on a frame of the wanted
// size, the depth of intermediate surfaces and empty frames.
#include "platform/win32/strings.h"
#include "slideshow/effects/resample.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/slide_show.h"

using namespace platform::win32;

namespace SLIDESHOW {

namespace {

// Sub-type codes of movies shown as 4:3 pictures filling the frame.
constexpr WORD kFourThreeSubTypes[] = {3, 4, 14, 15, 23, 24, 28, 29};

bool isFourThree(WORD subType) {
    for (WORD code : kFourThreeSubTypes) {
        if (code == subType) return true;
    }
    return false;
}

}  // namespace

// Reads the surface's size and leaves the rule to DrawSizeOf, which a caller that knows the size
// without a surface can use directly.
void CSlideShow::GetDrawSize(IDirectDrawSurface* picture, SIZE* out, bool saving) {
    DWORD width = 0, height = 0;
    slidora::GetSurfaceInfo(picture, &width, &height, nullptr);
    *out = DrawSizeOf(static_cast<LONG>(width), static_cast<LONG>(height), saving);
}

// Fits w x h into FrameTarget's box with the aspect kept. Outside the 4:3 movie case a picture is
// reduced but not enlarged: in a 720x480 box 1600x1200 gives 640x480, while 400x300 stays 400x300.
SIZE CSlideShow::DrawSizeOf(LONG w, LONG h, bool saving) {
    const SIZE box = FrameTarget(saving);
    const LONG boxW = box.cx;
    const LONG boxH = box.cy;
    // Here a 4:3 picture fills the box whatever the box's own ratio, and small pictures are
    // enlarged. In a 720x480 box 600x600 gives 540x480 (720 x 600 / 800) and 1600x900 gives
    // 720x360 (480 x 900 / 1200).
    if (saving && isFourThree(wSaveSubType)) {
        if (3LL * w <= 4LL * h) return SIZE{MulDiv(boxW, w, MulDiv(4, h, 3)), boxH};
        return SIZE{boxW, MulDiv(boxH, h, MulDiv(3, w, 4))};
    }
    if (w <= boxW && h <= boxH) return SIZE{w, h};
    if (w == 0 || h == 0) return SIZE{0, 0};
    // Cross-multiplied to compare boxW / w with boxH / h without rounding; 64 bits keep the
    // products from overflowing. The side with the smaller factor takes the full box length.
    if (static_cast<int64_t>(boxW) * h <= static_cast<int64_t>(w) * boxH)
        return SIZE{boxW, static_cast<LONG>(static_cast<int64_t>(h) * boxW / w)};
    return SIZE{static_cast<LONG>(static_cast<int64_t>(w) * boxH / h), boxH};
}

// The first surface given decides, a before b; the player's own depth serves only when both are
// null.
int CSlideShow::GetFramePixelDepth(IDirectDrawSurface* a, IDirectDrawSurface* b) {
    DWORD depth = 0;
    if (a != nullptr) {
        slidora::GetSurfaceBitDepth(a, &depth);
        return static_cast<int>(depth);
    }
    if (b != nullptr) {
        slidora::GetSurfaceBitDepth(b, &depth);
        return static_cast<int>(depth);
    }
    return nBitsPixel;
}

// The clip's own colour counts only on a SLWVERSION_V1_DESKTOP time line; a negative index gives
// the player's background.
COLORREF CSlideShow::FillColourOf(int clip) {
    if (clip >= 0 && pTimeLine != nullptr && pTimeLine->GetVersion() == SLWVERSION_V1_DESKTOP) {
        if (CSLWTLVideoClip* model = Clip(clip)) return model->GetclBlankFrame() & 0x00FFFFFF;
    }
    return clBack;
}

// Returns a new surface that the caller must release, or null when it cannot be created; the
// picture stays the caller's. A null place means the whole frame.
IDirectDrawSurface* CSlideShow::PlacePicture(COLORREF fill, SIZE target, const RECT* place,
                                             IDirectDrawSurface* picture, int depth) {
    IDirectDrawSurface* frame = nullptr;
    if (slidora::CreateOffscreenSurface(&frame, static_cast<DWORD>(target.cx), static_cast<DWORD>(target.cy),
                                        static_cast<DWORD>(depth)) == nullptr) {
        return nullptr;
    }
    // Filled before the picture goes on, so that the bars around a smaller place show the fill
    // colour.
    slidora::FillSurfaceColor(frame, 0, 0, 0, fill);
    if (picture == nullptr) return frame;
    DWORD width = 0, height = 0;
    slidora::GetSurfaceInfo(picture, &width, &height, nullptr);
    const LONG placeW = place != nullptr ? place->right - place->left : target.cx;
    const LONG placeH = place != nullptr ? place->bottom - place->top : target.cy;
    // A picture that already has the place's size is copied pixel for pixel; only the other sizes
    // go through the resampler.
    if (placeW == static_cast<LONG>(width) && placeH == static_cast<LONG>(height)) {
        RECT destination = place != nullptr ? *place : RECT{0, 0, target.cx, target.cy};
        frame->Blt(&destination, picture, nullptr, platform::ddraw::DDBLT_WAIT, nullptr);
    } else {
        slidora::ResizeSurface(picture, nullptr, frame, place);
    }
    return frame;
}

// A picture that already has the target size comes back itself, without a new reference, so the
// caller must compare pointers before releasing the picture. The depth argument counts only for an
// empty frame; a placed picture keeps its own depth.
IDirectDrawSurface* CSlideShow::AdjustFrameSize(int clip, SIZE target, SIZE draw, IDirectDrawSurface* picture,
                                                int depth) {
    const COLORREF fill = FillColourOf(clip);
    if (picture == nullptr) return PlacePicture(fill, target, nullptr, nullptr, depth);
    DWORD width = 0, height = 0, pictureDepth = 0;
    slidora::GetSurfaceInfo(picture, &width, &height, &pictureDepth);
    if (static_cast<LONG>(width) == target.cx && static_cast<LONG>(height) == target.cy) return picture;
    // Sum and difference have the same parity, so halving both keeps the exact draw width: 641 in
    // 720 gives 39 to 680.
    const RECT place{(target.cx - draw.cx) >> 1, (target.cy - draw.cy) >> 1, (target.cx + draw.cx) >> 1,
                     (target.cy + draw.cy) >> 1};
    return PlacePicture(fill, target, &place, picture, static_cast<int>(pictureDepth));
}

// Same ownership rule as AdjustFrameSize; only the placement differs.
IDirectDrawSurface* CSlideShow::AdjustFrameSizeEX(int clip, SIZE target, SIZE draw,
                                                  IDirectDrawSurface* picture, int depth) {
    const COLORREF fill = FillColourOf(clip);
    if (picture == nullptr) return PlacePicture(fill, target, nullptr, nullptr, depth);
    DWORD width = 0, height = 0, pictureDepth = 0;
    slidora::GetSurfaceInfo(picture, &width, &height, &pictureDepth);
    if (static_cast<LONG>(width) == target.cx && static_cast<LONG>(height) == target.cy) return picture;
    RECT place;
    // Centred only when smaller on both sides. Otherwise the two fixed sizes below ignore draw:
    // 720x480 is filled whole, and 720x576 gets 540 rows between bars of 18.
    if (draw.cx < target.cx && draw.cy < target.cy) {
        const LONG left = (target.cx - draw.cx) / 2;
        const LONG top = (target.cy - draw.cy) / 2;
        place = {left, top, left + draw.cx, top + draw.cy};
    } else if (target.cx == 720 && target.cy == 480) {
        place = {0, 0, 720, 480};
    } else if (target.cx == 720 && target.cy == 576) {
        place = {0, 18, 720, 558};
    } else {
        // Other movie sizes are placed as AdjustFrameSize places them.
        place = {(target.cx - draw.cx) >> 1, (target.cy - draw.cy) >> 1, (target.cx + draw.cx) >> 1,
                 (target.cy + draw.cy) >> 1};
    }
    return PlacePicture(fill, target, &place, picture, static_cast<int>(pictureDepth));
}

// The frame takes the colour of clBack, whatever that is set to; the flag has no effect.
void CSlideShow::CreateBlackFrame(IDirectDrawSurface** out, bool) {
    *out = PlacePicture(clBack, SIZE{nPlayWidth, nPlayHeight}, nullptr, nullptr, nBitsPixel);
}

}  // namespace SLIDESHOW
