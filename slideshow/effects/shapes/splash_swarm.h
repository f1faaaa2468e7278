// The splash and swarm transitions: a splash-scattered picture zoomed or moved over the background
// colour (through a temporary surface made each step), and second copied over first through bars whose
// leading edge is ragged at random (the thread's rand(), continued from step to step).
#pragma once

#include <vector>

#include "slideshow/effects/effect.h"

namespace slidora {

// rand() % n, 0 for n = 0 (n > 0).
int RandomBelow(int n);

// Scattered first shrinks into the centre over the background in the first half, scattered second grows
// out of it in the second; the middle step is the background alone.
class CTransitionSplashZoom : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Four quarters: scattered first shrinks to half size, slides out to the right; scattered second slides
// in from the left at half size and grows.
class CTransitionSplashMove : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// One band of the splash bars: its rectangles (inverted ones as drawn) appended to `out`, with the
// draws r1, r2 (r3, r4) in that order. rows = true for the row pass (band start r, cross size `extent`
// = W), false for the column pass.
void SplashBarBand(std::vector<RECT>& out, bool rows, int x, int extent, int across, int start, int code);
// The row pass (skipped for h = 0) and the column pass (skipped for v = 0); null when nothing is made.
HRGN BuildSplashBarRegion(int x, int y, int width, int height, int horizontalCode, int verticalCode);

// Modes 1-8, 13-18 (another mode shows first). Elapsed 0 shows first.
class CTransitionSplashBar : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The swarm's zone ahead of an edge at x of a frame `extent` long: zone length L, cell c, cells n,
// threshold t, band step s.
struct SwarmZone {
    int L, c, n, t, s;
};
SwarmZone SwarmZoneOf(int x, int extent);
// One band of the swarm: the solid part, then the kept cells from k = n down to 1 (cell k kept when
// RandomBelow(k) <= (k <= t ? 1 : 0)); `kept` (may be null) receives the k of each kept cell.
void SwarmBand(std::vector<RECT>& out, bool rows, int x, int extent, const SwarmZone& zone, int start,
               int code, std::vector<int>* kept = nullptr);
HRGN BuildSwarmRegion(int x, int y, int width, int height, int horizontalCode, int verticalCode);

// Modes 1-4 (another mode shows first). Elapsed 0 shows first.
class CTransitionSwarm : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
