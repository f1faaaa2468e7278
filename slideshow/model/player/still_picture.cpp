// CSlideShow::GetImgWithSize: one clip's picture at a size the host asks for, as a packed DIB.
#include <iterator>

#include "medialib/dib_helpers.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/adjust.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/rotate.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/picture_clip.h"
#include "slideshow/model/player/slide_show.h"
#include "slideshow/model/player/title_art.h"

using namespace platform::win32;

namespace SLIDESHOW {

// Builds the picture in stages, as a memory DIB first and a DirectDraw surface later. A blank clip
// gets a plain DIB in its own colour and others are decoded from their path; the DIB is then
// brought to at least 24 bits, adjusted and cropped, turned, fitted into a frame and converted
// back. Each stage replaces the handle or surface of the one before and releases it, and a failed
// stage ends with null. The returned memory belongs to the caller.
HGLOBAL CSlideShow::GetImgWithSize(int clip, SIZE size) {
    CSLWTLVideoClip* model = Clip(clip);
    if (model == nullptr || size.cx <= 0 || size.cy <= 0) return nullptr;
    HGLOBAL dib = nullptr;
    DecodedSize decoded;
    if (model->GetbIsBlankFrame()) {
        dib = medialib::DibCreate(size.cx, size.cy, model->GetclBlankFrame(), 0);
    } else {
        char16_t path[2 * kPathLength];
        GetClipPath(clip, path, std::size(path));
        dib = DecodeClipPicture(path, model, size, false, &decoded);
    }
    if (dib == nullptr) return nullptr;
    int bits = 0, w = 0, h = 0;
    {
        // Kept in a scope of its own so that the lock ends before the handle is freed or replaced
        // below.
        slidora::LockedBlock block(dib);
        if (const auto layout = block.dib()) bits = layout->bits, w = layout->width, h = layout->height;
    }
    // bits is still 0 when the block gave no layout, so an unreadable DIB and a disallowed size
    // leave the same way.
    if (bits == 0 || !PictureSizeAllowed(w, h)) {
        GlobalFree(dib);
        return nullptr;
    }
    // A picture that was not scaled down gets equal full and decoded sizes, so the crop rectangle
    // is taken one to one.
    if (!decoded.scaled()) decoded = {w, h, w, h};
    if (bits < 24) {
        HGLOBAL wide = medialib::DibConvertToTrueColor(dib);
        GlobalFree(dib);
        if (wide == nullptr) return nullptr;
        dib = wide;
    }
    dib = slidora::AdjustPictureDib(
        dib, static_cast<short>(model->GetwBright()), static_cast<short>(model->GetwContrast()),
        static_cast<short>(model->GetwColorTone()), ScaleToDecoded(model->GetrtCrop(), decoded));
    // The old handle is not freed here on failure: this code relies on AdjustPictureDib having
    // taken it over.
    if (dib == nullptr) return nullptr;
    IDirectDrawSurface* surface = slidora::DibToSurface(dib, 24);
    GlobalFree(dib);
    if (surface == nullptr) return nullptr;
    if (const LONG angle = model->GetlAngle(); angle != 0) {
        IDirectDrawSurface* turned =
            slidora::RotatePicture(surface, -static_cast<int>(angle), pTimeLine->GetHeader().GetbkColor());
        // Released before the null check, so a failed turn does not leak the unturned surface.
        surface->Release();
        surface = turned;
        if (surface == nullptr) return nullptr;
    }
    // The member play size takes the requested size and keeps it after the return.
    nPlayWidth = size.cx;
    nPlayHeight = size.cy;
    SIZE draw{};
    GetDrawSize(surface, &draw, false);
    IDirectDrawSurface* frame = AdjustFrameSize(clip, size, draw, surface, 24);
    if (frame != nullptr && pTimeLine->GetVersion() == SLWVERSION_V1_DESKTOP) {
        if (auto* caption = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(model))
            RenderArtistTitle(caption, &draw, &size, frame);
    }
    if (frame == nullptr) {
        surface->Release();
        return nullptr;
    }
    // AdjustFrameSize may hand back its own input. Without a separate copy, the two releases below
    // would hit one surface twice.
    if (frame == surface) {
        // Already of the size: copied onto a frame of its own.
        const RECT whole{0, 0, size.cx, size.cy};
        frame = PlacePicture(FillColourOf(clip), size, &whole, surface, 24);
    }
    surface->Release();
    if (frame == nullptr) return nullptr;
    HGLOBAL result = slidora::SurfaceToDib(frame);
    frame->Release();
    return result;
}

}  // namespace SLIDESHOW
