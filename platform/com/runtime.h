// The COM runtime: apartment counting, object creation by class id, task memory, class-id strings.
//
// CoCreateInstance looks for the class among the built-in classes (registerBuiltinClass) and then in
// the registry: HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 names the server module. Only an
// absolute path is loaded (a Windows path through the drive map, or a Linux path), never a bare name,
// which the search path would resolve; the module stays loaded until CoFreeUnusedLibraries finds it
// idle. Objects are free-threaded: there are no apartments and no marshalling, CoInitialize only counts.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/unknown.h"

namespace platform::com {

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Per thread: S_OK for the first call, S_FALSE for the further ones; each must be undone.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
// CoInitialize calls of the calling thread not yet undone.
int CoInitializeCount();

// CO_E_NOTINITIALIZED on a thread without CoInitialize; REGDB_E_CLASSNOTREG for a class that is
// neither built in nor registered (or not for an in-process context); HRESULT_FROM_WIN32
// (ERROR_MOD_NOT_FOUND) for a server path that is relative or does not load; CO_E_ERRORINDLL when the
// module has no DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Unloads the server modules whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// A class served by this process itself (the system's own classes: device enumerator, graphs).
using BuiltinCreator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);
void registerBuiltinClass(const CLSID& clsid, BuiltinCreator create);
// The ProgID of a built-in class (compared without regard to ASCII case).
void registerBuiltinProgID(const char16_t* progId, const CLSID& clsid);
// The class of a built-in ProgID; CO_E_CLASSSTRING for a null or unknown one.
HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);

// Task memory; CoTaskMemFree(nullptr) does nothing.
void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the characters written with the terminator, 0 when short.
int StringFromGUID2(const GUID& guid, char16_t* buffer, int size);
// CO_E_CLASSSTRING for anything but that form.
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);

}  // namespace platform::com
