// Stream reads of one client pin, answered in the order they were queued (the order a pin completes).
#include "tools/devhost/read_pump.h"

#include <atomic>
#include <cstring>

#include "platform/base/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/object.h"
#include "tools/devhost/client_session.h"

using namespace platform::ks;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;

namespace tools::devhost {

using platform::ks::wire::FrameRing;
using platform::ks::wire::kInlineFrame;

// Takes a client's stream reads on one thread and answers them on another, in the order they were
// queued. queue() picks a free Slot, points it at a ring slot or its own buffer, issues the read
// and appends it to inFlight_; run() takes the front, and answer() waits for it and replies. A
// slot leaves the deque only after its reply has been sent, which is what flushFinished() relies
// on. lock_ guards the deque, ringInFlight_ and stop_, and changed_ signals changes to the deque
// and stop_.
ReadPump::ReadPump(ClientSession* session, HANDLE pin, uint64_t handle)
    : session_(session), pin_(pin), handle_(handle) {
    thread_ = std::thread([this] { run(); });
}

// Setting stop_ cancels nothing: run() leaves only once inFlight_ is empty, and the events are
// closed after the join because answer() still waits on them.
ReadPump::~ReadPump() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    for (auto& slot : slots_) {
        if (slot->event) CloseHandle(slot->event);
    }
}

uint32_t ReadPump::takeRingSlot(ULONG extent) {
    if (extent == 0) return kInlineFrame;
    if (!ringTried_) {
        // Announced before the first read that uses it is even queued, so before any answer naming it.
        ringTried_ = true;
        // Sized by the first read with a frame and tried once; if making or announcing it fails,
        // every read of this pin goes inline, as does a later one larger than a slot.
        ring_ = FrameRing::create(extent);
        if (ring_ && !session_->announceRing(handle_, *ring_)) ring_.reset();
    }
    if (!ring_ || extent > ring_->slotBytes()) return kInlineFrame;
    std::lock_guard<std::mutex> guard(lock_);
    for (uint32_t r = 0; r < ring_->slots(); ++r) {
        // A slot is free only when neither the host has a read in it nor the client is still
        // copying from it.
        if (!ringInFlight_[r] && !ring_->clientHolds(r)) {
            ringInFlight_[r] = true;
            return r;
        }
    }
    return kInlineFrame;
}

// headerSize must be at least sizeof(KSSTREAM_HEADER), as that much is copied before any check.
void ReadPump::queue(uint32_t id, const BYTE* header, uint32_t headerSize) {
    KSSTREAM_HEADER h;
    std::memcpy(&h, header, sizeof(h));
    if (h.FrameExtent > kMaxFrame) {
        session_->reply(id, STATUS_INSUFFICIENT_RESOURCES, 0, nullptr, 0);
        return;
    }
    Slot* slot = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& s : slots_) {
            if (!s->busy) {
                slot = s.get();
                break;
            }
        }
        // With 64 reads unanswered, the next is refused. Slots are held by unique_ptr, so growing
        // the vector leaves the pointers in inFlight_ valid.
        if (!slot && slots_.size() < kMaxInFlight) {
            slots_.push_back(std::make_unique<Slot>());
            slot = slots_.back().get();
            slot->event = platform::kernel::createEventHandle(NotificationEvent, FALSE);
        }
        if (slot) slot->busy = true;
    }
    if (!slot || !slot->event) {
        if (slot) slot->busy = false;
        session_->reply(id, STATUS_INSUFFICIENT_RESOURCES, 0, nullptr, 0);
        return;
    }
    slot->id = id;
    slot->headerSize = headerSize;
    // Rounded up to whole 8-byte units: a header of 60 bytes takes 8 units, 64 bytes.
    slot->header.assign((headerSize + 7) / 8, 0);
    std::memcpy(slot->header.data(), header, headerSize);
    // The client's address means nothing here: the frame lands in a ring slot or the slot's buffer.
    slot->ring = takeRingSlot(h.FrameExtent);
    if (slot->ring != kInlineFrame) {
        slot->target = ring_->slot(slot->ring);
    } else {
        if (slot->data.size() < h.FrameExtent) slot->data.resize(h.FrameExtent);
        slot->target = h.FrameExtent ? slot->data.data() : nullptr;
    }
    h.Data = slot->target;
    std::memcpy(slot->header.data(), &h, sizeof(h));
    slot->overlapped = {};
    slot->overlapped.hEvent = slot->event;
    DeviceIoControl(pin_, IOCTL_KS_READ_STREAM, nullptr, 0, slot->header.data(), headerSize, nullptr,
                    &slot->overlapped);
    // Failures finish the overlapped at once; the pump answers them in order all the same.
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Appended only after the read is issued: the zeroed overlapped would otherwise look
        // finished with success to the pump.
        inFlight_.push_back(slot);
    }
    changed_.notify_all();
}

void ReadPump::answer(Slot* slot) {
    DWORD bytes = 0;
    GetOverlappedResult(pin_, &slot->overlapped, &bytes, TRUE);
    const auto status = static_cast<NTSTATUS>(static_cast<ULONG>(slot->overlapped.Internal));
    KSSTREAM_HEADER h;
    std::memcpy(&h, slot->header.data(), sizeof(h));
    uint32_t used = 0;
    if (NT_SUCCESS(status) && slot->target && h.Data == slot->target) {
        // Capped at what the buffer holds: DataUsed 30000 with FrameExtent 28800 gives 28800.
        used = h.DataUsed < h.FrameExtent ? h.DataUsed : h.FrameExtent;
    }
    if (!NT_SUCCESS(status))
        platform::base::trace("devhost: a stream read ended with 0x%08x", static_cast<unsigned>(status));
    else if (answered_++ == 0)
        platform::base::trace("devhost: the first stream read answered, %u bytes", used);
    // Before the answer goes: the client's next request, which lets the clock go on, comes after it.
    if (NT_SUCCESS(status)) session_->frameDelivered();
    if (slot->ring == kInlineFrame) {
        session_->replyRead(slot->id, status, bytes, slot->header.data(), slot->headerSize, kInlineFrame,
                            slot->target, used);
        return;
    }
    // The slot is the client's from before the answer goes until it has copied the frame out.
    if (used) ring_->giveToClient(slot->ring);
    session_->replyRead(slot->id, status, bytes, slot->header.data(), slot->headerSize,
                        used ? slot->ring : kInlineFrame, nullptr, used);
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared after giveToClient, so takeRingSlot never sees a filled slot as free in between.
    ringInFlight_[slot->ring] = false;
}

void ReadPump::run() {
    for (;;) {
        Slot* slot = nullptr;
        {
            platform::kernel::enterOutsideWait();
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return stop_ || !inFlight_.empty(); });
            if (inFlight_.empty()) return;
            slot = inFlight_.front();
        }
        answer(slot);
        {
            std::lock_guard<std::mutex> guard(lock_);
            inFlight_.pop_front();
            slot->busy = false;
        }
        changed_.notify_all();
    }
}

void ReadPump::flushFinished() {
    platform::kernel::enterOutsideWait();
    std::unique_lock<std::mutex> guard(lock_);
    // Completion order is queue order, so a pending front means nothing behind it has finished;
    // run() wakes this wait after each pop.
    changed_.wait(guard, [&] {
        return inFlight_.empty() ||
               std::atomic_ref<ULONG_PTR>(inFlight_.front()->overlapped.Internal).load() ==
                   static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING));
    });
}

}  // namespace tools::devhost
