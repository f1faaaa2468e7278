// Dispatcher objects (events, semaphores), waits, spin locks and interlocked operations.
#pragma once

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/list.h"

enum KWAIT_REASON { Executive = 0, UserRequest = 6, Suspended = 5 };
enum MODE { KernelMode = 0, UserMode = 1 };
using KPROCESSOR_MODE = CHAR;
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };

constexpr NTSTATUS STATUS_ALERTED = 0x00000101;
constexpr NTSTATUS STATUS_SEMAPHORE_LIMIT_EXCEEDED = static_cast<NTSTATUS>(0xC0000047);
constexpr ULONG MAXIMUM_WAIT_OBJECTS = 64;
constexpr ULONG THREAD_WAIT_OBJECTS = 3;

// Common head of every object a thread can wait on. Plain data: objects live in pool memory and
// are set up by their KeInitializeXxx call. WaitListHead links the waiters of the object.
struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Absolute;
    UCHAR Size;
    UCHAR Inserted;
    LONG SignalState;
    LIST_ENTRY WaitListHead;
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

struct KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
};
using PKSEMAPHORE = KSEMAPHORE*;
using PRKSEMAPHORE = KSEMAPHORE*;

// Storage a KeWaitForMultipleObjects caller may pass for more than THREAD_WAIT_OBJECTS objects.
struct KWAIT_BLOCK {
    LIST_ENTRY WaitListEntry;
    PVOID Thread;
    PVOID Object;
    USHORT WaitKey;
};
using PKWAIT_BLOCK = KWAIT_BLOCK*;

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Signals; a notification event releases every waiter, a synchronisation event one. Returns the previous
// state.
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(PRKEVENT event);
void KeClearEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit);
// Adds `adjustment` to the count and returns the previous count; going past the limit is a violation
// and leaves the count unchanged.
LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY increment, LONG adjustment, BOOLEAN wait);
LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore);

// Waits on an event, semaphore or timer. timeout: null waits forever, negative is relative (100 ns
// units), positive an absolute system time, zero polls. Returns STATUS_SUCCESS (STATUS_WAIT_0) or
// STATUS_TIMEOUT. A synchronisation event or timer is reset and a semaphore decremented when the wait
// is satisfied. A wait with a non-zero timeout above APC_LEVEL is a violation (it then polls).
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
// WaitAny returns STATUS_WAIT_0 + index of the object that satisfied it; WaitAll takes all at once.
// More than THREAD_WAIT_OBJECTS objects need waitBlocks (count entries); at most MAXIMUM_WAIT_OBJECTS.
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, KWAIT_REASON reason,
                                  KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER timeout,
                                  PKWAIT_BLOCK waitBlocks);
// Sleeps for the interval (negative relative, positive absolute) on the platform clock; passive level only.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);

// Spin locks. Acquire raises to DISPATCH_LEVEL; contended acquirers sleep in the OS, never spin hot.
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;
void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql);
// The caller already runs at DISPATCH_LEVEL (checked).
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

// Full-barrier interlocked operations; each returns what the platform's does.
LONG InterlockedIncrement(volatile LONG* target);                                       // new value
LONG InterlockedDecrement(volatile LONG* target);                                       // new value
LONG InterlockedExchange(volatile LONG* target, LONG value);                            // old value
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);  // old value
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);                         // old value
LONG InterlockedOr(volatile LONG* target, LONG value);                                  // old value
LONG InterlockedAnd(volatile LONG* target, LONG value);                                 // old value
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);                  // old value
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);
LONGLONG InterlockedIncrement64(volatile LONGLONG* target);
LONGLONG InterlockedExchangeAdd64(volatile LONGLONG* target, LONGLONG value);
