// Picture rotation. Coordinates are 64-bit: the results equal 32-bit arithmetic wherever that did not
// overflow, and large pictures no longer read outside the source.
#include "slideshow/effects/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "slideshow/effects/dib.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;

namespace slidora {

namespace {

constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxBytes = int64_t{1} << 31;

// 16-bit pixels are refused because the code below handles only packed palette indices and pixels
// with three separate colour bytes.
bool rotatable(DWORD bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// Row length of a depth: the lock's pitch for 8, 24 and 32 bits, the packed DIB row for 4 and 1.
size_t rowBytes(const DDSURFACEDESC& desc, DWORD width, DWORD bits) {
    return bits >= 8 ? static_cast<size_t>(desc.lPitch)
                     : static_cast<size_t>(DibStride(static_cast<int>(width), bits));
}

// Packed pixels start at the high end of a byte. At 4 bits, x = 5 is the low half of byte 2; at 1
// bit, x = 10 is in byte 1, shifted down by 5.
int indexAt(const BYTE* row, int64_t x, DWORD bits) {
    if (bits == 8) return row[x];
    if (bits == 4) return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// For depths below 8 the byte is read, changed and written back, so the neighbouring pixels in it
// survive. Value bits beyond the depth are dropped, which matters for a background index that may
// be as large as 255.
void setIndex(BYTE* row, int64_t x, DWORD bits, int value) {
    if (bits == 8) {
        row[x] = static_cast<BYTE>(value);
    } else if (bits == 4) {
        BYTE& b = row[x >> 1];
        b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (value & 0x0F))
                    : static_cast<BYTE>((b & 0x0F) | (value << 4));
    } else {
        BYTE& b = row[x >> 3];
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        b = (value & 1) ? static_cast<BYTE>(b | bit) : static_cast<BYTE>(b & ~bit);
    }
}

// Source and a new output surface, both locked; released and unlocked on every way out.
class RotationPair {
  public:
    // Each failed step undoes the earlier ones, and locked_ is set only when both locks are held.
    // ok() must therefore be tested before in or out is used.
    RotationPair(IDirectDrawSurface* source, DWORD width, DWORD height, DWORD bits) : source_(source) {
        if (!CreateOffscreenSurface(&output_, width, height, bits)) return;
        if (!LockSurface(source_, &in)) {
            ReleaseSurface(&output_);
            return;
        }
        if (!LockSurface(output_, &out)) {
            UnlockSurface(source_);
            ReleaseSurface(&output_);
            return;
        }
        locked_ = true;
    }
    // The output is unlocked even after take(), and is released only if nobody took it. In `return
    // pair.take()` the pointer is fetched before this runs, so the caller receives an unlocked
    // surface.
    ~RotationPair() {
        if (locked_) {
            UnlockSurface(output_);
            UnlockSurface(source_);
        }
        if (!taken_) ReleaseSurface(&output_);
    }
    bool ok() const { return locked_; }
    // The output for the caller (unlocked when the pair goes).
    IDirectDrawSurface* take() {
        taken_ = true;
        return output_;
    }
    DDSURFACEDESC in{}, out{};

  private:
    IDirectDrawSurface* source_;
    IDirectDrawSurface* output_ = nullptr;
    bool locked_ = false, taken_ = false;
};

bool sizeAllowed(int64_t width, int64_t height, DWORD bits) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
    // Uses the padded row length in 64 bits. At 32 bits per pixel, 20000 x 20000 needs 1.6 billion
    // bytes and passes, while 25000 x 25000 needs 2.5 billion and is refused although both sides
    // are within the limit.
    const int64_t row = (width * bits + 31) / 32 * 4;
    return row * height <= kMaxBytes;
}

// Gives sine and cosine in 16.16. The cast truncates toward zero after adding 0.5, so the
// magnitude can depend on the sign: the sine is 46341 for 45 degrees but -46340 for -45.
void trigOf(int angle, int64_t* sine, int64_t* cosine) {
    const double theta = angle * 3.14159265 / 180.0;
    *sine = static_cast<int64_t>(std::sin(theta) * 65536 + 0.5);
    *cosine = static_cast<int64_t>(std::cos(theta) * 65536 + 0.5);
}

// Output pixels [from, to) of a row of 24- or 32-bit pixels, sx and sy at `from`, stepping by dx, dy.
void rotateSpanRgb(BYTE* out, int64_t from, int64_t to, int pixelBytes, const BYTE* source, size_t pitch,
                   int64_t w, int64_t h, int64_t sx, int64_t sy, int64_t dx, int64_t dy,
                   const BYTE background[3]) {
    // One source pixel is 131072 units, so a shift by 17 gives the index. For w = 100 the limit is
    // 13107199, which still shifts to 99, the last column.
    const int64_t limitX = w * 131072 - 1, limitY = h * 131072 - 1;
    out += from * pixelBytes;
    for (int64_t x = from; x < to; ++x, sx += dx, sy += dy, out += pixelBytes) {
        if (sx < 0 || sy < 0 || sx > limitX || sy > limitY) {
            out[0] = background[0];
            out[1] = background[1];
            out[2] = background[2];
            continue;
        }
        const int64_t ix = sx >> 17, iy = sy >> 17;
        const BYTE* p00 = source + static_cast<size_t>(iy) * pitch + static_cast<size_t>(ix) * pixelBytes;
        // The last row and column have no lower or right neighbour to blend with, so the pixel is
        // copied as it is. Reading neighbours here would step outside the picture.
        if (iy >= h - 1 || ix >= w - 1) {
            out[0] = p00[0];
            out[1] = p00[1];
            out[2] = p00[2];
            continue;
        }
        // The top three fraction bits give eighths of a pixel, so the four weights always sum to
        // 64, and adding 32 before the shift rounds. With fx = 4 and fy = 0, values 10 and 21 give
        // (320 + 672 + 32) >> 6 = 16.
        const int fx = static_cast<int>((sx >> 14) & 7), fy = static_cast<int>((sy >> 14) & 7);
        const int w00 = (8 - fx) * (8 - fy), w10 = fx * (8 - fy), w01 = (8 - fx) * fy, w11 = fx * fy;
        const BYTE* p10 = p00 + pixelBytes;
        const BYTE* p01 = p00 + pitch;
        const BYTE* p11 = p01 + pixelBytes;
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<BYTE>((w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c] + 32) >> 6);
    }
}

// The same for a span whose every pixel interpolates (no bounds to test).
template <int kPixelBytes>
void interpolateSpan(BYTE* out, int64_t from, int64_t to, const BYTE* source, size_t pitch, int64_t sx,
                     int64_t sy, int64_t dx, int64_t dy) {
    // The caller must guarantee that each position has a right and a lower neighbour, since
    // nothing is tested here. The arithmetic matches rotateSpanRgb, so no seam shows where the
    // spans meet.
    out += from * kPixelBytes;
    for (int64_t x = from; x < to; ++x, sx += dx, sy += dy, out += kPixelBytes) {
        const BYTE* p00 =
            source + static_cast<size_t>(sy >> 17) * pitch + static_cast<size_t>(sx >> 17) * kPixelBytes;
        const int fx = static_cast<int>((sx >> 14) & 7), fy = static_cast<int>((sy >> 14) & 7);
        const int w00 = (8 - fx) * (8 - fy), w10 = fx * (8 - fy), w01 = (8 - fx) * fy, w11 = fx * fy;
        const BYTE* p01 = p00 + pitch;
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<BYTE>((w00 * p00[c] + w10 * p00[kPixelBytes + c] + w01 * p01[c] +
                                        w11 * p01[kPixelBytes + c] + 32) >>
                                       6);
    }
}

// The columns [first, last) of a row where a + d x lies in [0, limit), estimated and then made exact
// inward; an empty span when there are none.
void interiorOf(int64_t a, int64_t d, int64_t limit, int64_t& first, int64_t& last) {
    // When the coordinate does not change along the row, either the whole span qualifies or none
    // of it. The span is only ever narrowed, so calling this once per axis intersects the two
    // conditions.
    if (d == 0) {
        if (a < 0 || a >= limit) first = last = 0;
        return;
    }
    // The two crossings swap order when d is negative, hence the min and max. The extra column
    // taken off at each end covers rounding in the doubles. With a = -300, d = 100 and limit 1000,
    // columns 3 to 12 qualify and 4 to 11 are kept; the rest take the tested path with the same
    // result.
    const double t1 = static_cast<double>(-a) / static_cast<double>(d);
    const double t2 = static_cast<double>(limit - a) / static_cast<double>(d);
    first = std::max<int64_t>(first, static_cast<int64_t>(std::ceil(std::min(t1, t2))) + 1);
    last = std::min<int64_t>(last, static_cast<int64_t>(std::floor(std::max(t1, t2))) - 1);
}

// One output row of 24- or 32-bit pixels: sx, sy at the row's first pixel.
void rotateRowRgb(BYTE* out, int64_t outWidth, int pixelBytes, const BYTE* source, size_t pitch, int64_t w,
                  int64_t h, int64_t sx, int64_t sy, int64_t dx, int64_t dy, const BYTE background[3]) {
    // Where the source pixel and its right and lower neighbours all exist, no bound needs testing.
    int64_t first = 0, last = outWidth;
    interiorOf(sx, dx, (w - 1) * 131072, first, last);
    interiorOf(sy, dy, (h - 1) * 131072, first, last);
    auto inside = [&](int64_t x) {
        const int64_t px = sx + dx * x, py = sy + dy * x;
        return px >= 0 && py >= 0 && px < (w - 1) * 131072 && py < (h - 1) * 131072;
    };
    // The end columns are checked again in exact integers. Coordinates change linearly, so if both
    // ends are inside, every column between them is too. If the check fails, the span becomes
    // empty at 0 and the last call below draws the entire row with tests.
    if (first >= last || !inside(first) || !inside(last - 1)) first = last = 0;
    rotateSpanRgb(out, 0, first, pixelBytes, source, pitch, w, h, sx, sy, dx, dy, background);
    if (pixelBytes == 3)
        interpolateSpan<3>(out, first, last, source, pitch, sx + dx * first, sy + dy * first, dx, dy);
    else
        interpolateSpan<4>(out, first, last, source, pitch, sx + dx * first, sy + dy * first, dx, dy);
    rotateSpanRgb(out, last, outWidth, pixelBytes, source, pitch, w, h, sx + dx * last, sy + dy * last, dx,
                  dy, background);
}

}  // namespace

// Repeats the size calculation of RotatePicture, so a caller can learn the size without rotating;
// the two must stay in step. A 100 x 50 picture at 30 degrees has cosine 56756 and sine 32768,
// which gives 112 x 93.
void RotatedSize(int64_t width, int64_t height, int angle, int64_t* outWidth, int64_t* outHeight) {
    int64_t s, c;
    trigOf(angle % 360, &s, &c);
    *outWidth = (width * std::llabs(c) + height * std::llabs(s) + 32768) >> 16;
    *outHeight = (height * std::llabs(c) + width * std::llabs(s) + 32768) >> 16;
}

IDirectDrawSurface* RotatePicture(IDirectDrawSurface* surface, int angle, COLORREF background) {
    if (!surface) return nullptr;
    const int a = angle % 360;
    if (a == 90 || a == 180 || a == 270) return RotatePictureQuarter(surface, a);
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(surface, &w, &h, &bits);
    if (!w || !h || !rotatable(bits)) return nullptr;
    // COLORREF holds red in its lowest byte, while the pixels are stored blue first, so the order
    // is reversed here.
    const BYTE bgr[3] = {static_cast<BYTE>(background >> 16), static_cast<BYTE>(background >> 8),
                         static_cast<BYTE>(background)};
    const int index = background & 0xFF;  // the red byte is the pixel value of palette pictures
    int64_t S, C;
    trigOf(a, &S, &C);
    const int64_t W = (int64_t{w} * std::llabs(C) + int64_t{h} * std::llabs(S) + 32768) >> 16;
    const int64_t H = (int64_t{h} * std::llabs(C) + int64_t{w} * std::llabs(S) + 32768) >> 16;
    // Tested before the surface is created, because a slanted picture needs a larger bounding box
    // than its source.
    if (!sizeAllowed(W, H, bits)) return nullptr;
    RotationPair pair(surface, static_cast<DWORD>(W), static_cast<DWORD>(H), bits);
    if (!pair.ok()) return nullptr;

    const BYTE* source = static_cast<const BYTE*>(pair.in.lpSurface);
    BYTE* output = static_cast<BYTE*>(pair.out.lpSurface);
    const size_t inRow = rowBytes(pair.in, w, bits), outRow = rowBytes(pair.out, static_cast<DWORD>(W), bits);
    const int64_t limitX = int64_t{w} * 131072 - 1, limitY = int64_t{h} * 131072 - 1;
    for (int64_t y = 0; y < H; ++y) {
        // Maps the output's centre to the source's centre, in units of 1/131072 pixel: 65536 x w
        // is half the source width, and W x C and H x S are half the output's sides turned by the
        // angle. The final 65536 adds half a source pixel. Going one column right then adds 2C to
        // sx and 2S to sy; going one row down adds -2S and 2C.
        const int64_t sx0 = -2 * S * y + 65536 * int64_t{w} - W * C + H * S + 65536;
        const int64_t sy0 = 2 * C * y + 65536 * int64_t{h} - W * S - H * C + 65536;
        BYTE* out = output + static_cast<size_t>(y) * outRow;
        if (bits >= 24) {
            rotateRowRgb(out, W, static_cast<int>(bits / 8), source, inRow, w, h, sx0, sy0, 2 * C, 2 * S,
                         bgr);
            continue;
        }
        int64_t sx = sx0, sy = sy0;
        for (int64_t x = 0; x < W; ++x, sx += 2 * C, sy += 2 * S) {
            // Palette indices cannot be averaged into a meaningful colour, so these depths take
            // the single pixel under the position, or the background index outside the picture.
            int value = index;
            if (sx >= 0 && sy >= 0 && sx <= limitX && sy <= limitY)
                value = indexAt(source + static_cast<size_t>(sy >> 17) * inRow, sx >> 17, bits);
            setIndex(out, x, bits, value);
        }
    }
    return pair.take();
}

IDirectDrawSurface* RotatePictureQuarter(IDirectDrawSurface* surface, int angle) {
    if (!surface || (angle != 90 && angle != 180 && angle != 270)) return nullptr;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(surface, &w, &h, &bits);
    if (!w || !h || !rotatable(bits)) return nullptr;
    // A quarter turn swaps the sides, while a half turn keeps them.
    const int64_t W = angle == 180 ? w : h, H = angle == 180 ? h : w;
    // Swapping sides changes the row padding, so the byte size can grow: 1000 x 1 pixels at 24
    // bits take 3000 bytes, but 1 x 1000 take 4000.
    if (!sizeAllowed(W, H, bits)) return nullptr;
    RotationPair pair(surface, static_cast<DWORD>(W), static_cast<DWORD>(H), bits);
    if (!pair.ok()) return nullptr;
    const BYTE* source = static_cast<const BYTE*>(pair.in.lpSurface);
    BYTE* output = static_cast<BYTE*>(pair.out.lpSurface);
    // 24 and 32 bits: the lock's pitch; palette depths: the packed DIB row length.
    const size_t inPitch = bits >= 24 ? static_cast<size_t>(pair.in.lPitch)
                                      : static_cast<size_t>(DibStride(static_cast<int>(w), bits));
    const size_t outRow = bits >= 24 ? static_cast<size_t>(pair.out.lPitch)
                                     : static_cast<size_t>(DibStride(static_cast<int>(W), bits));
    // This is 0 for 1 and 4 bits, and is used only in the branch for 24 and 32 bits.
    const int bytes = static_cast<int>(bits / 8);
    for (int64_t y = 0; y < H; ++y) {
        BYTE* out = output + static_cast<size_t>(y) * outRow;
        for (int64_t x = 0; x < W; ++x) {
            int64_t sx, sy;
            // Each output pixel looks up its source, so every one is written exactly once and no
            // background is needed. For a 3 x 2 source turned by 90, output (0, 0) reads source
            // (2, 0) and output (1, 2) reads (0, 1): the rightmost column becomes the first row.
            // At 270 the leftmost column does, read from the bottom up.
            if (angle == 90) {
                sx = w - 1 - y;
                sy = x;
            } else if (angle == 180) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            } else {
                sx = y;
                sy = h - 1 - x;
            }
            const BYTE* row = source + static_cast<size_t>(sy) * inPitch;
            if (bits >= 24) {
                const BYTE* p = row + static_cast<size_t>(sx) * bytes;
                BYTE* o = out + static_cast<size_t>(x) * bytes;
                // Only the three colour bytes are copied; the fourth byte of a 32-bit pixel is not
                // written.
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
            } else {
                setIndex(out, x, bits, indexAt(row, sx, bits));
            }
        }
    }
    return pair.take();
}

}  // namespace slidora
