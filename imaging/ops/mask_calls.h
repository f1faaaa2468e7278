// The engine's mask calls, taken when the loaded engine has them: an engine without masks gives
// layers that have none.
#pragma once

#include "imaging/engine/pixengin.h"

extern "C" {
PIX_EXPORT int32_t pixLayerAttachMask(PixHandle layer, PixHandle mask) noexcept __attribute__((weak));
PIX_EXPORT PixHandle pixLayerGetMask(PixHandle layer) noexcept __attribute__((weak));
}
