// Memory fills and copies, and the raise of an error code.
#include <cstring>

#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixpltfm {

void pixMemCopy(void* destination, const void* source, size_t count) {
    if (count > 0) {
        std::memmove(destination, source, count);
    }
}

void pixMemSet(void* destination, int32_t value, size_t count) {
    if (count > 0) {
        std::memset(destination, value & 0xFF, count);
    }
}

void pixMemZero(void* destination, size_t count) {
    pixMemSet(destination, 0, count);
}

void pixThrow(int32_t code) {
    throw PixRaise{code};
}

}  // namespace platform::pixpltfm
