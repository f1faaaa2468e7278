// Attribute overlay: a numbered picture with its own transparency laid over the whole video, with tints.
#include "driver/effects/attribute_overlay.h"

#include <cstring>

#include "driver/media/color_converter.h"
#include "driver/media/overlay_text.h"
#include "driver/media/pool_alloc.h"
#include "driver/media/resampler.h"

namespace driver::effects {

using namespace driver::core;

namespace {

// Lays a stored picture over the video and keeps two scaled copies of it, one at frame size for
// Process and one of 128 x 96 for the preview. SetFormat and SetProperty decide when to load:
// LoadAttribute makes both copies while the effect is on, LoadThumbnail makes the small one while
// it is off. Both read the picture through the store's attribute slot and free the slot before
// they return, so later calls work on the scaled planes. The two loaded flags say whether a copy
// may be used. GetData hands the preview out in pieces and has RenderPreview fill it.
constexpr uint32_t kVbmTypeYvua = 6;  // four planes of one byte per pixel

// Chroma that attributes 3, 6 and 7 give the video before the picture is laid on.
struct Tint {
    int32_t index;
    BYTE u;
    BYTE v;
};
// Chroma 128 is neutral, so index 3 turns the video grey; the other two rows give the whole
// picture one fixed tint. Luma is untouched, so the scene stays recognisable.
constexpr Tint kTints[] = {{3, 128, 128}, {6, 50, 50}, {7, 140, 140}};

// Planes and flag go together, so the flag does not stay true over freed planes.
void ReleasePlanes(OverlayPicture& picture, bool& loaded) {
    OverlayPlanes::Free(&picture);
    loaded = false;
}

}  // namespace

// The store is borrowed: the destructor leaves it alone. Both work buffers are initialised here
// because RenderPreview and the destructor pass them to Allocate and Release.
CAttributeOverlay::CAttributeOverlay(CFileStore* fileStore) : store(fileStore) {
    CImageBuffer::Init(&small);
    CImageBuffer::Init(&large);
}

// The snapshot belongs to whoever set it and is not released here.
CAttributeOverlay::~CAttributeOverlay() {
    OverlayPlanes::Free(&overlay);
    OverlayPlanes::Free(&thumbnail);
    PoolFree(preview);
    CImageBuffer::Release(&small);
    CImageBuffer::Release(&large);
}

CVideoComponent* CreateAttributeOverlay(CFileStore* fileStore) {
    return PoolNew<CAttributeOverlay>(fileStore);
}

ComponentResult CAttributeOverlay::SetFormat(const VideoFormat& format) {
    // Must be worked out before the base class call, while width and height are still those of the
    // previous format.
    const bool changed = !formatSet || format.width != width || format.height != height;
    const ComponentResult base = CVideoComponent::SetFormat(format);
    if (base != kResultDone) {
        return base;
    }
    if (!blender.SetFormat(format.width, format.height, format.width, format.pixelType)) {
        return kResultNothingDone;
    }
    // The overlay planes depend on width and height alone, so a change of pixel type needs no
    // reload. While the effect is off there is no frame-size copy to renew; switching it on loads
    // one.
    return settings.enabled == 1 && changed ? LoadAttribute() : kResultDone;
}

ComponentResult CAttributeOverlay::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id == kIdSnapshotPicture) {
        // The pointer is kept, not the picture: RenderPreview reads it later, so it has to stay
        // valid until another one is set.
        snapshot = static_cast<CImageBuffer*>(data);
        return kResultDone;
    }
    if (id != kIdAttributes) {
        return kResultNotHandled;
    }
    configured = true;
    // Read before the copy below overwrites it.
    const int32_t oldIndex = settings.index;
    std::memcpy(&settings, data, sizeof(settings));
    const bool indexChanged = settings.index != oldIndex;
    if (settings.enabled == 1) {
        // Without a format the frame size is unknown, so the load waits: the first SetFormat
        // counts as a change and does it. With a format, the same index and a loaded overlay cost
        // nothing.
        return formatSet && (!overlayLoaded || indexChanged) ? LoadAttribute() : kResultDone;
    }
    // Off: the frame-size picture goes, the thumbnail stays for previews.
    ReleasePlanes(overlay, overlayLoaded);
    // A new index is loaded even while the effect is off, so that the preview shows the newly
    // chosen picture.
    return thumbnailLoaded && !indexChanged ? kResultDone : LoadThumbnail();
}

ComponentResult CAttributeOverlay::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdAttributes) {
        return kResultNotHandled;
    }
    std::memcpy(data, &settings, sizeof(settings));
    return kResultDone;
}

ComponentResult CAttributeOverlay::GetData(uint32_t id, void* data, int32_t) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    if (id != kIdAttributePreview) {
        return kResultNotHandled;
    }
    if (preview == nullptr) {
        // Made before the first piece is handed out, whichever piece the caller asks for first.
        preview = static_cast<BYTE*>(PoolAllocZeroed(kPreviewBytes));
        if (preview == nullptr) {
            return kResultOutOfMemory;
        }
    }
    // The read state lives in the object, so one preview can be fetched over several calls. Render
    // is the callback that fills the buffer and gets this object as its context.
    return ReadPreviewChunk(*static_cast<LogoDataRecord*>(data), read, preview, PreviewRestart::CallerIndex,
                            Render, this);
}

ComponentResult CAttributeOverlay::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

ComponentResult CAttributeOverlay::SlotPicture(int32_t& w, int32_t& h) const {
    int32_t count = 0;
    int32_t type = 0;
    // The store must not be null and the slot must be loaded; both callers get here after
    // LoadSlotPicture has returned a picture. The type check matters because ScaleOverlayPlanes
    // reads four planes of w * h bytes.
    if (store->GetImageInfo(kSlotAttribute, 0, &count, &w, &h, &type) != 0 ||
        type != static_cast<int32_t>(kVbmTypeYvua) || count == 0 || w <= 0 || h <= 0) {
        return kResultNothingDone;
    }
    return kResultDone;
}

// The file can load and its picture still be null, which is why both callers free the slot on a
// null answer too. The picture is read from the slot, so scaling has to finish before the slot is
// freed.
const BYTE* CAttributeOverlay::LoadSlotPicture() {
    if (store == nullptr || store->LoadImageFile(kSlotAttribute, settings.index) != 0) {
        return nullptr;
    }
    return store->GetSubImage(kSlotAttribute, 0, 0);
}

// The thumbnail has a fixed size, so loaded planes are reused when the index changes.
ComponentResult CAttributeOverlay::AllocateThumbnail() {
    if (thumbnailLoaded ||
        OverlayPlanes::Allocate(&thumbnail, kAttributeThumbnailWidth, kAttributeThumbnailHeight)) {
        return kResultDone;
    }
    OverlayPlanes::Free(&thumbnail);
    return kResultOutOfMemory;
}

// A picture that cannot be loaded is not a failure of the component: both copies are dropped, the
// message is set and the answer is still kResultDone, so the video goes on.
ComponentResult CAttributeOverlay::LoadAttribute() {
    // Cleared first, so that the text of an earlier failure does not outlive a successful load.
    message[0] = '\0';
    const BYTE* picture = LoadSlotPicture();
    if (picture == nullptr) {
        // The file number is one above the index: index 0 is reported as attrib01.vbm.
        FormatString(message, sizeof(message),
                     "An error occured while attempting to load attrib%02d.vbm from disk!",
                     settings.index + 1);
        ReleasePlanes(overlay, overlayLoaded);
        ReleasePlanes(thumbnail, thumbnailLoaded);
        if (store != nullptr) {
            store->FreeImage(kSlotAttribute);
        }
        return kResultDone;
    }
    int32_t w = 0;
    int32_t h = 0;
    ComponentResult r = SlotPicture(w, h);
    if (r == kResultDone) {
        // The frame size may have changed since the old planes were made, so they are given up
        // before new ones are allocated.
        ReleasePlanes(overlay, overlayLoaded);
        if (!OverlayPlanes::Allocate(&overlay, width, height)) {
            OverlayPlanes::Free(&overlay);
            r = kResultOutOfMemory;
        }
    }
    if (r == kResultDone) {
        r = AllocateThumbnail();
    }
    // The flags are raised only after scaling. If the thumbnail could not be allocated, the
    // overlay flag is still false and Process passes the frame on.
    if (r == kResultDone) {
        ScaleOverlayPlanes(overlay, picture, w, h);
        overlayLoaded = true;
        ScaleOverlayPlanes(thumbnail, picture, w, h);
        thumbnailLoaded = true;
    }
    // Reached on success and on failure alike; picture must not be read after this.
    store->FreeImage(kSlotAttribute);
    return r;
}

// Needs no format, since the thumbnail size is fixed. Unlike LoadAttribute it leaves the message
// as it is.
ComponentResult CAttributeOverlay::LoadThumbnail() {
    const BYTE* picture = LoadSlotPicture();
    if (picture == nullptr) {
        ReleasePlanes(thumbnail, thumbnailLoaded);
        if (store != nullptr) {
            store->FreeImage(kSlotAttribute);
        }
        return kResultDone;
    }
    int32_t w = 0;
    int32_t h = 0;
    ComponentResult r = SlotPicture(w, h);
    if (r == kResultDone) {
        r = AllocateThumbnail();
    }
    if (r == kResultDone) {
        ScaleOverlayPlanes(thumbnail, picture, w, h);
        thumbnailLoaded = true;
    }
    store->FreeImage(kSlotAttribute);
    return r;
}

void CAttributeOverlay::ScaleOverlayPlanes(OverlayPicture& target, const BYTE* picture, int32_t w,
                                           int32_t h) const {
    CResampler scaler;
    scaler.Configure(static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(target.width),
                     static_cast<uint32_t>(target.height), 0.5);
    const size_t planeBytes = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The order follows the picture's planes, V before U. For a 320 x 240 picture they start at 0,
    // 76800, 153600 and 230400.
    BYTE* const planes[4] = {target.planeY, target.planeV, target.planeU, target.planeA};
    for (int k = 0; k < 4; ++k) {
        scaler.Run(picture + k * planeBytes, planes[k], w, target.width);
    }
}

// Works for any chroma layout through the divisors: at 640 x 480 with both divisors 2, it fills
// 240 rows of 320 bytes. Rows advance by the pitch, so padding beyond the width is not written.
void CAttributeOverlay::FillChroma(CImageBuffer& picture, BYTE u, BYTE v) const {
    const int32_t cw = ChromaWidthDivisor(picture.pixelType);
    const int32_t ch = ChromaHeightDivisor(picture.pixelType);
    const ptrdiff_t pitch = picture.stride / cw;
    for (int32_t row = 0; row < picture.height / ch; ++row) {
        std::memset(picture.planeU + row * pitch, u, static_cast<size_t>(picture.width / cw));
        std::memset(picture.planeV + row * pitch, v, static_cast<size_t>(picture.width / cw));
    }
}

void CAttributeOverlay::ApplyAttribute(CImageBuffer& picture, const OverlayPicture& overlayPicture) {
    // An index outside 0..8 leaves the picture without tint and overlay.
    if (settings.index < 0 || settings.index >= kAttributeCount) {
        return;
    }
    // Tinting comes before blending, so the overlay keeps its own colours. An index without a row
    // in the table gets no tint.
    for (const Tint& tint : kTints) {
        if (tint.index == settings.index) {
            FillChroma(picture, tint.u, tint.v);
        }
    }
    blender.BlendAlpha(picture, 0, 0, overlayPicture);
}

ComponentResult CAttributeOverlay::Process(const FrameList& frames, CImageBuffer& out) {
    const ComponentResult r = CVideoComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    if (overlayLoaded && settings.enabled == 1) {
        (void)CImageBuffer::Assign(&out, frames.images[0]);  // shapes were checked by the prologue
        ApplyAttribute(out, overlay);
    } else {
        out = *frames.images[0];
        // Only a failed LoadAttribute sets the message, and it also clears overlayLoaded, so the
        // text is drawn in this branch.
        if (message[0] != '\0') {
            (void)DrawTextF(&out, 8, 8, "%s", message);  // a picture too small for a line shows nothing
        }
    }
    --outputsDue;
    return r;
}

// Static so that it can serve as a plain callback. The parameter hides the member of the same name
// and is the component itself.
ComponentResult CAttributeOverlay::Render(void* overlay) {
    return static_cast<CAttributeOverlay*>(overlay)->RenderPreview();
}

ComponentResult CAttributeOverlay::RenderPreview() {
    // Repeated on each call because the snapshot branch assigns another picture to large, while
    // the default branch counts on 4:4:4 at 128 x 96.
    if (CImageBuffer::Allocate(&small, PixelPlanar444, kPreviewWidth, kPreviewHeight, kPreviewWidth) !=
            kResultDone ||
        CImageBuffer::Allocate(&large, PixelPlanar444, kAttributeThumbnailWidth, kAttributeThumbnailHeight,
                               kAttributeThumbnailWidth) != kResultDone) {
        return kResultOutOfMemory;
    }
    if (preview == nullptr) {
        preview = static_cast<BYTE*>(PoolAllocZeroed(kPreviewBytes));
        if (preview == nullptr) {
            return kResultOutOfMemory;
        }
    }
    if (!thumbnailLoaded) {
        // Also answers kResultDone when the picture could not be loaded, so thumbnailLoaded is
        // tested again before each use below.
        const ComponentResult r = LoadThumbnail();
        if (r != kResultDone) {
            return r;
        }
    }
    CResampler luma;
    CResampler chroma;
    if (snapshot == nullptr || snapshot->planeY == nullptr) {
        const BYTE* picture = store != nullptr ? store->GetDefaultImage(kSlotAttribute) : nullptr;
        if (picture == nullptr) {
            return kResultNothingDone;
        }
        // One copy fills three planes, which requires them to lie back to back from planeY.
        // Working on a copy keeps the tint out of the store's picture.
        std::memcpy(large.planeY, picture, kDefaultImageBytes);  // Y, V, U as the picture's block
        if (thumbnailLoaded) {
            ApplyAttribute(large, thumbnail);
        }
        // In 4:4:4 the three planes have the same size, so one configuration serves them all.
        luma.Configure(kAttributeThumbnailWidth, kAttributeThumbnailHeight, kPreviewWidth, kPreviewHeight,
                       0.5);
        luma.Run(large.planeY, small.planeY, large.stride, small.stride);
        luma.Run(large.planeV, small.planeV, large.stride, small.stride);
        luma.Run(large.planeU, small.planeU, large.stride, small.stride);
    } else {
        if (CImageBuffer::Assign(&large, snapshot) != kResultDone) {
            return kResultNothingDone;
        }
        if (thumbnailLoaded) {
            ApplyAttribute(large, thumbnail);
        }
        const int32_t cw = ChromaWidthDivisor(large.pixelType);
        const int32_t ch = ChromaHeightDivisor(large.pixelType);
        // The source size comes from the constants and not from the snapshot, so the snapshot has
        // to be 128 x 96.
        luma.Configure(kAttributeThumbnailWidth, kAttributeThumbnailHeight, kPreviewWidth, kPreviewHeight,
                       0.5);
        // With 4:2:0 the chroma source is 64 x 48; it is brought to the full preview size because
        // small is 4:4:4.
        chroma.Configure(kAttributeThumbnailWidth / cw, kAttributeThumbnailHeight / ch, kPreviewWidth,
                         kPreviewHeight, 0.5);
        luma.Run(large.planeY, small.planeY, large.stride, small.stride);
        chroma.Run(large.planeV, small.planeV, large.stride / cw, small.stride);
        chroma.Run(large.planeU, small.planeU, large.stride / cw, small.stride);
    }
    CColorConverter converter;
    // Only planeY is passed: the converter finds the other planes behind it.
    converter.PlanarToPacked(kPreviewWidth, kPreviewHeight, 24, small.planeY, preview);
    return kResultDone;
}

}  // namespace driver::effects
