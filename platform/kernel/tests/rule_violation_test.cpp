// Rules of the platform the substitute reports instead of deadlocking or letting pass: spin locks held
// twice or released to the wrong level, paged pool freed and handles referenced at raised levels.
#include <functional>
#include <string>

#include "kernel_fixture.h"

namespace platform::kernel {
namespace {

using RuleViolationTest = KernelTest;

TEST_F(RuleViolationTest, EachBrokenRuleIsReportedOnceAndLeavesTheLevelSound) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* message;  // a part of the one report expected
    };
    const Case kCases[] = {
        {"spin lock acquired twice",
         [] {
             KSPIN_LOCK lock;
             KeInitializeSpinLock(&lock);
             KIRQL outer, inner;
             KeAcquireSpinLock(&lock, &outer);
             KeAcquireSpinLock(&lock, &inner);  // would spin for ever on the platform
             KeReleaseSpinLock(&lock, inner);
             KeLowerIrql(outer);
         },
         "already held by this processor"},
        {"spin lock acquired twice at dispatch level",
         [] {
             KSPIN_LOCK lock;
             KeInitializeSpinLock(&lock);
             KIRQL old;
             KeRaiseIrql(DISPATCH_LEVEL, &old);
             KeAcquireSpinLockAtDpcLevel(&lock);
             KeAcquireSpinLockAtDpcLevel(&lock);
             KeReleaseSpinLockFromDpcLevel(&lock);
             KeLowerIrql(old);
         },
         "already held by this processor"},
        {"spin lock released to another level",
         [] {
             KSPIN_LOCK lock;
             KeInitializeSpinLock(&lock);
             KIRQL old, apc;
             KeRaiseIrql(APC_LEVEL, &apc);
             KeAcquireSpinLock(&lock, &old);
             KeReleaseSpinLock(&lock, PASSIVE_LEVEL);  // acquire returned APC_LEVEL
         },
         "released to IRQL 0, acquired from 1"},
        {"older spin lock released first to its own level",
         [] {
             KSPIN_LOCK a, b;
             KeInitializeSpinLock(&a);
             KeInitializeSpinLock(&b);
             KIRQL oldA, oldB;
             KeAcquireSpinLock(&a, &oldA);
             KeAcquireSpinLock(&b, &oldB);
             KeReleaseSpinLock(&a, oldA);  // drops to passive level while b is held
             KIRQL raised;
             KeRaiseIrql(DISPATCH_LEVEL, &raised);
             KeReleaseSpinLock(&b, oldA);
         },
         "released to IRQL 0, acquired from 2"},
        {"paged pool freed at dispatch level",
         [] {
             void* block = ExAllocatePoolWithTag(PagedPool, 16, MakeFourCC('T', 'e', 's', 't'));
             KIRQL old;
             KeRaiseIrql(DISPATCH_LEVEL, &old);
             ExFreePool(block);
             KeLowerIrql(old);
         },
         "paged pool above APC_LEVEL"},
        {"handle referenced at APC level",
         [] {
             HANDLE event = createEventHandle(NotificationEvent, FALSE);
             KIRQL old;
             KeRaiseIrql(APC_LEVEL, &old);
             PVOID object = reinterpret_cast<PVOID>(1);
             EXPECT_EQ(ObReferenceObjectByHandle(event, 0, *ExEventObjectType, KernelMode, &object, nullptr),
                       STATUS_INVALID_DEVICE_STATE);
             EXPECT_EQ(object, nullptr);
             KeLowerIrql(old);
             ZwClose(event);
         },
         "ObReferenceObjectByHandle: IRQL 1 above 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ViolationRecorder violations;
        c.act();
        const std::vector<std::string> messages = violations.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    }
}

TEST_F(RuleViolationTest, KeptRulesAreNotReported) {
    ViolationRecorder violations;
    KSPIN_LOCK a, b;
    KeInitializeSpinLock(&a);
    KeInitializeSpinLock(&b);
    // Released in the order they were taken, with the levels swapped; then newest first.
    KIRQL oldA, oldB;
    KeAcquireSpinLock(&a, &oldA);
    KeAcquireSpinLock(&b, &oldB);
    EXPECT_EQ(oldB, DISPATCH_LEVEL);
    KeReleaseSpinLock(&a, oldB);
    KeReleaseSpinLock(&b, oldA);
    KeAcquireSpinLock(&a, &oldA);
    KeAcquireSpinLock(&b, &oldB);
    KeReleaseSpinLock(&b, oldB);
    KeReleaseSpinLock(&a, oldA);
    // The same lock again after its release, paged pool at APC level, a handle at passive level.
    KeAcquireSpinLock(&a, &oldA);
    KeReleaseSpinLock(&a, oldA);
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    ExFreePool(ExAllocatePoolWithTag(PagedPool, 16, MakeFourCC('T', 'e', 's', 't')));
    KeLowerIrql(old);
    HANDLE event = createEventHandle(NotificationEvent, FALSE);
    PVOID object = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(event, 0, *ExEventObjectType, KernelMode, &object, nullptr),
              STATUS_SUCCESS);
    ObDereferenceObject(object);
    ZwClose(event);
    EXPECT_EQ(violations.count(), 0u);
}

}  // namespace
}  // namespace platform::kernel
