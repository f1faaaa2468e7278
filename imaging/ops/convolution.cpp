// Convolution and sharpening on the band driver: a user's 5 x 5 kernel through per-weight tables,
// despeckle, three-tap directional sharpen and the unsharp mask. Pixels beyond the band buffer are its
// nearest edge pixels; the bytes of a 24-bit pixel are separate channels.
#include "imaging/ops/convolution.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/ops/band_filters.h"

namespace imaging::ops {

using platform::pixpltfm::pixThrow;

namespace {

// ---- Custom filters ----

struct Tap {
    // Offsets from the centre pixel, -2 to 2 in both directions.
    int32_t dx, dy;
    // 256 products of this weight in units of 2^-18, indexed by the source byte. The memory
    // belongs to the tables block in pxtCustomFilters.
    const int64_t* table;
};

struct CustomParameter {
    // Added after the sum is rounded back to whole values, before the clamp.
    int32_t offset;
    std::vector<Tap> taps;  // the nonzero weights only
    bool narrow;            // every sum fits 32 bits
};

// The column of each pixel moved by dx, clamped to the row, times the bytes per pixel.
std::vector<int32_t> ShiftedColumns(int32_t width, int32_t dx, int32_t bytes) {
    // For width 4, dx 2 and 3 bytes this gives 6, 9, 9, 9: the last pixel is repeated past the
    // edge.
    std::vector<int32_t> idx(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) idx[x] = ClampIndex(int64_t{x} + dx, width) * bytes;
    return idx;
}

// Works tap by tap over the entire row, adding table entries into acc, and rounds once at the end
// so that the fractions of the separate weights are not lost. Acc is the 32-bit or 64-bit type
// that CustomBand picks from p.narrow.
template <class Acc>
void CustomRow(const CustomParameter& p, const uint8_t* source, uint8_t* dest, int32_t width, int32_t height,
               int32_t bytes, int32_t y, const std::vector<std::vector<int32_t>>& columns,
               std::vector<Acc>& acc) {
    const int32_t rowBytes = width * bytes;
    std::fill(acc.begin(), acc.end(), Acc{0});
    for (const Tap& t : p.taps) {
        const uint8_t* row = source + static_cast<int64_t>(ClampIndex(int64_t{y} + t.dy, height)) * rowBytes;
        // The column lists are stored for dx -2 to 2 in that order, hence the + 2.
        const int32_t* col = columns[t.dx + 2].data();
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < bytes; ++c)
                acc[x * bytes + c] += static_cast<Acc>(t.table[row[col[x] + c]]);
    }
    for (int32_t i = 0; i < rowBytes; ++i) {
        const int64_t q = RoundFixed18(acc[i]);
        // The clamp comes after the offset: a value of 250 under a single weight of 1 with offset
        // 10 makes 260 and is stored as 255.
        dest[i] = static_cast<uint8_t>(std::clamp<int64_t>(q + p.offset, 0, 255));
    }
}

// Writes into work only, because later rows still need the unfiltered source rows above them.
// Returns 0 when cancelled, 1 when the band is done.
int32_t CustomBand(uint8_t* source, uint8_t* work, int32_t width, int32_t height, int32_t bits,
                   int32_t* resultInSource, ProgressRecord* band, intptr_t parameter) {
    const auto& p = *reinterpret_cast<const CustomParameter*>(parameter);
    const int32_t bytes = bits / 8;
    std::vector<std::vector<int32_t>> columns;
    for (int32_t dx = -2; dx <= 2; ++dx) columns.push_back(ShiftedColumns(width, dx, bytes));
    // Only the accumulator in use gets a size; the other stays empty.
    std::vector<int32_t> acc32(p.narrow ? static_cast<size_t>(width) * bytes : 0);
    std::vector<int64_t> acc64(p.narrow ? 0 : static_cast<size_t>(width) * bytes);
    for (int32_t y = 0; y < height; ++y) {
        if (Cancelled(band)) return 0;
        if (HasProgress(band)) ReportProgress(band, y + 1, height);
        uint8_t* d = work + static_cast<int64_t>(y) * width * bytes;
        if (p.narrow)
            CustomRow(p, source, d, width, height, bytes, y, columns, acc32);
        else
            CustomRow(p, source, d, width, height, bytes, y, columns, acc64);
    }
    *resultInSource = 0;
    return 1;
}

// ---- Despeckle ----

int32_t DespeckleBand(uint8_t* source, uint8_t* work, int32_t width, int32_t height, int32_t bits,
                      int32_t* resultInSource, ProgressRecord* band, intptr_t parameter) {
    // Maps a sum of nine bytes to its rounded mean, so the inner loop needs no division.
    const uint8_t* mean = reinterpret_cast<const uint8_t*>(parameter);
    const int32_t bytes = bits / 8;
    const int64_t rowBytes = int64_t{width} * bytes;
    for (int32_t y = 0; y < height; ++y) {
        if (Cancelled(band)) return 0;
        if (HasProgress(band)) ReportProgress(band, y + 1, height);
        const uint8_t* P = source + ClampIndex(int64_t{y} - 1, height) * rowBytes;
        const uint8_t* C = source + y * rowBytes;
        const uint8_t* N = source + ClampIndex(int64_t{y} + 1, height) * rowBytes;
        uint8_t* d = work + y * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t l = int64_t{ClampIndex(int64_t{x} - 1, width)} * bytes, m = int64_t{x} * bytes,
                          r = int64_t{ClampIndex(int64_t{x} + 1, width)} * bytes;
            for (int32_t c = 0; c < bytes; ++c) {
                const int32_t pL = P[l + c], pC = P[m + c], pR = P[r + c], cL = C[l + c], cC = C[m + c],
                              cR = C[r + c], nL = N[l + c], nC = N[m + c], nR = N[r + c];
                // The Sobel gradients leave out the centre pixel, so a lone speck does not count
                // as an edge. A byte of 190 amid eight of 100 has gx and gy 0 and becomes the
                // mean, 110.
                const int32_t gx = 2 * (cR - cL) + (pR + nR) - (pL + nL);
                const int32_t gy = 2 * (nC - pC) + (nL + nR) - (pL + pR);
                // At a combined gradient of 128 or more the byte is copied unchanged, which keeps
                // real edges sharp. The test is made per channel.
                d[m + c] = std::abs(gx) + std::abs(gy) < 128
                               ? mean[pL + pC + pR + cL + cC + cR + nL + nC + nR]
                               : static_cast<uint8_t>(cC);
            }
        }
    }
    *resultInSource = 0;
    return 1;
}

// ---- Directional sharpen ----

int32_t DirSharpenBand(uint8_t* source, uint8_t* work, int32_t width, int32_t height, int32_t bits,
                       int32_t* resultInSource, ProgressRecord* band, intptr_t parameter) {
    // Zero sharpens against the left and right neighbours, any other value against those above and
    // below.
    const bool alongRows = parameter == 0;
    const int32_t bytes = bits / 8;
    const int64_t rowBytes = int64_t{width} * bytes;
    for (int32_t y = 0; y < height; ++y) {
        if (Cancelled(band)) return 0;
        if (HasProgress(band)) ReportProgress(band, y + 1, height);
        const uint8_t* row = source + y * rowBytes;
        const uint8_t* above = source + ClampIndex(int64_t{y} - 1, height) * rowBytes;
        const uint8_t* below = source + ClampIndex(int64_t{y} + 1, height) * rowBytes;
        uint8_t* d = work + y * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t m = int64_t{x} * bytes;
            const int64_t l = int64_t{ClampIndex(int64_t{x} - 1, width)} * bytes,
                          r = int64_t{ClampIndex(int64_t{x} + 1, width)} * bytes;
            for (int32_t c = 0; c < bytes; ++c) {
                const int32_t a = alongRows ? row[l + c] : above[m + c];
                const int32_t b = alongRows ? row[r + c] : below[m + c];
                // The weights 4, -1, -1 total 2, so halving leaves flat areas as they were. A byte
                // of 100 between two of 90 becomes (400 - 180) / 2 = 110; sums below zero end at
                // 0.
                d[m + c] = static_cast<uint8_t>(std::clamp((4 * row[m + c] - a - b) >> 1, 0, 255));
            }
        }
    }
    *resultInSource = 0;
    return 1;
}

// ---- Sharpen ----

struct SharpenParameter {
    // Rounded mean for a sum of size bytes, 256 x size entries.
    const uint8_t* box;
    // 512 entries, indexed by 256 plus the byte's difference from its local mean.
    const int32_t* correction;
    int32_t size;
};

// An unsharp mask with a box blur done in two passes: BoxRows leaves its row pass in work, then a
// running sum down each column completes the mean, and the corrected bytes overwrite source. The
// result stays in source.
int32_t SharpenBand(uint8_t* source, uint8_t* work, int32_t width, int32_t height, int32_t bits, int32_t*,
                    ProgressRecord* band, intptr_t parameter) {
    const auto& p = *reinterpret_cast<const SharpenParameter*>(parameter);
    // The window of row y runs from y - a to y - a + size - 1; for size 4 that is two rows above
    // to one below.
    const int32_t bytes = bits / 8, rowBytes = width * bytes, a = p.size / 2;
    PassProgress passes(band);
    if (Cancelled(band)) return 0;
    if (!BoxRows(passes.firstPtr, width, height, source, work, rowBytes, bits == 8 ? 1 : 0, p.size, p.box))
        return 0;
    std::vector<int32_t> sum(static_cast<size_t>(rowBytes), 0);
    auto row = [&](int64_t y) { return work + static_cast<int64_t>(ClampIndex(y, height)) * rowBytes; };
    // Fills the sums with the window of row 0. Rows before the buffer repeat the first one,
    // through the clamp in row().
    for (int32_t j = 0; j < p.size; ++j) {
        const uint8_t* r = row(int64_t{j} - a);
        for (int32_t i = 0; i < rowBytes; ++i) sum[i] += r[i];
    }
    for (int32_t y = 0; y < height; ++y) {
        if (y % 15 == 0 && Cancelled(passes.secondPtr)) return 0;
        if (HasProgress(passes.secondPtr)) ReportProgress(passes.secondPtr, y + 1, height);
        // Overwriting in place works because the blur reads only work; source supplies just the
        // byte being corrected.
        uint8_t* v = source + static_cast<int64_t>(y) * rowBytes;
        for (int32_t i = 0; i < rowBytes; ++i) {
            const int32_t mean = p.box[sum[i]];
            // The difference lies in -255..255, so the index stays within 1..511. With amount 100
            // and threshold 0, a byte of 120 over a mean of 100 gains 20 and becomes 140.
            v[i] = static_cast<uint8_t>(std::clamp(v[i] + p.correction[256 + v[i] - mean], 0, 255));
        }
        // Moves the window on for the next row, so it must follow the use of sum. With size 4 at y
        // 10, row 12 enters and row 8 leaves.
        const uint8_t* enter = row(int64_t{y} + p.size - a);
        const uint8_t* leave = row(int64_t{y} - a);
        for (int32_t i = 0; i < rowBytes; ++i) sum[i] += enter[i] - leave[i];
    }
    return 1;
}

bool GrayOr24(PixHandle layer) {
    return IsGrayLayer(layer) || LayerBits(layer) == 24;
}

// The unguarded checks of the two sharpen filters: the code straight into *out.
bool CheckUnguarded(PixHandle layer, const void* record, int32_t* out) {
    // A null argument is reported ahead of a wrong depth, and *out keeps its value when both
    // checks pass.
    const int32_t code = !layer || !record ? PXT_THROW_BADARG : !GrayOr24(layer) ? PXT_THROW_DEPTH : 0;
    if (code && out) *out = code;
    return code == 0;
}

}  // namespace

// The divisor must not be 0; pxtCustomFilters clamps it to 1..999. A weight of 1 with divisor 3
// and value 1 gives 87381.
int64_t CustomFilterEntry(int32_t v, int32_t k, int32_t d) {
    return static_cast<int64_t>(static_cast<double>(v) * 262144.0 * k / d + 0.5);
}

}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtCustomFilters(PixHandle layer, const int32_t* values, ProgressRecord* progress,
                           int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            if (!layer || !values) pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, true, {24});
        }))
        return 0;
    return DriverGuard(out, [&] {
        // values holds the divisor, the offset and then the 25 weights row by row, 27 integers in
        // total.
        const int32_t divisor = std::clamp(values[0], 1, 999);
        WorkBuffer tables;
        // One table slot for each kernel cell, 51200 bytes in total; the slots of zero weights
        // stay unfilled and no tap points at them.
        if (!tables.Allocate(int64_t{25} * 256 * 8)) pixThrow(1);
        auto* t = reinterpret_cast<int64_t*>(tables.data());
        CustomParameter p{std::clamp(values[1], 0, 999), {}, true};
        // Starts at the half that RoundFixed18 adds, so the limit covers the rounding step as well
        // as the sum.
        int64_t bound = 131072;
        for (int32_t R = 0; R < 5; ++R)
            for (int32_t C = 0; C < 5; ++C) {
                const int32_t k = values[2 + R * 5 + C];
                // Zero weights cost nothing per pixel. With all 25 at zero no tap is left and the
                // output is the clamped offset.
                if (k == 0) continue;
                int64_t* e = t + (R * 5 + C) * 256;
                // The entry of greatest magnitude. Adding these up bounds any partial sum,
                // whatever the signs and the order of the taps.
                int64_t largest = 0;
                for (int32_t v = 0; v < 256; ++v) {
                    e[v] = CustomFilterEntry(v, k, divisor);
                    largest = std::max(largest, e[v] < 0 ? -e[v] : e[v]);
                }
                bound += largest;
                // The tap keeps a bare pointer into tables, which lives in this lambda until the
                // driver returns.
                p.taps.push_back({C - 2, R - 2, e});
            }
        // With divisor 1 a weight of 1 adds 66846720 to the bound, so weights whose magnitudes
        // total 32 still use 32-bit sums, while a total of 33 needs 64-bit ones.
        p.narrow = bound <= INT32_MAX;
        // The margins of 3 cover the kernel's reach of 2, so rows at a band seam see their true
        // neighbours.
        NeighbourhoodOpRecord record{progress, 1, 3, 3, CustomBand, reinterpret_cast<intptr_t>(&p)};
        return ProcessNeighbourhoodLayer(layer, &record);
    });
}

PixHandle pxtDespeckle(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            if (!layer) pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, true, {24});
        }))
        return 0;
    return DriverGuard(out, [&] {
        WorkBuffer table;
        if (!table.Allocate(2304)) pixThrow(1);
        // The + 4 rounds to nearest. Nine bytes add up to at most 2295, which maps to 255, so
        // lookups stay inside the 2304 entries.
        for (int32_t s = 0; s < 2304; ++s) table.data()[s] = static_cast<uint8_t>((s + 4) / 9);
        NeighbourhoodOpRecord record{progress, KeepMaskFlag(layer), 1,
                                     1,        DespeckleBand,       reinterpret_cast<intptr_t>(table.data())};
        return ProcessNeighbourhoodLayer(layer, &record);
    });
}

PixHandle pxtDirSharpen(PixHandle layer, const int32_t* direction, ProgressRecord* progress,
                        int32_t* out) noexcept {
    if (!CheckUnguarded(layer, direction, out)) return 0;
    try {
        // The record is built inside this block, which must therefore stay in scope until the
        // driver returns.
        WorkBuffer recordBlock;
        if (!recordBlock.Allocate(sizeof(NeighbourhoodOpRecord))) {
            if (out) *out = 1;
            return 0;
        }
        // Margins 1 and 1: a band seam is not an image edge, so the result does not depend on the band
        // size the driver could get.
        auto* record = new (recordBlock.data())
            NeighbourhoodOpRecord{progress, KeepMaskFlag(layer), 1, 1, DirSharpenBand, *direction != 0};
        return ProcessNeighbourhoodLayer(layer, record);
    } catch (...) {
        if (out) *out = 1;
        return 0;
    }
}

PixHandle pxtSharpen(PixHandle layer, const int32_t* params, ProgressRecord* progress,
                     int32_t* out) noexcept {
    if (!CheckUnguarded(layer, params, out)) return 0;
    try {
        // The order in params is amount in percent, box size, threshold. The lower limit of 2 on
        // the size also keeps the divisor of the box table above zero.
        const int32_t amount = std::clamp(params[0], 1, 500), size = std::clamp(params[1], 2, 32),
                      threshold = std::clamp(params[2], 0, 255);
        WorkBuffer recordBlock, parameterBlock, box, correction;
        if (!recordBlock.Allocate(sizeof(NeighbourhoodOpRecord)) ||
            !parameterBlock.Allocate(sizeof(SharpenParameter)) || !box.Allocate(int64_t{256} * size) ||
            !correction.Allocate(512 * 4)) {
            if (out) *out = 1;
            return 0;
        }
        // Half the size is added to round: for size 3 a sum of 5 gives 2. The largest sum, 255 x
        // size, lies inside the table.
        for (int32_t s = 0; s < 256 * size; ++s) box.data()[s] = static_cast<uint8_t>((s + size / 2) / size);
        auto* e = reinterpret_cast<int32_t*>(correction.data());
        for (int32_t i = 0; i < 256; ++i) {
            // Differences under the threshold get no correction, so faint noise is not amplified.
            // Amount 150 turns a difference of 10 into (50 + 1500) / 100 = 15.
            const int32_t v = i < threshold ? 0 : (50 + i * amount) / 100;
            e[256 + i] = v;
            e[255 - i] = -v;
        }
        auto* p = new (parameterBlock.data()) SharpenParameter{box.data(), e, size};
        auto* record = new (recordBlock.data()) NeighbourhoodOpRecord{
            // The margins equal the box size, more than the half window that SharpenBand reads
            // above or below a row.
            progress, KeepMaskFlag(layer), size, size, SharpenBand, reinterpret_cast<intptr_t>(p)};
        return ProcessNeighbourhoodLayer(layer, record);
    } catch (...) {
        if (out) *out = 1;
        return 0;
    }
}
