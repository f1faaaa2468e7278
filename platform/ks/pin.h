// Pin objects: creation against the descriptor, states, the processing thread and the frame queue
// behind the stream pointers.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/list.h"
#include "platform/kernel/sync.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/object_bag.h"
#include "platform/ks/objects.h"

namespace platform::ks {

// A stream header with room for the video frame-information extension.
struct FrameHeaderBlock {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO frameInfo;
};
static_assert(offsetof(FrameHeaderBlock, frameInfo) == sizeof(KSSTREAM_HEADER));
constexpr ULONG kMaxHeaderSize = sizeof(FrameHeaderBlock);

// Receives the outcome of a queued frame (status, bytes of header written back).
class IoCompletion {
  public:
    virtual void complete(NTSTATUS status, ULONG_PTR information) = 0;

  protected:
    ~IoCompletion() = default;
};

struct FrameEntry {
    LIST_ENTRY link;
    ULONGLONG sequence;
    FrameHeaderBlock block;
    BYTE* clientHeader;
    ULONG clientHeaderSize;
    IoCompletion* completion;
    ULONG references;  // clones on this frame
};

struct StreamPointerRecord;

// List link of a stream pointer (kept standard-layout for CONTAINING_RECORD).
struct PointerLink {
    LIST_ENTRY link;
    StreamPointerRecord* owner;
};

struct StreamPointerRecord : KSSTREAM_POINTER {
    StreamPointerRecord() { node.owner = this; }
    PointerLink node;
    FrameEntry* frame = nullptr;
    bool locked = false;
    bool clone = false;
    PFNKSSTREAMPOINTER cancel = nullptr;
    std::vector<unsigned char> context;
};

// Time base of a pin's reference clock; shared with clock interfaces that outlive the pin.
class PinTimeBase {
  public:
    void transition(KSSTATE to);
    LONGLONG streamTime(LONGLONG physical);
    KSSTATE state();

  private:
    std::mutex lock_;
    KSSTATE state_ = KSSTATE_STOP;
    LONGLONG base_ = 0;    // physical time of stream time 0 while running
    LONGLONG frozen_ = 0;  // stream time while not running
};

class PinRecord : public KSPIN {
  public:
    // `request`: a KSPIN_CONNECT followed by the data format.
    static NTSTATUS create(FilterRecord* filter, const BYTE* request, ULONG length, PinRecord** pin);
    // Stops the pin, cancels what is queued and closes it; the record is deleted.
    void close();

    FilterRecord* filter() const { return filter_; }
    FILE_OBJECT* file() { return &file_; }

    // Steps through the states between the current one and `target`, one SetDeviceState call each.
    NTSTATUS setState(KSSTATE target);
    NTSTATUS setFormat(const BYTE* format, ULONG length);
    // Queues a client buffer: `header` (a stream header, Size bytes, within `headerLength`).
    NTSTATUS queueFrame(BYTE* header, ULONG headerLength, IoCompletion* completion);
    void setClockEnabled(bool enabled) { clockEnabled_ = enabled; }
    void attemptProcessing();

    // Stream pointer services (KsPin*/KsStreamPointer*).
    PKSSTREAM_POINTER leadingEdge(KSSTREAM_POINTER_STATE state);
    NTSTATUS clone(StreamPointerRecord* source, PFNKSSTREAMPOINTER cancel, ULONG contextSize,
                   PKSSTREAM_POINTER* out);
    NTSTATUS advance(StreamPointerRecord* pointer);
    NTSTATUS lock(StreamPointerRecord* pointer);
    void unlock(StreamPointerRecord* pointer, bool eject);
    PKSSTREAM_POINTER firstClone();
    PKSSTREAM_POINTER nextClone(StreamPointerRecord* pointer);
    void deleteClone(StreamPointerRecord* pointer);
    NTSTATUS referenceClock(PIKSREFERENCECLOCK* clock);

  private:
    PinRecord() = default;
    ~PinRecord();

    struct StateCommand {
        KSSTATE target;
        NTSTATUS result;
        KEVENT done;
    };

    void run();
    NTSTATUS stepStates(KSSTATE target);
    bool canProcess();
    NTSTATUS advanceLocked(StreamPointerRecord* pointer);
    void fill(StreamPointerRecord* pointer, FrameEntry* frame);
    // Completes frames from the head while no pointer holds them (under queueLock_).
    void retireLocked();
    void completeFrame(FrameEntry* frame, NTSTATUS status);
    // Cancels every frame no clone holds; the leading edge then holds none.
    void flushLocked();
    void deleteCloneLocked(StreamPointerRecord* pointer);

    FilterRecord* filter_ = nullptr;
    DeviceRecord* device_ = nullptr;
    ObjectBag bag_;
    FILE_OBJECT file_{};
    std::unique_ptr<LONGLONG[]> format_;

    std::mutex queueLock_;
    LIST_ENTRY frames_;
    LIST_ENTRY clones_;
    LIST_ENTRY spare_;
    FrameEntry* leadingFrame_ = nullptr;
    StreamPointerRecord leading_;
    ULONGLONG nextSequence_ = 0;

    KEVENT wake_;
    std::mutex commandLock_;
    StateCommand* command_ = nullptr;
    bool exit_ = false;
    std::atomic<bool> processRequested_{false};
    std::thread worker_;

    std::atomic<bool> clockEnabled_{true};
    std::shared_ptr<PinTimeBase> timeBase_ = std::make_shared<PinTimeBase>();
};

}  // namespace platform::ks
