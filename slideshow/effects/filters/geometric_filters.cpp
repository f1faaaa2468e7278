// Mirrors, lake, flips, turns, multiply and cube repeat.
#include "slideshow/effects/filters/geometric_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// Rearranges the pixels of one picture into mirrors, flips, turns, tiles, a box with walls and a
// rippled reflection. A Render method checks its surfaces through frameOf or LockedPictures and
// then draws into *output; the turns swap in a new surface instead, since width and height change
// places. columnsAlongRows is the quick path for column copies, and where it returns false the
// caller does the work with one-column blits. The lake alone keeps state between steps, in two
// static atomics, so its picture depends on the calls before it.
struct Frame {
    LONG w = 0, h = 0;
    DWORD bits = 0;
};

// W, H and depth of the first picture, or false when a picture is missing.
bool frameOf(IDirectDrawSurface* first, IDirectDrawSurface** output, Frame* f) {
    if (!first || !output || !*output) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    // Keeps the casts to LONG below from turning a huge size negative.
    if (w > INT32_MAX || h > INT32_MAX) return false;
    f->w = static_cast<LONG>(w);
    f->h = static_cast<LONG>(h);
    f->bits = bits;
    return true;
}

void blt(IDirectDrawSurface* to, RECT toRect, IDirectDrawSurface* from, RECT fromRect) {
    BltSurface(to, toRect, from, fromRect);
}

RECT rows(const Frame& f, LONG top, LONG bottom) {
    return RECT{0, top, f.w, bottom};
}
RECT columns(const Frame& f, LONG left, LONG right) {
    return RECT{left, 0, right, f.h};
}

// The quarter turns: output (x, y) of the new H x W picture <- first at source(x, y).
template <class Source>
bool turn(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface** output,
          Source source) {
    Frame f;
    // The loop below copies three bytes a pixel, which fits these two depths alone.
    if (!frameOf(first, output, &f) || (f.bits != 24 && f.bits != 32) || f.w == 0 || f.h == 0) return false;
    IDirectDrawSurface* turned = CreateSurfaceWithDirectDraw(GetEffectDirectDraw(), static_cast<DWORD>(f.h),
                                                             static_cast<DWORD>(f.w), f.bits);
    if (!turned) return false;
    // At 32 bits the loop leaves the fourth byte of a pixel untouched, so that byte stays as this
    // fill leaves it.
    FillSurfaceColor(turned, static_cast<DWORD>(f.h), static_cast<DWORD>(f.w), f.bits, desc.crFill);
    DDSURFACEDESC in, out;
    if (!LockSurface(first, &in)) {
        turned->Release();
        return false;
    }
    if (!LockSurface(turned, &out)) {
        UnlockSurface(first);
        turned->Release();
        return false;
    }
    const int bpp = static_cast<int>(f.bits / 8);
    // In tiles, so that the column-wise reads stay in the cache.
    constexpr LONG kTile = 32;
    // The new picture is f.h wide and f.w tall, so y runs to f.w and x to f.h. The std::min bounds
    // cut the last tile short when a side is no multiple of 32.
    for (LONG y0 = 0; y0 < f.w; y0 += kTile)
        for (LONG x0 = 0; x0 < f.h; x0 += kTile)
            for (LONG y = y0; y < std::min(y0 + kTile, f.w); ++y) {
                uint8_t* to =
                    static_cast<uint8_t*>(out.lpSurface) + static_cast<ptrdiff_t>(y) * out.lPitch + x0 * bpp;
                for (LONG x = x0; x < std::min(x0 + kTile, f.h); ++x, to += bpp) {
                    const auto [sx, sy] = source(x, y, f);
                    const uint8_t* from = static_cast<const uint8_t*>(in.lpSurface) +
                                          static_cast<ptrdiff_t>(sy) * in.lPitch + sx * bpp;
                    to[0] = from[0], to[1] = from[1], to[2] = from[2];
                }
            }
    UnlockSurface(turned);
    UnlockSurface(first);
    // The old output goes only now that the new picture is complete, so the failure returns above
    // leave the caller's surface in place. The caller then owns the new one.
    ReleaseSurface(output);
    *output = turned;
    return true;
}

// Output column to(x) of every row <- column x of first, whole pixels, for x in [0, columns): what one
// one-column blit a column gives, walked along the rows (a column walk defeats the cache at 32 bits).
// False when the pictures are not alike; the caller then blits.
template <class To>
bool columnsAlongRows(IDirectDrawSurface* first, IDirectDrawSurface* output, LONG columns, To to) {
    // Within one surface a copy could overwrite a column that is still to be read.
    if (first == output) return false;
    LockedPictures p({first, output});
    if (!p.ok()) return false;
    const int bpp = p.bytesPerPixel();
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t* in = p.row(0, y);
        uint8_t* out = p.row(1, y);
        for (LONG x = 0; x < columns; ++x)
            std::memcpy(out + to(x) * bpp, in + x * bpp, static_cast<size_t>(bpp));
    }
    return true;
}

}  // namespace

std::atomic<int> CFilterLake::phase_{0};
std::atomic<int> CFilterLake::lastIntensity_{0};

bool CFilterTableMirror::Render(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                                IDirectDrawSurface** output, DWORD) {
    Frame f;
    if (!frameOf(first, output, &f)) return false;
    // Row i of the upper half also lands on row h - 1 - i. With h = 5, half is 2: rows 0 and 1 go
    // to rows 4 and 3, and the middle row 2 is not written.
    const LONG half = f.h / 2;
    blt(*output, rows(f, 0, half), first, rows(f, 0, half));
    for (LONG i = 0; i < half; ++i) blt(*output, rows(f, f.h - 1 - i, f.h - i), first, rows(f, i, i + 1));
    return true;
}

bool CFilterWallMirror::Render(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                               IDirectDrawSurface** output, DWORD) {
    Frame f;
    if (!frameOf(first, output, &f)) return false;
    // The left half is copied in place, then mirrored: with a width of 6, columns 0, 1, 2 also go
    // to 5, 4, 3. If either pass fails, the loop below draws both halves again.
    if (columnsAlongRows(first, *output, f.w / 2, [](LONG x) { return x; }) &&
        columnsAlongRows(first, *output, f.w / 2, [&f](LONG x) { return f.w - 1 - x; }))
        return true;
    for (LONG i = 0; i < f.w / 2; ++i) {
        blt(*output, columns(f, i, i + 1), first, columns(f, i, i + 1));
        blt(*output, columns(f, f.w - 1 - i, f.w - i), first, columns(f, i, i + 1));
    }
    return true;
}

bool CFilterFlipVert::Render(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                             IDirectDrawSurface** output, DWORD) {
    if (!first || !output || !*output || first == *output) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    // Picture bytes only, not the pitch, so any padding at the end of a row stays untouched.
    const size_t bytes = static_cast<size_t>(p.width()) * p.bytesPerPixel();
    for (int y = 0; y < p.height(); ++y) std::memcpy(p.row(1, p.height() - 1 - y), p.row(0, y), bytes);
    return true;
}

bool CFilterFlipHorz::Render(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                             IDirectDrawSurface** output, DWORD) {
    Frame f;
    if (!frameOf(first, output, &f)) return false;
    if (columnsAlongRows(first, *output, f.w, [&f](LONG x) { return f.w - 1 - x; })) return true;
    for (LONG c = 0; c < f.w; ++c)
        blt(*output, columns(f, f.w - 1 - c, f.w - c), first, columns(f, c, c + 1));
    return true;
}

bool CFilterFlipHorzVert::Render(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                                 IDirectDrawSurface** output, DWORD) {
    if (!first || !output || !*output || first == *output) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    for (int y = 0; y < h; ++y) {
        // A half turn: the input starts at the last pixel of the opposite row and walks backwards
        // while the output walks forwards.
        const uint8_t* in = p.row(0, h - 1 - y) + static_cast<ptrdiff_t>(w - 1) * bpp;
        uint8_t* out = p.row(1, y);
        for (int x = 0; x < w; ++x, out += bpp, in -= bpp) out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
    return true;
}

bool CFilterRotateRight::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                                IDirectDrawSurface** output, DWORD) {
    // Clockwise: with h = 3, output (0, 0) reads source (0, 2), the bottom left corner, and the
    // source's top left corner lands at (2, 0).
    return turn(desc, first, output, [](LONG x, LONG y, const Frame& f) {
        return std::pair{y, f.h - 1 - x};
    });
}

bool CFilterRotateLeft::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                               IDirectDrawSurface** output, DWORD) {
    // Counter-clockwise: output (0, 0) reads source (w - 1, 0), the top right corner.
    return turn(desc, first, output, [](LONG x, LONG y, const Frame& f) {
        return std::pair{f.w - 1 - y, x};
    });
}

bool CFilterMultiply::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                             IDirectDrawSurface** output, DWORD) {
    Frame f;
    if (!frameOf(first, output, &f)) return false;
    // Intensity 35 gives n = 4, and a width of 642 then gives cells of 160. They cover 640
    // columns; the remaining 2 are not drawn.
    const LONG n = ParamValue(desc, 0, 99) / 10 + 1;
    const LONG cw = f.w == 1 ? 1 : f.w / n, ch = f.h == 1 ? 1 : f.h / n;
    const RECT cell{0, 0, cw, ch};
    blt(*output, cell, first, RECT{0, 0, f.w, f.h});
    // The picture is scaled once, into the first cell, and the others are same-size copies of it.
    // The pass with i = j = 0 copies that cell onto itself.
    for (LONG i = 0; i < n; ++i)
        for (LONG j = 0; j < n; ++j)
            blt(*output, RECT{i * cw, j * ch, (i + 1) * cw, (j + 1) * ch}, *output, cell);
    return true;
}

bool CFilterCubeRepeat::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                               IDirectDrawSurface** output, DWORD) {
    Frame f;
    if (!frameOf(first, output, &f)) return false;
    const int64_t intensity = ParamValue(desc, 0, 99);
    // The centre's share is intensity / 125, so even 99 leaves room for walls. A 500 x 400 picture
    // at 50 gets a centre of 200 x 160, with mx = 150 and my = 120 around it. The product is
    // formed in 64 bits.
    const LONG dw = static_cast<LONG>(f.w * intensity / 125), dh = static_cast<LONG>(f.h * intensity / 125);
    const RECT all{0, 0, f.w, f.h};
    blt(*output, RECT{(f.w - dw) / 2, (f.h - dh) / 2, (f.w + dw) / 2, (f.h + dh) / 2}, first, all);
    const LONG mx = (f.w - dw) / 2, my = (f.h - dh) / 2;
    // Works outwards from the centre. In the same example the wall column is 160 + 240 / 150 = 161
    // high at k = 0 and the full 400 at k = 149, which gives the slanted edges. With mx = 0 the
    // loop does not run, so nothing divides by zero.
    for (LONG k = 0; k < mx; ++k) {
        const LONG x = mx - 1 - k;
        const LONG hk = static_cast<LONG>(dh + (int64_t{2} * my * (k + 1)) / mx);
        const LONG top = (f.h - hk) / 2, bottom = (f.h + hk) / 2;
        const RECT wall{x, top, x + 1, bottom};
        blt(*output, wall, first,
            columns(f, static_cast<LONG>(int64_t{x} * f.w / mx),
                    static_cast<LONG>(int64_t{x + 1} * f.w / mx)));
        // The right wall is copied from the left one just drawn in the output, so the left blit
        // must come first.
        const LONG mirror = (f.w + dw) / 2 + k;
        blt(*output, RECT{mirror, top, mirror + 1, bottom}, *output, wall);
    }
    // The source rows follow k, not y: the picture's top row lies next to the centre. The upper
    // wall therefore shows it upside down and its mirrored copy below shows it upright.
    for (LONG k = 0; k < my; ++k) {
        const LONG y = my - 1 - k;
        const LONG wk = static_cast<LONG>(dw + (int64_t{2} * mx * (k + 1)) / my);
        const LONG left = (f.w - wk) / 2, right = (f.w + wk) / 2;
        const RECT wall{left, y, right, y + 1};
        blt(*output, wall, first,
            rows(f, static_cast<LONG>(int64_t{k} * f.h / my), static_cast<LONG>(int64_t{k + 1} * f.h / my)));
        const LONG mirror = (f.h + dh) / 2 + k;
        blt(*output, RECT{left, mirror, right, mirror + 1}, *output, wall);
    }
    return true;
}

bool CFilterLake::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                         IDirectDrawSurface** output, DWORD elapsed) {
    Frame f;
    if (!frameOf(first, output, &f)) return false;
    IDirectDrawSurface* water = CreateSurfaceWithDirectDraw(GetEffectDirectDraw(), static_cast<DWORD>(f.w),
                                                            static_cast<DWORD>(f.h), f.bits);
    if (!water) return false;
    FillSurfaceColor(water, static_cast<DWORD>(f.w), static_cast<DWORD>(f.h), f.bits, desc.crFill);

    const int intensity = ParamValue(desc, 0, 99);
    int phase = phase_.load();
    // A change of intensity holds the phase for one step; otherwise it moves on by one and wraps
    // from 47 to 0.
    if (elapsed == 0) {
        phase = 1;
        lastIntensity_ = intensity;
    } else if (intensity == lastIntensity_.load()) {
        ++phase;
    } else {
        lastIntensity_ = intensity;
    }
    if (phase > 47) phase = 0;
    phase_ = phase;
    // 48 phases of this angle add up to 6.28319, about one full turn, so the wrap causes no
    // visible jump.
    const double angle = phase * 0.13089979166666665;

    // Here *output serves as scratch space: it holds the whole picture upside down until the final
    // blits.
    for (LONG y = 0; y < f.h; ++y) blt(*output, rows(f, f.h - 1 - y, f.h - y), first, rows(f, y, y + 1));
    const RECT all{0, 0, f.w, f.h};
    // Rows that no ripple lands on keep this plain reflection, and intensity 0 shows it alone.
    blt(water, all, *output, all);
    if (intensity != 0) {
        for (LONG y = 0; y < f.h; y += 10 - intensity / 100) {
            // y + 1 avoids a division by zero in the top row. The first operand is a double, so
            // the product with f.h cannot overflow an integer.
            const double theta = static_cast<double>(f.h - y) * f.h / 14.0 / (y + 1) + angle;
            // The swing grows down the picture: up to 2 rows at y = 0 and up to 32 at y = 420.
            const LONG dy = static_cast<LONG>(std::trunc(std::sin(theta) * (y + 28) / 14.0));
            // A target above the top edge falls back to the row's own place.
            const LONG to = y + dy >= 0 ? y + dy : y;
            blt(water, rows(f, to, to + 1), *output, rows(f, y, y + 1));
        }
    }
    const LONG half = f.h / 2;
    // Both halves are squeezed from full-height pictures. This must come last, as it overwrites
    // the reflection that the ripple loop reads from *output.
    blt(*output, rows(f, 0, half), first, all);
    blt(*output, rows(f, half, f.h), water, all);
    water->Release();
    return true;
}

}  // namespace slidora
