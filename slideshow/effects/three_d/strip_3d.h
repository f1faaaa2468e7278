// Transitions that cut the picture into vertical strips and move each as a slab of its own: the eleven
// dominoes, the tumbling chain of eleven strips and the six rolling bars. Elapsed times that are not a
// multiple of 3 are skipped (true, the output left as it was); false only when a picture or the output is
// missing.
#pragma once

#include "slideshow/effects/three_d/whole_picture_3d.h"

namespace slidora {

// Mode 1 lays the cells from the right edge and runs the wave from the left; any other mode the mirror.
SLIDORA_SCENE_EFFECT(CEffectDomino3D);
// Mode 1 lays the cells from the left and starts with the leftmost strip; any other mode the mirror. A
// face with a corner at or in front of the eye is not drawn.
SLIDORA_SCENE_EFFECT(CEffectChain3D);
// No modes: six bars roll over and recede over the second picture.
SLIDORA_SCENE_EFFECT(CEffectSixBar);

}  // namespace slidora
