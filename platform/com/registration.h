// Class keys of in-process servers under HKEY_CLASSES_ROOT\CLSID: written by servers, read by
// CoCreateInstance.
#pragma once

#include <string>

#include "platform/base/guid.h"
#include "platform/com/hresult.h"

namespace platform::com {

// "CLSID\{...}" (default value: name) and its "InprocServer32" (default value: path, "ThreadingModel"
// = "Both"). SELFREG_E_CLASS when the registry refuses.
HRESULT RegisterInprocServer(const CLSID& clsid, const char16_t* name, const std::u16string& serverPath);
// Removes "CLSID\{...}" with everything below it; S_OK when it was not there.
HRESULT UnregisterInprocServer(const CLSID& clsid);
// The default value of "CLSID\{...}\InprocServer32"; false when the class or the value is missing.
bool FindInprocServer(const CLSID& clsid, std::u16string* serverPath);
// The file of the module (a .so of this process, or the program) holding `address`, as every process
// names it: its Windows path when it lies in a drive's folder, else its absolute Linux path.
std::u16string ModulePathOf(const void* address);

}  // namespace platform::com
