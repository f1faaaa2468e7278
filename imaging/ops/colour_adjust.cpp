// Brightness and contrast, colour balance, posterisation, tint, hue and saturation and the fire map:
// point operations whose tables are built once from the clamped parameters.
#include <algorithm>
#include <cstring>

#include "imaging/ops/colour_helpers.h"
#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/frame.h"
#include "imaging/ops/point_kernels.h"
#include "imaging/ops/table_tiles.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {
namespace {

using platform::pixpltfm::pixThrow;

uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// ---- Brightness and contrast ----

void BuildBriAndCont(const BriAndContParams& p, uint8_t tables[3][256]) {
    // The clamp keeps the divisor 255 - 2 * C between 1 (C = 127) and 511 (C = -128), so the
    // division below cannot hit zero.
    const int32_t B = std::clamp<int32_t>(p.brightness, -128, 127),
                  C = std::clamp<int32_t>(p.contrast, -128, 127);
    uint8_t out[256];
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t v = i + B;
        // Positive contrast cuts C levels off both ends and stretches the rest over 0..255: with B
        // = 0 and C = 50, input 100 gives (50 * 255 + 77) / 155 = 82. Negative contrast squeezes
        // instead: at C = -128 the inputs 0 and 255 become 64 and 191.
        if (v < C)
            out[i] = 0;
        else if (v > 255 - C)
            out[i] = 255;
        else
            out[i] = Clamp255(((v - C) * 255 + (255 - 2 * C) / 2) / (255 - 2 * C));
    }
    // T1 (blue and gray), T2 (green), T3 (red).
    const int32_t mapped = p.channel == 0 ? -1 : p.channel == 1 ? 2 : p.channel == 2 ? 1 : 0;
    // A table whose channel is not selected becomes the identity, so the tile pass can look up
    // every byte without testing the channel.
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t i = 0; i < 256; ++i)
            tables[t][i] = mapped < 0 || mapped == t ? out[i] : static_cast<uint8_t>(i);
}

// ---- Colour balance ----

struct BalanceTables {
    uint8_t byte[3][256];  // blue, green, red
    bool preserve;
};

// Builds one table per channel from three weight curves over the level: light rises from 0.075 to
// about 1.02, dark is its mirror image, and mid peaks at 0.667 at level 127 and falls to about
// zero at both ends.
void BuildBalance(const ColorBalanceParams& p, BalanceTables& t) {
    double light[256], dark[256], mid[256];
    for (int32_t i = 0; i < 256; ++i) {
        light[i] = 1.075 - 1 / (i / 16.0 + 1);
        const double m = (i - 127) / 127.0;
        mid[i] = 0.667 * (1 - m * m);
    }
    for (int32_t i = 0; i < 256; ++i) dark[i] = light[255 - i];
    const int32_t range = std::clamp(p.range, 0, 2);
    const int32_t amounts[3] = {std::clamp(p.cyanRed, -100, 100), std::clamp(p.magentaGreen, -100, 100),
                                std::clamp(p.yellowBlue, -100, 100)};
    for (int32_t ch = 0; ch < 3; ++ch) {  // red, green, blue
        uint8_t* table = t.byte[2 - ch];
        const int32_t a = amounts[ch];
        for (int32_t i = 0; i < 256; ++i) {
            int32_t v = i;
            // Only the pass whose number equals range has a nonzero amount; the other two add zero
            // and leave v alone. The sign also picks the curve: range 0 uses mid to raise and dark
            // to lower, range 2 uses light to raise and mid to lower. With range 1 and amount 100,
            // level 127 gains 66 and becomes 193.
            for (int32_t r = 0; r < 3; ++r) {
                const double amount = r == range ? a : 0;
                const double* transfer = r == 0   ? (amount > 0 ? mid : dark)
                                         : r == 1 ? mid
                                                  : (amount > 0 ? light : mid);
                // The clamp also keeps v a valid index into transfer for the next pass.
                v = std::clamp(v + static_cast<int32_t>(amount * transfer[v]), 0, 255);
            }
            table[i] = static_cast<uint8_t>(v);
        }
    }
    t.preserve = p.preserveLightness != 0;
}

int32_t BalanceTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if (bits != 24 || !GetTileRows(dest, src, 3, rows)) return 0;
    const auto* t = static_cast<const BalanceTables*>(parameters);
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* s = rows.src + y * rows.srcStride;
        uint8_t* d = rows.dest + y * rows.destStride;
        for (int32_t x = 0; x < rows.width; ++x, s += 3, d += 3) {
            int32_t r = t->byte[2][s[2]], g = t->byte[1][s[1]], b = t->byte[0][s[0]];
            // The conversion works in place, so g holds the lightness between the two calls.
            // Overwriting it with a value taken from the source bytes keeps the shift in hue and
            // saturation but drops the change in lightness the tables caused.
            if (t->preserve) {
                RgbToHls(&r, &g, &b);
                g = MidOfThree(s[0], s[1], s[2]);
                HlsToRgb(&r, &g, &b);
            }
            d[0] = Clamp255(b);
            d[1] = Clamp255(g);
            d[2] = Clamp255(r);
        }
    }
    return 1;
}

// ---- Posterisation, tint, fire ----

void BuildReduction(int32_t levels, uint8_t table[256]) {
    const int32_t n = std::clamp(levels, 1, 128);
    // A single level has no step, and the division by n - 1 below would be by zero.
    if (n == 1) {
        std::memset(table, 255, 256);
        return;
    }
    // The step is 255 / (n - 1) rounded to nearest, and each input goes to its nearest multiple.
    // Four levels give step 85, so 100 becomes 85 * (142 / 85) = 85. The cap at 255 matters when
    // the step doesn't divide 255: 128 levels give step 2, and input 255 would reach 256.
    const int32_t step = ((n - 1) / 2 + 255) / (n - 1);
    for (int32_t i = 0; i < 256; ++i) table[i] = Clamp255(std::min(step * ((i + step / 2) / step), 255));
}

struct ToneTables {
    uint8_t red[256], green[256], blue[256];
};

// Reduces each pixel to one luma value and uses it as the index into all three tables, so the
// source's own colour survives only through its luma. BuildTone and BuildFire both supply tables
// for this pass.
int32_t ToneTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if (bits != 24 || !GetTileRows(dest, src, 3, rows)) return 0;
    const auto* t = static_cast<const ToneTables*>(parameters);
    const LumaTables& L = Luma();
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* s = rows.src + y * rows.srcStride;
        uint8_t* d = rows.dest + y * rows.destStride;
        for (int32_t x = 0; x < rows.width; ++x, s += 3, d += 3) {
            const int32_t l = L.r[s[2]] + L.g[s[1]] + L.b[s[0]];
            d[0] = t->blue[l];
            d[1] = t->green[l];
            d[2] = t->red[l];
        }
    }
    return 1;
}

void BuildTone(const ColorToneParams& p, ToneTables& t) {
    const LumaTables& L = Luma();
    const int32_t a = L.r[p.red] + L.g[p.green] + L.b[p.blue];
    for (int32_t y = 0; y < 256; ++y) {
        // The weight is zero at 0 and 255, so black and white stay untinted, and largest in the
        // middle. Each channel moves by its distance from the tint's own luma a: a distance of 100
        // at y = 128 adds 100 * 16256 / 65025 = 24, giving 152.
        const int32_t weight = (255 - y) * y;
        t.red[y] = Clamp255(y + (p.red - a) * weight / 65025);
        t.green[y] = Clamp255(y + (p.green - a) * weight / 65025);
        t.blue[y] = Clamp255(y + (p.blue - a) * weight / 65025);
    }
}

// The three ramps follow one another: red fills over luma 0..85, green over 85..170 and blue over
// 170..255, running from black through red and yellow to white. Luma 100 gives red 255, green 45,
// blue 0.
void BuildFire(ToneTables& t) {
    for (int32_t y = 0; y < 256; ++y) {
        t.red[y] = Clamp255(3 * y);
        t.green[y] = Clamp255(3 * y - 255);
        t.blue[y] = Clamp255(3 * y - 510);
    }
}

// ---- Hue and saturation ----

struct HueTables {
    int32_t hue;  // -180..180
    bool saturate;
    // Fixed-point tables with 7 fraction bits: S[i] is i times the saturation fraction, and K[i]
    // is i less that share.
    int32_t S[256], K[256];
};

int32_t HueTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if (bits != 24 || !GetTileRows(dest, src, 3, rows)) return 0;
    const auto* t = static_cast<const HueTables*>(parameters);
    const int32_t h = t->hue;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* s = rows.src + y * rows.srcStride;
        uint8_t* d = rows.dest + y * rows.destStride;
        for (int32_t x = 0; x < rows.width; ++x, s += 3, d += 3) {
            int32_t b = s[0], g = s[1], r = s[2];
            const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
            // Grays have no hue, and a zero spread would make sixty zero and the division by it
            // fail. Neither adjustment would change them, so they are copied.
            if (mx == mn) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
                continue;
            }
            if (h != 0) {
                const int32_t dd = mx - mn, sixty = 60 * dd;
                // The hue angle in degrees multiplied by dd, which keeps it exact in integers.
                // Before the turn it lies within -180 * dd..180 * dd.
                int32_t m = r == mx   ? 60 * (g - b)
                            : g == mx ? 120 * dd + 60 * (b - r)
                                      : 60 * (r - g) - 120 * dd;
                m += h * dd;
                // One added turn is enough, since the turn is at most 180 degrees either way. The
                // result lies in 0..360 * dd, and the upper end gives sector 6.
                if (m < 0) m += 360 * dd;
                const int32_t sector = m / sixty, rest = m % sixty;
                // The largest and smallest values are kept and only the middle one is recomputed,
                // rising in even sectors and falling in odd ones. For (200, 100, 50) turned by 60:
                // dd = 150, m = 3000 + 9000 = 12000, sector 1, rest 3000, mid = 200 - 50 = 150,
                // giving (150, 200, 50).
                const int32_t mid = mx - (((sector & 1) ? rest : sixty - rest) + 30) / 60;
                switch (sector) {
                    case 1:
                        r = mid, g = mx, b = mn;
                        break;
                    case 2:
                        r = mn, g = mx, b = mid;
                        break;
                    case 3:
                        r = mn, g = mid, b = mx;
                        break;
                    case 4:
                        r = mid, g = mn, b = mx;
                        break;
                    case 5:
                        r = mx, g = mn, b = mid;
                        break;
                    default:  // 0 and 6
                        r = mx, g = mid, b = mn;
                        break;
                }
            }
            if (t->saturate) {
                // The hue turn keeps the maximum, so mx still holds here. Each channel c becomes c
                // + (mx - c) * sat / 100, which leaves the largest one unchanged. With sat = -50,
                // c = 100 and mx = 200, the sum is 19199 - 12799 = 6400, and the shift gives 50.
                // Results below zero are clamped on writing.
                const int32_t top = t->S[mx];
                r = (t->K[r] + top) >> 7, g = (t->K[g] + top) >> 7, b = (t->K[b] + top) >> 7;
            }
            d[0] = Clamp255(b);
            d[1] = Clamp255(g);
            d[2] = Clamp255(r);
        }
    }
    return 1;
}

// A full copy of the layer and its mask.
PixHandle CopyWithMask(PixHandle layer) {
    // The owner frees the copy on the early returns below; release hands it to the caller only
    // once the mask is attached.
    LayerOwner copy(pixCloneLayer(layer, 1, nullptr));
    if (!copy.get()) return 0;
    if (const PixHandle mask = LayerMask(layer)) {
        LayerOwner m(pixCloneLayer(mask, 1, nullptr));
        if (!m.get() || !AttachMask(copy.get(), m.get())) return 0;
        // After a successful attach the mask belongs to the copy, so its owner must let go of it.
        m.release();
    }
    return copy.release();
}

// The guard of the guarded colour operations: a null layer or record raises 2, another depth 3.
bool GuardColour(PixHandle layer, const void* record, int32_t* out) {
    return FirstGuard(out, [&] {
        if (!layer || !record) pixThrow(PXT_THROW_BADARG);
        RequireDepth(layer, false, {24});
    });
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtBriAndCont(PixHandle layer, const BriAndContParams* params, ProgressRecord* progress,
                        int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!IsGrayLayer(layer) && LayerBits(layer) != 16 && LayerBits(layer) != 24 && LayerBits(layer) != 48)
        return Refuse(out, PXT_THROW_DEPTH), 0;
    PixHandle made = 0;
    try {
        WorkBuffer block;
        // One block holds the three 256-byte tables back to back. If it can't be had, made stays 0
        // and the call reports 1.
        if (block.Allocate(3 * 256)) {
            auto* tables = reinterpret_cast<uint8_t(*)[256]>(block.data());
            BuildBriAndCont(*params, tables);
            // All channels: one table for every byte.
            const uint8_t* all = params->channel == 0 ? tables[0] : nullptr;
            ChannelTables t{{all ? all : tables[0], all ? all : tables[1], all ? all : tables[2]}, tables[0]};
            made = RunPointDriver(layer, ChannelTablesTile, &t, progress);
        }
    } catch (...) {
        made = 0;
    }
    if (!made && out) *out = 1;
    return made;
}

PixHandle pxtColorBalance(PixHandle layer, const ColorBalanceParams* params, ProgressRecord* progress,
                          int32_t* out) noexcept {
    if (!GuardColour(layer, params, out)) return 0;
    return SecondGuard(out, [&] {
        BalanceTables t;
        BuildBalance(*params, t);
        // Without lightness preservation each output byte depends on one input byte alone, so
        // plain table lookup is enough. Otherwise BalanceTile needs the whole pixel.
        if (!t.preserve) {
            ChannelTables c{{t.byte[0], t.byte[1], t.byte[2]}, t.byte[0]};
            return RunPointDriver(layer, ChannelTablesTile, &c, progress);
        }
        return RunPointDriver(layer, BalanceTile, &t, progress);
    });
}

PixHandle pxtColorReduction(PixHandle layer, const ColorReductionParams* params, ProgressRecord* progress,
                            int32_t* out) noexcept {
    if (!GuardColour(layer, params, out)) return 0;
    return SecondGuard(out, [&] {
        uint8_t table[256], identity[256];
        BuildReduction(params->levels, table);
        for (int32_t i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
        // Channel 1 red (byte 2), 2 green, 3 blue (byte 0); values beyond 0..3 are clamped.
        const int32_t channel = std::clamp(params->channel, 0, 3);
        ChannelTables c{{identity, identity, identity}, table};
        // Channel numbers run opposite to byte order, so channel 1 matches k = 2. Unselected bytes
        // keep the identity table.
        for (int32_t k = 0; k < 3; ++k)
            if (channel == 0 || k == 3 - channel) c.byte[k] = table;
        return RunPointDriver(layer, ChannelTablesTile, &c, progress);
    });
}

PixHandle pxtColorTone(PixHandle layer, const ColorToneParams* params, ProgressRecord* progress,
                       int32_t* out) noexcept {
    if (!GuardColour(layer, params, out)) return 0;
    return SecondGuard(out, [&] {
        ToneTables t;
        BuildTone(*params, t);
        return RunPointDriver(layer, ToneTile, &t, progress);
    });
}

PixHandle pxtHueAndSaturation(PixHandle layer, const HueSaturationParams* params, ProgressRecord* progress,
                              int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (LayerBits(layer) != 24) return Refuse(out, PXT_THROW_DEPTH), 0;
    PixHandle made = 0;
    try {
        const int32_t hue = std::clamp(params->hue, -180, 180),
                      sat = std::clamp(params->saturation, -100, 100);
        // With nothing to adjust the pixel pass is skipped, and the result is still a new layer
        // that the caller owns.
        if (hue == 0 && sat == 0) {
            made = CopyWithMask(layer);
        } else {
            WorkBuffer block;
            if (block.Allocate(sizeof(HueTables))) {
                // The record is built inside the work buffer and needs no destructor call, as it
                // holds only plain values. It must not be used after block goes out of scope.
                auto* t = new (block.data()) HueTables;
                t->hue = hue;
                t->saturate = sat != 0;
                for (int32_t i = 0; i < 256; ++i) {
                    t->S[i] = (128 * i * sat + 50) / 100;
                    t->K[i] = 128 * i - t->S[i];
                }
                made = RunPointDriver(layer, HueTile, t, progress);
            }
        }
    } catch (...) {
        // The function is noexcept, so an exception escaping here would end the process; it
        // becomes a zero handle and a result of 1.
        made = 0;
    }
    if (!made && out) *out = 1;
    return made;
}

PixHandle pxtFireLight(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept {
    if (!layer) return Refuse(out, PXT_THROW_BADARG), 0;
    if (LayerBits(layer) != 24) return Refuse(out, PXT_THROW_DEPTH), 0;
    return SecondGuard(out, [&] {
        ToneTables t;
        BuildFire(t);
        return RunPointDriver(layer, ToneTile, &t, progress);
    });
}
