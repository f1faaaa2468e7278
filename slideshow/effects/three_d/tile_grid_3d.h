// Transitions that cut the picture into a grid and move every tile as a box: the 4 x 4 slabs that orbit
// while their columns spin, the 4 x 4 tiles that orbit the centre while the columns flip in turn, and the
// 6 x 6 cubes whose sides regroup into the second picture. Each returns true, also for the steps its gate
// skips; false only when a picture or the output is missing.
#pragma once

#include <cstdint>

#include "slideshow/effects/three_d/whole_picture_3d.h"

namespace slidora {

// The depth level 0-5 of cube (column c, row r) as [r][c]; every row and column is a permutation.
extern const uint8_t CubeDepthLevels[6][6];

// No modes and no gate.
SLIDORA_SCENE_EFFECT(CEffectShowily3D);
// Mode 1 orbits counter-clockwise on the screen, any other mode clockwise; odd elapsed times skipped.
SLIDORA_SCENE_EFFECT(CEffectSplitRotate3D);
// No modes; elapsed times not a multiple of 3 skipped; second alone at the end.
class CEffectPerspect3D : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // The cubes (column, row) in drawing order at the angle: farthest depth layer first up to 45
    // degrees, then columns from the left; and whether side faces are filled before front faces.
    static void DrawOrder(double angle, int order[36][2]);
    static bool SidesFirst(double angle) { return angle <= 45; }
};

}  // namespace slidora
