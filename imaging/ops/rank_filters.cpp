// The minimum filter of the dark marker (a horizontal and a vertical pass on the point driver) and the
// scratch removal's rank filter (serpentine histograms on the area driver).
#include "imaging/ops/rank_filters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/ops/frame.h"
#include "imaging/ops/point_kernels.h"

namespace imaging::ops {

namespace {

void MinIntoScalar(uint8_t* d, const uint8_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = std::min(d[i], s[i]);
}

void MinIntoSse2(uint8_t* d, const uint8_t* s, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_min_epu8(a, b));
    }
    MinIntoScalar(d + i, s + i, n - i);
}

}  // namespace

MinInto ScalarMinInto() {
    return MinIntoScalar;
}
MinInto SimdMinInto() {
    return MinIntoSse2;
}
MinInto ActiveMinInto() {
    // Follows the same environment switch as the row kernels and is likewise settled at the first
    // call.
    static const MinInto chosen = ScalarTwinsRequested() ? MinIntoScalar : MinIntoSse2;
    return chosen;
}

namespace {

// Shared by both marker passes. Only reads changes between them: first the caller's layer, then
// the result of the row pass.
struct MarkerRecord {
    int32_t size;
    int32_t width, height;  // the layer's, from (0, 0)
    PixHandle reads;        // the layer the current pass reads
};

// One pass along rows (vertical false) or columns: dest[x] = min over [max(x - e, 0), min(x - e + c,
// last)], with last the layer's last column or row.
int32_t MarkerPass(BlockRecord* dest, int32_t bits, const MarkerRecord* m, bool vertical) {
    if ((bits != 8 && bits != 24) || !dest || !dest->data) return 0;
    const int64_t B = bits / 8;
    // The window holds c + 1 pixels, from x - e to x - e + c. With c = 4 it is symmetric, x - 2 to
    // x + 2; with c = 5 it reaches one pixel further right, x - 2 to x + 3.
    const int32_t c = m->size, e = c / 2;
    const int32_t L = dest->left, T = dest->top, R = dest->right, Bt = dest->bottom;
    const int32_t bw = R - L, bh = Bt - T;
    const MinInto minInto = ActiveMinInto();
    if (!vertical) {
        // The windows reach past the tile, so the pixels come from the layer over a widened span,
        // cut at the layer's edges, and not from the source block.
        const int32_t x0 = std::max(L - e, 0), x1 = std::min(R - e + c + 1, m->width);
        const int64_t sw = x1 - x0, sstride = sw * B;
        WorkBuffer buf;
        if (!buf.Allocate(sstride * bh)) return 0;
        std::memset(buf.data(), 0, static_cast<size_t>(sstride * bh));
        if (pixGetLayerBits(buf.data(), m->reads, x0, T, x1, Bt, static_cast<int32_t>(sstride)) != 0)
            return 0;
        // Pixels whose window lies whole inside the layer: c + 1 shifted row minima.
        const int32_t fullFrom = std::max(L, e), fullTo = std::min(R, m->width - 1 - c + e + 1);
        for (int32_t y = 0; y < bh; ++y) {
            const uint8_t* s = buf.data() + y * sstride;
            uint8_t* d = dest->data + int64_t{y} * dest->stride;
            // With width 100 and c = 4, the full range ends before 98, as the window of 97 is 95
            // to 99. In a layer narrower than the window the range is empty and the loop below
            // does every pixel.
            if (fullFrom < fullTo) {
                const size_t n = static_cast<size_t>((fullTo - fullFrom) * B);
                uint8_t* dd = d + (fullFrom - L) * B;
                // The left end of the first full window. It cannot lie before the buffer, since
                // fullFrom is at least both L and e.
                const uint8_t* ss = s + (fullFrom - e - x0) * B;
                // The copy is shift 0; shifts 1 to c are then folded in. Steps of B bytes keep the
                // channels apart.
                std::memcpy(dd, ss, n);
                for (int32_t k = 1; k <= c; ++k) minInto(dd, ss + k * B, n);
            }
            for (int32_t x = L; x < R; ++x) {
                // The vector path has finished these; only pixels whose window is cut by the
                // layer's left or right edge remain.
                if (x >= fullFrom && x < fullTo) continue;
                const int32_t lo = std::max(x - e, 0), hi = std::min(x - e + c, m->width - 1);
                for (int64_t ch = 0; ch < B; ++ch) {
                    uint8_t v = 255;
                    for (int32_t q = lo; q <= hi; ++q) v = std::min(v, s[(q - x0) * B + ch]);
                    d[(x - L) * B + ch] = v;
                }
            }
        }
        return 1;
    }
    // The column pass widens the rows instead and keeps the tile's own columns, so whole buffer
    // rows can be combined at once.
    const int32_t y0 = std::max(T - e, 0), y1 = std::min(Bt - e + c + 1, m->height);
    const int64_t sstride = int64_t{bw} * B;
    WorkBuffer buf;
    if (!buf.Allocate(sstride * (y1 - y0))) return 0;
    std::memset(buf.data(), 0, static_cast<size_t>(sstride * (y1 - y0)));
    if (pixGetLayerBits(buf.data(), m->reads, L, y0, R, y1, static_cast<int32_t>(sstride)) != 0) return 0;
    const size_t n = static_cast<size_t>(sstride);
    for (int32_t y = T; y < Bt; ++y) {
        const int32_t lo = std::max(y - e, 0), hi = std::min(y - e + c, m->height - 1);
        uint8_t* d = dest->data + int64_t{y - T} * dest->stride;
        // 255 is neutral for a minimum, so windows cut at the top or bottom need no special case.
        std::memset(d, 255, n);
        for (int32_t q = lo; q <= hi; ++q) minInto(d, buf.data() + (q - y0) * sstride, n);
    }
    return 1;
}

// The source block goes unused. It matters only in that the driver calls the proc just for cells
// that have one.
int32_t MarkerRows(BlockRecord* dest, BlockRecord*, int32_t bits, void* parameters) {
    return MarkerPass(dest, bits, static_cast<const MarkerRecord*>(parameters), false);
}
int32_t MarkerColumns(BlockRecord* dest, BlockRecord*, int32_t bits, void* parameters) {
    return MarkerPass(dest, bits, static_cast<const MarkerRecord*>(parameters), true);
}

// Per channel, a 256-bin histogram and its rank value v with the count of values below it.
struct RankHistogram {
    // Not cleared by the struct: the owner must zero the bins before the first Add.
    int32_t bins[256];
    // Invariant: below is the sum of bins[0] to bins[value - 1]. Add and Remove keep it for the
    // current value, so Rank can go on from the last answer, and between neighbouring windows that
    // is usually a short walk.
    int32_t value = 0, below = 0;
    void Add(uint8_t x) {
        ++bins[x];
        below += x < value;
    }
    void Remove(uint8_t x) {
        --bins[x];
        below -= x < value;
    }
    // The smallest v with at least rank values at most v.
    uint8_t Rank(int32_t rank) {
        while (below >= rank) below -= bins[--value];
        while (below + bins[value] < rank) below += bins[value++];
        // Needs a rank from 1 to the number of values held, or the walks would leave the bins.
        // With three 10s and six 20s, rank 4 passes 10, where only 3 values are counted, and stops
        // at 20.
        return static_cast<uint8_t>(value);
    }
};

struct ScratchTile {
    int32_t threshold, radius;
    int32_t width, height;
};

int32_t ScratchProc(uint8_t* source, uint8_t* work, const PixRect* sourceRect, const PixRect* tileRect,
                    int32_t bits, int32_t* resultInSource, intptr_t parameter) {
    if (bits != 24) return 0;
    const auto* p = reinterpret_cast<const ScratchTile*>(parameter);
    const int32_t r = p->radius;
    const int32_t sl = sourceRect->left, st = sourceRect->top;
    const int64_t sw = sourceRect->right - sl, stride = sw * 3;
    // The window has (2r + 1) squared values and this rank is one below the median's: for r = 1
    // the 4th of 9, for r = 2 the 12th of 25.
    const int32_t rank = 2 * r * (r + 1);
    // Positions outside the layer repeat its edge pixel: in a width of 100, x = 101 reads 99. The
    // window thus always holds the same number of values, and Remove takes out exactly what Add
    // put in. The source rectangle has to cover the tile plus r pixels on each side, as far as the
    // layer goes.
    auto cx = [&](int64_t x) { return std::clamp<int64_t>(x, 0, p->width - 1) - sl; };
    auto cy = [&](int64_t y) { return std::clamp<int64_t>(y, 0, p->height - 1) - st; };
    auto at = [&](int64_t lx, int64_t ly) { return source + ly * stride + lx * 3; };
    RankHistogram hist[3];
    for (auto& h : hist) std::memset(h.bins, 0, sizeof(h.bins));
    // Adds or removes one column of 2r + 1 pixels centred on yc; row below does the same across.
    auto column = [&](int64_t x, int64_t yc, bool add) {
        const int64_t lx = cx(x);
        for (int64_t y = yc - r; y <= yc + r; ++y) {
            const uint8_t* px = at(lx, cy(y));
            for (int c = 0; c < 3; ++c) add ? hist[c].Add(px[c]) : hist[c].Remove(px[c]);
        }
    };
    auto row = [&](int64_t y, int64_t xc, bool add) {
        const int64_t ly = cy(y);
        for (int64_t x = xc - r; x <= xc + r; ++x) {
            const uint8_t* px = at(cx(x), ly);
            for (int c = 0; c < 3; ++c) add ? hist[c].Add(px[c]) : hist[c].Remove(px[c]);
        }
    };
    // Work starts as a copy because visit writes only the pixels it replaces. Windows are read
    // from source throughout, so a replaced pixel never influences its neighbours.
    std::memcpy(work, source, static_cast<size_t>(stride * (sourceRect->bottom - st)));
    *resultInSource = 0;
    const int32_t t = p->threshold;
    auto visit = [&](int64_t x, int64_t y) {
        const uint8_t* s = at(x - sl, y - st);
        uint8_t* d = work + (y - st) * stride + (x - sl) * 3;
        uint8_t v[3];
        bool replace = false;
        for (int c = 0; c < 3; ++c) {
            v[c] = hist[c].Rank(rank);
            // One channel differing by more than t replaces all three, which keeps the colour
            // consistent. With t = 30, the pixel 100, 100, 140 against ranks 100, 98, 105 differs
            // by 35 in the last and becomes 100, 98, 105.
            replace |= std::abs(int32_t{s[c]} - v[c]) > t;
        }
        if (replace) std::memcpy(d, v, 3);
    };
    const int64_t left = tileRect->left, right = tileRect->right - 1;
    // Fills the histograms with the whole window of the tile's top left pixel. From here on each
    // move swaps one row or column and nothing is rebuilt.
    for (int64_t x = left - r; x <= left + r; ++x) column(x, tileRect->top, true);
    bool forward = true;
    for (int64_t y = tileRect->top; y < tileRect->bottom; ++y) {
        if (y > tileRect->top) {
            // Down one row at the end where the last row stopped.
            const int64_t xc = forward ? left : right;
            // The direction has already flipped, so a forward row to come means the last one ended
            // at the left. Only the topmost row of the old window leaves and one new row enters
            // below.
            row(y - 1 - r, xc, false);
            row(y + r, xc, true);
        }
        if (forward) {
            for (int64_t x = left; x <= right; ++x) {
                // The first pixel of a row already has its window, from the initial fill or the
                // step down; moving again would put the counts out of place.
                if (x > left) {
                    column(x - 1 - r, y, false);
                    column(x + r, y, true);
                }
                visit(x, y);
            }
        } else {
            for (int64_t x = right; x >= left; --x) {
                // Mirror of the forward case: the rightmost column leaves and a new one enters at
                // the left.
                if (x < right) {
                    column(x + 1 + r, y, false);
                    column(x - r, y, true);
                }
                visit(x, y);
            }
        }
        forward = !forward;
    }
    return 1;
}

bool CheckLayer(PixHandle layer, const void* params, bool depthOk, int32_t* out) {
    int32_t code = 0;
    if (!layer || !params)
        code = PXT_THROW_BADARG;
    else if (!depthOk)
        code = PXT_THROW_DEPTH;
    // Writes only failures; on success *out is left for the guard that follows.
    if (code && out) *out = code;
    return code == 0;
}

void SetOut(int32_t* out, int32_t code) {
    if (out) *out = code;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtDarkMarker(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                        int32_t* out) noexcept {
    if (!CheckLayer(layer, size, layer && (IsGrayLayer(layer) || LayerBits(layer) == 24), out)) return 0;
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) {
        SetOut(out, 1);
        return 0;
    }
    // The size is limited to 2 to 32, so a window spans 3 to 33 pixels. The first pass reads the
    // caller's layer.
    MarkerRecord marker{std::clamp(*size, 2, 32), info.width, info.height, layer};
    // Each pass reports over its half of the caller's range, through a copy of the record.
    ProgressRecord first{}, second{};
    ProgressRecord *p1 = nullptr, *p2 = nullptr;
    if (progress) {
        // Widened to 64 bits so that end - start cannot overflow. A range of 0 to 100 splits at
        // 50.
        const int32_t mid =
            static_cast<int32_t>(progress->start + (int64_t{progress->end} - progress->start) / 2);
        first = *progress, second = *progress;
        first.end = mid, second.start = mid;
        p1 = &first, p2 = &second;
    }
    const int32_t total = LayerBlockCount(layer);
    // A square minimum splits into a row pass and a column pass with the same result. With c = 4
    // that takes 5 + 5 values per pixel instead of 25.
    return SecondGuard(out, [&]() -> PixHandle {
        PointOpRecord pass1{p1, 0, total, &marker};
        LayerOwner rows(PxtProc_PixelUnCorrelation_Layer(layer, MarkerRows, &pass1, 0));
        if (!rows.get()) return 0;
        // Must be switched before the second pass, which would otherwise read the original and
        // lose the row minima. The owner keeps the intermediate layer alive until that pass has
        // returned.
        marker.reads = rows.get();
        PointOpRecord pass2{p2, 0, total, &marker};
        return PxtProc_PixelUnCorrelation_Layer(rows.get(), MarkerColumns, &pass2, 0);
    });
}

PixHandle pxtScratchRemoval(PixHandle layer, const ScratchRemovalParams* params, ProgressRecord* progress,
                            int32_t* out) noexcept {
    if (!CheckLayer(layer, params, layer && LayerBits(layer) == 24, out)) return 0;
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) {
        SetOut(out, 1);
        return 0;
    }
    // A radius of at most 100 bounds the window at 201 x 201 = 40401 values, well within the
    // int32_t counts.
    ScratchTile tile{std::clamp(params->threshold, 0, 128), std::clamp(params->radius, 1, 100), info.width,
                     info.height};
    return SecondGuard(out, [&] {
        // The tile settings travel as an integer holding the address of a local, so they are valid
        // only while this call runs.
        AreaOpRecord record{progress,    1,           tile.radius,
                            tile.radius, ScratchProc, reinterpret_cast<intptr_t>(&tile)};
        return PxtProc_PixelCorrelation_Layer(layer, &record);
    });
}
