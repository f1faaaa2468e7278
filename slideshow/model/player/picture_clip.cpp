// Picture clips: the pan/crop reduction helpers, the decoding of a clip's picture at the size its road
// needs, and CClipThread::LoadPictureClip.
#include "slideshow/model/player/picture_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "medialib/dib_helpers.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/adjust.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/resample.h"
#include "slideshow/effects/resizer_binding.h"
#include "slideshow/effects/rotate.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/clip_thread.h"
#include "slideshow/model/player/title_art.h"

using namespace platform::win32;

namespace SLIDESHOW {

namespace {

// The block returned is the clip's own, so writing through it changes the clip; it may be null
// even for a pan/crop.
PanCropParams* panCropBlock(CSLWTLEffectClip* clip) {
    if (clip == nullptr) return nullptr;
    LUMEFFECT::tag_EffectDesc& desc = clip->GetEffectDesc();
    if (desc.type != LUMEFFECT::kPanCrop) return nullptr;
    return static_cast<PanCropParams*>(desc.pParam);
}

// The scale at which the window fills the draw area; 0 for an empty or inverted window.
double fitScale(const RECT& r, int drawWidth, int drawHeight) {
    // Widened before subtracting, because the difference of two extreme LONG edges does not fit 32
    // bits.
    const int64_t rw = int64_t{r.right} - r.left, rh = int64_t{r.bottom} - r.top;
    if (rw <= 0 || rh <= 0) return 0.0;
    // The smaller of the two side factors is returned: a 400x400 window in a 640x480 area gives
    // 480 / 400 = 1.2, not 1.6.
    if (rw * drawHeight < rh * drawWidth) return static_cast<double>(drawHeight) / static_cast<double>(rh);
    return static_cast<double>(drawWidth) / static_cast<double>(rw);
}

constexpr double kDecodeMargin = 2.0;

}  // namespace

// The result can exceed 1 when a window is smaller than the draw area, so callers must cap it or
// treat it as no reduction. Windows of 1600x1200 and 800x600 in a 640x480 area give 0.4 and 0.8, a
// ratio of 2: playback reduces by 0.4, while an export keeps the picture whole.
double ComputePanCropScale(CSLWTLEffectClip* panCrop, int drawWidth, int drawHeight, bool saving) {
    const PanCropParams* block = panCropBlock(panCrop);
    if (block == nullptr) return 1.0;
    const double b = fitScale(block->rtBegin, drawWidth, drawHeight);
    const double e = fitScale(block->rtEnd, drawWidth, drawHeight);
    // An empty window gives no factor: the picture is not reduced.
    if (!(b > 0.0) || !(e > 0.0)) return 1.0;
    const double large = std::max(b, e), small = std::min(b, e);
    // With an angle at either end the larger factor is the base, for playback and export alike:
    // 0.5 and 0.45 give 0.5, while 0.5 and 0.25 give 0.5 x 0.8 = 0.4.
    if (block->lBeginAngle != 0 || block->lEndAngle != 0) return large / small < 1.25 ? large : large * 0.8;
    const double ratio = large / small;
    if (saving) return ratio > 1.6 ? 1.0 : ratio > 1.1 ? small * 0.8 : small;
    return ratio > 2.1 ? 1.0 : small;
}

// Enlarges as well as reduces: 300x400 in a 640x480 box at the origin becomes 360x480 at x 140.
bool FitRect(int width, int height, const RECT* box, RECT* out) {
    if (width == 0 || height == 0 || box == nullptr || out == nullptr) return false;
    // The box sides are cut to 16 bits, so a box must stay below 65536 a side.
    const int64_t bw = static_cast<WORD>(box->right - box->left);
    const int64_t bh = static_cast<WORD>(box->bottom - box->top);
    const int64_t w = width, h = height;
    int64_t fw = w, fh = h;
    if (bw != w || bh != h) {
        // The tighter side takes the box's length; adding half the divisor rounds the other to the
        // nearest pixel.
        if (w * bh < h * bw) {
            fw = (h / 2 + bh * w) / h;
            fh = bh;
        } else {
            fh = (w / 2 + bw * h) / w;
            fw = bw;
        }
    }
    const int64_t x = box->left + std::max<int64_t>(0, (bw - fw) >> 1);
    const int64_t y = box->top + std::max<int64_t>(0, (bh - fh) >> 1);
    *out = RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + fw),
                static_cast<LONG>(y + fh)};
    return true;
}

// Fits the reduced picture back into the original one and uses reduced width / fitted width as the
// single factor for both axes. From 4000x3000 to 1000x750 the factor is 0.25, so an edge at 800
// moves to 200. Either pointer may be null.
void ScaleRectAndPoint(int width, int height, int reducedWidth, int reducedHeight, RECT* rect, POINT* point) {
    const RECT box{0, 0, width, height};
    RECT fit{};
    // Without a fit, or with one of no width, the rectangle and point stay as they are; the second
    // test also prevents a division by zero.
    if (!FitRect(reducedWidth, reducedHeight, &box, &fit) || fit.right == fit.left) return;
    const double f = static_cast<double>(reducedWidth) / static_cast<double>(fit.right - fit.left);
    auto scale = [f](LONG v) {
        // Clamped because converting a double outside the range of LONG is undefined.
        const double s = std::trunc(v * f);
        return static_cast<LONG>(std::clamp(s, -2147483648.0, 2147483647.0));
    };
    if (rect != nullptr) {
        *rect = RECT{scale(rect->left) + fit.left, scale(rect->top) + fit.top, scale(rect->right) + fit.left,
                     scale(rect->bottom) + fit.top};
    }
    if (point != nullptr) *point = POINT{scale(point->x) + fit.left, scale(point->y) + fit.top};
}

void CopyScaledPanCrop(int width, int height, CSLWTLEffectClip* source, int reducedWidth, int reducedHeight,
                       CSLWTLEffectClip* destination) {
    if (source == nullptr || destination == nullptr) return;
    destination->PutdwStartTime(source->GetdwStartTime());
    destination->PutdwEndTime(source->GetdwEndTime());
    // SetEffectDesc copies name, kind and the kind's block (zeroed when the source has none).
    destination->SetEffectDesc(source->GetEffectDesc());
    // This is the destination's own block, filled by the copy above, so scaling it leaves the
    // source's windows alone.
    PanCropParams* block = panCropBlock(destination);
    if (source->GetEffectDesc().pParam == nullptr || block == nullptr) return;
    ScaleRectAndPoint(width, height, reducedWidth, reducedHeight, &block->rtBegin, &block->ptBeginCenter);
    ScaleRectAndPoint(width, height, reducedWidth, reducedHeight, &block->rtEnd, &block->ptEndCenter);
}

// The caller owns the returned clip. The outputs start as the picture's own size and change only
// once the copy exists, so size and windows agree on every path.
CSLWTLEffectClip* MakeScaledPanCrop(int width, int height, CSLWTLEffectClip* panCrop, int drawWidth,
                                    int drawHeight, int* outWidth, int* outHeight, bool saving) {
    *outWidth = width;
    *outHeight = height;
    if (panCropBlock(panCrop) == nullptr) return nullptr;
    const double s = ComputePanCropScale(panCrop, drawWidth, drawHeight, saving);
    // The limit just under 1 lets a factor that misses 1 through rounding count as no reduction.
    if (s >= 0.999999999999999) return nullptr;
    const int w2 = static_cast<int>(std::trunc(width * s));
    const int h2 = static_cast<int>(std::trunc(height * s));
    if (w2 <= 1 || h2 <= 1) return nullptr;
    auto* copy = new (std::nothrow) CSLWTLEffectClip;
    if (copy == nullptr) return nullptr;
    CopyScaledPanCrop(width, height, panCrop, w2, h2, copy);
    *outWidth = w2;
    *outHeight = h2;
    return copy;
}

// The sides are checked before the width is narrowed to int. Both limits are needed: 32767x32767
// passes the side limit but takes about 3.2 billion bytes at 24 bits.
bool PictureSizeAllowed(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    return static_cast<int64_t>(slidora::DibStride(static_cast<int>(width), 24)) * height <
           (int64_t{1} << 31);
}

// Each axis has its own factor, since the decoded sides are rounded separately. With 4000x3000
// decoded to 1000x750 an edge at 402 becomes 100.5 and rounds to 101.
RECT ScaleToDecoded(const RECT& rect, const DecodedSize& size) {
    if (!size.scaled() || size.fileWidth <= 0 || size.fileHeight <= 0) return rect;
    const double fx = static_cast<double>(size.width) / size.fileWidth;
    const double fy = static_cast<double>(size.height) / size.fileHeight;
    auto sx = [fx](LONG v) { return static_cast<LONG>(std::lround(v * fx)); };
    auto sy = [fy](LONG v) { return static_cast<LONG>(std::lround(v * fy)); };
    return RECT{sx(rect.left), sy(rect.top), sx(rect.right), sy(rect.bottom)};
}

// The caller frees the returned block. The size stays all zero when nothing could be decoded.
HGLOBAL DecodeClipPicture(const char16_t* path, CSLWTLVideoClip* clip, SIZE box, bool full, DecodedSize* size,
                          bool saving) {
    *size = {};
    int w0 = 0, h0 = 0;
    // The file is opened last, after the cheap tests; whatever fails here goes on to the whole
    // read at the end.
    if (!full && clip != nullptr && box.cx > 0 && box.cy > 0 &&
        platform::qwikit::QkGetJpegFileSize(path, &w0, &h0)) {
        // Refused on the header's size, before memory for the pixels is spent.
        if (!PictureSizeAllowed(w0, h0)) return nullptr;
        // The road in file pixels: the crop, then the pan/crop's reduction or the rotated bounds' fit.
        double cw = w0, ch = h0;
        const RECT crop = clip->GetrtCrop();
        // Equal edges on either axis mean no crop. Inverted edges are put in order and cut to the
        // file; a crop that lies wholly outside it leaves the full size.
        if (crop.right != crop.left && crop.bottom != crop.top) {
            const double l = std::clamp<double>(std::min(crop.left, crop.right), 0, w0);
            const double r = std::clamp<double>(std::max(crop.left, crop.right), 0, w0);
            const double t = std::clamp<double>(std::min(crop.top, crop.bottom), 0, h0);
            const double b = std::clamp<double>(std::max(crop.top, crop.bottom), 0, h0);
            if (r > l && b > t) cw = r - l, ch = b - t;
        }
        double f = 1.0;
        // The pan/crop factor depends on its windows alone, so the crop size worked out above
        // matters only to the other branch.
        if (CSLWTLEffectClip* panCrop = clip->GetpPanCrop(); panCropBlock(panCrop) != nullptr) {
            f = std::min(1.0, ComputePanCropScale(panCrop, box.cx, box.cy, saving));
        } else {
            // A turned picture is fitted by the bounds it has after rotation, with the same
            // negated angle LoadPictureClip turns it by.
            int64_t rw = static_cast<int64_t>(cw), rh = static_cast<int64_t>(ch);
            if (clip->GetlAngle() != 0)
                slidora::RotatedSize(rw, rh, -static_cast<int>(clip->GetlAngle()), &rw, &rh);
            if (rw > 0 && rh > 0)
                f = std::min({1.0, box.cx / static_cast<double>(rw), box.cy / static_cast<double>(rh)});
        }
        // Twice what is shown: the resampler's own reduction then decides the result's sharpness, as it
        // does for a whole decode (a DCT-scaled picture alone is softer).
        f = std::min(1.0, f * kDecodeMargin);
        // The tiny surplus keeps floating-point rounding from making the box a pixel short.
        // 4000x3000 shown in 640x480 needs 0.16, doubled to 0.32, which asks for 1281x961. At a
        // factor of 1 the box exceeds the file, and the whole read is taken.
        const int boxW = static_cast<int>(std::ceil(w0 * f * (1.0 + 1e-9)));
        const int boxH = static_cast<int>(std::ceil(h0 * f * (1.0 + 1e-9)));
        if (boxW < w0 || boxH < h0) {
            int fw = 0, fh = 0;
            HGLOBAL dib = platform::qwikit::QkOpenFileForBox(path, 0, nullptr, std::max(1, boxW),
                                                             std::max(1, boxH), &fw, &fh);
            // A failed reduced decode is final; the whole read is not tried after it.
            if (dib == nullptr) return nullptr;
            // The size is read back from the block, because the decoder picks the scale and the
            // result need not equal the box asked for.
            int w = 0, h = 0;
            platform::qwikit::QkDibGetSize(dib, &w, &h);
            *size = {fw, fh, w, h};
            return dib;
        }
    }
    HGLOBAL dib = platform::qwikit::QkOpenFile(path, 0, nullptr);
    if (dib != nullptr) {
        int w = 0, h = 0;
        platform::qwikit::QkDibGetSize(dib, &w, &h);
        *size = {w, h, w, h};
    }
    return dib;
}

// Takes one clip from file to finished surface: decode, colour and crop, pan/crop copy, resize,
// rotation, then title and frame. The record stays locked throughout, so every exit must unlock
// it. An index out of range or a clip already loaded returns true without work.
bool CClipThread::LoadPictureClip(int index) {
    CSlideShow& p = *pSlideShow;
    if (index < 0 || index >= p.nClipCount) return true;
    VIDEOCLIP& record = p.pClips[index];
    record.Lock();
    if (record.pSource != nullptr) {
        record.UnLock();
        return true;
    }
    CSLWTLVideoClip* model = p.Clip(index);
    const bool blank = model != nullptr && model->GetbIsBlankFrame();
    // Unlocks the record, so it must be the last step before returning, and a block or surface
    // still held must be freed first. A blank clip is not boxed and counts as done even without a
    // surface; other clips go into the garbage box and return false.
    auto fail = [&]() {
        if (!blank && p.pGarbageBox != nullptr) p.pGarbageBox->AddClip(index);
        if (blank) record.dwFrameDuration = 0;
        record.UnLock();
        return blank;
    };
    if (model == nullptr) return fail();
    CSLWTLHeader& header = p.pTimeLine->GetHeader();
    char16_t path[2 * kPathLength];
    p.GetClipPath(index, path, std::size(path));
    // With a host reader the path need not name a file on disk.
    const bool exists = pReadFileProc != nullptr || CSlideShow::IsFileExist(path);
    if (!exists && !blank) return fail();
    const int playW = p.nPlayWidth, playH = p.nPlayHeight;
    const int depth = p.nBitsPixel == 32 ? 32 : 24;

    // The picture.
    HGLOBAL dib = nullptr;
    DecodedSize decoded;
    if (blank) {
        dib = medialib::DibCreate(playW, playH, model->GetclBlankFrame(), 0);
    } else if (pReadFileProc != nullptr) {
        try {
            dib = pReadFileProc(path);
        } catch (...) {
            // The host's reader failed: not boxed, tried again later.
            record.UnLock();
            return false;
        }
    } else {
        dib = DecodeClipPicture(path, model, SIZE{playW, playH}, bFullDecode, &decoded, bSaving);
    }
    if (dib == nullptr) return fail();
    int w = 0, h = 0, bits = 0;
    {
        slidora::LockedBlock block(dib);
        // A block that cannot be locked is dropped without boxing the clip, unlike an unreadable
        // picture.
        if (block.bytes() == nullptr) {
            GlobalFree(dib);
            record.UnLock();
            return false;
        }
        const auto layout = block.dib();
        if (layout) w = layout->width, h = layout->height, bits = layout->bits;
    }
    // bits is still 0 when the block has no readable layout. The size is checked here again
    // because pictures from the host's reader and files read whole have not passed the limit yet.
    if (bits == 0 || !PictureSizeAllowed(w, h)) {
        GlobalFree(dib);
        return fail();
    }
    // Blank frames and the host reader's pictures leave this at zero; they count as decoded whole.
    if (!decoded.scaled()) decoded = {w, h, w, h};
    // If the conversion fails, the picture goes on at its original depth.
    if (bits < 24) {
        if (HGLOBAL wide = medialib::DibConvertToTrueColor(dib)) {
            GlobalFree(dib);
            dib = wide;
        }
    }
    // The model's crop is in file pixels, so it must be brought to the decoded size before it is
    // applied.
    const RECT crop = ScaleToDecoded(model->GetrtCrop(), decoded);
    dib = slidora::AdjustPictureDib(dib, static_cast<short>(model->GetwBright()),
                                    static_cast<short>(model->GetwContrast()),
                                    static_cast<short>(model->GetwColorTone()), crop);
    if (dib == nullptr) return fail();
    {
        // Read again, because the crop may have changed the size.
        slidora::LockedBlock block(dib);
        const auto layout = block.dib();
        w = layout ? layout->width : 0;
        h = layout ? layout->height : 0;
    }
    if (w <= 0 || h <= 0) {
        GlobalFree(dib);
        return fail();
    }

    // The pan/crop copy, computed on the picture's size in the file (the whole decode's road): its
    // windows belong to the reduced picture whatever size the picture was decoded at.
    delete record.pPanCrop;
    record.pPanCrop = nullptr;
    CSLWTLEffectClip* panCrop = model->GetpPanCrop();
    int fileW = w, fileH = h;
    // The size in the file after cropping: edges at 100 and 2100 give 2000, whatever the decode
    // scale. The clamp keeps a crop larger than the file within it.
    if (decoded.scaled()) {
        fileW = decoded.fileWidth, fileH = decoded.fileHeight;
        const RECT c = model->GetrtCrop();
        if (c.right != c.left && c.bottom != c.top) {
            fileW = static_cast<int>(
                std::clamp<int64_t>(std::abs(int64_t{c.right} - c.left), 1, decoded.fileWidth));
            fileH = static_cast<int>(
                std::clamp<int64_t>(std::abs(int64_t{c.bottom} - c.top), 1, decoded.fileHeight));
        }
    }
    int w2 = w, h2 = h;
    record.pPanCrop = MakeScaledPanCrop(fileW, fileH, panCrop, playW, playH, &w2, &h2, bSaving);
    if (record.pPanCrop == nullptr) {
        // The call has set these to the file's size, which would force an enlargement below; the
        // decoded size is put back.
        w2 = w, h2 = h;
        if (decoded.scaled() && panCropBlock(panCrop) != nullptr) {
            // Not reduced on the file's size: the windows are brought to the decoded picture.
            if ((record.pPanCrop = new (std::nothrow) CSLWTLEffectClip) != nullptr)
                CopyScaledPanCrop(fileW, fileH, panCrop, w, h, record.pPanCrop);
        }
    }

    // The surface at the working depth.
    IDirectDrawSurface* surface = nullptr;
    // The decode keeps about twice the needed size, so a reduced picture usually still needs this
    // step: at a factor of 0.25 a 4000 pixel width is decoded to 2000 or more and brought to 1000
    // here.
    if (record.pPanCrop != nullptr && (w2 != w || h2 != h)) {
        if (slidora::SpectrelInstance() != nullptr) {
            surface = slidora::DibToSurfaceAccelerated(dib, w2, h2, depth);
        } else {
            // Resized to the reduced size the copy's windows were scaled to.
            if (HGLOBAL reduced = slidora::ResizeDib(dib, w2, h2)) {
                GlobalFree(dib);
                dib = reduced;
            }
            surface = slidora::DibToSurface(dib, depth);
        }
    } else {
        surface = slidora::DibToSurface(dib, depth);
    }
    GlobalFree(dib);
    if (surface == nullptr) return fail();
    // Turned after the resize. The unturned surface is released whether or not the rotation
    // succeeded.
    if (const LONG angle = model->GetlAngle(); angle != 0) {
        IDirectDrawSurface* turned =
            slidora::RotatePicture(surface, -static_cast<int>(angle), header.GetbkColor());
        surface->Release();
        surface = turned;
        if (surface == nullptr) return fail();
    }
    const bool titles = p.pTimeLine->GetVersion() == SLWVERSION_V1_DESKTOP && header.GetbTitleEnabled();
    // The cast gives null for a model of another class, which then gets no title.
    auto* caption = titles ? dynamic_cast<CSLWTLVideoClipOne4Quorin*>(model) : nullptr;

    // With a pan/crop the surface keeps its own size instead of being placed on a play-size frame,
    // since the effect's windows refer to the picture itself.
    if (panCrop != nullptr) {
        DWORD sw = 0, sh = 0;
        slidora::GetSurfaceInfo(surface, &sw, &sh, nullptr);
        SIZE size{static_cast<LONG>(sw), static_cast<LONG>(sh)};
        record.pSource = surface;
        // Drawn before the first and last frames are rendered, so that they contain the title.
        if (caption != nullptr) RenderArtistTitle(caption, &size, &size, surface);
        // Must follow the making of record.pPanCrop, which it prefers to the model's clip. Its
        // result is not checked: the clip counts as loaded without these frames.
        p.PreProcessPanCrop(index, surface, record.pBeginFrame, record.pEndFrame, bSaving);
        record.bRelease = false;
    } else {
        SIZE draw{};
        p.GetDrawSize(surface, &draw, bSaving);
        if (decoded.scaled()) {
            // Reduced: the size the whole picture would be shown at, from its crop and rotated bounds in
            // file pixels (the decoded picture's own bounds round differently).
            int64_t rw = decoded.fileWidth, rh = decoded.fileHeight;
            const RECT c = model->GetrtCrop();
            if (c.right != c.left && c.bottom != c.top) {
                rw = std::clamp<int64_t>(std::abs(int64_t{c.right} - c.left), 1, decoded.fileWidth);
                rh = std::clamp<int64_t>(std::abs(int64_t{c.bottom} - c.top), 1, decoded.fileHeight);
            }
            if (model->GetlAngle() != 0)
                slidora::RotatedSize(rw, rh, -static_cast<int>(model->GetlAngle()), &rw, &rh);
            // Replaces the size taken from the surface, so that the same file is shown equally
            // large whether it was decoded reduced or whole.
            draw = p.DrawSizeOf(static_cast<LONG>(rw), static_cast<LONG>(rh), bSaving);
        }
        IDirectDrawSurface* frame = p.AdjustFrameSize(index, SIZE{playW, playH}, draw, surface, 24);
        SIZE play{playW, playH};
        // Drawn on the finished frame, after placement, so the text is not resampled with the
        // picture.
        if (caption != nullptr && frame != nullptr) RenderArtistTitle(caption, &draw, &play, frame);
        if (frame == nullptr) {
            surface->Release();
            return fail();
        }
        // When the picture already had the play size, frame and surface are the same object, and
        // releasing it would take away the record's reference.
        if (frame != surface) surface->Release();
        record.pSource = frame;
        record.bRelease = false;
    }
    record.dwFrameDuration = 0;
    record.UnLock();
    // Counts only clips finished here; failures and clips already loaded return earlier.
    ++nWork;
    return true;
}

}  // namespace SLIDESHOW
