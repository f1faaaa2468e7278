// Result codes shared by picture operations and video components.
#pragma once

#include <cstdint>

namespace driver::core {

// Every component and picture operation answers one of these; the values are fixed.
using ComponentResult = int32_t;

enum ComponentResultCode : ComponentResult {
    kResultDone = 0,
    kResultNothingDone = 1,  // empty slot, or accepted but not carried out
    kResultOutOfMemory = 2,
    kResultPassThrough = 3,     // nothing to produce; caller keeps the input (also an empty FrameList)
    kResultNotHandled = 4,      // identifier not handled; also the answer of a processed PropertyBatch
    kResultShapeMismatch = 4,   // pictures of different shape
    kResultOutputMismatch = 5,  // output picture does not match the output format
    kResultMissingPlane = 5,    // a picture lacks a plane it should have
    kResultTooFewFrames = 6,
    kResultInputMismatch = 7,  // newest input picture does not match the input format
    kResultNoFormat = 8,
    kResultNotConfigured = 9,
    kResultBadArgument = 10,  // bad argument or value out of range
    kResultNotSupported = 13,
};

}  // namespace driver::core
