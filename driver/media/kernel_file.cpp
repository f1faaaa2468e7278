// File layer on ZwCreateFile, ZwReadFile, ZwWriteFile and ZwClose.
#include "driver/media/kernel_file.h"

#include "platform/base/ntstatus.h"
#include "platform/base/utf16.h"
#include "platform/kernel/file.h"
#include "platform/kernel/object.h"

namespace driver::core {

namespace {

// Opens, reads, writes and closes files through a small record that holds the kernel handle. Both
// open calls share one routine that builds the prefixed name and fills the record only on success.
// Transfers pass no offset, so each continues where the previous one ended.
constexpr char16_t kPrefix[] = u"\\DosDevices\\";

int32_t Open(KernelFile* file, const WCHAR* path, bool write) {
    if (file == nullptr || path == nullptr) return 1;
    WCHAR name[kMaxKernelFileName + 1];
    size_t prefixLen = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
    size_t pathLen = platform::base::u16len(path, kMaxKernelFileName + 1);
    // The prefix is 12 characters, so a path of up to 247 fits: 12 + 247 = 259, and the terminator
    // takes the last of the 260 slots.
    if (prefixLen + pathLen > static_cast<size_t>(kMaxKernelFileName)) return 1;
    for (size_t i = 0; i < prefixLen; ++i) name[i] = kPrefix[i];
    for (size_t i = 0; i < pathLen; ++i) name[prefixLen + i] = path[i];
    name[prefixLen + pathLen] = 0;

    UNICODE_STRING us;
    // The string only points at name, which must stay in scope until ZwCreateFile returns.
    RtlInitUnicodeString(&us, name);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    HANDLE h = nullptr;
    // Synchronous mode makes the system keep the file position that the null offsets in the read
    // and write calls rely on.
    NTSTATUS s =
        ZwCreateFile(&h, write ? GENERIC_WRITE : GENERIC_READ, &oa, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                     write ? FILE_OVERWRITE_IF : FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(s)) return 1;
    file->handle = h;
    file->writeFlag = write ? 1 : 0;
    return 0;
}

}  // namespace

void KernelFileInit(KernelFile* file) {
    if (file == nullptr) return;
    file->handle = nullptr;
    file->writeFlag = 0;
}

int32_t KernelFileOpenRead(KernelFile* file, const WCHAR* path) {
    return Open(file, path, false);
}

int32_t KernelFileOpenWrite(KernelFile* file, const WCHAR* path) {
    return Open(file, path, true);
}

int32_t KernelFileRead(KernelFile* file, void* buffer, uint32_t length) {
    if (file == nullptr || buffer == nullptr || length == 0 || file->handle == nullptr) return 1;
    IO_STATUS_BLOCK iosb{};
    NTSTATUS s = ZwReadFile(file->handle, nullptr, nullptr, nullptr, &iosb, buffer, length, nullptr, nullptr);
    // A short read at the end of the file is a failure, although part of the buffer may be filled.
    if (!NT_SUCCESS(s) || iosb.Information != length) return 1;
    return 0;
}

int32_t KernelFileWrite(KernelFile* file, const void* buffer, uint32_t length) {
    if (file == nullptr || buffer == nullptr || length == 0 || file->handle == nullptr) return 1;
    IO_STATUS_BLOCK iosb{};
    NTSTATUS s = ZwWriteFile(file->handle, nullptr, nullptr, nullptr, &iosb, const_cast<void*>(buffer),
                             length, nullptr, nullptr);
    if (!NT_SUCCESS(s) || iosb.Information != length) return 1;
    return 0;
}

int32_t KernelFileClose(KernelFile* file) {
    if (file == nullptr || file->handle == nullptr) return 1;
    NTSTATUS s = ZwClose(file->handle);
    // Cleared even when ZwClose fails, so a second close returns 1 instead of reusing a stale
    // handle.
    file->handle = nullptr;
    return NT_SUCCESS(s) ? 0 : 1;
}

// Closes nothing; an open handle has to go through KernelFileClose first.
void KernelFileDone(KernelFile*) {}

}  // namespace driver::core
