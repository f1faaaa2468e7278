// Short history of input pictures handed to video components, newest first.
#include "driver/media/frame_list.h"

#include "driver/media/pool_alloc.h"

namespace driver::core {

namespace {

// Keeps a list of picture records in age order, so that video components can look back at earlier
// inputs. Allocate makes the records and hands on to AllocateImages for the pixels; Rotate turns
// the oldest record into the newest by moving pointers, and Free undoes the allocations. The steps
// share two pieces of state: count tells whether there is anything to work on, ownsPlanes whether
// Free may release the planes.
bool badDimensions(int32_t width, int32_t height, int32_t stride, int32_t type) {
    return width <= 0 || height <= 0 || stride < width || type < 0 || type >= PixelNone;
}

}  // namespace

ComponentResult FrameList::Allocate(FrameList* list, int32_t count, int32_t width, int32_t height,
                                    int32_t stride, int32_t type) {
    if (list == nullptr) {
        return kResultBadArgument;
    }
    *list = FrameList{};
    // Only this exact combination skips the dimension check; stride is then ignored and the
    // records stay empty pictures.
    const bool recordsOnly = width == -1 && height == -1 && type == PixelNone;
    if (!recordsOnly && badDimensions(width, height, stride, type)) {
        return kResultShapeMismatch;
    }
    if (count <= 0) {
        return kResultPassThrough;
    }
    if (count > kCapacity) {
        return kResultShapeMismatch;
    }
    for (int32_t i = 0; i < count; ++i) {
        CImageBuffer* record = PoolNew<CImageBuffer>();
        if (record == nullptr) {
            Free(list);
            return kResultOutOfMemory;
        }
        list->images[i] = record;
        // Counted one by one, because Free returns early at count 0 and must still find the
        // records of a half-built list.
        ++list->count;
    }
    // If AllocateImages fails, the records stay in the list and the caller still has to call Free.
    return recordsOnly ? kResultDone : AllocateImages(list, width, height, stride, type);
}

ComponentResult FrameList::AllocateImages(FrameList* list, int32_t width, int32_t height, int32_t stride,
                                          int32_t type) {
    if (badDimensions(width, height, stride, type)) {
        return kResultShapeMismatch;
    }
    if (list == nullptr || list->count <= 0) {
        return kResultPassThrough;
    }
    const int32_t n = list->count < kCapacity ? list->count : kCapacity;
    for (int32_t i = 0; i < n; ++i) {
        if (list->images[i] == nullptr) {
            return kResultNothingDone;
        }
        // From the first plane made on, the list owns what its records point at.
        list->ownsPlanes = true;
        const ComponentResult r = CImageBuffer::Allocate(list->images[i], type, width, height, stride);
        if (r != kResultDone) {
            return r;
        }
    }
    return kResultDone;
}

ComponentResult FrameList::Free(FrameList* list) {
    if (list == nullptr || list->count <= 0) {
        return kResultPassThrough;
    }
    for (CImageBuffer*& record : list->images) {
        if (record != nullptr) {
            if (list->ownsPlanes) {
                // Has to come before PoolDelete, since the plane pointers are stored in the record
                // itself.
                CImageBuffer::Release(record);
            }
            PoolDelete(record);
            record = nullptr;
        }
    }
    list->count = 0;
    list->ownsPlanes = false;
    return kResultDone;
}

ComponentResult FrameList::Rotate(FrameList* list) {
    if (list == nullptr || list->count <= 0) {
        return kResultPassThrough;
    }
    const int32_t n = list->count < kCapacity ? list->count : kCapacity;
    CImageBuffer* oldest = list->images[n - 1];
    // Runs from the end so that each pointer is read before it is overwritten: A, B, C becomes C,
    // A, B.
    for (int32_t i = n - 1; i > 0; --i) {
        list->images[i] = list->images[i - 1];
    }
    list->images[0] = oldest;
    return kResultDone;
}

}  // namespace driver::core
