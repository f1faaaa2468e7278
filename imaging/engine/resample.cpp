// Resampling of pixel buffers: step tables, linear taps and box sums over interleaved bytes.
#include "imaging/engine/resample.h"

#include <algorithm>
#include <cmath>
#include <new>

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
    int64_t xFirst, xSecond, yFirst, ySecond;
};

Pairs BufferPairs(const PixRect& dstRect, const PixRect& srcRect) {
    const PixRect s = ScaleRectByRatio(srcRect, dstRect.right - dstRect.left, srcRect.right - srcRect.left,
                                       dstRect.bottom - dstRect.top, srcRect.bottom - srcRect.top);
    auto one = [](int64_t v) { return v == 0 ? int64_t{1} : v; };
    return Pairs{one(int64_t{s.right} - 1), one(int64_t{srcRect.right} - 1), one(int64_t{s.bottom} - 1),
                 one(int64_t{srcRect.bottom} - 1)};
}

inline const uint8_t* RowAt(const uint8_t* base, int32_t stride, int64_t y) {
    return base + y * stride;
}
inline uint8_t* RowAt(uint8_t* base, int32_t stride, int64_t y) {
    return base + y * stride;
}

// The fixed-step core over `bytes` channels; with a mask, its nearest sample.
int32_t FixedCore(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                  const PixRect& dstRect, const uint8_t* src, int32_t srcStride, const uint8_t* srcMask,
                  int32_t srcMaskStride, const PixRect& srcRect, int32_t bytes) {
    if (!dst || !src || !ValidBytes(bytes) || !Positive(dstRect) || !Positive(srcRect)) return 0;
    const Pairs p = BufferPairs(dstRect, srcRect);
    if (p.xFirst < 0 || p.yFirst < 0 || p.xSecond < 0 || p.ySecond < 0) return 0;
    const uint64_t stepX = static_cast<uint64_t>(p.xSecond << 15) / static_cast<uint64_t>(p.xFirst);
    const uint64_t stepY = static_cast<uint64_t>(p.ySecond << 15) / static_cast<uint64_t>(p.yFirst);
    if (stepX > UINT32_MAX || stepY > UINT32_MAX) return 0;
    const int64_t column0 = static_cast<int64_t>((static_cast<uint64_t>(dstRect.left) * stepX) >> 15);
    int64_t ry = static_cast<int64_t>((static_cast<uint64_t>(dstRect.top) * stepY) >> 15) - srcRect.top;
    if (column0 - srcRect.left < 0 || ry < 0 || dstRect.left < 0 || dstRect.top < 0) return 0;
    const int64_t lastRow = int64_t{srcRect.bottom} - srcRect.top - 1;
    const int64_t lastColumn = int64_t{srcRect.right} - 1 - column0;  // in buffer columns
    if (lastColumn < 0) return 0;
    const int32_t width = dstRect.right - dstRect.left, height = dstRect.bottom - dstRect.top;
    std::vector<FixedStepEntry> table;
    try {
        table.resize(static_cast<size_t>(width));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    BuildFixedStepTable(table.data(), dstRect.left, width, static_cast<uint32_t>(stepX), bytes);
    uint32_t fy = static_cast<uint32_t>((static_cast<uint64_t>(dstRect.top) * stepY) & 0x7FFF);
    for (int32_t y = 0; y < height; ++y) {
        const int64_t upper = std::min(ry, lastRow), lower = std::min(ry + 1, lastRow);
        const uint8_t* top = RowAt(src, srcStride, upper);
        const uint8_t* bottom = RowAt(src, srcStride, lower);
        uint8_t* out = RowAt(dst, dstStride, y);
        const uint32_t wy = fy, cy = 32767 - fy;
        int64_t left = 0;
        for (int32_t x = 0; x < width; ++x) {
            const FixedStepEntry& e = table[static_cast<size_t>(x)];
            const int64_t l = std::min(left, lastColumn), r = std::min(l + 1, lastColumn);
            const uint8_t *tl = top + l * bytes, *tr = top + r * bytes, *bl = bottom + l * bytes,
                          *br = bottom + r * bytes;
            for (int32_t c = 0; c < bytes; ++c) {
                const uint32_t u =
                    (tl[c] * uint32_t{e.complement} + tr[c] * uint32_t{e.fraction} + 16384) >> 15;
                const uint32_t d =
                    (bl[c] * uint32_t{e.complement} + br[c] * uint32_t{e.fraction} + 16384) >> 15;
                out[x * bytes + c] = static_cast<uint8_t>((u * cy + d * wy + 16384) >> 15);
            }
            if (dstMask) RowAt(dstMask, dstMaskStride, y)[x] = RowAt(srcMask, srcMaskStride, upper)[l];
            left += e.wholeStep;
        }
        const uint32_t t = fy + static_cast<uint32_t>(stepY);
        ry += t >> 15;
        fy = t & 0x7FFF;
    }
    return 1;
}

// Box reciprocals 65536 / n for the counts of each axis that shrinks by more than 2.
std::vector<uint32_t> Reciprocals(double rx, double ry) {
    std::vector<uint32_t> r;
    if (rx <= 2 && ry <= 2) return r;
    const auto tx = static_cast<int64_t>(rx), ty = static_cast<int64_t>(ry);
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
    const int32_t width = dstRect.right - dstRect.left, height = dstRect.bottom - dstRect.top;
    const int64_t srcW = int64_t{srcRect.right} - srcRect.left, srcH = int64_t{srcRect.bottom} - srcRect.top;
    std::vector<LinearTap> hTaps, vTaps;
    std::vector<uint32_t> recip;
    std::vector<uint32_t> work;
    try {
        if (rx <= 2) hTaps.resize(static_cast<size_t>(width));
        if (ry <= 2) vTaps.resize(static_cast<size_t>(height));
        recip = Reciprocals(rx, ry);
        work.resize(static_cast<size_t>(srcW * channels));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (rx <= 2) BuildLinearTaps(hTaps.data(), dstRect.left, width, rx, srcRect.left);
    if (ry <= 2) BuildLinearTaps(vTaps.data(), dstRect.top, height, ry, srcRect.top);
    const size_t rowValues = static_cast<size_t>(srcW * channels);
    double vAcc = 0;
    int64_t vPrev = 0, current = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (ry <= 2) {
            const LinearTap& t = vTaps[static_cast<size_t>(y)];
            const int64_t i = std::min<int64_t>(t.index, srcH - 1);
            const int64_t j = t.index < srcH - 1 ? i + 1 : i;
            const uint8_t *upper = RowAt(src, srcStride, i), *lower = RowAt(src, srcStride, j);
            for (size_t k = 0; k < rowValues; ++k)
                work[k] = static_cast<uint32_t>((int32_t{upper[k]} - lower[k]) * t.weight + lower[k] * 256);
        } else {
            vAcc += ry;
            const auto whole = static_cast<int64_t>(vAcc);
            const int64_t n = whole - vPrev;
            vPrev = whole;
            std::fill(work.begin(), work.end(), 0);
            for (int64_t k = 0; k < n; ++k) {
                const uint8_t* row = RowAt(src, srcStride, std::min(current + k, srcH - 1));
                for (size_t v = 0; v < rowValues; ++v) work[v] += row[v];
            }
            const uint32_t r =
                n > 0 && static_cast<size_t>(n) < recip.size() ? recip[static_cast<size_t>(n)] : 0;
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
                    out[x * channels + c] = static_cast<uint8_t>(((l - r) * t.weight + r * 256) >> 16);
                }
            }
        } else {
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
    rx = static_cast<double>(p.xSecond) / static_cast<double>(p.xFirst);
    ry = static_cast<double>(p.ySecond) / static_cast<double>(p.yFirst);
    return true;
}

}  // namespace

PixRect ScaleRectByRatio(const PixRect& r, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen) {
    if (xDen == 0 || yDen == 0) return PixRect{};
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
    auto near = [](int64_t v, int64_t num, int64_t den) { return static_cast<int32_t>(v * den / num); };
    auto far = [](int64_t v, int64_t num, int64_t den) {
        return static_cast<int32_t>((v * den - 1) / num + 1);
    };
    return PixRect{near(r.left, xNum, xDen), near(r.top, yNum, yDen), far(r.right, xNum, xDen),
                   far(r.bottom, yNum, yDen)};
}

void BuildFixedStepTable(FixedStepEntry* table, int32_t first, int32_t count, uint32_t step, int32_t bytes) {
    uint32_t running =
        static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(first)) * step) & 0x7FFF);
    for (int32_t i = 0; i < count; ++i) {
        FixedStepEntry& e = table[i];
        e.fraction = static_cast<uint16_t>(running);
        e.complement = static_cast<uint16_t>(~running & 0x7FFF);
        const uint64_t t = uint64_t{running} + step;
        e.wholeStep = static_cast<uint32_t>(t >> 15);
        e.byteStep = e.wholeStep * static_cast<uint32_t>(bytes);
        running = static_cast<uint32_t>(t & 0x7FFF);
    }
}

void BuildLinearTaps(LinearTap* table, int32_t first, int32_t count, double ratio, int32_t origin) {
    double pos = (first + 0.5) * ratio - 0.5 - origin;
    int32_t i = 0;
    for (; i < count && pos < 0; ++i, pos += ratio) table[i] = LinearTap{0, 256};
    for (; i < count; ++i, pos += ratio) {
        const auto index = static_cast<int32_t>(pos);
        table[i] = LinearTap{index, static_cast<uint16_t>((index + 1 - pos) * 256 + 0.5)};
    }
}

int32_t ResampleBufferFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const uint8_t* src,
                            int32_t srcStride, const PixRect& srcRect, int32_t bytes) {
    return FixedCore(dst, dstStride, nullptr, 0, dstRect, src, srcStride, nullptr, 0, srcRect, bytes);
}

int32_t ResampleBufferFixedMasked(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                                  const PixRect& dstRect, const uint8_t* src, int32_t srcStride,
                                  const uint8_t* srcMask, int32_t srcMaskStride, const PixRect& srcRect,
                                  int32_t bytes) {
    if (!dstMask || !srcMask) return 0;
    return FixedCore(dst, dstStride, dstMask, dstMaskStride, dstRect, src, srcStride, srcMask, srcMaskStride,
                     srcRect, bytes);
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
    return SmoothCore(dst, dstStride, dstRect, src, srcStride, srcRect, bytes, rx, ry) &&
                   SmoothCore(dstMask, dstMaskStride, dstRect, srcMask, srcMaskStride, srcRect, 1, rx, ry)
               ? 1
               : 0;
}

}  // namespace imaging::engine
