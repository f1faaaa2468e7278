/*
 * Takes still pictures and records clips by sending numbered commands to a capture element, and
 * turns its zoom and pan values into slider positions and back. Every command passes through one
 * helper, and results come back through pointers to the caller's variables, which start at 0 so
 * that an unanswered command reads as failure. For a still or a clip the target file is set first
 * and the start command goes last. A still is then checked on disk and, if a size was asked for,
 * resized in place. Nothing is kept between calls; the caller holds the element and the zoom
 * range.
 */
#include "app/shell/still_capture.h"

#include <vector>

#include "app/shell/util/file_helpers.h"
#include "capture/pix_capture.h"
#include "platform/qwikit/qwikit.h"

namespace hubvane {

using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

namespace {

// These values go to the element unchanged, so renumbering one would send it a different command.
enum : uint32_t {
    kStart = 4,
    kStop = 5,
    kCaptureStill = 6,
    kRecordToFile = 7,
    kGetZoomRange = 11,
    kGetZoom = 12,
    kSetZoom = 13,
    kGetPanRange = 14,
    kGetPan = 15,
    kSetPan = 16,
    kSetMinFreeDiskMb = 19,
    kSetStreamSize = 25,
    kGetSizes = 27,
    kSelectAudioDevice = 47,
};

// Without an element nothing is written through p1 or p2, so callers have to initialise what they
// point to.
PixValue send(PixObj element, uint32_t command, PixValue p1, PixValue p2) {
    return element ? platform::pixcore::Pix0Inter(element, capture::kCaptureGroup, command, p1, p2) : 0;
}

template <typename T>
PixValue ptr(T* p) {
    return reinterpret_cast<PixValue>(p);
}

// Tries the wanted size first and falls back to one from the element's own list when it is
// refused. If the list is empty or ChooseStreamSize finds nothing, the stream size stays as it is.
void chooseStreamSize(PixObj element, int W, int H, DWORD wanted) {
    int count = 0;
    send(element, kGetSizes, ptr(&count), 0);
    std::vector<SizePair> sizes;
    // The first call asks for the count alone. The limit keeps a senseless count from causing a
    // huge allocation.
    if (count > 0 && count < 4096) {
        sizes.resize(static_cast<size_t>(count));
        send(element, kGetSizes, ptr(&count), ptr(sizes.data()));
    }
    int taken = 0;
    send(element, kSetStreamSize, static_cast<PixValue>(wanted), ptr(&taken));
    if (taken || sizes.empty()) return;
    const int pick = ChooseStreamSize(sizes, W, H);
    if (pick < 0) return;
    // Width goes in the low half and height in the high half, as in wanted: 640 by 480 becomes
    // 0x01E00280.
    const DWORD packed = static_cast<DWORD>(sizes[static_cast<size_t>(pick)].width & 0xFFFF) |
                         static_cast<DWORD>(sizes[static_cast<size_t>(pick)].height & 0xFFFF) << 16;
    send(element, kSetStreamSize, static_cast<PixValue>(packed), ptr(&taken));
}

// Rewrites the file as JPEG in the wanted size. Each picture handle is deleted here; a failure
// before saving leaves the file as it was taken.
void resizeSaved(const std::u16string& path, int W, int H) {
    using namespace platform::qwikit;
    const auto* wpath = reinterpret_cast<LPCWSTR>(path.c_str());
    HGLOBAL picture = QkOpenFile(wpath, 0, nullptr);
    if (!picture) return;
    int w = 0, h = 0;
    QkDibGetSize(picture, &w, &h);
    const StillResize plan = PlanStillResize(w, h, W, H);
    if (plan.kind == StillResize::Keep) {
        QkImageDelete(picture);
        return;
    }
    HGLOBAL r = QkDibResampleHQ(picture, W, plan.resampledHeight);
    QkImageDelete(picture);
    if (!r) return;
    HGLOBAL c = r;
    if (plan.kind == StillResize::Crop) c = QkDibCrop(r, 0, plan.cropTop, W, H);
    if (plan.kind == StillResize::Stretch) c = QkDibResampleHQ(r, W, H);
    // If the crop or stretch fails, the resampled picture is saved instead.
    QkSaveFile(c ? c : r, wpath, platform::qwikit::QK_FILE_JPEG, 0);
    // When no second step was needed c is the same handle as r, and deleting both would free it
    // twice.
    if (c && c != r) QkImageDelete(c);
    QkImageDelete(r);
}

}  // namespace

std::u16string TakeStillPicture(PixObj element, const std::u16string& path, DWORD wanted) {
    if (!element || path.empty()) return {};
    const int W = static_cast<int>(wanted & 0xFFFF), H = static_cast<int>(wanted >> 16);
    send(element, kCaptureStill, 4, ptr(path.c_str()));
    if (W > 0 && H > 0) chooseStreamSize(element, W, H, wanted);
    int ok = 0;
    send(element, kStart, ptr(&ok), 0);
    // The element's answer alone is not enough: the file has to be readable before its path is
    // returned.
    if (!ok || !IsReadableFile(path.c_str())) return {};
    if (W > 0 && H > 0) resizeSaved(path, W, H);
    return path;
}

int StartClip(PixObj element, const std::u16string& path, int captureAudio) {
    if (!element || path.empty()) return 0;
    send(element, kSetMinFreeDiskMb, 300, 0);
    send(element, kRecordToFile, 5, ptr(path.c_str()));
    // With audio wanted, the device already selected is left alone.
    if (!captureAudio) send(element, kSelectAudioDevice, 0, 0);
    int ok = 0;
    send(element, kStart, ptr(&ok), 0);
    return ok ? 1 : 0;
}

void StopClip(PixObj element) {
    send(element, kStop, 0, 0);
}

int ReadZoomSlider(PixObj element, float& zoomMin, float& zoomMax, SliderSetup& slider) {
    zoomMin = zoomMax = 0;
    float range[2] = {0, 0};
    int status = 0;
    send(element, kGetZoomRange, ptr(range), ptr(&status));
    if (!status) return 0;
    zoomMin = range[0];
    zoomMax = range[1];
    float value = 0;
    // Cleared again, so the success of the range query cannot pass for an answer to this one. On
    // failure here the range is already filled in, but slider is untouched.
    status = 0;
    send(element, kGetZoom, ptr(&value), ptr(&status));
    if (!status) return 0;
    slider = ZoomSlider(zoomMin, zoomMax, value);
    return 1;
}

// Returns the value that was asked for; whether the element took it is not reported.
float SetZoomFromSlider(PixObj element, int position, float zoomMin, float zoomMax) {
    float value = ZoomFromSlider(position, zoomMin, zoomMax);
    int status = 0;
    send(element, kSetZoom, ptr(&value), ptr(&status));
    return value;
}

PanSliders ReadPanSliders(PixObj element) {
    float range[4] = {0, 0, 0, 0}, pos[2] = {0, 0};
    int status = 0;
    send(element, kGetPanRange, ptr(range), ptr(&status));
    send(element, kGetPan, ptr(pos), ptr(&status));
    PanSliders s{};
    // The first two numbers belong to the horizontal axis and the last two to the vertical. An
    // axis whose first number is 0 gets no slider.
    s.showX = range[0] != 0;
    s.showY = range[2] != 0;
    s.x = PanSlider(range[0], range[1], pos[0]);
    s.y = PanSlider(range[2], range[3], pos[1]);
    return s;
}

void SetPanFromSlider(PixObj element, bool vertical, int position) {
    float pos[2] = {0, 0};
    int status = 0;
    // The set command takes both axes, so the current pair is read first; otherwise moving one
    // slider would send 0 for the other axis.
    send(element, kGetPan, ptr(pos), ptr(&status));
    pos[vertical ? 1 : 0] = PanFromSlider(position);
    send(element, kSetPan, ptr(pos), ptr(&status));
}

}  // namespace hubvane
