// Work items: passive level, items that wait on each other, self-freeing items and the drain.
#include <atomic>

#include "kernel_fixture.h"

namespace platform::kernel {
namespace {

using WorkItemTest = KernelTest;

// Queues work items on the worker threads and checks what they leave in context structures on the
// test's stack. Each test drains the queues before those locals go out of scope, because the items
// write to them through plain pointers. Several tests make items block on events, which shows that
// the queue adds workers when waiting items occupy the ones it has. Items are freed either by
// their own routine or by the test after the drain.
struct Pair {
    KEVENT aStarted;
    KEVENT bDone;
    // Both results start as STATUS_PENDING, so an item that never ran cannot pass the check for
    // STATUS_SUCCESS.
    std::atomic<NTSTATUS> aResult{STATUS_PENDING};
    std::atomic<NTSTATUS> bResult{STATUS_PENDING};
    PIO_WORKITEM a;
    PIO_WORKITEM b;
};

// Signals that it has started and then waits for itemB, which in turn waits for that signal.
// Neither can finish unless both have a thread, whichever is taken first.
void itemA(PDEVICE_OBJECT, PVOID context) {
    auto* p = static_cast<Pair*>(context);
    // Accepted while the routine runs, because the worker clears the queued flag and copies the
    // item's fields before calling it.
    IoFreeWorkItem(p->a);  // as the driver does: the item goes first
    KeSetEvent(&p->aStarted, 0, FALSE);
    // Negative means relative: ten seconds in 100 ns ticks.
    LARGE_INTEGER t{.QuadPart = -10 * kTicksPerSecond};
    p->aResult = KeWaitForSingleObject(&p->bDone, Executive, KernelMode, FALSE, &t);
}

void itemB(PDEVICE_OBJECT, PVOID context) {
    auto* p = static_cast<Pair*>(context);
    IoFreeWorkItem(p->b);
    LARGE_INTEGER t{.QuadPart = -10 * kTicksPerSecond};
    p->bResult = KeWaitForSingleObject(&p->aStarted, Executive, KernelMode, FALSE, &t);
    KeSetEvent(&p->bDone, 0, FALSE);
}

TEST_F(WorkItemTest, ItemsThatWaitOnEachOtherBothComplete) {
    Pair p;
    KeInitializeEvent(&p.aStarted, NotificationEvent, FALSE);
    KeInitializeEvent(&p.bDone, NotificationEvent, FALSE);
    p.a = IoAllocateWorkItem(nullptr);
    p.b = IoAllocateWorkItem(nullptr);
    ASSERT_TRUE(p.a && p.b);
    {
        ClockHold hold;  // this thread is unknown to the clock: no time-out may run out before b is queued
        IoQueueWorkItem(p.a, itemA, DelayedWorkQueue, &p);
        IoQueueWorkItem(p.b, itemB, DelayedWorkQueue, &p);
    }
    // Both results are written by the workers, so they are final only after the drain.
    drainWorkQueues();
    EXPECT_EQ(p.aResult.load(), STATUS_SUCCESS);
    EXPECT_EQ(p.bResult.load(), STATUS_SUCCESS);
    EXPECT_EQ(now(), 0);  // no time-out ran: the clock never jumped while the items could progress
}

// The start values -1, 0 and null differ from what a run stores, so an item that never ran is
// noticed. The fields are atomic because a worker writes them and the test thread reads them.
struct Probe {
    std::atomic<int> irql{-1};
    std::atomic<int> runs{0};
    PDEVICE_OBJECT device = nullptr;
    std::atomic<PDEVICE_OBJECT> seenDevice{nullptr};
};

void probeItem(PDEVICE_OBJECT device, PVOID context) {
    auto* p = static_cast<Probe*>(context);
    p->irql = KeGetCurrentIrql();
    p->seenDevice = device;
    ++p->runs;
}

TEST_F(WorkItemTest, RunsAtPassiveLevelWithItsDeviceAndCanBeQueuedAgain) {
    Probe probe;
    // Serves only as a recognisable address to compare; the probe never looks behind it.
    auto fakeDevice = reinterpret_cast<PDEVICE_OBJECT>(&probe);
    PIO_WORKITEM item = IoAllocateWorkItem(fakeDevice);
    ASSERT_NE(item, nullptr);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);  // queued from a DPC-level caller
    // Queued at DISPATCH_LEVEL, yet the probe must see PASSIVE_LEVEL, since the item runs on a
    // worker thread with its own IRQL.
    IoQueueWorkItem(item, probeItem, DelayedWorkQueue, &probe);
    KeLowerIrql(old);
    drainWorkQueues();
    // The drain before this matters: an item still in the queue would be refused, while one that
    // has been taken off may be queued again.
    IoQueueWorkItem(item, probeItem, CriticalWorkQueue, &probe);
    drainWorkQueues();
    EXPECT_EQ(probe.runs.load(), 2);
    EXPECT_EQ(probe.irql.load(), PASSIVE_LEVEL);
    EXPECT_EQ(probe.seenDevice.load(), fakeDevice);
    IoFreeWorkItem(item);
}

TEST_F(WorkItemTest, AllocationFailsUnderInjectionAndDoubleQueueIsReported) {
    // Must be the same tag that IoAllocateWorkItem passes to the pool, or the failure would not
    // hit its allocation.
    PoolStats::failTag(MakeFourCC('I', 'o', 'W', 'k'));
    EXPECT_EQ(IoAllocateWorkItem(nullptr), nullptr);
    PoolStats::clearFailures();

    // Block every worker the queue may ever have, so that `item` stays queued.
    struct Gate {
        KEVENT open;
        KEVENT allRunning;
        volatile LONG running = 0;
    } gate;
    KeInitializeEvent(&gate.open, NotificationEvent, FALSE);
    KeInitializeEvent(&gate.allRunning, NotificationEvent, FALSE);
    std::vector<PIO_WORKITEM> blockers;
    for (int i = 0; i < kMaxWorkerThreads; ++i) blockers.push_back(IoAllocateWorkItem(nullptr));
    auto waitGate = [](PDEVICE_OBJECT, PVOID ctx) {
        auto* g = static_cast<Gate*>(ctx);
        // The increment returns the new value, so exactly one blocker sees the full number and
        // sets the event.
        if (InterlockedIncrement(&g->running) == kMaxWorkerThreads) KeSetEvent(&g->allRunning, 0, FALSE);
        KeWaitForSingleObject(&g->open, Executive, KernelMode, FALSE, nullptr);
    };
    for (PIO_WORKITEM b : blockers) IoQueueWorkItem(b, waitGate, DelayedWorkQueue, &gate);
    // Without this wait a worker might still be free and run the item before the second queuing,
    // which would then be no violation.
    KeWaitForSingleObject(&gate.allRunning, Executive, KernelMode, FALSE, nullptr);
    PIO_WORKITEM item = IoAllocateWorkItem(nullptr);
    Probe probe;
    IoQueueWorkItem(item, probeItem, DelayedWorkQueue, &probe);
    {
        ViolationRecorder violations;
        // This call and the free after it are both refused and reported. The item stays queued and
        // allocated, so it runs exactly once when the gate opens.
        IoQueueWorkItem(item, probeItem, DelayedWorkQueue, &probe);
        IoFreeWorkItem(item);
        EXPECT_EQ(violations.count(), 2u);
    }
    EXPECT_EQ(probe.runs.load(), 0);
    KeSetEvent(&gate.open, 0, FALSE);
    // The drain also takes the item off the queue, without which the free below would be refused
    // again.
    drainWorkQueues();
    EXPECT_EQ(probe.runs.load(), 1);
    IoFreeWorkItem(item);
    for (PIO_WORKITEM b : blockers) IoFreeWorkItem(b);
}

}  // namespace
}  // namespace platform::kernel

namespace platform::kernel {
namespace {

// Has three more items than the basic number of workers, so the chain cannot finish on those
// alone. step has one extra slot, which the test itself sets to start the release.
struct Chain {
    static constexpr int kItems = kWorkerThreads + 3;
    KEVENT step[kItems + 1];
    PIO_WORKITEM items[kItems];
    std::atomic<int> finished{0};
};
struct Link {
    Chain* chain;
    int index;
};

// Once released, item i sets step[i], which frees item i - 1, so the chain unwinds from the last
// item to the first. Counting before the signal means that all items are counted when step[0] is
// set.
void chainItem(PDEVICE_OBJECT, PVOID context) {
    auto* link = static_cast<Link*>(context);
    Chain* c = link->chain;
    // Item i waits for item i + 1, the last one releases the chain: all must be running at once.
    KeWaitForSingleObject(&c->step[link->index + 1], Executive, KernelMode, FALSE, nullptr);
    ++c->finished;
    KeSetEvent(&c->step[link->index], 0, FALSE);
}

TEST_F(WorkItemTest, MoreWaitingItemsThanWorkersStillComplete) {
    Chain c;
    Link links[Chain::kItems];
    for (auto& e : c.step) KeInitializeEvent(&e, NotificationEvent, FALSE);
    for (int i = 0; i < Chain::kItems; ++i) {
        // The items keep pointers into this array, so each needs its own element that lives until
        // the drain.
        links[i] = {&c, i};
        c.items[i] = IoAllocateWorkItem(nullptr);
        IoQueueWorkItem(c.items[i], chainItem, DelayedWorkQueue, &links[i]);
    }
    KeSetEvent(&c.step[Chain::kItems], 0, FALSE);
    KeWaitForSingleObject(&c.step[0], Executive, KernelMode, FALSE, nullptr);
    // step[0] is set from inside item 0, whose routine may still be running when the wait above
    // returns.
    drainWorkQueues();
    EXPECT_EQ(c.finished.load(), Chain::kItems);
    for (PIO_WORKITEM item : c.items) IoFreeWorkItem(item);
}

}  // namespace
}  // namespace platform::kernel
