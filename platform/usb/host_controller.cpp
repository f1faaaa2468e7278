// Host controller of the simulated bus: URB checks, the per-millisecond isochronous schedule, faults.
#include "platform/usb/host_controller.h"

#include <algorithm>
#include <cstring>

#include "platform/base/trace.h"
#include "platform/kernel/clock.h"

namespace platform::usb {

namespace {

// Simulates a USB host controller that drivers reach through URBs carried in IRPs.
// DispatchInternal passes a URB to submit, which takes mutex_ and picks a handler. Control,
// configuration and pipe requests are answered at once, unless a fault leaves them pending, while
// isochronous transfers join a pipe's queue. The thread in run calls runFrame about once a
// millisecond to fill one packet per pipe and collect finished transfers. mutex_ guards the pipes,
// faults, statistics and log, and IRPs are completed after it is released.
constexpr ULONG kMaxIsoPackets = 256;

// What a handler decided: the URB status and the IRP status to finish with. When pending is set,
// KV_FINISH returns STATUS_PENDING and ignores the other two.
struct Result {
    bool pending = false;
    USBD_STATUS usbd = USBD_STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
};

constexpr Result kOk{};
constexpr Result kInvalid{false, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER};
constexpr Result kStall{false, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
constexpr Result kGone{false, USBD_STATUS_DEVICE_GONE, kRemovedStatus};
constexpr Result kPending{true, USBD_STATUS_PENDING, STATUS_PENDING};

PURB UrbOf(PIRP irp) {
    return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
}

// A negative field matches everything: request 5 with value and index at -1 catches request 5
// whatever its value and index. The request type is not compared, so a standard and a vendor
// request with the same number both match.
bool Matches(const ControlMatch& m, const USB_DEFAULT_PIPE_SETUP_PACKET& s) {
    return (m.request < 0 || m.request == s.bRequest) && (m.value < 0 || m.value == s.wValue) &&
           (m.index < 0 || m.index == s.wIndex);
}

}  // namespace

// One endpoint of a selected interface. The object's own pointer serves as the pipe handle given
// to drivers, so it has to stay in place; pipes_ owns it, while openPipes_ lists the pipes that
// accept work.
struct HostController::Pipe {
    uint8_t interfaceNumber = 0;
    uint8_t address = 0;
    uint8_t type = 0;
    uint16_t maxPacket = 0;
    uint8_t interval = 0;
    bool open = false;
    bool halted = false;
    // Transfers in order of submission; the front one receives the packets. Taking an IRP out
    // under mutex_ brings the duty to complete it.
    std::deque<PIRP> queue;
    ULONG filled = 0;              // packets of the head transfer done
    std::vector<uint8_t> scratch;  // where packets go when no transfer is queued
};

// A control request that an injected fault leaves unanswered. It ends through cancellation,
// surprise removal or the controller's destruction.
struct HostController::PendingControl {
    PIRP irp;
};

// Shared by the controller and the sink installed in the device, so a report that arrives after
// the controller's destruction finds a live mutex and a null pointer instead of a dangling one.
struct HostController::InterruptLink {
    std::mutex m;
    HostController* controller = nullptr;  // null once the controller is gone
};

HostController::HostController() : interruptLink_(std::make_shared<InterruptLink>()) {
    interruptLink_->controller = this;
    busDriver_ = platform::kernel::createDriverObject(u"\\Driver\\SimUsbHub");
    busDriver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &HostController::DispatchInternal;
    busDriver_->MajorFunction[IRP_MJ_PNP] = &HostController::DispatchPnp;
    busDriver_->MajorFunction[IRP_MJ_POWER] = &HostController::DispatchPnp;
    // The extension holds one pointer back to this controller, which the static submit and cancel
    // routines read to find their object.
    const NTSTATUS s = IoCreateDevice(busDriver_, sizeof(HostController*), nullptr, FILE_DEVICE_BUS_EXTENDER,
                                      0, FALSE, &pdo_);
    if (NT_SUCCESS(s)) {
        *static_cast<HostController**>(pdo_->DeviceExtension) = this;
        pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    KeInitializeEvent(&activity_, NotificationEvent, FALSE);
    KeInitializeEvent(&stop_, NotificationEvent, FALSE);
    // The virtual clock counts a thread only once a kernel wait of it has been satisfied: the thread
    // passes one such wait before the constructor returns, so time cannot run ahead of its schedule.
    KEVENT go, ready;
    // go starts signalled, so the thread's first wait ends at once; it is there to make the clock
    // count the thread.
    KeInitializeEvent(&go, NotificationEvent, TRUE);
    KeInitializeEvent(&ready, NotificationEvent, FALSE);
    thread_ = std::thread([this, &go, &ready] {
        KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
        KeSetEvent(&ready, 0, FALSE);
        run();
    });
    KeWaitForSingleObject(&ready, Executive, KernelMode, FALSE, nullptr);
}

// Shuts down in a fixed order: cut off interrupt reports, take the IRPs out and wake the thread,
// join it, complete the IRPs, then delete the device and driver. Joining while holding mutex_
// would deadlock, because run needs that lock to see stopping_.
HostController::~HostController() {
    {
        std::lock_guard linkLock(interruptLink_->m);  // waits for a report being delivered
        interruptLink_->controller = nullptr;
    }
    std::vector<Completion> done;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        closePipes(done);
        for (auto& p : pendingControl_) {
            IoSetCancelRoutine(p.irp, nullptr);
            UrbOf(p.irp)->UrbHeader.Status = USBD_STATUS_CANCELED;
            done.push_back({p.irp, STATUS_CANCELLED});
        }
        pendingControl_.clear();
        KeSetEvent(&activity_, 0, FALSE);
        KeSetEvent(&stop_, 0, FALSE);
    }
    thread_.join();
    complete(done, DISPATCH_LEVEL);
    if (pdo_) IoDeleteDevice(pdo_);
    platform::kernel::deleteDriverObject(busDriver_);
}

void HostController::attach(UsbDevice* device) {
    {
        std::lock_guard lock(mutex_);
        device_ = device;
        removed_ = false;
        configured_ = false;
        config_.clear();
        if (device) {
            // Kept as a private copy. The results of findInterface and the interface handles given
            // to drivers point into it, so they hold until the next attach.
            const auto c = device->configurationDescriptor();
            config_.assign(c.begin(), c.end());
        }
    }
    if (!device) return;
    // Outside mutex_: a report holds the device's sink lock and then takes mutex_.
    device->setInterruptSink(
        [link = interruptLink_, device](uint8_t endpoint, std::span<const uint8_t> data) {
            std::lock_guard linkLock(link->m);
            if (link->controller) link->controller->deliverInterrupt(device, endpoint, data);
        });
}

void HostController::setInterruptListener(UsbDevice::InterruptSink listener) {
    std::lock_guard lock(mutex_);
    interruptListener_ = std::move(listener);
}

void HostController::deliverInterrupt(const UsbDevice* device, uint8_t endpointAddress,
                                      std::span<const uint8_t> data) {
    UsbDevice::InterruptSink listener;
    {
        std::lock_guard lock(mutex_);
        // A report is dropped if it comes from a device other than the attached one or before the
        // device is configured, when its endpoints are not yet in use.
        if (device != device_ || removed_ || !configured_ || stopping_) return;
        listener = interruptListener_;
    }
    // Called on the copy without mutex_, so the listener may use methods such as frameNumber that
    // take that lock.
    if (listener) listener(endpointAddress, data);
}

ULONG HostController::frameNumber() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

BusStats HostController::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

std::vector<ControlRecord> HostController::controlLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void HostController::clearControlLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Entries are tried in the order added and the first match wins. A count of 2 affects two matching
// requests and then disappears; zero or a negative count stays until clearControlFaults.
void HostController::injectControlFault(ControlFault fault, ControlMatch match, int count) {
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, match, count});
}

void HostController::clearControlFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Affects pipes that are open now. Isochronous transfers already queued fail on the next frame and
// new ones are refused at submission, until a pipe reset clears the mark.
void HostController::stallPipe(uint8_t endpointAddress) {
    std::lock_guard lock(mutex_);
    for (Pipe* p : openPipes_)
        if (p->address == endpointAddress) p->halted = true;
}

// Replaces the earlier plan for that endpoint. With skip 2 and count 3, the next two packets pass
// and the three after them get the status. Frames without a queued transfer do not use up the
// plan.
void HostController::injectPacketErrors(uint8_t endpointAddress, uint32_t count, USBD_STATUS status,
                                        uint32_t skip) {
    std::lock_guard lock(mutex_);
    packetFaults_[endpointAddress] = {skip, count, status};
}

// Uses the same skip and count scheme, but runFrame inverts the packet's bytes and leaves its
// status alone, so the receiver has to notice the damage itself. Empty packets do not use up the
// plan.
void HostController::corruptPackets(uint8_t endpointAddress, uint32_t count, uint32_t skip) {
    std::lock_guard lock(mutex_);
    packetDamage_[endpointAddress] = {skip, count, USBD_STATUS_SUCCESS};
}

void HostController::surpriseRemove() {
    std::vector<Completion> done;
    {
        std::lock_guard lock(mutex_);
        removed_ = true;
        // Flushing first gives the transfers the removal status, and closePipes then finds the
        // queues empty. In the other order they would be reported as merely cancelled.
        for (Pipe* p : openPipes_) flushPipe(*p, kRemovedStatus, USBD_STATUS_DEVICE_GONE, done);
        closePipes(done);
        for (auto& p : pendingControl_) {
            IoSetCancelRoutine(p.irp, nullptr);
            UrbOf(p.irp)->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
            done.push_back({p.irp, kRemovedStatus});
        }
        pendingControl_.clear();
        device_ = nullptr;
        configured_ = false;
    }
    complete(done, DISPATCH_LEVEL);
}

// ---------------------------------------------------------------- dispatch

NTSTATUS HostController::DispatchInternal(PDEVICE_OBJECT device, PIRP irp) {
    auto* self = *static_cast<HostController**>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
    if (!urb) {
        irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_PARAMETER;
    }
    return self->submit(irp, urb);
}

// Completes the IRP without looking at the minor code, so start, stop and power changes have no
// effect on the controller's state.
NTSTATUS HostController::DispatchPnp(PDEVICE_OBJECT, PIRP irp) {
    // The bus answers the function driver's Plug and Play and power requests for its child.
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Completes an IRP and returns the same status for the dispatch routine to pass on. Call it
// without mutex_: a completion routine may submit the next URB at once, and submit takes that
// lock. The URB is written first, since its owner may free it on completion.
NTSTATUS HostController::finish(PIRP irp, PURB urb, USBD_STATUS usbd, NTSTATUS status) {
    urb->UrbHeader.Status = usbd;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Picks the handler under the lock. Removal is tested first, so a URB for a missing device gets
// kGone even when it is malformed. The handlers release the lock and finish or queue the IRP
// themselves, so irp and urb must not be touched after one returns.
NTSTATUS HostController::submit(PIRP irp, PURB urb) {
    std::unique_lock lock(mutex_);
    Result r;
    if (removed_ || !device_) {
        r = kGone;
    } else if (urb->UrbHeader.Length < sizeof(_URB_HEADER)) {
        r = kInvalid;
    } else {
        NTSTATUS s;
        switch (urb->UrbHeader.Function) {
            case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
                s = getDescriptor(irp, urb, lock);
                break;
            case URB_FUNCTION_SELECT_CONFIGURATION:
                s = selectConfiguration(irp, urb, lock);
                break;
            case URB_FUNCTION_SELECT_INTERFACE:
                s = selectInterface(irp, urb, lock);
                break;
            case URB_FUNCTION_VENDOR_DEVICE:
            case URB_FUNCTION_VENDOR_INTERFACE:
            case URB_FUNCTION_VENDOR_ENDPOINT:
                s = vendorRequest(irp, urb, lock);
                break;
            case URB_FUNCTION_ABORT_PIPE:
            case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
            case URB_FUNCTION_SYNC_RESET_PIPE:
            case URB_FUNCTION_SYNC_CLEAR_STALL:
                s = pipeRequest(irp, urb, lock);
                break;
            case URB_FUNCTION_ISOCH_TRANSFER:
                s = queueIsochronous(irp, urb, lock);
                break;
            default:
                r = {false, USBD_STATUS_INVALID_URB_FUNCTION, STATUS_NOT_SUPPORTED};
                lock.unlock();
                return finish(irp, urb, r.usbd, r.status);
        }
        return s;
    }
    lock.unlock();
    return finish(irp, urb, r.usbd, r.status);
}

// Every handler runs with the lock held and releases it before completing.
#define KV_FINISH(result)                                \
    do {                                                 \
        const Result kv_r = (result);                    \
        lock.unlock();                                   \
        if (kv_r.pending) return STATUS_PENDING;         \
        return finish(irp, urb, kv_r.usbd, kv_r.status); \
    } while (0)

// Carries out one control transfer and logs it. Injected faults come first, then standard
// descriptor reads are answered from the stored descriptors, and the rest goes to the device. On
// return *length holds the number of bytes moved. data and length may both be null for a request
// without a data stage.
NTSTATUS HostController::control(PIRP irp, PURB urb, const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                 uint8_t* data, ULONG* length, std::unique_lock<std::mutex>& lock) {
    ++stats_.controlRequests;
    ControlRecord rec{setup, {}, USBD_STATUS_SUCCESS};
    const bool in = (setup.bmRequestType & 0x80) != 0;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!Matches(it->match, setup)) continue;
        const ControlFault fault = it->fault;
        // The fault kind is copied beforehand because erase invalidates the iterator. Both kinds
        // return below, so the loop does not go on with it.
        if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
        if (length) *length = 0;
        if (fault == ControlFault::Stall) {
            rec.status = USBD_STATUS_STALL_PID;
            log_.push_back(rec);
            KV_FINISH(kStall);
        }
        rec.status = USBD_STATUS_PENDING;
        log_.push_back(rec);
        // Never answered: the caller's time-out cancels it.
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, &HostController::CancelQueued);
        // If Cancel is set and our routine is still installed, the cancel came too early to run
        // it, so the IRP is finished here. If IoSetCancelRoutine returns null, CancelQueued is
        // already running and waits for mutex_; queueing the IRP lets it find it.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
            KV_FINISH((Result{false, USBD_STATUS_CANCELED, STATUS_CANCELLED}));
        }
        pendingControl_.push_back({irp});
        // Once the lock is released a cancel may complete the IRP, so the log entry and the
        // queueing have to come first.
        KV_FINISH(kPending);
    }
    if (!in && data && length) rec.data.assign(data, data + *length);
    Result r = kOk;
    // Mask 0x60 selects the request type bits, and zero there means standard. The high byte of
    // wValue is the descriptor type and the low byte its index, so 0x0200 asks for configuration
    // descriptor 0. Other descriptors, such as strings, leave d empty and stall.
    if ((setup.bmRequestType & 0x60) == 0 && setup.bRequest == USB_REQUEST_GET_DESCRIPTOR) {
        const uint8_t type = static_cast<uint8_t>(setup.wValue >> 8);
        const uint8_t index = static_cast<uint8_t>(setup.wValue);
        std::span<const uint8_t> d;
        if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0)
            d = device_->deviceDescriptor();
        else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0)
            d = config_;
        if (d.empty()) {
            r = kStall;
            *length = 0;
        } else {
            const ULONG n = std::min<ULONG>(*length, static_cast<ULONG>(d.size()));
            std::memcpy(data, d.data(), n);
            *length = n;
        }
    } else {
        size_t transferred = 0;
        const ControlOutcome o =
            device_->controlRequest(setup, std::span<uint8_t>(data, data ? *length : 0), transferred);
        if (o == ControlOutcome::Stall) {
            r = kStall;
            transferred = 0;
        }
        // Caps a count that the device reports beyond the buffer, because the log copy below reads
        // that many bytes.
        if (length) *length = static_cast<ULONG>(std::min<size_t>(transferred, *length));
    }
    if (in && data && length) rec.data.assign(data, data + *length);
    rec.status = r.usbd;
    log_.push_back(std::move(rec));
    KV_FINISH(r);
}

NTSTATUS HostController::getDescriptor(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock) {
    auto& r = urb->UrbControlDescriptorRequest;
    if (urb->UrbHeader.Length < sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) || r.TransferBufferLength > 0xFFFF ||
        (r.TransferBufferLength && !r.TransferBuffer))
        KV_FINISH(kInvalid);
    const USB_DEFAULT_PIPE_SETUP_PACKET setup{
        MakeRequestType(BMREQUEST_DEVICE_TO_HOST, BMREQUEST_STANDARD, BMREQUEST_TO_DEVICE),
        USB_REQUEST_GET_DESCRIPTOR, static_cast<USHORT>((r.DescriptorType << 8) | r.Index), r.LanguageId,
        static_cast<USHORT>(r.TransferBufferLength)};
    return control(irp, urb, setup, static_cast<uint8_t*>(r.TransferBuffer), &r.TransferBufferLength, lock);
}

// Walks the descriptors, which start with their length and type, until the number and the
// alternate setting both match. A length below 2 could keep the walk from advancing and one past
// the end would read outside config_, so either ends the search with null.
const USB_INTERFACE_DESCRIPTOR* HostController::findInterface(uint8_t number, uint8_t alternate) const {
    size_t at = 0;
    while (at + 2 <= config_.size()) {
        const uint8_t len = config_[at];
        if (len < 2 || at + len > config_.size()) return nullptr;
        if (config_[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && len >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            auto* i = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(config_.data() + at);
            if (i->bInterfaceNumber == number && i->bAlternateSetting == alternate) return i;
        }
        at += len;
    }
    return nullptr;
}

// iface must point into config_, since its offset there gives the starting point. Collection stops
// at bNumEndpoints or at the next interface descriptor, so the result can be shorter than
// announced. Other descriptors in between are passed over.
std::vector<const USB_ENDPOINT_DESCRIPTOR*> HostController::endpointsOf(
    const USB_INTERFACE_DESCRIPTOR* iface) const {
    const size_t n = iface->bNumEndpoints;
    std::vector<const USB_ENDPOINT_DESCRIPTOR*> eps;
    size_t at =
        static_cast<size_t>(reinterpret_cast<const uint8_t*>(iface) - config_.data()) + iface->bLength;
    while (at + 2 <= config_.size() && eps.size() < n) {
        const uint8_t len = config_[at];
        if (len < 2 || at + len > config_.size()) break;
        const uint8_t type = config_[at + 1];
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE) break;
        if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= sizeof(USB_ENDPOINT_DESCRIPTOR))
            eps.push_back(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(config_.data() + at));
        at += len;
    }
    return eps;
}

bool HostController::fitsFullSpeed(const USB_INTERFACE_DESCRIPTOR* iface) const {
    for (const USB_ENDPOINT_DESCRIPTOR* e : endpointsOf(iface)) {
        // Full speed has no additional transactions per frame (bits 11-12 must be zero).
        if ((e->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_ISOCHRONOUS &&
            e->wMaxPacketSize > kFullSpeedIsochronousMaxPacket)
            return false;
    }
    return true;
}

bool HostController::openPipes(const USB_INTERFACE_DESCRIPTOR* iface, USBD_INTERFACE_INFORMATION* info,
                               size_t room) {
    const size_t n = iface->bNumEndpoints;
    // eps holds at most n entries, so this test covers the writes to Pipes below. An interface
    // without endpoints still needs the room of one, because the structure itself declares one
    // pipe entry.
    if (room < GET_USBD_INTERFACE_SIZE(n ? n : 1)) return false;
    const std::vector<const USB_ENDPOINT_DESCRIPTOR*> eps = endpointsOf(iface);
    // The interface's previous pipes close; their transfers were flushed by the caller.
    std::erase_if(openPipes_, [&](Pipe* p) {
        if (p->interfaceNumber != iface->bInterfaceNumber) return false;
        p->open = false;
        return true;
    });
    info->Class = iface->bInterfaceClass;
    info->SubClass = iface->bInterfaceSubClass;
    info->Protocol = iface->bInterfaceProtocol;
    info->InterfaceHandle = const_cast<USB_INTERFACE_DESCRIPTOR*>(iface);
    info->NumberOfPipes = static_cast<ULONG>(eps.size());
    for (size_t i = 0; i < eps.size(); ++i) {
        auto pipe = std::make_unique<Pipe>();
        pipe->interfaceNumber = iface->bInterfaceNumber;
        pipe->address = eps[i]->bEndpointAddress;
        pipe->type = eps[i]->bmAttributes & USB_ENDPOINT_TYPE_MASK;
        pipe->maxPacket = eps[i]->wMaxPacketSize & 0x7FF;
        pipe->interval = eps[i]->bInterval;
        pipe->open = true;
        pipe->scratch.resize(pipe->maxPacket);
        USBD_PIPE_INFORMATION& p = info->Pipes[i];
        p.MaximumPacketSize = pipe->maxPacket;
        p.EndpointAddress = pipe->address;
        p.Interval = pipe->interval;
        p.PipeType = static_cast<USBD_PIPE_TYPE>(pipe->type);
        p.PipeHandle = pipe.get();
        if (p.MaximumTransferSize == 0) p.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        openPipes_.push_back(pipe.get());
        // pipes_ owns the object and keeps it after the pipe closes, so a new pipe cannot land on
        // the address of an old handle and be mistaken for it.
        pipes_.push_back(std::move(pipe));
    }
    updateActivity();
    return true;
}

// Compares the handle with the open pipes without dereferencing it, so the handle of a closed pipe
// yields null.
HostController::Pipe* HostController::pipeFromHandle(USBD_PIPE_HANDLE handle) const {
    for (Pipe* p : openPipes_)
        if (p == handle) return p;
    return nullptr;
}

// Takes the queued transfers off the pipe and marks their URBs, but leaves completion to the
// caller, who must pass the list to complete after releasing mutex_.
void HostController::flushPipe(Pipe& pipe, NTSTATUS status, USBD_STATUS usbd, std::vector<Completion>& out) {
    for (size_t q = 0; q < pipe.queue.size(); ++q) {
        PIRP irp = pipe.queue[q];
        IoSetCancelRoutine(irp, nullptr);
        PURB urb = UrbOf(irp);
        urb->UrbHeader.Status = usbd;
        auto& iso = urb->UrbIsochronousTransfer;
        // Packets the head transfer already received keep their data.
        for (ULONG i = q == 0 ? pipe.filled : 0; i < iso.NumberOfPackets; ++i) {
            // If the head transfer has 3 of 8 packets filled, packets 3 to 7 are emptied here; a
            // transfer behind it is emptied from packet 0.
            iso.IsoPacket[i].Length = 0;
            iso.IsoPacket[i].Status = usbd;
        }
        out.push_back({irp, status});
    }
    pipe.queue.clear();
    pipe.filled = 0;
}

void HostController::closePipes(std::vector<Completion>& out) {
    for (Pipe* p : openPipes_) {
        flushPipe(*p, STATUS_CANCELLED, USBD_STATUS_CANCELED, out);
        p->open = false;
    }
    openPipes_.clear();
    updateActivity();
}

bool HostController::streaming() const {
    // An isochronous endpoint with bandwidth (alternate settings with packet size 0 reserve none).
    return std::any_of(openPipes_.begin(), openPipes_.end(), [](const Pipe* p) {
        return p->type == USB_ENDPOINT_TYPE_ISOCHRONOUS && p->maxPacket > 0;
    });
}

// Lets the schedule thread sleep while no pipe has bandwidth. Call it under mutex_ after a change
// to openPipes_. Closing and reopening pipes in one locked section clears and sets the event, but
// run checks streaming() under the same lock and does not see the gap.
void HostController::updateActivity() {
    if (streaming() || stopping_)
        KeSetEvent(&activity_, 0, FALSE);
    else
        KeClearEvent(&activity_);
}

// Checks the whole URB first, then closes the old pipes, configures the device and opens the new
// pipes. The KV_FINISH exits come before closePipes has put anything into done, so they leave no
// flushed transfer uncompleted.
NTSTATUS HostController::selectConfiguration(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock) {
    auto& r = urb->UrbSelectConfiguration;
    if (urb->UrbHeader.Length < offsetof(_URB_SELECT_CONFIGURATION, Interface)) KV_FINISH(kInvalid);
    std::vector<Completion> done;
    if (!r.ConfigurationDescriptor) {
        closePipes(done);
        configured_ = false;
        (void)device_->setConfiguration(0);
        lock.unlock();
        complete(done, DISPATCH_LEVEL);
        return finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    }
    if (config_.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) KV_FINISH(kStall);
    const auto* ours = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(config_.data());
    if (r.ConfigurationDescriptor->bConfigurationValue != ours->bConfigurationValue) KV_FINISH(kInvalid);
    // Check the room of every interface record before the device sees anything.
    auto* base = reinterpret_cast<uint8_t*>(urb);
    const size_t total = urb->UrbHeader.Length;
    size_t at = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    std::vector<std::pair<USBD_INTERFACE_INFORMATION*, const USB_INTERFACE_DESCRIPTOR*>> items;
    for (int i = 0; i < ours->bNumInterfaces; ++i) {
        // The record's fixed part must fit before its Length can be read, and Length must fit
        // before it is used to step to the next record.
        if (at + offsetof(USBD_INTERFACE_INFORMATION, Pipes) > total) KV_FINISH(kInvalid);
        auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(base + at);
        if (info->Length < offsetof(USBD_INTERFACE_INFORMATION, Pipes) || at + info->Length > total)
            KV_FINISH(kInvalid);
        const auto* iface = findInterface(info->InterfaceNumber, info->AlternateSetting);
        if (!iface) KV_FINISH(kInvalid);
        const size_t n = iface->bNumEndpoints;
        if (info->Length < GET_USBD_INTERFACE_SIZE(n ? n : 1)) KV_FINISH(kInvalid);
        if (!fitsFullSpeed(iface)) KV_FINISH(kInvalid);
        items.emplace_back(info, iface);
        at += info->Length;
    }
    const USB_DEFAULT_PIPE_SETUP_PACKET setup{MakeRequestType(0, BMREQUEST_STANDARD, BMREQUEST_TO_DEVICE),
                                              USB_REQUEST_SET_CONFIGURATION, ours->bConfigurationValue, 0, 0};
    // Faults on SET_CONFIGURATION.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // control searches the same list under the same lock, so it ends in that fault and does
        // not reach the device. It also counts and logs the request, which is why the lines below
        // do so just for the normal path.
        if (Matches(it->match, setup)) return control(irp, urb, setup, nullptr, nullptr, lock);
    }
    ++stats_.controlRequests;
    log_.push_back({setup, {}, USBD_STATUS_SUCCESS});
    closePipes(done);
    if (!device_->setConfiguration(ours->bConfigurationValue)) {
        lock.unlock();
        complete(done, DISPATCH_LEVEL);
        return finish(irp, urb, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL);
    }
    for (auto& [info, iface] : items) {
        if (iface->bAlternateSetting != 0)
            (void)device_->setInterface(iface->bInterfaceNumber, iface->bAlternateSetting);
        openPipes(iface, info, info->Length);
    }
    configured_ = true;
    configurationValue_ = ours->bConfigurationValue;
    r.ConfigurationHandle = &configurationHandle_;
    lock.unlock();
    complete(done, DISPATCH_LEVEL);
    return finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

NTSTATUS HostController::selectInterface(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock) {
    auto& r = urb->UrbSelectInterface;
    const size_t head = offsetof(_URB_SELECT_INTERFACE, Interface);
    if (urb->UrbHeader.Length < head + offsetof(USBD_INTERFACE_INFORMATION, Pipes)) KV_FINISH(kInvalid);
    USBD_INTERFACE_INFORMATION& info = r.Interface;
    const size_t room = std::min<size_t>(info.Length, urb->UrbHeader.Length - head);
    if (!configured_ || r.ConfigurationHandle != &configurationHandle_) KV_FINISH(kInvalid);
    const auto* iface = findInterface(info.InterfaceNumber, info.AlternateSetting);
    if (!iface) KV_FINISH(kInvalid);
    const size_t n = iface->bNumEndpoints;
    if (room < GET_USBD_INTERFACE_SIZE(n ? n : 1)) KV_FINISH(kInvalid);
    if (!fitsFullSpeed(iface)) KV_FINISH(kInvalid);
    const USB_DEFAULT_PIPE_SETUP_PACKET setup{MakeRequestType(0, BMREQUEST_STANDARD, BMREQUEST_TO_INTERFACE),
                                              USB_REQUEST_SET_INTERFACE, info.AlternateSetting,
                                              info.InterfaceNumber, 0};
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (Matches(it->match, setup)) return control(irp, urb, setup, nullptr, nullptr, lock);
    }
    ++stats_.controlRequests;
    std::vector<Completion> done;
    for (Pipe* p : openPipes_)
        if (p->interfaceNumber == info.InterfaceNumber)
            flushPipe(*p, STATUS_CANCELLED, USBD_STATUS_CANCELED, done);
    const bool ok = device_->setInterface(info.InterfaceNumber, info.AlternateSetting);
    log_.push_back({setup, {}, ok ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID});
    if (ok) openPipes(iface, &info, room);
    lock.unlock();
    complete(done, DISPATCH_LEVEL);
    if (!ok) return finish(irp, urb, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL);
    return finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

NTSTATUS HostController::vendorRequest(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock) {
    auto& r = urb->UrbControlVendorClassRequest;
    if (urb->UrbHeader.Length < sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) ||
        r.TransferBufferLength > 0xFFFF || (r.TransferBufferLength && !r.TransferBuffer))
        KV_FINISH(kInvalid);
    const UCHAR recipient = urb->UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE ? BMREQUEST_TO_DEVICE
                            : urb->UrbHeader.Function == URB_FUNCTION_VENDOR_INTERFACE
                                ? BMREQUEST_TO_INTERFACE
                                : BMREQUEST_TO_ENDPOINT;
    const bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    const USB_DEFAULT_PIPE_SETUP_PACKET setup{MakeRequestType(in ? 1 : 0, BMREQUEST_VENDOR, recipient),
                                              r.Request, r.Value, r.Index,
                                              static_cast<USHORT>(r.TransferBufferLength)};
    return control(irp, urb, setup, static_cast<uint8_t*>(r.TransferBuffer), &r.TransferBufferLength, lock);
}

NTSTATUS HostController::pipeRequest(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock) {
    if (urb->UrbHeader.Length < sizeof(_URB_PIPE_REQUEST)) KV_FINISH(kInvalid);
    Pipe* pipe = pipeFromHandle(urb->UrbPipeRequest.PipeHandle);
    if (!pipe) KV_FINISH((Result{false, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER}));
    std::vector<Completion> done;
    // Aborting empties the queue and leaves a halt in place; the reset and clear functions lift
    // the halt and leave the queue alone.
    if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) {
        flushPipe(*pipe, STATUS_CANCELLED, USBD_STATUS_CANCELED, done);
    } else {
        pipe->halted = false;
    }
    lock.unlock();
    complete(done, DISPATCH_LEVEL);
    return finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

NTSTATUS HostController::queueIsochronous(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock) {
    auto& iso = urb->UrbIsochronousTransfer;
    const size_t fixed = offsetof(_URB_ISOCH_TRANSFER, IsoPacket);
    if (urb->UrbHeader.Length < fixed) KV_FINISH(kInvalid);
    const ULONG n = iso.NumberOfPackets;
    if (n == 0 || n > kMaxIsoPackets ||
        urb->UrbHeader.Length < fixed + n * sizeof(USBD_ISO_PACKET_DESCRIPTOR))
        KV_FINISH(kInvalid);
    Pipe* pipe = pipeFromHandle(iso.PipeHandle);
    if (!pipe) KV_FINISH((Result{false, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER}));
    if (pipe->type != USB_ENDPOINT_TYPE_ISOCHRONOUS || !USB_ENDPOINT_DIRECTION_IN(pipe->address) ||
        !(iso.TransferFlags & USBD_TRANSFER_DIRECTION_IN) || !iso.TransferBuffer ||
        iso.TransferBufferLength == 0)
        KV_FINISH(kInvalid);
    // Packet offsets must rise and stay inside the buffer.
    for (ULONG i = 0; i < n; ++i) {
        // A packet ends where the next begins, and the last one ends with the buffer. Offsets 0,
        // 200 and 400 in 600 bytes give three packets of up to 200 bytes. Two equal offsets pass
        // and leave the first of them no room.
        const ULONG end = i + 1 < n ? iso.IsoPacket[i + 1].Offset : iso.TransferBufferLength;
        if (iso.IsoPacket[i].Offset >= iso.TransferBufferLength || end < iso.IsoPacket[i].Offset ||
            end > iso.TransferBufferLength)
            KV_FINISH(kInvalid);
    }
    for (ULONG i = 0; i < n; ++i) {
        iso.IsoPacket[i].Length = 0;
        iso.IsoPacket[i].Status = USBD_STATUS_PENDING;
    }
    iso.ErrorCount = 0;
    if (pipe->halted) {
        for (ULONG i = 0; i < n; ++i) iso.IsoPacket[i].Status = USBD_STATUS_STALL_PID;
        iso.ErrorCount = n;
        KV_FINISH(kStall);
    }
    // The expected start, taking the queued transfers to be as long as this one. At frame 100 with
    // two untouched transfers queued and n = 8, those take frames 101 to 116 and this one starts
    // at 117.
    iso.StartFrame = frame_ + 1 + static_cast<ULONG>(pipe->queue.size()) * n;
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, &HostController::CancelQueued);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        KV_FINISH((Result{false, USBD_STATUS_CANCELED, STATUS_CANCELLED}));
    }
    pipe->queue.push_back(irp);
    KV_FINISH(kPending);
}

#undef KV_FINISH

// Whoever removes an IRP from its list under mutex_ completes it. This routine and the schedule
// follow that rule, which keeps an IRP from being completed twice.
void HostController::CancelQueued(PDEVICE_OBJECT device, PIRP irp) {
    // The I/O manager calls in with the cancel spin lock held, and the routine must release it.
    // Doing so before taking mutex_ means that waiting for mutex_ does not hold up other
    // cancellations.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* self = *static_cast<HostController**>(device->DeviceExtension);
    bool found = false;
    {
        std::lock_guard lock(self->mutex_);
        for (auto it = self->pendingControl_.begin(); it != self->pendingControl_.end(); ++it) {
            if (it->irp == irp) {
                self->pendingControl_.erase(it);
                found = true;
                break;
            }
        }
        for (Pipe* p : self->openPipes_) {
            if (found) break;
            auto it = std::find(p->queue.begin(), p->queue.end(), irp);
            if (it == p->queue.end()) continue;
            // filled counts the packets of the head alone; without the reset the next transfer
            // would start in its middle.
            if (it == p->queue.begin()) p->filled = 0;
            p->queue.erase(it);
            found = true;
        }
    }
    // Not found: the controller took it first and completes it.
    if (!found) return;
    self->finish(irp, UrbOf(irp), USBD_STATUS_CANCELED, STATUS_CANCELLED);
}

// Completes the collected IRPs at no less than the given level, as a real bus driver's deferred
// procedure would. Call it without mutex_, since a completion routine may submit again. The URB
// statuses must already be set, and the vector comes back empty so that run can reuse it.
void HostController::complete(std::vector<Completion>& done, KIRQL level) {
    if (done.empty()) return;
    KIRQL old = KeGetCurrentIrql();
    const bool raise = old < level;
    if (raise) KeRaiseIrql(level, &old);
    for (const Completion& c : done) {
        c.irp->IoStatus.Status = c.status;
        c.irp->IoStatus.Information = 0;
        IoCompleteRequest(c.irp, IO_NO_INCREMENT);
    }
    if (raise) KeLowerIrql(old);
    done.clear();
}

// ---------------------------------------------------------------- schedule

void HostController::runFrame(std::vector<Completion>& done) {
    ++frame_;
    ++stats_.frames;
    for (Pipe* p : openPipes_) {
        if (p->type != USB_ENDPOINT_TYPE_ISOCHRONOUS || !USB_ENDPOINT_DIRECTION_IN(p->address)) continue;
        if (p->halted) {
            flushPipe(*p, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, done);
            continue;
        }
        PIRP head = p->queue.empty() ? nullptr : p->queue.front();
        if (!head) {
            // The device still sends its packet, into scratch, so its stream moves on and the data
            // is lost, as when a driver has no buffer ready.
            if (device_) (void)device_->isochronousIn(p->address, p->scratch);
            ++stats_.packetsLost;
            continue;
        }
        PURB urb = UrbOf(head);
        auto& iso = urb->UrbIsochronousTransfer;
        USBD_ISO_PACKET_DESCRIPTOR& pkt = iso.IsoPacket[p->filled];
        const ULONG end = p->filled + 1 < iso.NumberOfPackets ? iso.IsoPacket[p->filled + 1].Offset
                                                              : iso.TransferBufferLength;
        // The smaller of the gap to the next offset and the endpoint's packet size. With offsets 0
        // and 200 and a packet size of 192, the device may write 192 bytes.
        const size_t room = std::min<size_t>(end - pkt.Offset, p->maxPacket);
        auto* buffer = static_cast<uint8_t*>(iso.TransferBuffer) + pkt.Offset;
        size_t len = device_ ? device_->isochronousIn(p->address, std::span<uint8_t>(buffer, room)) : 0;
        len = std::min(len, room);
        pkt.Length = static_cast<ULONG>(len);
        pkt.Status = USBD_STATUS_SUCCESS;
        if (auto fault = packetFaults_.find(p->address); fault != packetFaults_.end()) {
            PacketFault& f = fault->second;
            if (f.skip > 0) {
                --f.skip;
            } else if (f.count > 0) {
                --f.count;
                pkt.Status = f.status;
                ++iso.ErrorCount;
                ++stats_.packetErrors;
            }
        }
        if (auto damage = packetDamage_.find(p->address); damage != packetDamage_.end() && len > 0) {
            PacketFault& d = damage->second;
            if (d.skip > 0) {
                --d.skip;
            } else if (d.count > 0) {
                --d.count;
                for (size_t i = 0; i < len; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
                ++stats_.packetsCorrupted;
            }
        }
        ++stats_.packetsDelivered;
        if (++p->filled < iso.NumberOfPackets) continue;
        p->queue.pop_front();
        p->filled = 0;
        IoSetCancelRoutine(head, nullptr);
        // With 1 bad packet out of 8 the URB still succeeds, and the driver finds the error in the
        // packet's status and in ErrorCount. It fails as a whole when 8 out of 8 are bad.
        const bool allFailed = iso.ErrorCount == iso.NumberOfPackets;
        urb->UrbHeader.Status = allFailed ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS;
        ++stats_.transfersCompleted;
        done.push_back({head, allFailed ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS});
    }
}

void HostController::run() {
    using platform::kernel::kTicksPerMillisecond;
    // How far the bus may lag behind real time before it skips frames.
    constexpr LONGLONG kMaxLag = 50 * kTicksPerMillisecond;
    std::vector<Completion> done;
    for (;;) {
        KeWaitForSingleObject(&activity_, Executive, KernelMode, FALSE, nullptr);
        // The schedule restarts from the present after an idle spell, so the time spent idle is
        // not made up.
        LONGLONG next = platform::kernel::now() + kTicksPerMillisecond;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            const LONGLONG wait = next - platform::kernel::now();
            // Under a clock mode other than Real no frames are skipped, however large the lag.
            if (wait < -kMaxLag && platform::kernel::clockMode() == platform::kernel::ClockMode::Real) {
                // The host fell behind real time (a loaded machine): the frames it missed are gone, as on a
                // bus whose host did not keep up, instead of being run back to back for ever after.
                const auto missed = static_cast<uint64_t>(-wait / kTicksPerMillisecond);
                {
                    std::lock_guard lock(mutex_);
                    frame_ += static_cast<ULONG>(missed);
                    stats_.framesMissed += missed;
                }
                platform::base::trace("usb: the bus fell %llu ms behind real time; those frames are skipped",
                                      static_cast<unsigned long long>(missed));
                // If the bus is 73.4 ms behind, 73 frames are skipped and next moves on by 73 ms,
                // which leaves 0.4 ms and lets the next frame run at once. A lag of up to 50 ms is
                // instead worked off frame by frame.
                next += static_cast<LONGLONG>(missed) * kTicksPerMillisecond;
                continue;
            }
            if (wait > 0) {
                // A timed wait on the stop event paces like sleepUntil and still ends at shutdown.
                LARGE_INTEGER timeout;
                timeout.QuadPart = -wait;
                KeWaitForSingleObject(&stop_, Executive, KernelMode, FALSE, &timeout);
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                if (!streaming()) break;
                runFrame(done);
            }
            // Runs after the lock is released, since a completion routine commonly submits the
            // next transfer and submit needs mutex_.
            complete(done, DISPATCH_LEVEL);
            // Advancing from the planned time, not from the current one, keeps the delays of
            // single frames from adding up.
            next += kTicksPerMillisecond;
        }
    }
}

}  // namespace platform::usb
