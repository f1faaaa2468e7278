// The write side of row conversion: bands of engine rows into the planes a writer asked for, and the
// mask plane beside them.
#pragma once

#include <cstdint>

namespace imaging::engine {

// Converts `rows` engine rows of `depth` (sourceRowBytes apart) for the writer's (model, bits) with
// `targetPlaneCount` planes of targetRowBytes rows: the array of row pointers to hand over (`source`
// itself when the rows already are the target's single plane, else `targetPlanes`), or null for a
// pair not served. 24 and 48 bits to model 1 split into red, green and blue planes.
uint8_t** ConvertRowsForWriter(int32_t width, int32_t rows, uint8_t** source, int32_t depth,
                               int32_t sourceRowBytes, uint8_t** targetPlanes, int32_t model, int32_t bits,
                               int32_t targetRowBytes, int32_t targetPlaneCount);

// The plane index of the mask for the model (model 1: 3, model 16: 1), or -1 when it carries none.
int32_t MaskPlaneOf(int32_t model);

// Copies `rows` mask rows (width bytes, maskRowBytes apart) into the model's mask plane.
void WriteMaskPlane(int32_t width, int32_t rows, const uint8_t* maskRows, int32_t maskRowBytes,
                    uint8_t** targetPlanes, int32_t model, int32_t targetRowBytes);

// Planes a writer of (model, bits) takes, the mask not counted; 0 for a model it has no layout for.
int32_t PlanesForModel(int32_t model, int32_t bits);

}  // namespace imaging::engine
