// Two-pass Mitchell-Netravali resampling; the rows go through the chosen row kernels.
#include "slideshow/effects/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "slideshow/effects/dib.h"
#include "slideshow/effects/resample_kernels.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;

namespace slidora {

namespace {

// A weight table in global memory: per output position count, then (index, weight) pairs.
class WeightTable {
  public:
    // Fills one fixed-size slot for each of the m output positions of a line of n source pixels.
    // Shrinking widens the filter, so the slot grows with it: 100 pixels to 50 give f = 0.5,
    // support = 4 and a stride of 28 words. ResampleTaps yields at most 2 x support + 2 taps,
    // which with the count word need 4 x support + 5 words; 4 x trunc(support + 3) is always above
    // that.
    WeightTable(int n, int m, bool cornerAligned) {
        const double scale = static_cast<double>(m) / n;
        const double f = std::min(scale, 1.0), support = 2.0 / f;
        stride_ = 4 * static_cast<int>(std::trunc(support + 3));
        block_ = AllocBlock(static_cast<uint64_t>(stride_) * m * sizeof(int32_t));
        if (!block_) return;
        words_ = static_cast<int32_t*>(LockGlobal(block_));
        for (int i = 0; i < m; ++i) {
            const Taps taps = ResampleTaps(n, m, i, cornerAligned);
            int32_t* e = words_ + static_cast<ptrdiff_t>(i) * stride_;
            e[0] = static_cast<int32_t>(taps.index.size());
            for (size_t t = 0; t < taps.index.size(); ++t) {
                e[1 + 2 * t] = taps.index[t];
                e[2 + 2 * t] = taps.weight[t];
            }
        }
    }
    ~WeightTable() {
        if (!block_) return;
        UnlockGlobal(block_);
        FreeGlobal(block_);
    }
    // Two copies would unlock and free the same block, so copying is barred here and in Scratch.
    WeightTable(const WeightTable&) = delete;
    WeightTable& operator=(const WeightTable&) = delete;
    // False when the block could not be allocated; entry() and words() may be used only once this
    // holds.
    bool ok() const { return words_ != nullptr; }
    const int32_t* entry(int i) const { return words_ + static_cast<ptrdiff_t>(i) * stride_; }
    const int32_t* words() const { return words_; }
    int stride() const { return stride_; }

  private:
    HGLOBAL block_ = nullptr;
    int32_t* words_ = nullptr;
    int stride_ = 0;
};

// A zeroed global block locked for the scope.
class Scratch {
  public:
    explicit Scratch(uint64_t bytes) : block_(AllocBlock(bytes)) {
        if (block_) bytes_ = static_cast<uint8_t*>(LockGlobal(block_));
    }
    ~Scratch() {
        if (!block_) return;
        UnlockGlobal(block_);
        FreeGlobal(block_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* bytes() const { return bytes_; }

  private:
    HGLOBAL block_;
    uint8_t* bytes_ = nullptr;
};

// A picture region: first row, pitch between rows, size in pixels.
struct Plane {
    uint8_t* top;
    ptrdiff_t pitch;
    int width, height;
};

// Both passes: source -> intermediate (source height rows at the intermediate pitch) -> destination.
bool resamplePlanes(const Plane& source, const Plane& destination, int step, int channels,
                    bool cornerAligned) {
    const auto& k = kernels::ActiveResampleKernels();
    WeightTable horizontal(source.width, destination.width, cornerAligned);
    WeightTable vertical(source.height, destination.height, cornerAligned);
    const ptrdiff_t interPitch = destination.pitch;
    // The horizontal pass runs first, so the intermediate picture already has the output's width
    // but still the source's height. Borrowing the destination's pitch makes each of its rows long
    // enough for an output row.
    Scratch intermediate(static_cast<uint64_t>(interPitch) * source.height);
    // Each source row is copied with slack, so the kernels may read a whole word at the last pixel.
    Scratch row(static_cast<uint64_t>(source.width) * step + 4);
    // All four blocks are checked together before the first pixel is written, so a failed
    // allocation leaves the destination's pixels as they were.
    if (!horizontal.ok() || !vertical.ok() || !intermediate.bytes() || !row.bytes()) return false;
    for (int y = 0; y < source.height; ++y) {
        std::memcpy(row.bytes(), source.top + y * source.pitch, static_cast<size_t>(source.width) * step);
        k.horizontal(row.bytes(), intermediate.bytes() + y * interPitch, horizontal.words(),
                     horizontal.stride(), destination.width, step, channels);
    }
    const int bytes = destination.width * step;
    // Each output row blends whole intermediate rows, picked by the indices in its table entry, so
    // the horizontal pass must have finished for every source row. Only width x step bytes are
    // written; padding at the end of a destination row is not touched.
    for (int y = 0; y < destination.height; ++y) {
        uint8_t* out = destination.top + y * destination.pitch;
        k.vertical(out, intermediate.bytes(), interPitch, vertical.entry(y), bytes, step);
    }
    return true;
}

// Requiring left < right and top < bottom also rules out empty rectangles, so the divisions by
// width and height in the weight tables never meet a zero. A surface reported as 0 x 0 fails here
// even with a null rectangle.
bool insideSurface(const RECT& r, DWORD width, DWORD height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(width) && r.bottom <= static_cast<LONG>(height);
}

}  // namespace

// Two cubic pieces that meet without a jump: both give 1/18 at distance 1, and the outer one
// reaches 0 at distance 2. The peak at 0 is 16/18. Between 1 and 2 the values can be negative,
// which is why the kernels must clamp their sums.
double MitchellKernel(double x) {
    const double ax = std::fabs(x);
    if (ax < 1) return (21 * ax * ax * ax - 36 * x * x + 16) / 18;
    if (ax < 2) return (-7 * ax * ax * ax + 36 * x * x - 60 * ax + 32) / 18;
    return 0;
}

// For n = 4, m = 8, i = 1 and no corner alignment, c is 0.5 and the taps run from -2 to 2. Their
// weights are 0, -2275, 35044, 35044 and -2277, read from source pixels 2, 1, 0, 1 and 2.
Taps ResampleTaps(int n, int m, int i, bool cornerAligned) {
    double scale = static_cast<double>(m) / n;
    const double f = std::min(scale, 1.0), support = 2.0 / f;
    // Corner alignment maps output 0 to source 0 and output m - 1 to source n - 1: with n = 4 and
    // m = 7 the scale is 2, so output 6 lands on 3. It moves only the centres; f and support keep
    // the plain ratio, which the stride in WeightTable relies on. The max calls avoid a zero scale
    // or divisor for lines of one pixel.
    if (cornerAligned) scale = static_cast<double>(std::max(m - 1, 1)) / std::max(n - 1, 1);
    const double c = i / scale;
    const double v = c - support;
    int64_t first;
    // Picks the lowest tap. A whole v is used as it is, a positive one is rounded up and a
    // negative one down. Rounding down adds a tap just outside the support, where the kernel gives
    // weight 0, so it costs a slot but does not change the result.
    if (v == std::floor(v))
        first = static_cast<int64_t>(v);
    else if (v > 0)
        first = static_cast<int64_t>(std::floor(v)) + 1;
    else
        first = -(static_cast<int64_t>(std::trunc(-v)) + 1);
    const int64_t last = static_cast<int64_t>(std::trunc(c + support));
    Taps taps;
    int64_t sum = 0;
    for (int64_t j = first; j <= last; ++j) {
        int32_t weight;
        // The last tap takes whatever is left of 65536 instead of its own kernel value, absorbing
        // the rounding of the others. With an exact sum, an evenly coloured area keeps its value
        // through both passes.
        if (j == last) {
            weight = static_cast<int32_t>(65536 - sum);
        } else {
            weight = static_cast<int32_t>(
                std::trunc(65536 * f * MitchellKernel(f * (c - static_cast<double>(j))) + 0.5));
            sum += weight;
        }
        // The left edge mirrors around pixel 0 without repeating it (-1 reads 1), while the right
        // edge repeats the last pixel (with n = 4, 4 reads 3 and 5 reads 2). The clamp catches
        // mirrored indices that overshoot a very short line: with n = 1, tap -2 becomes 2 and then
        // 0.
        int64_t index = j < 0 ? -j : (j >= n ? 2 * int64_t{n} - 1 - j : j);
        index = std::clamp<int64_t>(index, 0, n - 1);
        taps.index.push_back(static_cast<int32_t>(index));
        taps.weight.push_back(weight);
    }
    return taps;
}

bool ResampleDib(const platform::gdi::BITMAPINFOHEADER* source, platform::gdi::BITMAPINFOHEADER* destination,
                 bool cornerAligned) {
    const int sw = source->biWidth, sh = source->biHeight, bits = source->biBitCount;
    // The target size is read before the header copy below overwrites it, and is put back
    // afterwards.
    const int dw = destination->biWidth, dh = destination->biHeight;
    // An 8-bit DIB that counts no colours has the full table of 256.
    const DWORD colours = bits == 24 ? 0 : (source->biClrUsed ? source->biClrUsed : 256);
    const size_t table = 4 * static_cast<size_t>(colours);
    const uint8_t* sourceBits = reinterpret_cast<const uint8_t*>(source) + 40 + table;
    std::memcpy(destination, source, 40 + table);
    destination->biWidth = dw;
    destination->biHeight = dh;
    destination->biSizeImage = static_cast<DWORD>(static_cast<size_t>(DibStride(dw, bits)) * dh);
    // Stores the count actually used, so a source that said 0 yields an 8-bit header that says
    // 256, matching the 1024 bytes of table copied.
    destination->biClrUsed = colours;
    uint8_t* destinationBits = reinterpret_cast<uint8_t*>(destination) + 40 + table;
    const int step = bits / 8;
    const Plane in{const_cast<uint8_t*>(sourceBits), DibStride(sw, bits), sw, sh};
    const Plane out{destinationBits, DibStride(dw, bits), dw, dh};
    return resamplePlanes(in, out, step, step == 3 ? 3 : 1, cornerAligned);
}

HGLOBAL ResizeDib(HGLOBAL dib, int width, int height) {
    if (!dib) return nullptr;
    LockedBlock source(dib);
    auto layout = source.dib();
    if (!layout || (layout->bits != 8 && layout->bits != 24)) return nullptr;
    width = std::max(width, 1);
    height = std::max(height, 1);
    const BITMAPINFOHEADER* sh = source.header();
    const size_t table = 4 * static_cast<size_t>(layout->colours);
    const uint64_t rows =
        (static_cast<uint64_t>(width) * layout->bits + 31) / 32 * 4 * static_cast<uint64_t>(height);
    // The product is formed in 64 bits, so an oversized request is refused here before it is
    // narrowed for biSizeImage. Rows are padded to 4 bytes: 10 x 10 pixels at 24 bits take 32
    // bytes a row, 320 in all.
    if (rows > 0x7FFFFFFF) return nullptr;
    HGLOBAL result = AllocBlock(40 + table + rows);
    if (!result) return nullptr;
    {
        LockedBlock target(result);
        BITMAPINFOHEADER* h = target.header();
        h->biSize = 40;
        // ResampleDib takes the target size from this header, so width and height must be set
        // before it is called.
        h->biWidth = width;
        h->biHeight = height;
        h->biPlanes = 1;
        h->biBitCount = static_cast<WORD>(layout->bits);
        h->biCompression = platform::gdi::BI_RGB;
        h->biSizeImage = static_cast<DWORD>(rows);
        h->biXPelsPerMeter = sh->biXPelsPerMeter;
        h->biYPelsPerMeter = sh->biYPelsPerMeter;
        h->biClrUsed = static_cast<DWORD>(layout->colours);
        h->biClrImportant = 0;
        if (ResampleDib(sh, h, false)) {
            // The copied source header carries its own compression and importance fields; ours stand.
            h->biCompression = platform::gdi::BI_RGB;
            h->biClrImportant = 0;
            h->biPlanes = 1;
            h->biSize = 40;
            return result;
        }
    }
    // The inner scope has ended by now, so target is destroyed before its block is freed.
    FreeGlobal(result);
    return nullptr;
}

bool ResizeSurface(IDirectDrawSurface* source, const RECT* sourceRect, IDirectDrawSurface* destination,
                   const RECT* destinationRect) {
    if (!source || !destination) return false;
    DWORD sw = 0, sh = 0, bits = 0, dw = 0, dh = 0, dbits = 0;
    GetSurfaceInfo(source, &sw, &sh, &bits);
    GetSurfaceInfo(destination, &dw, &dh, &dbits);
    const RECT s = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(sw), static_cast<LONG>(sh)};
    const RECT d =
        destinationRect ? *destinationRect : RECT{0, 0, static_cast<LONG>(dw), static_cast<LONG>(dh)};
    // Rectangles outside their surface, and a destination too shallow for the source's pixels, would
    // reach past the pixels.
    if (!insideSurface(s, sw, sh) || !insideSurface(d, dw, dh) || (bits != 8 && bits != 24 && bits != 32) ||
        dbits < bits)
        return false;
    DDSURFACEDESC dd, sd;
    if (!LockSurface(destination, &dd)) return false;
    // The destination is already locked here, so a failed source lock has to undo that before
    // returning.
    if (!LockSurface(source, &sd)) {
        UnlockSurface(destination);
        return false;
    }
    const int b = static_cast<int>(bits / 8);
    // The plane starts at the rectangle's first pixel but steps by the whole surface's pitch. With
    // a pitch of 640, top 2, left 5 and 4 bytes per pixel, it begins 1300 bytes in.
    const Plane in{static_cast<uint8_t*>(sd.lpSurface) + sd.lPitch * s.top + s.left * b, sd.lPitch,
                   static_cast<int>(s.right - s.left), static_cast<int>(s.bottom - s.top)};
    const Plane out{static_cast<uint8_t*>(dd.lpSurface) + dd.lPitch * d.top + d.left * b, dd.lPitch,
                    static_cast<int>(d.right - d.left), static_cast<int>(d.bottom - d.top)};
    // The result is held in a variable so that both surfaces are unlocked whether or not the
    // tables could be allocated.
    const bool ok = resamplePlanes(in, out, b, b >= 3 ? 3 : 1, true);
    UnlockSurface(source);
    UnlockSurface(destination);
    return ok;
}

}  // namespace slidora
