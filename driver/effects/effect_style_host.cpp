// Effect style host: one style instance on the live video, a second one for the 64 x 48 preview.
#include "driver/effects/effect_style_host.h"

#include <cstring>

#include "driver/media/pool_alloc.h"

namespace driver::effects {

using namespace driver::core;

namespace {

// PreparePreview repeats the 128 x 96 size for its buffers and the resampler's input, so the two
// must change together.
constexpr VideoFormat kPreviewFormat{PixelPlanar444, 128, 96, 128, 30, 1, 0};

}  // namespace

// All four buffers are initialised here because the destructor releases them even if no preview
// was ever read.
CEffectStyleHost::CEffectStyleHost(CFileStore* fileStore) : store(fileStore) {
    CImageBuffer::Init(&source);
    CImageBuffer::Init(&styled);
    CImageBuffer::Init(&small);
    CImageBuffer::Init(&fallback);
}

CEffectStyleHost::~CEffectStyleHost() {
    CImageBuffer::Release(&source);
    CImageBuffer::Release(&styled);
    CImageBuffer::Release(&small);
    CImageBuffer::Release(&fallback);
    resampler.Release();
}

CVideoComponent* CreateEffectStyleHost(CFileStore* fileStore) {
    return PoolNew<CEffectStyleHost>(fileStore);
}

// Only the live instance follows the video format; the preview instance gets its fixed one in
// PreparePreview.
ComponentResult CEffectStyleHost::SetFormat(const VideoFormat& format) {
    return liveStyles.SetFormat(format);
}

ComponentResult CEffectStyleHost::SetProperty(uint32_t id, void* data) {
    if (id == kIdStyles) {
        // The live instance decides first: settings it refuses never reach the preview.
        const ComponentResult live = liveStyles.SetProperty(id, data);
        if (live != kResultDone) {
            return live;
        }
        return previewStyles.SetProperty(id, data);
    }
    if (id == kIdSnapshotPicture) {
        // Only the pointer is kept, so the picture must stay valid while it is set. Null brings
        // back the store's default picture.
        snapshot = static_cast<CImageBuffer*>(data);
        return kResultDone;
    }
    return kResultNothingDone;
}

ComponentResult CEffectStyleHost::Begin(const FrameList& list) {
    return liveStyles.Begin(list);
}

ComponentResult CEffectStyleHost::Process(const FrameList& list, CImageBuffer& out) {
    return liveStyles.Process(list, out);
}

ComponentResult CEffectStyleHost::GetProperty(uint32_t id, void* data) {
    return liveStyles.GetProperty(id, data);
}

ComponentResult CEffectStyleHost::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

// The caller's buffer must hold a whole LogoDataRecord, as the size argument is not looked at.
// ReadPreviewChunk gets Render and this object so that it can have the preview drawn.
ComponentResult CEffectStyleHost::GetData(uint32_t id, void* data, int32_t) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    if (id != kIdStylePreview) {
        return kResultNotHandled;
    }
    // previewReady stays false after a failure, so the next read tries again.
    if (!previewReady && PreparePreview() != kResultDone) {
        return kResultOutOfMemory;
    }
    return ReadPreviewChunk(*static_cast<LogoDataRecord*>(data), read, preview, PreviewRestart::OwnCounter,
                            Render, this);
}

ComponentResult CEffectStyleHost::Render(void* host) {
    return static_cast<CEffectStyleHost*>(host)->RenderPreview();
}

ComponentResult CEffectStyleHost::PreparePreview() {
    // The first failure makes ok false and skips the allocations after it. Configure's outcome is
    // judged by its work buffer.
    bool ok = previewStyles.SetFormat(kPreviewFormat) == kResultDone;
    ok = ok && converter.SelectStandard(0, false) == 0;
    resampler.Configure(128, 96, 64, 48, 0.5);
    ok = ok && resampler.work != nullptr;
    ok = ok && CImageBuffer::Allocate(&source, PixelPlanar444, 128, 96, 128) == kResultDone;
    ok = ok && CImageBuffer::Allocate(&styled, PixelPlanar444, 128, 96, 128) == kResultDone;
    ok = ok && CImageBuffer::Allocate(&small, PixelPlanar444, 64, 48, 64) == kResultDone;
    ok = ok && CImageBuffer::Allocate(&fallback, PixelPlanar444, 128, 96, 128) == kResultDone;
    previewReady = ok;
    return ok ? kResultDone : kResultOutOfMemory;
}

// Draws the preview in steps: picture into source, style into styled, half size into small, packed
// pixels into preview. An early return leaves the bytes of the previous preview in place.
ComponentResult CEffectStyleHost::RenderPreview() {
    ComponentResult r;
    if (snapshot != nullptr && snapshot->planeY != nullptr) {
        r = CImageBuffer::Assign(&source, snapshot);
    } else {
        // The default picture is copied in one go from planeY on, so fallback's three planes must
        // be contiguous; at 128 x 96 in 4:4:4 they take 3 * 12288 = 36864 bytes.
        const BYTE* picture = store != nullptr ? store->GetDefaultImage(kSlotStyles) : nullptr;
        if (picture == nullptr) {
            return kResultNothingDone;
        }
        // Stored as luma, V, U: the order of the picture's own block.
        std::memcpy(fallback.planeY, picture, kDefaultImageBytes);
        r = CImageBuffer::Assign(&source, &fallback);
    }
    if (r != kResultDone) {
        return kResultNothingDone;
    }
    frames.images[0] = &source;  // a list around our own picture: never freed
    frames.count = 1;
    frames.ownsPlanes = false;
    r = previewStyles.Begin(frames);
    if (r != kResultDone) {
        return r;
    }
    // Process works on a descriptor of its own; the result comes back into styled through
    // AssignChecked, which can still refuse it.
    CImageBuffer result = styled;
    r = previewStyles.Process(frames, result);
    if (r != kResultDone) {
        return r;
    }
    r = CImageBuffer::AssignChecked(&styled, &result);
    if (r != kResultDone) {
        return r;
    }
    // In 4:4:4 the chroma planes are as large as luma, so one resampler setup serves all three.
    resampler.Run(styled.planeY, small.planeY, styled.stride, small.stride);
    resampler.Run(styled.planeV, small.planeV, styled.stride, small.stride);
    resampler.Run(styled.planeU, small.planeU, styled.stride, small.stride);
    // Only the luma pointer is handed over, so the converter relies on small's chroma planes
    // following it in the same block.
    converter.PlanarToPacked(small.width, small.height, 24, small.planeY, preview);
    return kResultDone;
}

}  // namespace driver::effects
