// The user-mode side of kernel streaming for capture applications: find and open filters, create pins,
// and the framework's requests; filter and pin handles are win32 devices.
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
#include "platform/win32/device_io.h"
#include "platform/win32/error.h"
#include "platform/win32/handles.h"

struct KSDEVICE;

namespace platform::ks {

// Filters and pins are devices of the win32 layer: CreateFileW on a filter's path (or KsOpenFilter)
// opens one, DeviceIoControl drives it with IOCTL_KS_PROPERTY, IOCTL_KS_ENABLE_EVENT,
// IOCTL_KS_DISABLE_EVENT and, on pins, IOCTL_KS_READ_STREAM (output: one stream header, Size bytes,
// naming the data buffer), synchronously or with an OVERLAPPED whose event is a win32 event;
// CloseHandle closes it. Property requests are buffered: the output comes back only when the request
// succeeds. The names below (handles and errors) are the win32 layer's own.
using platform::win32::CloseHandle;
using platform::win32::ERROR_ACCESS_DENIED;
using platform::win32::ERROR_BAD_COMMAND;
using platform::win32::ERROR_DEVICE_REMOVED;
using platform::win32::ERROR_FILE_NOT_FOUND;
using platform::win32::ERROR_GEN_FAILURE;
using platform::win32::ERROR_INSUFFICIENT_BUFFER;
using platform::win32::ERROR_INVALID_FUNCTION;
using platform::win32::ERROR_INVALID_HANDLE;
using platform::win32::ERROR_INVALID_PARAMETER;
using platform::win32::ERROR_IO_INCOMPLETE;
using platform::win32::ERROR_IO_PENDING;
using platform::win32::ERROR_MORE_DATA;
using platform::win32::ERROR_NO_MATCH;
using platform::win32::ERROR_NO_SYSTEM_RESOURCES;
using platform::win32::ERROR_NOT_ENOUGH_MEMORY;
using platform::win32::ERROR_NOT_FOUND;
using platform::win32::ERROR_NOT_READY;
using platform::win32::ERROR_NOT_SUPPORTED;
using platform::win32::ERROR_OPERATION_ABORTED;
using platform::win32::ERROR_SEM_TIMEOUT;
using platform::win32::ERROR_SHARING_VIOLATION;
using platform::win32::ERROR_SUCCESS;
using platform::win32::GetLastError;
using platform::win32::RtlNtStatusToDosError;
using platform::win32::SetLastError;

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
    std::string path;  // "\\?\ks#dev<N>#{category}#<reference>": opens with CreateFileW or KsOpenFilter
    std::u16string friendlyName;
};

// Published filters of a category, in the order their devices were added.
std::vector<KsFilterInfo> KsEnumerateFilters(const GUID& category);
// The first filter of `category` whose friendly name matches (ASCII case-insensitive).
NTSTATUS KsFindFilter(const GUID& category, std::u16string_view friendlyName, std::string* path);
// What CreateFileW does with the path; the status instead of a win32 error.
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
