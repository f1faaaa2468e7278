// A decoded picture not yet converted: a media sample carries it in place of its bytes until they are
// read, and a receiver that can keep it writes it only when the picture is used.
#pragma once

#include "platform/base/types.h"

namespace platform::dshow {

class PendingPicture {
  public:
    virtual ~PendingPicture() = default;
    // Writes the picture as the sample's media type describes it. Callable from any thread, again.
    virtual void write(BYTE* out) = 0;
};

}  // namespace platform::dshow
