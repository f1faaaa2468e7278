// Tone adjustment: black point, white point and midtone through one 256-entry table, for all
// channels or one.
#include <algorithm>
#include <cmath>

#include "imaging/ops/frame.h"
#include "imaging/ops/point_kernels.h"
#include "imaging/ops/tile_rows.h"
#include "imaging/ops/tone_table.h"

namespace imaging::ops {

// An entry is 0 up to the black point, 255 from the white point on, and between them a power curve
// scaled to the output range. Negative shadows and positive highlights narrow the input range;
// positive shadows and negative highlights narrow the output range. Entries 0 and 255 keep their
// values at every setting.
void BuildToneTable(int32_t highlights, int32_t midtones, int32_t shadows, uint8_t table[256]) {
    const int32_t H = std::clamp(highlights, -100, 100), M = std::clamp(midtones, -100, 100),
                  S = std::clamp(shadows, -100, 100);
    // The exponent runs from 0.55 at midtones 100 to 4.5 at -100, with 1 at 0; below 1 it lifts
    // the middle, above 1 it lowers it.
    const double g = M >= 0 ? 1.0 - M * 0.0045 : 1.0 - M * 0.035;
    const int32_t inLow = S < 0 ? -S : 0, outLow = S > 0 ? S : 0;
    const int32_t inHighCut = H > 0 ? H : 0, outHighCut = H < 0 ? -H : 0;
    // Highlights 20, midtones 0 and shadows -20 give a range of 215: entry 60 becomes 40 / 215 *
    // 255 + 0.5 = 47.9, cut to 47.
    const int32_t range = std::max(255 - inHighCut - inLow, 1);
    for (int32_t i = 0; i < 256; ++i) {
        int64_t v;
        if (i <= inLow)
            v = 0;
        else if (i >= 255 - inHighCut)
            v = 255;
        else if (outHighCut + outLow >= 255)
            v = outLow;
        else
            v = outLow +
                static_cast<int64_t>(
                    std::pow(static_cast<double>(i - inLow) / range, g) * (255 - outHighCut - outLow) + 0.5);
        table[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
}

namespace {

// The table is only borrowed: it sits on pxtToneAdjustment's stack and must outlive the layer
// call.
struct ToneTileParameter {
    int32_t channel;
    const uint8_t* table;
};

int32_t ToneAdjustTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if ((bits != 8 && bits != 24) || !GetTileRows(dest, src, bits / 8, rows)) return 0;
    const auto* p = static_cast<const ToneTileParameter*>(parameters);
    const auto& k = ActivePointKernels();
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* d = rows.dest + y * rows.destStride;
        const uint8_t* s = rows.src + y * rows.srcStride;
        // An 8-bit row has one value per pixel, so it is mapped whole whatever the channel says.
        if (bits == 8 || p->channel == 0) {
            k.map(d, s, static_cast<size_t>(rows.width) * (bits / 8), p->table);
            continue;
        }
        const int32_t mapped = 3 - p->channel;  // red is byte 2, green 1, blue 0
        // The two unmapped bytes are copied too, as nothing else in this tile writes them to the
        // destination.
        for (int32_t x = 0; x < rows.width; ++x, s += 3, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[mapped] = p->table[s[mapped]];
        }
    }
    return 1;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtToneAdjustment(PixHandle layer, const ToneAdjustParams* params, ProgressRecord* progress,
                            int32_t* out) noexcept {
    // The checks finish before the table is built; the null test comes first because the channel
    // test reads params.
    if (!FirstGuard(out, [&] {
            if (!layer || !params) platform::pixpltfm::pixThrow(PXT_THROW_BADARG);
            // A channel outside 0..3 would leave the blocks unwritten: refused.
            if (params->channel < 0 || params->channel > 3) platform::pixpltfm::pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, true, {24});
        }))
        return 0;
    return SecondGuard(out, [&] {
        uint8_t table[256];
        BuildToneTable(params->highlights, params->midtones, params->shadows, table);
        ToneTileParameter parameter{params->channel, table};
        PointOpRecord record{progress, 0, LayerBlockCount(layer), &parameter};
        return PxtProc_PixelUnCorrelation_Layer(layer, ToneAdjustTile, &record, 0);
    });
}
