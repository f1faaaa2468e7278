// The stream reads a client has queued on one pin: host buffers (reused, one per read in flight)
// queued on the in-process pin, and a thread that sends each back, header and frame, as it completes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/ks/user_api.h"

namespace tools::devhost {

class ClientSession;

class ReadPump {
  public:
    ReadPump(ClientSession* session, HANDLE pin);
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
        std::vector<BYTE> data;
        OVERLAPPED overlapped{};
        HANDLE event = nullptr;
        bool busy = false;
    };
    void run();
    void answer(Slot* slot);

    ClientSession* session_;
    HANDLE pin_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::deque<Slot*> inFlight_;
    bool stop_ = false;
    uint64_t answered_ = 0;  // reads answered with a frame (the pump's thread only)
    std::thread thread_;
};

}  // namespace tools::devhost
