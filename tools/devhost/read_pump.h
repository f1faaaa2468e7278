// The stream reads a client has queued on one pin: each is queued on the in-process pin with a slot
// of the frame ring shared with the client as its buffer (a buffer of the host's own when no slot is
// free), and a thread sends each answer back as it completes, naming the slot the frame is in.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/ks/frame_ring.h"
#include "platform/ks/user_api.h"

namespace tools::devhost {

class ClientSession;

class ReadPump {
  public:
    // `handle`: the pin's number on the wire, which the ring is announced for.
    ReadPump(ClientSession* session, HANDLE pin, uint64_t handle);
    // Waits until every read queued has been answered; the pin must be closed (or stopped) first.
    ~ReadPump();
    ReadPump(const ReadPump&) = delete;
    ReadPump& operator=(const ReadPump&) = delete;

    // Queues the read of request `id`; a failure is answered at once.
    void queue(uint32_t id, const BYTE* header, uint32_t headerSize);

    // Returns once every read the pin has already finished is answered (after a state change, so
    // that the cancelled reads reach the client before the change's own answer).
    void flushFinished();

    static constexpr size_t kMaxInFlight = 64;
    static constexpr ULONG kMaxFrame = 16u << 20;

  private:
    struct Slot {
        uint32_t id = 0;
        std::vector<LONGLONG> header;  // 8-byte aligned for the pin
        uint32_t headerSize = 0;
        std::vector<BYTE> data;  // the frame when it has no ring slot
        uint32_t ring = 0;       // the ring slot, or kInlineFrame
        BYTE* target = nullptr;  // where the pin was told to put the frame
        OVERLAPPED overlapped{};
        HANDLE event = nullptr;
        bool busy = false;
    };
    void run();
    void answer(Slot* slot);

    // Slot `ring` of the shared ring for a read of `extent` bytes, or kInlineFrame.
    uint32_t takeRingSlot(ULONG extent);

    ClientSession* session_;
    HANDLE pin_;
    uint64_t handle_;
    std::unique_ptr<platform::ks::wire::FrameRing> ring_;  // made at the first read with a frame
    bool ringTried_ = false;
    std::array<bool, platform::ks::wire::FrameRing::kMaxSlots> ringInFlight_{};  // under lock_
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::deque<Slot*> inFlight_;
    bool stop_ = false;
    uint64_t answered_ = 0;  // reads answered with a frame (the pump's thread only)
    std::thread thread_;
};

}  // namespace tools::devhost
