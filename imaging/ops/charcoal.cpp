// Charcoal: the picture equalised to gray, split into dark and light tones, each roughened by strokes
// from the generator seeded with 2 at every tile (so every run gives the same layer), spread with
// slanted brush stamps and blended back. The passes work on gray planes of the whole layer over the
// engine's block grid; missing cells of a sparse layer read as zeros and stay empty in the result.
#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/ops/drivers.h"
#include "imaging/ops/effect_helpers.h"

namespace imaging::ops {
namespace {

struct Charcoal {
    int32_t a, c, d, Td, Tl, l;
    int32_t W, H, tw, th;
    int32_t E[256], A[256], B[256], C[256];
    uint8_t blend[127][128];
};

// The quarter q of the caller's range (q = 0..3).
ProgressRecord Quarter(const ProgressRecord* progress, int32_t q) {
    ProgressRecord r = *progress;
    const int64_t span = int64_t{progress->end} - progress->start;
    r.start = static_cast<int32_t>(progress->start + span * q / 4);
    r.end = static_cast<int32_t>(progress->start + span * (q + 1) / 4);
    return r;
}

void BuildTables(Charcoal& p, const int64_t (&hist)[256], int64_t pixels) {
    // Equalisation of the gray histogram, 64-bit intermediate.
    int64_t run = 0;
    for (int32_t v = 0; v < 256; ++v) {
        run += hist[v];
        p.E[v] = static_cast<int32_t>(run * 255 / pixels);
    }
    for (int32_t m = 0; m < 256; ++m) {
        int32_t v;
        if (m < p.l)
            v = 0;
        else if (m > 255 - p.l)
            v = 255;
        else
            v = ((m - p.l) * 255 + (255 - 2 * p.l) / 2) / (255 - 2 * p.l);
        p.C[m] = std::clamp(v, 0, 255);
    }
    for (int32_t i = 129; i < 256; ++i)
        for (int32_t j = 0; j < 128; ++j)
            p.blend[i - 129][j] = static_cast<uint8_t>(static_cast<int32_t>(
                (static_cast<double>(128 - j) * j + static_cast<double>(i) * (i - 128)) / (i - j)));
}

void BuildMaps(Charcoal& p, const int64_t (&hist)[256]) {
    int64_t dark = 0, light = 0;
    for (int32_t v = 0; v < 256; ++v) {
        if (v <= p.Td) dark += hist[v];
        if (v >= p.Tl) light += hist[v];
    }
    std::fill(std::begin(p.A), std::end(p.A), 128);
    p.A[0] = 0;
    if (dark > 0 && p.Td > 1) {
        int64_t run = hist[0];
        for (int32_t v = 1; v < p.Td; ++v) {
            run += hist[v];
            p.A[v] = static_cast<int32_t>(run * 128 / dark);
        }
    }
    std::fill(std::begin(p.B), std::end(p.B), 128);
    if (light > 0) {
        int64_t run = 0;
        for (int32_t v = p.Tl + 1; v < 256; ++v) {
            run += hist[v];
            p.B[v] = static_cast<int32_t>(std::min<int64_t>(128 + run * 128 / light, 255));
        }
    }
}

// The dark strokes (light false) or light strokes over one tile, the generator seeded with 2.
void StrokeTile(const Charcoal& p, const uint8_t* in, uint8_t* out, int32_t x0, int32_t y0, int32_t x1,
                int32_t y1, bool light) {
    platform::base::globalRandom().seed(2);
    const int64_t W = p.W;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            int32_t v = in[y * W + x];
            int32_t result = 128;
            if (!light && v < 127) {
                const int32_t fill = p.C[p.A[128]];
                const int32_t below = y + 1 < p.H && x > 1 ? in[(y + 1) * W + x - 1] : fill;
                const int32_t above = y > 1 && x + 1 < p.W ? in[(y - 1) * W + x + 1] : fill;
                const int32_t w = std::max({v, below, above});
                const int32_t s = w >= 123 ? 1 : static_cast<int32_t>(26 - 0.2 * w);
                const int32_t r = Rand() % 100;
                result = r < 90              ? w + 2 * s
                         : r < 98 - 4 * p.d  ? w + s
                         : r < 101 - 2 * p.d ? w
                                             : std::max(w - s, 0);
            } else if (light && v > 128) {
                const int32_t fill = p.C[p.B[128]];
                const int32_t below = y + 3 < p.H && x + 3 < p.W ? in[(y + 3) * W + x + 3] : fill;
                const int32_t above = y > 3 && x > 3 ? in[(y - 3) * W + x - 3] : fill;
                v = std::min({v, below, above});
                const int32_t s = v > 210   ? (v - 100) / 10
                                  : v > 150 ? (v - 110) / 10
                                  : v > 130 ? (v - 120) / 10
                                            : 1;
                const int32_t r = Rand() % 100;
                result = r < 80 - 5 * p.d    ? v - 3 * s
                         : r < 90 - 5 * p.d  ? v - 2 * s
                         : r < 101 - 3 * p.d ? v - s
                         : r >= 101 - p.d    ? std::min(v + s, 255)
                                             : v;
            }
            out[y * W + x] = static_cast<uint8_t>(std::clamp(result, 0, 255));
        }
}

// One stroke pass over every tile of the block grid; false when cancelled.
bool StrokePass(const Charcoal& p, const uint8_t* in, uint8_t* out, bool light,
                const ProgressRecord* progress) {
    const int64_t cols = (p.W + p.tw - 1) / p.tw, rows = (p.H + p.th - 1) / p.th;
    int64_t done = 0;
    for (int32_t y = 0; y < p.H; y += p.th)
        for (int32_t x = 0; x < p.W; x += p.tw) {
            if (Cancelled(progress)) return false;
            StrokeTile(p, in, out, x, y, std::min(x + p.tw, p.W), std::min(y + p.th, p.H), light);
            ReportProgress(progress, ++done, cols * rows);
        }
    return true;
}

// The brushes and the blend, block by block, into gray; false when cancelled.
bool Combine(const Charcoal& p, const uint8_t* dark, const uint8_t* light, uint8_t* gray,
             const ProgressRecord* progress) {
    const int64_t W = p.W;
    const int64_t cols = (p.W + p.tw - 1) / p.tw, rows = (p.H + p.th - 1) / p.th;
    int64_t done = 0;
    std::vector<uint8_t> D(static_cast<size_t>(p.tw) * p.th), L(D.size());
    for (int32_t top = 0; top < p.H; top += p.th)
        for (int32_t left = 0; left < p.W; left += p.tw) {
            const int32_t right = std::min(left + p.tw, p.W), bottom = std::min(top + p.th, p.H);
            // The stroke layers are read over the block grown by 4 (dark) and 6 (light).
            const int32_t dl = std::max(left - 4, 0), dt = std::max(top - 4, 0);
            const int32_t dr = std::min(right + 4, p.W), db = std::min(bottom + 4, p.H);
            const int32_t ll = std::max(left - 6, 0), lt = std::max(top - 6, 0);
            const int32_t lr = std::min(right + 6, p.W), lb = std::min(bottom + 6, p.H);
            const int32_t bw = right - left;
            for (int32_t y = top; y < bottom; ++y) {
                if (Cancelled(progress)) return false;
                for (int32_t x = left; x < right; ++x) {
                    // Dark stamp: rows ys - 2 + r, columns xs - 3 - r .. xs - r.
                    int32_t d = 128;
                    for (int32_t r = 0; r <= 4; ++r) {
                        const int32_t ys = y + 2 - r;
                        if (ys < dt || ys >= db) continue;
                        for (int32_t xs = std::max(x + r, dl); xs <= std::min(x + 3 + r, dr - 1); ++xs) {
                            const int32_t v = dark[ys * W + xs];
                            if (v < 128) d = std::min(d, v);
                        }
                    }
                    D[static_cast<size_t>(y - top) * bw + (x - left)] = static_cast<uint8_t>(d);
                }
            }
            for (int32_t y = top; y < bottom; ++y) {
                if (Cancelled(progress)) return false;
                for (int32_t x = left; x < right; ++x) {
                    // Light stamp: row ys - 4, columns xs - 5 .. xs - 3, and rows ys + i (i = -3..4),
                    // columns xs + i - 2 .. xs + i + 1.
                    int32_t v = 128;
                    auto take = [&](int32_t xs, int32_t ys) {
                        if (xs < ll || xs >= lr || ys < lt || ys >= lb) return;
                        const int32_t s = light[ys * W + xs];
                        if (s > 128) v = std::max(v, s);
                    };
                    for (int32_t xs = x + 3; xs <= x + 5; ++xs) take(xs, y + 4);
                    for (int32_t i = -3; i <= 4; ++i)
                        for (int32_t xs = x - i - 1; xs <= x - i + 2; ++xs) take(xs, y - i);
                    L[static_cast<size_t>(y - top) * bw + (x - left)] = static_cast<uint8_t>(v);
                }
            }
            for (int32_t y = top; y < bottom; ++y) {
                if (Cancelled(progress)) return false;
                for (int32_t x = left; x < right; ++x) {
                    const size_t i = static_cast<size_t>(y - top) * bw + (x - left);
                    const int32_t l = L[i], d = D[i];
                    int32_t g = l;
                    if (x > 5 && x < p.W - 5 && d < 128) g = l <= 128 ? d : p.blend[l - 129][d];
                    gray[y * W + x] = static_cast<uint8_t>(g);
                }
            }
            ReportProgress(progress, ++done, cols * rows);
        }
    return true;
}

PixHandle RunCharcoal(PixHandle layer, const CharcoalParams& params, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    auto p = std::make_unique<Charcoal>();
    p->a = std::clamp(params.dark, 0, 20), p->c = std::clamp(params.light, 0, 20);
    p->d = std::clamp(params.contrast, 0, 5);
    p->Td = 4 * p->a + 90, p->Tl = 170 - 4 * p->c, p->l = 21 * p->d - 21;
    p->W = info.width, p->H = info.height, p->tw = info.tileWidth, p->th = info.tileHeight;
    const int64_t n = int64_t{p->W} * p->H, B = info.bits / 8;
    WorkBuffer gray, first, second;
    if (!gray.Allocate(n) || !first.Allocate(n) || !second.Allocate(n)) return 0;
    uint8_t* g = gray.data();
    int64_t hist[256] = {};
    {
        // The gray plane, band by band from the source.
        WorkBuffer rows;
        const int32_t band =
            std::max(1, std::min(p->H, static_cast<int32_t>((1 << 22) / std::max<int64_t>(p->W * B, 1))));
        if (!rows.Allocate(int64_t{band} * p->W * B)) return 0;
        for (int32_t y = 0; y < p->H; y += band) {
            const int32_t bottom = std::min(y + band, p->H);
            std::fill(rows.data(), rows.data() + int64_t{bottom - y} * p->W * B, uint8_t{0});
            if (pixGetLayerBits(rows.data(), layer, 0, y, p->W, bottom, static_cast<int32_t>(p->W * B)) != 0)
                return 0;
            const int64_t count = int64_t{bottom - y} * p->W;
            uint8_t* out = g + int64_t{y} * p->W;
            for (int64_t i = 0; i < count; ++i) {
                const uint8_t* s = rows.data() + i * B;
                out[i] =
                    B == 1 ? s[0]
                           : static_cast<uint8_t>(static_cast<int32_t>(0.1 * s[0] + 0.7 * s[1] + 0.2 * s[2]));
                ++hist[out[i]];
            }
        }
    }
    BuildTables(*p, hist, n);
    std::fill(std::begin(hist), std::end(hist), 0);
    for (int64_t i = 0; i < n; ++i) ++hist[g[i] = static_cast<uint8_t>(p->E[g[i]])];
    BuildMaps(*p, hist);
    ProgressRecord quarters[4];
    const ProgressRecord* q[4] = {};
    if (progress)
        for (int32_t k = 0; k < 4; ++k) quarters[k] = Quarter(progress, k), q[k] = &quarters[k];
    // Dark tones and their strokes into second, then light tones and their strokes into gray's copy.
    uint8_t* tones = first.data();
    for (int64_t i = 0; i < n; ++i) tones[i] = static_cast<uint8_t>(p->C[p->A[g[i]]]);
    if (!StrokePass(*p, tones, second.data(), false, q[0])) return 0;
    WorkBuffer lightStrokes;
    if (!lightStrokes.Allocate(n)) return 0;
    for (int64_t i = 0; i < n; ++i) tones[i] = static_cast<uint8_t>(p->C[p->B[g[i]]]);
    if (!StrokePass(*p, tones, lightStrokes.data(), true, q[1])) return 0;
    if (!Combine(*p, second.data(), lightStrokes.data(), g, q[2])) return 0;
    // The result at the source's depth, tile by tile.
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    ResetLayerKind(result.get());
    WorkBuffer tile;
    if (!tile.Allocate(int64_t{p->tw} * p->th * B)) return 0;
    const int64_t cols = (p->W + p->tw - 1) / p->tw, rowsCount = (p->H + p->th - 1) / p->th;
    int64_t done = 0;
    for (int32_t top = 0; top < p->H; top += p->th)
        for (int32_t left = 0; left < p->W; left += p->tw) {
            if (Cancelled(q[3])) return 0;
            const int32_t right = std::min(left + p->tw, p->W), bottom = std::min(top + p->th, p->H);
            const int32_t w = right - left;
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = left; x < right; ++x)
                    for (int64_t k = 0; k < B; ++k)
                        tile.data()[(int64_t{y - top} * w + (x - left)) * B + k] = g[int64_t{y} * p->W + x];
            if (pixSetLayerBits(tile.data(), result.get(), left, top, right, bottom,
                                static_cast<int32_t>(w * B), -1) != 0)
                return 0;
            ReportProgress(q[3], ++done, cols * rowsCount);
        }
    if (const PixHandle mask = LayerMask(layer)) {
        LayerOwner m(pixCloneLayer(mask, 1, nullptr));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        m.release();
    }
    return KeepHeldCells(result.release(), layer);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtCharcoal(PixHandle layer, const CharcoalParams* params, ProgressRecord* progress,
                      int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    PixHandle made = 0;
    try {
        made = RunCharcoal(layer, *params, progress);
    } catch (...) {
        made = 0;
    }
    if (out) *out = made ? 0 : 1;
    return made;
}
