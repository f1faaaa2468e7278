// Effects module: the zoom window (manual, face-following, history average), the split screen and its
// marks.
#include <algorithm>
#include <cstring>

#include "driver/effects/module_badges.h"
#include "driver/effects/webcam_module.h"
#include "driver/effects/webcam_module_detail.h"
#include "driver/effects/zoom_scaler.h"
#include "platform/base/trace.h"

namespace driver::core {

using namespace module_detail;

// Decides which part of the picture is zoomed, sends that window to the scaling components, and
// builds the split-screen picture with its marks. UpdateZoomWindow takes the window from the face
// tracker or the manual settings, records it in windowHistory, newest first, and passes it to
// PushZoomWindow, which sets output size, sharpening and kind for each component.
// AverageWindowHistory smooths only face-following windows. ComposeSplitScreen joins a plain and
// an enhanced half, and DrawSplitMarks adds the dividing bar and badge.
void CWebcamModule::AverageWindowHistory(const ZoomWindowHistory& history, ZoomWindowParams& window,
                                         int32_t rate) {
    int32_t n = history.count;
    if (rate > 0) {
        // Only the newest 2 * rate entries count: at rate 30, a history of 100 is cut to at most
        // 60.
        n = std::min(n, 2 * rate);
    }
    n = std::min(n, kWindowHistorySize);
    if (n <= 0) {
        window.zoom = 1.0f;
        window.centreX = 0.0f;
        window.centreY = 0.0f;
        return;
    }
    float sum = 0.0f;
    float zoomSum = 0.0f;
    float xSum = 0.0f;
    float ySum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        // Weights fall evenly from 8 for the newest entry: n = 4 gives 8, 6, 4, 2. The floor of
        // 0.1 matters only above 80 entries.
        const float w = std::max(static_cast<float>(n - i) * 8.0f / static_cast<float>(n), 0.1f);
        sum += w;
        zoomSum += w * history.entries[i].zoom;
        xSum += w * history.entries[i].centreX;
        ySum += w * history.entries[i].centreY;
    }
    sum = std::max(sum, 1.0f);
    window.zoom = zoomSum / sum;
    window.centreX = xSum / sum;
    window.centreY = ySum / sum;
}

ComponentResult CWebcamModule::UpdateZoomWindow() {
    ZoomWindowParams w = windowTemplate;
    const auto push = [this](const ZoomWindowParams& entry) {
        // The ranges overlap, hence memmove; the last entry falls off and slot 0 becomes free.
        std::memmove(&windowHistory.entries[1], &windowHistory.entries[0],
                     sizeof(ZoomWindowParams) * (kWindowHistorySize - 1));
        windowHistory.entries[0] = entry;
        windowHistory.count = std::min(windowHistory.count + 1, kWindowHistorySize);
    };
    if (FaceTrackingActive() && faceTracker != nullptr) {
        FaceRect face{};
        const ComponentResult r = faceTracker->GetProperty(kIdFaceDisplay, &face);
        if (r != kResultDone) {
            return r;
        }
        // The sums use 64 bits so that large tracker values cannot overflow past the bounds test.
        // A refusal leaves history and components unchanged.
        if (face.x < 0 || face.y < 0 || face.width <= 0 || face.height <= 0 ||
            static_cast<int64_t>(face.x) + face.width > width ||
            static_cast<int64_t>(face.y) + face.height > height) {
            return kResultBadArgument;
        }
        // The policy picks the window to ask for; the history average below smooths what it asks.
        const FollowTarget target = facePolicy.Next(face, width, height, frameRate,
                                                    std::min(windowHistory.count + 1, kWindowHistorySize));
        w.mode = 0;
        w.zoom = target.zoom;
        w.centreX = target.centreX;
        w.centreY = target.centreY;
        // The raw target is stored before averaging, so it counts with the full weight of 8 and
        // smoothed values never feed back into the history.
        push(w);
        AverageWindowHistory(windowHistory, w, frameRate);
        w.zoom = std::clamp(w.zoom, zoomDefaults.minZoom, zoomDefaults.maxZoom);
        platform::base::trace("zoom window: zoom %.4f centre %.3f %.3f", static_cast<double>(w.zoom),
                              static_cast<double>(w.centreX), static_cast<double>(w.centreY));
    } else {
        if (zoomActive.zoom > 1.0f) {
            w.zoom = zoomActive.zoom;
            w.centreX = zoomActive.panX;
            w.centreY = zoomActive.panY;
            w.mode = 0;
        }
        // Manual windows are sent unsmoothed but still recorded, so a later face-following average
        // can start from them.
        push(w);
    }
    return PushZoomWindow(w);
}

ComponentResult CWebcamModule::PushZoomWindow(ZoomWindowParams w) {
    w.outWidth = width;
    w.outHeight = height;
    w.centre = 0;
    w.code = 0;
    // With zoom off, old windows must not weigh on a later average; a zero count hides them
    // without clearing the entries.
    if (zoomActive.mode == 0 || !Has(kZoomFeature)) {
        windowHistory.count = 0;
        facePolicy.Reset();
    }
    if (faceTracker != nullptr && !FaceTrackingActive()) {
        faceTracker->Reset();
        facePolicy.Reset();
    }
    if (preScale > 0) {
        w.mode = 2;
        w.outWidth = requestedMode.width;
        w.outHeight = requestedMode.height;
    }
    ComponentResult result = kResultDone;
    if (Has(kEnhanceFeature) && enhancement.enabled != 0) {
        w.strength = sharpenStrength;
        if (enhancement.split > 0 && splitZoom != nullptr) {
            // The plain half keeps the same window, so both halves line up and differ only in
            // processing. A failure here does not stop the main zoom from being sent.
            ZoomWindowParams plain = w;
            plain.spacing = 0;
            plain.strength = 0;
            plain.kind = driver::effects::kZoomLinear;
            result = splitZoom->SetProperty(kIdZoomWindow, &plain);
        }
    } else {
        w.kind = driver::effects::kZoomLinear;
    }
    if (zoom != nullptr) {
        const ComponentResult r = zoom->SetProperty(kIdZoomWindow, &w);
        keep(result, r);
        if (r == kResultDone && Has(kBackgroundFeature) && backgroundZoom != nullptr) {
            // Sent only after the main zoom accepted its window, with the same geometry but no
            // sharpening.
            ZoomWindowParams mask = w;
            mask.spacing = 0;
            mask.strength = 0;
            mask.kind = driver::effects::kZoomLinear;
            keep(result, backgroundZoom->SetProperty(kIdZoomWindow, &mask));
            SplitRecord split{enhancement.split, enhancement.centre, 0};
            keep(result, backgroundZoom->SetProperty(kIdSplitRecord, &split));
        }
    }
    return result;
}

ComponentResult CWebcamModule::ComposeSplitScreen(const FrameList& input, CImageBuffer* destination,
                                                  const FrameList* current, CVideoComponent* pending) {
    if (destination == nullptr) {
        return kResultBadArgument;
    }
    ComponentResult r = kResultDone;
    const CImageBuffer* plain = input.images[0];
    // Both branches dereference current, so it must not be null when either runs. If neither runs,
    // enhancedHalf is used with the content it already has.
    if (ZoomNeeded() && zoom != nullptr && splitZoom != nullptr) {
        r = zoom->Process(*current, enhancedHalf);
        if (r == kResultDone) {
            r = splitZoom->Process(input, plainHalf);
        }
        plain = &plainHalf;
    } else if (pending != nullptr) {
        r = pending->Process(*current, enhancedHalf);
    }
    if (r != kResultDone) {
        return r;
    }
    const int32_t mode = enhancement.split == 1 ? 1 : 2;
    const int32_t extent = mode == 1 ? destination->width : destination->height;
    const int32_t half = extent / 2;
    // With centre set, both halves show the same middle part: an extent of 640 takes 160 to 479
    // from each picture. Otherwise the plain part starts at 0 and the enhanced one at 320, which
    // together make one continuous picture.
    const int32_t middle = extent / 4;
    CImageBuffer second = narrowed(*destination, mode, half);
    CImageBuffer enhancedPart = narrowed(enhancedHalf, mode, enhancement.centre != 0 ? middle : half);
    r = CImageBuffer::Assign(&second, &enhancedPart);
    if (r != kResultDone) {
        return r;
    }
    CImageBuffer first = narrowed(*destination, mode, 0);
    CImageBuffer plainPart = narrowed(*plain, mode, enhancement.centre != 0 ? middle : 0);
    return CImageBuffer::Assign(&first, &plainPart);
}

ComponentResult CWebcamModule::DrawSplitMarks(CImageBuffer* picture) {
    if (picture == nullptr) {
        return kResultBadArgument;
    }
    const int32_t w = picture->width;
    const int32_t h = picture->height;
    if (SplitScreen()) {
        if (enhancement.split == 1) {
            // The bar covers the last two columns of the first half, 318 and 319 at width 640; the
            // badge sits 8 samples inside the enhanced half.
            CImageBuffer::FillRect(picture, ImageRect{w / 2 - 2, 0, 2, h}, 0, 128, 128);
            badgeBlender.Blend(*picture, w / 2 + 8, 8);
        } else {
            CImageBuffer::FillRect(picture, ImageRect{0, h / 2 - 2, w, 2}, 0, 128, 128);
            badgeBlender.Blend(*picture, 8, h / 2 + 8);
        }
    } else if (Has(kEnhanceFeature) && enhancement.enabled != 0 && enhancement.badge != 0) {
        badgeBlender.Blend(*picture, 8, 8);
    }
    return kResultDone;
}

}  // namespace driver::core
