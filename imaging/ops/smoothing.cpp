// The separable smoothing filters on the band driver: box average, centre-weighted box and Gaussian.
// Each band proc runs a horizontal pass from source into work and a vertical pass back into source.
#include <cmath>
#include <vector>

#include "imaging/ops/band_filters.h"
#include "imaging/ops/smoothing_kernels.h"

namespace imaging::ops {

using platform::pixpltfm::pixThrow;

// Samples exp(-2 t^2) with t = -1 at the first tap and 0 at the centre, then scales to integers.
// Needs n of at least 2, since half is a divisor. For even n the window has one more tap before
// the centre than after it: n = 2 yields about 12% and 88%.
std::vector<int32_t> GaussianTaps(int32_t n) {
    const int32_t half = n / 2;
    std::vector<double> w(static_cast<size_t>(n));
    double sum = 0;
    for (int32_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k - half) / half;
        w[k] = std::pow(2.7182818, -2.0 * t * t);
        sum += w[k];
    }
    std::vector<int32_t> f(static_cast<size_t>(n));
    int64_t total = 0;
    for (int32_t k = 0; k < n; ++k) {
        f[k] = static_cast<int32_t>(w[k] * 1048576.0 / sum + 0.5);
        total += f[k];
    }
    // Rounding shifts each tap by at most half a unit, so the total misses 2^20 by no more than
    // about n / 2, and one unit on some taps settles it. The exact total keeps flat areas
    // unchanged: 255 in gives 255 out.
    const int64_t a = total - 1048576;
    const int32_t fix = static_cast<int32_t>(std::min<int64_t>(a < 0 ? -a : a, n));
    // The correction goes to the taps around the middle, where one unit matters least. With n = 5
    // and a total 2 short, taps 1 and 2 each gain 1.
    for (int32_t k = (n - fix) / 2, i = 0; i < fix; ++i, ++k) f[k] += a < 0 ? 1 : -1;
    return f;
}

namespace {

// Settings for BoxBand. The tables are borrowed from buffers of the calling function, which must
// outlive the run, and a null table2 selects the plain average.
struct BoxParameter {
    int32_t n;
    const uint8_t* table;
    // The centre-weighted box: D2 over c samples and the weight.
    const uint8_t* table2;
    // Extra copies of the centre row added to the sum, so the divisor behind table2 has to be n +
    // weight.
    int32_t weight;
};

// Settings for GaussBand; the n taps are borrowed, not owned.
struct GaussParameter {
    int32_t n;
    const int32_t* taps;
};

// Vertical sliding box over the packed rows of work into source: each column's sum of the n rows from
// y - n / 2 (edge rows repeated), through the table; the centre row weighted in when table2 is set.
int32_t BoxColumns(ProgressRecord* progress, int32_t rowBytes, int32_t height, const uint8_t* work,
                   uint8_t* source, const BoxParameter& p) {
    // One running sum per byte column, so each output row costs one addition and one subtraction
    // per byte whatever n is.
    std::vector<int32_t> sum(static_cast<size_t>(rowBytes), 0);
    const int32_t a = p.n / 2;
    auto row = [&](int64_t y) { return work + static_cast<int64_t>(ClampIndex(y, height)) * rowBytes; };
    // Primes the sums for row 0. With n = 5 the rows -2 to 2 are read as 0, 0, 0, 1, 2.
    for (int32_t j = 0; j < p.n; ++j) {
        const uint8_t* r = row(int64_t{j} - a);
        for (int32_t i = 0; i < rowBytes; ++i) sum[i] += r[i];
    }
    for (int32_t y = 0; y < height; ++y) {
        if (y % 15 == 0 && Cancelled(progress)) return 0;
        if (HasProgress(progress)) ReportProgress(progress, y + 1, height);
        uint8_t* d = source + static_cast<int64_t>(y) * rowBytes;
        if (p.table2) {
            // The centre comes from work, so the weight applies to the horizontally averaged
            // pixel, not to the original one. With n = 3 and weight 2, three row sums plus twice
            // the centre are looked up as a mean of five.
            const uint8_t* centre = work + static_cast<int64_t>(y) * rowBytes;
            for (int32_t i = 0; i < rowBytes; ++i) d[i] = p.table2[sum[i] + p.weight * centre[i]];
        } else {
            for (int32_t i = 0; i < rowBytes; ++i) d[i] = p.table[sum[i]];
        }
        // Moves the window to row y + 1 after row y is written. Clamping must match the priming
        // loop, or a repeated edge row would be subtracted a different number of times than it was
        // added.
        const uint8_t* enter = row(int64_t{y} + p.n - a);
        const uint8_t* leave = row(int64_t{y} - a);
        for (int32_t i = 0; i < rowBytes; ++i) sum[i] += enter[i] - leave[i];
    }
    return 1;
}

int32_t BoxBand(uint8_t* source, uint8_t* work, int32_t width, int32_t height, int32_t bits, int32_t*,
                ProgressRecord* band, intptr_t parameter) {
    const auto& p = *reinterpret_cast<const BoxParameter*>(parameter);
    const int32_t bytes = bits / 8;
    PassProgress passes(band);
    if (Cancelled(band)) return 0;
    // The plain table serves the horizontal pass of the weighted box too; the weight enters only
    // in BoxColumns.
    if (!BoxRows(passes.firstPtr, width, height, source, work, width * bytes, bits == 8 ? 1 : 0, p.n,
                 p.table))
        return 0;
    return BoxColumns(passes.secondPtr, width * bytes, height, work, source, p);
}

int32_t GaussBand(uint8_t* source, uint8_t* work, int32_t width, int32_t height, int32_t bits, int32_t*,
                  ProgressRecord* band, intptr_t parameter) {
    const auto& p = *reinterpret_cast<const GaussParameter*>(parameter);
    const int32_t bytes = bits / 8, half = p.n / 2;
    const int32_t rowBytes = width * bytes;
    const SmoothingKernels& k = ActiveSmoothingKernels();
    PassProgress passes(band);
    // Horizontal: each row extended by the edge pixels, then the taps along it.
    std::vector<uint8_t> padded(static_cast<size_t>(width + p.n) * bytes);
    std::vector<const uint8_t*> along(static_cast<size_t>(p.n));
    // Pointer j starts j pixels into the padded row, so the kernel, which sums the same byte
    // offset across n pointers, works along a row exactly as it does down the columns. Channels
    // stay apart because the shift is a whole pixel.
    for (int32_t j = 0; j < p.n; ++j) along[j] = padded.data() + static_cast<size_t>(j) * bytes;
    for (int32_t y = 0; y < height; ++y) {
        if (Cancelled(passes.firstPtr)) return 0;
        if (HasProgress(passes.firstPtr)) ReportProgress(passes.firstPtr, y + 1, height);
        const uint8_t* s = source + static_cast<int64_t>(y) * rowBytes;
        // Pixel x lands at x + half, with the edge pixels repeated outside the row. For n = 5 and
        // width 4 the nine entries are 0, 0, 0, 1, 2, 3, 3, 3, 3.
        for (int32_t x = -half; x < width + p.n - half; ++x)
            for (int32_t c = 0; c < bytes; ++c)
                padded[static_cast<size_t>(x + half) * bytes + c] = s[ClampIndex(x, width) * bytes + c];
        k.gaussTaps(work + static_cast<int64_t>(y) * rowBytes, along.data(), static_cast<size_t>(rowBytes),
                    p.taps, p.n);
    }
    // Vertical: across the columns, the n rows around each row.
    std::vector<const uint8_t*> rows(static_cast<size_t>(p.n));
    // Writing over source is possible only because the horizontal pass has finished with it; work
    // stays intact, so each row sees unsmoothed-by-column neighbours.
    for (int32_t y = 0; y < height; ++y) {
        if (y % 15 == 0 && Cancelled(passes.secondPtr)) return 0;
        if (HasProgress(passes.secondPtr)) ReportProgress(passes.secondPtr, y + 1, height);
        for (int32_t j = 0; j < p.n; ++j)
            rows[j] = work + static_cast<int64_t>(ClampIndex(int64_t{y} - half + j, height)) * rowBytes;
        k.gaussTaps(source + static_cast<int64_t>(y) * rowBytes, rows.data(), static_cast<size_t>(rowBytes),
                    p.taps, p.n);
    }
    return 1;
}

// The checks shared by the three: a null layer or record raises BADARG, a depth other than gray or
// 24 bits raises DEPTH.
void CheckLayer(PixHandle layer, const void* record) {
    if (!layer || !record) pixThrow(PXT_THROW_BADARG);
    RequireDepth(layer, true, {24});
}

// Callers pass n / 2 and n - n / 2, which match the furthest rows BoxColumns touches, y - n / 2
// and y + n - n / 2. The parameter is the address of a caller's local and is used during this
// call.
PixHandle RunBand(PixHandle layer, ProgressRecord* progress, int32_t lead, int32_t trail,
                  NeighbourhoodTileProc proc, intptr_t parameter) {
    NeighbourhoodOpRecord record{progress, KeepMaskFlag(layer), lead, trail, proc, parameter};
    return ProcessNeighbourhoodLayer(layer, &record);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtAverage(PixHandle layer, const int32_t* size, ProgressRecord* progress, int32_t* out) noexcept {
    if (!FirstGuard(out, [&] { CheckLayer(layer, size); })) return 0;
    return DriverGuard(out, [&] {
        // Sizes out of range are clamped here, whereas pxtBlur rejects them.
        const int32_t n = std::clamp(*size, 2, 1000);
        WorkBuffer table;
        BuildMeanTable(table, n);
        BoxParameter p{n, table.data(), nullptr, 0};
        return RunBand(layer, progress, n / 2, n - n / 2, BoxBand, reinterpret_cast<intptr_t>(&p));
    });
}

PixHandle pxtBlur(PixHandle layer, const int32_t* params, ProgressRecord* progress, int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            CheckLayer(layer, params);
            const int32_t w = params[0], b = params[1];
            // The weight must be one of four values and the box 1 to 100, so neither divisor below
            // can be zero.
            if ((w != 0 && w != 2 && w != 3 && w != 7) || b < 1 || b > 100) pixThrow(PXT_THROW_BADARG);
        }))
        return 0;
    return DriverGuard(out, [&] {
        const int32_t weight = params[0], b = params[1];
        WorkBuffer table, table2;
        BuildMeanTable(table, b);
        // Divides by the samples plus the weight: b = 3 with weight 7 divides by 10. With weight 0
        // it equals the plain mean of b.
        BuildMeanTable(table2, std::max(weight + b, 1));
        BoxParameter p{b, table.data(), table2.data(), weight};
        return RunBand(layer, progress, b / 2, b - b / 2, BoxBand, reinterpret_cast<intptr_t>(&p));
    });
}

PixHandle pxtGaussianBlur(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                          int32_t* out) noexcept {
    if (!FirstGuard(out, [&] { CheckLayer(layer, size); })) return 0;
    return DriverGuard(out, [&] {
        // The lower bound keeps the divisor in GaussianTaps nonzero; the upper one matches the 32
        // row pointers that the SSE2 kernel's tail can hold.
        const int32_t n = std::clamp(*size, 2, 32);
        const std::vector<int32_t> f = GaussianTaps(n);
        WorkBuffer taps;
        if (!taps.Allocate(int64_t{n} * 4)) pixThrow(1);
        auto* t = reinterpret_cast<int32_t*>(taps.data());
        std::copy(f.begin(), f.end(), t);
        GaussParameter p{n, t};
        return RunBand(layer, progress, n / 2, n - n / 2, GaussBand, reinterpret_cast<intptr_t>(&p));
    });
}
