// The microphone mixer's conversions between percent and the mixer's values: the mixer line's volume
// control (unsigned, minimum..maximum) and the input mixer's mix level (0.0..1.0).
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

namespace camext {

// (value - minimum) x 100 / (maximum - minimum), truncated. E_FAIL for a control without a range
// (maximum not above minimum), E_UNEXPECTED for a value outside the range.
HRESULT MixerPercentFromValue(uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t* percent);
// (maximum - minimum) x percent / 100 + minimum, truncated; E_INVALIDARG above 100 %.
HRESULT MixerValueFromPercent(uint32_t percent, uint32_t minimum, uint32_t maximum, uint32_t* value);
// Mix level x 100, truncated.
uint32_t InputMixerPercent(double level);
// Percent / 100.0.
double InputMixerLevel(uint32_t percent);

}  // namespace camext
