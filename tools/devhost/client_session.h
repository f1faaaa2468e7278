// One connected client of the device host: its requests, run against the in-process driver, and the
// handles it opened, which only it can reach and which are all closed when it goes away.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/clock.h"
#include "platform/ks/device_host_protocol.h"
#include "platform/ks/frame_ring.h"

namespace tools::devhost {

class ReadPump;
class EventWatch;

class ClientSession {
  public:
    explicit ClientSession(int fd);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Serves requests until the client hangs up or stop() is called; then closes its handles.
    void run();
    // Ends run() from another thread.
    void stop();

    // A reply: status, information and a first field.
    bool reply(uint32_t id, NTSTATUS status, uint64_t information, const void* first, uint32_t firstSize);
    // A stream read's reply: the header, then the frame's slot of the pin's ring and its size; a frame
    // not in a slot (kInlineFrame) follows inline.
    bool replyRead(uint32_t id, NTSTATUS status, uint64_t information, const void* header,
                   uint32_t headerSize, uint32_t ringSlot, const void* frame, uint32_t frameSize);
    // Hands the client the frame slots of pin `handle`; must go before any reply naming a slot.
    bool announceRing(uint64_t handle, const platform::ks::wire::FrameRing& ring);
    bool notifyEvent(uint64_t eventId);
    // A frame went to the client: the virtual clock waits until the client asks for more, as it would
    // for a capture thread of its own that is busy with the frame.
    void frameDelivered();

  private:
    struct Handle {
        HANDLE local = nullptr;
        bool pin = false;
        std::unique_ptr<ReadPump> pump;
        std::map<uint64_t, std::unique_ptr<EventWatch>> events;
    };

    void dispatch(uint32_t id, const platform::ks::wire::Request& q);
    Handle* find(uint64_t id);
    void closeHandle(uint64_t id);
    // The client sent a request on a pin: the hold ends; while it only reads, frames take it again.
    void clientAsked(bool read);
    // The client sent a request on something other than a pin: the hold ends, reads go on taking it.
    void releaseHold();
    // While a request other than a read runs, delivered frames take no hold.
    void asking(bool on);

    const int fd_;
    std::mutex sendLock_;
    std::map<uint64_t, std::unique_ptr<Handle>> handles_;  // touched by run()'s thread only
    uint64_t nextHandle_ = 1;
    std::mutex holdLock_;
    std::unique_ptr<platform::kernel::ClockHold> hold_;
    bool readsAsked_ = false;
    bool asking_ = false;
};

}  // namespace tools::devhost
