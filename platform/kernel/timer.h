// One-shot timers and deferred procedure calls; DPCs run at DISPATCH_LEVEL on the DPC thread.
#pragma once

#include "platform/base/types.h"
#include "platform/kernel/list.h"
#include "platform/kernel/sync.h"

struct KDPC;
using PKDPC = KDPC*;
using PRKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC dpc, PVOID deferredContext, PVOID systemArgument1,
                                    PVOID systemArgument2);

// Plain data, set up by KeInitializeDpc. DpcData is non-null while the DPC is queued.
struct KDPC {
    UCHAR Type;
    UCHAR Importance;
    USHORT Number;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    PVOID DpcData;
};

enum TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 };

// Plain data, set up by KeInitializeTimer(Ex). Header.Inserted is set while the timer is armed.
struct KTIMER {
    DISPATCHER_HEADER Header;
    LONGLONG DueTime;    // interrupt time (100 ns) at which it expires
    ULONGLONG Sequence;  // orders timers with the same due time
    PKDPC Dpc;
    LONG Period;
};
using PKTIMER = KTIMER*;

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context);
// Queues the DPC; FALSE (and nothing changes) when it is queued already.
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2);
// Takes a queued DPC off the queue; TRUE when it was queued.
BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);

// A notification timer; re-initialising an armed timer disarms it first.
void KeInitializeTimer(PKTIMER timer);
void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
// Arms a one-shot timer (negative: relative 100 ns; positive: absolute system time). The timer is
// reset; when due it becomes signalled and the DPC, if any, is queued (arguments: low and high half
// of the system time). Returns TRUE when the timer was armed already (it is re-armed).
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
// Periodic form: `period` in milliseconds, 0 for one-shot.
BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc);
// Disarms; TRUE when the timer was armed. A DPC that was queued already still runs.
BOOLEAN KeCancelTimer(PKTIMER timer);
BOOLEAN KeReadStateTimer(PKTIMER timer);

namespace platform::kernel {
// Waits until no DPC is queued or running (do not call from a DPC).
void flushDpcs();
}  // namespace platform::kernel
