// Charcoal: the picture equalised to gray, split into dark and light tones, each roughened by strokes
// from the generator seeded with 2 at every tile (so every run gives the same layer), spread with
// slanted brush stamps and blended back. The work goes over the engine's block grid a block row at a
// time, the gray of any area read from the source when needed and each block's strokes made once;
// missing cells of a sparse layer read as zeros and stay empty in the result.
#include <algorithm>
#include <memory>
#include <unordered_map>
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

// The dark strokes (light false) or light strokes over one tile, the generator seeded with 2. in is a
// window of tones whose (0, 0) is the layer's (ox, oy), covering the tile grown by 3; out the tile.
void StrokeTile(const Charcoal& p, const uint8_t* in, int64_t stride, int32_t ox, int32_t oy, uint8_t* out,
                int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool light) {
    platform::base::globalRandom().seed(2);
    auto at = [&](int32_t x, int32_t y) { return int32_t{in[(y - oy) * stride + (x - ox)]}; };
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            int32_t v = at(x, y);
            int32_t result = 128;
            if (!light && v < 127) {
                const int32_t fill = p.C[p.A[128]];
                const int32_t below = y + 1 < p.H && x > 1 ? at(x - 1, y + 1) : fill;
                const int32_t above = y > 1 && x + 1 < p.W ? at(x + 1, y - 1) : fill;
                const int32_t w = std::max({v, below, above});
                const int32_t s = w >= 123 ? 1 : static_cast<int32_t>(26 - 0.2 * w);
                const int32_t r = Rand() % 100;
                result = r < 90              ? w + 2 * s
                         : r < 98 - 4 * p.d  ? w + s
                         : r < 101 - 2 * p.d ? w
                                             : std::max(w - s, 0);
            } else if (light && v > 128) {
                const int32_t fill = p.C[p.B[128]];
                const int32_t below = y + 3 < p.H && x + 3 < p.W ? at(x + 3, y + 3) : fill;
                const int32_t above = y > 3 && x > 3 ? at(x - 3, y - 3) : fill;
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
            out[int64_t{y - y0} * (x1 - x0) + (x - x0)] = static_cast<uint8_t>(std::clamp(result, 0, 255));
        }
}

inline uint8_t GrayOf(const uint8_t* s, int64_t B) {
    return B == 1 ? s[0] : static_cast<uint8_t>(static_cast<int32_t>(0.1 * s[0] + 0.7 * s[1] + 0.2 * s[2]));
}

// The work of one run, a block row at a time: the gray of any area read from the source on demand,
// the strokes of each tile made once when a held block first needs them and dropped when the rows
// below no longer reach them, the brushes and blend per held block.
class CharcoalBands {
  public:
    CharcoalBands(Charcoal& p, PixHandle layer, int32_t bits) : p_(p), layer_(layer), B_(bits / 8) {
        cols_ = (p.W + p.tw - 1) / p.tw, rows_ = (p.H + p.th - 1) / p.th;
    }
    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }
    bool Held(int32_t c, int32_t r) const { return held_[static_cast<size_t>(r) * cols_ + c] != 0; }

    // The gray histogram (cells without a block count as zeros) and the tables built from it.
    bool Measure(int64_t& heldCount) {
        held_.assign(static_cast<size_t>(cols_) * rows_, 0);
        int64_t hist[256] = {};
        std::vector<uint8_t> g;
        heldCount = 0;
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t c = 0; c < cols_; ++c) {
                const PixRect t = Tile(c, r);
                BlockRecord* b = pixLockBlock(layer_, t.left, t.top, nullptr);
                const int64_t area = int64_t{t.right - t.left} * (t.bottom - t.top);
                if (!b) {
                    hist[0] += area;
                    continue;
                }
                pixUnlockBlock(b, 0);
                held_[static_cast<size_t>(r) * cols_ + c] = 1, ++heldCount;
                if (!Gray(t, g)) return false;
                for (uint8_t v : g) ++hist[v];
            }
        BuildTables(p_, hist, int64_t{p_.W} * p_.H);
        int64_t equalised[256] = {};
        for (int32_t v = 0; v < 256; ++v) equalised[p_.E[v]] += hist[v];
        BuildMaps(p_, equalised);
        return true;
    }

    // The block's gray result; false on a cancel or a failed read.
    bool Block(int32_t c, int32_t r, std::vector<uint8_t>& gray, const ProgressRecord* progress) {
        const PixRect t = Tile(c, r);
        // The strokes over the block grown by 6 (light; the dark brush reads 4).
        const PixRect win{std::max(t.left - 6, 0), std::max(t.top - 6, 0), std::min(t.right + 6, p_.W),
                          std::min(t.bottom + 6, p_.H)};
        const int64_t ww = win.right - win.left;
        dark_.assign(static_cast<size_t>(ww * (win.bottom - win.top)), 0);
        light_.assign(dark_.size(), 0);
        for (int32_t tr = win.top / p_.th; tr <= (win.bottom - 1) / p_.th; ++tr)
            for (int32_t tc = win.left / p_.tw; tc <= (win.right - 1) / p_.tw; ++tc) {
                const Strokes* s = StrokesOf(tc, tr, progress);
                if (!s) return false;
                const PixRect u = Tile(tc, tr);
                const int32_t uw = u.right - u.left;
                for (int32_t y = std::max(u.top, win.top); y < std::min(u.bottom, win.bottom); ++y)
                    for (int32_t x = std::max(u.left, win.left); x < std::min(u.right, win.right); ++x) {
                        const size_t from = static_cast<size_t>(y - u.top) * uw + (x - u.left);
                        const size_t to = static_cast<size_t>((y - win.top) * ww + (x - win.left));
                        dark_[to] = s->dark[from], light_[to] = s->light[from];
                    }
            }
        return Combine(t, win, gray, progress);
    }

    // Strokes no block from row r on reaches.
    void DropAbove(int32_t r) {
        const int32_t reach = r * p_.th - 6;
        for (auto it = cache_.begin(); it != cache_.end();)
            if ((it->first / cols_ + 1) * static_cast<int64_t>(p_.th) <= reach)
                it = cache_.erase(it);
            else
                ++it;
    }

  private:
    struct Strokes {
        std::vector<uint8_t> dark, light;
    };

    PixRect Tile(int32_t c, int32_t r) const {
        return {c * p_.tw, r * p_.th, std::min((c + 1) * p_.tw, p_.W), std::min((r + 1) * p_.th, p_.H)};
    }

    // The source's gray over the area in packed rows (zeros where it holds no block).
    bool Gray(const PixRect& a, std::vector<uint8_t>& out) {
        const int64_t w = a.right - a.left, h = a.bottom - a.top;
        rows_buffer_.assign(static_cast<size_t>(w * h * B_), 0);
        if (pixGetLayerBits(rows_buffer_.data(), layer_, a.left, a.top, a.right, a.bottom,
                            static_cast<int32_t>(w * B_)) != 0)
            return false;
        out.resize(static_cast<size_t>(w * h));
        for (int64_t i = 0; i < w * h; ++i) out[i] = GrayOf(rows_buffer_.data() + i * B_, B_);
        return true;
    }

    const Strokes* StrokesOf(int32_t c, int32_t r, const ProgressRecord* progress) {
        const int64_t key = int64_t{r} * cols_ + c;
        if (auto it = cache_.find(key); it != cache_.end()) return &it->second;
        if (Cancelled(progress)) return nullptr;
        const PixRect t = Tile(c, r);
        const PixRect win{std::max(t.left - 3, 0), std::max(t.top - 3, 0), std::min(t.right + 3, p_.W),
                          std::min(t.bottom + 3, p_.H)};
        std::vector<uint8_t> g;
        if (!Gray(win, g)) return nullptr;
        std::vector<uint8_t> tones(g.size());
        const int64_t stride = win.right - win.left, area = int64_t{t.right - t.left} * (t.bottom - t.top);
        Strokes s{std::vector<uint8_t>(static_cast<size_t>(area)),
                  std::vector<uint8_t>(static_cast<size_t>(area))};
        for (size_t i = 0; i < g.size(); ++i) tones[i] = static_cast<uint8_t>(p_.C[p_.A[p_.E[g[i]]]]);
        StrokeTile(p_, tones.data(), stride, win.left, win.top, s.dark.data(), t.left, t.top, t.right,
                   t.bottom, false);
        for (size_t i = 0; i < g.size(); ++i) tones[i] = static_cast<uint8_t>(p_.C[p_.B[p_.E[g[i]]]]);
        StrokeTile(p_, tones.data(), stride, win.left, win.top, s.light.data(), t.left, t.top, t.right,
                   t.bottom, true);
        return &cache_.emplace(key, std::move(s)).first->second;
    }

    // The brushes over the strokes' window and the blend into the block's gray.
    bool Combine(const PixRect& t, const PixRect& win, std::vector<uint8_t>& gray,
                 const ProgressRecord* progress) {
        const int32_t left = t.left, top = t.top, right = t.right, bottom = t.bottom, bw = right - left;
        const int64_t ww = win.right - win.left;
        auto dark = [&](int32_t x, int32_t y) { return int32_t{dark_[(y - win.top) * ww + (x - win.left)]}; };
        auto light = [&](int32_t x, int32_t y) {
            return int32_t{light_[(y - win.top) * ww + (x - win.left)]};
        };
        const int32_t dl = std::max(left - 4, 0), dt = std::max(top - 4, 0);
        const int32_t dr = std::min(right + 4, p_.W), db = std::min(bottom + 4, p_.H);
        const int32_t ll = win.left, lt = win.top, lr = win.right, lb = win.bottom;
        std::vector<uint8_t> D(static_cast<size_t>(bw) * (bottom - top)), L(D.size());
        gray.resize(D.size());
        for (int32_t y = top; y < bottom; ++y) {
            if (Cancelled(progress)) return false;
            for (int32_t x = left; x < right; ++x) {
                // Dark stamp: rows ys - 2 + r, columns xs - 3 - r .. xs - r.
                int32_t d = 128;
                for (int32_t r = 0; r <= 4; ++r) {
                    const int32_t ys = y + 2 - r;
                    if (ys < dt || ys >= db) continue;
                    for (int32_t xs = std::max(x + r, dl); xs <= std::min(x + 3 + r, dr - 1); ++xs) {
                        const int32_t v = dark(xs, ys);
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
                    const int32_t s = light(xs, ys);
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
                if (x > 5 && x < p_.W - 5 && d < 128) g = l <= 128 ? d : p_.blend[l - 129][d];
                gray[i] = static_cast<uint8_t>(g);
            }
        }
        return true;
    }

    Charcoal& p_;
    PixHandle layer_;
    int64_t B_;
    int32_t cols_ = 0, rows_ = 0;
    std::vector<uint8_t> held_, rows_buffer_, dark_, light_;
    std::unordered_map<int64_t, Strokes> cache_;
};

PixHandle RunCharcoal(PixHandle layer, const CharcoalParams& params, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    auto p = std::make_unique<Charcoal>();
    p->a = std::clamp(params.dark, 0, 20), p->c = std::clamp(params.light, 0, 20);
    p->d = std::clamp(params.contrast, 0, 5);
    p->Td = 4 * p->a + 90, p->Tl = 170 - 4 * p->c, p->l = 21 * p->d - 21;
    p->W = info.width, p->H = info.height, p->tw = info.tileWidth, p->th = info.tileHeight;
    const int64_t B = info.bits / 8;
    CharcoalBands bands(*p, layer, info.bits);
    int64_t heldCount = 0;
    if (!bands.Measure(heldCount)) return 0;
    // The result at the source's depth, held block by held block, a block row at a time.
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    ResetLayerKind(result.get());
    std::vector<uint8_t> gray, tile;
    int64_t done = 0;
    for (int32_t r = 0; r < bands.rows(); ++r) {
        bands.DropAbove(r);
        for (int32_t c = 0; c < bands.cols(); ++c) {
            if (!bands.Held(c, r)) continue;
            if (Cancelled(progress) || !bands.Block(c, r, gray, progress)) return 0;
            const int32_t left = c * p->tw, top = r * p->th;
            const int32_t right = std::min(left + p->tw, p->W), bottom = std::min(top + p->th, p->H);
            const int64_t w = right - left;
            tile.resize(static_cast<size_t>(w * (bottom - top) * B));
            for (size_t i = 0; i < gray.size(); ++i)
                for (int64_t k = 0; k < B; ++k) tile[i * B + k] = gray[i];
            if (pixSetLayerBits(tile.data(), result.get(), left, top, right, bottom,
                                static_cast<int32_t>(w * B), -1) != 0)
                return 0;
            ReportProgress(progress, ++done, heldCount);
        }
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
