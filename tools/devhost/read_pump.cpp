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

ReadPump::ReadPump(ClientSession* session, HANDLE pin) : session_(session), pin_(pin) {
    thread_ = std::thread([this] { run(); });
}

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
    slot->header.assign((headerSize + 7) / 8, 0);
    std::memcpy(slot->header.data(), header, headerSize);
    if (slot->data.size() < h.FrameExtent) slot->data.resize(h.FrameExtent);
    // The client's address means nothing here: the frame lands in the slot's buffer.
    h.Data = h.FrameExtent ? slot->data.data() : nullptr;
    std::memcpy(slot->header.data(), &h, sizeof(h));
    slot->overlapped = {};
    slot->overlapped.hEvent = slot->event;
    DeviceIoControl(pin_, IOCTL_KS_READ_STREAM, nullptr, 0, slot->header.data(), headerSize, nullptr,
                    &slot->overlapped);
    // Failures finish the overlapped at once; the pump answers them in order all the same.
    {
        std::lock_guard<std::mutex> guard(lock_);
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
    if (NT_SUCCESS(status) && h.Data == slot->data.data()) {
        used = h.DataUsed < h.FrameExtent ? h.DataUsed : h.FrameExtent;
    }
    if (!NT_SUCCESS(status))
        platform::base::trace("devhost: a stream read ended with 0x%08x", static_cast<unsigned>(status));
    else if (answered_++ == 0)
        platform::base::trace("devhost: the first stream read answered, %u bytes", used);
    // Before the answer goes: the client's next request, which lets the clock go on, comes after it.
    if (NT_SUCCESS(status)) session_->frameDelivered();
    session_->reply(slot->id, status, bytes, slot->header.data(), slot->headerSize, slot->data.data(), used,
                    true);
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
    changed_.wait(guard, [&] {
        return inFlight_.empty() ||
               std::atomic_ref<ULONG_PTR>(inFlight_.front()->overlapped.Internal).load() ==
                   static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING));
    });
}

}  // namespace tools::devhost
