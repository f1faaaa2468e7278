// Left-button drags that scroll a view, zooming about a window point, and a rectangle scaled outward.
#include <algorithm>
#include <cmath>

#include "imaging/ops/geometry.h"
#include "platform/user/user.h"

namespace platform::user {
// Resolved in the program that shows the views; without it the pan step invalidates nothing.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) __attribute__((weak));
}  // namespace platform::user

namespace imaging::ops {
namespace {

// One drag at a time for the whole library.
struct PanState {
    // Both flags outlive a single message: a press sets dragging, the first move during the drag
    // sets moved, and the release clears both.
    int32_t dragging = 0, moved = 0;
    int32_t lastX = 0, lastY = 0;
} g_pan;

// T is deduced as the whole array for origin and zoom, so sizeof(value) passes 8 bytes there, not
// a pointer's size.
template <class T>
bool ViewGet(PixHandle view, int32_t id, T& value) {
    return pixGetViewProperty(view, id, &value, sizeof(value), nullptr) > 0;
}

// Division in C++ truncates toward zero, so a negative quotient with a remainder is lowered by
// one: -7 / 2 gives -3, and this returns -4. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Moves the origin against the pointer: with origin 100, a drag from x = 50 to x = 30 gives 120.
// An early return leaves the last point alone, so the next step covers the whole distance.
void PanStep(PixHandle view, int32_t x, int32_t y) {
    int32_t origin[2] = {}, zoom[2] = {};
    PixRect device{};
    uint32_t pictureWords[2] = {};
    if (!ViewGet(view, PIX_VIEW_ORIGIN, origin) || !ViewGet(view, PIX_VIEW_ZOOM, zoom) ||
        !ViewGet(view, PIX_VIEW_DEVICE_RECT, device))
        return;
    pixGetViewProperty(view, PIX_VIEW_PICTURE, pictureWords, sizeof(pictureWords), nullptr);
    int32_t pw = 0, ph = 0;
    // Without a picture the size stays 0, so the limits below are negative for any non-empty
    // device rectangle and the origin is kept.
    if (pictureWords[0]) {
        pixGetPictureProperty(pictureWords[0], PIX_PICTURE_WIDTH, &pw, sizeof(pw), nullptr);
        pixGetPictureProperty(pictureWords[0], PIX_PICTURE_HEIGHT, &ph, sizeof(ph), nullptr);
    }
    if (zoom[0] <= 0 || zoom[1] <= 0) return;
    int64_t nx = int64_t{origin[0]} + g_pan.lastX - x;
    int64_t ny = int64_t{origin[1]} + g_pan.lastY - y;
    // The furthest origin is the zoomed picture size less the window size: 1000 pixels at 3/2 in a
    // window 600 wide give 1500 - 600 = 900.
    const int64_t maxX = int64_t{pw} * zoom[0] / zoom[1] - (int64_t{device.right} - device.left);
    const int64_t maxY = int64_t{ph} * zoom[0] / zoom[1] - (int64_t{device.bottom} - device.top);
    // An axis keeps its old origin when the picture is smaller than the window or the step would
    // go below 0; a step past the far end stops at the limit.
    nx = (maxX < 0 || nx < 0) ? origin[0] : std::min(nx, maxX);
    ny = (maxY < 0 || ny < 0) ? origin[1] : std::min(ny, maxY);
    const int32_t moved[2] = {Saturate(nx), Saturate(ny)};
    pixSetViewProperty(view, PIX_VIEW_ORIGIN, moved, sizeof(moved), 0);
    g_pan.lastX = x;
    g_pan.lastY = y;
    uintptr_t target = 0;
    // The weak function's address is null when nothing defines it, so it must be tested before the
    // call.
    if (ViewGet(view, PIX_VIEW_TARGET, target) && target && platform::user::InvalidateRect)
        platform::user::InvalidateRect(reinterpret_cast<HWND>(target), nullptr, TRUE);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

// The result is 1 when a pan step was attempted, even if PanStep returned early.
int32_t pxtPanProc(PixHandle view, uint32_t message, uint32_t, uint32_t lParam) noexcept {
    const auto x = static_cast<int32_t>(lParam & 0xFFFF), y = static_cast<int32_t>(lParam >> 16);
    switch (message) {
        case 0x201:
            g_pan.dragging = 1;
            g_pan.lastX = x;
            g_pan.lastY = y;
            return 0;
        case 0x200:
            if (!g_pan.dragging) return 0;
            PanStep(view, x, y);
            g_pan.moved = 1;
            return 1;
        case 0x202: {
            // A press and release with no move between them leaves the view where it was.
            const bool step = g_pan.dragging && g_pan.moved;
            if (step) PanStep(view, x, y);
            g_pan.dragging = 0;
            g_pan.moved = 0;
            return step ? 1 : 0;
        }
        default:
            return 0;
    }
}

int32_t pxtZoomView(PixHandle view, const int32_t zoom[2], const int32_t anchor[2]) noexcept {
    if (!zoom || zoom[0] <= 0 || zoom[1] <= 0) return 0;
    int32_t origin[2] = {}, old[2] = {};
    if (!ViewGet(view, PIX_VIEW_ORIGIN, origin) || !ViewGet(view, PIX_VIEW_ZOOM, old)) return 0;
    if (old[0] == zoom[0] && old[1] == zoom[1]) return 1;
    if (old[0] <= 0 || old[1] <= 0) return 0;
    // These are inverse zooms. The picture point under the anchor stays put when (anchor + origin)
    // * e equals (anchor + new origin) * f. From 1/1 to 2/1 with anchor 100 and origin 50, the new
    // origin is (0.5 * 100 + 50) / 0.5 = 200.
    const double e = double(old[1]) / old[0], f = double(zoom[1]) / zoom[0];
    const int32_t next[2] = {zoom[0], zoom[1]};
    pixSetViewProperty(view, PIX_VIEW_ZOOM, next, sizeof(next), 0);
    if (anchor) {
        const double x = std::trunc(((e - f) * anchor[0] + e * origin[0]) / f);
        const double y = std::trunc(((e - f) * anchor[1] + e * origin[1]) / f);
        // Clamped while still double, because converting an out-of-range double to int32_t is
        // undefined.
        const int32_t moved[2] = {static_cast<int32_t>(std::clamp<double>(x, INT32_MIN, INT32_MAX)),
                                  static_cast<int32_t>(std::clamp<double>(y, INT32_MIN, INT32_MAX))};
        pixSetViewProperty(view, PIX_VIEW_ORIGIN, moved, sizeof(moved), 0);
    }
    return 1;
}

void pxtCalcResizeRect(PixRect* out, const PixRect* in, const int32_t ratioX[2],
                       const int32_t ratioY[2]) noexcept {
    if (!out) return;
    if (!in || !ratioX || !ratioY || ratioX[0] <= 0 || ratioX[1] <= 0 || ratioY[0] <= 0 || ratioY[1] <= 0) {
        *out = PixRect{0, 0, 0, 0};
        return;
    }
    // Left and top round down, right and bottom up, so the result covers the exact scaled area: at
    // 3/2, 1 .. 3 becomes 1 .. 5. All four edges are computed before out is written, so in and out
    // may be the same rectangle.
    const int64_t l = FloorDiv(int64_t{in->left} * ratioX[0], ratioX[1]);
    const int64_t t = FloorDiv(int64_t{in->top} * ratioY[0], ratioY[1]);
    const int64_t r = CeilDiv(int64_t{in->right} * ratioX[0], ratioX[1]);
    const int64_t b = CeilDiv(int64_t{in->bottom} * ratioY[0], ratioY[1]);
    if (!MakeRect(l, t, r, b, *out)) *out = PixRect{0, 0, 0, 0};
}
