// Work items on the delayed work queue: routines run at PASSIVE_LEVEL on a pool of worker threads.
#pragma once

#include "platform/base/types.h"
#include "platform/kernel/irp.h"

enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1, HyperCriticalWorkQueue = 2 };

struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
using PIO_WORKITEM_ROUTINE = void (*)(PDEVICE_OBJECT device, PVOID context);

// Pool block tagged "IoWk"; null when out of memory.
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device);
// The item must not be queued.
void IoFreeWorkItem(PIO_WORKITEM item);
// Queues the routine; the worker does not touch the item once the routine starts, so the routine
// may free its own item. Queuing an item that is queued already is a violation. Every queue type
// runs on the same workers, so items that wait on each other complete.
void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queueType,
                     PVOID context);

namespace platform::kernel {
// Workers at start; one more starts whenever every worker is blocked in a kernel wait while items
// are queued, up to kMaxWorkerThreads.
constexpr int kWorkerThreads = 4;
constexpr int kMaxWorkerThreads = 32;
// Waits until no work item and no DPC is queued or running (not from a worker or DPC).
void drainWorkQueues();
}  // namespace platform::kernel
