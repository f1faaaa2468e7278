// One entry of a property bag: an engine object holding an id, a size, an extra word and the bytes.
#pragma once

#include <cstdint>

#include "imaging/engine/engine_object.h"

namespace imaging::engine {

class PropertyBagEntry final : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagNone; }

    // Copies `size` bytes from value when it is given; the block's spare bytes stay zero.
    PropertyBagEntry(const ObjectBlock& block, int32_t id, const void* value, uint32_t size, uint32_t extra);

    // A new entry, unlocked: its handle, or 0 when it cannot be made.
    static PixHandle Make(int32_t id, const void* value, uint32_t size, uint32_t extra);
    // The entry behind a handle, locked in the heap (entries keep no use count); null when dead.
    static PropertyBagEntry* Lock(PixHandle entry);
    static void Unlock(PixHandle entry, int32_t flag);
    // Destroys the entry behind a handle; a dead handle is ignored.
    static void DestroyHandle(PixHandle entry);

    uint8_t* value() { return reinterpret_cast<uint8_t*>(this + 1); }

    int32_t id;
    uint32_t size;
    uint32_t extra;
};

}  // namespace imaging::engine
