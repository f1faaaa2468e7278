// User-mode handles of filters and pins: device control, overlapped completion, filter discovery.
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
#include "platform/ks/overlapped_state.h"
#include "platform/ks/pin.h"

namespace platform::ks {

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

NTSTATUS unpackStatus(ULONG_PTR v) {
    return static_cast<NTSTATUS>(static_cast<ULONG>(v));
}

struct EnabledEvent {
    const BYTE* clientData;  // the KSEVENTDATA the client enabled with; identifies it at disable
    PKEVENT event;
    bool stillButton;  // set by the camera's button rather than by the driver
};

// Runs overlapped requests of one handle, in order, on a thread of its own.
class AsyncQueue {
  public:
    AsyncQueue() { KeInitializeEvent(&wake_, SynchronizationEvent, FALSE); }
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

struct HandleObject {
    FilterRecord* filter = nullptr;  // set for filter handles
    PinRecord* pin = nullptr;        // set for pin handles
    KEVENT anyCompletion;            // set at every overlapped completion
    std::mutex eventsLock;
    std::vector<EnabledEvent> events;
    std::unique_ptr<AsyncQueue> async;  // created with the handle, drained before it closes

    HandleObject() {
        KeInitializeEvent(&anyCompletion, SynchronizationEvent, FALSE);
        async = std::make_unique<AsyncQueue>();
    }
    ~HandleObject() {
        async.reset();
        for (const EnabledEvent& e : events) ObDereferenceObject(e.event);
        if (pin) pin->close();
        if (filter) releaseFilter(filter);
    }
    PFILE_OBJECT file() { return pin ? pin->file() : &filter->file; }
    const KSAUTOMATION_TABLE* driverTable() {
        return pin ? pin->Descriptor->AutomationTable : filter->Descriptor->AutomationTable;
    }
};

std::mutex gHandlesLock;
std::unordered_map<HANDLE, std::shared_ptr<HandleObject>> gHandles;

std::shared_ptr<HandleObject> lookup(HANDLE h) {
    std::lock_guard<std::mutex> guard(gHandlesLock);
    auto it = gHandles.find(h);
    return it == gHandles.end() ? nullptr : it->second;
}

HANDLE addHandle(std::shared_ptr<HandleObject> object) {
    HANDLE h = object.get();
    std::lock_guard<std::mutex> guard(gHandlesLock);
    gHandles.emplace(h, std::move(object));
    return h;
}

void finishOverlapped(HandleObject* h, OVERLAPPED* ov, PKEVENT event, NTSTATUS status,
                      ULONG_PTR information) {
    platform::ks::finishOverlapped(ov, event, &h->anyCompletion, status, information);
}

class ReadCompletion final : public IoCompletion {
  public:
    // Overlapped form: deletes itself when done.
    ReadCompletion(HandleObject* h, OVERLAPPED* ov, PKEVENT event) : handle_(h), ov_(ov), event_(event) {}
    // Synchronous form: the caller waits.
    ReadCompletion() { KeInitializeEvent(&done_, NotificationEvent, FALSE); }

    void complete(NTSTATUS status, ULONG_PTR information) override {
        if (ov_) {
            finishOverlapped(handle_, ov_, event_, status, information);
            delete this;
            return;
        }
        status_ = status;
        information_ = information;
        KeSetEvent(&done_, 0, FALSE);  // last touch: the waiter may return at once
    }
    NTSTATUS wait(ULONG_PTR* information) {
        KeWaitForSingleObject(&done_, Executive, UserMode, FALSE, nullptr);
        *information = information_;
        return status_;
    }

  private:
    HandleObject* handle_ = nullptr;
    OVERLAPPED* ov_ = nullptr;
    PKEVENT event_ = nullptr;
    KEVENT done_{};
    NTSTATUS status_ = STATUS_PENDING;
    ULONG_PTR information_ = 0;
};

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
    auto* inBytes = reinterpret_cast<BYTE*>(inCopy.data());
    auto* outBytes = reinterpret_cast<BYTE*>(outCopy.data());
    std::memcpy(inBytes, in, inLength);
    if (outLength) std::memcpy(outBytes, out, outLength);
    KSPROPERTY request;
    std::memcpy(&request, inBytes, sizeof(request));
    const KSAUTOMATION_TABLE* table = h->driverTable();
    if (h->pin ? request.Set == KSPROPSETID_Connection : request.Set == KSPROPSETID_Pin) {
        table = h->pin ? pinFrameworkTable() : filterFrameworkTable();
    }
    PIRP irp =
        makeControlIrp(h, IOCTL_KS_PROPERTY, inLength, inBytes, outLength, outLength ? outBytes : nullptr);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = dispatchProperty(table, irp, inBytes, inLength, outLength ? outBytes : nullptr,
                                       outLength, information);
    IoFreeIrp(irp);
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
        if (item->DataInput > need) need = item->DataInput;
    }
    if (request.Flags == KSEVENT_TYPE_BASICSUPPORT) return STATUS_SUCCESS;
    if (request.Flags != KSEVENT_TYPE_ENABLE) return STATUS_INVALID_PARAMETER;
    if (!out || outLength < need) return STATUS_BUFFER_TOO_SMALL;
    KSEVENTDATA data;
    std::memcpy(&data, out, sizeof(data));
    if (data.NotificationType != KSEVENTF_EVENT_HANDLE) return STATUS_INVALID_PARAMETER;
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(data.EventHandle.Event, EVENT_MODIFY_STATE,
                                                *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    std::lock_guard<std::mutex> guard(h->eventsLock);
    h->events.push_back({out, static_cast<PKEVENT>(object), stillButton});
    return STATUS_SUCCESS;
}

NTSTATUS disableEvent(HandleObject* h, const BYTE* in, ULONG inLength) {
    std::vector<PKEVENT> released;
    {
        std::lock_guard<std::mutex> guard(h->eventsLock);
        if (inLength == 0) {
            for (const EnabledEvent& e : h->events) released.push_back(e.event);
            h->events.clear();
        } else {
            if (!in || inLength < sizeof(KSEVENTDATA)) return STATUS_BUFFER_TOO_SMALL;
            for (auto it = h->events.begin(); it != h->events.end(); ++it) {
                if (it->clientData == in) {
                    released.push_back(it->event);
                    h->events.erase(it);
                    break;
                }
            }
            if (released.empty()) return STATUS_NOT_FOUND;
        }
    }
    for (PKEVENT e : released) ObDereferenceObject(e);
    return STATUS_SUCCESS;
}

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
    return "\\\\?\\ks#dev" + std::to_string(device) + "#" + platform::base::formatGuid(category) + "#" +
           platform::base::toUtf8(ref);
}

bool parsePath(const std::string& path, ULONG* device, GUID* category, std::u16string* ref) {
    const std::string prefix = "\\\\?\\ks#dev";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    size_t hash = path.find('#', at);
    if (hash == std::string::npos || hash == at || hash - at > 9) return false;
    ULONG n = 0;
    for (size_t i = at; i < hash; ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        n = n * 10 + static_cast<ULONG>(path[i] - '0');
    }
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
            return publishedFactories().empty() && remote::available();
    }
}

BOOL fail(NTSTATUS status) {
    tLastError = RtlNtStatusToDosError(status);
    return FALSE;
}

}  // namespace

void KsSetBackend(KsBackend backend) {
    gBackend = backend;
}
KsBackend KsGetBackend() {
    return gBackend;
}
std::string KsDeviceHostSocketPath() {
    return wire::socketPath();
}

DWORD RtlNtStatusToDosError(NTSTATUS status) {
    struct Map {
        NTSTATUS status;
        DWORD error;
    };
    static constexpr Map kMap[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
        {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
        {STATUS_DEVICE_NOT_READY, ERROR_NOT_READY},
        {STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT},
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
        {STATUS_DEVICE_REMOVED, ERROR_DEVICE_REMOVED},
        {STATUS_NO_MATCH, ERROR_NO_MATCH},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
    };
    for (const Map& m : kMap) {
        if (m.status == status) return m.error;
    }
    return ERROR_GEN_FAILURE;
}

DWORD GetLastError() {
    return tLastError;
}
void SetLastError(DWORD error) {
    tLastError = error;
}

NTSTATUS KsSynchronousDeviceControl(HANDLE handle, ULONG ioControl, PVOID inBuffer, ULONG inLength,
                                    PVOID outBuffer, ULONG outLength, ULONG* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    if (remote::owns(handle))
        return remote::control(handle, ioControl, inBuffer, inLength, outBuffer, outLength, bytesReturned);
    auto h = lookup(handle);
    if (!h) return STATUS_INVALID_HANDLE;
    ULONG_PTR information = 0;
    NTSTATUS status;
    if (ioControl == IOCTL_KS_READ_STREAM) {
        if (!h->pin) return STATUS_INVALID_DEVICE_REQUEST;
        ReadCompletion completion;
        status = h->pin->queueFrame(static_cast<BYTE*>(outBuffer), outLength, &completion);
        if (status == STATUS_PENDING) status = completion.wait(&information);
    } else {
        status = controlRequest(h.get(), ioControl, static_cast<const BYTE*>(inBuffer), inLength,
                                static_cast<BYTE*>(outBuffer), outLength, &information);
    }
    if (bytesReturned) *bytesReturned = static_cast<ULONG>(information);
    return status;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, PVOID inBuffer, DWORD inBufferSize, PVOID outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, OVERLAPPED* overlapped) {
    if (!overlapped) {
        ULONG returned = 0;
        NTSTATUS status = KsSynchronousDeviceControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                                     outBufferSize, &returned);
        if (bytesReturned) *bytesReturned = returned;
        if (!NT_SUCCESS(status)) return fail(status);
        tLastError = ERROR_SUCCESS;
        return TRUE;
    }
    if (bytesReturned) *bytesReturned = 0;
    if (remote::owns(device)) {
        NTSTATUS status = remote::controlOverlapped(device, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                                    outBufferSize, overlapped);
        if (status != STATUS_PENDING) return fail(status);
        tLastError = ERROR_IO_PENDING;
        return FALSE;
    }
    auto h = lookup(device);
    if (!h) return fail(STATUS_INVALID_HANDLE);
    PKEVENT event = nullptr;
    NTSTATUS status = startOverlapped(overlapped, &event);
    if (!NT_SUCCESS(status)) return fail(status);
    HandleObject* object = h.get();
    if (ioControlCode == IOCTL_KS_READ_STREAM) {
        if (!object->pin) {
            finishOverlapped(object, overlapped, event, STATUS_INVALID_DEVICE_REQUEST, 0);
            return fail(STATUS_INVALID_DEVICE_REQUEST);
        }
        auto* completion = new ReadCompletion(object, overlapped, event);
        status = object->pin->queueFrame(static_cast<BYTE*>(outBuffer), outBufferSize, completion);
        if (status != STATUS_PENDING) {
            delete completion;
            finishOverlapped(object, overlapped, event, status, 0);
            return fail(status);
        }
    } else {
        auto* in = static_cast<const BYTE*>(inBuffer);
        auto* out = static_cast<BYTE*>(outBuffer);
        object->async->post([object, overlapped, event, ioControlCode, in, inBufferSize, out, outBufferSize] {
            ULONG_PTR information = 0;
            NTSTATUS result =
                controlRequest(object, ioControlCode, in, inBufferSize, out, outBufferSize, &information);
            finishOverlapped(object, overlapped, event, result, information);
        });
    }
    tLastError = ERROR_IO_PENDING;
    return FALSE;
}

BOOL GetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) {
    if (!overlapped) return fail(STATUS_INVALID_PARAMETER);
    auto h = lookup(device);
    NTSTATUS status = unpackStatus(std::atomic_ref<ULONG_PTR>(overlapped->Internal).load());
    while (status == STATUS_PENDING) {
        if (!wait) {
            tLastError = ERROR_IO_INCOMPLETE;
            return FALSE;
        }
        PKEVENT event = overlapped->hEvent ? platform::kernel::eventFromHandle(overlapped->hEvent) : nullptr;
        if (event) {
            KeWaitForSingleObject(event, UserRequest, UserMode, FALSE, nullptr);
        } else if (h) {
            KeWaitForSingleObject(&h->anyCompletion, UserRequest, UserMode, FALSE, nullptr);
        } else if (!remote::waitAnyCompletion(device)) {
            return fail(STATUS_INVALID_HANDLE);
        }
        status = unpackStatus(std::atomic_ref<ULONG_PTR>(overlapped->Internal).load());
    }
    if (bytesTransferred)
        *bytesTransferred = static_cast<DWORD>(std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).load());
    if (!NT_SUCCESS(status)) return fail(status);
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard<std::mutex> guard(gHandlesLock);
        auto it = gHandles.find(handle);
        if (it != gHandles.end()) {
            object = std::move(it->second);
            gHandles.erase(it);
        }
    }
    if (!object) {
        if (remote::close(handle)) return TRUE;
        if (platform::kernel::closeHandle(handle)) return TRUE;
        return fail(STATUS_INVALID_HANDLE);
    }
    // Stopping cancels the reads that the driver holds no clone of, so blocked callers return.
    if (object->pin) object->pin->setState(KSSTATE_STOP);
    object.reset();
    return TRUE;
}

int KsRaiseStillButton(::KSDEVICE* device) {
    std::vector<std::shared_ptr<HandleObject>> filters;
    {
        std::lock_guard<std::mutex> guard(gHandlesLock);
        for (const auto& [handle, object] : gHandles) {
            if (object->filter && static_cast<PKSDEVICE>(object->filter->device) == device)
                filters.push_back(object);
        }
    }
    int raised = 0;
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
        if (hasCategory(f.descriptor, category))
            out.push_back({filterPath(f.device, category, f.refString), f.friendlyName});
    }
    return out;
}

NTSTATUS KsFindFilter(const GUID& category, std::u16string_view friendlyName, std::string* path) {
    for (const KsFilterInfo& f : KsEnumerateFilters(category)) {
        if (platform::base::equalsNoCase(f.friendlyName, friendlyName)) {
            *path = f.path;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS KsOpenFilter(const std::string& path, HANDLE* filter) {
    *filter = nullptr;
    if (useDeviceHost()) return remote::openFilter(path, filter);
    ULONG device;
    GUID category;
    std::u16string ref;
    if (!parsePath(path, &device, &category, &ref)) return STATUS_OBJECT_NAME_INVALID;
    FilterRecord* record = nullptr;
    NTSTATUS status = openFilter(device, ref, &record);
    if (!NT_SUCCESS(status)) return status;
    if (!hasCategory(record->Descriptor, category)) {
        releaseFilter(record);
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    auto object = std::make_shared<HandleObject>();
    object->filter = record;
    *filter = addHandle(std::move(object));
    return STATUS_SUCCESS;
}

NTSTATUS KsCreatePin(HANDLE filter, const KSPIN_CONNECT* connect, ACCESS_MASK /*desiredAccess*/,
                     HANDLE* pin) {
    *pin = nullptr;
    const bool remoteFilter = remote::owns(filter);
    auto h = lookup(filter);
    if (!remoteFilter && (!h || !h->filter)) return STATUS_INVALID_HANDLE;
    if (!connect) return STATUS_INVALID_PARAMETER;
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
    ULONG length = sizeof(KSPIN_CONNECT) + format->FormatSize;
    if (format->FormatSize < sizeof(KSDATAFORMAT) || length < format->FormatSize)
        return STATUS_INVALID_PARAMETER;
    if (remoteFilter) return remote::createPin(filter, reinterpret_cast<const BYTE*>(connect), length, pin);
    PinRecord* record = nullptr;
    NTSTATUS status = PinRecord::create(h->filter, reinterpret_cast<const BYTE*>(connect), length, &record);
    if (!NT_SUCCESS(status)) return status;
    auto object = std::make_shared<HandleObject>();
    object->pin = record;
    *pin = addHandle(std::move(object));
    return STATUS_SUCCESS;
}

NTSTATUS KsCreatePin(HANDLE filter, ULONG pinId, const std::vector<BYTE>& format, ACCESS_MASK desiredAccess,
                     HANDLE* pin) {
    *pin = nullptr;
    if (format.size() < sizeof(KSDATAFORMAT) ||
        reinterpret_cast<const KSDATAFORMAT*>(format.data())->FormatSize != format.size()) {
        return STATUS_INVALID_PARAMETER;
    }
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
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    out->assign(needed, 0);
    ULONG returned = 0;
    status = request(out->data(), needed, &returned);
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
    for (ULONG i = 0; i < list.Count && at <= ranges.size() && ranges.size() - at >= sizeof(KSDATARANGE);
         ++i) {
        KSDATARANGE head;
        std::memcpy(&head, ranges.data() + at, sizeof(head));
        if (head.FormatSize < sizeof(KSDATARANGE) || head.FormatSize > ranges.size() - at) break;
        if (head.FormatSize >= sizeof(KS_DATARANGE_VIDEO)) {
            KS_DATARANGE_VIDEO video;
            std::memcpy(&video, ranges.data() + at, sizeof(video));
            out.push_back(video);
        }
        at += (static_cast<size_t>(head.FormatSize) + 7) & ~size_t{7};
    }
    return out;
}

NTSTATUS KsIntersectDataRange(HANDLE filter, ULONG pinId, const KSDATARANGE* range,
                              std::vector<BYTE>* format) {
    if (!range || range->FormatSize < sizeof(KSDATARANGE)) return STATUS_INVALID_PARAMETER;
    ULONG rangeBytes = (range->FormatSize + 7u) & ~7u;
    std::vector<LONGLONG> storage((sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + rangeBytes) / 8, 0);
    auto* bytes = reinterpret_cast<BYTE*>(storage.data());
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = pinId;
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
    if (NT_SUCCESS(status)) *state = static_cast<KSSTATE>(value);
    return status;
}

NTSTATUS KsSetPinDataFormat(HANDLE pin, const KSDATAFORMAT* format) {
    if (!format) return STATUS_INVALID_PARAMETER;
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
    auto h = lookup(pin);
    if (!h || !h->pin) return STATUS_INVALID_HANDLE;
    if (std::atomic_ref<KSSTATE>(h->pin->DeviceState).load() != KSSTATE_STOP)
        return STATUS_INVALID_DEVICE_STATE;
    h->pin->setClockEnabled(enabled);
    return STATUS_SUCCESS;
}

void KsInitVideoFrameHeader(KsVideoFrameHeader* header, void* data, ULONG size) {
    std::memset(header, 0, sizeof(*header));
    header->Header.Size = sizeof(KsVideoFrameHeader);
    header->Header.Data = data;
    header->Header.FrameExtent = size;
    header->FrameInfo.ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
}

}  // namespace platform::ks
