// Edge drawing (3 x 3 Sobel magnitude) and contour finding on the area driver, the mask kept.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/ops/frame.h"

namespace imaging::ops {
namespace {

// Built on the caller's stack and handed to the tile procedure as an integer, so it must outlive
// the driver call.
struct ContourDrawingTile {
    int32_t threshold, mode;
};

// The whole source rectangle is computed; the driver keeps the tile's part.
int32_t ContourDrawingProc(uint8_t* source, uint8_t* work, const PixRect* sourceRect, const PixRect*,
                           int32_t bits, int32_t* resultInSource, intptr_t parameter) {
    if (bits != 8 && bits != 24) return 0;
    const auto* p = reinterpret_cast<const ContourDrawingTile*>(parameter);
    const int64_t B = bits / 8;
    const int64_t w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
    const int64_t stride = w * B;
    // The background of the mode: black under bright edges, or white under dark ones.
    const uint8_t edge = p->mode ? 255 : 0;
    // Both passes write interior pixels only, so the outermost ring of the rectangle keeps this
    // fill.
    std::memset(work, edge, static_cast<size_t>(stride * h));
    *resultInSource = 0;
    // Without an interior there is nothing to measure, and the plain background is the result.
    if (w < 3 || h < 3) return 1;
    const int64_t n = (w - 2) * B;  // interior bytes of a row
    // First pass: min(|gy|, 255) into work.
    for (int64_t y = 1; y < h - 1; ++y) {
        const uint8_t* a = source + (y - 1) * stride;
        const uint8_t* b = source + (y + 1) * stride;
        // d starts one pixel in, so d[i] belongs to the pixel whose left-hand column is at a[i]
        // and whose right-hand column is at a[i + 2 * B].
        uint8_t* d = work + y * stride + B;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t gy = (a[i] + 2 * a[i + B] + a[i + 2 * B]) - (b[i] + 2 * b[i + B] + b[i + 2 * B]);
            // Capping here to fit a byte does not change the outcome: the total is capped at 255
            // again below, and the threshold is at most 254.
            d[i] = static_cast<uint8_t>(std::min(std::abs(gy), 255));
        }
    }
    // Second pass: e = |gx| + the stored value, then the mode's rule.
    const int32_t t = p->threshold;
    for (int64_t y = 1; y < h - 1; ++y) {
        const uint8_t* a = source + (y - 1) * stride;
        const uint8_t* m = source + y * stride;
        const uint8_t* b = source + (y + 1) * stride;
        uint8_t* d = work + y * stride + B;
        // Each byte is judged alone, so a 24-bit edge can be coloured. With threshold 100 a
        // strength of 90 becomes 0 and one of 300 becomes 255.
        if (p->mode == 0) {
            for (int64_t i = 0; i < n; ++i) {
                const int32_t gx =
                    (a[i + 2 * B] + 2 * m[i + 2 * B] + b[i + 2 * B]) - (a[i] + 2 * m[i] + b[i]);
                const int32_t e = std::abs(gx) + d[i];
                d[i] = static_cast<uint8_t>(e < t ? 0 : std::min(e, 255));
            }
        } else if (B == 1) {
            // The inverted rule: with threshold 100 a strength of 90 becomes white and one of 180
            // becomes 75.
            for (int64_t i = 0; i < n; ++i) {
                const int32_t gx = (a[i + 2] + 2 * m[i + 2] + b[i + 2]) - (a[i] + 2 * m[i] + b[i]);
                const int32_t u = std::min(std::abs(gx) + d[i], 255);
                d[i] = static_cast<uint8_t>(u < t ? 255 : 255 - u);
            }
        } else {
            // The three channels are averaged into one grey line value: strengths 255, 0 and 0
            // give 85. The pixel is written after its three bytes are read, since d still holds
            // their first-pass values.
            for (int64_t i = 0; i < n; i += 3) {
                int32_t sum = 0;
                for (int64_t c = i; c < i + 3; ++c) {
                    const int32_t gx = (a[c + 6] + 2 * m[c + 6] + b[c + 6]) - (a[c] + 2 * m[c] + b[c]);
                    sum += std::min(std::abs(gx) + d[c], 255);
                }
                const int32_t u = sum / 3;
                d[i] = d[i + 1] = d[i + 2] = static_cast<uint8_t>(u < t ? 255 : 255 - u);
            }
        }
    }
    return 1;
}

// Carries the layer's size as well as the settings, because a tile alone cannot tell a tile seam
// from the layer's border.
struct FindContourTile {
    int32_t threshold, channel, bright;
    int32_t width, height;  // the layer's, from (0, 0)
};

int32_t FindContourProc(uint8_t* source, uint8_t* work, const PixRect* sourceRect, const PixRect* tileRect,
                        int32_t bits, int32_t* resultInSource, intptr_t parameter) {
    if (bits != 8 && bits != 24) return 0;
    const auto* p = reinterpret_cast<const FindContourTile*>(parameter);
    const int64_t B = bits / 8;
    const int64_t w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
    const int64_t stride = w * B;
    // Fills the margin around the tile with source bytes; the tile's own pixels are cleared one by
    // one below.
    std::memcpy(work, source, static_cast<size_t>(stride * h));
    *resultInSource = 0;
    // Bytes looked at: 24 bits: all three, or red (2), green (1), blue (0); 8 bits: the one.
    int32_t first = 0, last = static_cast<int32_t>(B) - 1;
    // Channel 1 selects byte 2, channel 2 byte 1 and channel 3 byte 0; channel 0 keeps the full
    // span.
    if (B == 3 && p->channel != 0) first = last = 3 - p->channel;
    const int32_t t = p->threshold;
    // Tile and source rectangles share layer coordinates. The source must reach one pixel past the
    // tile wherever the layer goes on, as the neighbour reads below have no bounds check.
    for (int32_t y = tileRect->top; y < tileRect->bottom; ++y) {
        const int64_t ly = y - sourceRect->top;
        const uint8_t* s = source + ly * stride;
        uint8_t* d = work + ly * stride;
        const bool edgeRow = y == 0 || y == p->height - 1;
        for (int32_t x = tileRect->left; x < tileRect->right; ++x) {
            const int64_t at = int64_t{x - sourceRect->left} * B;
            std::memset(d + at, 0, static_cast<size_t>(B));
            // A border pixel lacks a neighbour, so it stays 0 and the reads at i - stride and i +
            // B are skipped.
            if (edgeRow || x == 0 || x == p->width - 1) continue;
            for (int32_t c = first; c <= last; ++c) {
                const int64_t i = at + c;
                const int32_t v = s[i], l = s[i - B], r = s[i + B], up = s[i - stride], dn = s[i + stride];
                // The pixel must lie strictly on one side of the threshold with at least one of
                // its four neighbours on it or across. With bright set and t 128, a value of 200
                // beside 128 is marked; a value equal to t is not marked in either mode.
                const bool mark = p->bright ? v > t && (l <= t || r <= t || up <= t || dn <= t)
                                            : v < t && (l >= t || r >= t || up >= t || dn >= t);
                // Marks are set per byte, so with channel 0 a contour found in one channel alone
                // shows in that channel's colour.
                if (mark) d[i] = 255;
            }
        }
    }
    return 1;
}

// The unguarded checks of both: the code into *out, true to go on.
bool CheckLayer(PixHandle layer, const void* params, int32_t* out) {
    // The null test comes before the depth question. *out is written only on failure, and a null
    // out still gets the false return.
    int32_t code = 0;
    if (!layer || !params)
        code = PXT_THROW_BADARG;
    else if (!IsGrayLayer(layer) && LayerBits(layer) != 24)
        code = PXT_THROW_DEPTH;
    if (code && out) *out = code;
    return code == 0;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtContourDrawing(PixHandle layer, const ContourDrawingParams* params, ProgressRecord* progress,
                            int32_t* out) noexcept {
    if (!CheckLayer(layer, params, out)) return 0;
    // With the threshold held to 254, a strength of 255 counts as an edge at every setting.
    ContourDrawingTile tile{std::clamp(params->threshold, 0, 254), std::clamp(params->mode, 0, 1)};
    return SecondGuard(out, [&] {
        AreaOpRecord record{progress, 1, 3, 3, ContourDrawingProc, reinterpret_cast<intptr_t>(&tile)};
        return PxtProc_PixelCorrelation_Layer(layer, &record);
    });
}

PixHandle pxtFindContour(PixHandle layer, const FindContourParams* params, ProgressRecord* progress,
                         int32_t* out) noexcept {
    if (!CheckLayer(layer, params, out)) return 0;
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) {
        if (out) *out = 1;
        return 0;
    }
    // The 1..254 range leaves room on both sides: 255 can exceed the threshold and 0 can fall
    // below it.
    FindContourTile tile{std::clamp(params->threshold, 1, 254), std::clamp(params->channel, 0, 3),
                         params->bright, info.width, info.height};
    return SecondGuard(out, [&] {
        // The margin of one pixel matches the four-neighbour test in FindContourProc.
        AreaOpRecord record{progress, 1, 1, 1, FindContourProc, reinterpret_cast<intptr_t>(&tile)};
        return PxtProc_PixelCorrelation_Layer(layer, &record);
    });
}
