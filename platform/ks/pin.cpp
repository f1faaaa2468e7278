// Pins: creation, state steps, the processing thread and the frame queue behind the stream pointers.
#include "platform/ks/pin.h"

#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/kernel/irp.h"

namespace platform::ks {

namespace {

// Checks a client's connect request against the filter's descriptor, builds the pin and gives it a
// worker thread that steps its states and calls the driver's Process. Client buffers enter through
// queueFrame, wait in one ordered list, reach the driver through the leading edge and its clones,
// and complete once no pointer holds them. commandLock_ guards the pending state command,
// queueLock_ the frames and pointers, and the device's control mutex serializes create, close,
// format and state callbacks. The Ks functions at the end lead drivers into the same record.
bool guidMatches(const GUID& range, const GUID& format) {
    return range == GUID_NULL || range == format;
}

// Steps by the filter's own PinDescriptorSize rather than sizeof, so descriptors with a larger
// stride still index correctly: id 2 with a size of 200 starts at byte 400. An id past the count
// gives null.
const KSPIN_DESCRIPTOR_EX* pinDescriptor(const KSFILTER_DESCRIPTOR* filter, ULONG id) {
    if (!filter || id >= filter->PinDescriptorsCount) return nullptr;
    const auto* base = reinterpret_cast<const BYTE*>(filter->PinDescriptors);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(base +
                                                        static_cast<size_t>(id) * filter->PinDescriptorSize);
}

// GUID_NULL in the range acts as a wildcard, while GUID_NULL in the format matches only a wildcard
// range. Sizes and format-specific fields are left to the driver's SetDataFormat.
bool inRange(const KSDATARANGE* r, const KSDATAFORMAT& format) {
    return r && guidMatches(r->MajorFormat, format.MajorFormat) &&
           guidMatches(r->SubFormat, format.SubFormat) && guidMatches(r->Specifier, format.Specifier);
}

// Offers the format to the pin's SetDataFormat with each declared range it falls in, in order, until
// one is accepted (STATUS_NO_MATCH tries the next). Without the dispatch the first such range is taken.
NTSTATUS acceptFormat(PKSPIN pin, const KSPIN_DESCRIPTOR_EX* descriptor, const KSDATAFORMAT& format,
                      PKSDATAFORMAT oldFormat) {
    const KSPIN_DESCRIPTOR& d = descriptor->PinDescriptor;
    const KSPIN_DISPATCH* dispatch = descriptor->Dispatch;
    for (ULONG i = 0; d.DataRanges && i < d.DataRangesCount; ++i) {
        const KSDATARANGE* r = d.DataRanges[i];
        if (!inRange(r, format)) continue;
        if (!dispatch || !dispatch->SetDataFormat) return STATUS_SUCCESS;
        // The new format is not an argument here. The driver reads it from pin->ConnectionFormat,
        // so callers must install it there before calling.
        NTSTATUS status = dispatch->SetDataFormat(pin, oldFormat, nullptr, r, nullptr);
        if (status != STATUS_NO_MATCH) return status;
    }
    return STATUS_NO_MATCH;
}

// Lets create and setFormat refuse a format outside the declared ranges before they allocate
// anything or call the driver.
bool anyRange(const KSPIN_DESCRIPTOR_EX* descriptor, const KSDATAFORMAT& format) {
    const KSPIN_DESCRIPTOR& d = descriptor->PinDescriptor;
    for (ULONG i = 0; d.DataRanges && i < d.DataRangesCount; ++i) {
        if (inRange(d.DataRanges[i], format)) return true;
    }
    return false;
}

// A copy of a data format in 8-byte aligned storage.
std::unique_ptr<LONGLONG[]> copyFormat(const BYTE* format, ULONG size) {
    // Rounds up to whole 8-byte units: 88 bytes take 11 elements and 90 take 12. Only size bytes
    // are copied, so the tail of the last element stays uninitialized.
    std::unique_ptr<LONGLONG[]> storage(new (std::nothrow) LONGLONG[(size + 7) / 8]);
    if (storage) std::memcpy(storage.get(), format, size);
    return storage;
}

// A validated data format inside a caller's buffer, or null.
const KSDATAFORMAT* checkedFormat(const BYTE* format, ULONG length) {
    if (length < sizeof(KSDATAFORMAT)) return nullptr;
    const auto* f = reinterpret_cast<const KSDATAFORMAT*>(format);
    // FormatSize comes from the caller, so it must cover the fixed part and stay inside the
    // buffer; copyFormat later trusts it as the copy length.
    if (f->FormatSize < sizeof(KSDATAFORMAT) || f->FormatSize > length) return nullptr;
    return f;
}

// Reference clock handed to the driver. It holds the time base through a shared_ptr and not the
// pin, so it keeps answering after the pin is deleted. The private destructor leaves Release as
// the way to destroy it.
class PinClock final : public IKsReferenceClock {
  public:
    explicit PinClock(std::shared_ptr<PinTimeBase> base) : base_(std::move(base)) {}
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    LONGLONG GetTime() override { return base_->streamTime(platform::kernel::now()); }
    LONGLONG GetPhysicalTime() override { return platform::kernel::now(); }
    LONGLONG GetCorrelatedTime(LONGLONG* systemTime) override {
        // One reading serves both results, so the system time and the stream time describe the
        // same instant.
        LONGLONG t = platform::kernel::now();
        if (systemTime) *systemTime = t;
        return base_->streamTime(t);
    }
    LONGLONG GetCorrelatedPhysicalTime(LONGLONG* systemTime) override {
        LONGLONG t = platform::kernel::now();
        if (systemTime) *systemTime = t;
        return t;
    }
    NTSTATUS GetState(PKSSTATE state) override {
        if (!state) return STATUS_INVALID_PARAMETER;
        *state = base_->state();
        return STATUS_SUCCESS;
    }

  private:
    ~PinClock() = default;
    // Starts at 1 for the caller of referenceClock, who must balance it with Release.
    std::atomic<ULONG> refs_{1};
    std::shared_ptr<PinTimeBase> base_;
};

}  // namespace

// Keeps stream time continuous across pauses. Run at 1000 sets base_ to 1000; pause at 1500
// freezes 500; run again at 2000 sets base_ to 1500, so at 2100 the stream time is 600 and the
// pause is not counted.
void PinTimeBase::transition(KSSTATE to) {
    std::lock_guard<std::mutex> guard(lock_);
    LONGLONG now = platform::kernel::now();
    if (to == KSSTATE_RUN && state_ != KSSTATE_RUN) base_ = now - frozen_;
    if (to != KSSTATE_RUN && state_ == KSSTATE_RUN) frozen_ = now - base_;
    // Must follow the line that freezes the time, or leaving RUN straight for STOP would keep the
    // old stream time instead of restarting from 0.
    if (to == KSSTATE_STOP) frozen_ = 0;
    state_ = to;
}

LONGLONG PinTimeBase::streamTime(LONGLONG physical) {
    std::lock_guard<std::mutex> guard(lock_);
    return state_ == KSSTATE_RUN ? physical - base_ : frozen_;
}

KSSTATE PinTimeBase::state() {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

// Validates the request, builds the record, offers the format to the driver, then calls its
// Create. The pin is counted and its thread started only when all of that succeeded, so the
// failure paths have no counts to undo.
NTSTATUS PinRecord::create(FilterRecord* filter, const BYTE* request, ULONG length, PinRecord** out) {
    *out = nullptr;
    if (!request || length < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
    KSPIN_CONNECT connect;
    std::memcpy(&connect, request, sizeof(connect));
    const BYTE* formatBytes = request + sizeof(KSPIN_CONNECT);
    const KSDATAFORMAT* format = checkedFormat(formatBytes, length - sizeof(KSPIN_CONNECT));
    if (!format) return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR_EX* descriptor = pinDescriptor(filter->Descriptor, connect.PinId);
    if (!descriptor) return STATUS_INVALID_PARAMETER;
    if (connect.PinToHandle) return STATUS_NOT_SUPPORTED;  // only connections to the client
    if (!anyRange(descriptor, *format)) return STATUS_NO_MATCH;

    DeviceRecord* device = filter->device;
    // Held to the end, so the instance check and the increment below act as one step against other
    // creates and closes on this device.
    std::lock_guard<KsMutex> control(device->control);
    if (filter->pinCounts[connect.PinId] >= descriptor->InstancesPossible)
        return STATUS_INVALID_DEVICE_REQUEST;

    auto* pin = new PinRecord;
    pin->Descriptor = descriptor;
    pin->Bag = &pin->bag_;
    pin->Context = nullptr;
    pin->Id = connect.PinId;
    pin->Communication = descriptor->PinDescriptor.Communication;
    pin->format_ = copyFormat(formatBytes, format->FormatSize);
    pin->ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(pin->format_.get());
    pin->StreamHeaderSize = 0;
    pin->DataFlow = descriptor->PinDescriptor.DataFlow;
    pin->DeviceState = KSSTATE_STOP;
    pin->ClientState = KSSTATE_STOP;
    pin->filter_ = filter;
    pin->device_ = device;
    pin->file_.DeviceObject = device->FunctionalDeviceObject;
    pin->file_.FsContext = static_cast<KSPIN*>(pin);
    pin->file_.FsContext2 = reinterpret_cast<PVOID>(kPinFileKind);
    pin->file_.RelatedFileObject = &filter->file;
    // The list heads must be set up before any path that deletes the pin, because the destructor
    // walks spare_.
    InitializeListHead(&pin->frames_);
    InitializeListHead(&pin->clones_);
    InitializeListHead(&pin->spare_);
    pin->leading_.Pin = pin;
    KeInitializeEvent(&pin->wake_, SynchronizationEvent, FALSE);
    if (!pin->format_) {
        delete pin;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    registerObject(static_cast<KSPIN*>(pin), device);

    const KSPIN_DISPATCH* dispatch = descriptor->Dispatch;
    // ConnectionFormat already points at the pin's own copy, and a null old format tells the
    // driver this is the first one.
    NTSTATUS status = acceptFormat(pin, descriptor, *pin->ConnectionFormat, nullptr);
    if (NT_SUCCESS(status) && dispatch && dispatch->Create) {
        PIRP irp = makeIrp(IRP_MJ_CREATE, 0, &pin->file_);
        status = irp ? dispatch->Create(pin, irp) : STATUS_INSUFFICIENT_RESOURCES;
        if (irp) IoFreeIrp(irp);
    }
    if (!NT_SUCCESS(status)) {
        // The bag is emptied while the pin is still registered and intact, so whatever its cleanup
        // touches in the pin still exists.
        pin->bag_.freeAll();
        unregisterObject(static_cast<KSPIN*>(pin));
        delete pin;
        return status;
    }
    ++filter->pinCounts[connect.PinId];
    ++filter->references;
    // Started last, so the worker finds a finished pin and the driver's Create has returned before
    // Process can be called.
    pin->worker_ = std::thread([pin] { pin->run(); });
    *out = pin;
    return STATUS_SUCCESS;
}

// Frees the clone records kept by deleteCloneLocked. They live as long as the pin, so a driver's
// leftover pointer to a deleted clone still refers to a valid record until then.
PinRecord::~PinRecord() {
    while (!IsListEmpty(&spare_)) {
        delete CONTAINING_RECORD(RemoveHeadList(&spare_), PointerLink, link)->owner;
    }
}

// Tears down in dependency order: stop, end the worker, drop clones and frames, let the driver
// close, then delete. It must not run on the worker thread, which would wait for itself in
// setState and join.
void PinRecord::close() {
    // Needs the worker alive, since the worker executes the state change; that is why exit_ is set
    // only afterwards.
    setState(KSSTATE_STOP);
    {
        std::lock_guard<std::mutex> guard(commandLock_);
        exit_ = true;
    }
    KeSetEvent(&wake_, 0, FALSE);
    worker_.join();
    {
        // Clones the driver left behind go with the pin.
        std::lock_guard<std::mutex> guard(queueLock_);
        // Rereads the head each time because deleteCloneLocked moves that entry to spare_.
        // Dropping the clones first releases their frame references, so the flush that follows can
        // clear the list.
        while (!IsListEmpty(&clones_)) {
            deleteCloneLocked(CONTAINING_RECORD(clones_.Flink, PointerLink, link)->owner);
        }
        flushLocked();
    }
    const KSPIN_DISPATCH* dispatch = Descriptor->Dispatch;
    {
        std::lock_guard<KsMutex> control(device_->control);
        if (dispatch && dispatch->Close) {
            PIRP irp = makeIrp(IRP_MJ_CLOSE, 0, &file_);
            if (irp) {
                dispatch->Close(this, irp);
                IoFreeIrp(irp);
            }
        }
        bag_.freeAll();
        --filter_->pinCounts[Id];
    }
    unregisterObject(static_cast<KSPIN*>(this));
    // Copied out because filter_ is gone after delete this. The release comes last and outside the
    // control mutex.
    FilterRecord* filter = filter_;
    delete this;
    releaseFilter(filter);
}

// Hands the change to the worker and blocks until it is done. The command lives on this stack
// frame, so the wait has no timeout. Calling it from Process or SetDeviceState would deadlock, as
// both run on the worker.
NTSTATUS PinRecord::setState(KSSTATE target) {
    if (target < KSSTATE_STOP || target > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
    StateCommand command{target, STATUS_PENDING, {}};
    KeInitializeEvent(&command.done, NotificationEvent, FALSE);
    {
        std::lock_guard<std::mutex> guard(commandLock_);
        if (exit_) return STATUS_INVALID_DEVICE_STATE;
        // One state change at a time; a second caller waits its turn.
        while (command_) {
            // The lock is dropped while sleeping so that the worker can clear command_, and taken
            // again before the guard's destructor releases it.
            commandLock_.unlock();
            LARGE_INTEGER pause;
            // Negative means relative, in 100 ns units: 10,000 of them make 1 ms.
            pause.QuadPart = -10'000;
            KeDelayExecutionThread(KernelMode, FALSE, &pause);
            commandLock_.lock();
        }
        command_ = &command;
    }
    KeSetEvent(&wake_, 0, FALSE);
    KeWaitForSingleObject(&command.done, Executive, KernelMode, FALSE, nullptr);
    return command.result;
}

// The worker's loop. wake_ resets itself and several sets may merge into one wake, so the inner
// loop keeps going until neither a command nor a processing request is left.
void PinRecord::run() {
    for (;;) {
        KeWaitForSingleObject(&wake_, Executive, KernelMode, FALSE, nullptr);
        for (;;) {
            StateCommand* command;
            {
                std::lock_guard<std::mutex> guard(commandLock_);
                command = command_;
                // A pending command is served before exit is honoured, so its waiting caller is
                // not abandoned.
                if (!command && exit_) return;
            }
            if (command) {
                NTSTATUS result = stepStates(command->target);
                {
                    std::lock_guard<std::mutex> guard(commandLock_);
                    // The slot is cleared before the event is set. Once done is signalled the
                    // caller may return, and its command no longer exists.
                    command_ = nullptr;
                }
                command->result = result;
                KeSetEvent(&command->done, 0, FALSE);
                continue;
            }
            // The request is cleared before Process runs, so one raised meanwhile survives for
            // another pass. A request that canProcess turns down is dropped; a new frame or a
            // finished state change raises it again. Each request gives at most one Process call,
            // even if frames remain.
            if (processRequested_.exchange(false) && canProcess()) {
                Descriptor->Dispatch->Process(this);
                continue;
            }
            break;
        }
    }
}

// Moves one state at a time: STOP to RUN passes ACQUIRE and PAUSE, and the way down passes them in
// reverse. If the driver refuses a step, the pin stays in the last state reached and ClientState
// is set back to it.
NTSTATUS PinRecord::stepStates(KSSTATE target) {
    ClientState = target;
    const KSPIN_DISPATCH* dispatch = Descriptor->Dispatch;
    while (DeviceState != target) {
        KSSTATE from = DeviceState;
        auto to = static_cast<KSSTATE>(from < target ? from + 1 : from - 1);
        NTSTATUS status = STATUS_SUCCESS;
        if (dispatch && dispatch->SetDeviceState) {
            std::lock_guard<KsMutex> control(device_->control);
            // During this call DeviceState still holds the old state; it changes only after the
            // driver agrees.
            status = dispatch->SetDeviceState(this, to, from);
        }
        if (!NT_SUCCESS(status)) {
            ClientState = DeviceState;
            return status;
        }
        // Atomic because queueFrame reads the state from client threads without a lock.
        std::atomic_ref<KSSTATE>(DeviceState).store(to);
        timeBase_->transition(to);
        if (to == KSSTATE_STOP) {
            std::lock_guard<std::mutex> guard(queueLock_);
            flushLocked();
        }
    }
    // No wake is needed, since run checks the flag again right after the command.
    processRequested_ = true;  // frames may be waiting for the new state
    return STATUS_SUCCESS;
}

// Process needs a leading frame and the RUN state, or PAUSE as well unless the descriptor asks for
// RUN only. The plain read of DeviceState is enough here because the worker is the thread that
// writes it.
bool PinRecord::canProcess() {
    if (!Descriptor->Dispatch || !Descriptor->Dispatch->Process) return false;
    KSSTATE state = DeviceState;
    bool runOnly = (Descriptor->Flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) != 0;
    if (state != KSSTATE_RUN && (runOnly || state != KSSTATE_PAUSE)) return false;
    std::lock_guard<std::mutex> guard(queueLock_);
    return leadingFrame_ != nullptr;
}

void PinRecord::attemptProcessing() {
    // Set before the event, so the woken worker is sure to see the request.
    processRequested_ = true;
    KeSetEvent(&wake_, 0, FALSE);
}

// Installs the new format for the driver to inspect and keeps the old buffer alive until the
// answer is known. A refusal restores the old pointer, and the rejected copy is freed with
// storage.
NTSTATUS PinRecord::setFormat(const BYTE* bytes, ULONG length) {
    const KSDATAFORMAT* format = checkedFormat(bytes, length);
    if (!format) return STATUS_INVALID_PARAMETER;
    if (!anyRange(Descriptor, *format)) return STATUS_NO_MATCH;
    auto storage = copyFormat(bytes, format->FormatSize);
    if (!storage) return STATUS_INSUFFICIENT_RESOURCES;
    std::lock_guard<KsMutex> control(device_->control);
    PKSDATAFORMAT old = ConnectionFormat;
    ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(storage.get());
    NTSTATUS status = acceptFormat(this, Descriptor, *ConnectionFormat, old);
    if (!NT_SUCCESS(status)) {
        ConnectionFormat = old;
        return status;
    }
    // Frees the old buffer. The move keeps the new one's address, so ConnectionFormat stays valid.
    format_ = std::move(storage);
    return STATUS_SUCCESS;
}

// On STATUS_PENDING the frame is queued and completion reports the outcome, possibly before this
// returns. On other results completion is not called. The header must stay valid until completion,
// because the result is written back into it.
NTSTATUS PinRecord::queueFrame(BYTE* header, ULONG headerLength, IoCompletion* completion) {
    if (!header || headerLength < sizeof(KSSTREAM_HEADER)) return STATUS_BUFFER_TOO_SMALL;
    KSSTREAM_HEADER h;
    std::memcpy(&h, header, sizeof(h));
    if (h.Size < sizeof(KSSTREAM_HEADER) || h.Size > headerLength || h.Size % 8 != 0)
        return STATUS_INVALID_PARAMETER;
    if (h.FrameExtent && !h.Data) return STATUS_INVALID_PARAMETER;
    // The driver fills whole frames: a buffer below the pin's framing would be overrun.
    const KSALLOCATOR_FRAMING_EX* framing = Descriptor->AllocatorFraming;
    if (h.FrameExtent && framing && framing->CountItems >= 1 &&
        h.FrameExtent < framing->FramingItem[0].FramingRange.Range.MinFrameSize) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (std::atomic_ref<KSSTATE>(DeviceState).load() == KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;

    auto* frame = new (std::nothrow) FrameEntry{};
    if (!frame) return STATUS_INSUFFICIENT_RESOURCES;
    frame->clientHeader = header;
    // A longer client header is cut to what the block holds, and only that many bytes are copied
    // in and later back.
    frame->clientHeaderSize = h.Size < kMaxHeaderSize ? h.Size : kMaxHeaderSize;
    std::memcpy(&frame->block, header, frame->clientHeaderSize);
    frame->block.header.DataUsed = 0;
    if (frame->clientHeaderSize < kMaxHeaderSize) {
        // The extension is always there for the driver; a client without one gets it cut off.
        frame->block.frameInfo.ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
    }
    frame->completion = completion;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Numbered and inserted under one lock, so list order and sequence order agree;
        // advanceLocked compares sequences on that basis.
        frame->sequence = nextSequence_++;
        InsertTailList(&frames_, &frame->link);
        // Null means the driver has passed every queued frame, so the new one becomes the leading
        // edge.
        if (!leadingFrame_) leadingFrame_ = frame;
    }
    attemptProcessing();
    return STATUS_PENDING;
}

// Points a stream pointer at the start of a frame: with a FrameExtent of 4096, Count and Remaining
// both become 4096. A null frame clears the offsets and the lock. Reference counts are left to the
// callers.
void PinRecord::fill(StreamPointerRecord* p, FrameEntry* frame) {
    p->frame = frame;
    p->Pin = this;
    KSSTREAM_POINTER_OFFSET offset{};
    if (frame) {
        offset.Data = static_cast<PUCHAR>(frame->block.header.Data);
        offset.Count = frame->block.header.FrameExtent;
        offset.Remaining = frame->block.header.FrameExtent;
        p->StreamHeader = &frame->block.header;
    } else {
        p->StreamHeader = nullptr;
        p->locked = false;
    }
    p->OffsetIn = offset;
    p->OffsetOut = offset;
    p->Offset = DataFlow == KSPIN_DATAFLOW_IN ? &p->OffsetIn : &p->OffsetOut;
}

PKSSTREAM_POINTER PinRecord::leadingEdge(KSSTREAM_POINTER_STATE state) {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (!leadingFrame_) return nullptr;
    // Each call refills the pin's one leading record, so offsets the driver had moved return to
    // the start of the frame.
    fill(&leading_, leadingFrame_);
    leading_.locked = state == KSSTREAM_POINTER_STATE_LOCKED;
    return &leading_;
}

// Makes a second pointer to the source's frame, with its own zeroed context. The clone's reference
// holds the frame in the queue while the leading edge moves on.
NTSTATUS PinRecord::clone(StreamPointerRecord* source, PFNKSSTREAMPOINTER cancel, ULONG contextSize,
                          PKSSTREAM_POINTER* out) {
    *out = nullptr;
    std::lock_guard<std::mutex> guard(queueLock_);
    if (!source->frame) return STATUS_INVALID_DEVICE_STATE;
    StreamPointerRecord* c;
    if (!IsListEmpty(&spare_)) {
        c = CONTAINING_RECORD(RemoveHeadList(&spare_), PointerLink, link)->owner;
    } else {
        c = new (std::nothrow) StreamPointerRecord;
        if (!c) return STATUS_INSUFFICIENT_RESOURCES;
    }
    c->context.assign(contextSize, 0);
    c->Context = contextSize ? c->context.data() : nullptr;
    c->clone = true;
    c->cancel = cancel;
    fill(c, source->frame);
    // Must follow fill, which resets the offsets to the frame's start; the clone continues where
    // the source stands.
    c->OffsetIn = source->OffsetIn;
    c->OffsetOut = source->OffsetOut;
    c->locked = source->locked;
    ++source->frame->references;
    InsertTailList(&clones_, &c->node.link);
    *out = c;
    return STATUS_SUCCESS;
}

// Moves a pointer to the next frame. The leading edge may run off the end and then holds nothing.
// A clone must stay behind it: with the leading edge on frame 5, a clone on 3 can reach 4 but is
// refused 5.
NTSTATUS PinRecord::advanceLocked(StreamPointerRecord* p) {
    if (!p->frame) return STATUS_DEVICE_NOT_READY;
    PLIST_ENTRY nextLink = p->frame->link.Flink;
    FrameEntry* next = nextLink == &frames_ ? nullptr : CONTAINING_RECORD(nextLink, FrameEntry, link);
    if (!p->clone) {
        leadingFrame_ = next;
        fill(p, next);
        retireLocked();
        return next ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
    }
    // A clone stays behind the leading edge.
    if (!next || (leadingFrame_ && next->sequence >= leadingFrame_->sequence)) return STATUS_DEVICE_NOT_READY;
    --p->frame->references;
    // Counted before retireLocked runs, which could otherwise complete the frame the clone has
    // just moved to.
    ++next->references;
    bool locked = p->locked;
    fill(p, next);
    p->locked = locked;
    retireLocked();
    return STATUS_SUCCESS;
}

NTSTATUS PinRecord::advance(StreamPointerRecord* p) {
    std::lock_guard<std::mutex> guard(queueLock_);
    return advanceLocked(p);
}

NTSTATUS PinRecord::lock(StreamPointerRecord* p) {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (!p->frame) return STATUS_DEVICE_NOT_READY;
    p->locked = true;
    return STATUS_SUCCESS;
}

// Ejecting also advances the pointer. The result is dropped, so a clone that has no frame to move
// to simply stays where it is, unlocked.
void PinRecord::unlock(StreamPointerRecord* p, bool eject) {
    std::lock_guard<std::mutex> guard(queueLock_);
    p->locked = false;
    if (eject && p->frame) advanceLocked(p);
    if (!p->clone) p->locked = false;
}

PKSSTREAM_POINTER PinRecord::firstClone() {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (IsListEmpty(&clones_)) return nullptr;
    return CONTAINING_RECORD(clones_.Flink, PointerLink, link)->owner;
}

// Clones are listed oldest first. A deleted clone yields null, so a caller that deletes while
// walking must fetch the next one beforehand.
PKSSTREAM_POINTER PinRecord::nextClone(StreamPointerRecord* p) {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (!p->clone || p->node.link.Flink == &clones_) return nullptr;
    return CONTAINING_RECORD(p->node.link.Flink, PointerLink, link)->owner;
}

// Detaches the clone and parks its record on spare_ for reuse instead of freeing it. Dropping the
// reference may make frames at the head ready, hence the retire at the end.
void PinRecord::deleteCloneLocked(StreamPointerRecord* p) {
    RemoveEntryList(&p->node.link);
    if (p->frame) --p->frame->references;
    p->frame = nullptr;
    p->StreamHeader = nullptr;
    p->Context = nullptr;
    p->clone = false;
    InsertTailList(&spare_, &p->node.link);
    retireLocked();
}

void PinRecord::deleteClone(StreamPointerRecord* p) {
    std::lock_guard<std::mutex> guard(queueLock_);
    // Makes a repeated delete harmless while the record is still spare, and ignores the leading
    // edge, which is not a clone.
    if (!p->clone) return;
    deleteCloneLocked(p);
}

// Completes strictly from the head, so clients get buffers back in queue order. With the leading
// edge on frame 3 and a clone on 1, frame 2 waits until the clone leaves 1.
void PinRecord::retireLocked() {
    while (!IsListEmpty(&frames_)) {
        FrameEntry* front = CONTAINING_RECORD(frames_.Flink, FrameEntry, link);
        if (front == leadingFrame_ || front->references > 0) return;
        RemoveEntryList(&front->link);
        completeFrame(front, STATUS_SUCCESS);
    }
}

void PinRecord::flushLocked() {
    PLIST_ENTRY link = frames_.Flink;
    while (link != &frames_) {
        FrameEntry* frame = CONTAINING_RECORD(link, FrameEntry, link);
        // Taken before the entry is removed, since completeFrame deletes the frame. Frames held by
        // clones stay listed until their last clone moves on or is deleted.
        link = link->Flink;
        if (frame->references == 0) {
            RemoveEntryList(&frame->link);
            completeFrame(frame, STATUS_CANCELLED);
        }
    }
    leadingFrame_ = nullptr;
    fill(&leading_, nullptr);
}

// Writes the driver's header back on success only; a cancelled frame leaves the client's header
// untouched and reports 0 bytes. It runs under queueLock_, so a completion that called queueFrame
// directly would deadlock.
void PinRecord::completeFrame(FrameEntry* frame, NTSTATUS status) {
    ULONG_PTR information = 0;
    if (NT_SUCCESS(status)) {
        // The client's own buffer pointer and header size go back whatever the driver did with the copy.
        PVOID data;
        std::memcpy(&data, frame->clientHeader + offsetof(KSSTREAM_HEADER, Data), sizeof(data));
        ULONG size;
        std::memcpy(&size, frame->clientHeader + offsetof(KSSTREAM_HEADER, Size), sizeof(size));
        frame->block.header.Data = data;
        frame->block.header.Size = size;
        std::memcpy(frame->clientHeader, &frame->block, frame->clientHeaderSize);
        information = frame->clientHeaderSize;
    }
    IoCompletion* completion = frame->completion;
    delete frame;
    // Comes last, once the write-back is finished and the entry is freed.
    if (completion) completion->complete(status, information);
}

// The clock shares the pin's time base, so it follows later state changes. Disabling clocks
// refuses new ones but leaves those already given out working.
NTSTATUS PinRecord::referenceClock(PIKSREFERENCECLOCK* clock) {
    *clock = nullptr;
    if (!clockEnabled_) return STATUS_UNSUCCESSFUL;
    auto* c = new (std::nothrow) PinClock(timeBase_);
    if (!c) return STATUS_INSUFFICIENT_RESOURCES;
    *clock = c;
    return STATUS_SUCCESS;
}

}  // namespace platform::ks

using platform::ks::PinRecord;
using platform::ks::StreamPointerRecord;

namespace {
// The downcast holds because create passes drivers a PinRecord as their KSPIN.
PinRecord* pinOf(PKSPIN pin) {
    return static_cast<PinRecord*>(pin);
}
// Holds for the leading edge and for clones, both of which are StreamPointerRecords.
StreamPointerRecord* pointerOf(PKSSTREAM_POINTER p) {
    return static_cast<StreamPointerRecord*>(p);
}
}  // namespace

// The asynchronous flag has no effect: Process runs on the pin's worker, not inside this call.
void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN /*Asynchronous*/) {
    if (Pin) pinOf(Pin)->attemptProcessing();
}

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State) {
    return Pin ? pinOf(Pin)->leadingEdge(State) : nullptr;
}

// The pin is found through StreamPointer->Pin, which fill sets and deletion leaves in place, so
// these calls still reach the pin from a deleted clone.
NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                              ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer) {
    if (!StreamPointer || !CloneStreamPointer) return STATUS_INVALID_PARAMETER;
    return pinOf(StreamPointer->Pin)
        ->clone(pointerOf(StreamPointer), CancelCallback, ContextSize, CloneStreamPointer);
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer) {
    if (!StreamPointer) return STATUS_INVALID_PARAMETER;
    return pinOf(StreamPointer->Pin)->advance(pointerOf(StreamPointer));
}

NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer) {
    if (!StreamPointer) return STATUS_INVALID_PARAMETER;
    return pinOf(StreamPointer->Pin)->lock(pointerOf(StreamPointer));
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject) {
    if (StreamPointer) pinOf(StreamPointer->Pin)->unlock(pointerOf(StreamPointer), Eject != FALSE);
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin) {
    return Pin ? pinOf(Pin)->firstClone() : nullptr;
}

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer) {
    if (!StreamPointer) return nullptr;
    return pinOf(StreamPointer->Pin)->nextClone(pointerOf(StreamPointer));
}

void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer) {
    if (StreamPointer) pinOf(StreamPointer->Pin)->deleteClone(pointerOf(StreamPointer));
}

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface) {
    if (!Pin || !Interface) return STATUS_INVALID_PARAMETER;
    return pinOf(Pin)->referenceClock(Interface);
}
