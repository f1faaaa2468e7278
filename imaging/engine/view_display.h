// The pieces of view display that tests reach: the engine-wide display gamma and the outline of a
// selection mask.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/engine/engine_object.h"

namespace imaging::engine {

// The three display factors shared by every view (thousandths: red, green, blue).
const int32_t* DisplayFactors();

// Rebuilds the red, green and blue tables from the factors (each clamped to 0.001 .. 16): 1 when
// they correct, 0 when all three are the identity (the old tables then stay).
int32_t BuildGammaTables(int32_t red, int32_t green, int32_t blue);
// Table 0 red, 1 green, 2 blue.
const uint8_t* GammaTable(int32_t channel);
// 1 when the view's pixels go through the tables: its -315 is not 0 and some factor is not 1000.
int32_t GammaActive(EngineObject& view, const int32_t factors[3]);
// Pixels (blue, green, red) of rows covering blockRect, corrected inside r.
void GammaCorrectRows(uint8_t* data, int32_t stride, const PixRect& blockRect, const PixRect& r);

// The outline of an 8-bit mask (w x h, stride apart; at `where` in view coordinates): 255 on the
// inside pixels (127 or more) next to an outside one, and on the nonzero pixels of sides that lie on
// the view's sides.
void TraceSelectionOutline(const uint8_t* in, uint8_t* out, int32_t w, int32_t h, int32_t stride,
                           const PixRect& where, const PixRect& viewArea, int32_t ox, int32_t oy);
// The 128 x 136 pattern of diagonal stripes four pixels wide.
std::vector<uint8_t> MakeDashPattern();
// out = outline AND the pattern shifted down by phase rows.
void DashOutline(const uint8_t* outline, uint8_t* out, int32_t w, int32_t h, int32_t stride,
                 const uint8_t* pattern, int32_t phase);

}  // namespace imaging::engine
