// Still pictures, clips, the record clock and the zoom and pan sliders through the element's commands.
#include "app/shell/camera/still_capture.h"

#include <vector>

#include "app/shell/util/file_helpers.h"
#include "capture/pix_capture.h"
#include "platform/qwikit/qwikit.h"

namespace hubvane {

using enum capture::VcapCommand;

using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

namespace {

// Drives a capture element through SendCommand to take stills, record clips and move zoom and pan.
// Each command goes through send, which gives 0 for a null element, so results come back through
// pointers to locals that the callers preset to 0. A still is armed first, then the stream size is
// chosen, then the element is started, and the saved file is resampled on disk last. The slider
// functions convert between camera values and slider positions with the shared arithmetic helpers.
PixValue send(PixObj element, capture::VcapCommand command, PixValue p1, PixValue p2) {
    return element ? capture::SendCommand(element, command, p1, p2) : 0;
}

template <typename T>
PixValue ptr(T* p) {
    return reinterpret_cast<PixValue>(p);
}

// Tries the wanted size as it is and falls back to ChooseStreamSize over the camera's list only
// when the element does not take it.
void chooseStreamSize(PixObj element, int W, int H, DWORD wanted) {
    int count = 0;
    send(element, VCAP_GET_SIZES, ptr(&count), 0);
    std::vector<SizePair> sizes;
    // The first call only asked for the count. A count outside 1 to 4095 leaves the list empty, so
    // there is no fallback.
    if (count > 0 && count < 4096) {
        sizes.resize(static_cast<size_t>(count));
        send(element, VCAP_GET_SIZES, ptr(&count), ptr(sizes.data()));
    }
    int taken = 0;
    send(element, VCAP_SET_STREAM_SIZE, static_cast<PixValue>(wanted), ptr(&taken));
    if (taken || sizes.empty()) return;
    const int pick = ChooseStreamSize(sizes, W, H);
    if (pick < 0) return;
    // Width goes in the low word and height in the high word: 640 x 480 becomes 0x01E00280.
    const DWORD packed = static_cast<DWORD>(sizes[static_cast<size_t>(pick)].width & 0xFFFF) |
                         static_cast<DWORD>(sizes[static_cast<size_t>(pick)].height & 0xFFFF) << 16;
    send(element, VCAP_SET_STREAM_SIZE, static_cast<PixValue>(packed), ptr(&taken));
}

// Rewrites the file in place as a JPEG. A file that cannot be opened or resampled stays as the
// element saved it.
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
    // If the crop or stretch gives nothing, the picture resampled to width W is saved instead. c
    // may be the same handle as r, so it is deleted separately only when it differs.
    QkSaveFile(c ? c : r, wpath, platform::qwikit::QK_FILE_JPEG, 0);
    if (c && c != r) QkImageDelete(c);
    QkImageDelete(r);
}

}  // namespace

std::u16string TakeStillPicture(PixObj element, const std::u16string& path, DWORD wanted) {
    if (!element || path.empty()) return {};
    // A wanted value of 0 gives 0 x 0, which skips both the stream size and the resize.
    const int W = static_cast<int>(wanted & 0xFFFF), H = static_cast<int>(wanted >> 16);
    send(element, VCAP_CAPTURE_STILL, 4, ptr(path.c_str()));
    if (W > 0 && H > 0) chooseStreamSize(element, W, H, wanted);
    int ok = 0;
    send(element, VCAP_START, ptr(&ok), 0);
    if (!ok || !IsReadableFile(path.c_str())) return {};
    if (W > 0 && H > 0) resizeSaved(path, W, H);
    return path;
}

int StartClip(PixObj element, const std::u16string& path, int captureAudio) {
    if (!element || path.empty()) return 0;
    send(element, VCAP_SET_MIN_FREE_DISK_MB, 300, 0);
    send(element, VCAP_RECORD_TO_FILE, 5, ptr(path.c_str()));
    // Must come before VCAP_START, so that the clip starts without an audio device.
    if (!captureAudio) send(element, VCAP_SELECT_AUDIO_DEVICE, 0, 0);
    int ok = 0;
    send(element, VCAP_START, ptr(&ok), 0);
    return ok ? 1 : 0;
}

void StopClip(PixObj element) {
    send(element, VCAP_STOP, 0, 0);
}

int ReadZoomSlider(PixObj element, float& zoomMin, float& zoomMax, SliderSetup& slider) {
    zoomMin = zoomMax = 0;
    float range[2] = {0, 0};
    int status = 0;
    send(element, VCAP_GET_ZOOM_RANGE, ptr(range), ptr(&status));
    if (!status) return 0;
    zoomMin = range[0];
    zoomMax = range[1];
    float value = 0;
    // Cleared again so that the success of the range query cannot pass for success of the value
    // query. If only the value fails, zoomMin and zoomMax are already filled but slider is
    // untouched.
    status = 0;
    send(element, VCAP_GET_ZOOM, ptr(&value), ptr(&status));
    if (!status) return 0;
    slider = ZoomSlider(zoomMin, zoomMax, value);
    return 1;
}

float SetZoomFromSlider(PixObj element, int position, float zoomMin, float zoomMax) {
    float value = ZoomFromSlider(position, zoomMin, zoomMax);
    int status = 0;
    send(element, VCAP_SET_ZOOM, ptr(&value), ptr(&status));
    return value;
}

PanSliders ReadPanSliders(PixObj element) {
    // The range holds minimum and maximum for x, then for y. Zeros left by a null element make
    // both sliders hidden.
    float range[4] = {0, 0, 0, 0}, pos[2] = {0, 0};
    int status = 0;
    send(element, VCAP_GET_PAN_RANGE, ptr(range), ptr(&status));
    send(element, VCAP_GET_PAN, ptr(pos), ptr(&status));
    PanSliders s{};
    s.showX = range[0] != 0;
    s.showY = range[2] != 0;
    s.x = PanSlider(range[0], range[1], pos[0]);
    s.y = PanSlider(range[2], range[3], pos[1]);
    return s;
}

void SetPanFromSlider(PixObj element, bool vertical, int position) {
    float pos[2] = {0, 0};
    int status = 0;
    // VCAP_SET_PAN takes both coordinates, so the current pair is read first and only one of them
    // is replaced.
    send(element, VCAP_GET_PAN, ptr(pos), ptr(&status));
    pos[vertical ? 1 : 0] = PanFromSlider(position);
    send(element, VCAP_SET_PAN, ptr(pos), ptr(&status));
}

}  // namespace hubvane
