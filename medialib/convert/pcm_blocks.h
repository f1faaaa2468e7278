// PCM blocks of the conversions: interleaved samples in a movable, zero-filled global memory block whose
// size is the block's length (8-bit samples unsigned around 128, 16-bit signed around 0). Each function
// answers a new block, which the caller frees, or null; the inputs are left to the caller.
#pragma once

#include "platform/dshow/media_type.h"
#include "platform/win32/windef.h"

namespace medialib {

// Bits, then rate, then channels as far as they differ; null when nothing differs or a step failed.
HGLOBAL ConvertPcm(HGLOBAL block, const platform::dshow::WAVEFORMATEX& from,
                   const platform::dshow::WAVEFORMATEX& to);
// 8 <-> 16 bits; other pairs give silence-free zero bytes of the new size. Null for equal counts.
HGLOBAL ConvertBits(HGLOBAL block, int fromBits, int toBits);
// Linear interpolation between neighbouring frames; the new size is size * toRate / fromRate, rounded.
HGLOBAL Resample(HGLOBAL block, int fromRate, int toRate, int channels, int bits);
// Output sample i is input sample i * fromCh / toCh (one to two repeats, two to one keeps the left).
HGLOBAL ConvertChannels(HGLOBAL block, int fromChannels, int toChannels, int bits);
// Sum limited to the sample range; the result has the larger size, the shorter block counting as silence.
HGLOBAL MixPcm(HGLOBAL a, HGLOBAL b, int bits);

}  // namespace medialib
