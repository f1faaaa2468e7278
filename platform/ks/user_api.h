// The user-mode side of kernel streaming for capture applications: find and open filters, create pins,
// DeviceIoControl (properties, events, stream reads), overlapped completion, handles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/irp.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_types.h"
#include "platform/ks/ksmedia.h"

struct KSDEVICE;

namespace platform::ks {

struct OVERLAPPED {
    ULONG_PTR Internal;      // NTSTATUS of the request; STATUS_PENDING until it completes
    ULONG_PTR InternalHigh;  // bytes transferred
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;  // an event handle of the kernel substitute (platform::kernel::createEventHandle)
};

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_BAD_COMMAND = 22;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_NO_MATCH = 1169;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr DWORD ERROR_DEVICE_REMOVED = 1617;

// The Win32 error for a status (ERROR_GEN_FAILURE for codes without a closer one).
DWORD RtlNtStatusToDosError(NTSTATUS status);
// Last error of the calling thread, as DeviceIoControl and friends leave it.
DWORD GetLastError();
void SetLastError(DWORD error);

// IOCTL_KS_PROPERTY, IOCTL_KS_ENABLE_EVENT, IOCTL_KS_DISABLE_EVENT on filters and pins, and
// IOCTL_KS_READ_STREAM on pins (output: one stream header, Size bytes, naming the data buffer).
// Property requests are buffered: the output comes back only when the request succeeds. With
// `overlapped` the request runs asynchronously: FALSE with ERROR_IO_PENDING, then the event is set
// and Internal/InternalHigh hold status and length.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, PVOID inBuffer, DWORD inBufferSize, PVOID outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, OVERLAPPED* overlapped);
// With `wait`, blocks until the request completes (no time-out).
BOOL GetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait);
// Filter and pin handles; any other handle goes to the kernel substitute (event handles).
BOOL CloseHandle(HANDLE handle);

// The same request as DeviceIoControl without overlapped, with the status itself.
NTSTATUS KsSynchronousDeviceControl(HANDLE handle, ULONG ioControl, PVOID inBuffer, ULONG inLength,
                                    PVOID outBuffer, ULONG outLength, ULONG* bytesReturned);

// Where the calls go. Automatic (the default): in-process while a driver of this process publishes
// filters, otherwise the device host when its socket answers, otherwise in-process. Handles keep the
// backend that made them.
enum class KsBackend { Automatic, InProcess, DeviceHost };
void KsSetBackend(KsBackend backend);
KsBackend KsGetBackend();
// The device host's socket: KV_DEVICE_SOCKET, else "kvdevhost.socket" under $XDG_RUNTIME_DIR (under
// /tmp/kvdevhost-<uid>/ without it).
std::string KsDeviceHostSocketPath();

struct KsFilterInfo {
    std::string path;  // opens the filter with KsOpenFilter
    std::u16string friendlyName;
};

// Published filters of a category, in the order their devices were added.
std::vector<KsFilterInfo> KsEnumerateFilters(const GUID& category);
// The first filter of `category` whose friendly name matches (ASCII case-insensitive).
NTSTATUS KsFindFilter(const GUID& category, std::u16string_view friendlyName, std::string* path);
NTSTATUS KsOpenFilter(const std::string& path, HANDLE* filter);

// `connect` is followed directly by the data format (FormatSize bytes).
NTSTATUS KsCreatePin(HANDLE filter, const KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess, HANDLE* pin);
// The same with the connect request built here: pin `pinId`, standard priority, followed by
// `format` (a data format as KsIntersectDataRange returns it; FormatSize must match its length).
NTSTATUS KsCreatePin(HANDLE filter, ULONG pinId, const std::vector<BYTE>& format, ACCESS_MASK desiredAccess,
                     HANDLE* pin);

// Requests of the framework's own sets, as a capture application issues them.
NTSTATUS KsGetPinTypeCount(HANDLE filter, ULONG* count);
NTSTATUS KsGetPinInstances(HANDLE filter, ULONG pinId, KSPIN_CINSTANCES* instances);
NTSTATUS KsGetPinNecessaryInstances(HANDLE filter, ULONG pinId, ULONG* count);
// The pin's data ranges as the framework returns them (KSMULTIPLE_ITEM, ranges 8-byte aligned).
NTSTATUS KsGetPinDataRanges(HANDLE filter, ULONG pinId, std::vector<BYTE>* ranges);
// The video ranges of a KsGetPinDataRanges answer, copied out in order. A range whose FormatSize runs
// past the answer or is below a KSDATARANGE ends the walk; ranges shorter than a KS_DATARANGE_VIDEO are
// skipped.
std::vector<KS_DATARANGE_VIDEO> KsVideoDataRanges(const std::vector<BYTE>& ranges);
// The format the pin proposes for `range` (a range of FormatSize bytes).
NTSTATUS KsIntersectDataRange(HANDLE filter, ULONG pinId, const KSDATARANGE* range,
                              std::vector<BYTE>* format);
NTSTATUS KsSetPinState(HANDLE pin, KSSTATE state);
NTSTATUS KsGetPinState(HANDLE pin, KSSTATE* state);
NTSTATUS KsSetPinDataFormat(HANDLE pin, const KSDATAFORMAT* format);
NTSTATUS KsGetAllocatorFraming(HANDLE pin, std::vector<BYTE>* framing);
// Gives the pin a reference clock (the default) or none; only while the pin is stopped.
NTSTATUS KsSetPinReferenceClock(HANDLE pin, bool enabled);

// A press of the still button of `device`'s camera: sets every still-button event enabled on the
// device's filter handles of this process (KSEVENTSETID_StillButton, KSEVENTF_EVENT_HANDLE); returns
// how many.
int KsRaiseStillButton(::KSDEVICE* device);

// A video capture buffer's header as the pin fills it in.
struct KsVideoFrameHeader {
    KSSTREAM_HEADER Header;
    KS_FRAME_INFO FrameInfo;
};
static_assert(sizeof(KsVideoFrameHeader) == 128);

// A read-stream request made ready for `data` of `size` bytes.
void KsInitVideoFrameHeader(KsVideoFrameHeader* header, void* data, ULONG size);

}  // namespace platform::ks
