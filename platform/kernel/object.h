// Handles and object references: object attributes, ZwClose, event handles and ObReferenceObjectByHandle.
#pragma once

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/unicode_string.h"

constexpr ULONG OBJ_INHERIT = 0x00000002;
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
constexpr ULONG OBJ_OPENIF = 0x00000080;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK READ_CONTROL = 0x00020000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
constexpr ACCESS_MASK GENERIC_EXECUTE = 0x20000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
constexpr ACCESS_MASK EVENT_QUERY_STATE = 0x0001;
constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK EVENT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES p, PUNICODE_STRING name, ULONG attributes,
                                       HANDLE root, PVOID securityDescriptor) {
    p->Length = sizeof(OBJECT_ATTRIBUTES);
    p->RootDirectory = root;
    p->ObjectName = name;
    p->Attributes = attributes;
    p->SecurityDescriptor = securityDescriptor;
    p->SecurityQualityOfService = nullptr;
}

struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;
// The event object type, passed as *ExEventObjectType.
extern POBJECT_TYPE* ExEventObjectType;

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;

// Closes a handle of any kind (event, key, file); STATUS_INVALID_HANDLE for an unknown one.
NTSTATUS ZwClose(HANDLE handle);

// References the object behind `handle` (a KEVENT* for event handles). STATUS_INVALID_HANDLE for an
// unknown handle, or a kernel handle asked for from UserMode; STATUS_OBJECT_TYPE_MISMATCH when the
// object is not of `objectType` (null accepts any); STATUS_ACCESS_DENIED when UserMode asks for access
// the handle was not granted. The object stays valid until ObDereferenceObject, even if the handle closes.
// Above PASSIVE_LEVEL a violation; the call then fails with STATUS_INVALID_DEVICE_STATE.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation);
// Only for objects of the handle table (events, keys, files).
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);

namespace platform::kernel {
// An event as a user-mode program creates one: a user handle with the given access, or null.
HANDLE createEventHandle(EVENT_TYPE type = NotificationEvent, BOOLEAN initialState = FALSE,
                         ACCESS_MASK access = EVENT_ALL_ACCESS);
// The KEVENT behind an event handle of either mode (for the user-mode side to wait on), or null.
PKEVENT eventFromHandle(HANDLE handle);
// ZwClose for user handles; false for an unknown handle.
bool closeHandle(HANDLE handle);
// Open handles of all kinds (for leak checks in tests).
size_t openHandleCount();
}  // namespace platform::kernel
