// Black-border detector: rows and columns of black at the picture's edges, measured on the luma plane
// with the previous picture's borders as a hint.
#pragma once

#include <cstdint>

namespace driver::interp {

enum BorderEdge : int32_t { kBorderTop = 0, kBorderBottom = 1, kBorderLeft = 2, kBorderRight = 3 };

struct BorderDetector {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t previousBorder[4] = {16, 16, 16, 16};  // top, bottom, left, right
    int32_t border[4] = {16, 16, 16, 16};          // rows for top and bottom, columns for left and right
    int32_t darkThreshold = 20;                    // luma at or below counts as black
    int32_t brightThreshold = 44;                  // luma at or above counts as content inside a known border

    void SetFormat(int32_t w, int32_t h, int32_t s) {
        width = w;
        height = h;
        stride = s;
    }
    // Keeps the current borders as the previous ones, then measures top, bottom, left and right.
    // `luma` holds height rows of stride bytes.
    void DetectBorders(const uint8_t* luma);
    // Border of an edge for the estimation area: the smaller of now and before, rounded up to even.
    int32_t EstimationBorder(int32_t edge) const;

  private:
    int32_t DetectRowBorder(const uint8_t* luma, int32_t edge) const;
    int32_t DetectColumnBorder(const uint8_t* luma, int32_t edge) const;
};

}  // namespace driver::interp
