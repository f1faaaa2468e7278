// Plug-in heap blocks: movable blocks of heap 0, locked for their life, their handle in a header.
#include <cstring>
#include <limits>

#include "imaging/plugins/common/plug_common.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace imaging::plugins {

using namespace platform::pixpltfm;

// Serves plug-in blocks from heap 0 with a header in front that keeps the block's handle. Freeing
// steps back over that header to find the handle, so PlugFree takes only addresses that PlugAlloc
// returned.
void* PlugAlloc(size_t size) {
    // Testing before the addition keeps the sum from wrapping: SIZE_MAX plus 16 would come out as
    // 15.
    if (size > std::numeric_limits<uint32_t>::max() - kPlugBlockHeader) return nullptr;
    const PixHandle handle = pixHeapAlloc(0, static_cast<uint32_t>(size + kPlugBlockHeader), 0);
    if (handle == 0) return nullptr;
    auto* base = static_cast<uint8_t*>(pixHeapLock(0, handle, 0));
    if (!base) {
        pixHeapFree(0, handle);
        return nullptr;
    }
    std::memcpy(base, &handle, sizeof(handle));
    return base + kPlugBlockHeader;
}

void PlugFree(void* block) {
    if (!block) return;
    PixHandle handle = 0;
    std::memcpy(&handle, static_cast<uint8_t*>(block) - kPlugBlockHeader, sizeof(handle));
    pixHeapUnlock(0, handle, 0);
    pixHeapFree(0, handle);
}

}  // namespace imaging::plugins
