// Requests of one client, checked and run against the driver loaded in the host.
#include "tools/devhost/client_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/trace.h"
#include "platform/kernel/object.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ks/user_api.h"
#include "tools/devhost/event_watch.h"
#include "tools/devhost/read_pump.h"

using namespace platform::ks;
using namespace platform::ks::wire;

namespace tools::devhost {

namespace {

// An 8-byte aligned copy of request bytes, with room for `size` bytes (at least the copy).
std::vector<LONGLONG> alignedCopy(const BYTE* data, uint32_t copy, uint32_t size) {
    std::vector<LONGLONG> out((size + 7) / 8 + 1, 0);
    if (copy) std::memcpy(out.data(), data, copy);
    return out;
}

}  // namespace

ClientSession::ClientSession(int fd) : fd_(fd) {}

ClientSession::~ClientSession() {
    ::close(fd_);
}

void ClientSession::stop() {
    shutdown(fd_, SHUT_RDWR);
}

bool ClientSession::reply(uint32_t id, NTSTATUS status, uint64_t information, const void* first,
                          uint32_t firstSize) {
    // The request's work is done (replies come from run()'s thread): a client slow to take the answer
    // must not keep the clock from moving for the others.
    platform::kernel::enterOutsideWait();
    std::vector<BYTE> m = beginMessage(Type::Reply, id);
    Writer w(&m);
    w.u32(static_cast<uint32_t>(status));
    w.u32(0);
    w.u64(information);
    w.bytes(first, firstSize);
    finishMessage(&m);
    std::lock_guard<std::mutex> guard(sendLock_);
    return sendAll(fd_, m.data(), m.size());
}

bool ClientSession::replyRead(uint32_t id, NTSTATUS status, uint64_t information, const void* header,
                              uint32_t headerSize, uint32_t ringSlot, const void* frame, uint32_t frameSize) {
    std::vector<BYTE> m = beginMessage(Type::Reply, id);
    Writer w(&m);
    w.u32(static_cast<uint32_t>(status));
    w.u32(0);
    w.u64(information);
    w.bytes(header, headerSize);
    w.u32(ringSlot);
    w.u32(frameSize);
    finishMessage(&m);
    const uint32_t inlineBytes = ringSlot == kInlineFrame ? frameSize : 0;
    if (inlineBytes) {
        // The frame goes straight from the pump's buffer.
        const uint32_t size = static_cast<uint32_t>(m.size() - sizeof(Header)) + inlineBytes;
        std::memcpy(m.data() + offsetof(Header, size), &size, sizeof(size));
    }
    std::lock_guard<std::mutex> guard(sendLock_);
    return sendAll(fd_, m.data(), m.size(), frame, inlineBytes);
}

bool ClientSession::announceRing(uint64_t handle, const FrameRing& ring) {
    std::vector<BYTE> m = beginMessage(Type::FrameRing, 0);
    Writer w(&m);
    w.u64(handle);
    w.u32(ring.slots());
    w.u32(ring.slotBytes());
    finishMessage(&m);
    std::lock_guard<std::mutex> guard(sendLock_);
    return sendWithDescriptor(fd_, m.data(), m.size(), ring.fd());
}

bool ClientSession::notifyEvent(uint64_t eventId) {
    std::vector<BYTE> m = beginMessage(Type::EventFired, 0);
    Writer(&m).u64(eventId);
    finishMessage(&m);
    std::lock_guard<std::mutex> guard(sendLock_);
    return sendAll(fd_, m.data(), m.size());
}

void ClientSession::frameDelivered() {
    std::lock_guard<std::mutex> guard(holdLock_);
    if (!hold_ && readsAsked_ && !asking_) hold_ = std::make_unique<platform::kernel::ClockHold>();
}

void ClientSession::asking(bool on) {
    std::lock_guard<std::mutex> guard(holdLock_);
    asking_ = on;
    if (on) hold_.reset();
}

void ClientSession::releaseHold() {
    std::lock_guard<std::mutex> guard(holdLock_);
    hold_.reset();
}

void ClientSession::clientAsked(bool read) {
    std::lock_guard<std::mutex> guard(holdLock_);
    readsAsked_ = read;
    hold_.reset();
}

ClientSession::Handle* ClientSession::find(uint64_t id) {
    auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second.get();
}

void ClientSession::closeHandle(uint64_t id) {
    auto it = handles_.find(id);
    if (it == handles_.end()) return;
    std::unique_ptr<Handle> h = std::move(it->second);
    handles_.erase(it);
    if (h->pin) clientAsked(false);
    // Closing stops the pin and cancels its reads; the pump then answers every one before it ends.
    CloseHandle(h->local);
    h->pump.reset();
    h->events.clear();
}

void ClientSession::run() {
    std::vector<BYTE> payload;
    for (;;) {
        Header h{};
        platform::kernel::enterOutsideWait();  // the clock may move while the client is quiet
        if (!recvAll(fd_, &h, sizeof(h)) || h.size > kMaxPayload) break;
        payload.resize(h.size);
        if (!recvAll(fd_, payload.data(), h.size)) break;
        // Woken by the client, not by the kernel: the clock waits for this request's work (a read
        // queued here must not look like a call from a thread the kernel does not track).
        platform::kernel::enterBusy();
        Request q;
        if (!NT_SUCCESS(decodeRequest(h, payload.data(), h.size, &q))) {
            if (!reply(h.id, STATUS_INVALID_PARAMETER, 0, nullptr, 0)) break;
            continue;
        }
        dispatch(h.id, q);
    }
    // Pins before the filters they belong to.
    for (bool pins : {true, false}) {
        std::vector<uint64_t> ids;
        for (auto& [id, handle] : handles_) {
            if (handle->pin == pins) ids.push_back(id);
        }
        for (uint64_t id : ids) closeHandle(id);
    }
    clientAsked(false);
    shutdown(fd_, SHUT_RDWR);  // a client cut off for a bad message sees the end at once
}

void ClientSession::dispatch(uint32_t id, const Request& q) {
    Handle* h = q.type == Type::Enumerate || q.type == Type::OpenFilter ? nullptr : find(q.handle);
    if (!h && q.type != Type::Enumerate && q.type != Type::OpenFilter) {
        reply(id, STATUS_INVALID_HANDLE, 0, nullptr, 0);
        return;
    }
    // Anything but a read (a state change above all) must find the clock free to move. A request on the
    // filter (a property that pauses the stream to reconfigure the camera, say) waits for transfers that
    // only the clock completes, while the client's next read sits behind it: the hold ends for it too.
    if (h && h->pin) {
        clientAsked(q.type == Type::ReadStream);
    } else {
        releaseHold();
    }
    // Nor may a frame that an earlier read gets while such a request runs take the hold again.
    const bool read = h && h->pin && q.type == Type::ReadStream;
    if (!read) asking(true);
    struct AskEnd {
        ClientSession* s;
        bool on;
        ~AskEnd() {
            if (on) s->asking(false);
        }
    } askEnd{this, !read};
    switch (q.type) {
        case Type::Enumerate: {
            std::vector<BYTE> entries;
            Writer w(&entries);
            const auto filters = KsEnumerateFilters(q.category);
            w.u32(static_cast<uint32_t>(filters.size()));
            for (const KsFilterInfo& f : filters) {
                w.bytes(f.path.data(), f.path.size());
                w.bytes(f.friendlyName.data(), f.friendlyName.size() * sizeof(char16_t));
            }
            reply(id, STATUS_SUCCESS, 0, entries.data(), static_cast<uint32_t>(entries.size()));
            return;
        }
        case Type::OpenFilter: {
            HANDLE filter = nullptr;
            const NTSTATUS status =
                KsOpenFilter(std::string(reinterpret_cast<const char*>(q.in), q.inSize), &filter);
            uint64_t handle = 0;
            if (NT_SUCCESS(status)) {
                handle = nextHandle_++;
                handles_[handle] = std::make_unique<Handle>(Handle{filter, false, nullptr, {}});
            }
            reply(id, status, handle, nullptr, 0);
            return;
        }
        case Type::CreatePin: {
            if (h->pin) {
                reply(id, STATUS_INVALID_HANDLE, 0, nullptr, 0);
                return;
            }
            auto connect = alignedCopy(q.in, q.inSize, q.inSize);
            HANDLE pin = nullptr;
            const NTSTATUS status = KsCreatePin(
                h->local, reinterpret_cast<const KSPIN_CONNECT*>(connect.data()), GENERIC_READ, &pin);
            uint64_t handle = 0;
            if (NT_SUCCESS(status)) {
                handle = nextHandle_++;
                auto record = std::make_unique<Handle>();
                record->local = pin;
                record->pin = true;
                record->pump = std::make_unique<ReadPump>(this, pin, handle);
                handles_[handle] = std::move(record);
            }
            platform::base::trace("devhost: pin %llu created (0x%08x)",
                                  static_cast<unsigned long long>(handle), static_cast<unsigned>(status));
            reply(id, status, handle, nullptr, 0);
            return;
        }
        case Type::Control: {
            if (q.code != IOCTL_KS_PROPERTY) {
                reply(id, STATUS_INVALID_DEVICE_REQUEST, 0, nullptr, 0);
                return;
            }
            auto in = alignedCopy(q.in, q.inSize, q.inSize);
            auto out = alignedCopy(q.out, q.outSize, q.outLength);
            ULONG returned = 0;
            const NTSTATUS status =
                KsSynchronousDeviceControl(h->local, q.code, q.inSize ? in.data() : nullptr, q.inSize,
                                           q.outLength ? out.data() : nullptr, q.outLength, &returned);
            if (h->pump) h->pump->flushFinished();
            const bool ok = NT_SUCCESS(status);
            reply(id, status, returned, ok ? out.data() : nullptr, ok ? q.outLength : 0);
            return;
        }
        case Type::EnableEvent: {
            KSEVENT request{};
            if (q.inSize >= sizeof(request)) std::memcpy(&request, q.in, sizeof(request));
            const bool enable = q.inSize >= sizeof(request) && request.Flags == KSEVENT_TYPE_ENABLE;
            if (enable && (q.eventId == 0 || h->events.count(q.eventId))) {
                reply(id, STATUS_INVALID_PARAMETER, 0, nullptr, 0);
                return;
            }
            // The client's event handle never reaches the driver: the watch's own replaces it.
            auto watch = std::make_unique<EventWatch>(this, q.eventId, q.out, q.outSize);
            auto in = alignedCopy(q.in, q.inSize, q.inSize);
            const NTSTATUS status =
                KsSynchronousDeviceControl(h->local, IOCTL_KS_ENABLE_EVENT, q.inSize ? in.data() : nullptr,
                                           q.inSize, q.outSize ? watch->data() : nullptr, q.outSize, nullptr);
            if (NT_SUCCESS(status) && enable) {
                watch->start();
                h->events[q.eventId] = std::move(watch);
            }
            reply(id, status, 0, nullptr, 0);
            return;
        }
        case Type::DisableEvent: {
            NTSTATUS status = STATUS_SUCCESS;
            if (q.eventId == 0) {
                for (auto& [eventId, watch] : h->events) {
                    KsSynchronousDeviceControl(h->local, IOCTL_KS_DISABLE_EVENT, watch->data(), watch->size(),
                                               nullptr, 0, nullptr);
                }
                h->events.clear();
            } else if (auto it = h->events.find(q.eventId); it != h->events.end()) {
                status = KsSynchronousDeviceControl(h->local, IOCTL_KS_DISABLE_EVENT, it->second->data(),
                                                    it->second->size(), nullptr, 0, nullptr);
                h->events.erase(it);
            } else {
                status = STATUS_NOT_FOUND;
            }
            reply(id, status, 0, nullptr, 0);
            return;
        }
        case Type::ReadStream:
            if (!h->pin) {
                reply(id, STATUS_INVALID_DEVICE_REQUEST, 0, nullptr, 0);
                return;
            }
            h->pump->queue(id, q.in, q.inSize);
            return;
        case Type::SetClock:
            reply(id, h->pin ? KsSetPinReferenceClock(h->local, q.flag != 0) : STATUS_INVALID_HANDLE, 0,
                  nullptr, 0);
            return;
        case Type::Close:
            closeHandle(q.handle);
            reply(id, STATUS_SUCCESS, 0, nullptr, 0);
            return;
        default:
            reply(id, STATUS_INVALID_PARAMETER, 0, nullptr, 0);
            return;
    }
}

}  // namespace tools::devhost
