// The hold filters: the picture rolls like a television that lost its hold, with a blanking bar that
// carries the whole picture squeezed into a line. Intensity 0..99 sets 10 - I / 10 ms a pixel of roll.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

enum class HoldRoll { Down, Up, Right, Left };

// The bar of a roll over `length` rows or columns: its size and the line's offsets inside it.
struct HoldBar {
    int size, lineFrom, lineTo;
};
HoldBar HoldBarFor(int length);

template <HoldRoll Roll>
class CFilterHold : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

using CFilterVertHoldTop = CFilterHold<HoldRoll::Down>;
using CFilterVertHoldBottom = CFilterHold<HoldRoll::Up>;
using CFilterHorzHoldLeft = CFilterHold<HoldRoll::Right>;
using CFilterHorzHoldRight = CFilterHold<HoldRoll::Left>;

extern template class CFilterHold<HoldRoll::Down>;
extern template class CFilterHold<HoldRoll::Up>;
extern template class CFilterHold<HoldRoll::Right>;
extern template class CFilterHold<HoldRoll::Left>;

}  // namespace slidora
