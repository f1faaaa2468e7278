// Filters and pins of this process's driver as win32 devices (the in-process backend), the device
// namespace both backends open through, filter discovery and the framework's requests.
#include "platform/ks/user_api.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/utf16.h"
#include "platform/kernel/object.h"
#include "platform/ks/automation.h"
#include "platform/ks/device_host_client.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ks/framework_sets.h"
#include "platform/ks/objects.h"
#include "platform/ks/pin.h"
#include "platform/win32/device_io.h"

namespace platform::ks {

namespace {

using platform::win32::DeviceRequest;
using platform::win32::OverlappedCompletion;

// Presents the driver's filters and pins as win32 devices, or passes the work to the device host
// when that backend is in use. A path is parsed and opened into a HandleObject, which is put
// behind a HANDLE; requests on it arrive at request or start, stream reads go to the pin's frame
// queue, and controlRequest sorts the rest into property and event work. Enabled events stay on
// their handle, each with an object reference, until disabled or until the handle goes away. The
// property helpers pack a request and send it through KsSynchronousDeviceControl, whichever
// backend owns the handle.
struct EnabledEvent {
    const BYTE* clientData;  // the KSEVENTDATA the client enabled with; identifies it at disable
    // Carries one object reference taken when the event was enabled; whoever removes the entry
    // must drop it.
    PKEVENT event;
    bool stillButton;  // set by the camera's button rather than by the driver
};

// Runs overlapped requests of one handle, in order, on a thread of its own.
class AsyncQueue {
  public:
    // The event is auto-reset and does not count: three posts before the thread wakes may leave a
    // single signal, which is why run empties the whole queue on each wake.
    AsyncQueue() { KeInitializeEvent(&wake_, SynchronizationEvent, FALSE); }
    // Jobs already posted still run, because run looks at stop_ only once the queue is empty. The
    // destructor joins the thread, so it must not be reached from one of the queue's own jobs.
    ~AsyncQueue() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        KeSetEvent(&wake_, 0, FALSE);
        if (thread_.joinable()) thread_.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back(std::move(job));
            // The thread starts with the first job, so a handle without overlapped requests costs
            // none. Starting it under the lock keeps two posters from both creating it.
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        KeSetEvent(&wake_, 0, FALSE);
    }

  private:
    void run() {
        for (;;) {
            KeWaitForSingleObject(&wake_, Executive, UserMode, FALSE, nullptr);
            for (;;) {
                std::function<void()> job;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    if (jobs_.empty()) {
                        if (stop_) return;
                        break;
                    }
                    // The job is moved out and the lock dropped before it runs, so posting is not
                    // blocked during a long request.
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        }
    }
    KEVENT wake_;
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

class HandleObject;
NTSTATUS controlRequest(HandleObject* h, ULONG code, const BYTE* in, ULONG inLength, BYTE* out,
                        ULONG outLength, ULONG_PTR* information);

class ReadCompletion final : public IoCompletion {
  public:
    // Overlapped form: deletes itself when done.
    explicit ReadCompletion(OverlappedCompletion done) : done_(std::move(done)), overlapped_(true) {}
    // Synchronous form: the caller waits.
    ReadCompletion() { KeInitializeEvent(&event_, NotificationEvent, FALSE); }

    void complete(NTSTATUS status, ULONG_PTR information) override {
        // After this branch the object is gone, so whoever passed it to the driver must not touch
        // it once it has been queued.
        if (overlapped_) {
            done_.complete(status, information);
            delete this;
            return;
        }
        // Both results are stored before the event is set, since the waiter reads them without a
        // lock as soon as it wakes.
        status_ = status;
        information_ = information;
        KeSetEvent(&event_, 0, FALSE);  // last touch: the waiter may return at once
    }
    NTSTATUS wait(ULONG_PTR* information) {
        KeWaitForSingleObject(&event_, Executive, UserMode, FALSE, nullptr);
        *information = information_;
        return status_;
    }
    // Takes the caller's completion back when the read was not queued, so that it can be completed
    // with the error and this object deleted.
    OverlappedCompletion release() { return std::move(done_); }

  private:
    OverlappedCompletion done_;
    bool overlapped_ = false;
    KEVENT event_{};
    NTSTATUS status_ = STATUS_PENDING;
    ULONG_PTR information_ = 0;
};

// A filter or pin handle of this process's driver.
class HandleObject final : public platform::win32::UserDevice {
  public:
    FilterRecord* filter = nullptr;  // set for filter handles
    PinRecord* pin = nullptr;        // set for pin handles
    std::mutex eventsLock;
    std::vector<EnabledEvent> events;
    std::unique_ptr<AsyncQueue> async;  // created with the handle, drained before it closes

    HandleObject() { async = std::make_unique<AsyncQueue>(); }
    // The order matters: the pin is stopped first, then the queue is drained while the events, the
    // pin and the filter its jobs use still exist, and only then are those let go.
    ~HandleObject() override {
        // Stopping cancels the reads that the driver holds no clone of, so blocked callers return.
        if (pin) pin->setState(KSSTATE_STOP);
        async.reset();
        // No lock is needed, as the last owner is gone and the queue's thread has been joined.
        for (const EnabledEvent& e : events) ObDereferenceObject(e.event);
        if (pin) pin->close();
        if (filter) releaseFilter(filter);
    }
    // Either pin or filter must be set; the creating functions do so straight after construction.
    PFILE_OBJECT file() { return pin ? pin->file() : &filter->file; }
    const KSAUTOMATION_TABLE* driverTable() {
        return pin ? pin->Descriptor->AutomationTable : filter->Descriptor->AutomationTable;
    }

    NTSTATUS request(const DeviceRequest& r, ULONG_PTR* information) override {
        *information = 0;
        if (r.code == IOCTL_KS_READ_STREAM) {
            if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
            // This lives on the caller's stack, so once queueFrame answers STATUS_PENDING the
            // function may not return before complete has run. With another status nothing will
            // signal it, and waiting would hang.
            ReadCompletion completion;
            NTSTATUS status = pin->queueFrame(static_cast<BYTE*>(r.out), r.outLength, &completion);
            if (status == STATUS_PENDING) status = completion.wait(information);
            return status;
        }
        return controlRequest(this, r.code, static_cast<const BYTE*>(r.in), r.inLength,
                              static_cast<BYTE*>(r.out), r.outLength, information);
    }

    // Always pending once accepted: reads wait for a frame, other requests run on the handle's queue.
    NTSTATUS start(const DeviceRequest& r, OverlappedCompletion done) override {
        if (r.code == IOCTL_KS_READ_STREAM) {
            if (!pin) {
                // A refused request is completed as well as answered with the status, the same way
                // as a read that queueFrame turns down below.
                done.complete(STATUS_INVALID_DEVICE_REQUEST, 0);
                return STATUS_INVALID_DEVICE_REQUEST;
            }
            // From a STATUS_PENDING answer on, the object belongs to the driver side and may
            // already have deleted itself, so it is touched again only when the read was not
            // queued.
            auto* completion = new ReadCompletion(std::move(done));
            NTSTATUS status = pin->queueFrame(static_cast<BYTE*>(r.out), r.outLength, completion);
            if (status != STATUS_PENDING) {
                OverlappedCompletion back = completion->release();
                delete completion;
                back.complete(status, 0);
            }
            return status;
        }
        // std::function needs a callable that can be copied; the shared pointer makes the lambda
        // copyable while the completion itself is only moved.
        auto pending = std::make_shared<OverlappedCompletion>(std::move(done));
        auto* in = static_cast<const BYTE*>(r.in);
        auto* out = static_cast<BYTE*>(r.out);
        // The fields are read out now because the job runs after start may have returned. The in
        // and out pointers still refer to the caller's buffers, which must stay valid until
        // completion.
        const ULONG code = r.code, inLength = r.inLength, outLength = r.outLength;
        // Capturing the bare this pointer works because the destructor drains the queue before the
        // object's members go away.
        async->post([this, pending, code, in, inLength, out, outLength] {
            ULONG_PTR information = 0;
            NTSTATUS result = controlRequest(this, code, in, inLength, out, outLength, &information);
            pending->complete(result, information);
        });
        return STATUS_PENDING;
    }
};

// Filter handles of this process, for the still button.
std::mutex gFiltersLock;
// Weak pointers, so that being listed does not keep a closed filter open.
std::vector<std::weak_ptr<HandleObject>> gFilters;

void addFilter(const std::shared_ptr<HandleObject>& filter) {
    std::lock_guard<std::mutex> guard(gFiltersLock);
    // Dead entries are pruned on each open, which keeps the list from growing as filters come and
    // go.
    std::erase_if(gFilters, [](const std::weak_ptr<HandleObject>& f) { return f.expired(); });
    gFilters.push_back(filter);
}

// Null both for a handle that is no user device and for a device of another kind, such as one
// owned by the device host.
std::shared_ptr<HandleObject> localObject(HANDLE h) {
    return std::dynamic_pointer_cast<HandleObject>(platform::win32::userDeviceOf(h));
}

// The buffers go in as Type3InputBuffer and UserBuffer, the places where a METHOD_NEITHER request
// carries them. The caller frees the IRP with IoFreeIrp, and the buffers must live until then.
PIRP makeControlIrp(HandleObject* h, ULONG code, ULONG inLength, PVOID input, ULONG outLength, PVOID output) {
    PIRP irp = makeIrp(IRP_MJ_DEVICE_CONTROL, 0, h->file());
    if (!irp) return nullptr;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = inLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outLength;
    stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
    irp->UserBuffer = output;
    irp->RequestorMode = UserMode;
    return irp;
}

NTSTATUS propertyRequest(HandleObject* h, const BYTE* in, ULONG inLength, BYTE* out, ULONG outLength,
                         ULONG_PTR* information) {
    *information = 0;
    if (!in || inLength < sizeof(KSPROPERTY)) return STATUS_BUFFER_TOO_SMALL;
    if (outLength && !out) return STATUS_INVALID_PARAMETER;
    // The kernel side works on copies (8-byte aligned) of both buffers.
    std::vector<LONGLONG> inCopy((inLength + 7) / 8), outCopy((outLength + 7) / 8 + 1);
    // An input of 25 bytes takes four LONGLONGs, 32 bytes. The output copy has one element more
    // than rounding needs, so it is not empty even for length 0.
    auto* inBytes = reinterpret_cast<BYTE*>(inCopy.data());
    auto* outBytes = reinterpret_cast<BYTE*>(outCopy.data());
    std::memcpy(inBytes, in, inLength);
    // The output buffer is copied in as well, because a set request carries its value there, as
    // KsSetPinState does.
    if (outLength) std::memcpy(outBytes, out, outLength);
    KSPROPERTY request;
    // The set is read from the copy, the same bytes the handler gets, so a caller changing its
    // buffer meanwhile cannot make the table choice and the dispatch disagree.
    std::memcpy(&request, inBytes, sizeof(request));
    const KSAUTOMATION_TABLE* table = h->driverTable();
    // The framework answers connection properties on pins and pin properties on filters. Other
    // sets go to the driver's automation table, including the pin set when it is sent to a pin
    // handle.
    if (h->pin ? request.Set == KSPROPSETID_Connection : request.Set == KSPROPSETID_Pin) {
        table = h->pin ? pinFrameworkTable() : filterFrameworkTable();
    }
    PIRP irp =
        makeControlIrp(h, IOCTL_KS_PROPERTY, inLength, inBytes, outLength, outLength ? outBytes : nullptr);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = dispatchProperty(table, irp, inBytes, inLength, outLength ? outBytes : nullptr,
                                       outLength, information);
    IoFreeIrp(irp);
    // On failure the caller's buffer stays untouched but *information is kept. A size query
    // depends on this: with outLength 0 the status is STATUS_BUFFER_OVERFLOW, which is not a
    // success, and the count holds the size needed.
    if (NT_SUCCESS(status)) {
        if (outLength) std::memcpy(out, outBytes, outLength);
        if (*information > outLength) *information = outLength;
    }
    return status;
}

NTSTATUS enableEvent(HandleObject* h, const BYTE* in, ULONG inLength, BYTE* out, ULONG outLength) {
    if (!in || inLength < sizeof(KSEVENT)) return STATUS_BUFFER_TOO_SMALL;
    KSEVENT request;
    std::memcpy(&request, in, sizeof(request));
    ULONG need = sizeof(KSEVENTDATA);
    // The button's set is the platform's own on every filter; the others are the driver's.
    const bool stillButton = h->filter && request.Set == KSEVENTSETID_StillButton;
    if (stillButton) {
        if (request.Id < kStillButtonFirstId || request.Id > kStillButtonLastId) return STATUS_NOT_FOUND;
    } else {
        const KSEVENT_ITEM* item = nullptr;
        NTSTATUS status = findEvent(h->driverTable(), request, &item);
        if (!NT_SUCCESS(status)) return status;
        // A driver's event item may ask for more data than the plain KSEVENTDATA, but never lowers
        // the minimum.
        if (item->DataInput > need) need = item->DataInput;
    }
    // A support query is answered before the buffer checks, so it needs no event data.
    if (request.Flags == KSEVENT_TYPE_BASICSUPPORT) return STATUS_SUCCESS;
    if (request.Flags != KSEVENT_TYPE_ENABLE) return STATUS_INVALID_PARAMETER;
    if (!out || outLength < need) return STATUS_BUFFER_TOO_SMALL;
    KSEVENTDATA data;
    std::memcpy(&data, out, sizeof(data));
    if (data.NotificationType != KSEVENTF_EVENT_HANDLE) return STATUS_INVALID_PARAMETER;
    PVOID object = nullptr;
    // The reference is taken on the event object and kept in the entry, so the program may close
    // its own handle while the event is enabled.
    NTSTATUS status = ObReferenceObjectByHandle(data.EventHandle.Event, EVENT_MODIFY_STATE,
                                                *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    std::lock_guard<std::mutex> guard(h->eventsLock);
    // The address of the caller's data is kept as an identity and is only compared later, not read
    // through. Enabling twice with one address makes two entries, and each disable removes one.
    h->events.push_back({out, static_cast<PKEVENT>(object), stillButton});
    return STATUS_SUCCESS;
}

NTSTATUS disableEvent(HandleObject* h, const BYTE* in, ULONG inLength) {
    std::vector<PKEVENT> released;
    {
        std::lock_guard<std::mutex> guard(h->eventsLock);
        // Zero length drops every event of the handle, still-button ones included, and succeeds
        // even when there are none.
        if (inLength == 0) {
            for (const EnabledEvent& e : h->events) released.push_back(e.event);
            h->events.clear();
        } else {
            if (!in || inLength < sizeof(KSEVENTDATA)) return STATUS_BUFFER_TOO_SMALL;
            for (auto it = h->events.begin(); it != h->events.end(); ++it) {
                // Matching is by address, not content, so the caller must pass the very structure
                // it enabled with.
                if (it->clientData == in) {
                    released.push_back(it->event);
                    h->events.erase(it);
                    break;
                }
            }
            if (released.empty()) return STATUS_NOT_FOUND;
        }
    }
    // The references are dropped after the lock is released, since dropping the last one may
    // destroy the event.
    for (PKEVENT e : released) ObDereferenceObject(e);
    return STATUS_SUCCESS;
}

// Runs on the caller's thread for synchronous requests and on the handle's queue for overlapped
// ones, so both can be active at once; the event list therefore has its own lock.
NTSTATUS controlRequest(HandleObject* h, ULONG code, const BYTE* in, ULONG inLength, BYTE* out,
                        ULONG outLength, ULONG_PTR* information) {
    *information = 0;
    switch (code) {
        case IOCTL_KS_PROPERTY:
            return propertyRequest(h, in, inLength, out, outLength, information);
        case IOCTL_KS_ENABLE_EVENT:
            return enableEvent(h, in, inLength, out, outLength);
        case IOCTL_KS_DISABLE_EVENT:
            return disableEvent(h, in, inLength);
        default:
            return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// "\\?\ks#dev<N>#{category}#<reference string>"
std::string filterPath(ULONG device, const GUID& category, const std::u16string& ref) {
    // Must stay in step with parsePath, which expects the formatted GUID to be exactly 38
    // characters long.
    return "\\\\?\\ks#dev" + std::to_string(device) + "#" + platform::base::formatGuid(category) + "#" +
           platform::base::toUtf8(ref);
}

// The outputs are written only when the whole path is well formed, so a false return leaves them
// as they were.
bool parsePath(const std::string& path, ULONG* device, GUID* category, std::u16string* ref) {
    const std::string prefix = "\\\\?\\ks#dev";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    size_t hash = path.find('#', at);
    // At least one and at most nine digits: 999999999 still fits a 32-bit ULONG, so the sum below
    // cannot overflow.
    if (hash == std::string::npos || hash == at || hash - at > 9) return false;
    ULONG n = 0;
    for (size_t i = at; i < hash; ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        n = n * 10 + static_cast<ULONG>(path[i] - '0');
    }
    // For "\\?\ks#dev0#" the second '#' is at 11, the GUID fills 12 to 49 and the closing '#' must
    // be at 50. The shortest path is thus 51 characters, with an empty reference string.
    if (path.size() < hash + 1 + 38 + 1 || path[hash + 1 + 38] != '#') return false;
    auto guid = platform::base::parseGuid(std::string_view(path).substr(hash + 1, 38));
    if (!guid) return false;
    *device = n;
    *category = *guid;
    *ref = platform::base::toUtf16(std::string_view(path).substr(hash + 1 + 38 + 1));
    return true;
}

bool hasCategory(const KSFILTER_DESCRIPTOR* d, const GUID& category) {
    for (ULONG i = 0; d->Categories && i < d->CategoriesCount; ++i) {
        if (d->Categories[i] == category) return true;
    }
    return false;
}

std::atomic<KsBackend> gBackend{KsBackend::Automatic};

bool useDeviceHost() {
    switch (gBackend.load()) {
        case KsBackend::InProcess:
            return false;
        case KsBackend::DeviceHost:
            return true;
        default:
            // Decided anew on each call: a driver published in this process wins, and the device
            // host is asked for only when there is none.
            return publishedFactories().empty() && remote::available();
    }
}

// The in-process filter of a path.
NTSTATUS openLocalFilter(const std::string& path, std::shared_ptr<platform::win32::UserDevice>* device) {
    ULONG number;
    GUID category;
    std::u16string ref;
    if (!parsePath(path, &number, &category, &ref)) return STATUS_OBJECT_NAME_INVALID;
    FilterRecord* record = nullptr;
    NTSTATUS status = openFilter(number, ref, &record);
    if (!NT_SUCCESS(status)) return status;
    // The device number and reference string alone find the filter, so a path with a category it
    // does not list has to be refused here, giving back the reference just opened.
    if (!hasCategory(record->Descriptor, category)) {
        releaseFilter(record);
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    auto object = std::make_shared<HandleObject>();
    // From here the HandleObject owns the filter reference and releases it in its destructor.
    object->filter = record;
    addFilter(object);
    *device = std::move(object);
    return STATUS_SUCCESS;
}

// The filter of a path, in the backend chosen now.
NTSTATUS openFilterDevice(const std::string& path, std::shared_ptr<platform::win32::UserDevice>* device) {
    device->reset();
    if (useDeviceHost()) return remote::openFilter(path, device);
    return openLocalFilter(path, device);
}

// CreateFileW on "\\?\ks#...".
const bool gNamespaceRegistered = [] {
    platform::win32::registerDeviceNamespace(
        u"\\\\?\\ks#",
        [](std::u16string_view path, DWORD, std::shared_ptr<platform::win32::UserDevice>* device) {
            const NTSTATUS status = openFilterDevice(platform::base::toUtf8(path), device);
            // A malformed path gets its win32 error directly; other failures go through the
            // general status translation.
            if (status == STATUS_OBJECT_NAME_INVALID) return platform::win32::ERROR_INVALID_NAME;
            return NT_SUCCESS(status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
        });
    return true;
}();

}  // namespace

void KsSetBackend(KsBackend backend) {
    // Takes effect for later opens and enumerations. Handles already open keep the backend they
    // were opened in.
    gBackend = backend;
}
KsBackend KsGetBackend() {
    return gBackend;
}
std::string KsDeviceHostSocketPath() {
    return wire::socketPath();
}

NTSTATUS KsSynchronousDeviceControl(HANDLE handle, ULONG ioControl, PVOID inBuffer, ULONG inLength,
                                    PVOID outBuffer, ULONG outLength, ULONG* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    // The shared pointer keeps the device alive for the length of the request, even if another
    // thread closes the handle meanwhile.
    auto device = platform::win32::userDeviceOf(handle);
    if (!device) return STATUS_INVALID_HANDLE;
    ULONG_PTR information = 0;
    NTSTATUS status = device->request({ioControl, inBuffer, inLength, outBuffer, outLength}, &information);
    // Set on failure too, because a size query returns the needed size along with an error status.
    if (bytesReturned) *bytesReturned = static_cast<ULONG>(information);
    return status;
}

int KsRaiseStillButton(::KSDEVICE* device) {
    std::vector<std::shared_ptr<HandleObject>> filters;
    {
        std::lock_guard<std::mutex> guard(gFiltersLock);
        for (const auto& weak : gFilters) {
            auto object = weak.lock();
            // The filter pointer can be used unchecked, since openLocalFilter sets it before
            // listing the object.
            if (object && static_cast<PKSDEVICE>(object->filter->device) == device) filters.push_back(object);
        }
    }
    int raised = 0;
    // Events are signalled from strong references after the list lock is dropped, so opening
    // filters is not held up. The result counts events, not filters: two enabled on one filter
    // give 2.
    for (const auto& object : filters) {
        std::lock_guard<std::mutex> guard(object->eventsLock);
        for (const EnabledEvent& e : object->events) {
            if (!e.stillButton) continue;
            KeSetEvent(e.event, 0, FALSE);
            ++raised;
        }
    }
    return raised;
}

std::vector<KsFilterInfo> KsEnumerateFilters(const GUID& category) {
    if (useDeviceHost()) return remote::enumerateFilters(category);
    std::vector<KsFilterInfo> out;
    for (const FilterEntryInfo& f : publishedFactories()) {
        // The path carries the category asked for, so a filter listed under two categories has two
        // different paths, and both open it.
        if (hasCategory(f.descriptor, category))
            out.push_back({filterPath(f.device, category, f.refString), f.friendlyName});
    }
    return out;
}

NTSTATUS KsFindFilter(const GUID& category, std::u16string_view friendlyName, std::string* path) {
    for (const KsFilterInfo& f : KsEnumerateFilters(category)) {
        // Names are compared without regard to case. Of several filters with the same name the
        // first one enumerated is taken, and *path is left alone when none matches.
        if (platform::base::equalsNoCase(f.friendlyName, friendlyName)) {
            *path = f.path;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS KsOpenFilter(const std::string& path, HANDLE* filter) {
    *filter = nullptr;
    std::shared_ptr<platform::win32::UserDevice> device;
    NTSTATUS status = openFilterDevice(path, &device);
    if (!NT_SUCCESS(status)) return status;
    *filter = platform::win32::insertUserDevice(std::move(device));
    return *filter ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS KsCreatePin(HANDLE filter, const KSPIN_CONNECT* connect, ACCESS_MASK /*desiredAccess*/,
                     HANDLE* pin) {
    *pin = nullptr;
    const bool remoteFilter = remote::owns(filter);
    auto h = localObject(filter);
    // A pin handle is refused here too, as its object has no filter.
    if (!remoteFilter && (!h || !h->filter)) return STATUS_INVALID_HANDLE;
    if (!connect) return STATUS_INVALID_PARAMETER;
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
    // The format must follow the connect structure directly in memory. A FormatSize of 0xFFFFFFF0
    // would make this sum wrap to a small number, which the comparison below catches because the
    // result is less than FormatSize.
    ULONG length = sizeof(KSPIN_CONNECT) + format->FormatSize;
    if (format->FormatSize < sizeof(KSDATAFORMAT) || length < format->FormatSize)
        return STATUS_INVALID_PARAMETER;
    std::shared_ptr<platform::win32::UserDevice> device;
    // The pin is created where its filter lives, whatever backend is selected now.
    if (remoteFilter) {
        NTSTATUS status = remote::createPin(filter, reinterpret_cast<const BYTE*>(connect), length, &device);
        if (!NT_SUCCESS(status)) return status;
    } else {
        PinRecord* record = nullptr;
        NTSTATUS status =
            PinRecord::create(h->filter, reinterpret_cast<const BYTE*>(connect), length, &record);
        if (!NT_SUCCESS(status)) return status;
        auto object = std::make_shared<HandleObject>();
        object->pin = record;
        device = std::move(object);
    }
    *pin = platform::win32::insertUserDevice(std::move(device));
    return STATUS_SUCCESS;
}

NTSTATUS KsCreatePin(HANDLE filter, ULONG pinId, const std::vector<BYTE>& format, ACCESS_MASK desiredAccess,
                     HANDLE* pin) {
    *pin = nullptr;
    // The size inside the format must equal the vector's, since the other overload goes by that
    // field alone to decide how much to read.
    if (format.size() < sizeof(KSDATAFORMAT) ||
        reinterpret_cast<const KSDATAFORMAT*>(format.data())->FormatSize != format.size()) {
        return STATUS_INVALID_PARAMETER;
    }
    // LONGLONG storage gives the structure 8-byte alignment, and the zero fill covers the fields
    // not set below.
    std::vector<LONGLONG> request((sizeof(KSPIN_CONNECT) + format.size() + 7) / 8, 0);
    auto* connect = reinterpret_cast<KSPIN_CONNECT*>(request.data());
    connect->PinId = pinId;
    connect->Priority = {1, 1};
    std::memcpy(connect + 1, format.data(), format.size());
    return KsCreatePin(filter, connect, desiredAccess, pin);
}

namespace {

NTSTATUS pinProperty(HANDLE filter, ULONG id, ULONG pinId, void* out, ULONG outLength, ULONG* returned) {
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = id;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = pinId;
    return KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), out, outLength,
                                      returned);
}

NTSTATUS connectionProperty(HANDLE pin, ULONG id, ULONG flags, void* data, ULONG length, ULONG* returned) {
    KSPROPERTY request{};
    request.Set = KSPROPSETID_Connection;
    request.Id = id;
    request.Flags = flags;
    return KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), data, length,
                                      returned);
}

// A variable-size answer: size query, then the request.
template <typename Request>
NTSTATUS sizedAnswer(Request request, std::vector<BYTE>* out) {
    ULONG needed = 0;
    NTSTATUS status = request(nullptr, 0, &needed);
    // The query without a buffer is expected to end in STATUS_BUFFER_OVERFLOW. A success at this
    // point brought no size to work with and is turned into a failure; real errors pass through.
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    out->assign(needed, 0);
    ULONG returned = 0;
    status = request(out->data(), needed, &returned);
    // The second answer may be shorter than announced, so the vector is cut to what was returned.
    // After a failure its contents mean nothing.
    if (NT_SUCCESS(status)) out->resize(returned);
    return status;
}

}  // namespace

NTSTATUS KsGetPinTypeCount(HANDLE filter, ULONG* count) {
    KSPROPERTY request{};
    request.Set = KSPROPSETID_Pin;
    request.Id = KSPROPERTY_PIN_CTYPES;
    request.Flags = KSPROPERTY_TYPE_GET;
    return KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), count,
                                      sizeof(*count), nullptr);
}

NTSTATUS KsGetPinInstances(HANDLE filter, ULONG pinId, KSPIN_CINSTANCES* instances) {
    return pinProperty(filter, KSPROPERTY_PIN_CINSTANCES, pinId, instances, sizeof(*instances), nullptr);
}

NTSTATUS KsGetPinNecessaryInstances(HANDLE filter, ULONG pinId, ULONG* count) {
    return pinProperty(filter, KSPROPERTY_PIN_NECESSARYINSTANCES, pinId, count, sizeof(*count), nullptr);
}

NTSTATUS KsGetPinDataRanges(HANDLE filter, ULONG pinId, std::vector<BYTE>* ranges) {
    return sizedAnswer(
        [&](void* out, ULONG length, ULONG* returned) {
            return pinProperty(filter, KSPROPERTY_PIN_DATARANGES, pinId, out, length, returned);
        },
        ranges);
}

std::vector<KS_DATARANGE_VIDEO> KsVideoDataRanges(const std::vector<BYTE>& ranges) {
    std::vector<KS_DATARANGE_VIDEO> out;
    KSMULTIPLE_ITEM list{};
    if (ranges.size() < sizeof(list)) return out;
    std::memcpy(&list, ranges.data(), sizeof(list));
    size_t at = sizeof(list);
    // The position is compared with the size before subtracting, because rounding can carry it
    // past the end. With 73 bytes and a 65-byte range at 8, the next position is 80, and 73 - 80
    // would wrap to a huge value.
    for (ULONG i = 0; i < list.Count && at <= ranges.size() && ranges.size() - at >= sizeof(KSDATARANGE);
         ++i) {
        KSDATARANGE head;
        std::memcpy(&head, ranges.data() + at, sizeof(head));
        // A size below the header's would advance too little, or not at all for 0, and one beyond
        // the remaining bytes would read outside the vector; both end the walk with the ranges
        // found so far.
        if (head.FormatSize < sizeof(KSDATARANGE) || head.FormatSize > ranges.size() - at) break;
        if (head.FormatSize >= sizeof(KS_DATARANGE_VIDEO)) {
            KS_DATARANGE_VIDEO video;
            std::memcpy(&video, ranges.data() + at, sizeof(video));
            out.push_back(video);
        }
        // Ranges start on 8-byte boundaries, so a 65-byte one takes up 72.
        at += (static_cast<size_t>(head.FormatSize) + 7) & ~size_t{7};
    }
    return out;
}

NTSTATUS KsIntersectDataRange(HANDLE filter, ULONG pinId, const KSDATARANGE* range,
                              std::vector<BYTE>* format) {
    if (!range || range->FormatSize < sizeof(KSDATARANGE)) return STATUS_INVALID_PARAMETER;
    ULONG rangeBytes = (range->FormatSize + 7u) & ~7u;
    // The request is one block: the pin property, the list header, then the range padded to 8
    // bytes. The parts are multiples of 8, so the division loses nothing.
    std::vector<LONGLONG> storage((sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + rangeBytes) / 8, 0);
    auto* bytes = reinterpret_cast<BYTE*>(storage.data());
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = pinId;
    // The list size counts its own header and the padding: a 64-byte range gives 72, with one
    // item.
    KSMULTIPLE_ITEM list{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + rangeBytes), 1};
    std::memcpy(bytes, &request, sizeof(request));
    std::memcpy(bytes + sizeof(request), &list, sizeof(list));
    std::memcpy(bytes + sizeof(request) + sizeof(list), range, range->FormatSize);
    auto inLength = static_cast<ULONG>(storage.size() * 8);
    return sizedAnswer(
        [&](void* out, ULONG length, ULONG* returned) {
            return KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, bytes, inLength, out, length,
                                              returned);
        },
        format);
}

NTSTATUS KsSetPinState(HANDLE pin, KSSTATE state) {
    ULONG value = state;
    return connectionProperty(pin, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &value, sizeof(value),
                              nullptr);
}

NTSTATUS KsGetPinState(HANDLE pin, KSSTATE* state) {
    ULONG value = 0;
    NTSTATUS status = connectionProperty(pin, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET, &value,
                                         sizeof(value), nullptr);
    // The caller's value is left alone on failure.
    if (NT_SUCCESS(status)) *state = static_cast<KSSTATE>(value);
    return status;
}

NTSTATUS KsSetPinDataFormat(HANDLE pin, const KSDATAFORMAT* format) {
    if (!format) return STATUS_INVALID_PARAMETER;
    // A set request sends its data in the output buffer, hence the cast, and FormatSize tells how
    // many bytes are sent.
    return connectionProperty(pin, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET,
                              const_cast<KSDATAFORMAT*>(format), format->FormatSize, nullptr);
}

NTSTATUS KsGetAllocatorFraming(HANDLE pin, std::vector<BYTE>* framing) {
    return sizedAnswer(
        [&](void* out, ULONG length, ULONG* returned) {
            return connectionProperty(pin, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, KSPROPERTY_TYPE_GET,
                                      out, length, returned);
        },
        framing);
}

NTSTATUS KsSetPinReferenceClock(HANDLE pin, bool enabled) {
    if (remote::owns(pin)) return remote::setReferenceClock(pin, enabled);
    auto h = localObject(pin);
    if (!h || !h->pin) return STATUS_INVALID_HANDLE;
    // The clock can be switched only while the pin is stopped. The state is read atomically
    // because other threads may be changing it.
    if (std::atomic_ref<KSSTATE>(h->pin->DeviceState).load() != KSSTATE_STOP)
        return STATUS_INVALID_DEVICE_STATE;
    h->pin->setClockEnabled(enabled);
    return STATUS_SUCCESS;
}

void KsInitVideoFrameHeader(KsVideoFrameHeader* header, void* data, ULONG size) {
    // Clearing first leaves DataUsed at 0, so a value there later comes from a completed read.
    std::memset(header, 0, sizeof(*header));
    header->Header.Size = sizeof(KsVideoFrameHeader);
    header->Header.Data = data;
    // This is the capacity of the buffer, which stays the caller's and must outlive the read.
    header->Header.FrameExtent = size;
    header->FrameInfo.ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
}

}  // namespace platform::ks
