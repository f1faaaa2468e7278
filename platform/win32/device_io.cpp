// Named user-mode devices, their handles, and overlapped requests on them.
#include "platform/win32/device_io.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/kernel/object.h"
#include "platform/kernel/sync.h"
#include "platform/win32/error.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"

namespace platform::win32 {

namespace detail {

// The handle's own completion event: set at every overlapped completion on it (auto-reset).
struct CompletionSignal {
    KEVENT event;
    CompletionSignal() { KeInitializeEvent(&event, SynchronizationEvent, FALSE); }
};

}  // namespace detail

namespace {

// Folds ASCII letters only ('A' 65 becomes 'a' 97); other characters must match exactly.
std::u16string fold(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return r;
}

// The mutex guards both containers. Device names are stored folded and without the leading "\\.\",
// namespace prefixes folded and whole.
struct Registry {
    std::mutex m;
    std::map<std::u16string, std::shared_ptr<UserDevice>> devices;
    std::vector<std::pair<std::u16string, DeviceOpener>> namespaces;  // folded prefix, opener
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// What a device handle refers to. The signal is shared, not owned outright, so a request still
// running can set it after the handle has closed.
class DeviceObject : public detail::Object {
  public:
    explicit DeviceObject(std::shared_ptr<UserDevice> d)
        : device(std::move(d)), signal(std::make_shared<detail::CompletionSignal>()) {}
    std::shared_ptr<UserDevice> device;
    std::shared_ptr<detail::CompletionSignal> signal;
};

constexpr std::u16string_view kPrefix = u"\\\\.\\";

// The opener of a path under a registered prefix.
DeviceOpener openerOf(std::u16string_view path) {
    const std::u16string folded = fold(path);
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.m);
    for (const auto& [prefix, opener] : r.namespaces) {
        // The path must be longer than the prefix, so the bare prefix opens nothing. The first
        // match in registration order wins, which matters when one prefix begins with another.
        if (folded.size() > prefix.size() && folded.compare(0, prefix.size(), prefix) == 0) return opener;
    }
    return nullptr;
}

// Undoes the widening done when a status is stored: 0x80000005 sits in Internal as
// 0x0000000080000005 on 64-bit, and going through ULONG restores the negative NTSTATUS.
NTSTATUS unpack(ULONG_PTR v) {
    return static_cast<NTSTATUS>(static_cast<ULONG>(v));
}

// The top two bits of an NTSTATUS are its severity. 0x80000005 shifted by 30 gives 2, a warning;
// 0xC0000010 gives 3, an error.
bool isWarning(NTSTATUS status) {
    return (static_cast<ULONG>(status) >> 30) == 2;
}

// The bytes a caller is told: the request's for success (within the output), the size needed for a
// size answer, nothing for an error.
DWORD bytesOf(NTSTATUS status, ULONG_PTR information, DWORD outLength) {
    // With a 256-byte output, an information value of 300 is reported as 256 on success, but as
    // 300 with a warning, since there it is the size needed.
    if (NT_SUCCESS(status)) return static_cast<DWORD>(std::min<ULONG_PTR>(information, outLength));
    if (isWarning(status)) return static_cast<DWORD>(information);
    return 0;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

OverlappedCompletion::OverlappedCompletion(OverlappedCompletion&& o) noexcept
    : overlapped_(o.overlapped_), event_(o.event_), any_(std::move(o.any_)) {
    // The source must be emptied, or its destructor would complete the moved request with
    // STATUS_CANCELLED.
    o.overlapped_ = nullptr;
    o.event_ = nullptr;
}

OverlappedCompletion& OverlappedCompletion::operator=(OverlappedCompletion&& o) noexcept {
    if (this != &o) {
        // A request still held here is about to be overwritten, so it is ended first; otherwise
        // its caller would wait forever.
        if (overlapped_) complete(STATUS_CANCELLED, 0);
        overlapped_ = o.overlapped_;
        event_ = o.event_;
        any_ = std::move(o.any_);
        o.overlapped_ = nullptr;
        o.event_ = nullptr;
    }
    return *this;
}

OverlappedCompletion::~OverlappedCompletion() {
    if (overlapped_) complete(STATUS_CANCELLED, 0);
}

// The members are moved to locals and cleared first, so a second call, or the destructor after
// this one, finds nothing to do.
void OverlappedCompletion::complete(NTSTATUS status, ULONG_PTR information) {
    OVERLAPPED* ov = overlapped_;
    if (!ov) return;
    overlapped_ = nullptr;
    PVOID event = event_;
    event_ = nullptr;
    auto any = std::move(any_);
    // The length goes in before the status, because waiters watch Internal: once it is no longer
    // STATUS_PENDING they read InternalHigh.
    std::atomic_ref<ULONG_PTR>(ov->InternalHigh).store(information);
    std::atomic_ref<ULONG_PTR>(ov->Internal).store(static_cast<ULONG_PTR>(static_cast<ULONG>(status)));
    // The caller may reuse or free the OVERLAPPED from here on.
    if (event) {
        // Uses only the reference taken when the request started, never the OVERLAPPED, and then
        // gives that reference back.
        KeSetEvent(static_cast<PKEVENT>(event), 0, FALSE);
        ObDereferenceObject(event);
    }
    if (any) KeSetEvent(&any->event, 0, FALSE);
}

NTSTATUS UserDevice::start(const DeviceRequest& r, OverlappedCompletion done) {
    ULONG_PTR information = 0;
    NTSTATUS status = request(r, &information);
    done.complete(status, information);
    return status;
}

// Any non-empty name after "\\.\" counts, registered or not; a name without a device fails only
// when it is opened.
bool isUserDevicePath(std::u16string_view path) {
    if (path.size() > kPrefix.size() && path.substr(0, kPrefix.size()) == kPrefix) return true;
    return openerOf(path) != nullptr;
}

// Removing or replacing a name affects later opens only. Handles already open share ownership of
// their device and keep it alive.
void registerUserDevice(std::u16string_view name, std::shared_ptr<UserDevice> device) {
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.m);
    if (device)
        r.devices[fold(name)] = std::move(device);
    else
        r.devices.erase(fold(name));
}

void registerDeviceNamespace(std::u16string_view prefix, DeviceOpener opener) {
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.m);
    const std::u16string folded = fold(prefix);
    for (auto& entry : r.namespaces) {
        if (entry.first == folded) {
            entry.second = std::move(opener);
            return;
        }
    }
    r.namespaces.emplace_back(folded, std::move(opener));
}

HANDLE openUserDevice(std::u16string_view path, DWORD access) {
    std::shared_ptr<UserDevice> device;
    if (path.size() > kPrefix.size() && path.substr(0, kPrefix.size()) == kPrefix) {
        Registry& r = registry();
        std::lock_guard<std::mutex> l(r.m);
        auto it = r.devices.find(fold(path.substr(kPrefix.size())));
        if (it != r.devices.end()) device = it->second;
    } else if (DeviceOpener opener = openerOf(path)) {
        // openerOf returned a copy and released the registry lock, so the opener may register
        // devices or namespaces itself.
        DWORD error = opener(path, access, &device);
        // An opener that reports success but supplies no device is treated as if the file were not
        // found.
        if (error != ERROR_SUCCESS || !device) {
            SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return insertUserDevice(std::move(device));
}

HANDLE insertUserDevice(std::shared_ptr<UserDevice> device) {
    if (!device) return nullptr;
    return detail::insertHandle(std::make_shared<DeviceObject>(std::move(device)));
}

std::shared_ptr<UserDevice> userDeviceOf(HANDLE handle) {
    auto object = detail::lookup<DeviceObject>(handle);
    return object ? object->device : nullptr;
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                     LPDWORD returned, LPOVERLAPPED overlapped) {
    if (returned) *returned = 0;
    auto object = detail::lookup<DeviceObject>(handle);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    if ((inLength && !in) || (outLength && !out)) return fail(ERROR_INVALID_PARAMETER);
    const DeviceRequest r{code, in, inLength, out, outLength};
    ULONG_PTR information = 0;
    NTSTATUS status;
    if (!overlapped) {
        status = object->device->request(r, &information);
    } else {
        // Until overlapped_ is set, dropping this object does nothing, so the early return for a
        // bad event leaves the caller's OVERLAPPED as it was.
        OverlappedCompletion done;
        if (overlapped->hEvent) {
            PVOID event = nullptr;
            if (!NT_SUCCESS(ObReferenceObjectByHandle(overlapped->hEvent, EVENT_MODIFY_STATE,
                                                      *ExEventObjectType, UserMode, &event, nullptr)))
                return fail(ERROR_INVALID_HANDLE);
            // Cleared before the request starts, since clearing it later could erase a completion
            // that had already arrived. The reference then passes to done, which releases it on
            // completion.
            KeClearEvent(static_cast<PKEVENT>(event));
            done.event_ = event;
        }
        std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).store(0);
        // The pending mark must be stored before start(), because the device may complete the
        // request on another thread before start() returns.
        std::atomic_ref<ULONG_PTR>(overlapped->Internal)
            .store(static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING)));
        done.overlapped_ = overlapped;
        done.any_ = object->signal;
        status = object->device->start(r, std::move(done));
        // From here the request may already be finished and the OVERLAPPED reused by its owner, so
        // it is not touched again.
        if (status == STATUS_PENDING) return fail(ERROR_IO_PENDING);
        information = std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).load();
    }
    if (returned) *returned = bytesOf(status, information, outLength);
    if (!NT_SUCCESS(status)) return fail(RtlNtStatusToDosError(status));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Polls Internal and sleeps between looks. The sleep is on the caller's event if there is a usable
// one, otherwise on the signal shared by all overlapped requests on the handle.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    if (!overlapped) return fail(ERROR_INVALID_PARAMETER);
    NTSTATUS status = unpack(std::atomic_ref<ULONG_PTR>(overlapped->Internal).load());
    std::shared_ptr<detail::CompletionSignal> signal;
    while (status == STATUS_PENDING) {
        if (!wait) return fail(ERROR_IO_INCOMPLETE);
        if (!overlapped->hEvent || WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_FAILED) {
            // No event (or one closed meanwhile): the handle's own completions.
            if (!signal) {
                auto object = detail::lookup<DeviceObject>(file);
                if (!object) return fail(ERROR_INVALID_HANDLE);
                // Holding the shared pointer keeps the event valid even if the handle is closed
                // during the wait.
                signal = object->signal;
            }
            // Looks once more before sleeping, as the request may have ended since the last read.
            // A wake can also belong to another request on the same handle, so the loop tests the
            // status again afterwards.
            if (HasOverlappedIoCompleted(overlapped)) break;
            KeWaitForSingleObject(&signal->event, UserRequest, UserMode, FALSE, nullptr);
        }
        status = unpack(std::atomic_ref<ULONG_PTR>(overlapped->Internal).load());
    }
    // Needed after the break above, which leaves status at its old STATUS_PENDING value.
    status = unpack(std::atomic_ref<ULONG_PTR>(overlapped->Internal).load());
    const ULONG_PTR information = std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).load();
    if (transferred)
        *transferred = NT_SUCCESS(status) || isWarning(status) ? static_cast<DWORD>(information) : 0;
    if (!NT_SUCCESS(status)) return fail(RtlNtStatusToDosError(status));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

NTSTATUS RecordingDevice::request(const DeviceRequest& r, ULONG_PTR* information) {
    const auto* bytes = static_cast<const uint8_t*>(r.in);
    std::vector<uint8_t> input(bytes, bytes + (bytes ? r.inLength : 0));
    {
        // The lock covers only the recording. The answer function runs outside it, so it may call
        // requests() or clear(), but requests from several threads can run it at the same time.
        std::lock_guard<std::mutex> l(m_);
        requests_.push_back({r.code, input, r.outLength});
    }
    DWORD returned = 0;
    *information = 0;
    // A refused request, or one without an answer function, has already been recorded by now.
    if (!answer_ || !answer_(r.code, input, r.out, r.outLength, &returned))
        return STATUS_INVALID_DEVICE_REQUEST;
    *information = returned;
    return STATUS_SUCCESS;
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<RecordingDevice::Request> RecordingDevice::requests() const {
    std::lock_guard<std::mutex> l(m_);
    return requests_;
}

void RecordingDevice::clear() {
    std::lock_guard<std::mutex> l(m_);
    requests_.clear();
}

}  // namespace platform::win32
