// Frame slots in shared memory between the device host and one client pin: the host creates the
// memfd (its size sealed) and lets the pin fill a slot; the reply names the slot, the client copies
// the frame out of its mapping and hands the slot back through the slot's state word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/types.h"

namespace platform::ks::wire {

class FrameRing {
  public:
    static constexpr uint32_t kMaxSlots = 16;
    static constexpr size_t kMaxBytes = size_t{64} << 20;

    // Host side: a new memfd with room for frames of `frameBytes`, or null (too large, no memory).
    static std::unique_ptr<FrameRing> create(uint32_t frameBytes);
    // Client side: maps `fd` (taken over, closed in any case) as announced; null when it does not fit.
    static std::unique_ptr<FrameRing> map(int fd, uint32_t slots, uint32_t slotBytes);
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    int fd() const { return fd_; }  // the host's memfd to pass on (-1 on the client)
    uint32_t slots() const { return slots_; }
    uint32_t slotBytes() const { return slotBytes_; }
    BYTE* slot(uint32_t index) const;

    // The state word of a slot: the host marks it the client's before the reply naming it goes; the
    // client marks it free once the frame is copied out. A slot the client holds is never refilled.
    bool clientHolds(uint32_t index) const;
    void giveToClient(uint32_t index);
    void release(uint32_t index);

  private:
    FrameRing(int fd, BYTE* base, size_t size, uint32_t slots, uint32_t slotBytes);
    uint32_t* state(uint32_t index) const;

    int fd_;
    BYTE* base_;
    size_t size_;
    uint32_t slots_;
    uint32_t slotBytes_;
};

}  // namespace platform::ks::wire
