// The control interface's object: each method one IOCTL_KS_PROPERTY request on the proxy's filter.
#include "camext/control_interface.h"

#include <cstring>
#include <new>

#include "platform/ks/user_api.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/win32/device_io.h"
#include "platform/win32/error.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/sysinfo.h"

namespace camext {

using platform::com::HRESULT_FROM_WIN32;
using platform::com::VFW_E_NEED_OWNER;

namespace {

// Carries camera property requests from the plug-in's callers to the driver, and works out a small
// code for the running Windows version. The constructor borrows the filter handle from the
// aggregating proxy, and the access and range methods then pack a header and value into a fixed
// buffer, send it through Request and unpack the answer. Each request blocks until it has
// completed. The version code is shared by the whole process: it reads 0 until first computed, and
// constructing an interface object recomputes it.
LONG gVersionCode = 0;

// Lays out the request header as the property set at bytes 0 to 15, the item at 16 and the flags
// at 20. `buffer` must hold at least 24 bytes.
void PutHeader(BYTE* buffer, const GUID& set, ULONG item, ULONG flags) {
    std::memcpy(buffer, &set, 16);
    std::memcpy(buffer + 16, &item, 4);
    std::memcpy(buffer + 20, &flags, 4);
}

}  // namespace

// Tells how many bytes AccessCameraProperty copies from and to the caller's `value`, so it is also
// the least size that buffer may have: item 0x10 needs 36 bytes, item 0x42 needs 8. For an
// unlisted item the 0 means that the request still goes out, with a zeroed record, and `value` is
// not touched.
ULONG EffectsRecordSize(ULONG item) {
    switch (item) {
        case 0x00:
            return 80;
        case 0x01:
            return 20;
        case 0x10:
            return 36;
        case 0x11:
            return 20;
        case 0x20:
            return 12;
        case 0x21:
            return 20;
        case 0x40:
            return 24;
        case 0x41:
            return 20;
        case 0x42:
            return 8;
        case 0x80:
            return 32;
        case 0x81:
            return 24;
        case 0x82:
            return 8;
        default:
            return 0;
    }
}

LONG WindowsVersionCode() {
    return gVersionCode;
}

void ComputeWindowsVersionCode() {
    using namespace platform::win32;
    OSVERSIONINFOEXA info{};
    // The size of the extended structure, which is needed for `wProductType`; the call uses this
    // field to tell which of the two layouts it was given.
    info.dwOSVersionInfoSize = 156;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return;
    LONG code = 0;
    DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
    if (info.dwPlatformId == 1) {
        // On this platform the high word repeats the version number. For example 0x040A07CE masks
        // to 0x07CE, which is 1998, and with version 4.10 that selects code 3.
        DWORD build = info.dwBuildNumber & 0xFFFF;
        if (major < 4) {
            code = 1;
        } else if (major == 4) {
            if (minor == 0)
                code = 2;
            else if (minor == 10 && build == 1998)
                code = 3;
            else if (minor == 10 && build == 2222)
                code = 4;
            else if (minor == 90)
                code = 5;
        }
    } else if (info.dwPlatformId == 2) {
        if (major < 4) {
            code = 1;
        } else if (major == 4) {
            code = 6;
        } else if (major == 5) {
            // 5.0 gives 7, 5.1 gives 8, 5.2 gives 9, and a higher minor number gives 11.
            code = minor == 0 ? 7 : minor == 1 ? 8 : minor == 2 ? 9 : 11;
        } else if (major == 6) {
            // Product type 1 is a workstation, so 6.0 gives 10 there and 11 on a server; later 6.x
            // versions give 11 on both.
            code = minor == 0 ? (info.wProductType == 1 ? 10 : 11) : 11;
        }
    }
    // 0 marks a version that no branch matched, such as major 10 or 4.10 with another build; it is
    // published as 12, so 0 keeps meaning "not computed".
    gVersionCode = code == 0 ? 12 : code;
}

platform::com::CUnknown* CIOControlInterface::CreateInstance(IUnknown* outer, HRESULT* result) {
    auto* object = new (std::nothrow) CIOControlInterface(outer, result);
    if (!object) *result = E_OUTOFMEMORY;
    return object;
}

CIOControlInterface::CIOControlInterface(IUnknown* outer, HRESULT* result)
    : CUnknown("IOControlInterface", outer, result) {
    // A failure already in `*result` is kept, and the handle then stays null.
    if (SUCCEEDED(*result)) {
        if (!outer) {
            *result = VFW_E_NEED_OWNER;
        } else {
            platform::ksproxy::IKsObject* object = nullptr;
            *result =
                outer->QueryInterface(platform::ksproxy::IID_IKsObject, reinterpret_cast<void**>(&object));
            if (SUCCEEDED(*result)) {
                handle_ = object->KsGetObjectHandle();
                if (!handle_) *result = E_UNEXPECTED;
                // The reference is dropped at once, because an aggregated object that held a
                // counted pointer to its outer would keep both alive. The handle remains the
                // proxy's and is not closed here.
                object->Release();
            }
        }
    }
    ComputeWindowsVersionCode();
}

HRESULT CIOControlInterface::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IOControlInterface)
        return platform::com::GetInterface(static_cast<IOControlInterface*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CIOControlInterface::Request(void* in, ULONG inLength, void* out, ULONG outLength,
                                     bool* eventFailed) {
    namespace win32 = platform::win32;
    OVERLAPPED overlapped{};
    // Manual-reset, so it stays signalled after completion until the wait below has seen it.
    overlapped.hEvent = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) {
        // The flag is only ever set, never cleared, so a caller must start it as false.
        if (eventFailed) *eventFailed = true;
        return HRESULT_FROM_WIN32(win32::ERROR_NO_SYSTEM_RESOURCES);
    }
    DWORD returned = 0;
    HRESULT hr = S_OK;
    if (!win32::DeviceIoControl(handle_, IOCTL_KS_PROPERTY_CODE, in, inLength, out, outLength, &returned,
                                &overlapped)) {
        hr = HRESULT_FROM_WIN32(win32::GetLastError());
        // Pending is not a failure. The wait is also what keeps `overlapped` and the callers'
        // stack buffers alive until the driver has finished with them.
        if (hr == HRESULT_FROM_WIN32(win32::ERROR_IO_PENDING)) {
            hr = win32::GetOverlappedResult(handle_, &overlapped, &returned, TRUE)
                     ? S_OK
                     : HRESULT_FROM_WIN32(win32::GetLastError());
        }
    }
    // Closed only after GetLastError has been read, since this call could replace the error.
    win32::CloseHandle(overlapped.hEvent);
    return hr;
}

HRESULT CIOControlInterface::AccessCameraProperty(ULONG flags, ULONG item, void* value, LONG setSelector) {
    if (setSelector == 0) {
        BYTE buffer[kControlRequestSize] = {};
        PutHeader(buffer, PROPSETID_CAMCTRL, item, flags);
        // The value is sent for reads as well as writes, so `value` must point to four readable
        // bytes whatever the flags say.
        std::memcpy(buffer + kCamCtrlValueOffset, value, 4);
        bool eventFailed = false;
        HRESULT hr = Request(buffer, sizeof(buffer), buffer, sizeof(buffer), &eventFailed);
        // Depends on whether the request was sent, not on its success: after a driver error the
        // caller gets the buffer's current content. The effects branch below copies back only on
        // success.
        if (!eventFailed) std::memcpy(value, buffer + kCamCtrlValueOffset, 4);
        return hr;
    }
    BYTE buffer[kEffectsRequestSize] = {};
    PutHeader(buffer, PROPSETID_CAMEFFECTS, item, flags);
    ULONG size = EffectsRecordSize(item);
    if (size) std::memcpy(buffer + CamEffectsFieldOffset(0), value, size);
    HRESULT hr = Request(buffer, sizeof(buffer), buffer, sizeof(buffer));
    if (SUCCEEDED(hr) && size) std::memcpy(value, buffer + CamEffectsFieldOffset(0), size);
    return hr;
}

HRESULT CIOControlInterface::AccessCameraProperty2(ULONG flags, ULONG item, LONG* value) {
    BYTE buffer[kControlRequestSize] = {};
    PutHeader(buffer, PROPSETID_CAMCTRL2, item, flags);
    std::memcpy(buffer + kCamCtrlValueOffset, value, 4);
    HRESULT hr = Request(buffer, sizeof(buffer), buffer, sizeof(buffer));
    if (SUCCEEDED(hr)) std::memcpy(value, buffer + kCamCtrlValueOffset, 4);
    return hr;
}

HRESULT CIOControlInterface::Range(const GUID& set, ULONG item, LONG* minimum, LONG* maximum) {
    BYTE request[kControlRequestSize] = {};
    PutHeader(request, set, item, kPropBasicSupport);
    BYTE answer[kRangeAnswerSize] = {};
    HRESULT hr = Request(request, sizeof(request), answer, sizeof(answer));
    if (SUCCEEDED(hr)) {
        // Either pointer may be null when only one bound is wanted; a failed request leaves both
        // targets unchanged.
        if (minimum) std::memcpy(minimum, answer + 64, 4);
        if (maximum) std::memcpy(maximum, answer + 68, 4);
    }
    return hr;
}

HRESULT CIOControlInterface::GetCameraPropertyRange(ULONG item, LONG* minimum, LONG* maximum) {
    return Range(PROPSETID_CAMCTRL, item, minimum, maximum);
}

HRESULT CIOControlInterface::GetCameraProperty2Range(ULONG item, LONG* minimum, LONG* maximum) {
    return Range(PROPSETID_CAMCTRL2, item, minimum, maximum);
}

}  // namespace camext
