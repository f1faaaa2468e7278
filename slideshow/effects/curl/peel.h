// The peel transition: a corner of the first picture lifted along a 60-degree fold, curled over a cylinder
// with its tip lying flat, or (emExpand) four quarter sheets peeled outwards from the centre.
#pragma once

#include <cstdint>
#include <vector>

#include "slideshow/effects/effect.h"

namespace slidora {

// The fold's points of one corner peel (or of the centre's top-left quarter).
struct PeelPoint {
    int64_t x, y;
};
struct PeelPoints {
    PeelPoint A, B, C, D, E, F, P, G, K;
    int64_t My;
    double lambda;  // (F.y + A.y) - 2 K.y
};
// The curl and fold of one step: r >= 1, p, q = p S - pi r.
struct PeelStep {
    int r;
    int64_t p;
    float q;
};

// Three spans [start, end) a row: uncovered, curl, flap; -1 where unset.
using PeelSpans = int64_t[6];

class CEffectPeel : public CEffect {
  public:
    // Modes 5..8 (corners) and 17 (from the centre); other modes show the first picture. Pictures 24 or 32
    // bits, alike in size, depth and pitch; otherwise false.
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    bool PeelFromCentre(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                        IDirectDrawSurface** output, DWORD elapsed);

    // The step of a corner peel (centre = false: W x H, T / 5) or of the centre's quarters (T / 3).
    static PeelStep Step(int width, int height, DWORD elapsed, DWORD total, bool centre);
    // The point table of a corner mode (5..8) on a sheet of w x h.
    static PeelPoints Points(int mode, int w, int h, const PeelStep& step);
    // The row steps of one sheet: `top` picks the top corners' row rules, `left` the left corners' span
    // rules; span 0 is bounded by `edge` (0 for the left rules, W for the right ones in a corner peel).
    static void RowSpans(const PeelPoints& points, bool top, bool left, int64_t edge, int64_t y,
                         PeelSpans spans);
    // The row table of a step: 6 values a row for a corner mode, 12 (left quarter, right quarter) for 17.
    static std::vector<int64_t> RowTable(int mode, int width, int height, const PeelStep& step);

    // Single-precision sin, cos and tan of 60 degrees.
    static const float kS, kC, kTn;
};

}  // namespace slidora
