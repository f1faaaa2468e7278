// Digital zoom: cuts the zoom window out of the newest frame and scales it to the output picture.
#include "driver/effects/digital_zoom.h"

#include <cmath>
#include <memory>

#include "driver/media/pool_alloc.h"

namespace driver::effects {

using namespace driver::core;

namespace {

// Windows of the 16:9 and 4:3 format codes for the sizes they change.
struct WindowRule {
    // The window used when formatCode equals code and the output size equals outWidth x outHeight.
    // Each such combination appears once in the table, so the order of the rows does not matter.
    int32_t code;
    int32_t outWidth, outHeight;
    int32_t width, height;
};

// Code 1 gives 4:3 windows, code 2 gives 5:4 and code 3 gives 16:9, each fitted into the output
// size. A code and size not listed here keep the full output as window.
constexpr WindowRule kWindowRules[] = {
    {1, 1280, 720, 960, 720},  {1, 1280, 1024, 1280, 960}, {2, 1280, 720, 900, 720},
    {2, 1280, 960, 1200, 960}, {2, 1024, 768, 960, 768},   {3, 1024, 768, 1024, 576},
    {3, 1280, 960, 1280, 720}, {3, 1280, 1024, 1280, 720},
};

// Zoom steps over which the sharpening loses 0.7 of its strength, that is 0.1 for each step of
// zoom above 1.
constexpr float kMaxSharpenZoom = 7.0f;

}  // namespace

CDigitalZoom::CDigitalZoom() = default;

CDigitalZoom::~CDigitalZoom() {
    scaler_.Release();
}

// The base class is given planar 4:2:0 in place of a luma-only format, and pixelType is put back
// afterwards so that the scaler and ScaleRegion still work on luma alone. A format the base
// refuses leaves the window as it was.
ComponentResult CDigitalZoom::SetFormat(const VideoFormat& format) {
    ComponentResult r;
    if (format.pixelType == PixelLuma) {
        VideoFormat planar = format;
        planar.pixelType = PixelPlanar420;
        r = CVideoComponent::SetFormat(planar);
        if (r == kResultDone) {
            pixelType = PixelLuma;
        }
    } else {
        r = CVideoComponent::SetFormat(format);
    }
    if (r != kResultDone) {
        return r;
    }
    // Without a zoom record yet this does nothing and reports success; the record's arrival then
    // builds the window. Reset runs whatever the window's result, which is returned last.
    const ComponentResult window = UpdateWindow();
    Reset();
    return window;
}

ComponentResult CDigitalZoom::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    switch (id) {
        case kIdZoomWindow: {
            // The negated comparison also catches a NaN zoom and isnormal refuses infinity, so an
            // accepted zoom is finite and at least 1. All checks come before params_ is written: a
            // refused record leaves the old settings in force.
            const auto& record = *static_cast<const ZoomWindowParams*>(data);
            // Pan values come from user mode: a non-finite centre is refused as a bad zoom is.
            if (!(record.zoom > 0.0f) || !std::isnormal(record.zoom) || record.zoom < 1.0f ||
                record.code < 0 || record.code > 4 || !std::isfinite(record.centreX) ||
                !std::isfinite(record.centreY)) {
                return kResultBadArgument;
            }
            params_ = record;
            configured = true;
            return UpdateWindow();
        }
        case kIdZoomSoft: {
            const uint8_t soft = *static_cast<const uint8_t*>(data);
            // The flag only enters the sharpening strength, so the scaler is rebuilt only when it
            // changes.
            if (soft != soft_) {
                soft_ = soft;
                UpdateWindow();
            }
            return kResultDone;
        }
        case kIdSplitRecordWide:
        case kIdSplitRecord:
        case kIdSplitRecordAlt: {
            // Split 0 draws one whole picture, 1 a left and a right half, 2 a top and a bottom
            // half. A nonzero centre makes both halves show the same middle part of the frame.
            const auto& record = *static_cast<const SplitRecord*>(data);
            if (record.split < 0 || record.split > 2) {
                return kResultBadArgument;
            }
            split_ = record.split;
            sameCentre_ = record.centre;
            return UpdateWindow();
        }
        default:
            return kResultNotHandled;
    }
}

// Derives window, offsets and scaler state from the format, the zoom record and the split. It
// waits until both format and record are there, which is what lets them arrive in either order.
// The scaler is set up as source, destination, geometry, sharpening, and the first refusal ends
// the sequence.
ComponentResult CDigitalZoom::UpdateWindow() {
    if (!formatSet || !configured) {
        return kResultDone;
    }
    windowWidth_ = params_.outWidth;
    windowHeight_ = params_.outHeight;
    for (const WindowRule& rule : kWindowRules) {
        if (rule.code == formatCode && rule.outWidth == params_.outWidth &&
            rule.outHeight == params_.outHeight) {
            windowWidth_ = rule.width;
            windowHeight_ = rule.height;
        }
    }
    offsetX_ = 0;
    offsetY_ = 0;
    // Centres the window in the output: 960 x 720 in 1280 x 720 gives offsets 160 and 0. Without
    // centring the offsets stay 0, as GetOutputFormat then reports the window itself as the
    // picture.
    if (params_.mode == 2 && params_.centre != 0) {
        offsetX_ = (params_.outWidth - windowWidth_) / 2;
        offsetY_ = (params_.outHeight - windowHeight_) / 2;
    }
    int32_t sourceWidth = width;
    int32_t sourceHeight = height;
    int32_t regionWidth = windowWidth_;
    int32_t regionHeight = windowHeight_;
    // The scaler handles one half at a time, so source and region are halved together.
    // windowWidth_ and windowHeight_ keep the full size, from which ScaleRegion places the second
    // half.
    if (split_ == 1) {
        sourceWidth /= 2;
        regionWidth /= 2;
    } else if (split_ == 2) {
        sourceHeight /= 2;
        regionHeight /= 2;
    }
    if (scaler_.PixelType() != PixelNone && scaler_.PixelType() != pixelType) {
        // A new pixel type starts a fresh scaler: the old chroma tables would not fit the new planes.
        std::destroy_at(&scaler_);
        std::construct_at(&scaler_);
    }
    // The stride is not halved with the source: the rows of a half still lie a full frame row
    // apart.
    ComponentResult r = scaler_.SetSource(sourceWidth, sourceHeight, stride, pixelType);
    if (r != kResultDone) {
        return r;
    }
    // Only mode 2 scales to the window; the other modes keep the source size.
    r = params_.mode == 2 ? scaler_.SetDestination(regionWidth, regionHeight, pixelType)
                          : scaler_.SetDestination(sourceWidth, sourceHeight, pixelType);
    if (r != kResultDone) {
        return r;
    }
    // Mode 1 ignores the record's kind, zoom and centre, but the sharpening below still applies to
    // it.
    r = params_.mode == 1 ? scaler_.SetGeometry(kZoomCopy, 1.0f, 0.0f, 0.0f)
                          : scaler_.SetGeometry(params_.kind, params_.zoom, params_.centreX, params_.centreY);
    if (r != kResultDone) {
        return r;
    }
    float strength = static_cast<float>(params_.strength);
    if (params_.strength > 0) {
        // Strength 10 at zoom 3 gives f = 0.8 and strength 8; with the soft flag f is about 0.44
        // and the strength about 4.4. The floor of 0.1 is reached at zoom 10, or at 9.2 with the
        // flag. A strength of 0 or less is passed on unchanged.
        double f = 1.0 - (params_.zoom - 1.0) * 0.7 / static_cast<double>(kMaxSharpenZoom);
        if (soft_ != 0) {
            f /= 1.8;
        }
        f = std::max(f, 0.1);
        strength = static_cast<float>(params_.strength * f);
    }
    return scaler_.SetSharpening(params_.spacing, strength);
}

ComponentResult CDigitalZoom::Process(const FrameList& frames, CImageBuffer& out) {
    const ComponentResult base = CVideoComponent::Process(frames, out);
    if (base != kResultDone) {
        return base;
    }
    ComponentResult r = kResultDone;
    if (split_ == 0) {
        const int32_t half = 0;
        r = ScaleRegion(frames, out, 0, 0, &half);
    } else {
        // The first half shows the frame plainly resized, the second with the user's settings.
        ZoomWindowParams saved = params_;
        // Mode, zoom, centre and output size stay the user's, so the halves differ only in filter
        // kind and sharpening.
        ZoomWindowParams plain = saved;
        plain.spacing = 0;
        plain.strength = 0;
        plain.kind = kZoomLinear;
        // Going through SetProperty rebuilds the scaler for these settings and overwrites params_,
        // hence the copy in saved.
        SetProperty(kIdZoomWindow, &plain);
        const int32_t first = 0;
        r = ScaleRegion(frames, out, 0, 0, &first);
        // Must come before the second half is drawn; it also leaves the user's record in place for
        // the next frame.
        SetProperty(kIdZoomWindow, &saved);
        const int32_t second = 1;
        const ComponentResult r2 = ScaleRegion(frames, out, 0, 0, &second);
        // The second half is drawn even when the first failed, and the first error is the one
        // returned.
        if (r == kResultDone) {
            r = r2;
        }
    }
    --outputsDue;
    return r;
}

ComponentResult CDigitalZoom::ScaleRegion(const FrameList& frames, CImageBuffer& out, int32_t, int32_t,
                                          const int32_t* halfIndex) {
    if (halfIndex == nullptr || (*halfIndex != 0 && *halfIndex != 1)) {
        return kResultBadArgument;
    }
    const CImageBuffer* in = frames.count > 0 ? frames.images[0] : nullptr;
    if (in == nullptr || in->planeY == nullptr || out.planeY == nullptr) {
        return kResultBadArgument;
    }
    // The scaler and the offsets below were set up for exactly this shape and type.
    if (in->width != width || in->height != height || in->stride != stride || in->pixelType != pixelType ||
        out.pixelType != pixelType) {
        return kResultInputMismatch;
    }
    const int32_t n = *halfIndex;
    int32_t sx = 0;
    int32_t sy = 0;
    int32_t ox = 0;
    int32_t oy = 0;
    if (split_ == 1) {
        // At width 1280 both halves start at column 320 with a shared centre, otherwise at 0 and
        // 640. In a 960 wide window the second half is written from column 480.
        sx = sameCentre_ != 0 ? width / 4 : (width / 2) * n;
        ox = (windowWidth_ / 2) * n;
    } else if (split_ == 2) {
        sy = sameCentre_ != 0 ? height / 4 : (height / 2) * n;
        oy = (windowHeight_ / 2) * n;
    }
    ox += offsetX_;
    oy += offsetY_;
    // The region must lie inside the output picture.
    if (ox < 0 || oy < 0 || static_cast<int64_t>(ox) + scaler_.DestinationWidth() > out.stride ||
        static_cast<int64_t>(oy) + scaler_.DestinationHeight() > out.height || out.stride < out.width) {
        return kResultOutputMismatch;
    }
    scaler_.ScalePlane(in->planeY + static_cast<ptrdiff_t>(sy) * in->stride + sx,
                       out.planeY + static_cast<ptrdiff_t>(oy) * out.stride + ox, out.stride, true);
    // A luma-only picture has no chroma planes to scale.
    if (pixelType == PixelLuma) {
        return kResultDone;
    }
    const int32_t cw = ChromaWidthDivisor(pixelType);
    const int32_t ch = ChromaHeightDivisor(pixelType);
    // Finds a chroma plane that has no pointer of its own by stepping over the planes before it in
    // the block.
    const auto chroma = [](const CImageBuffer& image, BYTE* plane, bool v) -> BYTE* {
        if (plane != nullptr || !image.singleBlock) {
            return plane;
        }
        // Planes of one block lie Y, V, U.
        BYTE* p = image.planeY + LumaPlaneBytes(image.height, image.stride, image.pixelType);
        return v ? p : p + ChromaPlaneBytes(image.height, image.stride, image.pixelType);
    };
    // The same position in chroma samples: in 4:2:0 with stride 1280, row 360 and column 320
    // become row 180 and column 160, at 180 * 640 + 160.
    const ptrdiff_t inOffset = static_cast<ptrdiff_t>(sy / ch) * (in->stride / cw) + sx / cw;
    const ptrdiff_t outOffset = static_cast<ptrdiff_t>(oy / ch) * (out.stride / cw) + ox / cw;
    BYTE* inV = chroma(*in, in->planeV, true);
    BYTE* inU = chroma(*in, in->planeU, false);
    BYTE* outV = chroma(out, out.planeV, true);
    BYTE* outU = chroma(out, out.planeU, false);
    scaler_.ScalePlane(inV + inOffset, outV + outOffset, out.stride, false);
    scaler_.ScalePlane(inU + inOffset, outU + outOffset, out.stride, false);
    return kResultDone;
}

ComponentResult CDigitalZoom::GetOutputFormat(VideoFormat& out) {
    const ComponentResult r = CVideoComponent::GetOutputFormat(out);
    if (r != kResultDone) {
        return r;
    }
    // With centring the picture has the full output size and the window lies inside it; without,
    // the picture is just the window, such as 960 x 720 for code 1 at 1280 x 720.
    if (params_.mode == 2 && params_.outWidth > 0 && params_.outHeight > 0) {
        if (params_.centre != 0) {
            out.width = out.stride = params_.outWidth;
            out.height = params_.outHeight;
        } else {
            out.width = out.stride = windowWidth_;
            out.height = windowHeight_;
        }
    }
    return kResultDone;
}

ComponentResult CDigitalZoom::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "Digital Zoom", "none", 1, 1);
}

CVideoComponent* CreateDigitalZoom(CFileStore*) {
    return PoolNew<CDigitalZoom>();
}

}  // namespace driver::effects
