// Negative, sepia and threshold: point operations on the point driver, the mask copied.
#include <algorithm>

#include "imaging/ops/frame.h"
#include "imaging/ops/point_kernels.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {
namespace {

using platform::pixpltfm::pixThrow;

bool KnownDepth(int32_t bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 48;
}

int32_t NegativeTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void*) {
    TileRows rows;
    if (!KnownDepth(bits) || !GetTileRows(dest, src, bits / 8, rows)) return 0;
    const auto& k = ActivePointKernels();
    // Counts bytes, not pixels. Inverting each byte also negates 16-bit samples, since 65535 - v
    // flips the same bits: 0x1234 becomes 0xedcb.
    const size_t n = static_cast<size_t>(rows.width) * (bits / 8);
    for (int32_t y = 0; y < rows.height; ++y)
        k.negate(rows.dest + y * rows.destStride, rows.src + y * rows.srcStride, n);
    return 1;
}

// Sepia's green byte for each (largest, smallest) pair, from the formula in double.
struct SepiaGreen {
    // Indexed [largest][smallest]; the cast cuts off the fraction. For 201 and 100 the formula
    // gives 46.23 + 77 = 123.23, stored as 123.
    uint8_t g[256][256];
    SepiaGreen() {
        for (int mx = 0; mx < 256; ++mx)
            for (int mn = 0; mn < 256; ++mn)
                g[mx][mn] = static_cast<uint8_t>(static_cast<int32_t>(0.23 * mx + 0.77 * mn));
    }
};

int32_t SepiaTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void*) {
    // Built at the first tile and shared by the later ones, so the 65536 double computations run
    // once per process.
    static const SepiaGreen green;
    TileRows rows;
    if (bits != 24 || !GetTileRows(dest, src, 3, rows)) return 0;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* s = rows.src + y * rows.srcStride;
        uint8_t* d = rows.dest + y * rows.destStride;
        for (int32_t x = 0; x < rows.width; ++x, s += 3, d += 3) {
            const uint8_t mx = std::max({s[0], s[1], s[2]}), mn = std::min({s[0], s[1], s[2]});
            // Blue takes the smallest channel and red the largest, whatever their places were:
            // 100, 150, 201 becomes 100, 123, 201.
            d[0] = mn;
            d[1] = green.g[mx][mn];
            d[2] = mx;
        }
    }
    return 1;
}

int32_t ThresholdTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if ((bits != 8 && bits != 24) || !GetTileRows(dest, src, bits / 8, rows)) return 0;
    // Points at the clamped local of pxtThreshold, which has to stay alive until the driver
    // returns.
    const int32_t t = *static_cast<const int32_t*>(parameters);
    const auto& k = ActivePointKernels();
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* d = rows.dest + y * rows.destStride;
        const uint8_t* s = rows.src + y * rows.srcStride;
        // The clamp to 0 to 255 makes the narrowing to a byte lossless. At 255 nothing exceeds the
        // threshold and the tile turns black.
        if (bits == 8)
            k.threshold8(d, s, static_cast<size_t>(rows.width), static_cast<uint8_t>(t));
        else
            k.threshold24(d, s, static_cast<size_t>(rows.width), t);
    }
    return 1;
}

PixHandle RunPoint(PixHandle layer, PointTileProc proc, void* parameters, ProgressRecord* progress) {
    // The count of finished blocks starts at 0 and is advanced by the driver, which also counts
    // grid cells without a block. The final 0 in the call below keeps the proc away from the mask.
    PointOpRecord record{progress, 0, LayerBlockCount(layer), parameters};
    return PxtProc_PixelUnCorrelation_Layer(layer, proc, &record, 0);
}

// The unguarded checks: the code straight into *out.
bool CheckUnguarded(PixHandle layer, bool needsRecord, bool depthOk, int32_t* out) {
    int32_t code = 0;
    // Despite its name, needsRecord is true when a required parameter pointer is missing. A bad
    // argument takes precedence over a bad depth.
    if (!layer || needsRecord)
        code = PXT_THROW_BADARG;
    else if (!depthOk)
        code = PXT_THROW_DEPTH;
    // On success *out is left alone here; the later guard deals with it.
    if (code && out) *out = code;
    return code == 0;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtNegative(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            // The null test must come before RequireDepth, which inspects the layer.
            if (!layer) pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, true, {16, 24, 48});
        }))
        return 0;
    return SecondGuard(out, [&] { return RunPoint(layer, NegativeTile, nullptr, progress); });
}

PixHandle pxtSepia(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    // The "layer &&" stops LayerBits from being asked about a null handle; the check then reports
    // a bad argument, not a bad depth.
    if (!CheckUnguarded(layer, false, layer && LayerBits(layer) == 24, out)) return 0;
    return SecondGuard(out, [&] { return RunPoint(layer, SepiaTile, nullptr, progress); });
}

PixHandle pxtThreshold(PixHandle layer, const int32_t* threshold, ProgressRecord* progress,
                       int32_t* out) noexcept {
    const bool depthOk = layer && (IsGrayLayer(layer) || LayerBits(layer) == 24);
    if (!CheckUnguarded(layer, !threshold, depthOk, out)) return 0;
    // Read only after the check has refused a null pointer. Out-of-range values are pulled in: -5
    // becomes 0 and 300 becomes 255.
    int32_t t = std::clamp(*threshold, 0, 255);
    return SecondGuard(out, [&] { return RunPoint(layer, ThresholdTile, &t, progress); });
}
