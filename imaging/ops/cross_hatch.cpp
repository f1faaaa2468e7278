// Cross-hatch: diagonal strokes over the whole layer, first rising to the right, then to the left,
// each coloured by a weighted mean of the source under its group of three and roughened with noise.
// Strokes cross tile borders, so the walk locks the blocks each line touches itself; runs over a cell
// the layer holds no block for are skipped (a sparse layer stays sparse). Draws from the
// process-wide generator, unseeded.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/ops/effect_helpers.h"

namespace imaging::ops {
namespace {

constexpr double kLight = 0.2, kHeavy = 0.9215686274;
constexpr double kBright = 1.1, kSoft = 1.0137254901960784;

// A weight's share of 255 in the group's pixel count.
int32_t Share(double weight) {
    return weight == 1.0 ? 255 : weight == kLight ? 51 : 235;
}

struct Pixel {
    int32_t x, y, tile;
};

class Walk {
  public:
    Walk(PixHandle source, PixHandle result, const LayerInfo& info)
        : source_(source), result_(result), info_(info), B_(info.bits / 8) {
        cols_ = (info.width + info.tileWidth - 1) / info.tileWidth;
        const int32_t rows = (info.height + info.tileHeight - 1) / info.tileHeight;
        src_.assign(static_cast<size_t>(cols_) * rows, nullptr);
        dst_.assign(src_.size(), nullptr);
        state_.assign(src_.size(), 0);
    }
    ~Walk() { Unlock(); }
    bool failed() const { return failed_; }
    int32_t bytes() const { return B_; }

    // The stroke's pixels inside the layer in stroke order, runs over empty cells left out.
    void Stroke(int32_t x, int32_t y, int32_t n, int32_t step, std::vector<Pixel>& px) {
        px.clear();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t sx = x + i * step, sy = y - i;
            if (sx < 0 || sx >= info_.width || sy < 0 || sy >= info_.height) continue;
            const int32_t tile = (sy / info_.tileHeight) * cols_ + sx / info_.tileWidth;
            if (Lock(tile, sx, sy)) px.push_back({sx, sy, tile});
        }
        // Each run is read from its upper end down.
        for (size_t a = 0; a < px.size();) {
            size_t b = a;
            while (b < px.size() && px[b].tile == px[a].tile) ++b;
            std::reverse(px.begin() + static_cast<ptrdiff_t>(a), px.begin() + static_cast<ptrdiff_t>(b));
            a = b;
        }
    }
    const uint8_t* Source(const Pixel& p) const { return At(src_[static_cast<size_t>(p.tile)], p); }
    uint8_t* Result(const Pixel& p) const { return At(dst_[static_cast<size_t>(p.tile)], p); }

    void Unlock() {
        for (int32_t tile : locked_) {
            const size_t t = static_cast<size_t>(tile);
            if (dst_[t]) pixUnlockBlock(dst_[t], 1);
            if (src_[t]) pixUnlockBlock(src_[t], 0);
            dst_[t] = src_[t] = nullptr;
            state_[t] = 0;
        }
        locked_.clear();
    }

  private:
    // 0 not tried this line, 1 locked, 2 the layer holds no block there.
    bool Lock(int32_t tile, int32_t x, int32_t y) {
        const size_t t = static_cast<size_t>(tile);
        if (state_[t] == 0) {
            locked_.push_back(tile);
            int32_t e1 = 0, e2 = 0;
            src_[t] = pixLockBlock(source_, x, y, &e1);
            dst_[t] = src_[t] ? pixLockBlock(result_, x, y, &e2) : nullptr;
            if (src_[t] && dst_[t]) {
                state_[t] = 1;
            } else {
                state_[t] = 2;
                if (e1 != 0 || e2 != 0 || (src_[t] && !dst_[t])) failed_ = true;
            }
        }
        return state_[t] == 1;
    }
    uint8_t* At(BlockRecord* b, const Pixel& p) const {
        return b->data + int64_t{p.y - b->top} * b->stride + int64_t{p.x - b->left} * B_;
    }

    PixHandle source_, result_;
    LayerInfo info_;
    int32_t B_, cols_ = 0;
    std::vector<BlockRecord*> src_, dst_;
    std::vector<uint8_t> state_;
    std::vector<int32_t> locked_;
    bool failed_ = false;
};

// Noise drawn per channel in this order (a gray layer draws once, for channel 0); the colour of M, P
// and Q: 0 mean x 1.1, 1 mean x 1.0137..., 2 noisy x 1.1.
constexpr int32_t kRightOrder[3] = {2, 1, 0}, kLeftOrder[3] = {0, 1, 2};
constexpr int kRightUse[3] = {0, 2, 1}, kLeftUse[3] = {0, 1, 2};

struct Part {
    int32_t x, y, n;
    double weight;
};

// One group: M, P, Q over the source; the mean and noisy colours, noise drawn in the channel order.
void Group(Walk& walk, int32_t step, const Part (&parts)[3], const int32_t (&order)[3], bool lighter,
           const int (&use)[3]) {
    const int32_t B = walk.bytes();
    std::vector<Pixel> px[3];
    int32_t sum[3] = {0, 0, 0};
    int32_t count = 0;
    for (int32_t g = 0; g < 3; ++g) {
        walk.Stroke(parts[g].x, parts[g].y, parts[g].n, step, px[g]);
        count += Share(parts[g].weight) * static_cast<int32_t>(px[g].size());
        for (const Pixel& p : px[g]) {
            const uint8_t* s = walk.Source(p);
            for (int32_t c = 0; c < B; ++c)
                sum[c] = g == 0 ? sum[c] + s[c] : static_cast<int32_t>(sum[c] + s[c] * parts[g].weight);
        }
    }
    if (count == 0) count = 1;
    int32_t mean[3], noisy[3];
    for (int32_t c = 0; c < B; ++c) mean[c] = sum[c] * 255 / count;
    for (int32_t c : order) {
        if (c >= B) continue;
        noisy[c] = std::clamp(static_cast<int32_t>(Rand() / 32767.0 * 50 + mean[c] - 25), 0, 255);
    }
    for (int32_t g = 0; g < 3; ++g)
        for (const Pixel& p : px[g]) {
            uint8_t* d = walk.Result(p);
            for (int32_t c = 0; c < B; ++c) {
                const double v = use[g] == 0   ? mean[c] * kBright
                                 : use[g] == 1 ? mean[c] * kSoft
                                               : noisy[c] * kBright;
                const int32_t w = std::clamp(static_cast<int32_t>(v), 0, 255);
                d[c] = static_cast<uint8_t>(lighter ? std::max<int32_t>(d[c], w) : w);
            }
        }
}

bool Hatch(PixHandle source, PixHandle result, const LayerInfo& info, int32_t X, ProgressRecord* progress) {
    const int32_t W = info.width, H = info.height;
    const int32_t pos = (X + W) / 3, t = (X + H) / 3, n = pos + t;
    const int64_t start = progress ? progress->start : 0, end = progress ? progress->end : 0;
    const int64_t mid = start + (end - start) / 2;
    auto report = [&](int64_t position) {
        if (progress && progress->progress)
            progress->progress(static_cast<int32_t>(position), progress->user);
    };
    Walk walk(source, result, info);
    for (int32_t L = -t; L <= pos; ++L) {
        if (Cancelled(progress)) return false;
        report(start + (mid - start) * (L + t) / n);
        const int32_t r = Rand() % X;
        for (int32_t k = 0; k < t + 2 * X + 1; ++k) {
            const int32_t b = Rand() & 1;
            const int32_t x = r + 3 * L + (k + 1) * (X - 2) + b, u = r - 2 * X + (k + 1) * (X - 2) + b;
            if (x < -X) continue;
            if (x >= W || u >= H) break;
            const int32_t y = H - 1 - u;
            const Part parts[3] = {{x, y, X, 1.0}, {x, y - 1, X - 1, kLight}, {x + 1, y, X - 1, kHeavy}};
            Group(walk, 1, parts, kRightOrder, false, kRightUse);
        }
        walk.Unlock();
        if (walk.failed()) return false;
    }
    for (int32_t L = 0; L <= n; ++L) {
        if (Cancelled(progress)) return false;
        report(mid + (end - mid) * L / n);
        const int32_t r = Rand() % X;
        for (int32_t k = 0; k < t + 2 * X + 1; ++k) {
            const int32_t b = Rand() & 1;
            const int32_t x = 3 * L - r - (k + 1) * (X - 2) + b, u = r - 2 * X + (k + 1) * (X - 2) + b;
            if (x > W + X) continue;
            if (x < -X || u >= H) break;
            const int32_t y = H - 1 - u;
            const Part parts[3] = {
                {x + X - 1, y, X, 1.0}, {x + X - 2, y, X - 2, kHeavy}, {x + X - 1, y - 1, X - 2, kLight}};
            Group(walk, -1, parts, kLeftOrder, true, kLeftUse);
        }
        walk.Unlock();
        if (walk.failed()) return false;
    }
    return true;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtCrossHatch(PixHandle layer, const int32_t* strokeLength, ProgressRecord* progress,
                        int32_t* out) noexcept {
    if (!layer || !strokeLength) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    PixHandle made = 0;
    try {
        LayerInfo info;
        if (ReadLayerInfo(layer, info)) {
            LayerOwner result(pixCloneLayer(layer, 1, nullptr));
            bool ok = result.get() != 0;
            if (ok) {
                if (const PixHandle mask = LayerMask(layer)) {
                    LayerOwner m(pixCloneLayer(mask, 1, nullptr));
                    ok = m.get() && AttachMask(result.get(), m.get());
                    if (ok) m.release();
                }
            }
            if (ok && Hatch(layer, result.get(), info, std::clamp(*strokeLength, 5, 60), progress))
                made = result.release();
        }
    } catch (...) {
        made = 0;
    }
    if (out) *out = made ? 0 : 1;
    return made;
}
