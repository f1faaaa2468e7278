// Client side of the device host: one connection per process, a reader thread that hands replies to
// the requests waiting for them (frames copied out of the pin's shared ring) and event notices to the
// events enabled with them. When the host goes away every waiting request fails with
// STATUS_DEVICE_REMOVED, and so does every later one.
#include "platform/ks/device_host_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/kernel/object.h"
#include "platform/ks/device_host_protocol.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ks/frame_ring.h"

namespace platform::ks::remote {

namespace {

using namespace platform::ks::wire;

// Turns calls on filters and pins into messages and matches each reply to its request by id. A
// request is built with beginMessage and Writer, entered in a Connection's table and sent; the
// reader thread takes the entry out when the reply comes and finishes it, waking the thread
// blocked in call() or running the overlapped completion. The reader thread writes stream reads
// directly into the caller's header and frame buffers, so both must stay valid until the request
// finishes. A RemoteHandle pairs a host id with the Connection it was issued on, and its
// destructor closes it at the host.
struct Pending {
    std::mutex lock;
    std::condition_variable changed;
    // The condition call() waits for, guarded by lock; it lets a reply count even when it arrives
    // before the caller has begun to wait.
    bool done = false;
    NTSTATUS status = STATUS_PENDING;
    uint64_t information = 0;
    std::vector<BYTE> data;  // the reply's first field (output buffer, entries)
    // Stream reads: where the header and the frame go.
    bool read = false;
    uint64_t pin = 0;  // the host's number of the pin read from
    BYTE* header = nullptr;
    uint32_t headerLength = 0;
    PVOID clientData = nullptr;
    // Bytes available at clientData; a larger frame is not copied and the read ends with
    // STATUS_BUFFER_OVERFLOW.
    uint32_t extent = 0;
    // Overlapped requests.
    std::optional<platform::win32::OverlappedCompletion> completion;
};

// An overlapped request is finished through its completion alone, as no thread waits on its
// condition variable. For a synchronous one the result is stored under the lock before done is
// seen, so call() reads a consistent status.
void complete(const std::shared_ptr<Pending>& p, NTSTATUS status, uint64_t information) {
    if (p->completion) {
        p->completion->complete(status, static_cast<ULONG_PTR>(information));
        return;
    }
    std::lock_guard<std::mutex> guard(p->lock);
    p->status = status;
    p->information = information;
    p->done = true;
    p->changed.notify_all();
}

class Connection {
  public:
    Connection(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
        // Started in the body rather than the initializer list: reader_ is declared before the
        // locks and tables that run() uses, and these must be constructed first.
        reader_ = std::thread([this] { run(); });
    }
    const std::string& path() const { return path_; }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool dead() {
        std::lock_guard<std::mutex> guard(lock_);
        return dead_;
    }

    // Sends `message` (begun with beginMessage); the reply completes `p`. STATUS_PENDING once sent.
    NTSTATUS start(std::vector<BYTE>& message, const std::shared_ptr<Pending>& p) {
        uint32_t id = 0;
        {
            // The entry goes into the table before the message is sent, because the reply can
            // arrive before sendAll returns. Checking dead_ under the same lock means a request is
            // either refused here or found by run() when it fails the table.
            std::lock_guard<std::mutex> guard(lock_);
            if (dead_) return STATUS_DEVICE_REMOVED;
            id = nextId_++;
            // Id 0 belongs to notices, so after 0xFFFFFFFF the counter wraps to 0 and is moved on
            // to 1.
            if (nextId_ == 0) nextId_ = 1;
            pending_[id] = p;
        }
        std::memcpy(message.data() + offsetof(Header, id), &id, sizeof(id));
        finishMessage(&message);
        bool sent;
        {
            // Keeps the bytes of two messages from mixing. It is separate from lock_ so that the
            // reader thread can go on taking replies while a sender is blocked on a full socket.
            std::lock_guard<std::mutex> guard(sendLock_);
            sent = sendAll(fd_, message.data(), message.size());
        }
        // If the entry is already gone, the reader thread has taken it and finishes the request
        // itself. Reporting failure as well would end it twice, so that case still counts as
        // pending.
        if (!sent) {
            std::lock_guard<std::mutex> guard(lock_);
            // Still ours to fail: the reader has not failed it at the end of the stream yet.
            if (pending_.erase(id)) return STATUS_DEVICE_REMOVED;
        }
        return STATUS_PENDING;
    }

    NTSTATUS call(std::vector<BYTE>& message, const std::shared_ptr<Pending>& p) {
        NTSTATUS status = start(message, p);
        // A request that was not sent is never completed, so waiting for it would block forever.
        if (status != STATUS_PENDING) return status;
        std::unique_lock<std::mutex> guard(p->lock);
        p->changed.wait(guard, [&] { return p->done; });
        return p->status;
    }

    // The event (referenced) that notices of `id` set, until removed.
    void addEvent(uint64_t id, PKEVENT event) {
        std::lock_guard<std::mutex> guard(lock_);
        events_[id] = event;
    }
    // Drops the reference that addEvent stored. The entry leaves the table under the lock that
    // fire() holds while setting the event, so the event cannot be released in the middle of a
    // notice. An unknown id is ignored.
    void removeEvent(uint64_t id) {
        PKEVENT event = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = events_.find(id);
            if (it == events_.end()) return;
            event = it->second;
            events_.erase(it);
        }
        ObDereferenceObject(event);
    }
    void dropRing(uint64_t pin) {
        // Declared before the guard so that it is destroyed after it: the ring is unmapped once
        // lock_ has been released.
        std::unique_ptr<FrameRing> ring;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = rings_.find(pin);
        if (it == rings_.end()) return;
        ring = std::move(it->second);
        rings_.erase(it);
    }
    // Starts at 1, because enableEvent sends 0 when there is no event object to register.
    uint64_t newEventId() { return nextEventId_.fetch_add(1) + 1; }

  private:
    // Removing the entry decides who ends a request: the reader on a reply, run() at the end of
    // the stream, or start() after a failed send. The one that removes it is the one that reports
    // the outcome.
    std::shared_ptr<Pending> take(uint32_t id) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return nullptr;
        auto p = std::move(it->second);
        pending_.erase(it);
        return p;
    }

    void fire(uint64_t id) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = events_.find(id);
        if (it != events_.end()) KeSetEvent(it->second, 0, FALSE);
    }

    // One reply: status, information, a first field, for stream reads the frame as a second one.
    bool readReply(const Header& h) {
        struct {
            int32_t status;
            // Keeps information at offset 8, so the fixed part is 16 bytes on the wire.
            uint32_t pad;
            uint64_t information;
        } fixed{};
        uint32_t first = 0;
        if (h.size < sizeof(fixed) + sizeof(first) || !recvAll(fd_, &fixed, sizeof(fixed)) ||
            !recvAll(fd_, &first, sizeof(first)))
            return false;
        // With a payload of 100 bytes, 80 remain after the 16 fixed bytes and the 4-byte length. A
        // first field of 72 then leaves 8, just enough for a slot and a frame size.
        size_t left = h.size - sizeof(fixed) - sizeof(first);
        if (first > left) return false;
        left -= first;
        auto p = take(h.id);
        // A reply nobody waits for is still read to its end, otherwise the next header would be
        // read from the middle of this payload.
        if (!p) return discard(fd_, first + left);
        auto status = static_cast<NTSTATUS>(fixed.status);
        if (!p->read) {
            p->data.resize(first);
            if (!recvAll(fd_, p->data.data(), first) || !discard(fd_, left)) {
                complete(p, STATUS_DEVICE_REMOVED, 0);
                return false;
            }
            complete(p, status, fixed.information);
            return true;
        }
        BYTE header[kMaxStreamHeader];
        uint32_t where[2] = {kInlineFrame, 0};  // slot, frame size
        // A failed check leaves the position in the stream unknown, so ok turning false ends the
        // connection and not just this read.
        bool ok = first <= sizeof(header) && recvAll(fd_, header, first);
        // A read refused before it reached the pin ends after the header.
        if (ok && left) ok = left >= sizeof(where) && recvAll(fd_, where, sizeof(where));
        const uint32_t frame = where[1];
        // An inline frame must fill the rest exactly: 1008 bytes left means 8 for slot and size
        // and a frame of 1000. For a frame in a ring slot nothing may follow those 8 bytes.
        if (ok && left) ok = left - sizeof(where) == (where[0] == kInlineFrame ? frame : 0);
        if (ok && frame && where[0] == kInlineFrame) {
            // A frame too large for the caller is drained from the socket, which keeps the
            // connection usable; only this read gets STATUS_BUFFER_OVERFLOW.
            ok = frame <= p->extent ? recvAll(fd_, p->clientData, frame) : discard(fd_, frame);
            if (frame > p->extent) status = STATUS_BUFFER_OVERFLOW;
        } else if (ok && where[0] != kInlineFrame) {
            // The pointer is used after ring() has dropped lock_. That holds because rings are
            // replaced on this same thread and dropRing runs only after the pin's close was
            // answered. Slot and size are checked before they are used to address the mapping.
            FrameRing* ring = this->ring(p->pin);
            ok = ring && where[0] < ring->slots() && frame <= ring->slotBytes();
            if (ok) {
                if (frame <= p->extent) {
                    std::memcpy(p->clientData, ring->slot(where[0]), frame);
                } else {
                    status = STATUS_BUFFER_OVERFLOW;
                }
                // Comes after the copy, since the slot's contents may change once it is given
                // back, and also runs when the frame did not fit.
                ring->release(where[0]);
            }
        }
        if (!ok) {
            complete(p, STATUS_DEVICE_REMOVED, 0);
            return false;
        }
        // The smaller of what the host returned and what the caller can hold: 72 bytes returned
        // for a 56-byte header give 56. A result shorter than KSSTREAM_HEADER leaves the caller's
        // header untouched.
        const uint32_t back = first < p->headerLength ? first : p->headerLength;
        if (back >= sizeof(KSSTREAM_HEADER)) {
            KSSTREAM_HEADER copy;
            std::memcpy(&copy, header, sizeof(copy));
            copy.Data = p->clientData;  // the host's own address means nothing here
            // Never reports more data than came with this reply; without a frame it becomes 0.
            if (copy.DataUsed > frame) copy.DataUsed = frame;
            std::memcpy(header, &copy, sizeof(copy));
            std::memcpy(p->header, header, back);
        }
        complete(p, status, fixed.information < back ? fixed.information : back);
        return true;
    }

    FrameRing* ring(uint64_t pin) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = rings_.find(pin);
        return it == rings_.end() ? nullptr : it->second.get();
    }

    // A pin's frame ring: the descriptor came with the message's header.
    bool takeRing(const Header& h, int passed) {
        struct {
            uint64_t pin;
            uint32_t slots;
            uint32_t slotBytes;
        } notice{};
        // The payload must be exactly the 16 bytes of the notice. A descriptor that came with a
        // malformed one is closed here, as nothing else holds it.
        if (passed < 0 || h.size != sizeof(notice) || !recvAll(fd_, &notice, sizeof(notice))) {
            if (passed >= 0) ::close(passed);
            return false;
        }
        auto ring = FrameRing::map(passed, notice.slots, notice.slotBytes);
        if (!ring) return false;
        std::lock_guard<std::mutex> guard(lock_);
        rings_[notice.pin] = std::move(ring);
        return true;
    }

    void run() {
        for (;;) {
            Header h{};
            int passed = -1;
            // The 64 bytes above kMaxPayload leave room for a reply's own fields around a payload
            // of the largest size.
            if (!recvAllWithDescriptor(fd_, &h, sizeof(h), &passed) || h.size > kMaxPayload + 64) {
                if (passed >= 0) ::close(passed);
                break;
            }
            if (h.type == static_cast<uint32_t>(Type::FrameRing)) {
                if (!takeRing(h, passed)) break;
                continue;
            }
            // Only a ring notice makes use of a descriptor; one attached to another message would
            // otherwise stay open.
            if (passed >= 0) ::close(passed);
            if (h.type == static_cast<uint32_t>(Type::EventFired)) {
                uint64_t id = 0;
                if (h.size != sizeof(id) || !recvAll(fd_, &id, sizeof(id))) break;
                fire(id);
                continue;
            }
            if (h.type != static_cast<uint32_t>(Type::Reply) || !readReply(h)) break;
        }
        // Marking the connection dead and emptying the table happen in one locked step, so no
        // request can slip in between and wait forever. The requests are completed after the lock
        // is released, because a completion runs code outside this class.
        std::unordered_map<uint32_t, std::shared_ptr<Pending>> failed;
        {
            std::lock_guard<std::mutex> guard(lock_);
            dead_ = true;
            failed.swap(pending_);
        }
        // Makes further sends fail but keeps the descriptor open, so its number cannot be reused
        // for another file while a thread is still in start().
        shutdown(fd_, SHUT_RDWR);
        for (auto& [id, p] : failed) complete(p, STATUS_DEVICE_REMOVED, 0);
    }

    const int fd_;
    const std::string path_;
    // Neither joined nor detached, so destroying a Connection would call std::terminate;
    // connection() therefore keeps each one it creates.
    std::thread reader_;
    std::mutex sendLock_;
    std::mutex lock_;
    bool dead_ = false;
    uint32_t nextId_ = 1;
    std::unordered_map<uint32_t, std::shared_ptr<Pending>> pending_;
    std::unordered_map<uint64_t, PKEVENT> events_;
    // The pins' rings, used by the reader thread; a pin's is unmapped once its close is answered (after
    // every read of it).
    std::unordered_map<uint64_t, std::unique_ptr<FrameRing>> rings_;
    std::atomic<uint64_t> nextEventId_{0};
};

struct RemoteEvent {
    const BYTE* clientData;  // identifies the event at disable, as in-process
    uint64_t id;
};

class RemoteHandle;
// Declared ahead of the class because its inline members call these functions, whose definitions
// need the complete class.
NTSTATUS control(RemoteHandle* h, ULONG code, PVOID in, ULONG inLength, PVOID out, ULONG outLength,
                 ULONG* returned);
NTSTATUS controlOverlapped(RemoteHandle* h, const platform::win32::DeviceRequest& r,
                           platform::win32::OverlappedCompletion done);
void close(RemoteHandle* h);

// A filter or pin handle of the device host.
class RemoteHandle final : public platform::win32::UserDevice {
  public:
    Connection* connection = nullptr;
    uint64_t id = 0;
    bool pin = false;
    // Guards events, which enableEvent and disableEvent may change from different threads.
    std::mutex lock;
    std::vector<RemoteEvent> events;

    // Sends a message and waits for the answer, so the last reference must not be dropped on the
    // reader thread, which would then wait for a reply only it can receive.
    ~RemoteHandle() override { close(this); }
    NTSTATUS request(const platform::win32::DeviceRequest& r, ULONG_PTR* information) override {
        ULONG returned = 0;
        NTSTATUS status =
            control(this, r.code, const_cast<void*>(r.in), r.inLength, r.out, r.outLength, &returned);
        *information = returned;
        return status;
    }
    NTSTATUS start(const platform::win32::DeviceRequest& r,
                   platform::win32::OverlappedCompletion done) override {
        return controlOverlapped(this, r, std::move(done));
    }
};

// Connections live as long as the process: their reader threads hold them, and handles outlive a
// host that went away.
std::mutex gLock;
Connection* gCurrent = nullptr;
std::vector<Connection*>* gAll = new std::vector<Connection*>;

// Reuses the current connection unless it is dead or the socket path has changed. A replaced
// connection is not closed, since existing handles still point to it. Holding gLock throughout
// keeps two callers from both connecting.
Connection* connection() {
    std::lock_guard<std::mutex> guard(gLock);
    const std::string path = socketPath();
    if (gCurrent && !gCurrent->dead() && gCurrent->path() == path) return gCurrent;
    const int fd = connectTo(path);
    if (fd < 0) return nullptr;
    gCurrent = new Connection(fd, path);
    gAll->push_back(gCurrent);
    return gCurrent;
}

// Null for a handle that is not a RemoteHandle. The shared pointer keeps the object, and so the
// host's handle, open for the length of the caller's request.
std::shared_ptr<RemoteHandle> lookup(HANDLE h) {
    return std::dynamic_pointer_cast<RemoteHandle>(platform::win32::userDeviceOf(h));
}

std::shared_ptr<RemoteHandle> makeHandle(Connection* c, uint64_t id, bool pin) {
    auto object = std::make_shared<RemoteHandle>();
    object->connection = c;
    object->id = id;
    object->pin = pin;
    return object;
}

// Both outputs are assigned on failure too: a request that was never sent gives 0 and an empty
// vector.
NTSTATUS simpleCall(Connection* c, std::vector<BYTE>& message, uint64_t* information = nullptr,
                    std::vector<BYTE>* data = nullptr) {
    auto p = std::make_shared<Pending>();
    NTSTATUS status = c->call(message, p);
    if (information) *information = p->information;
    if (data) *data = std::move(p->data);
    return status;
}

// A stream read: the header (as much of `length` as the wire carries) names the client's buffer.
NTSTATUS prepareRead(RemoteHandle* h, PVOID out, ULONG length, Pending* p) {
    if (!h->pin) return STATUS_INVALID_DEVICE_REQUEST;
    if (!out || length < sizeof(KSSTREAM_HEADER)) return STATUS_BUFFER_TOO_SMALL;
    KSSTREAM_HEADER header;
    std::memcpy(&header, out, sizeof(header));
    // A null buffer is accepted only with an extent of 0, where no frame bytes can be copied.
    if (header.FrameExtent && !header.Data) return STATUS_INVALID_PARAMETER;
    // Must be set before the request is sent, because readReply chooses how to parse the reply by
    // it.
    p->read = true;
    p->pin = h->id;
    p->header = static_cast<BYTE*>(out);
    p->headerLength = length < kMaxStreamHeader ? length : kMaxStreamHeader;
    p->clientData = header.Data;
    p->extent = header.FrameExtent;
    return STATUS_SUCCESS;
}

std::vector<BYTE> readMessage(RemoteHandle* h, const Pending& p) {
    std::vector<BYTE> m = beginMessage(Type::ReadStream, 0);
    Writer w(&m);
    w.u64(h->id);
    w.bytes(p.header, p.headerLength);
    return m;
}

// Only an enable request with a KSEVENTDATA registers an event; other flags go to the host with id
// 0 and leave the local tables alone. The event reference taken here belongs to the connection's
// table and is dropped by removeEvent, either below on failure or when the event is disabled or
// the handle closed.
NTSTATUS enableEvent(RemoteHandle* h, PVOID in, ULONG inLength, PVOID out, ULONG outLength) {
    if (!in || inLength < sizeof(KSEVENT)) return STATUS_BUFFER_TOO_SMALL;
    KSEVENT request;
    std::memcpy(&request, in, sizeof(request));
    PKEVENT event = nullptr;
    uint64_t id = 0;
    if (request.Flags == KSEVENT_TYPE_ENABLE && out && outLength >= sizeof(KSEVENTDATA)) {
        KSEVENTDATA data;
        std::memcpy(&data, out, sizeof(data));
        if (data.NotificationType != KSEVENTF_EVENT_HANDLE) return STATUS_INVALID_PARAMETER;
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(data.EventHandle.Event, EVENT_MODIFY_STATE,
                                                    *ExEventObjectType, UserMode, &object, nullptr);
        if (!NT_SUCCESS(status)) return status;
        event = static_cast<PKEVENT>(object);
        id = h->connection->newEventId();
        h->connection->addEvent(id, event);  // before the host may signal it
    }
    std::vector<BYTE> m = beginMessage(Type::EnableEvent, 0);
    Writer w(&m);
    w.u64(h->id);
    w.u64(id);
    // Cut to 4096 bytes, the longest field decodeRequest accepts for this message.
    w.bytes(in, inLength < 4096 ? inLength : 4096);
    w.bytes(out, out ? (outLength < 4096 ? outLength : 4096) : 0);
    NTSTATUS status = simpleCall(h->connection, m);
    if (!event) return status;
    if (!NT_SUCCESS(status)) {
        h->connection->removeEvent(id);
        return status;
    }
    std::lock_guard<std::mutex> guard(h->lock);
    h->events.push_back({static_cast<const BYTE*>(out), id});
    return status;
}

NTSTATUS disableEvent(RemoteHandle* h, PVOID in, ULONG inLength) {
    std::vector<uint64_t> released;
    {
        std::lock_guard<std::mutex> guard(h->lock);
        // A zero length disables every event of the handle. Otherwise the address of the caller's
        // KSEVENTDATA is compared, not its contents, so it must be the same buffer that was passed
        // at enable.
        if (inLength == 0) {
            for (const RemoteEvent& e : h->events) released.push_back(e.id);
            h->events.clear();
        } else {
            if (!in || inLength < sizeof(KSEVENTDATA)) return STATUS_BUFFER_TOO_SMALL;
            for (auto it = h->events.begin(); it != h->events.end(); ++it) {
                if (it->clientData == in) {
                    released.push_back(it->id);
                    h->events.erase(it);
                    break;
                }
            }
            if (released.empty()) return STATUS_NOT_FOUND;
        }
    }
    NTSTATUS status = STATUS_SUCCESS;
    // Runs without h->lock, as each call waits for the host. A failure does not stop the loop:
    // each event is removed locally, and the last failing status is returned.
    for (uint64_t id : released) {
        std::vector<BYTE> m = beginMessage(Type::DisableEvent, 0);
        Writer w(&m);
        w.u64(h->id);
        w.u64(id);
        const NTSTATUS one = simpleCall(h->connection, m);
        if (!NT_SUCCESS(one)) status = one;
        h->connection->removeEvent(id);
    }
    return status;
}

NTSTATUS property(RemoteHandle* h, ULONG code, PVOID in, ULONG inLength, PVOID out, ULONG outLength,
                  ULONG* returned) {
    if (outLength && !out) return STATUS_INVALID_PARAMETER;
    std::vector<BYTE> m = beginMessage(Type::Control, 0);
    Writer w(&m);
    w.u64(h->id);
    w.u32(code);
    w.u32(outLength);
    w.bytes(in, in ? inLength : 0);
    // Sends the whole output buffer, since it may carry input as well; decodeRequest refuses the
    // message unless this field is exactly outLength bytes.
    w.bytes(out, outLength);
    uint64_t information = 0;
    std::vector<BYTE> data;
    NTSTATUS status = simpleCall(h->connection, m, &information, &data);
    // NT_SUCCESS is false for warnings such as STATUS_BUFFER_OVERFLOW too. In those cases out is
    // left alone and the host's count is passed on uncapped.
    if (NT_SUCCESS(status)) {
        if (!data.empty()) std::memcpy(out, data.data(), data.size() < outLength ? data.size() : outLength);
        if (information > outLength) information = outLength;
    }
    *returned = static_cast<ULONG>(information);
    return status;
}

NTSTATUS control(RemoteHandle* h, ULONG code, PVOID in, ULONG inLength, PVOID out, ULONG outLength,
                 ULONG* returned) {
    *returned = 0;
    switch (code) {
        case IOCTL_KS_READ_STREAM: {
            auto p = std::make_shared<Pending>();
            // A refused read returns with a count of 0 and sends nothing. For a completed one the
            // count covers the header bytes written back, not the frame.
            NTSTATUS status = prepareRead(h, out, outLength, p.get());
            if (!NT_SUCCESS(status)) return status;
            std::vector<BYTE> m = readMessage(h, *p);
            status = h->connection->call(m, p);
            *returned = static_cast<ULONG>(p->information);
            return status;
        }
        case IOCTL_KS_ENABLE_EVENT:
            return enableEvent(h, in, inLength, out, outLength);
        case IOCTL_KS_DISABLE_EVENT:
            return disableEvent(h, in, inLength);
        default:
            return property(h, code, in, inLength, out, outLength, returned);
    }
}

NTSTATUS controlOverlapped(RemoteHandle* h, const platform::win32::DeviceRequest& r,
                           platform::win32::OverlappedCompletion done) {
    // Only stream reads stay outstanding; other codes block here until the host has answered.
    if (r.code != IOCTL_KS_READ_STREAM) {
        // Answered at once; the outcome goes where an asynchronous one would.
        ULONG returned = 0;
        NTSTATUS status =
            control(h, r.code, const_cast<void*>(r.in), r.inLength, r.out, r.outLength, &returned);
        done.complete(status, returned);
        return STATUS_PENDING;
    }
    auto p = std::make_shared<Pending>();
    NTSTATUS status = prepareRead(h, r.out, r.outLength, p.get());
    if (!NT_SUCCESS(status)) {
        done.complete(status, 0);
        return status;
    }
    // Moved in before the send, because the reader thread may complete the request before start()
    // returns.
    p->completion.emplace(std::move(done));
    std::vector<BYTE> m = readMessage(h, *p);
    status = h->connection->start(m, p);
    // Anything but STATUS_PENDING means the reader thread will not touch this request, so it is
    // completed here.
    if (status != STATUS_PENDING) p->completion->complete(status, 0);
    return status;
}

void close(RemoteHandle* h) {
    // The host closes the pin (cancelling its reads, whose answers come first) before it answers.
    std::vector<BYTE> m = beginMessage(Type::Close, 0);
    Writer(&m).u64(h->id);
    // The status is ignored: with a dead connection this returns at once, and the ring and events
    // below are still released.
    simpleCall(h->connection, m);
    if (h->pin) h->connection->dropRing(h->id);
    // Needs no h->lock, since this runs from the destructor and no other owner is left.
    for (const RemoteEvent& e : h->events) h->connection->removeEvent(e.id);
}

}  // namespace

bool available() {
    return connection() != nullptr;
}

bool owns(HANDLE handle) {
    return lookup(handle) != nullptr;
}

std::vector<KsFilterInfo> enumerateFilters(const GUID& category) {
    std::vector<KsFilterInfo> out;
    Connection* c = connection();
    if (!c) return out;
    std::vector<BYTE> m = beginMessage(Type::Enumerate, 0);
    Writer(&m).guid(category);
    std::vector<BYTE> data;
    if (!NT_SUCCESS(simpleCall(c, m, nullptr, &data))) return out;
    Reader r(data.data(), data.size());
    uint32_t count = 0;
    r.u32(&count);
    // The count comes from the host but cannot run past the data: the first failed read ends the
    // loop, and a missing count leaves it at 0. Entries decoded up to then are returned.
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const BYTE* path = nullptr;
        const BYTE* name = nullptr;
        uint32_t pathSize = 0, nameSize = 0;
        // Names are sent as two-byte characters, so 10 bytes make 5 characters and an odd size is
        // malformed.
        if (!r.bytes(&path, &pathSize, kMaxPath) || !r.bytes(&name, &nameSize, kMaxPath) || nameSize % 2)
            break;
        KsFilterInfo info;
        info.path.assign(reinterpret_cast<const char*>(path), pathSize);
        info.friendlyName.resize(nameSize / 2);
        if (nameSize) std::memcpy(info.friendlyName.data(), name, nameSize);
        out.push_back(std::move(info));
    }
    return out;
}

NTSTATUS openFilter(const std::string& path, std::shared_ptr<platform::win32::UserDevice>* filter) {
    filter->reset();
    Connection* c = connection();
    if (!c) return STATUS_NO_SUCH_DEVICE;
    // The same limit decodeRequest applies, so a longer path is refused without a round trip.
    if (path.size() > kMaxPath) return STATUS_OBJECT_NAME_INVALID;
    std::vector<BYTE> m = beginMessage(Type::OpenFilter, 0);
    Writer(&m).bytes(path.data(), path.size());
    uint64_t id = 0;
    NTSTATUS status = simpleCall(c, m, &id);
    if (NT_SUCCESS(status)) *filter = makeHandle(c, id, false);
    return status;
}

NTSTATUS createPin(HANDLE filter, const BYTE* connect, ULONG length,
                   std::shared_ptr<platform::win32::UserDevice>* pin) {
    pin->reset();
    auto h = lookup(filter);
    if (!h || h->pin) return STATUS_INVALID_HANDLE;
    std::vector<BYTE> m = beginMessage(Type::CreatePin, 0);
    Writer w(&m);
    w.u64(h->id);
    w.bytes(connect, length);
    uint64_t id = 0;
    // Uses the filter's own connection, not the current one, because the filter's id has meaning
    // only to the host that issued it.
    NTSTATUS status = simpleCall(h->connection, m, &id);
    if (NT_SUCCESS(status)) *pin = makeHandle(h->connection, id, true);
    return status;
}

NTSTATUS setReferenceClock(HANDLE pin, bool enabled) {
    auto h = lookup(pin);
    if (!h || !h->pin) return STATUS_INVALID_HANDLE;
    std::vector<BYTE> m = beginMessage(Type::SetClock, 0);
    Writer w(&m);
    w.u64(h->id);
    // Sent as exactly 1 or 0; decodeRequest refuses larger values.
    w.u32(enabled ? 1 : 0);
    return simpleCall(h->connection, m);
}

}  // namespace platform::ks::remote
