// The delayed work queue: work items run in order of queuing on kWorkerThreads threads at PASSIVE_LEVEL.
#include "platform/kernel/workitem.h"

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/pool.h"

namespace detail = platform::kernel::detail;
using detail::Dispatcher;

// Runs queued routines on a set of detached worker threads that share one list in the dispatcher.
// IoQueueWorkItem fills in the item, appends it and wakes a worker, which takes it off and calls
// the routine without the lock. The queued flag, the list and the counters are guarded by d.m; the
// flag is what makes a second queuing or an early free detectable. After its routine has started,
// an item belongs to the caller again and may be freed or reused.
struct IO_WORKITEM {
    LIST_ENTRY entry;
    PDEVICE_OBJECT device;
    PIO_WORKITEM_ROUTINE routine;
    PVOID context;
    bool queued;
};

namespace {

constexpr ULONG kWorkItemTag = MakeFourCC('I', 'o', 'W', 'k');

void workerThread() {
    Dispatcher::markWorkerThread();
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    for (;;) {  // counted idle from its start (spawnWorkerLocked) and after each item
        d.workCv.wait(lk, [&d] { return !IsListEmpty(&d.workQueue); });
        --d.workersIdle;
        IO_WORKITEM* item = CONTAINING_RECORD(RemoveHeadList(&d.workQueue), IO_WORKITEM, entry);
        // The flag is cleared and the fields are copied before the lock is released, since the
        // routine may free the item or queue it again. The worker does not touch the item
        // afterwards.
        item->queued = false;
        PIO_WORKITEM_ROUTINE routine = item->routine;
        PDEVICE_OBJECT device = item->device;
        PVOID context = item->context;
        // Moves the item from queued to running under one lock, so a drain cannot miss it in
        // between.
        --d.queuedWork;
        ++d.runningWork;
        d.setThreadBusyLocked(true);
        lk.unlock();
        routine(device, context);  // may free its own item
        if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
            platform::kernel::reportViolation("work item returned above PASSIVE_LEVEL");
            // Put back so that the next item on this thread starts at PASSIVE_LEVEL.
            KeLowerIrql(PASSIVE_LEVEL);
        }
        lk.lock();
        ++d.workersIdle;
        --d.runningWork;
        d.setThreadBusyLocked(false);
        d.changedLocked();
    }
}

}  // namespace

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device) {
    auto* item =
        static_cast<IO_WORKITEM*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), kWorkItemTag));
    if (!item) return nullptr;
    // The pool returns raw memory and no constructor runs, so every field is set by hand.
    item->entry = LIST_ENTRY{nullptr, nullptr};
    item->device = device;
    item->routine = nullptr;
    item->context = nullptr;
    item->queued = false;
    return item;
}

void IoFreeWorkItem(PIO_WORKITEM item) {
    {
        Dispatcher& d = Dispatcher::get();
        std::lock_guard<std::mutex> lock(d.m);
        // Freeing a queued item would leave the list pointing at released memory, so it is
        // reported and the item kept. The lock ends with this block, before the pool is called.
        if (item->queued) {
            platform::kernel::reportViolation("IoFreeWorkItem: the item is still queued");
            return;
        }
    }
    ExFreePoolWithTag(item, kWorkItemTag);
}

// The queue type is ignored: critical and delayed items share one list and run in the order they
// were queued.
void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context) {
    Dispatcher::noteCaller();
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    if (item->queued || !routine) {
        // Released first, so that the report is made without holding the dispatcher lock.
        lk.unlock();
        platform::kernel::reportViolation(item->queued ? "IoQueueWorkItem: the item is queued already"
                                                       : "IoQueueWorkItem: null routine");
        return;
    }
    while (d.workersTotal < platform::kernel::kWorkerThreads) d.spawnWorkerLocked();
    item->routine = routine;
    item->context = context;
    item->queued = true;
    InsertTailList(&d.workQueue, &item->entry);
    ++d.queuedWork;
    d.workCv.notify_one();
}

namespace platform::kernel {

void detail::Dispatcher::spawnWorkerLocked() {
    // Counted before the thread runs, so the loop that starts workers sees the new total at once.
    // The worker lowers workersIdle itself when it takes its first item.
    ++workersTotal;
    ++workersIdle;
    std::thread(workerThread).detach();
}

void drainWorkQueues() {
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    // Hands over the lock because workers need it to take items and to count themselves finished.
    d.drainLocked(lk, true);
}

}  // namespace platform::kernel
