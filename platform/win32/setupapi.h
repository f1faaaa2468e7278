// Device lists of the setup API for video capture devices: hardware ids "USB\VID_xxxx&PID_yyyy".
//
// Devices come from $KV_SETUPAPI_DEVICES when set (a text file, one device per line, its hardware ids
// separated by '|'), else from /sys/class/video4linux/*/device/.. (idVendor, idProduct). Any class
// lists the same devices: capture devices are the only ones the programs ask for.
#pragma once

#include "platform/base/guid.h"
#include "platform/win32/windef.h"

using HDEVINFO = void*;
struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

namespace platform::win32 {

constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;
constexpr DWORD DIGCF_PROFILE = 0x00000008;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
inline HDEVINFO const INVALID_DEVINFO_HANDLE_VALUE = reinterpret_cast<HDEVINFO>(static_cast<LONG_PTR>(-1));

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
// ERROR_NO_MORE_ITEMS past the last device; cbSize must be sizeof(SP_DEVINFO_DATA).
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA data);
// SPDRP_HARDWAREID (REG_MULTI_SZ) and SPDRP_DEVICEDESC (REG_SZ); ERROR_INSUFFICIENT_BUFFER with the
// size needed in *requiredSize when the buffer is short.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO list, PSP_DEVINFO_DATA data, DWORD property, LPDWORD type,
                                       LPBYTE buffer, DWORD size, LPDWORD requiredSize);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);

}  // namespace platform::win32
