// Resampling: step tables, linear taps and box sums over interleaved bytes, for buffers and for
// layers (work copies of their areas, tiles, or their rows one pair at a time).
#include "imaging/engine/resample.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/engine/layer.h"

namespace imaging::engine {

namespace {

bool ValidBytes(int32_t bytes) {
    return bytes >= 1 && bytes <= 6;
}

bool Positive(const PixRect& r) {
    return r.right > r.left && r.bottom > r.top;
}

// The (destination, source) extents less one of each axis for buffer members; 0 becomes 1.
struct Pairs {
    // First is the destination side and second the source side. Their quotient second / first is
    // the number of source pixels per destination pixel.
    int64_t xFirst, xSecond, yFirst, ySecond;
};

// The source rectangle is scaled by the size ratio, and the last pixel of each side is paired with
// the other, so last maps to last. Source 0..100 into destination 0..50 gives s.right = 50 and the
// pair (49, 99). The values come from right and bottom edges, not widths, so an origin other than
// 0 counts.
Pairs BufferPairs(const PixRect& dstRect, const PixRect& srcRect) {
    const PixRect s = ScaleRectByRatio(srcRect, dstRect.right - dstRect.left, srcRect.right - srcRect.left,
                                       dstRect.bottom - dstRect.top, srcRect.bottom - srcRect.top);
    // An extent of one pixel would leave 0, which the step and ratio divisions cannot take as a
    // divisor.
    auto one = [](int64_t v) { return v == 0 ? int64_t{1} : v; };
    return Pairs{one(int64_t{s.right} - 1), one(int64_t{srcRect.right} - 1), one(int64_t{s.bottom} - 1),
                 one(int64_t{srcRect.bottom} - 1)};
}

// The 64-bit y makes the offset product 64-bit, so a tall buffer with a wide stride does not
// overflow int32_t.
inline const uint8_t* RowAt(const uint8_t* base, int32_t stride, int64_t y) {
    return base + y * stride;
}
inline uint8_t* RowAt(uint8_t* base, int32_t stride, int64_t y) {
    return base + y * stride;
}

// Where the fixed-step core starts in its source and where the source ends (rows and columns of the
// buffer given).
struct FixedPlan {
    // Steps are 15-bit fixed point: 32768 is one source pixel per destination pixel.
    uint32_t stepX, stepY;
    int64_t row, column;  // the first upper row and left column
    int64_t lastRow, lastColumn;
};

// The fixed-step core over `bytes` channels; with a mask, its nearest sample.
int32_t FixedCore(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                  const PixRect& dstRect, const uint8_t* src, int32_t srcStride, const uint8_t* srcMask,
                  int32_t srcMaskStride, const FixedPlan& plan, int32_t bytes) {
    // The inner loops clamp only at the far end, so a start before the buffer must be turned away
    // here. A negative last row or column means there is no source pixel to read.
    if (plan.row < 0 || plan.column < 0 || plan.lastRow < 0 || plan.lastColumn < 0) return 0;
    const int32_t width = dstRect.right - dstRect.left, height = dstRect.bottom - dstRect.top;
    std::vector<FixedStepEntry> table;
    try {
        table.resize(static_cast<size_t>(width));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The horizontal weights are the same for every row, so they are worked out once for the whole
    // width.
    BuildFixedStepTable(table.data(), dstRect.left, width, plan.stepX, bytes);
    // The source row is carried in two parts: ry is the whole row and fy the 15-bit fraction. The
    // fraction is rebuilt from dstRect.top, so a tile starting lower down gets the weights it
    // would have in a single pass; plan.row must hold the matching whole part.
    int64_t ry = plan.row;
    uint32_t fy = static_cast<uint32_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(dstRect.top)) * plan.stepY) & 0x7FFF);
    for (int32_t y = 0; y < height; ++y) {
        // Past the last source row both taps fall on that row, so the edge is repeated instead of
        // reading beyond the buffer.
        const int64_t upper = std::min(ry, plan.lastRow), lower = std::min(ry + 1, plan.lastRow);
        const uint8_t* top = RowAt(src, srcStride, upper);
        const uint8_t* bottom = RowAt(src, srcStride, lower);
        uint8_t* out = RowAt(dst, dstStride, y);
        // The two weights add up to 32767, not 32768. The 16384 added before each shift makes up
        // for it: a flat 255 gives 255 * 32767 + 16384 = 8371969, and shifting by 15 returns 255,
        // where without the rounding it would drop to 254.
        const uint32_t wy = fy, cy = 32767 - fy;
        int64_t left = plan.column;
        for (int32_t x = 0; x < width; ++x) {
            const FixedStepEntry& e = table[static_cast<size_t>(x)];
            // The running column left may pass the end; only the copies used for reading are
            // clamped, and r then falls on the same pixel as l.
            const int64_t l = std::min(left, plan.lastColumn), r = std::min(l + 1, plan.lastColumn);
            const uint8_t *tl = top + l * bytes, *tr = top + r * bytes, *bl = bottom + l * bytes,
                          *br = bottom + r * bytes;
            for (int32_t c = 0; c < bytes; ++c) {
                const uint32_t u =
                    (tl[c] * uint32_t{e.complement} + tr[c] * uint32_t{e.fraction} + 16384) >> 15;
                const uint32_t d =
                    (bl[c] * uint32_t{e.complement} + br[c] * uint32_t{e.fraction} + 16384) >> 15;
                out[x * bytes + c] = static_cast<uint8_t>((u * cy + d * wy + 16384) >> 15);
            }
            // The mask sample is the upper-left of the four taps, unblended, so the destination
            // mask holds only values found in the source mask.
            if (dstMask) RowAt(dstMask, dstMaskStride, y)[x] = RowAt(srcMask, srcMaskStride, upper)[l];
            left += e.wholeStep;
        }
        const uint32_t t = fy + plan.stepY;
        // The carry out of the fraction moves the row. With a step of 66204 (99 / 49), the first
        // row ends at 66204: two whole source rows, and 668 left as the next weight.
        ry += t >> 15;
        fy = t & 0x7FFF;
    }
    return 1;
}

// Turns the extent pairs into 15-bit steps, rounded down so that the walk does not overshoot: 49
// steps of 66204 reach 98 and 32732 / 32768, just short of source pixel 99. A zero or negative
// first extent is refused because it is the divisor.
bool Steps(int64_t xFirst, int64_t xSecond, int64_t yFirst, int64_t ySecond, FixedPlan& plan) {
    if (xFirst <= 0 || yFirst <= 0 || xSecond < 0 || ySecond < 0) return false;
    const uint64_t sx = static_cast<uint64_t>(xSecond << 15) / static_cast<uint64_t>(xFirst);
    const uint64_t sy = static_cast<uint64_t>(ySecond << 15) / static_cast<uint64_t>(yFirst);
    // A step must fit in 32 bits, so a reduction of 131072 to 1 or more is refused.
    if (sx > UINT32_MAX || sy > UINT32_MAX) return false;
    plan.stepX = static_cast<uint32_t>(sx);
    plan.stepY = static_cast<uint32_t>(sy);
    return true;
}

// The source position under a destination coordinate.
int64_t Under(int32_t coordinate, uint32_t step) {
    // The coordinate is taken as unsigned, so callers must refuse negative ones first; -1 would
    // land billions of pixels out. With step 66204, coordinate 10 gives 662040 >> 15 = 20.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(coordinate)) * step) >> 15);
}

int32_t BufferFixed(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                    const PixRect& dstRect, const uint8_t* src, int32_t srcStride, const uint8_t* srcMask,
                    int32_t srcMaskStride, const PixRect& srcRect, int32_t bytes) {
    // Negative destination corners are refused here because Under and the step table read
    // coordinates as unsigned.
    if (!dst || !src || !ValidBytes(bytes) || !Positive(dstRect) || !Positive(srcRect) || dstRect.left < 0 ||
        dstRect.top < 0)
        return 0;
    const Pairs p = BufferPairs(dstRect, srcRect);
    FixedPlan plan{};
    if (!Steps(p.xFirst, p.xSecond, p.yFirst, p.ySecond, plan)) return 0;
    // The buffer starts at the column under the destination's left edge.
    const int64_t column0 = Under(dstRect.left, plan.stepX);
    // The axes are treated differently: src points at the column under dstRect.left but at the row
    // srcRect.top. Hence the column start is 0 while the row start is an offset. For 0..100 into
    // 0..50 with a destination left of 10, column0 is 20 and the last readable column is 79.
    if (column0 - srcRect.left < 0) return 0;
    plan.row = Under(dstRect.top, plan.stepY) - srcRect.top;
    plan.column = 0;
    plan.lastRow = int64_t{srcRect.bottom} - srcRect.top - 1;
    plan.lastColumn = int64_t{srcRect.right} - 1 - column0;
    return FixedCore(dst, dstStride, dstMask, dstMaskStride, dstRect, src, srcStride, srcMask, srcMaskStride,
                     plan, bytes);
}

// Box reciprocals 65536 / n for the counts of each axis that shrinks by more than 2.
std::vector<uint32_t> Reciprocals(double rx, double ry) {
    // Stays empty when both axes use linear taps, since nothing looks a count up then.
    std::vector<uint32_t> r;
    if (rx <= 2 && ry <= 2) return r;
    const auto tx = static_cast<int64_t>(rx), ty = static_cast<int64_t>(ry);
    // Taking the floor of a running sum of the ratio gives steps of t or t + 1 pixels, so two
    // entries per axis are enough, and the size leaves room for index t + 1. A ratio of 2.5 takes
    // 2, 3, 2, 3 pixels and needs r[2] = 32768 and r[3] = 21845. Both axes can share the table
    // because an entry depends only on its index.
    r.assign(static_cast<size_t>(std::max(tx, ty) + 2), 0);
    for (const auto& [ratio, t] : {std::pair{rx, tx}, std::pair{ry, ty}}) {
        if (ratio <= 2) continue;
        r[static_cast<size_t>(t)] = static_cast<uint32_t>(65536 / t);
        r[static_cast<size_t>(t + 1)] = static_cast<uint32_t>(65536 / (t + 1));
    }
    return r;
}

// The smooth core over `channels` bytes a pixel: vertical pass into 8.8 work values, then horizontal.
int32_t SmoothCore(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const uint8_t* src,
                   int32_t srcStride, const PixRect& srcRect, int32_t channels, double rx, double ry) {
    // Each destination row first collapses its source rows into one row of work values at full
    // source width, then that row is reduced or stretched sideways. Each axis picks its own
    // method: linear taps up to a ratio of 2, box means above it.
    const int32_t width = dstRect.right - dstRect.left, height = dstRect.bottom - dstRect.top;
    const int64_t srcW = int64_t{srcRect.right} - srcRect.left, srcH = int64_t{srcRect.bottom} - srcRect.top;
    std::vector<LinearTap> hTaps, vTaps;
    std::vector<uint32_t> recip;
    std::vector<uint32_t> work;
    try {
        if (rx <= 2) hTaps.resize(static_cast<size_t>(width));
        if (ry <= 2) vTaps.resize(static_cast<size_t>(height));
        recip = Reciprocals(rx, ry);
        // One source row of values is all the vertical pass keeps, so memory grows with the source
        // width and not with its height.
        work.resize(static_cast<size_t>(srcW * channels));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The source origin goes into the taps, so their indices count from the start of the buffer
    // and not from the picture.
    if (rx <= 2) BuildLinearTaps(hTaps.data(), dstRect.left, width, rx, srcRect.left);
    if (ry <= 2) BuildLinearTaps(vTaps.data(), dstRect.top, height, ry, srcRect.top);
    const size_t rowValues = static_cast<size_t>(srcW * channels);
    double vAcc = 0;
    int64_t vPrev = 0, current = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (ry <= 2) {
            const LinearTap& t = vTaps[static_cast<size_t>(y)];
            // Tap indices are not limited by the table builder, so they are clamped here; on the
            // last row both taps read that row.
            const int64_t i = std::min<int64_t>(t.index, srcH - 1);
            const int64_t j = t.index < srcH - 1 ? i + 1 : i;
            const uint8_t *upper = RowAt(src, srcStride, i), *lower = RowAt(src, srcStride, j);
            // This equals upper * weight + lower * (256 - weight) with one multiplication. The
            // difference can be negative, which is why it is formed in signed arithmetic, but the
            // total stays within 0..65280. Upper 10, lower 20 and weight 64 give -640 + 5120 =
            // 4480, which is 17.5 in 8.8.
            for (size_t k = 0; k < rowValues; ++k)
                work[k] = static_cast<uint32_t>((int32_t{upper[k]} - lower[k]) * t.weight + lower[k] * 256);
        } else {
            vAcc += ry;
            const auto whole = static_cast<int64_t>(vAcc);
            // Rows in this box: the whole part of the running sum less that of the row before. The
            // fraction stays in vAcc, so box sizes vary by one and do not drift from the ratio.
            const int64_t n = whole - vPrev;
            vPrev = whole;
            std::fill(work.begin(), work.end(), 0);
            for (int64_t k = 0; k < n; ++k) {
                const uint8_t* row = RowAt(src, srcStride, std::min(current + k, srcH - 1));
                for (size_t v = 0; v < rowValues; ++v) work[v] += row[v];
            }
            // A count outside the table gets 0 as its reciprocal, which makes the result black
            // instead of reading out of bounds.
            const uint32_t r =
                n > 0 && static_cast<size_t>(n) < recip.size() ? recip[static_cast<size_t>(n)] : 0;
            // A sum of n bytes times 65536 / n stays below 2^24, so 32 bits hold it. Shifting by 8
            // leaves the same 8.8 scale as the linear branch, so the horizontal pass need not know
            // which one ran.
            for (size_t v = 0; v < rowValues; ++v) work[v] = (work[v] * r) >> 8;
            current = std::min(current + n, srcH - 1);
        }
        uint8_t* out = RowAt(dst, dstStride, y);
        if (rx <= 2) {
            for (int32_t x = 0; x < width; ++x) {
                const LinearTap& t = hTaps[static_cast<size_t>(x)];
                const int64_t i = std::min<int64_t>(t.index, srcW - 1);
                const int64_t j = t.index + 1 < srcW ? i + 1 : i;
                for (int32_t c = 0; c < channels; ++c) {
                    const int64_t l = work[static_cast<size_t>(i * channels + c)],
                                  r = work[static_cast<size_t>(j * channels + c)];
                    // An 8.8 value times a weight out of 256 has 16 fraction bits, which the shift
                    // removes. The fraction is cut off, not rounded.
                    out[x * channels + c] = static_cast<uint8_t>(((l - r) * t.weight + r * 256) >> 16);
                }
            }
        } else {
            // Restarted for every row, unlike vAcc, so each output row groups the same columns.
            double hAcc = rx;
            int64_t hPrev = 0, column = 0;
            for (int32_t x = 0; x < width; ++x) {
                const auto whole = static_cast<int64_t>(hAcc);
                const int64_t n = whole - hPrev;
                hPrev = whole;
                const uint64_t r =
                    n > 0 && static_cast<size_t>(n) < recip.size() ? recip[static_cast<size_t>(n)] : 0;
                for (int32_t c = 0; c < channels; ++c) {
                    uint64_t sum = 0;
                    for (int64_t k = 0; k < n; ++k)
                        sum += work[static_cast<size_t>(std::min(column + k, srcW - 1) * channels + c)];
                    // The work values carry 8 fraction bits and the reciprocal 16, hence the shift
                    // by 24. Two columns of 10.0 and 20.0 sum to 7680; times 32768 and shifted,
                    // that is 15.
                    out[x * channels + c] = static_cast<uint8_t>((sum * r) >> 24);
                }
                column += n;
                hAcc += rx;
            }
        }
    }
    return 1;
}

bool SmoothRatios(const PixRect& dstRect, const PixRect& srcRect, double& rx, double& ry) {
    if (!Positive(dstRect) || !Positive(srcRect)) return false;
    const Pairs p = BufferPairs(dstRect, srcRect);
    if (p.xFirst <= 0 || p.yFirst <= 0 || p.xSecond < 0 || p.ySecond < 0) return false;
    // Ratios are source over destination, so above 1 means shrinking; SmoothCore compares them
    // with 2 to choose between taps and boxes.
    rx = static_cast<double>(p.xSecond) / static_cast<double>(p.xFirst);
    ry = static_cast<double>(p.ySecond) / static_cast<double>(p.yFirst);
    return true;
}

}  // namespace

PixRect ScaleRectByRatio(const PixRect& r, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen) {
    // A zero denominator yields the empty rectangle instead of a division by zero.
    if (xDen == 0 || yDen == 0) return PixRect{};
    // Both edges round up for positive coordinates: 5 at 2/3 is (10 + 2) / 3 = 4 here and (10 - 1)
    // / 3 + 1 = 4 in far. They part at 0, where near gives 0 but far gives 1 for any denominator
    // above 1, because integer division drops the fraction of -1 / den.
    auto near = [](int64_t v, int64_t num, int64_t den) {
        return static_cast<int32_t>((v * num + den - 1) / den);
    };
    auto far = [](int64_t v, int64_t num, int64_t den) {
        return static_cast<int32_t>((v * num - 1) / den + 1);
    };
    return PixRect{near(r.left, xNum, xDen), near(r.top, yNum, yDen), far(r.right, xNum, xDen),
                   far(r.bottom, yNum, yDen)};
}

PixRect UnscaleRectByRatio(const PixRect& r, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen) {
    if (xNum == 0 || yNum == 0) return PixRect{};
    // Going back, the near edge rounds down and the far edge up, so the result covers every source
    // pixel touched. At 2/3, the span 3..5 becomes 4..8 (9 / 2 and 14 / 2 + 1).
    auto near = [](int64_t v, int64_t num, int64_t den) { return static_cast<int32_t>(v * den / num); };
    auto far = [](int64_t v, int64_t num, int64_t den) {
        return static_cast<int32_t>((v * den - 1) / num + 1);
    };
    return PixRect{near(r.left, xNum, xDen), near(r.top, yNum, yDen), far(r.right, xNum, xDen),
                   far(r.bottom, yNum, yDen)};
}

void BuildFixedStepTable(FixedStepEntry* table, int32_t first, int32_t count, uint32_t step, int32_t bytes) {
    // Only the fraction of first * step is kept; the caller holds the whole part as its starting
    // column. Since it comes from the absolute coordinate, a table begun in mid-picture continues
    // the same sequence as one begun at 0.
    uint32_t running =
        static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(first)) * step) & 0x7FFF);
    for (int32_t i = 0; i < count; ++i) {
        FixedStepEntry& e = table[i];
        e.fraction = static_cast<uint16_t>(running);
        e.complement = static_cast<uint16_t>(~running & 0x7FFF);
        const uint64_t t = uint64_t{running} + step;
        // The entry holds the weights for this pixel and the move to the next one. A step of 49152
        // (1.5) gives fractions 0, 16384, 0 and whole steps 1, 2, 1.
        e.wholeStep = static_cast<uint32_t>(t >> 15);
        e.byteStep = e.wholeStep * static_cast<uint32_t>(bytes);
        running = static_cast<uint32_t>(t & 0x7FFF);
    }
}

void BuildLinearTaps(LinearTap* table, int32_t first, int32_t count, double ratio, int32_t origin) {
    // Pixel centres are mapped, hence the two halves. At ratio 2 from 0 the position is 0.5, which
    // makes an even mean of pixels 0 and 1.
    double pos = (first + 0.5) * ratio - 0.5 - origin;
    int32_t i = 0;
    // Positions before the first sample copy it whole. They need their own loop because the cast
    // below truncates toward zero: -0.25 would become index 0 with a weight of 320, beyond the
    // full 256.
    for (; i < count && pos < 0; ++i, pos += ratio) table[i] = LinearTap{0, 256};
    for (; i < count; ++i, pos += ratio) {
        const auto index = static_cast<int32_t>(pos);
        // The weight belongs to the sample at index; its right neighbour gets the rest of 256. At
        // ratio 1.5, positions 0.25 and 1.75 give index 0 with weight 192 and index 1 with weight
        // 64.
        table[i] = LinearTap{index, static_cast<uint16_t>((index + 1 - pos) * 256 + 0.5)};
    }
}

int32_t ResampleBufferFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const uint8_t* src,
                            int32_t srcStride, const PixRect& srcRect, int32_t bytes) {
    return BufferFixed(dst, dstStride, nullptr, 0, dstRect, src, srcStride, nullptr, 0, srcRect, bytes);
}

int32_t ResampleBufferFixedMasked(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                                  const PixRect& dstRect, const uint8_t* src, int32_t srcStride,
                                  const uint8_t* srcMask, int32_t srcMaskStride, const PixRect& srcRect,
                                  int32_t bytes) {
    // The shared code takes a null destination mask to mean no mask at all, so a missing one has
    // to be refused here or it would pass unnoticed.
    if (!dstMask || !srcMask) return 0;
    return BufferFixed(dst, dstStride, dstMask, dstMaskStride, dstRect, src, srcStride, srcMask,
                       srcMaskStride, srcRect, bytes);
}

int32_t ResampleBufferSmooth(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const uint8_t* src,
                             int32_t srcStride, const PixRect& srcRect, int32_t bytes) {
    double rx = 0, ry = 0;
    if (!dst || !src || !ValidBytes(bytes) || !SmoothRatios(dstRect, srcRect, rx, ry)) return 0;
    return SmoothCore(dst, dstStride, dstRect, src, srcStride, srcRect, bytes, rx, ry);
}

int32_t ResampleBufferSmoothMasked(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                                   const PixRect& dstRect, const uint8_t* src, int32_t srcStride,
                                   const uint8_t* srcMask, int32_t srcMaskStride, const PixRect& srcRect,
                                   int32_t bytes) {
    double rx = 0, ry = 0;
    if (!dst || !src || !dstMask || !srcMask || !ValidBytes(bytes) || !SmoothRatios(dstRect, srcRect, rx, ry))
        return 0;
    // The mask is resampled as a one-channel picture with the same ratios, so its edges are
    // blended, unlike in the fixed-step version. If the mask pass fails, the answer is 0 although
    // the pixels are already written.
    return SmoothCore(dst, dstStride, dstRect, src, srcStride, srcRect, bytes, rx, ry) &&
                   SmoothCore(dstMask, dstMaskStride, dstRect, srcMask, srcMaskStride, srcRect, 1, rx, ry)
               ? 1
               : 0;
}

// ---- Layers ----

namespace {

// A work copy of the layer's area: rows of WorkAreaBytes, read through the layer.
bool CopyArea(Layer& layer, const PixRect& area, int32_t bytes, std::vector<uint8_t>& work, int32_t& stride) {
    const int64_t w = int64_t{area.right} - area.left, h = int64_t{area.bottom} - area.top;
    if (w <= 0 || h <= 0) return false;
    const int64_t size = WorkAreaBytes(w, h, bytes);
    // The stride is worked back from the total, so the row size is decided by WorkAreaBytes alone.
    stride = static_cast<int32_t>(size / h);
    try {
        work.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return layer.GetBits(work.data(), area, stride) == 0;
}

PixRect Intersection(const PixRect& a, const PixRect& b) {
    PixRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    return Positive(r) ? r : PixRect{};
}

// The pairs of a layer entry point: S = the layer moved to (0, 0) scaled by the ratios; {S.right - 1,
// L.right - 1} and {S.bottom - 1, L.bottom - 1}, 0 replaced by 1.
void LayerPairs(const PixRect& local, Ratio x, Ratio y, Ratio& xPair, Ratio& yPair) {
    const PixRect s = ScaleRectByRatio(local, x.num, x.den, y.num, y.den);
    auto one = [](int32_t v) { return v == 0 ? 1 : v; };
    // In these pairs num is the destination extent and den the source extent. A layer 100 wide at
    // 1/2 gives 49 and 99, the same pairing the buffer functions use.
    xPair = Ratio{one(s.right - 1), one(local.right - 1)};
    yPair = Ratio{one(s.bottom - 1), one(local.bottom - 1)};
}

// The source area of a destination rectangle: unscaled by the pairs, a pixel wider on every side,
// inside the layer; empty when nothing is left.
PixRect SourceArea(const PixRect& dst, Ratio xPair, Ratio yPair, const PixRect& local) {
    PixRect a = UnscaleRectByRatio(dst, xPair.num, xPair.den, yPair.num, yPair.den);
    // The extra pixel supplies the right and lower neighbours that the linear taps read. With the
    // pair 49/99, destination columns 10..20 unscale to 20..41 and widen to 19..42.
    a = PixRect{a.left - 1, a.top - 1, a.right + 1, a.bottom + 1};
    return Intersection(a, local);
}

using AreaMember = int32_t (*)(uint8_t*, int32_t, const PixRect&, const PixRect&, Ratio, Ratio, Layer&,
                               int32_t);

// The shared flow of the two entry points: one piece, tiles, or the rows one pair at a time.
int32_t ResampleLayer(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, Ratio x, Ratio y,
                      PixHandle handle, AreaMember member) {
    // The lock lasts until this function returns, so the layer stays held across all tiles.
    ObjectLock<Layer> layer(handle, 0);
    if (!layer || !dst || !Positive(dstRect) || x.den == 0 || y.den == 0 || x.num <= 0 || y.num <= 0 ||
        x.den < 0 || y.den < 0)
        return 0;
    // Depths below 8 bits would divide to 0 and are handled as one byte per pixel.
    const int32_t bytes = std::max(1, layer->bits() / 8);
    const PixRect local{0, 0, layer->width(), layer->height()};
    if (!Positive(local) || !ValidBytes(bytes)) return 0;
    Ratio xPair{}, yPair{};
    LayerPairs(local, x, y, xPair, yPair);
    const PixRect area = SourceArea(dstRect, xPair, yPair, local);
    if (!Positive(area)) return 0;
    const int64_t work = WorkAreaBytes(area.right - area.left, area.bottom - area.top, bytes);
    if (work <= kResampleWorkLimit)
        return member(dst, dstStride, dstRect, area, xPair, yPair, *layer.get(), bytes);
    // Tiles whose source areas fit.
    const double f = static_cast<double>(kResampleWorkLimit) / static_cast<double>(work);
    const auto tw = static_cast<int32_t>(std::ceil((area.right - area.left) * f));
    const auto th = static_cast<int32_t>(std::ceil((area.bottom - area.top) * f));
    const PixRect tileSize =
        ScaleRectByRatio(PixRect{0, 0, std::max(tw, 1), std::max(th, 1)}, x.num, x.den, y.num, y.den);
    const int32_t tdw = std::max(tileSize.right, 1), tdh = std::max(tileSize.bottom, 1);
    const PixRect first = SourceArea(PixRect{0, 0, tdw, tdh}, xPair, yPair, local);
    // The tile at the origin serves as a trial. If even that has too large a source area, the
    // row-pair path takes over, and it uses the fixed-step core whichever member was asked for.
    if (!Positive(first) ||
        WorkAreaBytes(first.right - first.left, first.bottom - first.top, bytes) > kResampleWorkLimit)
        return ResampleLayerBlocksFixed(dst, dstStride, dstRect, local, xPair, yPair, *layer.get(), bytes);
    // The counters are 64-bit so that adding a tile size near the top of the int32_t range cannot
    // overflow before the comparison.
    for (int64_t top = dstRect.top; top < dstRect.bottom; top += tdh) {
        for (int64_t left = dstRect.left; left < dstRect.right; left += tdw) {
            const PixRect tile{static_cast<int32_t>(left), static_cast<int32_t>(top),
                               static_cast<int32_t>(std::min<int64_t>(left + tdw, dstRect.right)),
                               static_cast<int32_t>(std::min<int64_t>(top + tdh, dstRect.bottom))};
            const PixRect source = SourceArea(tile, xPair, yPair, local);
            if (!Positive(source)) return 0;
            uint8_t* at = dst + (top - dstRect.top) * dstStride + (left - dstRect.left) * bytes;
            // Tiles keep their absolute destination coordinates, from which the member derives its
            // source position. A failure stops the loop and leaves the tiles already written in
            // dst.
            if (!member(at, dstStride, tile, source, xPair, yPair, *layer.get(), bytes)) return 0;
        }
    }
    return 1;
}

}  // namespace

int32_t ResampleLayerAreaFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const PixRect& area,
                               Ratio xPair, Ratio yPair, Layer& layer, int32_t bytes) {
    FixedPlan plan{};
    if (!dst || !Positive(dstRect) || dstRect.left < 0 || dstRect.top < 0 ||
        !Steps(xPair.num, xPair.den, yPair.num, yPair.den, plan))
        return 0;
    // The work copy starts at the corner of area, so the absolute source positions are made
    // relative to it.
    plan.row = Under(dstRect.top, plan.stepY) - area.top;
    plan.column = Under(dstRect.left, plan.stepX) - area.left;
    plan.lastRow = int64_t{area.bottom} - area.top - 1;
    plan.lastColumn = int64_t{area.right} - area.left - 1;
    // FixedCore would refuse these too, but testing here avoids copying the area for nothing.
    if (plan.row < 0 || plan.column < 0) return 0;
    std::vector<uint8_t> work;
    int32_t stride = 0;
    if (!CopyArea(layer, area, bytes, work, stride)) return 0;
    return FixedCore(dst, dstStride, nullptr, 0, dstRect, work.data(), stride, nullptr, 0, plan, bytes);
}

int32_t ResampleLayerBlocksFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const PixRect& area,
                                 Ratio xPair, Ratio yPair, Layer& layer, int32_t bytes) {
    FixedPlan plan{};
    if (!dst || !Positive(dstRect) || !Positive(area) || dstRect.left < 0 || dstRect.top < 0 ||
        !Steps(xPair.num, xPair.den, yPair.num, yPair.den, plan))
        return 0;
    // Every destination row from the two layer rows under it, in layer coordinates.
    const int32_t width = layer.width(), lastRow = layer.height() - 1;
    std::vector<uint8_t> rows;
    const int64_t rowBytes = int64_t{width} * bytes;
    try {
        // Room for two full-width layer rows, whatever the height of the picture.
        rows.resize(static_cast<size_t>(rowBytes * 2));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The rows are read from layer column 0, so the column needs no offset; area only sets the
    // leftmost column allowed.
    plan.column = Under(dstRect.left, plan.stepX);
    plan.lastColumn = width - 1;
    if (plan.column < area.left) return 0;
    for (int32_t y = dstRect.top; y < dstRect.bottom; ++y) {
        const int64_t upper = std::min<int64_t>(Under(y, plan.stepY), lastRow);
        const int64_t lower = std::min<int64_t>(upper + 1, lastRow);
        // Both rows are read afresh for each destination row, even when the source row has not
        // moved on.
        for (int k = 0; k < 2; ++k) {
            const auto r = static_cast<int32_t>(k == 0 ? upper : lower);
            if (layer.GetBits(rows.data() + k * rowBytes, PixRect{0, r, width, r + 1}, rowBytes) != 0)
                return 0;
        }
        // FixedCore sees a two-row picture here, so its row start is always 0. On the layer's last
        // row the two reads are the same row, and lastRow 0 keeps both taps on the first copy.
        plan.row = 0;
        plan.lastRow = lower > upper ? 1 : 0;
        // The rectangle keeps the true y because FixedCore takes the vertical fraction from its
        // top; a top of 0 would give every row a weight of 0 for the lower tap.
        const PixRect one{dstRect.left, y, dstRect.right, y + 1};
        uint8_t* out = dst + int64_t{y - dstRect.top} * dstStride;
        if (!FixedCore(out, dstStride, nullptr, 0, one, rows.data(), static_cast<int32_t>(rowBytes), nullptr,
                       0, plan, bytes))
            return 0;
    }
    return 1;
}

int32_t ResampleLayerAreaSmooth(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const PixRect& area,
                                Ratio xPair, Ratio yPair, Layer& layer, int32_t bytes) {
    if (!dst || !Positive(dstRect) || xPair.num <= 0 || yPair.num <= 0 || xPair.den < 0 || yPair.den < 0)
        return 0;
    // The pair has the destination extent in num, so den / num is source pixels per destination
    // pixel, as SmoothCore expects.
    const double rx = static_cast<double>(xPair.den) / xPair.num,
                 ry = static_cast<double>(yPair.den) / yPair.num;
    std::vector<uint8_t> work;
    int32_t stride = 0;
    if (!CopyArea(layer, area, bytes, work, stride)) return 0;
    // Passing area as the source rectangle makes its corner the origin of the taps, which matches
    // where the work copy begins.
    return SmoothCore(dst, dstStride, dstRect, work.data(), stride, area, bytes, rx, ry);
}

int32_t ResampleLayerFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, Ratio x, Ratio y,
                           PixHandle layer) {
    return ResampleLayer(dst, dstStride, dstRect, x, y, layer, ResampleLayerAreaFixed);
}

int32_t ResampleLayerSmooth(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, Ratio x, Ratio y,
                            PixHandle layer) {
    // Tested before the quotients below, which divide by both denominators.
    if (x.den == 0 || y.den == 0) return 0;
    // Whole-number enlargement on either axis decides for both. 1028/2 is 514 and goes to the
    // fixed-step path, while 1027/2 truncates to 513 and stays smooth.
    if (x.num / x.den >= 514 || y.num / y.den >= 514)
        return ResampleLayerFixed(dst, dstStride, dstRect, x, y, layer);
    return ResampleLayer(dst, dstStride, dstRect, x, y, layer, ResampleLayerAreaSmooth);
}

}  // namespace imaging::engine
