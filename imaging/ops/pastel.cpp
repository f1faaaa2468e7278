// Pastel: each pixel's colour smeared in short strokes toward the neighbours it contrasts with, through
// a random stroke pattern, then the whole image darkened by a level. Runs on the band driver and
// draws from the process-wide generator, unseeded. Missing cells of a sparse layer read as zeros; the
// result holds the cells the source holds and no others (strokes into an empty cell are dropped).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/ops/drivers.h"
#include "imaging/ops/effect_helpers.h"

namespace imaging::ops {
namespace {

constexpr int32_t kPatternRows = 800, kPatternDrawn = 720, kStrokeLength = 10;

struct Pastel {
    int32_t level;
    uint8_t pattern[kPatternRows][16];
    uint8_t blend[256][5];  // [v][k] = v x k / 5; a pattern value of 5 blends nothing
    uint8_t tone[256];
};

// The work pixel at q moves v/5 of the way toward the source colour s.
inline void Blend(const Pastel& p, uint8_t* q, const uint8_t* s, int32_t B, int32_t v) {
    if (v <= 0 || v >= 5) return;
    for (int32_t c = 0; c < B; ++c) q[c] = static_cast<uint8_t>(q[c] + p.blend[s[c]][v] - p.blend[q[c]][v]);
}

int32_t PastelBand(uint8_t* source, uint8_t* work, int32_t w, int32_t h, int32_t bits,
                   int32_t* resultInSource, ProgressRecord* bandProgress, intptr_t parameter) {
    const auto& p = *reinterpret_cast<const Pastel*>(parameter);
    const int32_t B = bits / 8;
    const int64_t stride = int64_t{w} * B;
    std::memcpy(work, source, static_cast<size_t>(stride * h));
    auto at = [&](uint8_t* base, int32_t x, int32_t y) { return base + y * stride + int64_t{x} * B; };
    static constexpr int32_t kDirs[4][2] = {
        {0, 1}, {0, -1}, {1, 0}, {-1, 0}};  // dx, dy: down, up, right, left
    int32_t counter = 0;
    for (int32_t y = 0; y < h; ++y) {
        // The poll at x = 0 comes before the row's report, so a cancel at once reports nothing.
        if (Cancelled(bandProgress)) return 0;
        ReportProgress(bandProgress, y + 1, h);
        for (int32_t x = 0; x < w; ++x) {
            if (x % 15 == 0 && x > 0 && Cancelled(bandProgress)) return 0;
            const uint8_t* s = at(source, x, y);
            for (const auto& dir : kDirs) {
                const int32_t dx = dir[0], dy = dir[1];
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
                const uint8_t* n = at(source, nx, ny);
                int32_t D = s[0] - n[0];
                for (int32_t c = 1; c < B; ++c)
                    if (std::abs(s[c] - n[c]) > std::abs(D)) D = s[c] - n[c];
                if (std::abs(D) <= 10) continue;
                const int32_t prob = D < 0 ? 22936 : 26213;
                for (int32_t k = 0; k < kStrokeLength; ++k) {
                    const int32_t qx = x + k * dx, qy = y + k * dy;
                    if (qx < 0 || qx >= w || qy < 0 || qy >= h) break;
                    const int32_t v = p.pattern[counter][k];
                    counter = (counter + 1) % kPatternRows;
                    if (v == 0) continue;
                    Blend(p, at(work, qx, qy), s, B, v);
                    // Beside q across the stroke: right then left of a vertical one, below then above
                    // a horizontal one.
                    for (int32_t side : {1, -1}) {
                        const int32_t sx = qx + (dx == 0 ? side : 0), sy = qy + (dx == 0 ? 0 : side);
                        if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
                        if (Rand() < prob) Blend(p, at(work, sx, sy), s, B, v);
                    }
                }
            }
        }
    }
    for (int64_t i = 0; i < stride * h; ++i) work[i] = p.tone[work[i]];
    *resultInSource = 0;
    return 1;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtPastel(PixHandle layer, const int32_t* level, ProgressRecord* progress, int32_t* out) noexcept {
    if (!layer || !level) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    PixHandle made = 0;
    try {
        auto p = std::make_unique<Pastel>();
        p->level = std::clamp(*level, 1, 20);
        std::memset(p->pattern, 0, sizeof p->pattern);
        for (int32_t i = 0; i < 1200; ++i) {
            const int32_t col = Rand() % 99 / 10;
            const int32_t row = Rand() % (kPatternDrawn * 10) / 10;
            if (p->pattern[row][col] < 5) ++p->pattern[row][col];
        }
        for (int32_t v = 0; v < 256; ++v) {
            for (int32_t k = 0; k < 5; ++k) p->blend[v][k] = static_cast<uint8_t>(v * k / 5);
            p->tone[v] = static_cast<uint8_t>(v * (60 - p->level) / 60);
        }
        NeighbourhoodOpRecord record{progress, 1, 10, 10, PastelBand, reinterpret_cast<intptr_t>(p.get())};
        made = KeepHeldCells(ProcessNeighbourhoodLayer(layer, &record), layer);
    } catch (...) {
        made = 0;
    }
    if (out) *out = made ? 0 : 1;
    return made;
}
