// A decoded picture not yet converted: a media sample carries it in place of its bytes until they are
// read, and a receiver that can keep it writes it only when the picture is used.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/base/types.h"

namespace platform::dshow {

class PendingPicture {
  public:
    virtual ~PendingPicture() = default;
    // Writes the picture as the sample's media type describes it. Callable from any thread, again.
    virtual void write(BYTE* out) = 0;
    // Writes the same pixels top-down in bands of up to `rows` rows into `band` (rows `stride` bytes
    // apart), calling `take(first, count)` after each; false, having written nothing, when this picture
    // is only written whole.
    virtual bool writeBands(int rows, BYTE* band, ptrdiff_t stride,
                            const std::function<void(int first, int count)>& take) {
        (void)rows, (void)band, (void)stride, (void)take;
        return false;
    }
};

}  // namespace platform::dshow
