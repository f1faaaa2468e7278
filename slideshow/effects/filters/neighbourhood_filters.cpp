// Mosaic, emboss, sketch, neon, sharpen and blur. Sharpen and blur run their sums along rows and then
// down all columns at once (one row of column sums), which gives the column-by-column result.
#include "slideshow/effects/filters/neighbourhood_filters.h"

#include <algorithm>
#include <cstdlib>

#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// Six effects that build each output pixel from a neighbourhood of the first picture. Every entry
// point rejects unusable surfaces through lockPair, locks both pictures in one LockedPictures and
// then reads kFirst and writes kOut, so these indices must match the order of the surfaces in the
// initializer list. Sketch and neon share gradientFilter, which keeps its first pass in the output
// itself. Sharpen and blur fill a packed buffer with rowSums for the whole picture and only then
// call separable, whose callback writes the output rows. Their tables and buffers are allocated
// before the first pixel is written, so a failed allocation leaves the output as it was.
constexpr int kFirst = 0, kOut = 1;

uint8_t clampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// A zeroed global block of `count` T, locked for the object's life.
template <class T>
class GlobalArray {
  public:
    // A count of zero, or one whose byte size would reach 2 GB, allocates nothing, which also
    // keeps the cast to DWORD from cutting the size short. Callers must test get() before
    // indexing. block_ has to stay declared before data_, because data_ is initialised from it.
    explicit GlobalArray(size_t count)
        : block_(count && count < (size_t{1} << 31) / sizeof(T)
                     ? AllocGlobal(static_cast<DWORD>(count * sizeof(T)))
                     : nullptr),
          data_(block_ ? static_cast<T*>(LockGlobal(block_)) : nullptr) {}
    ~GlobalArray() {
        if (data_) UnlockGlobal(block_);
        if (block_) FreeGlobal(block_);
    }
    GlobalArray(const GlobalArray&) = delete;
    GlobalArray& operator=(const GlobalArray&) = delete;
    T* get() const { return data_; }
    T& operator[](size_t i) const { return data_[i]; }

  private:
    HGLOBAL block_;
    T* data_;
};

// The output must be a different surface from the source: these filters read neighbours that an
// in-place run would already have overwritten.
bool lockPair(IDirectDrawSurface* first, IDirectDrawSurface** output) {
    return first && output && *output && *output != first;
}

// Sketch and neon: the vertical gradient into the output, the frame, then the horizontal one.
template <bool Sketch>
bool gradientFilter(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface** output) {
    if (!lockPair(first, output)) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    // 0..200, compared below with a gradient sum that can go well past 255.
    const int threshold = 2 * ParamValue(desc, 0, 100);
    for (int y = 1; y + 1 < h; ++y) {
        const uint8_t *up = p.row(kFirst, y - 1), *down = p.row(kFirst, y + 1);
        uint8_t* out = p.row(kOut, y);
        for (int x = 1; x + 1 < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int at = x * bpp + c;
                // The row below minus the row above, with the middle column counted twice. The sum
                // lies in -1020..1020, so its size is cut to 255 before it is parked in the output
                // byte.
                const int gy =
                    2 * (down[at] - up[at]) + down[at - bpp] + down[at + bpp] - up[at + bpp] - up[at - bpp];
                out[at] = static_cast<uint8_t>(std::min(std::abs(gy), 255));
            }
    }
    // The outermost pixels lack a full set of neighbours and get a fixed colour: white for sketch,
    // black for neon.
    const uint8_t frame = Sketch ? 255 : 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = p.row(kOut, y);
        const bool edgeRow = y == 0 || y == h - 1;
        // Top and bottom rows are walked pixel by pixel, other rows jump from the first column
        // straight to the last. The step of 1 at x == w - 1 ends the loop, and for a picture one
        // pixel wide it prevents a step of 0 that would never finish.
        for (int x = 0; x < w; x += edgeRow || x == w - 1 ? 1 : w - 1)
            out[x * bpp] = out[x * bpp + 1] = out[x * bpp + 2] = frame;
    }
    for (int y = 1; y + 1 < h; ++y) {
        const uint8_t *up = p.row(kFirst, y - 1), *mid = p.row(kFirst, y), *down = p.row(kFirst, y + 1);
        uint8_t* out = p.row(kOut, y);
        for (int x = 1; x + 1 < w; ++x) {
            int e[3];
            for (int c = 0; c < 3; ++c) {
                const int at = x * bpp + c;
                const int gx = 2 * (mid[at + bpp] - mid[at - bpp]) + up[at + bpp] + down[at + bpp] -
                               up[at - bpp] - down[at - bpp];
                // out[at] still holds the vertical part from the first loop. It is read here
                // before this pixel is overwritten, and no other pixel needs it, so the output can
                // serve as the buffer.
                e[c] = std::abs(gx) + out[at];
            }
            uint8_t* px = out + x * bpp;
            if (Sketch) {
                // Sketch clips each channel, averages them and draws dark on white. With intensity
                // 30 the threshold is 60; sums of 300, 90 and 30 give (255 + 90 + 30) / 3 = 125,
                // drawn as 130. An average under the threshold becomes white.
                const int v = (std::min(e[0], 255) + std::min(e[1], 255) + std::min(e[2], 255)) / 3;
                px[0] = px[1] = px[2] = v >= threshold ? static_cast<uint8_t>(255 - v) : 255;
            } else {
                // Neon decides per channel, so edges keep a colour: with the same threshold of 60,
                // sums of 300, 90 and 30 give 255, 90 and 0.
                for (int c = 0; c < 3; ++c)
                    px[c] = e[c] < threshold ? 0 : static_cast<uint8_t>(std::min(e[c], 255));
            }
        }
    }
    return true;
}

// Running sums of `taps` samples starting at offset `start` from the pixel, indices clamped to the row,
// over the three channels of one row; out[x] = table[sum].
void rowSums(const uint8_t* in, uint8_t* out, int w, int bpp, int start, int taps, const uint8_t* table) {
    // The table must cover sums up to 255 * taps. The output is packed at 3 bytes a pixel whatever
    // bpp is, which is the layout separable expects.
    int sum[3] = {0, 0, 0};
    auto at = [w, bpp](int x) { return std::clamp(x, 0, w - 1) * bpp; };
    for (int i = 0; i < taps; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += in[at(start + i) + c];
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) out[3 * x + c] = table[sum[c]];
        // The window slides by one sample in and one out, so the cost does not grow with taps. For
        // a row 10, 20, 60 with start -1 and 3 taps, the first sum is 10 + 10 + 20 = 40; adding 60
        // and dropping the repeated 10 gives 90 for the middle pixel.
        const int add = at(x + start + taps), drop = at(x + start);
        for (int c = 0; c < 3; ++c) sum[c] += in[add + c] - in[drop + c];
    }
}

// The horizontal pass into `rows` (3 bytes a pixel), then the vertical running sums of `taps` rows
// from offset `start`, all columns at once; finish(x, y, column sum of channel c, c) writes a byte.
template <class Finish>
void separable(const LockedPictures& p, const uint8_t* rows, int start, int taps, int* sums, Finish finish) {
    const int w = p.width(), h = p.height();
    const size_t stride = static_cast<size_t>(w) * 3;
    // Rows above the top or below the bottom repeat the edge row, as rowSums does with columns.
    // Every row must be filled before this runs, since the window reads ahead of y.
    auto row = [&](int y) { return rows + static_cast<size_t>(std::clamp(y, 0, h - 1)) * stride; };
    std::fill(sums, sums + stride, 0);
    for (int i = 0; i < taps; ++i) {
        const uint8_t* r = row(start + i);
        for (size_t k = 0; k < stride; ++k) sums[k] += r[k];
    }
    for (int y = 0; y < h; ++y) {
        // The callback gets the row number and the whole line of sums, three per pixel, and must
        // use them before the window moves on.
        finish(y, sums);
        const uint8_t *add = row(y + start + taps), *drop = row(y + start);
        for (size_t k = 0; k < stride; ++k) sums[k] += add[k] - drop[k];
    }
}

}  // namespace

int MosaicBlockSize(int intensity) {
    const int i = std::clamp(intensity, 0, 100);
    // Below 50 the slope is 1.5 a step, above it 0.5, so small blocks get finer control. Intensity
    // 25 gives 25 * -75 / 50 = -37 and a side of (78 - 37) / 4 = 10; intensity 75 gives (78 + 12)
    // / 4 = 22.
    const int q = std::abs(i - 50) * (i < 50 ? -75 : 25) / 50;
    return (78 + q) / 4;
}

bool CFilterMosaic::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                           IDirectDrawSurface** output, DWORD) {
    if (!lockPair(first, output)) return false;
    const int size = MosaicBlockSize(ParamValue(desc, 0, 100));
    // A side of 0 would stop the block loops from advancing, so intensity 0 is a plain copy.
    if (size == 0) {
        DWORD w = 0, h = 0;
        GetSurfaceInfo(first, &w, &h, nullptr);
        const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        {
            // Locked only to check that the surfaces match. The inner scope releases the locks
            // before the blit, as DirectDraw does not blit surfaces that are locked.
            const LockedPictures alike({first, *output});
            if (!alike.ok()) return false;
        }
        BltSurface(*output, all, first, all);
        return true;
    }
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    const int bw = std::min(size, w), bh = std::min(size, h);
    for (int y0 = 0; y0 < h; y0 += bh) {
        // The last block of a row or column shrinks to what is left: width 100 with a side of 19
        // ends in a block 5 pixels wide. The average divides by the real pixel count, so partial
        // blocks keep their brightness.
        const int rows = y0 + bh >= h ? h - y0 : bh;
        for (int x0 = 0; x0 < w; x0 += bw) {
            const int cols = x0 + bw >= w ? w - x0 : bw;
            int sum[3] = {0, 0, 0};
            for (int y = y0; y < y0 + rows; ++y) {
                const uint8_t* in = p.row(kFirst, y) + x0 * bpp;
                for (int x = 0; x < cols; ++x, in += bpp)
                    for (int c = 0; c < 3; ++c) sum[c] += in[c];
            }
            const int n = rows * cols;
            const uint8_t colour[3] = {clampByte(sum[0] / n), clampByte(sum[1] / n), clampByte(sum[2] / n)};
            for (int y = y0; y < y0 + rows; ++y) {
                uint8_t* out = p.row(kOut, y) + x0 * bpp;
                for (int x = 0; x < cols; ++x, out += bpp)
                    out[0] = colour[0], out[1] = colour[1], out[2] = colour[2];
            }
        }
    }
    return true;
}

bool ApplyEmboss(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                 IDirectDrawSurface** output, DWORD) {
    if (!lockPair(first, output)) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    // The distance runs from 1 to 11 but is held to half of each side. A picture one pixel wide or
    // high gets 0, so each pixel is compared with itself and comes out as 128.
    const int d = std::min({ParamValue(desc, 0, 100) / 10 + 1, w / 2, h / 2});
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = p.row(kFirst, y);
        uint8_t* out = p.row(kOut, y);
        // Pixels within d of any edge get the same mid grey that a flat area yields.
        const bool border = y < d || y >= h - d;
        for (int x = 0; x < w; ++x) {
            uint8_t* px = out + x * bpp;
            if (border || x < d || x >= w - d) {
                px[0] = px[1] = px[2] = 128;
                continue;
            }
            const uint8_t *a = in + x * bpp, *b = in + (x + d) * bpp;
            // The pixel is compared with the one d to the right and d below. Channel sums of 300
            // and 450 give -150 / 3 + 128 = 78; a strong contrast can leave the byte range, hence
            // the clamp.
            const int v = ((a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2])) / 3 + 128;
            px[0] = px[1] = px[2] = clampByte(v);
        }
    }
    return true;
}

bool ApplySketch(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                 IDirectDrawSurface** output, DWORD) {
    return gradientFilter<true>(desc, first, output);
}

bool ApplyNeon(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
               IDirectDrawSurface** output, DWORD) {
    return gradientFilter<false>(desc, first, output);
}

bool ApplySharpen(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                  IDirectDrawSurface** output, DWORD) {
    if (!lockPair(first, output)) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    GlobalArray<uint8_t> third(768);
    GlobalArray<uint8_t> rows(static_cast<size_t>(w) * h * 3);
    GlobalArray<int> sums(static_cast<size_t>(w) * 3);
    if (!third.get() || !rows.get() || !sums.get()) return false;
    // Division by three rounded to nearest. Three bytes sum to at most 765, so the last two
    // entries are never looked up.
    for (int i = 0; i < 768; ++i) third[i] = static_cast<uint8_t>((i + 1) / 3);
    // The gain in hundredths, 5 at intensity 0 up to 505 at 100.
    const int g = 5 * ParamValue(desc, 0, 100) + 5;
    int correction[512];  // D(delta) at delta + 256
    for (int k = 0; k < 256; ++k) {
        // At intensity 19 g is 100 and the gain equals k. The negative half is shifted by one, so
        // a difference of -20 takes the gain of 19. The two writes together fill all 512 entries.
        const int gain = (50 + k * g) / 100;
        correction[256 + k] = gain;
        correction[256 - k - 1] = -gain;
    }
    for (int y = 0; y < h; ++y)
        rowSums(p.row(kFirst, y), rows.get() + static_cast<size_t>(y) * w * 3, w, bpp, -1, 3, third.get());
    separable(p, rows.get(), -1, 3, sums.get(), [&](int y, const int* s) {
        const uint8_t* in = p.row(kFirst, y);
        uint8_t* out = p.row(kOut, y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // The second division by three turns the column sum into the 3 x 3 mean. At
                // intensity 19 a value of 120 over a mean of 100 becomes 140, and 100 under a mean
                // of 120 becomes 81.
                const int v = in[x * bpp + c];
                out[x * bpp + c] = clampByte(v + correction[256 + v - third[s[3 * x + c]]]);
            }
    });
    return true;
}

bool ApplyBlur(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
               IDirectDrawSurface** output, DWORD) {
    if (!lockPair(first, output)) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    // The window is 2 to 21 samples wide. An even width cannot be centred and reaches one sample
    // further left and up: with n = 2 it covers offsets -1 and 0.
    const int n = std::max((2 * ParamValue(desc, 0, 100)) / 10 + 1, 2), half = n / 2;
    // The divisor counts the n row means plus the pixel itself three times.
    const int m = n + 3, mHalf = m / 2;
    GlobalArray<uint8_t> t1(256 * static_cast<size_t>(n)), t2(256 * static_cast<size_t>(m));
    GlobalArray<int> t3(256);
    GlobalArray<uint8_t> rows(static_cast<size_t>(w) * h * 3);
    GlobalArray<int> sums(static_cast<size_t>(w) * 3);
    if (!t1.get() || !t2.get() || !t3.get() || !rows.get() || !sums.get()) return false;
    // Both tables divide with rounding and are sized for the largest sums, 255 * n and 255 * m.
    for (int s = 0; s < 256 * n; ++s) t1[s] = static_cast<uint8_t>((s + half) / n);
    for (int s = 0; s < 256 * m; ++s) t2[s] = static_cast<uint8_t>((s + mHalf) / m);
    for (int k = 0; k < 256; ++k) t3[k] = 3 * k;
    for (int y = 0; y < h; ++y)
        rowSums(p.row(kFirst, y), rows.get() + static_cast<size_t>(y) * w * 3, w, bpp, -half, n, t1.get());
    // The original pixel is mixed back in with weight 3. At intensity 50 n is 11 and m is 14: a
    // pixel of 200 among means of 100 gives (600 + 1100 + 7) / 14 = 121.
    separable(p, rows.get(), -half, n, sums.get(), [&](int y, const int* s) {
        const uint8_t* in = p.row(kFirst, y);
        uint8_t* out = p.row(kOut, y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) out[x * bpp + c] = t2[t3[in[x * bpp + c]] + s[3 * x + c]];
    });
    return true;
}

}  // namespace slidora
