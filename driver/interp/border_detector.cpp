// Black-border detector: row scans for top and bottom, column scans in groups of 8 for left and right.
#include "driver/interp/border_detector.h"

#include <algorithm>

namespace driver::interp {

namespace {

// Scans inward from each picture edge and takes the distance to the first line that looks like
// picture as that edge's border. The borders of the previous call serve as hints: nearer than the
// hint a little bright luma ends the scan, from there on a line must be mostly lit. Top and bottom
// are measured first because the column scans skip the rows those borders cover. A scan that meets
// no picture line returns the hint.
constexpr int32_t kGroup = 8;
constexpr int32_t kDarkestFloor = 16;  // a first column group darker than this never lifts the threshold

}  // namespace

void BorderDetector::DetectBorders(const uint8_t* luma) {
    std::copy(border, border + 4, previousBorder);
    // Returning after the copy leaves both border sets equal, so an unusable plane or format keeps
    // the last measurement.
    if (luma == nullptr || width <= 0 || height <= 0 || stride < width) {
        return;
    }
    border[kBorderTop] = DetectRowBorder(luma, kBorderTop);
    border[kBorderBottom] = DetectRowBorder(luma, kBorderBottom);
    border[kBorderLeft] = DetectColumnBorder(luma, kBorderLeft);
    border[kBorderRight] = DetectColumnBorder(luma, kBorderRight);
}

int32_t BorderDetector::EstimationBorder(int32_t edge) const {
    // Borders of 7 now and 5 before give 5, rounded up to 6.
    const int32_t b = std::min(border[edge], previousBorder[edge]);
    return b + (b & 1);
}

int32_t BorderDetector::DetectRowBorder(const uint8_t* luma, int32_t edge) const {
    // At width 720 the scan runs from 90 up to but not including 634 (68 groups) and n is 540, so
    // picture means more than 33 bright samples, or at least 337 above dark.
    const int32_t from = width / 8;
    const int32_t last = width - width / 8 - 1;
    const int32_t groups = last >= from ? (last - from + kGroup) / kGroup : 0;
    const int32_t to = std::min(from + groups * kGroup, width);  // the last group's samples count too
    const int32_t n = width - (2 * width) / 8;
    const int32_t hint = previousBorder[edge];
    const int32_t limit = height / 4;
    for (int32_t count = 0; count < limit; ++count) {
        const int32_t y = edge == kBorderTop ? count : height - 1 - count;
        const uint8_t* row = luma + static_cast<int64_t>(y) * stride;
        int32_t notDark = 0;
        int32_t bright = 0;
        for (int32_t x = from; x < to; ++x) {
            notDark += row[x] > darkThreshold ? 1 : 0;
            bright += row[x] >= brightThreshold ? 1 : 0;
        }
        // Inside the known border a few bright samples already mean picture; beyond it most must be lit.
        const bool picture = count < hint ? bright > n / 16 : notDark >= n * 10 / 16;
        if (picture) {
            return count;
        }
    }
    return hint;
}

int32_t BorderDetector::DetectColumnBorder(const uint8_t* luma, int32_t edge) const {
    const int32_t y0 = border[kBorderTop];
    const int32_t y1 = height - border[kBorderBottom];
    const int32_t rows = std::max(y1 - y0, 0);
    const int32_t hint = previousBorder[edge];
    // The limit is tested per group: at width 720 it is 90, yet the group starting at 88 is
    // measured whole, so 95 can be returned.
    const int32_t limit = width / 8;
    int32_t threshold = darkThreshold;
    bool lifted = false;
    int32_t count = 0;
    while (count < limit) {
        int32_t columnsAbove[kGroup] = {};
        bool anyUnlit = false;
        int32_t darkest = 255;
        const int32_t columns = std::min(kGroup, width - count);
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t c = count + k;
            const int32_t x = edge == kBorderLeft ? c : width - 1 - c;
            const int32_t t = c < hint ? brightThreshold : threshold;
            bool lit = false;
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t s = luma[static_cast<int64_t>(y) * stride + x];
                columnsAbove[k] += s > t ? 1 : 0;
                lit = lit || s >= brightThreshold;
                darkest = std::min<int32_t>(darkest, s);
            }
            anyUnlit = anyUnlit || !lit;
        }
        if (count == 0 && !lifted && rows > 0 && darkest > kDarkestFloor && anyUnlit) {
            // A grey rather than black first group: measure it again against a raised threshold.
            threshold += darkest - kDarkestFloor;
            lifted = true;
            continue;
        }
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t c = count + k;
            // With 480 rows, more than 30 samples suffice inside the hint and more than 300 are
            // needed beyond it.
            const int32_t needed = c < hint ? rows / 16 : rows * 10 / 16;
            if (columnsAbove[k] > needed) {
                return count + k;
            }
        }
        count += kGroup;
    }
    return hint;
}

}  // namespace driver::interp
