// The toolkit's process state: a start count, the memory limit and the resample method.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/fpx/fpx_image.h"

namespace platform::fpx {

const uint8_t kImageClassId[16] = {0x00, 0x67, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11,
                                   0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};
const uint8_t kImageContentsFmtId[16] = {0x00, 0x60, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11,
                                         0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};

namespace {

// Guards only the start count; the limit and the resample method are atomic, so reads can fetch
// the limit without the lock.
std::mutex gMutex;
int gStarts = 0;
std::atomic<uint32_t> gLimit{20000000};
std::atomic<int32_t> gResample{0};

}  // namespace

// Pads to four digits, so 3 gives "Resolution 0003"; the reader finds a level's storage by this
// exact name.
std::string ResolutionName(uint32_t r) {
    char name[32];
    std::snprintf(name, sizeof(name), "Resolution %04u", r);
    return name;
}

uint32_t MemoryLimit() {
    return gLimit.load();
}

bool SystemStarted() {
    std::lock_guard lock(gMutex);
    return gStarts > 0;
}

}  // namespace platform::fpx

using namespace platform::fpx;

FPXStatus FPX_InitSystem() {
    std::lock_guard lock(gMutex);
    ++gStarts;
    return FPX_OK;
}

FPXStatus FPX_ClearSystem() {
    std::lock_guard lock(gMutex);
    // Refusing here keeps the count from going below zero, which would swallow a later start.
    if (gStarts == 0) return FPX_NOT_INITIALISED;
    --gStarts;
    return FPX_OK;
}

FPXStatus FPX_SetToolkitMemoryLimit(const uint32_t* limit) {
    if (!limit || *limit == 0) return FPX_MEMORY_ALLOCATION_FAILED;
    // Images already open see the new limit at their next read.
    gLimit = *limit;
    return FPX_OK;
}

FPXStatus FPX_SetResampleMethod(int32_t method) {
    gResample = method;
    return FPX_OK;
}

FPXStatus FPX_CloseImage(FPXImageHandle* image) {
    if (!image) return FPX_INVALID_FPX_HANDLE;
    FPXStatus status = FPX_OK;
    // Writing comes before the delete because it needs the handle. A failure is only returned: the
    // image is freed either way and must not be closed again.
    if (image->writing) status = FinishWriting(image);
    if (image->reading) ReleaseReading(*image->reading);
    delete image;
    return status;
}
