// Sample tables and the resampling kernels of the pan/crop renderer: one template over pixel size and the
// kind of each axis (unit, nearest, linear), and the fading 32-bit kernel.
#include "slideshow/effects/pancrop/resample_buffer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace slidora {

namespace {

// Scales a source picture into a destination buffer, with a start and a step in source pixels for
// each axis. ResampleBuffer checks the numbers, ResampleDispatch picks a kernel from pixel size,
// steps and filter, and the kernel has BuildSampleTable turn both axes into byte offsets, weights
// and border indexes before it draws. When both axes are linear, interior stretches go to blendRun
// and the remaining columns are worked out one at a time. Everything lives in the call's own
// tables, so no state is carried from one call to the next.
constexpr double kCoarseStep = 100.00000001;
constexpr uint32_t kWeightBytes = 0x01010101u;

// Multiplying by 0x01010101 repeats the truncated value in all four bytes: 128 becomes 0x80808080.
// The value must stay below 256, or the copies carry into each other. The kernels here read only
// the low byte.
uint32_t weightWord(double value) {
    return static_cast<uint32_t>(std::trunc(value)) * kWeightBytes;
}

enum class Axis { Unit, Nearest, Linear };

// One axis, ready to draw: offsets are already in bytes (pixel index times pixel size, or row
// index times pitch). Entries before `first` lie ahead of the picture in a fading table, and
// entries from `last` on have reached its final pixel. `weights` stays empty for unit and nearest
// axes.
struct Table {
    std::vector<uint32_t> offsets, weights;
    uint32_t first = 0, last = 0;
};

Table table(uint32_t n, uint32_t size, uint32_t multiplier, double start, double step, int mode,
            bool withWeights) {
    Table t;
    t.offsets.resize(n);
    if (withWeights) t.weights.resize(n);
    BuildSampleTable(n, size, withWeights ? t.weights.data() : nullptr, t.offsets.data(), multiplier, start,
                     step, &t.first, &t.last, mode);
    return t;
}

// The table of an axis: whole pixels from the start along a unit axis.
Table axisTable(Axis kind, uint32_t n, uint32_t size, uint32_t multiplier, double start, double step) {
    if (kind == Axis::Unit) return table(n, size, multiplier, start, 1.0, kSampleNearest, false);
    if (kind == Axis::Nearest) return table(n, size, multiplier, start, step, kSampleNearest, false);
    return table(n, size, multiplier, start, step, kSampleClampLinear, true);
}

// An axis without weights reads as 0, meaning the pixel alone, so callers need not ask which kind
// of axis they have.
uint8_t weightOf(const Table& t, uint32_t i) {
    return t.weights.empty() ? 0 : static_cast<uint8_t>(t.weights[i] & 0xFF);
}

// Lerp on four 16-bit lanes at once: a + floor((b - a) w / 256) is (a (256 - w) + b w) >> 8, whose terms
// are never negative and stay below 2^16.
constexpr uint64_t kLaneBytes = 0x00FF00FF00FF00FFull;

// Spreads B bytes over 16-bit lanes to leave room for products. It reads exactly B bytes, so it
// also suits the last pixel of a row, where an eight-byte load would run past the end.
template <int B>
uint64_t lanes(const uint8_t* p) {
    uint64_t v = uint64_t{p[0]} | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 32;
    if constexpr (B == 4) v |= uint64_t{p[3]} << 48;
    return v;
}

// With w in 0..255 a lane holds at most 255 * 256 = 65280, so nothing carries into the next one.
// The shift does push low bits of each lane into the one below, and the mask clears them. For a =
// 10, b = 20, w = 128 the lane is 3840 >> 8 = 15.
inline uint64_t lerpLanes(uint64_t a, uint64_t b, int w) {
    return ((a * static_cast<uint64_t>(256 - w) + b * static_cast<uint64_t>(w)) >> 8) & kLaneBytes;
}

template <int B>
void storeLanes(uint8_t* out, uint64_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 32);
    if constexpr (B == 4) out[3] = static_cast<uint8_t>(v >> 48);
}

// The same on SSE2 for a pixel and its right neighbour read as eight bytes from p (all in the row):
// lanes 0..B-1 the pixel times 256 - w, lanes B..2B-1 the neighbour times w, added and shifted.
template <int B>
__m128i pairWeights(int w) {
    // _mm_set_epi16 takes the highest lane first, so the pixel's 256 - w stands last. For 3-byte
    // pixels the top two lanes are zero because bytes 6 and 7 of the load belong to a third pixel.
    return B == 4 ? _mm_set_epi16(short(w), short(w), short(w), short(w), short(256 - w), short(256 - w),
                                  short(256 - w), short(256 - w))
                  : _mm_set_epi16(0, 0, short(w), short(w), short(w), short(256 - w), short(256 - w),
                                  short(256 - w));
}

template <int B>
__m128i lerpPair(const uint8_t* p, __m128i weights) {
    const __m128i pair =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    // The low half of each product is enough, since 255 * 256 still fits 16 unsigned bits.
    // Shifting by 2 * B bytes then drops the neighbour's lanes onto the pixel's; the lanes above B
    // hold leftovers that must not be stored as pixel data.
    const __m128i products = _mm_mullo_epi16(pair, weights);
    return _mm_srli_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 2 * B)), 8);
}

struct PairWeights {
    __m128i v;
};

// The pair weights of every column of a linear axis, made once per call instead of once per pixel.
template <int B>
std::vector<PairWeights> columnWeights(const Table& t) {
    std::vector<PairWeights> out(t.weights.size());
    for (size_t i = 0; i < out.size(); ++i) out[i].v = pairWeights<B>(static_cast<int>(t.weights[i] & 0xFF));
    return out;
}

// Blends two rows already blended across. Only the low B lanes mean anything, so exactly B bytes
// are copied out and the byte after a 3-byte pixel is left alone.
template <int B>
void storeVertical(uint8_t* out, __m128i upper, __m128i lower, int wy) {
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(upper, _mm_set1_epi16(short(256 - wy))),
                                                   _mm_mullo_epi16(lower, _mm_set1_epi16(short(wy)))),
                                     8);
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(out, &bytes, B);
}

// Runs of columns whose pixel and right neighbour are blended from eight bytes that stay in the row: the
// interior of a linear axis, drawn by the tight loop below.
struct Run {
    uint32_t begin, end;
};

template <int B>
std::vector<Run> interiorRuns(const Table& t, uint32_t columns, uint32_t width, uint32_t firstColumn) {
    std::vector<Run> runs;
    // Also keeps width - 2 below from wrapping round.
    if (width < 2) return runs;
    const uint32_t lastBlended = (width - 2) * B, rowBytes = width * B;
    const uint32_t end = std::min(columns, t.last);
    for (uint32_t c = firstColumn; c < end; ++c) {
        const uint32_t at = t.offsets[c];
        // The pixel needs a right neighbour and eight readable bytes in its row. With width 10 and
        // 3-byte pixels, pixel 7 at offset 21 ends its load at 29 of 30 and is taken; pixel 8 at
        // 24 would reach 32 and is left to the caller's slower path.
        if (at > lastBlended || at + 8 > rowBytes) continue;
        if (!runs.empty() && runs.back().end == c)
            runs.back().end = c + 1;
        else
            runs.push_back({c, c + 1});
    }
    return runs;
}

// Columns [begin, end) of one output row from the two source rows at `upper` and `upper + pitch`, with
// the vertical weight wy (neither 0 nor 255): the same arithmetic as storeVertical(lerpPair, lerpPair).
template <int B>
void blendRun(uint8_t* out, const uint8_t* upper, ptrdiff_t pitch, const uint32_t* offsets,
              const PairWeights* pairs, int wy, uint32_t begin, uint32_t end) {
    const __m128i top = _mm_set1_epi16(short(256 - wy)), bottom = _mm_set1_epi16(short(wy));
    const __m128i zero = _mm_setzero_si128();
    // `out` arrives as the start of the row, and offsets and pairs are indexed by absolute column,
    // so only `out` has to be moved to `begin`.
    out += static_cast<size_t>(begin) * B;
    for (uint32_t c = begin; c < end; ++c, out += B) {
        const uint8_t* a = upper + offsets[c];
        const __m128i w = pairs[c].v;
        __m128i h0 =
            _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero), w);
        __m128i h1 = _mm_mullo_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + pitch)), zero), w);
        h0 = _mm_srli_epi16(_mm_add_epi16(h0, _mm_srli_si128(h0, 2 * B)), 8);
        h1 = _mm_srli_epi16(_mm_add_epi16(h1, _mm_srli_si128(h1, 2 * B)), 8);
        const __m128i v =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(h0, top), _mm_mullo_epi16(h1, bottom)), 8);
        const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        // A 3-byte pixel is stored as four bytes but the last of a run, whose fourth byte is not this run's.
        if (B == 4 || c + 1 < end)
            std::memcpy(out, &bytes, 4);
        else
            std::memcpy(out, &bytes, B);
    }
}

// The 3-byte kernels (and their 4-byte reading of the same rules).
template <int B, Axis X, Axis Y>
void resampleRows(uint8_t* destination, uint32_t columns, uint32_t rows, int32_t destinationPitch,
                  const uint8_t* source, uint32_t width, uint32_t height, int32_t sourcePitch, double startX,
                  double stepX, double startY, double stepY) {
    const Table tx = axisTable(X, columns, width, B, startX, stepX);
    // With the pitch as multiplier, the vertical table gives the byte offset of each source row
    // directly.
    const Table ty = axisTable(Y, rows, height, static_cast<uint32_t>(sourcePitch), startY, stepY);
    std::vector<PairWeights> pairs;
    std::vector<Run> runs;
    if constexpr (X == Axis::Linear && Y == Axis::Linear) {
        pairs = columnWeights<B>(tx);
        runs = interiorRuns<B>(tx, columns, width, 0);
    }
    uint8_t pixel[B];
    // Columns before the clamp point whose right neighbour is in the row take the straight loop below
    // (the same arithmetic: a weight of 0 gives the pixel itself).
    const uint32_t lastBlended = width >= 2 ? (width - 2) * B : 0;
    const uint32_t rowBytes = width * B;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* out = destination + static_cast<ptrdiff_t>(r) * destinationPitch;
        const uint8_t* upper = source + ty.offsets[r];
        const int wy = weightOf(ty, r);
        // Rows with weight 0 or 255 are taken from one source row alone, so they skip the two-row
        // blend. For 0 this matters at the clamped bottom, where no row follows. For 255 the blend
        // would still keep 1/256 of the upper row: 0 over 255 would give 254, not 255.
        const bool runsApply = Y == Axis::Linear && wy != 0 && wy != 255 && !runs.empty();
        size_t nextRun = 0;
        for (uint32_t c = 0; c < columns; ++c, out += B) {
            if (runsApply && nextRun < runs.size() && c == runs[nextRun].begin) {
                const Run run = runs[nextRun++];
                blendRun<B>(destination + static_cast<ptrdiff_t>(r) * destinationPitch, upper, sourcePitch,
                            tx.offsets.data(), pairs.data(), wy, run.begin, run.end);
                // Stops one column short because the loop's own increment adds the last one. For a
                // run of columns 2 to 8, `out` moves six pixels and c becomes 8, then the loop
                // takes both to column 9.
                out += static_cast<size_t>(run.end - 1 - c) * B;
                c = run.end - 1;
                continue;
            }
            const uint32_t at = tx.offsets[c];
            if constexpr (X == Axis::Linear) {
                if (width >= 2 && c < tx.last && at <= lastBlended) {
                    const int w = static_cast<int>(tx.weights[c] & 0xFF);
                    const uint8_t* a = upper + at;
                    if (Y != Axis::Linear || wy == 0 || wy == 255) {
                        const uint8_t* p = Y == Axis::Linear && wy == 255 ? a + sourcePitch : a;
                        storeLanes<B>(out, lerpLanes(lanes<B>(p), lanes<B>(p + B), w));
                    } else if (at + 8 <= rowBytes) {  // eight bytes from the pixel stay in the row
                        storeVertical<B>(out, lerpPair<B>(a, pairs[c].v),
                                         lerpPair<B>(a + sourcePitch, pairs[c].v), wy);
                    } else {
                        // The last pixel pair of a 3-byte row has only six bytes left, so both
                        // rows are read byte by byte. The blend is still across first and then
                        // down, each step truncated, which keeps the result equal to that of the
                        // SSE2 path.
                        const uint8_t* l = a + sourcePitch;
                        storeLanes<B>(out, lerpLanes(lerpLanes(lanes<B>(a), lanes<B>(a + B), w),
                                                     lerpLanes(lanes<B>(l), lanes<B>(l + B), w), wy));
                    }
                    continue;
                }
            }
            const int wx = weightOf(tx, c);
            // h(row): the row's pixel, blended with its right neighbour by wx.
            auto horizontal = [&](const uint8_t* row, uint8_t* h) {
                // The neighbour is read only for a nonzero weight; at the clamped right end the
                // weight is 0 and there is no next pixel to read.
                for (int b = 0; b < B; ++b)
                    h[b] = wx == 0 ? row[at + b] : Lerp(row[at + b], row[at + B + b], wx);
            };
            if (Y != Axis::Linear) {
                horizontal(upper, pixel);
            } else {
                // In output row 0 the columns from the clamp point on (linear across), or just the
                // last column (otherwise), take the upper row unblended. With 100 above 200 and wy
                // = 128 such a column gives 100 where its neighbours give 150.
                const bool firstRowException =
                    r == 0 && (X == Axis::Linear ? c >= tx.last : c + 1 == columns);
                if (wy == 0 || firstRowException) {
                    horizontal(upper, pixel);
                } else if (wy == 255) {
                    horizontal(upper + sourcePitch, pixel);
                } else {
                    uint8_t lower[B];
                    horizontal(upper, pixel);
                    horizontal(upper + sourcePitch, lower);
                    for (int b = 0; b < B; ++b) pixel[b] = Lerp(pixel[b], lower[b], wy);
                }
            }
            std::memcpy(out, pixel, B);
        }
    }
}

// The 32-bit kernel: bilinear inside, fading to black across the partly covered edge column and row.
void resampleLinear32(uint8_t* destination, uint32_t columns, uint32_t rows, int32_t destinationPitch,
                      const uint8_t* source, uint32_t width, uint32_t height, int32_t sourcePitch,
                      double startX, double stepX, double startY, double stepY) {
    // In fading tables `first` and `last` mark off the bands outside the pixel centres: left and
    // top before `first`, right and bottom from `last` on. The weight in a band is the amount of
    // fade, not a share between two pixels.
    const Table tx = table(columns, width, 4, startX, stepX, kSampleFade, true);
    const Table ty =
        table(rows, height, static_cast<uint32_t>(sourcePitch), startY, stepY, kSampleFade, true);
    const uint32_t rightEdge = (width - 1) * 4;
    const std::vector<PairWeights> pairs = columnWeights<4>(tx);
    // Runs start at tx.first, because the left band also has offset 0 and would otherwise pass for
    // interior columns.
    const std::vector<Run> runs = interiorRuns<4>(tx, columns, width, tx.first);
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* out = destination + static_cast<ptrdiff_t>(r) * destinationPitch;
        const uint8_t* row0 = source + ty.offsets[r];
        const int wy = weightOf(ty, r);
        const bool top = r < ty.first, bottom = r >= ty.last;
        // In the top and bottom bands row0 is the picture's edge row and the other side of the
        // blend is black, so there is no second row to point at.
        const uint8_t* row1 = top || bottom ? nullptr : row0 + sourcePitch;
        const bool inside = !top && !bottom;
        const bool runsApply = inside;  // the interior blend is storeVertical's for every wy
        size_t nextRun = 0;
        for (uint32_t c = 0; c < columns; ++c, out += 4) {
            if (runsApply && nextRun < runs.size() && c == runs[nextRun].begin) {
                const Run run = runs[nextRun++];
                blendRun<4>(destination + static_cast<ptrdiff_t>(r) * destinationPitch, row0, sourcePitch,
                            tx.offsets.data(), pairs.data(), wy, run.begin, run.end);
                out += static_cast<size_t>(run.end - 1 - c) * 4;
                c = run.end - 1;
                continue;
            }
            const int wx = weightOf(tx, c);
            const bool left = c < tx.first, right = c >= tx.last;
            const uint32_t at = tx.offsets[c];
            if (inside && !left && !right) {  // both rows and both columns in the picture
                const uint8_t* a = row0 + at;
                const uint8_t* l = row1 + at;
                storeVertical<4>(out, lerpPair<4>(a, pairs[c].v), lerpPair<4>(l, pairs[c].v), wy);
                continue;
            }
            // All four bytes fade alike, the fourth included. In corners the row is faded sideways
            // first and that result is then faded vertically.
            for (int b = 0; b < 4; ++b) {
                // The row's value at this column, faded at the side bands.
                auto across = [&](const uint8_t* row) -> uint8_t {
                    // The weight grows towards the picture on the left and away from it on the
                    // right, hence the swapped arguments: 0 is black on the left but the full edge
                    // pixel on the right.
                    if (left) return Lerp(0, row[b], wx);
                    if (right) return Lerp(row[rightEdge + b], 0, wx);
                    return Lerp(row[at + b], row[at + 4 + b], wx);
                };
                if (top) {
                    out[b] = Lerp(0, across(row0), wy);
                } else if (bottom) {
                    out[b] = Lerp(across(row0), 0, wy);
                } else if (left) {
                    // At the sides the two rows are blended first and the fade comes second. Each
                    // Lerp truncates, so swapping the order could change the result by a level.
                    out[b] = Lerp(0, Lerp(row0[b], row1[b], wy), wx);
                } else if (right) {
                    out[b] = Lerp(Lerp(row0[rightEdge + b], row1[rightEdge + b], wy), 0, wx);
                } else {
                    out[b] = Lerp(Lerp(row0[at + b], row0[at + 4 + b], wx),
                                  Lerp(row1[at + b], row1[at + 4 + b], wx), wy);
                }
            }
        }
    }
}

using KernelFn = void (*)(uint8_t*, uint32_t, uint32_t, int32_t, const uint8_t*, uint32_t, uint32_t, int32_t,
                          double, double, double, double);

// All kernels share one signature so the dispatcher can call any of them through a pointer. None
// yields null, which ResampleDispatch rules out before it calls.
KernelFn kernelFor(ResampleKernel kind) {
    switch (kind) {
        case ResampleKernel::CopyPixelRows:
            return &resampleRows<3, Axis::Unit, Axis::Unit>;
        case ResampleKernel::NearestX:
            return &resampleRows<3, Axis::Nearest, Axis::Unit>;
        case ResampleKernel::NearestY:
            return &resampleRows<3, Axis::Unit, Axis::Nearest>;
        case ResampleKernel::NearestXY:
            return &resampleRows<3, Axis::Nearest, Axis::Nearest>;
        case ResampleKernel::LinearX:
            return &resampleRows<3, Axis::Linear, Axis::Unit>;
        case ResampleKernel::LinearY:
            return &resampleRows<3, Axis::Unit, Axis::Linear>;
        case ResampleKernel::LinearXY:
            return &resampleRows<3, Axis::Linear, Axis::Linear>;
        case ResampleKernel::Linear32:
            return &resampleLinear32;
        case ResampleKernel::None:
            break;
    }
    return nullptr;
}

// Rejects NaN and infinities as well as magnitudes above 2^30; 2^30 itself passes. Only
// ResampleBuffer applies this, so a direct caller of ResampleDispatch must supply sane numbers.
bool usable(double v) {
    return std::isfinite(v) && std::fabs(v) <= 1073741824.0;  // 2^30
}

}  // namespace

// Fills n entries of byte offsets and, if asked, weights, for positions that advance by `step`. A
// null offsets, first or last pointer or an empty source returns with nothing written, not even
// the border indexes.
void BuildSampleTable(uint32_t n, uint32_t sourceSize, uint32_t* weights, uint32_t* offsets,
                      uint32_t multiplier, double start, double step, uint32_t* first, uint32_t* last,
                      int mode) {
    if (!offsets || !first || !last || sourceSize == 0) return;
    // A very large step overrides the mode asked for, linear ones included; the weights then come
    // out as 0.
    if (step >= kCoarseStep) mode = kSampleCoarse;
    const double size = sourceSize, edge = size - 1;
    const uint32_t lastIndex = sourceSize - 1;
    *first = 0;
    if (mode == kSampleNearest || mode == kSampleCoarse) {
        uint32_t mask = ~0u;
        // Coarse mode rounds source indexes down to a multiple of a power of two taken from the
        // step. Step 150 halves seven times to 1, so k = 7 and the mask clears seven bits: index
        // 450 becomes 384. A shift by 32 or more would be undefined, so the mask is then simply 0.
        if (mode == kSampleCoarse) {
            uint64_t t = static_cast<uint64_t>(std::trunc(step + 1e-9));
            int k = 0;
            while (t > 1) {
                t >>= 1;
                ++k;
            }
            if (std::ldexp(1.0, k) > step) ++k;
            mask = k >= 32 ? 0 : ~0u << k;
        }
        *last = n ? n - 1 : 0;
        // The position is built by repeated addition. Computing start + i * step instead could
        // round differently and move a truncated index by one pixel.
        double x = start;
        for (uint32_t i = 0; i < n; ++i, x += step) {
            if (weights) weights[i] = 0;  // coarse tables carry no weights
            // Written as a negation so that NaN also lands on the first pixel.
            if (!(x >= 0)) {
                offsets[i] = 0;
                if (lastIndex == 0) *last = std::min(*last, i);  // a one-pixel axis has no next pixel
                continue;
            }
            // Comparing with the edge before converting keeps large positions out of the integer
            // cast. The all-ones value fails the test below and so selects the last pixel.
            const uint32_t j = x < edge ? static_cast<uint32_t>(std::trunc(x)) & mask : ~0u;
            if (j < lastIndex) {
                offsets[i] = j * multiplier;
            } else {
                offsets[i] = (lastIndex & mask) * multiplier;
                *last = std::min(*last, i);
            }
        }
        return;
    }
    *last = n;
    // Maps the centre of an output pixel to source coordinates in which whole numbers are pixel
    // centres. For start 0 and step 2 the first x is 0.5, halfway between pixels 0 and 1, with
    // weight trunc(128.0) = 128.
    double x = (step * 0.5 + start) - 0.5;
    for (uint32_t i = 0; i < n; ++i, x += step) {
        uint32_t offset = 0, weight = 0;
        if (mode == kSampleFade && x < -step) {
            *first = std::max(*first, i + 1);
        } else if (mode == kSampleFade && x < 0) {
            // The weight rises from 0 at x = -step to 255 at x = 0. With step 0.5 and start 0, x
            // is -0.25 and the weight is 128. A step of 0 never gets here to divide, since every
            // negative x is caught by the branch above.
            weight = weightWord(((x + step) / step) * 255 + 0.5);
            *first = std::max(*first, i + 1);
        } else if (!(x >= 0)) {
            // clamp-linear before the picture: the first pixel
        } else if (x < edge) {
            const double j = std::trunc(x), f = x - j;
            offset = static_cast<uint32_t>(j) * multiplier;
            weight = mode == kSampleFade && !(f > 0) ? 0 : weightWord(f * 255 + 0.5);
        } else {
            offset = lastIndex * multiplier;
            // Mirrors the left side: 0 at the last pixel's centre, rising to 255 one step further
            // and staying there, which the 32-bit kernel turns into black. Clamping mode keeps
            // weight 0, so the last pixel is repeated and nothing beyond it is read.
            if (mode == kSampleFade)
                weight = x < edge + step ? weightWord(((x - edge) / step) * 255 + 0.5) : 255 * kWeightBytes;
            *last = std::min(*last, i);
        }
        offsets[i] = offset;
        if (weights) weights[i] = weight;
    }
}

// Repeats one source pixel `count` times; the source pointer does not advance. Differing pixel
// sizes write nothing, as no depth conversion is done.
void FillPixelRun(uint8_t* destination, const uint8_t* source, uint32_t destinationBytesPerPixel,
                  uint32_t sourceBytesPerPixel, int count) {
    if (count <= 0 || !destination || !source || destinationBytesPerPixel != sourceBytesPerPixel) return;
    for (int i = 0; i < count; ++i)
        std::memcpy(destination + static_cast<size_t>(i) * destinationBytesPerPixel, source,
                    destinationBytesPerPixel);
}

// Four-byte pixels get the fading kernel whatever the steps and filter. Any other size gets a
// 3-byte kernel or None, and ResampleDispatch then turns away sizes other than 3.
ResampleKernel ChooseResampleKernel(uint32_t destinationBytesPerPixel, double stepX, double stepY,
                                    int filter) {
    if (destinationBytesPerPixel == 4) return ResampleKernel::Linear32;
    // Only a step of exactly 1.0 counts as unit. Such an axis truncates its start and never
    // blends: start 2.7 copies from pixel 2 on. Two unit axes are accepted before the filter is
    // checked, so an unknown filter value still copies.
    const bool unitX = stepX == 1.0, unitY = stepY == 1.0;
    if (unitX && unitY) return ResampleKernel::CopyPixelRows;
    if (filter != 0 && filter != 1) return ResampleKernel::None;
    if (unitX) return filter ? ResampleKernel::LinearY : ResampleKernel::NearestY;
    if (unitY) return filter ? ResampleKernel::LinearX : ResampleKernel::NearestX;
    return filter ? ResampleKernel::LinearXY : ResampleKernel::NearestXY;
}

void ResampleDispatch(uint8_t* destination, uint32_t columns, uint32_t rows, int32_t destinationPitch,
                      uint32_t destinationBytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                      uint32_t sourceHeight, int32_t sourcePitch, uint32_t sourceBytesPerPixel, double startX,
                      double stepX, double startY, double stepY, int filter) {
    const ResampleKernel kind = ChooseResampleKernel(destinationBytesPerPixel, stepX, stepY, filter);
    const uint32_t expected = kind == ResampleKernel::Linear32 ? 4 : 3;
    if (kind == ResampleKernel::None || destinationBytesPerPixel != expected ||
        sourceBytesPerPixel != expected)
        return;
    if (!destination || !source || columns == 0 || rows == 0 || sourceWidth == 0 || sourceHeight == 0) return;
    // Row offsets are held in 32 bits, so the whole source must fit that range, and a row must
    // hold its full width. Both pitches must be non-negative, which excludes bottom-up buffers
    // given by a negative pitch.
    if (sourcePitch < 0 || static_cast<uint64_t>(sourcePitch) < uint64_t{sourceWidth} * expected ||
        static_cast<uint64_t>(sourcePitch) * sourceHeight > 0xFFFFFFFFu || destinationPitch < 0)
        return;
    kernelFor(kind)(destination, columns, rows, destinationPitch, source, sourceWidth, sourceHeight,
                    sourcePitch, startX, stepX, startY, stepY);
}

void ResampleBuffer(uint8_t* destination, uint32_t columns, uint32_t rows, int32_t destinationPitch,
                    uint32_t destinationBytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                    uint32_t sourceHeight, int32_t sourcePitch, uint32_t sourceBytesPerPixel, double startX,
                    double stepX, double startY, double stepY, int filter) {
    if (!usable(startX) || !usable(stepX) || !usable(startY) || !usable(stepY)) return;
    // A one-pixel axis has no second sample to step to, so it becomes a unit axis. The filter is
    // shared, so for 3-byte pixels this also turns off blending on the other axis: one column with
    // stepY 2.5 is drawn by NearestY.
    if (columns <= 1) stepX = 1.0, filter = 0;
    if (rows <= 1) stepY = 1.0, filter = 0;
    ResampleDispatch(destination, columns, rows, destinationPitch, destinationBytesPerPixel, source,
                     sourceWidth, sourceHeight, sourcePitch, sourceBytesPerPixel, startX, stepX, startY,
                     stepY, filter);
}

}  // namespace slidora
