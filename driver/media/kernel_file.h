// Small file layer over the kernel's file calls: whole-buffer reads and writes, names under "\DosDevices\".
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

struct KernelFile {
    HANDLE handle = nullptr;  // null while closed
    int32_t writeFlag = 0;    // 0 opened for reading, 1 for writing
};

// The kernel name "\DosDevices\" + path holds at most this many UTF-16 characters.
inline constexpr int32_t kMaxKernelFileName = 259;

// All results: 0 ok, 1 failure. Passive level only.
void KernelFileInit(KernelFile* file);
int32_t KernelFileOpenRead(KernelFile* file, const WCHAR* path);
// Creates or overwrites.
int32_t KernelFileOpenWrite(KernelFile* file, const WCHAR* path);
// 1 for a null buffer, a length of 0, no handle, or fewer bytes than asked.
int32_t KernelFileRead(KernelFile* file, void* buffer, uint32_t length);
int32_t KernelFileWrite(KernelFile* file, const void* buffer, uint32_t length);
int32_t KernelFileClose(KernelFile* file);
// Called by every user when it is done with the record, opened or not.
void KernelFileDone(KernelFile* file);

}  // namespace driver::core
