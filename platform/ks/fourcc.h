// Four-character codes of the video formats the capture pin and its clients name.
#pragma once

#include "platform/base/types.h"

inline constexpr uint32_t kFourCCI420 = MakeFourCC('I', '4', '2', '0');
inline constexpr uint32_t kFourCCIYUV = MakeFourCC('I', 'Y', 'U', 'V');
inline constexpr uint32_t kFourCCYUY2 = MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr uint32_t kFourCCYV12 = MakeFourCC('Y', 'V', '1', '2');
inline constexpr uint32_t kFourCCVids = MakeFourCC('v', 'i', 'd', 's');
static_assert(kFourCCI420 == 0x30323449 && kFourCCYUY2 == 0x32595559 && kFourCCIYUV == 0x56555949);
