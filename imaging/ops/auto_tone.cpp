// The automatic tonal corrections: a measuring pass over the source, then tables from the
// measurement applied by a point pass. Each splits the caller's progress range between its passes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ops/colour_helpers.h"
#include "imaging/ops/frame.h"
#include "imaging/ops/point_kernels.h"
#include "imaging/ops/table_tiles.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {
namespace {

using platform::pixpltfm::pixThrow;

// A copy of the caller's record running from `from` to `to`; null without a record.
struct SharedProgress {
    ProgressRecord record{};
    // The returned pointer leads into this object, so the object has to outlive the pass that
    // reports through it. The caller's own record is not changed.
    ProgressRecord* get(const ProgressRecord* caller, int64_t from, int64_t to) {
        if (!caller) return nullptr;
        record = *caller;
        record.start = static_cast<int32_t>(from);
        record.end = static_cast<int32_t>(to);
        return &record;
    }
};

// Half a percent of the layer's pixels.
int64_t StretchThreshold(const LayerInfo& info) {
    // The product is formed in double and cut to a whole number: 1000 x 800 pixels give 4000, and
    // 100 pixels give 0, where the first bin that holds anything already passes.
    return static_cast<int64_t>(static_cast<double>(info.width) * info.height * 0.005);
}

struct End {
    int32_t index;
    // The running count up to and including the bin at index, not the bin's own count unless the
    // scan stopped at its first bin.
    int64_t sum;
};

End FindHighEnd(const int32_t* h, int64_t t) {
    int64_t sum = 0;
    for (int32_t i = 255; i >= 0; --i)
        if ((sum += h[i]) > t) return {i, sum};
    // No bin passed the threshold. -1 here and 256 from FindLowEnd make the low end reach the high
    // end, which the callers read as nothing to stretch.
    return {-1, sum};
}

End FindLowEnd(const int32_t* h, int64_t t) {
    int64_t sum = 0;
    for (int32_t i = 0; i < 256; ++i)
        if ((sum += h[i]) > t) return {i, sum};
    return {256, sum};
}

void FillStretch(int32_t* table, int32_t lo, int32_t hi) {
    // Needs lo < hi, which both callers check first, or the division is by zero. With lo 50 and hi
    // 200, 125 gives 127.5 + 0.5 = 128; entries below 50 clamp to 0 and those above 200 to 255.
    for (int32_t i = 0; i < 256; ++i)
        table[i] = std::clamp(static_cast<int32_t>((i - lo) * 255.0 / (hi - lo) + 0.5), 0, 255);
}

// The channel's histogram becomes its stretch table; false when there is nothing to stretch.
bool StretchTable(int32_t* h, int64_t t) {
    // Both ends are taken before FillStretch, which overwrites the histogram they are read from.
    End hi = FindHighEnd(h, t), lo = FindLowEnd(h, t);
    // At index 255 the sum is that bin alone. With t = 4000, 5000 pixels at 255 move the end to
    // 254, while 9000 keep it at 255. The low end mirrors this. Ends left at 0 and 255 give the
    // identity table and still count as success.
    if (hi.index == 255 && hi.sum < 2 * t) hi.index = 254;
    if (lo.index == 0 && lo.sum < 2 * t) lo.index = 1;
    if (lo.index >= hi.index) return false;
    FillStretch(h, lo.index, hi.index);
    return true;
}

// One stretch from the widest of the three channels, written into all three.
bool StretchTables3(int32_t* r, int32_t* g, int32_t* b, int64_t t) {
    const End hr = FindHighEnd(r, t), hg = FindHighEnd(g, t), hb = FindHighEnd(b, t);
    const End lr = FindLowEnd(r, t), lg = FindLowEnd(g, t), lb = FindLowEnd(b, t);
    // The highest high end and the lowest low end win, so the channel with the widest range sets
    // the stretch. A channel without an end (-1 or 256) loses both comparisons to any that has
    // one.
    int32_t hi = std::max({hr.index, hg.index, hb.index});
    int32_t lo = std::min({lr.index, lg.index, lb.index});
    // 6 * t is the single-channel limit of 2 * t for three channels. The sums of all three count,
    // even of a channel whose own end lies below 255.
    if (hi == 255 && hr.sum + hg.sum + hb.sum < 6 * t) hi = 254;
    if (lo == 0 && lr.sum + lg.sum + lb.sum < 6 * t) lo = 1;
    if (lo >= hi) return false;
    FillStretch(r, lo, hi);
    std::memcpy(g, r, 256 * sizeof(int32_t));
    std::memcpy(b, r, 256 * sizeof(int32_t));
    return true;
}

struct ByteTables {
    uint8_t r[256], g[256], b[256];
};

PixHandle RunStretch(PixHandle layer, ProgressRecord* progress, bool together) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    const int64_t start = progress ? progress->start : 0, end = progress ? progress->end : 0;
    // The first half of the range goes to the histogram and the second to the point pass. The
    // difference is taken in 64 bits, so a wide range does not overflow.
    const int64_t mid = start + (end - start) / 2;
    SharedProgress first, second;
    int32_t r[256], g[256], b[256];
    const bool colour = info.bits == 24;
    if (!LayerHistogram(layer, r, colour ? g : nullptr, colour ? b : nullptr, nullptr,
                        first.get(progress, start, mid)))
        return 0;
    const int64_t t = StretchThreshold(info);
    // On success the histograms in r, g and b have been replaced by tables. In the separate case
    // the && chain stops at the first channel that cannot be stretched, and one such channel means
    // no result for the whole layer.
    const bool ok = !colour    ? StretchTable(r, t)
                    : together ? StretchTables3(r, g, b, t)
                               : StretchTable(r, t) && StretchTable(g, t) && StretchTable(b, t);
    if (!ok) return 0;
    ByteTables bytes;
    for (int32_t i = 0; i < 256; ++i) {
        // The narrowing loses nothing, since FillStretch clamped the entries to 0..255. For a gray
        // layer g and b were not filled, so r stands in for them.
        bytes.r[i] = static_cast<uint8_t>(r[i]);
        bytes.g[i] = static_cast<uint8_t>(colour ? g[i] : r[i]);
        bytes.b[i] = static_cast<uint8_t>(colour ? b[i] : r[i]);
    }
    // One stretch for all three (or a gray layer): one table for every byte.
    const bool one = !colour || together;
    // The first three slots follow the bytes of a pixel in memory: blue, green, red. When one
    // stretch serves all, the slots share the very same pointer and not just equal tables.
    ChannelTables tables{{one ? bytes.r : bytes.b, one ? bytes.r : bytes.g, bytes.r}, bytes.r};
    return RunPointDriver(layer, ChannelTablesTile, &tables, second.get(progress, mid, end));
}

// ---- Colour cast ----

constexpr int32_t kChroma = 256;

// (1, 2, 1) along the rows into the temporary, then along the columns back, divided by 16.
void SmoothChroma(int32_t* chroma, int64_t* temp) {
    for (int32_t r = 0; r < kChroma; ++r) {
        const int32_t* in = chroma + r * kChroma;
        int64_t* out = temp + r * kChroma;
        // At the border the missing neighbour is replaced by the edge cell itself, hence 1 + 2 = 3
        // times the edge. The weights still add up to 4.
        out[0] = 3 * int64_t{in[0]} + in[1];
        for (int32_t c = 1; c < kChroma - 1; ++c)
            out[c] = int64_t{in[c - 1]} + 2 * int64_t{in[c]} + in[c + 1];
        out[255] = int64_t{in[254]} + 3 * int64_t{in[255]};
    }
    // The rows were left undivided, so a single shift by 4 covers both passes (4 * 4 = 16) and
    // rounding is lost once. A lone 160 away from the border becomes 40, with 20 at its sides and
    // 10 at its corners.
    for (int32_t c = 0; c < kChroma; ++c) {
        auto at = [&](int32_t r) { return temp[r * kChroma + c]; };
        chroma[c] = static_cast<int32_t>((3 * at(0) + at(1)) >> 4);
        for (int32_t r = 1; r < kChroma - 1; ++r)
            chroma[r * kChroma + c] = static_cast<int32_t>((at(r - 1) + 2 * at(r) + at(r + 1)) >> 4);
        chroma[255 * kChroma + c] = static_cast<int32_t>((at(254) + 3 * at(255)) >> 4);
    }
}

uint8_t CastByte(double v) {
    // Saturates before the cast, because converting a double outside the byte's range is
    // undefined. Values between are cut, not rounded: 106.9 gives 106.
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v);
}

// Smooths the chroma table, takes the peak nearest to (127, 127), refines it to a weighted mean
// and turns its distance from 127 into three tables. False means the work buffer could not be had;
// finding no cast is a success with identity tables.
bool FindColourCast(ByteTables& tables, int32_t* chroma, int64_t n) {
    WorkBuffer temp;
    if (!temp.Allocate(int64_t{kChroma} * kChroma * sizeof(int64_t))) return false;
    SmoothChroma(chroma, reinterpret_cast<int64_t*>(temp.data()));
    // A smoothed cell must hold more than a thousandth of the layer's pixels to count as a peak:
    // more than 1000 in a layer of a million.
    const int64_t floor = static_cast<int64_t>(static_cast<double>(n) * 0.001);
    // Without a peak the centre (127, 127) stays chosen and its surroundings are measured below.
    // 32258 is 2 * 127 * 127, the squared distance of (254, 254), the farthest cell the loop
    // visits.
    int32_t peakR = 127, peakC = 127, best = 32258;
    // The outermost cells are left out so that the 3 x 3 neighbourhoods here and around the chosen
    // peak stay inside the table.
    for (int32_t r = 1; r < kChroma - 1; ++r)
        for (int32_t c = 1; c < kChroma - 1; ++c) {
            const int32_t v = chroma[r * kChroma + c];
            if (v <= floor) continue;
            bool peak = true;
            // A neighbour of equal height also disqualifies the cell, so a flat top of several
            // cells yields no peak.
            for (int32_t dr = -1; dr <= 1 && peak; ++dr)
                for (int32_t dc = -1; dc <= 1; ++dc)
                    if ((dr || dc) && chroma[(r + dr) * kChroma + c + dc] >= v) {
                        peak = false;
                        break;
                    }
            const int32_t dist = (r - 127) * (r - 127) + (c - 127) * (c - 127);
            if (peak && dist < best) best = dist, peakR = r, peakC = c;
        }
    int64_t sum = 0, sr = 0, sc = 0;
    for (int32_t r = peakR - 1; r <= peakR + 1; ++r)
        for (int32_t c = peakC - 1; c <= peakC + 1; ++c) {
            const int64_t v = chroma[r * kChroma + c];
            sum += v, sr += r * v, sc += c * v;
        }
    // Too few counted pixels (every luma at an end, or a tiny layer) leave the picture as it is.
    const bool cast = sum > 100 && sum > static_cast<int64_t>(static_cast<double>(n) * 0.00001);
    // Whole steps from the mean position to 127. If the weight sits at row 133 and column 127, dr
    // is -6 and db is 0.
    const int64_t dr = cast ? 127 - sr / sum : 0, db = cast ? 127 - sc / sum : 0;
    for (int32_t v = 0; v < 256; ++v) {
        if (!cast) {
            tables.r[v] = tables.g[v] = tables.b[v] = static_cast<uint8_t>(v);
            continue;
        }
        // The shift is applied doubled. With dr = -6 and db = 0, red 100 becomes 88, blue stays
        // 100, and green gets 100 + 12 * 0.5094 = 106.1, cut to 106, against the direction of red.
        tables.r[v] = CastByte(static_cast<double>(v + 2 * dr));
        tables.b[v] = CastByte(static_cast<double>(v + 2 * db));
        tables.g[v] = CastByte(v - (2.0 * dr * 0.5094 + 2.0 * db * 0.1942));
    }
    return true;
}

// Pass 1: (red difference, blue difference, luma) into bytes 0, 1, 2.
int32_t ChromaTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void*) {
    TileRows rows;
    if (bits != 24 || !GetTileRows(dest, src, 3, rows)) return 0;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* s = rows.src + y * rows.srcStride;
        uint8_t* d = rows.dest + y * rows.destStride;
        for (int32_t x = 0; x < rows.width; ++x, s += 3, d += 3)
            RgbToYcc(&d[2], &d[0], &d[1], s[2], s[1], s[0]);
    }
    return 1;
}

// State shared by the two block walks. CountChroma needs chroma, CorrectBlock needs tables and
// source, and RunAutoColor replaces progress, counter and tables between them.
struct ChromaWalk {
    const ProgressRecord* progress;
    int64_t counter, total;
    int32_t* chroma;
    const ByteTables* tables;
    PixHandle source;
};

// Pass 2: the chroma table of the pixels whose luma lies strictly inside 16..240.
int32_t CountChroma(BlockRecord* b, uintptr_t user) {
    auto* w = reinterpret_cast<ChromaWalk*>(user);
    const int32_t rows = b->bottom - b->top, width = b->right - b->left;
    if (!b->data) return 0;
    for (int32_t i = 0; i < rows; ++i) {
        // The cancel question is asked at rows 0, 15, 30 and so on, so that it costs little and a
        // tall block can still be left early.
        if (i % 15 == 0 && Cancelled(w->progress)) return 0;
        const uint8_t* p = b->data + int64_t{i} * b->stride;
        for (int32_t x = 0; x < width; ++x, p += 3)
            if (p[2] > 16 && p[2] < 240) ++w->chroma[p[0] * kChroma + p[1]];
    }
    ReportProgress(w->progress, ++w->counter, w->total);
    return 1;
}

// Pass 3: the source's pixels through the cast tables into the intermediate block.
int32_t CorrectBlock(BlockRecord* b, uintptr_t user) {
    auto* w = reinterpret_cast<ChromaWalk*>(user);
    // b belongs to the chroma layer and its old content is overwritten here, so CountChroma must
    // have finished with the whole layer first. The colours come from the source block at the same
    // corner.
    BlockRecord* s = pixLockBlock(w->source, b->left, b->top, nullptr);
    if (!s) return 0;
    TileRows rows;
    bool ok = GetTileRows(b, s, 3, rows);
    for (int32_t i = 0; ok && i < rows.height; ++i) {
        if (i % 15 == 0 && Cancelled(w->progress)) {
            ok = false;
            break;
        }
        const uint8_t* p = rows.src + i * rows.srcStride;
        uint8_t* d = rows.dest + i * rows.destStride;
        for (int32_t x = 0; x < rows.width; ++x, p += 3, d += 3) {
            d[0] = w->tables->b[p[0]];
            d[1] = w->tables->g[p[1]];
            d[2] = w->tables->r[p[2]];
        }
    }
    // A cancel leaves the loop through ok and not by a return, so that the source block is
    // unlocked on that path too.
    pixUnlockBlock(s, 0);
    if (!ok) return 0;
    ReportProgress(w->progress, ++w->counter, w->total);
    return 1;
}

PixHandle RunAutoColor(PixHandle layer, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    const int64_t start = progress ? progress->start : 0,
                  span = progress ? int64_t{progress->end} - start : 0;
    SharedProgress p1, p2, p3;
    // This layer serves twice: it first holds the chroma values and luma, then CorrectBlock writes
    // the corrected pixels over them and it becomes the result. A range of 0..100 is split at 33
    // and 66.
    LayerOwner work(RunPointDriver(layer, ChromaTile, nullptr, p1.get(progress, start, start + span / 3)));
    if (!work.get()) return 0;
    WorkBuffer chroma;
    if (!chroma.Allocate(int64_t{kChroma} * kChroma * sizeof(int32_t))) return 0;
    auto* table = reinterpret_cast<int32_t*>(chroma.data());
    // CountChroma only increments, so the table has to start from zero.
    std::memset(table, 0, size_t{kChroma} * kChroma * sizeof(int32_t));
    const int64_t total = LayerBlockCount(layer);
    ChromaWalk walk{
        p2.get(progress, start + span / 3, start + 2 * span / 3), 0, total, table, nullptr, layer};
    if (pixEnumBlocks(work.get(), CountChroma, reinterpret_cast<uintptr_t>(&walk)) < 0) return 0;
    ByteTables tables;
    if (!FindColourCast(tables, table, int64_t{info.width} * info.height)) return 0;
    walk.progress = p3.get(progress, start + 2 * span / 3, start + span);
    walk.counter = 0;
    walk.tables = &tables;
    if (pixEnumBlocks(work.get(), CorrectBlock, reinterpret_cast<uintptr_t>(&walk)) < 0) return 0;
    return work.release();
}

// ---- Equalisation ----

int32_t EqualizeTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if ((bits != 8 && bits != 24) || !GetTileRows(dest, src, bits / 8, rows)) return 0;
    const auto* table = static_cast<const uint8_t*>(parameters);
    const auto& k = ActivePointKernels();
    // One table serves every channel, so a 24-bit row is mapped as a plain run of width * 3 bytes.
    for (int32_t y = 0; y < rows.height; ++y)
        k.map(rows.dest + y * rows.destStride, rows.src + y * rows.srcStride,
              static_cast<size_t>(rows.width) * (bits / 8), table);
    return 1;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtAutoLevel(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            if (!layer) pixThrow(PXT_THROW_BADARG);
            // With true a gray layer passes the depth check as well, which RunStretch handles with
            // a single table; pxtAutoColor passes false because its passes work on 24 bits.
            RequireDepth(layer, true, {24});
        }))
        return 0;
    return SecondGuard(out, [&] { return RunStretch(layer, progress, false); });
}

PixHandle pxtAutoContrast(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            if (!layer) pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, true, {24});
        }))
        return 0;
    // true asks for one stretch shared by the three channels, so a pixel with equal red, green and
    // blue keeps them equal. pxtAutoLevel stretches the channels separately and can shift the hue.
    return SecondGuard(out, [&] { return RunStretch(layer, progress, true); });
}

// Does its checks and catches by itself instead of through the two guards, so *out is written on
// failure and left alone on success. A cancel, an unreadable layer and a raise all end as 1.
PixHandle pxtEqualization(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    if (!layer) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    if (!IsGrayLayer(layer) && LayerBits(layer) != 24) {
        if (out) *out = PXT_THROW_DEPTH;
        return 0;
    }
    PixHandle made = 0;
    try {
        LayerInfo info;
        if (ReadLayerInfo(layer, info)) {
            // The histogram gets the first 0.3 of the caller's range and the point pass the rest.
            const int64_t s =
                progress ? static_cast<int64_t>((int64_t{progress->end} - progress->start) * 0.3) : 0;
            SharedProgress first;
            int32_t all[256];
            if (LayerHistogram(layer, nullptr, nullptr, nullptr, all,
                               first.get(progress, progress ? progress->start : 0,
                                         progress ? progress->start + s : 0))) {
                // Counts bytes, not pixels: three to a pixel at 24 bits, to match a histogram
                // taken over all channels together.
                const double n = static_cast<double>(info.width) * (info.bits / 8) * info.height;
                uint8_t table[256];
                int64_t running = 0;
                // An entry is built from the bytes strictly below i, because all[i] is added
                // afterwards, so table[0] is 0. With n = 1000 and 500 bytes below i: 255 / 1001 *
                // 500 + 0.5 = 127.87, stored as 127.
                for (int32_t i = 0; i < 256; ++i) {
                    table[i] = static_cast<uint8_t>(
                        std::clamp(static_cast<int64_t>(255.0 / (n + 1) * static_cast<double>(running) + 0.5),
                                   int64_t{0}, int64_t{255}));
                    running += all[i];
                }
                // The point pass runs on the caller's own record, its start moved past the first pass.
                if (progress) progress->start = static_cast<int32_t>(progress->start + s);
                made = RunPointDriver(layer, EqualizeTile, table, progress);
            }
        }
    } catch (...) {
        made = 0;
    }
    if (!made && out) *out = 1;
    return made;
}

PixHandle pxtAutoColor(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            if (!layer) pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, false, {24});
        }))
        return 0;
    return SecondGuard(out, [&] { return RunAutoColor(layer, progress); });
}
