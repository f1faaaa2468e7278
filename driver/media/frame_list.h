// Short history of input pictures handed to video components, newest first.
#pragma once

#include <cstdint>

#include "driver/media/image_buffer.h"
#include "driver/media/result_codes.h"

namespace driver::core {

// Index 0 is the newest picture, count-1 the oldest. Owns the records that Allocate made, and their
// planes when it allocated them; a list built by hand around pictures it does not own is never freed.
struct FrameList {
    static constexpr int32_t kCapacity = 16;

    CImageBuffer* images[kCapacity] = {};
    int32_t count = 0;
    // Set once AllocateImages succeeded: Free releases the planes too. Records made without planes
    // usually borrow other pictures' planes, which Free must leave alone.
    bool ownsPlanes = false;

    CImageBuffer* operator[](int32_t index) const { return images[index]; }

    // Zeroes the list, then makes `count` pool records and their planes. (-1, -1, any, 7) makes records
    // without planes. 4 for bad dimensions, type 7 or count > 16; 3 for count <= 0; 2 when the pool fails
    // (records made so far are freed).
    static ComponentResult Allocate(FrameList* list, int32_t count, int32_t width, int32_t height,
                                    int32_t stride, int32_t type);
    // CImageBuffer::Allocate on every picture in order. 4 bad dimensions or type 7; 3 empty list;
    // 1 a null slot; 2 a failed allocation (earlier pictures keep their planes).
    static ComponentResult AllocateImages(FrameList* list, int32_t width, int32_t height, int32_t stride,
                                          int32_t type);
    // Releases every picture's planes (when the list allocated them), frees every record, empties the
    // list. 3 when already empty.
    static ComponentResult Free(FrameList* list);
    // Moves the oldest picture to index 0 and the others one place older. 3 when empty.
    static ComponentResult Rotate(FrameList* list);
};

}  // namespace driver::core
