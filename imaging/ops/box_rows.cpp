// Sliding box sums along rows, mapped through a table: two table reads and two additions a sample.
#include <algorithm>

#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

namespace {
template <int kBytes>
int32_t BoxRowsN(ProgressRecord* progress, int32_t width, int32_t height, const uint8_t* source,
                 uint8_t* destination, int32_t sourceStride, int32_t count, const uint8_t* table) {
    // Bad arguments return 1 with nothing written, the same value as a finished run. 0 is kept for
    // a cancel.
    if (width < 1 || height < 1 || count < 1 || !source || !destination || !table) return 1;
    // The window at k runs from k - a to k - a + count - 1: -2..2 for a count of 5, and -2..1 for
    // a count of 4, one sample more on the left.
    const int32_t a = count / 2;
    // Positions outside the row read its first or last pixel, so the window has count samples even
    // in a row narrower than itself.
    auto at = [width](int64_t i) { return static_cast<int32_t>(std::clamp<int64_t>(i, 0, width - 1)); };
    for (int32_t r = 0; r < height; ++r) {
        if (HasProgress(progress)) ReportProgress(progress, r + 1, height);
        const uint8_t* s = source + static_cast<int64_t>(r) * sourceStride;
        // The destination rows are packed without padding; only the source has a stride of its
        // own.
        uint8_t* d = destination + static_cast<int64_t>(r) * width * kBytes;
        for (int ch = 0; ch < kBytes; ++ch) {
            int64_t sum = 0;
            for (int32_t j = 0; j < count; ++j) sum += s[at(int64_t{j} - a) * kBytes + ch];
            for (int32_t k = 0; k < width; ++k) {
                if (ch == 0 && k % 15 == 0 && Cancelled(progress)) return 0;
                // sum can reach 255 * count, so the table needs at least 255 * count + 1 entries.
                // BuildMeanTable's 256 * count cover that.
                d[k * kBytes + ch] = table[sum];
                // Moves the window on after the sample is written. With count 5 at k = 0, sample 3
                // enters and sample -2, clamped to 0, leaves.
                sum += s[at(int64_t{k} + count - a) * kBytes + ch] - s[at(int64_t{k} - a) * kBytes + ch];
            }
        }
    }
    return 1;
}
}  // namespace

int32_t BoxRows8(ProgressRecord* progress, int32_t width, int32_t height, const uint8_t* source,
                 uint8_t* destination, int32_t sourceStride, int32_t count, const uint8_t* table) {
    return BoxRowsN<1>(progress, width, height, source, destination, sourceStride, count, table);
}

int32_t BoxRows24(ProgressRecord* progress, int32_t width, int32_t height, const uint8_t* source,
                  uint8_t* destination, int32_t sourceStride, int32_t count, const uint8_t* table) {
    return BoxRowsN<3>(progress, width, height, source, destination, sourceStride, count, table);
}

int32_t BoxRows(ProgressRecord* progress, int32_t width, int32_t height, const uint8_t* source,
                uint8_t* destination, int32_t sourceStride, int32_t oneChannel, int32_t count,
                const uint8_t* table) {
    return oneChannel ? BoxRows8(progress, width, height, source, destination, sourceStride, count, table)
                      : BoxRows24(progress, width, height, source, destination, sourceStride, count, table);
}

}  // namespace imaging::ops
