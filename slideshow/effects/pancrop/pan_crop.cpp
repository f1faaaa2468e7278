// The pan/crop renderer: easing, the interpolated window, clamping to the picture, and the straight
// (resampled or blitted) and turning paths.
#include "slideshow/effects/pancrop/pan_crop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/debug.h"
#include "platform/win32/strings.h"
#include "slideshow/effects/pancrop/resample_buffer.h"
#include "slideshow/effects/surface_helpers.h"

using platform::win32::MulDiv;

namespace slidora {

namespace {

// Shows a moving, zooming and optionally turning window of one picture, scaled to the output.
// RenderPanCrop makes the output fit the target, fills it with the background colour and calls
// drawWindow, which eases the time and interpolates between the begin and end rectangles. With
// both angles zero the window is clamped to the picture and resampled or blitted; otherwise it is
// turned into a temporary surface that is stretched over the output. Cases that cannot be drawn
// return true and leave the plain fill. Timing counters and the previous step's time are shared by
// all calls.
constexpr double kLimit = 1073741824.0;  // 2^30: windows beyond it are not drawn
constexpr double kPi = 3.14159265;

bool finiteAndSmall(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v) || std::fabs(v) > kLimit) return false;
    return true;
}

bool hasArea(const RECT& r) {
    return r.right > r.left && r.bottom > r.top;
}

// First and last output column (or row) covered by the picture, and the adjusted window edges.
struct Span {
    // The range is half open: last is one past the final column, so last - first is the count.
    int64_t first = 0, last = 0;
    double low = 0, high = 0;
};

// Maps the picture's edges to output positions. With low = -100, high = 700, 400 output columns
// and a source of 600, the picture covers columns 50 to 349. Needs span above 0.
Span clampAxis(double low, double high, double span, int64_t outSize, double sourceSize, bool resampled) {
    Span s{0, outSize, low, high};
    if (high > sourceSize) {
        // The 1e-8 keeps a whole number that came out a hair too small from being truncated to the
        // one below.
        s.last = static_cast<int64_t>(std::trunc((sourceSize - low) * outSize / span + 1e-8));
        if (resampled) {
            // Resampling takes in one more column at each cut edge, to include a partly covered
            // one: the example becomes 49 to 350, with low = -2.
            if (s.last < outSize) ++s.last;
        } else {
            // For a blit the source edge is recomputed from the whole column; if rounding puts it
            // beyond the picture, one column is given up so the rectangle stays inside.
            s.high = s.last * span / outSize + low;
            if (s.high > sourceSize) {
                --s.last;
                s.high = s.last * span / outSize + low;
            }
        }
    }
    if (low < 0) {
        int64_t k = static_cast<int64_t>(std::trunc(-low * outSize / span + 1e-8));
        if (resampled) {
            if (k > 0) --k;
            s.low = k * span / outSize + low;
        } else {
            const double l = k * span / outSize + low;
            if (l < 0) {
                // Same care at the low edge: a start still below 0 moves one column inward.
                ++k;
                s.low = k * span / outSize + low;
            } else {
                s.low = l;
            }
        }
        s.first = k;
    }
    s.last = std::min(s.last, outSize);
    s.first = std::max<int64_t>(s.first, 0);
    return s;
}

}  // namespace

// Remaps time with cubes, so positions computed from it speed up or slow down. At 500 of 1000,
// slow in gives 125 and slow out 875.
DWORD PanCropEasedElapsed(DWORD elapsed, DWORD total, bool slowIn, bool slowOut) {
    if (total == 0) return elapsed;
    const double t = total, p = elapsed / t;
    if (slowIn && slowOut) {
        const DWORD h = total >> 1;
        if (h == 0) return elapsed;
        // With both, each half has its own cube: 250 of 1000 gives 0.125 * 500 = 62, and 750 gives
        // 1.875 * 500 = 937.
        if (elapsed <= h) return static_cast<DWORD>(std::trunc(std::pow(elapsed / double(h), 3.0) * h));
        const double x = (elapsed - double(h)) / h;
        return static_cast<DWORD>(std::clamp(std::trunc((2 - std::pow(1 - x, 3.0)) * h), 0.0, 4294967295.0));
    }
    if (slowIn) return static_cast<DWORD>(std::clamp(std::trunc(std::pow(p, 3.0) * t), 0.0, 4294967295.0));
    if (slowOut)
        return static_cast<DWORD>(std::clamp(std::trunc((1 - std::pow(1 - p, 3.0)) * t), 0.0, 4294967295.0));
    return elapsed;
}

// Pixel (x, y) of the destination stands for source point (left + x, top + y), turned about (cx,
// cy) in source coordinates. Points outside the source are left alone, so the caller fills the
// destination first.
void RotateIntoSurface(IDirectDrawSurface** destination, IDirectDrawSurface* source, const RECT* window,
                       int cx, int cy, double angle) {
    if (!destination || !*destination || !source || !window) return;
    DWORD sw = 0, sh = 0, bits = 0, dw = 0, dh = 0, dbits = 0;
    GetSurfaceInfo(source, &sw, &sh, &bits);
    GetSurfaceInfo(*destination, &dw, &dh, &dbits);
    // Pixels are copied byte for byte, so both surfaces must share a depth of 24 or 32 bits;
    // otherwise nothing is drawn.
    if ((bits != 24 && bits != 32) || dbits != bits) return;
    const int64_t w = static_cast<int64_t>(window->right) - window->left;
    const int64_t h = static_cast<int64_t>(window->bottom) - window->top;
    // The window is written from the destination's origin, so it must fit inside it.
    if (w <= 0 || h <= 0 || w > dw || h > dh) return;
    DDSURFACEDESC out, in;
    if (!LockSurface(*destination, &out)) return;
    if (!LockSurface(source, &in)) {
        // Gives back the first lock when the second fails.
        UnlockSurface(*destination);
        return;
    }
    const double s = std::sin(angle), c = std::cos(angle);
    const int bpp = static_cast<int>(bits / 8);
    // Stops one short, as does the column loop, so the window's last row and column keep the fill.
    for (int64_t y = 0; y + 1 < h; ++y) {
        uint8_t* row = static_cast<uint8_t*>(out.lpSurface) + y * out.lPitch;
        const double dy = static_cast<double>(window->top) + y - cy;
        for (int64_t x = 0; x + 1 < w; ++x) {
            const double dx = static_cast<double>(window->left) + x - cx;
            const double u = cx + std::trunc(dx * c - dy * s + 0.5),
                         v = cy + std::trunc(dx * s + dy * c + 0.5);
            // Compared as doubles before the casts, since a far-off point might not fit an
            // integer.
            if (u >= 0 && u < sw && v >= 0 && v < sh)
                std::memcpy(row + x * bpp,
                            static_cast<const uint8_t*>(in.lpSurface) +
                                static_cast<ptrdiff_t>(v) * in.lPitch + static_cast<ptrdiff_t>(u) * bpp,
                            static_cast<size_t>(bpp));
        }
    }
    UnlockSurface(source);
    UnlockSurface(*destination);
}

namespace {

// Atomic, so tracing can be switched from another thread while a step renders.
std::atomic<bool> traceOn{false};
std::atomic<int64_t> previousStep{0};  // steady-clock microseconds of the last step's start, 0 before any

int64_t micros() {
    // The steady clock never runs backwards, so the differences taken from it are not negative.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The step after the background fill (at `filled`).
bool drawWindow(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface** output,
                DWORD elapsed, DWORD W, DWORD H, DWORD sw, DWORD sh, DWORD depth);

}  // namespace

PanCropCounters& PanCropStats() {
    // Created on the first call and shared by all callers for the rest of the program.
    static PanCropCounters counters;
    return counters;
}

void SetPanCropTrace(bool on) {
    traceOn = on;
}

bool RenderPanCrop(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                   IDirectDrawSurface** output, DWORD elapsed) {
    const int64_t start = micros();
    // Swapped before the checks, so a rejected step also counts as the previous one when the rate
    // is worked out.
    const int64_t before = previousStep.exchange(start);
    if (!first || !output) return false;
    DWORD sw = 0, sh = 0, depth = 0;
    GetSurfaceInfo(first, &sw, &sh, &depth);
    // Subtracted in 64 bits, as two extreme LONG edges would overflow.
    const int64_t width = static_cast<int64_t>(desc.rcTarget.right) - desc.rcTarget.left;
    const int64_t height = static_cast<int64_t>(desc.rcTarget.bottom) - desc.rcTarget.top;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    const DWORD W = static_cast<DWORD>(width), H = static_cast<DWORD>(height);

    DWORD ow = 0, oh = 0, od = 0;
    if (*output) GetSurfaceInfo(*output, &ow, &oh, &od);
    // A fitting output is reused. Otherwise it is replaced through the caller's pointer, so old
    // copies of that pointer must not be used afterwards.
    if (!*output || ow != W || oh != H || od != depth) {
        if (*output) ReleaseSurface(output);
        if (!CreateOffscreenSurface(output, W, H, depth)) return false;
    }
    FillSurfaceColor(*output, W, H, depth, desc.crFill);
    const int64_t filled = micros();
    const bool drawn = drawWindow(desc, first, output, elapsed, W, H, sw, sh, depth);
    const int64_t done = micros();
    PanCropCounters& c = PanCropStats();
    // Counted whether or not drawWindow succeeded.
    ++c.steps;
    c.fillMicros += static_cast<uint64_t>(filled - start);
    c.panMicros += static_cast<uint64_t>(done - filled);
    if (traceOn) {
        char line[160];
        std::snprintf(line, sizeof line, "pan/crop: fill time %lld us, fps %.1f, pan time %lld us\n",
                      static_cast<long long>(filled - start),
                      before && start > before ? 1e6 / double(start - before) : 0.0,
                      static_cast<long long>(done - filled));
        platform::win32::OutputDebugStringA(line);
    }
    return drawn;
}

namespace {

bool drawWindow(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface** output,
                DWORD elapsed, DWORD W, DWORD H, DWORD sw, DWORD sh, DWORD depth) {
    // True means the step is complete with only the background showing.
    if (!desc.effect.pParam || desc.dwTotal == 0 || sw == 0 || sh == 0) return true;
    SLIDESHOW::PanCropParams block;
    // Copied into a local so that the parameter block needs no particular alignment.
    std::memcpy(&block, desc.effect.pParam, sizeof block);
    if (!hasArea(block.rtBegin) || !hasArea(block.rtEnd)) return true;
    const DWORD total = desc.dwTotal;
    // A total of 1 has no half for the double ease to work with.
    if (total == 1 && block.bSlowIn && block.bSlowOut) return true;
    const DWORD e = PanCropEasedElapsed(std::min(elapsed, total), total, block.bSlowIn, block.bSlowOut);
    const double p = e / static_cast<double>(total);

    const RECT& b = block.rtBegin;
    const RECT& en = block.rtEnd;
    const double Wd = W, Hd = H;
    // The zoom is interpolated, not the window's width. For an 800-wide output, going from width
    // 800 to 400 passes zoom 1.5 halfway, a window of 533 and not 600.
    const double zx = Wd / (double(b.right) - b.left) +
                      (Wd / (double(en.right) - en.left) - Wd / (double(b.right) - b.left)) * p;
    const double zy = Hd / (double(b.bottom) - b.top) +
                      (Hd / (double(en.bottom) - en.top) - Hd / (double(b.bottom) - b.top)) * p;
    const double stepX = 1 / zx, stepY = 1 / zy;
    const double cx = (double(b.left) + b.right) * 0.5 +
                      ((double(en.left) + en.right) * 0.5 - (double(b.left) + b.right) * 0.5) * p;
    const double cy = (double(b.top) + b.bottom) * 0.5 +
                      ((double(en.top) + en.bottom) * 0.5 - (double(b.top) + b.bottom) * 0.5) * p;
    // The window's size in source pixels, rebuilt from the zoom and placed around the interpolated
    // centre.
    const double A = Wd * stepX, V = Hd * stepY;
    double left = cx - A / 2, right = cx + A / 2, top = cy - V / 2, bottom = cy + V / 2;
    // Extreme rectangles could overflow the integer conversions further on, so they leave the
    // fill.
    if (!finiteAndSmall({zx, zy, stepX, stepY, cx, cy, A, V, left, right, top, bottom}) || A <= 0 || V <= 0)
        return true;

    if (block.lBeginAngle == 0 && block.lEndAngle == 0) {
        const bool resampled = depth == 24 || depth == 32;
        const Span xs = clampAxis(left, right, A, W, sw, resampled);
        const Span ys = clampAxis(top, bottom, V, H, sh, resampled);
        // The window lies wholly off the picture, so nothing is left to copy.
        if (xs.first >= xs.last || ys.first >= ys.last) return true;
        left = xs.low, right = xs.high, top = ys.low, bottom = ys.high;
        if (!resampled) {
            // The same small allowance as in clampAxis, so that 599.999999999 becomes 600.
            auto edge = [](double v) { return static_cast<LONG>(std::trunc(v + 1e-8)); };
            BltSurface(*output,
                       RECT{static_cast<LONG>(xs.first), static_cast<LONG>(ys.first),
                            static_cast<LONG>(xs.last), static_cast<LONG>(ys.last)},
                       first, RECT{edge(left), edge(top), edge(right), edge(bottom)});
            return true;
        }
        DDSURFACEDESC out, in;
        if (!LockSurface(*output, &out)) return false;
        if (!LockSurface(first, &in)) {
            UnlockSurface(*output);
            return false;
        }
        const uint32_t bpp = depth / 8;
        // Starts at the first covered pixel; left and top were adjusted to the source position of
        // that same pixel.
        uint8_t* destination = static_cast<uint8_t*>(out.lpSurface) + ys.first * out.lPitch + xs.first * bpp;
        ResampleBuffer(destination, static_cast<uint32_t>(xs.last - xs.first),
                       static_cast<uint32_t>(ys.last - ys.first), out.lPitch, bpp,
                       static_cast<const uint8_t*>(in.lpSurface), sw, sh, in.lPitch, bpp, left, stepX, top,
                       stepY, 1);
        UnlockSurface(first);
        UnlockSurface(*output);
        return true;
    }

    // Turning: the window in integers, turned into a work surface stretched over the output.
    const int t = static_cast<int>(std::min<DWORD>(total, INT32_MAX)),
              ei = static_cast<int>(std::min<DWORD>(e, INT32_MAX));
    // In 64 bits, rectangles within +-2^30 (MulDiv's rounding: half away from zero).
    auto within = [](const RECT& r) {
        return std::fabs(double(r.left)) <= kLimit && std::fabs(double(r.top)) <= kLimit &&
               std::fabs(double(r.right)) <= kLimit && std::fabs(double(r.bottom)) <= kLimit;
    };
    // With edges within 2^30, a difference is at most 2^31, and times ei it still fits 64 bits.
    if (!within(b) || !within(en)) return true;
    auto mulDiv = [](int64_t number, int64_t numerator, int64_t denominator) {
        const int64_t product = number * numerator;
        int64_t q = product / denominator;
        const int64_t r = product % denominator;
        // Rounds halves away from zero: -5 / 2 has quotient -2 and remainder -1, and becomes -3.
        // The denominator must be positive, which t is.
        if (2 * (r < 0 ? -r : r) >= denominator) q += product < 0 ? -1 : 1;
        return q;
    };
    // Here the edges themselves move linearly, unlike the straight path, which interpolates the
    // zoom.
    auto along = [&](int64_t from, int64_t to) { return from + mulDiv(ei, to - from, t); };
    const int64_t wl = along(b.left, en.left), wt = along(b.top, en.top), wr = along(b.right, en.right),
                  wb = along(b.bottom, en.bottom);
    const RECT window{static_cast<LONG>(wl), static_cast<LONG>(wt), static_cast<LONG>(wr),
                      static_cast<LONG>(wb)};
    const int64_t w = wr - wl, h = wb - wt;
    // Limits the temporary surface to 32768 on a side and 2^26 pixels, such as 8192 by 8192.
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768 || w * h > (int64_t{1} << 26)) return true;
    const int64_t bx = (int64_t{b.left} + b.right) / 2, ex = (int64_t{en.left} + en.right) / 2;
    const int64_t by = (int64_t{b.top} + b.bottom) / 2, ey = (int64_t{en.top} + en.bottom) / 2;
    const int rx = static_cast<int>(bx + mulDiv(ex - bx, ei, t)),
              ry = static_cast<int>(by + mulDiv(ey - by, ei, t));
    // The angles are in tenths of a degree: from 0 to 900, halfway through, gives 45 degrees in
    // radians.
    const double angle =
        ((block.lEndAngle * 0.1 - block.lBeginAngle * 0.1) * e / total + block.lBeginAngle * 0.1) *
        (kPi / 180);
    if (!std::isfinite(angle)) return true;
    IDirectDrawSurface* work = CreateSurfaceWithDirectDraw(GetEffectDirectDraw(), static_cast<DWORD>(w),
                                                           static_cast<DWORD>(h), depth);
    if (!work) return false;
    // Turned corners that fall outside the picture show this colour after the stretch.
    FillSurfaceColor(work, static_cast<DWORD>(w), static_cast<DWORD>(h), depth, desc.crFill);
    RotateIntoSurface(&work, first, &window, rx, ry, angle);
    BltSurface(*output, RECT{0, 0, static_cast<LONG>(W), static_cast<LONG>(H)}, work,
               RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)});
    // The work surface lives for one step; each exit after its creation must release it.
    work->Release();
    return true;
}

}  // namespace

}  // namespace slidora
