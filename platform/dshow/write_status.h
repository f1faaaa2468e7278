// On a writing filter (the AVI multiplexer, the maker's AVI writer): whether a write of its file failed
// (a full disk), for the save that ends the graph.
#pragma once

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

constexpr IID IID_IWriteStatus{0x6F1C2A14, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};
struct IWriteStatus : IUnknown {
    virtual BOOL WriteFailed() = 0;

  protected:
    ~IWriteStatus() = default;
};

}  // namespace platform::dshow
