// Background replacement: the live foreground, through the learner's soft mask, over an uploaded
// picture; the instruction animation "bgndhelp" while the user goes through the procedure.
#include "driver/effects/background_replace.h"

#include <algorithm>
#include <cstring>

#include "driver/effects/chunked_upload.h"
#include "driver/media/overlay_text.h"
#include "driver/media/pool_alloc.h"

namespace driver::effects {

using driver::core::ChromaHeightDivisor;
using driver::core::ChromaWidthDivisor;
using driver::core::kIdBackground;
using driver::core::kIdBackgroundData;
using driver::core::kIdBackgroundPreview;
using driver::core::kIdBackgroundUpload;
using driver::core::kIdMaskPicture;
using driver::core::kResultBadArgument;
using driver::core::kResultDone;
using driver::core::kResultNoFormat;
using driver::core::kResultNotHandled;
using driver::core::kResultNothingDone;
using driver::core::kResultOutOfMemory;
using driver::core::kSlotBackground;
using driver::core::kSlotBackgroundHelp;
using driver::core::PixelPacked24;
using driver::core::PixelPlanar420;
using driver::core::PixelPlanar444;
using driver::core::VbmBitsPerPixel;

namespace {

// Puts the live foreground over a background picture that is kept in up to three forms: picture_
// at its own size in 4:4:4, framePicture_ in the layout of the video, and a small packed
// thumbnail. SetMode and SetFormat load and scale; Process just combines the results, with the
// mask set through SetProperty in mode 3 or the help pictures in modes 1 and 2. frameValid_ and
// thumbValid_ tell whether the derived forms still match picture_. Uploads pass from TakeRecord to
// StoreBackground, which replaces picture_ and makes the derived forms stale. With the effect off,
// picture_ moves to the store once a thumbnail is made.
constexpr double kResampleParam = 0.5;
// The help clock counts 1024 units to the second, so dividing by it gives whole seconds.
constexpr int32_t kClockUnit = 1024;
constexpr int32_t kHelpPlane = kHelpWidth * kHelpHeight;
// Indexed by the second of the cycle: second 0 shows picture 6, second 1 picture 7, second 2
// picture 0, and second 7 picture 5.
constexpr int32_t kInstructionImages[8] = {6, 7, 0, 1, 2, 3, 4, 5};
constexpr int32_t kPreparingImages[3] = {8, 9, 10};

// Three bytes per pixel, in 64 bits: 40000 x 40000 gives 4.8 billion, which would not fit in 32.
int64_t PictureBytes(int64_t w, int64_t h) {
    return w * h * 3;
}

// Configures before each run, so that one resampler can serve planes of different sizes in turn.
void Resample(CResampler& r, const BYTE* src, int32_t sw, int32_t sh, int32_t srcStride, BYTE* dst,
              int32_t dw, int32_t dh, int32_t dstStride) {
    r.Configure(static_cast<uint32_t>(sw), static_cast<uint32_t>(sh), static_cast<uint32_t>(dw),
                static_cast<uint32_t>(dh), kResampleParam);
    r.Run(src, dst, srcStride, dstStride);
}

}  // namespace

CBackgroundReplace::CBackgroundReplace(CFileStore* store) : store_(store) {
    converter_.SelectStandard(0, false);
}

CBackgroundReplace::~CBackgroundReplace() {
    // keep_ is false for the black default picture, so that one is not written to the store.
    // Saving has to come before the release below.
    if (keep_ && picture_.planeY != nullptr && store_ != nullptr) {
        store_->SaveImageFile(kSlotBackground, picture_.planeY, picture_.width, picture_.height);
    }
    CImageBuffer::Release(&picture_);
    CImageBuffer::Release(&framePicture_);
    FreeHelp();
    CImageBuffer::Release(&thumbPlanar_);
    DropPending();
}

// The pictures, the mode and the help clock survive a reset.
ComponentResult CBackgroundReplace::Reset() {
    return kResultDone;
}

// Keeps the buffer while size, pixel type and stride fit. Otherwise both flags drop before the old
// buffer goes, so a failed allocation leaves nothing marked as usable.
ComponentResult CBackgroundReplace::AllocateFramePicture() {
    if (frameAllocated_ && allocatedWidth_ == width && allocatedHeight_ == height &&
        framePicture_.pixelType == pixelType && framePicture_.stride == stride) {
        return kResultDone;
    }
    frameAllocated_ = false;
    frameValid_ = false;
    CImageBuffer::Release(&framePicture_);
    allocatedWidth_ = width;
    allocatedHeight_ = height;
    if (CImageBuffer::Allocate(&framePicture_, pixelType, width, height, stride) != kResultDone) {
        return kResultOutOfMemory;
    }
    frameAllocated_ = true;
    return kResultDone;
}

ComponentResult CBackgroundReplace::SetMode(int32_t mode) {
    // The clock restarts only on entering mode 2; setting mode 2 again does not rewind the
    // animation.
    if (mode == 2 && currentMode_ != 2) {
        helpClock_ = 0;
    }
    currentMode_ = mode;
    settings_.mode = mode;
    ComponentResult r = kResultDone;
    // Mode 0 loads nothing here, and it does not free a picture that is already in memory.
    if (mode != 0) {
        if (formatSet) {
            r = AllocateFramePicture();
        }
        if (r == kResultDone && LoadBackground() == kResultDone && formatSet) {
            // Without a format there is nothing to scale to yet: SetFormat does it.
            r = ScaleToFormat();
        }
    }
    if (mode == 1 || mode == 2) {
        return LoadHelp();
    }
    // Modes 0 and 3 show no help, so its planes and its store slot are given back.
    FreeHelp();
    return r;
}

ComponentResult CBackgroundReplace::SetFormat(const VideoFormat& format) {
    // Taken before the base class call, while the members still hold the old format.
    const bool changed = !formatSet || !frameAllocated_ || format.pixelType != pixelType ||
                         format.width != width || format.height != height || format.stride != stride ||
                         format.rateNumerator != rateNumerator || format.rateDenominator != rateDenominator;
    ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone || !changed) {
        return r;
    }
    if (width > kBackgroundMaxWidth || height > kBackgroundMaxHeight) {
        r = kResultBadArgument;
    }
    // In mode 0 no frame picture is needed; SetMode allocates it when the effect is switched on.
    if (r == kResultDone && currentMode_ != 0) {
        r = AllocateFramePicture();
    }
    if (r == kResultDone) {
        // Rates below one frame per second, or without a positive denominator, leave the earlier
        // value in place.
        if (format.rateDenominator > 0 && format.rateNumerator >= format.rateDenominator) {
            const int64_t n = format.rateNumerator;
            const int64_t d = format.rateDenominator;
            // Rounds to the nearest whole rate: 30000/1001 gives 30 and 15/2 gives 8. The result
            // is at least 1 because Process divides by it.
            framesPerSecond_ = static_cast<int32_t>(std::max<int64_t>(1, (n + d / 2) / d));
        }
        if (!blender_.SetFormat(width, height, width, pixelType)) {
            r = kResultNothingDone;
        }
    }
    if (r == kResultDone) {
        // A new format restarts the procedure at the instructions.
        if (currentMode_ == 2 || currentMode_ == 3) {
            r = SetMode(1);
        }
        // The help planes have the size of the frame. SetMode(1) leaves help that is already
        // loaded at its old size, so this test also covers the step just above.
        if (r == kResultDone && currentMode_ == 1 && (help_.width != width || help_.height != height)) {
            // Without this LoadHelp would return at once.
            helpLoaded_ = false;
            r = LoadHelp();
        }
    }
    if (r == kResultDone && currentMode_ != 0) {
        // Forces ScaleToFormat to work again, since the target may have another size or layout.
        frameValid_ = false;
        r = LoadBackground();
        if (r == kResultDone) r = ScaleToFormat();
    }
    if (r != kResultDone) {
        // Process then answers kResultNoFormat, and the next SetFormat counts as a change.
        formatSet = false;
    }
    return r;
}

// A picture in memory wins over the stored one. If the store gives nothing usable, a black picture
// takes its place, so success means that picture_ holds something to scale.
ComponentResult CBackgroundReplace::LoadBackground() {
    if (picture_.planeY != nullptr) {
        return kResultDone;
    }
    bool loaded = false;
    if (store_ != nullptr && store_->LoadImageFile(kSlotBackground, 0) == 0) {
        int32_t count = 0, w = 0, h = 0, type = 0;
        const BYTE* image = store_->GetSubImage(kSlotBackground, 0, 0);
        // The header describes its data exactly; its sizes are still outside input.
        if (store_->GetImageInfo(kSlotBackground, 0, &count, &w, &h, &type) == 0 && image != nullptr &&
            count >= 1 && VbmBitsPerPixel(static_cast<uint32_t>(type)) == 24 && w >= 1 && h >= 1 &&
            w <= kBackgroundMaxWidth && h <= kBackgroundMaxHeight &&
            CImageBuffer::Allocate(&picture_, PixelPlanar444, w, h, w) == kResultDone) {
            // One copy fills all three planes, so they must lie back to back in the order of the
            // stored picture. SaveImageFile is given the same planeY start.
            std::memcpy(picture_.planeY, image, static_cast<size_t>(PictureBytes(w, h)));
            loaded = true;
            keep_ = true;
        }
        // The slot is freed whether or not the picture was accepted; the copy above has to be
        // complete by then.
        store_->FreeImage(kSlotBackground);
    }
    if (!loaded) {
        if (CImageBuffer::Allocate(&picture_, PixelPlanar444, kBackgroundDefaultWidth,
                                   kBackgroundDefaultHeight, kBackgroundDefaultWidth) != kResultDone) {
            return kResultOutOfMemory;
        }
        // Luma 0 with neutral chroma 128 is black.
        std::memset(picture_.planeY, 0, static_cast<size_t>(picture_.sizeY));
        std::memset(picture_.planeU, 128, static_cast<size_t>(picture_.sizeU));
        std::memset(picture_.planeV, 128, static_cast<size_t>(picture_.sizeV));
        keep_ = false;
    }
    frameValid_ = false;
    return kResultDone;
}

ComponentResult CBackgroundReplace::ScaleToFormat() {
    if (picture_.planeY == nullptr || framePicture_.planeY == nullptr ||
        picture_.pixelType != PixelPlanar444) {
        return kResultNothingDone;
    }
    // Lets SetMode and SetFormat call this freely: the resampling runs only after something has
    // changed.
    if (frameValid_) {
        return kResultDone;
    }
    const CImageBuffer& p = picture_;
    CImageBuffer& f = framePicture_;
    Resample(lumaResampler_, p.planeY, p.width, p.height, p.stride, f.planeY, f.width, f.height, f.stride);
    // The source is 4:4:4, the target need not be: for a 640 x 480 frame in 4:2:0, full-size
    // chroma is scaled to 320 x 240.
    const int32_t cw = f.width / ChromaWidthDivisor(f.pixelType);
    const int32_t ch = f.height / ChromaHeightDivisor(f.pixelType);
    const int32_t cs = f.stride / ChromaWidthDivisor(f.pixelType);
    Resample(chromaResampler_, p.planeU, p.width, p.height, p.stride, f.planeU, cw, ch, cs);
    Resample(chromaResampler_, p.planeV, p.width, p.height, p.stride, f.planeV, cw, ch, cs);
    frameValid_ = true;
    return kResultDone;
}

ComponentResult CBackgroundReplace::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    switch (id) {
        case kIdBackground: {
            BackgroundSettings s;
            std::memcpy(&s, data, sizeof(s));
            const ComponentResult r = SetMode(s.mode);
            // Stored after SetMode, and also when it fails, so that the other settings are taken
            // over in both cases.
            settings_ = s;
            if (r == kResultDone) configured = true;
            return r;
        }
        case kIdBackgroundUpload: {
            LogoDataRecord r;
            // Copies the record but not the bytes behind its data pointer, which must stay
            // readable during the call.
            std::memcpy(&r, data, sizeof(r));
            return TakeRecord(r);
        }
        case kIdMaskPicture:
            // Keeps the pointer, not the picture: the mask has to stay valid until another one is
            // set. Null is fine, as Process tests for it.
            mask_ = static_cast<const CImageBuffer*>(data);
            return kResultDone;
        default:
            return kResultNotHandled;
    }
}

// One record type carries four requests. A piece count without data opens an upload, a piece count
// with data opens it and delivers in one go, data alone or during an open upload is a piece, and
// neither count nor data deletes the background.
ComponentResult CBackgroundReplace::TakeRecord(const LogoDataRecord& record) {
    if (record.pixelType != PixelPacked24) {
        return kResultBadArgument;
    }
    if (record.chunkCount > 0 && (!UploadOpen() || record.data == nullptr)) {
        // A header while another upload is open is refused, never silently dropped.
        const ComponentResult r = UploadOpen() ? kResultBadArgument : BeginUpload(record);
        // A header without data ends here; one that brings data goes on to the storing below.
        if (r != kResultDone || record.data == nullptr) {
            return r;
        }
    }
    if (record.data != nullptr) {
        // With a single piece the record already holds the whole picture, so it is stored without
        // gathering.
        return pending_.chunkCount > 1 ? AppendChunk(record) : StoreBackground(record);
    }
    if (record.chunkCount == 0) {
        return DeleteBackground();
    }
    return kResultDone;
}

ComponentResult CBackgroundReplace::BeginUpload(const LogoDataRecord& header) {
    const int64_t bytes = PictureBytes(header.width, header.height);
    // Checked before the upload starts, so the sizes in pending_ can be relied on later. More
    // pieces than bytes would mean empty pieces: a 2 x 2 picture has 12 bytes and so at most 12
    // pieces.
    if (header.width < 1 || header.height < 1 || bytes > kLogoMaxTotalBytes || header.chunkCount > bytes) {
        return kResultBadArgument;
    }
    StartUpload(pending_, header);
    return kResultDone;
}

ComponentResult CBackgroundReplace::AppendChunk(const LogoDataRecord& chunk) {
    // The callback receives the assembled picture as one record, so both kinds of upload pass the
    // same checks in StoreBackground.
    return AppendUploadChunk(pending_, chunk, PictureBytes(pending_.width, pending_.height),
                             [this](const LogoDataRecord& whole) { return StoreBackground(whole); });
}

ComponentResult CBackgroundReplace::StoreBackground(const LogoDataRecord& record) {
    const int32_t w = pending_.width;
    const int32_t h = pending_.height;
    // The byte count must match the announced size exactly, 230400 for 320 x 240, because the
    // converter reads that much from record.data.
    if (record.id != pending_.id || record.chunkIndex != 0 || record.byteCount <= 0 ||
        pending_.chunkCount < 1 || record.byteCount != PictureBytes(w, h)) {
        return kResultBadArgument;
    }
    // Set after the checks, so a refused record leaves the present background and its derived
    // forms alone.
    thumbValid_ = false;
    frameValid_ = false;
    // Each side is limited by itself, so an oversized picture may change its proportions.
    const int32_t pw = std::min(w, kBackgroundMaxWidth);
    const int32_t ph = std::min(h, kBackgroundMaxHeight);
    CImageBuffer::Release(&picture_);
    if (CImageBuffer::Allocate(&picture_, PixelPlanar444, pw, ph, pw) != kResultDone) {
        return kResultOutOfMemory;
    }
    if (pw == w && ph == h) {
        converter_.PackedToPlanar(w, h, 24, record.data, picture_.planeY);
    } else {
        // The picture is converted at full size first, because the resampler works on single
        // planes and not on packed pixels.
        CImageBuffer full{};
        if (CImageBuffer::Allocate(&full, PixelPlanar444, w, h, w) != kResultDone) {
            CImageBuffer::Release(&picture_);
            return kResultOutOfMemory;
        }
        converter_.PackedToPlanar(w, h, 24, record.data, full.planeY);
        CResampler local;
        // In 4:4:4 the three planes share one size, so the same call fits each of them.
        for (auto plane : {&CImageBuffer::planeY, &CImageBuffer::planeU, &CImageBuffer::planeV}) {
            Resample(local, full.*plane, w, h, w, picture_.*plane, pw, ph, pw);
        }
        local.Release();
        CImageBuffer::Release(&full);
    }
    // held_ is what GetData reports as an uploaded picture; keep_ marks the picture for saving to
    // the store.
    held_ = true;
    keep_ = true;
    pictureBytes_ = picture_.totalSize;
    // Comes after the conversion, since a picture put together from pieces may be read from the
    // upload's own buffer until then.
    DropPending();
    ComponentResult r = kResultDone;
    // Without a format or a frame buffer the scaling is left to SetFormat or SetMode.
    if (formatSet && frameAllocated_) {
        r = ScaleToFormat();
    }
    // With the effect off, this also moves the picture to the store and frees its memory, because
    // MakeThumbnail ends with ReleasePicture in mode 0.
    if (currentMode_ == 0) {
        MakeThumbnail();
    }
    return r;
}

ComponentResult CBackgroundReplace::DeleteBackground() {
    // Only an uploaded picture is held; without one, the call just ends an upload under way.
    if (held_) {
        CImageBuffer::Release(&picture_);
        held_ = false;
        keep_ = false;
        pictureBytes_ = 0;
        frameValid_ = false;
    }
    DropPending();
    return kResultDone;
}

void CBackgroundReplace::DropPending() {
    DropUpload(pending_);
}

void CBackgroundReplace::ReleasePicture() {
    // Only the thumbnail stays in memory; an uploaded picture goes to the store first, and stays in
    // memory when the store cannot keep it (no data directory), so that it is never lost.
    if (keep_ && picture_.planeY != nullptr &&
        (store_ == nullptr ||
         store_->SaveImageFile(kSlotBackground, picture_.planeY, picture_.width, picture_.height) != 0)) {
        return;
    }
    // Reached when the picture was saved or need not be kept. A later LoadBackground reads it back
    // from the store or makes the black default.
    CImageBuffer::Release(&picture_);
    frameValid_ = false;
}

// Answers kResultDone even when no picture could be made: the thumbnail is then black, and
// thumbValid_ stays false so that the next call tries again.
ComponentResult CBackgroundReplace::MakeThumbnail() {
    if (thumbValid_) {
        return kResultDone;
    }
    bool made = false;
    if (CImageBuffer::Allocate(&thumbPlanar_, PixelPlanar444, kThumbnailWidth, kThumbnailHeight,
                               kThumbnailWidth) == kResultDone) {
        const CImageBuffer* source = nullptr;
        // The scaled frame picture is preferred while it is valid; otherwise picture_ is used,
        // loaded first if need be.
        if (frameValid_ && framePicture_.planeY != nullptr && picture_.planeY != nullptr) {
            source = &framePicture_;
        } else if (LoadBackground() == kResultDone) {
            source = &picture_;
        }
        if (source != nullptr && source->planeY != nullptr) {
            const CImageBuffer& s = *source;
            // The frame picture may be subsampled: at 640 x 480 its chroma is 320 x 240 in 4:2:0,
            // and 320 x 480 when only the width is halved.
            const int32_t cw = s.pixelType == PixelPlanar444 ? s.width : s.width / 2;
            const int32_t ch = s.pixelType == PixelPlanar420 ? s.height / 2 : s.height;
            const int32_t cs = s.stride / ChromaWidthDivisor(s.pixelType);
            Resample(thumbLumaResampler_, s.planeY, s.width, s.height, s.stride, thumbPlanar_.planeY,
                     kThumbnailWidth, kThumbnailHeight, kThumbnailWidth);
            // Brings chroma up to the full thumbnail size, because thumbPlanar_ is 4:4:4.
            Resample(thumbChromaResampler_, s.planeU, cw, ch, cs, thumbPlanar_.planeU, kThumbnailWidth,
                     kThumbnailHeight, kThumbnailWidth);
            Resample(thumbChromaResampler_, s.planeV, cw, ch, cs, thumbPlanar_.planeV, kThumbnailWidth,
                     kThumbnailHeight, kThumbnailWidth);
            converter_.PlanarToPacked(kThumbnailWidth, kThumbnailHeight, 24, thumbPlanar_.planeY,
                                      thumbPacked_);
            thumbValid_ = true;
            made = true;
        }
    }
    if (!made) {
        std::memset(thumbPacked_, 0, sizeof(thumbPacked_));
    }
    // Has to come last, since the source above may be picture_ itself.
    if (currentMode_ == 0) {
        ReleasePicture();
    }
    return kResultDone;
}

ComponentResult CBackgroundReplace::ReadThumbnail(LogoDataRecord& record) {
    // Rendered afresh whenever the caller asks for piece 0.
    return driver::core::ReadPreviewChunk(
        record, thumbRead_, thumbPacked_, driver::core::PreviewRestart::CallerIndex,
        [](void* self) -> ComponentResult {
            // MakeThumbnail returns at once while thumbValid_ holds, so the scaling is repeated
            // only after a new upload or a failed attempt.
            static_cast<CBackgroundReplace*>(self)->MakeThumbnail();
            return driver::core::kResultDone;
        },
        this);
}

// Missing or unsuitable help is not an error: helpLoaded_ stays false and Process writes a text
// line instead.
ComponentResult CBackgroundReplace::LoadHelp() {
    if (!formatSet || helpLoaded_) {
        return kResultDone;
    }
    if (help_.width != width || help_.height != height) {
        FreeHelp();
        if (!driver::core::OverlayPlanes::Allocate(&help_, width, height)) {
            driver::core::OverlayPlanes::Free(&help_);
            return kResultDone;
        }
    }
    // No picture is in the planes yet; with an old index LoadHelpFrame could take the new one as
    // already there.
    helpIndex_ = -1;
    helpCount_ = 0;
    if (store_ != nullptr && store_->LoadImageFile(kSlotBackgroundHelp, 0) == 0) {
        int32_t count = 0, w = 0, h = 0, type = 0;
        // LoadHelpFrame reads four planes of fixed size from each picture, so other sizes or
        // depths are refused here.
        if (store_->GetImageInfo(kSlotBackgroundHelp, 0, &count, &w, &h, &type) == 0 && w == kHelpWidth &&
            h == kHelpHeight && VbmBitsPerPixel(static_cast<uint32_t>(type)) == 32 && count >= 1 &&
            count <= kHelpMaxImages) {
            helpCount_ = count;
            // From here on the store slot stays loaded, because LoadHelpFrame fetches pictures
            // from it as the animation goes on. FreeHelp gives it back.
            helpLoaded_ = true;
            helpClock_ = 0;
            LoadHelpFrame(0);
        } else {
            store_->FreeImage(kSlotBackgroundHelp);
        }
    }
    return kResultDone;
}

ComponentResult CBackgroundReplace::LoadHelpFrame(int32_t n) {
    if (!formatSet) {
        return kResultDone;
    }
    // A file with fewer pictures than the animation asks for falls back to the first: with 6
    // pictures, number 9 becomes 0.
    if (n < 0 || n >= helpCount_) {
        n = 0;
    }
    // The planes already show this picture, so consecutive frames of one animation step skip the
    // four scalings.
    if (n == helpIndex_) {
        return kResultDone;
    }
    const BYTE* image = store_ != nullptr ? store_->GetSubImage(kSlotBackgroundHelp, 0, n) : nullptr;
    if (image == nullptr || help_.width != width || help_.height != height) {
        return kResultNothingDone;
    }
    // Planes Y, V, U, alpha of 320 x 240 bytes each.
    BYTE* planes[4] = {help_.planeY, help_.planeV, help_.planeU, help_.planeA};
    for (int32_t k = 0; k < 4; ++k) {
        Resample(helpResampler_, image + k * kHelpPlane, kHelpWidth, kHelpHeight, kHelpWidth, planes[k],
                 width, height, width);
    }
    helpIndex_ = n;
    return kResultDone;
}

void CBackgroundReplace::FreeHelp() {
    driver::core::OverlayPlanes::Free(&help_);
    helpIndex_ = -1;
    // The slot is held only while helpLoaded_ is true; LoadHelp frees it itself when it refuses a
    // file.
    if (helpLoaded_ && store_ != nullptr) {
        store_->FreeImage(kSlotBackgroundHelp);
    }
    helpLoaded_ = false;
}

// Expects the background in out already and blends the live frame over it. The mask must not be
// null and must have the size of out, which Process checks first.
void CBackgroundReplace::Composite(const CImageBuffer& frame, CImageBuffer& out) const {
    const CImageBuffer& m = *mask_;
    const int32_t cwd = ChromaWidthDivisor(out.pixelType);
    const int32_t chd = ChromaHeightDivisor(out.pixelType);
    struct Plane {
        const BYTE* from;
        BYTE* to;
        int32_t width, height, fromStride, toStride, divisor;
    } planes[3] = {
        {frame.planeY, out.planeY, out.width, out.height, frame.stride, out.stride, 1},
        {frame.planeU, out.planeU, out.width / cwd, out.height / chd, frame.stride / cwd, out.stride / cwd,
         cwd},
        {frame.planeV, out.planeV, out.width / cwd, out.height / chd, frame.stride / cwd, out.stride / cwd,
         cwd},
    };
    for (const Plane& p : planes) {
        for (int32_t y = 0; y < p.height; ++y) {
            const BYTE* f = p.from + static_cast<ptrdiff_t>(y) * p.fromStride;
            BYTE* o = p.to + static_cast<ptrdiff_t>(y) * p.toStride;
            // Chroma takes the mask of the right-hand pixel of its pair (and of its first row).
            const BYTE* mr = m.planeY + static_cast<ptrdiff_t>(y) * (p.divisor == 1 ? 1 : chd) * m.stride;
            for (int32_t x = 0; x < p.width; ++x) {
                // With a divisor of 2, chroma column 3 uses mask column 7; if rows are halved too,
                // chroma row 5 uses mask row 10.
                const int32_t a = p.divisor == 1 ? mr[x] : mr[2 * x + 1];
                // Mask 0 keeps the background exactly, while 255 leaves 1/256 of it: background
                // 100 and frame 200 give 51100 >> 8 = 199.
                o[x] = static_cast<BYTE>((o[x] * (256 - a) + f[x] * a) >> 8);
            }
        }
    }
}

ComponentResult CBackgroundReplace::Process(const FrameList& frames, CImageBuffer& out) {
    if (!formatSet) {
        return kResultNoFormat;
    }
    const ComponentResult base = CVideoComponent::Process(frames, out);
    if (base != kResultDone) {
        return base;
    }
    const CImageBuffer& frame = *frames.images[0];
    ComponentResult r = kResultDone;
    if (currentMode_ == 3) {
        // The background goes in first because Composite blends onto it. If that fails, the live
        // frame is passed on instead.
        if (CImageBuffer::Assign(&out, &framePicture_) != kResultDone) {
            r = CImageBuffer::Assign(&out, &frame) == kResultDone ? kResultDone : kResultNothingDone;
        } else if (mask_ != nullptr && mask_->planeY != nullptr && mask_->width == out.width &&
                   mask_->height == out.height && mask_->stride >= mask_->width) {
            // Without a mask of matching size this step is skipped and the output is the
            // background alone.
            Composite(frame, out);
        }
    } else if (currentMode_ == 1 || currentMode_ == 2) {
        // Only the low byte of the setting counts.
        const bool showPicture = (settings_.showPicture & 0xFF) != 0;
        if (CImageBuffer::Assign(&out, showPicture && frameValid_ ? &framePicture_ : &frame) != kResultDone) {
            r = kResultNothingDone;
        } else if (help_.width == 0 || help_.height == 0 || helpCount_ == 0 || !helpLoaded_) {
            driver::core::DrawTextF(&out, 8, height - 16, "%s", kHelpMissingText);
        } else {
            int32_t image = -1;
            // At 30 frames per second the step is 34, so 30 frames advance the clock by 1020, just
            // under a second.
            const int32_t step = kClockUnit / framesPerSecond_;
            if (currentMode_ == 1) {
                helpClock_ += step;
                // A cycle of nine seconds: 0 to 7 pick a picture and second 8 shows none. When the
                // background is shown, the clock runs on without pictures.
                const int32_t k = (helpClock_ / kClockUnit) % 9;
                if (k != 8 && !showPicture) image = kInstructionImages[k];
            } else {
                // The clock starts at 0 and stops once it reaches 2048, so pictures 8 and 9 show
                // for about a second each and picture 10 then stays.
                if ((helpClock_ / kClockUnit) % 4 < 2) helpClock_ += step;
                image = kPreparingImages[(helpClock_ / kClockUnit) % 3];
            }
            // LoadHelpFrame has to succeed before blending, as it puts the chosen picture into
            // help_.
            if (image >= 0 && LoadHelpFrame(image) == kResultDone && help_.width == out.width &&
                help_.height == out.height) {
                blender_.BlendAlpha(out, 0, 0, help_);
            }
        }
    } else if (CImageBuffer::Assign(&out, &frame) != kResultDone) {
        r = kResultNothingDone;
    }
    // The frame is counted off even when it could not be written.
    --outputsDue;
    return r;
}

ComponentResult CBackgroundReplace::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdBackground) {
        return kResultNotHandled;
    }
    // Tells callers on or off only: modes 1 and 2 are reported as 3.
    const BackgroundSettings s{currentMode_ != 0 ? 3 : 0, settings_.showPicture, settings_.sensitivity};
    std::memcpy(data, &s, sizeof(s));
    return kResultDone;
}

ComponentResult CBackgroundReplace::GetData(uint32_t id, void* data, int32_t size) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    switch (id) {
        case kIdBackgroundData:
            // Counts an uploaded picture only; one read from the store or the black default
            // reports 0. The count stays 1 after the picture has moved to the store.
            return WriteHeldPictures(data, size, held_ ? 1 : 0, pictureBytes_);
        case kIdBackgroundPreview:
            return ReadThroughRecord(data, [this](LogoDataRecord& record) { return ReadThumbnail(record); });
        default:
            return kResultNotHandled;
    }
}

ComponentResult CBackgroundReplace::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

// The store may be null, since each use of it is guarded; uploads then live in memory alone.
driver::core::CVideoComponent* CreateBackgroundReplace(CFileStore* store) {
    return driver::core::PoolNew<CBackgroundReplace>(store);
}

}  // namespace driver::effects
