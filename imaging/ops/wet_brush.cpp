// The wet brush: a box blur half the brush wide over a mirrored extension of the layer, the HSV value
// through a brightness and contrast curve, small bright dabs for small brushes, then short strokes
// across the dark parts. Each pass makes a new layer on the point driver; only the last is handed out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ops/colour_helpers.h"
#include "imaging/ops/drivers.h"
#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/frame.h"
#include "imaging/ops/table_tiles.h"

namespace imaging::ops {
namespace {

constexpr int32_t kMirrorBand = 1600;

// The packed rows written into the blocks the layer holds; cells without one stay empty.
void PutHeld(const uint8_t* rows, int64_t stride, PixHandle layer, const LayerInfo& info,
             const PixRect& area) {
    const int32_t B = info.bits / 8;
    for (int32_t y = area.top - area.top % info.tileHeight; y < area.bottom; y += info.tileHeight)
        for (int32_t x = area.left - area.left % info.tileWidth; x < area.right; x += info.tileWidth) {
            BlockRecord* b = pixLockBlock(layer, x, y, nullptr);
            if (!b) continue;
            const int32_t l = std::max(area.left, b->left), r = std::min(area.right, b->right);
            for (int32_t yy = std::max(area.top, b->top); yy < std::min(area.bottom, b->bottom); ++yy)
                std::memcpy(b->data + int64_t{yy - b->top} * b->stride + int64_t{l - b->left} * B,
                            rows + (yy - area.top) * stride + int64_t{l - area.left} * B,
                            static_cast<size_t>(r - l) * B);
            pixUnlockBlock(b, 1);
        }
}

// The o rows above the layer's first real row (top) or below its last take the rows beyond that axis,
// the axis itself not repeated; a layer of fewer than o + 1 real rows repeats its far edge.
bool MirrorRows(PixHandle layer, const LayerInfo& info, int32_t o, bool top) {
    const int32_t B = info.bits / 8, a = 2 * o + 1, real = info.height - 2 * o;
    const int32_t first = top ? 0 : info.height - a;
    std::vector<uint8_t> rows;
    for (int32_t c0 = 0; c0 < info.width; c0 += kMirrorBand) {
        const int32_t bw = std::min(kMirrorBand, info.width - c0);
        const int64_t stride = int64_t{bw} * B;
        rows.assign(static_cast<size_t>(stride * a), 0);
        if (pixGetLayerBits(rows.data(), layer, c0, first, c0 + bw, first + a,
                            static_cast<int32_t>(stride)) != 0)
            return false;
        for (int32_t j = 0; j < o; ++j) {
            const int32_t step = std::min(1 + j, real - 1);
            const int32_t to = top ? o - 1 - j : a - o + j, from = top ? o + step : a - o - 1 - step;
            std::memcpy(rows.data() + to * stride, rows.data() + from * stride, static_cast<size_t>(stride));
        }
        const int32_t at = top ? first : first + a - o;
        PutHeld(rows.data() + (top ? 0 : (a - o) * stride), stride, layer, info, {c0, at, c0 + bw, at + o});
    }
    return true;
}

bool MirrorColumns(PixHandle layer, const LayerInfo& info, int32_t o, bool left) {
    const int32_t B = info.bits / 8, a = 2 * o + 1, real = info.width - 2 * o;
    const int32_t first = left ? 0 : info.width - a;
    const int64_t stride = int64_t{a} * B;
    std::vector<uint8_t> cols;
    for (int32_t r0 = 0; r0 < info.height; r0 += kMirrorBand) {
        const int32_t bh = std::min(kMirrorBand, info.height - r0);
        cols.assign(static_cast<size_t>(stride * bh), 0);
        if (pixGetLayerBits(cols.data(), layer, first, r0, first + a, r0 + bh,
                            static_cast<int32_t>(stride)) != 0)
            return false;
        for (int32_t y = 0; y < bh; ++y) {
            uint8_t* row = cols.data() + y * stride;
            for (int32_t j = 0; j < o; ++j) {
                const int32_t step = std::min(1 + j, real - 1);
                const int32_t to = left ? o - 1 - j : a - o + j, from = left ? o + step : a - o - 1 - step;
                std::memcpy(row + int64_t{to} * B, row + int64_t{from} * B, static_cast<size_t>(B));
            }
        }
        const int32_t at = left ? first : first + a - o;
        PutHeld(cols.data() + (left ? 0 : int64_t{a - o} * B), stride, layer, info,
                {at, r0, at + o, r0 + bh});
    }
    return true;
}

// Top rows, bottom rows, left columns, right columns (the corners mirrored twice), then the mask.
bool MirrorBorders(PixHandle layer, int32_t o) {
    for (PixHandle l : {layer, LayerMask(layer)}) {
        LayerInfo info;
        if (!l) continue;
        if (!ReadLayerInfo(l, info)) return false;
        if (!MirrorRows(l, info, o, true) || !MirrorRows(l, info, o, false) ||
            !MirrorColumns(l, info, o, true) || !MirrorColumns(l, info, o, false))
            return false;
    }
    return true;
}

struct BlurPass {
    PixHandle ext;  // the layer grown by o on every side, borders mirrored; 0: read the layer mirrored
    PixHandle layer;
    int32_t n, o;
    int32_t width, height;  // the layer's
    int32_t extWidth, extHeight;
};

// The mirror image of a coordinate beyond 0 .. size - 1 about the first or last pixel.
inline int32_t Reflect(int32_t v, int32_t size) {
    return v < 0 ? std::min(-v, size - 1) : v >= size ? std::max(2 * (size - 1) - v, 0) : v;
}

// The area of ext's coordinates (left, top, w x h) read from the layer through the mirror, as
// MirrorBorders would have made it.
bool FetchMirrored(const BlurPass& p, int32_t left, int32_t top, int32_t w, int32_t h, int32_t B,
                   uint8_t* area) {
    std::vector<int32_t> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(h));
    for (int32_t i = 0; i < w; ++i) xs[i] = Reflect(left + i - p.o, p.width);
    for (int32_t i = 0; i < h; ++i) ys[i] = Reflect(top + i - p.o, p.height);
    const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
    const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
    const int32_t sw = *x1 - *x0 + 1, sh = *y1 - *y0 + 1;
    const int64_t stride = int64_t{sw} * B;
    std::vector<uint8_t> source(static_cast<size_t>(stride * sh), 0);
    if (pixGetLayerBits(source.data(), p.layer, *x0, *y0, *x1 + 1, *y1 + 1, static_cast<int32_t>(stride)) !=
        0)
        return false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(area + (int64_t{y} * w + x) * B,
                        source.data() + (ys[y] - *y0) * stride + int64_t{xs[x] - *x0} * B,
                        static_cast<size_t>(B));
    return true;
}

// The mean of the n x n window of ext, columns x .. x + n - 1 and rows y + 1 .. y + n in ext's
// coordinates (the layer's x - o .., y - o + 1 ..); the edge pixels repeat where that leaves ext.
int32_t BoxBlurTile(BlockRecord* dest, BlockRecord*, int32_t bits, void* parameters) {
    if (bits != 8 && bits != 24) return 0;
    const auto* p = static_cast<const BlurPass*>(parameters);
    const int32_t B = bits / 8, n = p->n;
    const int32_t w = dest->right - dest->left, h = dest->bottom - dest->top;
    const int32_t fw = std::min(dest->right + n, p->extWidth) - dest->left;
    const int32_t fh = std::min(dest->bottom + n, p->extHeight) - dest->top;
    const int64_t stride = int64_t{fw} * B;
    std::vector<uint8_t> area(static_cast<size_t>(stride * fh), 0);
    if (p->ext ? pixGetLayerBits(area.data(), p->ext, dest->left, dest->top, dest->left + fw, dest->top + fh,
                                 static_cast<int32_t>(stride)) != 0
               : !FetchMirrored(*p, dest->left, dest->top, fw, fh, B, area.data()))
        return 0;
    std::vector<int32_t> sums(static_cast<size_t>(stride), 0);  // the window's rows, per column and channel
    auto addRow = [&](int32_t row, int32_t sign) {
        const uint8_t* s = area.data() + std::min(row, fh - 1) * stride;
        for (int64_t i = 0; i < stride; ++i) sums[i] += sign * s[i];
    };
    for (int32_t row = 1; row <= n; ++row) addRow(row, 1);
    const int32_t count = n * n;
    for (int32_t y = 0; y < h; ++y) {
        if (y > 0) addRow(y, -1), addRow(y + n, 1);
        uint8_t* d = dest->data + int64_t{y} * dest->stride;
        for (int32_t k = 0; k < B; ++k) {
            auto column = [&](int32_t j) { return sums[int64_t{std::min(j, fw - 1)} * B + k]; };
            int32_t sum = 0;
            for (int32_t j = 0; j < n; ++j) sum += column(j);
            for (int32_t x = 0; x < w; ++x) {
                if (x > 0) sum += column(x + n - 1) - column(x - 1);
                d[int64_t{x} * B + k] = static_cast<uint8_t>(sum / count);
            }
        }
    }
    return 1;
}

// The value of every pixel through the curve; hue and saturation kept.
int32_t ToneTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    if (bits != 8 && bits != 24) return 0;
    const auto* map = static_cast<const uint8_t*>(parameters);
    const int32_t B = bits / 8, w = dest->right - dest->left;
    for (int32_t y = 0; y < dest->bottom - dest->top; ++y) {
        const uint8_t* s =
            src->data + int64_t{y + dest->top - src->top} * src->stride + int64_t{dest->left - src->left} * B;
        uint8_t* d = dest->data + int64_t{y} * dest->stride;
        for (int32_t x = 0; x < w; ++x, s += B, d += B) {
            int32_t bgr[3] = {s[0], s[B == 3 ? 1 : 0], s[B == 3 ? 2 : 0]}, hsv[3];
            RgbToHsv(hsv, bgr);
            hsv[2] = map[hsv[2]];
            HsvToRgb(bgr, hsv);
            for (int32_t k = 0; k < B; ++k) d[k] = static_cast<uint8_t>(bgr[k]);
        }
    }
    return 1;
}

struct DabPass {
    int32_t r;
};

// Short bright dabs along rows and columns, drawn from the generator as earlier calls left it.
int32_t DabTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    if (bits != 8 && bits != 24) return 0;
    const int32_t r = static_cast<const DabPass*>(parameters)->r;
    const int32_t B = bits / 8, w = dest->right - dest->left, hgt = dest->bottom - dest->top;
    auto at = [&](const BlockRecord* b, int32_t x, int32_t y) {
        return b->data + int64_t{y + dest->top - b->top} * b->stride + int64_t{x + dest->left - b->left} * B;
    };
    for (int32_t y = 0; y < hgt; ++y) std::memcpy(at(dest, 0, y), at(src, 0, y), static_cast<size_t>(w) * B);
    const int32_t half = r / 2, reach = std::min(half, 5), g = std::max(35 - (r - 3) * (r - 3), 10);
    const float q = 1.0f / static_cast<float>(5 * r * r);
    float V = 0;  // the brightness of the last pixel a row dab started from
    auto depth = [&] {
        int32_t d = (Rand() & 3) ? Rand() % g : Rand() % (2 * g);
        if (V < 0.5f) d = static_cast<int32_t>((0.5f - V) * static_cast<float>(d) * 2);
        return d;
    };
    // The source pixel raised by d, each byte capped at 255.
    auto raised = [&](int32_t x, int32_t y, int32_t d, uint8_t* colour) {
        const uint8_t* s = at(src, x, y);
        for (int32_t k = 0; k < B; ++k) colour[k] = static_cast<uint8_t>(std::min(s[k] + d, 255));
    };
    uint8_t first[3], second[3];
    for (int32_t i = 0; i < hgt; ++i) {
        for (int32_t j = 0; j < w; ++j) {
            if ((Rand() % 1000) * 0.001 < q && half < j && j < w - r % 2 - half) {
                const uint8_t* s = at(src, j, i);
                V = static_cast<float>(B == 3 ? std::max({s[0], s[1], s[2]}) : s[0]) * 0.003921569f;
                const int32_t d = depth();
                raised(j - reach, i, d, first);
                raised(j - reach + 1, i, d, second);
                for (int32_t x = j - reach; x <= j + reach; ++x) std::memcpy(at(dest, x, i), first, B);
                if (j + reach + 1 < w) std::memcpy(at(dest, j + reach + 1, i), second, B);
            }
            if ((Rand() % 1000) * 0.001 > 1.0f - q && half < i && i < hgt - r % 2 - half) {
                const int32_t d = depth();
                raised(j, i - reach, d, first);
                const bool right = j + 1 < w;  // the second column only inside the block
                if (right) raised(j + 1, i - reach, d, second);
                for (int32_t y = i - reach; y <= i + reach; ++y) {
                    std::memcpy(at(dest, j, y), first, B);
                    if (right) std::memcpy(at(dest, j + 1, y), second, B);
                }
            }
        }
    }
    return 1;
}

struct StrokePass {
    double p;
    int32_t width, height;
    PixHandle layer;
    int32_t r;
};

inline bool Dark(const uint8_t* c, int32_t B) {
    if (B == 1) return c[0] < 200;
    const int32_t b = c[0], g = c[1], r = c[2];
    return (b < 150 && g < 150 && r < 200) || (b < 150 && g < 200 && r < 150) ||
           (b < 200 && g < 150 && r < 150);
}

// Strokes from the dark pixels of the block and its margins, averaged into a work copy, rows with
// (H - 1 - y) mod 4 below 2 across, the others down.
int32_t StrokeTile(BlockRecord* dest, BlockRecord*, int32_t bits, void* parameters) {
    if (bits != 8 && bits != 24) return 0;
    const auto* p = static_cast<const StrokePass*>(parameters);
    const int32_t B = bits / 8, half = p->r / 2, odd = p->r % 2;
    const PixRect box{std::max(dest->left - half, 0), std::max(dest->top - half, 0),
                      std::min(dest->right + half, p->width), std::min(dest->bottom + half, p->height)};
    const int64_t stride = int64_t{box.right - box.left} * B;
    std::vector<uint8_t> work(static_cast<size_t>(stride * (box.bottom - box.top)), 0);
    if (pixGetLayerBits(work.data(), p->layer, box.left, box.top, box.right, box.bottom,
                        static_cast<int32_t>(stride)) != 0)
        return 0;
    const std::vector<uint8_t> still = work;
    auto px = [&](std::vector<uint8_t>& v, int32_t x, int32_t y) {
        return v.data() + (y - box.top) * stride + int64_t{x - box.left} * B;
    };
    for (int32_t y = box.top; y < box.bottom; ++y) {
        for (int32_t x = box.left; x < box.right; ++x) {
            const uint8_t* c = still.data() + (y - box.top) * stride + int64_t{x - box.left} * B;
            if (!Dark(c, B) || !((Rand() % 10000) * 0.0001 < p->p)) continue;
            auto blend = [&](int32_t tx, int32_t ty) {
                uint8_t* t = px(work, tx, ty);
                for (int32_t k = 0; k < B; ++k) t[k] = static_cast<uint8_t>((c[k] + t[k]) >> 1);
            };
            if ((p->height - 1 - y) % 4 <= 1) {
                if (box.left + half <= x && x < box.right - odd - half)
                    for (int32_t i = -half; i < half; ++i) blend(x + i, y);
            } else if (box.top + half <= y && y < box.bottom - odd - half) {
                for (int32_t j = 0; j < 2 * half; ++j) blend(x, y + half - j);
            }
        }
    }
    for (int32_t y = dest->top; y < dest->bottom; ++y)
        std::memcpy(dest->data + int64_t{y - dest->top} * dest->stride, px(work, dest->left, y),
                    static_cast<size_t>(dest->right - dest->left) * B);
    return 1;
}

}  // namespace

// The value curve of the brightness and contrast (each 0..100, 50 neutral), rounded.
void WetBrushToneMap(int32_t brightness, int32_t contrast, uint8_t map[256]) {
    const int32_t c = contrast * 10 - 500;
    const double k = 0.02 * (brightness - 50) / (11 - contrast * 0.1);
    double T[1001];
    for (int32_t i = 0; i < 1000; ++i) {
        double t;
        if (c >= 0) {
            t = i >= 1000 - c ? 1000 : i <= c ? 0 : (i - c) / ((1000 - 2 * c) * 0.001);
        } else {
            // u = 0: i / (1000 / 0) is i / infinity, 0.
            const int32_t u = (c + 500) / 2;
            t = (u == 0 ? 0 : std::trunc(i / (1000.0 / (2 * u)))) + 500 - u;
        }
        T[i] = t >= 1000 ? 1.0 : t <= 0 ? 0 : t * 0.001;
    }
    T[1000] = T[999];
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t i = static_cast<int32_t>(v / 255.0 * 1000);
        map[v] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>((k + T[i]) * 255 + 0.5), 0, 255));
    }
}

PixHandle WetBrushBlur(PixHandle layer, int32_t n, ProgressRecord* extension, ProgressRecord* blur,
                       bool inPlace) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info) || n < 2) return 0;
    const int32_t o = (n - n % 2) / 2;
    BlurPass pass{0, layer, n, o, info.width, info.height, info.width + 2 * o, info.height + 2 * o};
    // A layer within o of the largest side cannot grow: its blocks read it through the mirror.
    LayerOwner ext;
    if (!inPlace && pass.extWidth <= PIX_MAX_SIDE && pass.extHeight <= PIX_MAX_SIDE) {
        const PixRect grown{info.rect.left - o, info.rect.top - o, info.rect.right + o, info.rect.bottom + o};
        ext.reset(ReframeLayer(layer, &grown, extension, true));
        if (!ext.get() || !MirrorBorders(ext.get(), o)) return 0;
        pass.ext = ext.get();
    }
    return RunPointDriver(layer, BoxBlurTile, &pass, blur);
}

namespace {

PixHandle RunWetBrush(PixHandle layer, int32_t r, int32_t brightness, int32_t contrast,
                      ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    const int32_t h = r / 2;
    const bool blur = h != 1, dabs = r <= 7;
    // The shares of the passes that run, one after the other from the caller's start: extension 10 %,
    // blur 20 %, tone 20 %, dabs 20 %, strokes the rest.
    ProgressRecord shares[5];
    ProgressRecord* share[5] = {};
    if (progress) {
        const int64_t range = int64_t{progress->end} - progress->start;
        const int32_t percent[5] = {blur ? 10 : -1, blur ? 20 : -1, 20, dabs ? 20 : -1, 100};
        int64_t from = progress->start;
        for (int32_t i = 0; i < 5; ++i) {
            if (percent[i] < 0) continue;
            shares[i] = *progress;
            const int64_t to = i == 4 ? progress->end : from + range * percent[i] / 100;
            shares[i].start = static_cast<int32_t>(from), shares[i].end = static_cast<int32_t>(to);
            share[i] = &shares[i];
            from = to;
        }
    }
    LayerOwner blurred;
    if (blur) {
        blurred.reset(WetBrushBlur(layer, h, share[0], share[1]));
        if (!blurred.get()) return 0;
    }
    uint8_t map[256];
    WetBrushToneMap(brightness, contrast, map);
    LayerOwner current(RunPointDriver(blurred.get() ? blurred.get() : layer, ToneTile, map, share[2]));
    blurred.reset(0);
    if (!current.get()) return 0;
    if (dabs) {
        DabPass pass{r};
        current.reset(RunPointDriver(current.get(), DabTile, &pass, share[3]));
        if (!current.get()) return 0;
    }
    const double p = r < 8 ? 0.5 : r < 15 ? 0.3 : r < 20 ? 0.2 : r < 30 ? 0.15 : 0.05;
    platform::base::globalRandom().seed(static_cast<uint32_t>(ClockSeconds()));
    StrokePass pass{p, info.width, info.height, current.get(), r};
    return RunPointDriver(current.get(), StrokeTile, &pass, share[4]);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtWetBrush(PixHandle layer, const WetBrushParams* params, ProgressRecord* progress,
                      int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    const int32_t r = std::clamp(params->size, 3, 50);
    const int32_t brightness = std::clamp(params->brightness, 0, 100),
                  contrast = std::clamp(params->contrast, 0, 100);
    return SecondGuard(out, [&] { return RunWetBrush(layer, r, brightness, contrast, progress); });
}
