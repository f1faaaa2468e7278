// IRPs: dispatch through a device stack, completion order, more-processing, cancel and built requests.
#include <cstring>
#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace platform::kernel {
namespace {

// Sends I/O requests through a stack of two device objects, mid above leaf, and checks what comes
// back and in which order. The dispatch, completion and cancel routines are plain functions, so
// they share state with the tests through gWorld: a test sets the switches there, the routines
// obey them and append to its log. A request passes midDispatch, then leafDispatch, and completion
// climbs back through midCompletion to topCompletion. That last routine keeps the IRP, so a test
// using send() frees it itself, while requests built with an event or status block are freed by
// their completion.
constexpr ULONG kIoctl = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);

// What the lowest driver does with a request.
enum class Leaf { Complete, Pend, Overreport };

// leaf, leafStatus and midStops are inputs a test sets before it sends; log and pended are filled
// by the routines and read afterwards.
struct World {
    std::vector<std::string> log;
    Leaf leaf = Leaf::Complete;
    PIRP pended = nullptr;
    NTSTATUS leafStatus = STATUS_SUCCESS;
    bool midStops = false;
};
// Set by SetUp and cleared by TearDown, so the routines may only run between the two.
World* gWorld = nullptr;

void cancelPended(PDEVICE_OBJECT, PIRP irp) {
    // The I/O manager enters a cancel routine with the cancel spin lock held. It must be released
    // to the level saved in the IRP before completing, because completion calls other drivers'
    // routines.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    gWorld->log.push_back("cancel");
    gWorld->pended = nullptr;
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS leafDispatch(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The control code is logged in decimal, so 0x220003 appears as "leaf 2228227".
    gWorld->log.push_back("leaf " + std::to_string(stack->Parameters.DeviceIoControl.IoControlCode));
    switch (gWorld->leaf) {
        case Leaf::Pend:
            // Returning STATUS_PENDING requires the IRP to be marked pending first. Nothing
            // completes it here; it waits in pended until cancelPended runs.
            IoMarkIrpPending(irp);
            IoSetCancelRoutine(irp, cancelPended);
            gWorld->pended = irp;
            return STATUS_PENDING;
        case Leaf::Overreport:
            // Needs a request with a system buffer of at least 8 bytes, so this mode goes with
            // IoBuildDeviceIoControlRequest and not with send(), which attaches no buffer.
            std::memcpy(irp->AssociatedIrp.SystemBuffer, "ABCDEFGH", 8);
            irp->IoStatus.Information = 4096;  // more than the caller's buffer: must not be copied past it
            break;
        case Leaf::Complete:
            irp->IoStatus.Information = 7;
            break;
    }
    // The status must be in the IRP before completion, since the completion routines read it
    // there. The return below takes it from gWorld instead, because the IRP may already be freed
    // by then.
    irp->IoStatus.Status = gWorld->leafStatus;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return gWorld->leafStatus;
}

// context is the device midDispatch registered, so the comparison shows whether the routine is
// handed its own driver's device or another one. With midStops set, the return value halts
// completion at this level and leaves the IRP with mid.
NTSTATUS midCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    gWorld->log.push_back(std::string("mid done ") + (device == context ? "own-device" : "other-device"));
    return gWorld->midStops ? STATUS_MORE_PROCESSING_REQUIRED : STATUS_SUCCESS;
    (void)irp;
}

NTSTATUS midDispatch(PDEVICE_OBJECT device, PIRP irp) {
    gWorld->log.push_back("mid");
    // Hands leaf the same major function and control code that mid received. The copy comes before
    // IoSetCompletionRoutine because it resets the control flags of the next location, which would
    // disable a routine set earlier.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, midCompletion, device, TRUE, TRUE, TRUE);
    return IoCallDriver(device->AttachedTo, irp);
}

// The sender has no device of its own, hence the expected "no-device". Asking for more processing
// stops the I/O manager from going further with the IRP, so the test can inspect, resend and free
// it.
NTSTATUS topCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID) {
    gWorld->log.push_back(std::string("top done ") + (device == nullptr ? "no-device" : "device") + " " +
                          std::to_string(irp->IoStatus.Status));
    return STATUS_MORE_PROCESSING_REQUIRED;
}

class IrpTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        gWorld = &world;
        leafDriver = createDriverObject(u"leaf");
        midDriver = createDriverObject(u"mid");
        leafDriver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = leafDispatch;
        leafDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = leafDispatch;
        // mid gets no IRP_MJ_DEVICE_CONTROL handler, and the test of unhandled functions depends
        // on that gap.
        midDriver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = midDispatch;
        ASSERT_EQ(IoCreateDevice(leafDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &leaf),
                  STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(midDriver, 32, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &mid),
                  STATUS_SUCCESS);
        // The call returns the device that mid now sits on. Attaching also raises mid's stack size
        // to leaf's 1 plus 1.
        EXPECT_EQ(IoAttachDeviceToDeviceStack(mid, leaf), leaf);
        EXPECT_EQ(mid->StackSize, 2);
    }
    void TearDown() override {
        // Takes the lower device, the one attached to. Detaching comes before the deletes, and the
        // devices go before the driver objects they belong to.
        IoDetachDevice(leaf);
        IoDeleteDevice(mid);
        IoDeleteDevice(leaf);
        deleteDriverObject(midDriver);
        deleteDriverObject(leafDriver);
        gWorld = nullptr;
        KernelTest::TearDown();
    }
    // A request as a client driver sends it: one stack location more than the target needs.
    PIRP send(ULONG code) {
        PIRP irp = IoAllocateIrp(static_cast<CCHAR>(mid->StackSize + 1), FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = code;
        IoSetCompletionRoutine(irp, topCompletion, nullptr, TRUE, TRUE, TRUE);
        // lastCall keeps what the dispatch chain returned, which can differ from the final status:
        // a pended request gives STATUS_PENDING here and its real status only at completion.
        lastCall = IoCallDriver(mid, irp);
        return irp;
    }
    World world;
    PDRIVER_OBJECT leafDriver = nullptr;
    PDRIVER_OBJECT midDriver = nullptr;
    PDEVICE_OBJECT leaf = nullptr;
    PDEVICE_OBJECT mid = nullptr;
    NTSTATUS lastCall = 0;
};

TEST_F(IrpTest, CompletionRoutinesRunBottomUpAndTheIrpCanBeSentAgain) {
    PIRP irp = send(0x220003);
    EXPECT_EQ(lastCall, STATUS_SUCCESS);
    std::vector<std::string> expected{"mid", "leaf 2228227", "mid done own-device", "top done no-device 0"};
    EXPECT_EQ(world.log, expected);
    EXPECT_EQ(irp->IoStatus.Information, 7u);
    // Three locations were allocated, so 4 means completion has unwound the whole stack and the
    // IRP stands as it did before its first send.
    EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
    // Kept by its owner (more processing required): the same IRP goes down again.
    world.log.clear();
    world.leafStatus = STATUS_UNSUCCESSFUL;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    // The routine is set again for the second trip; without it nothing would keep the IRP from the
    // I/O manager at the top.
    IoSetCompletionRoutine(irp, topCompletion, nullptr, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(mid, irp), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(world.log.back(), "top done no-device " + std::to_string(STATUS_UNSUCCESSFUL));
    IoFreeIrp(irp);
}

TEST_F(IrpTest, MoreProcessingRequiredStopsTheWalkUntilCompletedAgain) {
    world.midStops = true;
    PIRP irp = send(5);
    EXPECT_EQ(world.log.back(), "mid done own-device");  // the top routine has not run
    world.log.clear();
    // Completion resumes above mid, so neither leaf nor midCompletion runs twice. The single log
    // entry checked below proves it.
    IoCompleteRequest(irp, IO_NO_INCREMENT);  // mid finishes its own processing
    ASSERT_EQ(world.log.size(), 1u);
    EXPECT_EQ(world.log[0], "top done no-device 0");
    IoFreeIrp(irp);
}

TEST_F(IrpTest, CompletionRoutineConditionsFollowTheStatus) {
    // The last two cases differ only in the Cancel flag: onCancel follows that flag and not
    // STATUS_CANCELLED. The others show that onSuccess and onError follow the status.
    struct Case {
        bool onSuccess, onError, onCancel;
        NTSTATUS status;
        bool cancel;
        bool runs;
    } cases[] = {
        {true, false, false, STATUS_SUCCESS, false, true},
        {false, true, false, STATUS_SUCCESS, false, false},
        {false, true, false, STATUS_IO_TIMEOUT, false, true},
        {true, false, false, STATUS_IO_TIMEOUT, false, false},
        {false, false, true, STATUS_CANCELLED, true, true},
        {false, false, true, STATUS_CANCELLED, false, false},
    };
    for (const Case& c : cases) {
        PIRP irp = IoAllocateIrp(1, FALSE);
        bool ran = false;
        auto routine = [](PDEVICE_OBJECT, PIRP, PVOID ctx) -> NTSTATUS {
            *static_cast<bool*>(ctx) = true;
            return STATUS_MORE_PROCESSING_REQUIRED;
        };
        IoSetCompletionRoutine(irp, routine, &ran, c.onSuccess, c.onError, c.onCancel);
        IoSetNextIrpStackLocation(irp);  // as if a driver had received it
        // Set by hand instead of through IoCancelIrp, so that status and flag can be combined
        // freely.
        irp->Cancel = c.cancel;
        irp->IoStatus.Status = c.status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        EXPECT_EQ(ran, c.runs) << c.onSuccess << c.onError << c.onCancel << " " << c.status;
        IoFreeIrp(irp);
    }
}

TEST_F(IrpTest, CancelCallsTheCancelRoutineOnceAndCompletionSeesCancel) {
    world.leaf = Leaf::Pend;
    PIRP irp = send(9);
    EXPECT_EQ(lastCall, STATUS_PENDING);
    ASSERT_EQ(world.pended, irp);
    // The cancel routine completes the IRP within this call, so the log, the flag and pended can
    // be checked right after it. The IRP is still valid only because topCompletion kept it.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(world.pended, nullptr);
    EXPECT_EQ(world.log.back(), "top done no-device " + std::to_string(STATUS_CANCELLED));
    EXPECT_TRUE(irp->Cancel);
    EXPECT_FALSE(IoCancelIrp(irp));  // no cancel routine any more
    IoReuseIrp(irp, STATUS_SUCCESS);
    EXPECT_FALSE(irp->Cancel);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, BuiltRequestCopiesNoMoreThanTheCallersBufferAndSignals) {
    world.leaf = Leaf::Overreport;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    char in[4] = {1, 2, 3, 4};
    char out[9] = {};
    // Only 8 of the 9 bytes in out are offered, which leaves out[8] as a guard. Input is 4 bytes
    // and output 8, and the shared system buffer must hold the larger, as leaf writes 8 into it.
    PIRP irp = IoBuildDeviceIoControlRequest(kIoctl, leaf, in, sizeof in, out, 8, FALSE, &done, &iosb);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, IRP_MJ_DEVICE_CONTROL);
    EXPECT_EQ(std::memcmp(irp->AssociatedIrp.SystemBuffer, in, 4), 0);
    EXPECT_EQ(IoCallDriver(leaf, irp), STATUS_SUCCESS);  // the IRP is freed at completion
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    EXPECT_EQ(std::string(out, 8), "ABCDEFGH");
    // leaf claimed 4096 bytes, yet the copy stopped at the 8 the caller gave.
    EXPECT_EQ(out[8], 0);
}

TEST_F(IrpTest, UnhandledMajorFunctionAndExhaustedStackAreRefused) {
    IO_STATUS_BLOCK iosb{};
    PIRP irp = IoBuildDeviceIoControlRequest(kIoctl, mid, nullptr, 0, nullptr, 0, FALSE, nullptr, &iosb);
    ASSERT_NE(irp, nullptr);
    // The refusal still completes the request: the status block is filled, and the IRP must not be
    // touched or freed afterwards.
    EXPECT_EQ(IoCallDriver(mid, irp), STATUS_INVALID_DEVICE_REQUEST);  // mid has no DEVICE_CONTROL
    EXPECT_EQ(iosb.Status, STATUS_INVALID_DEVICE_REQUEST);

    PIRP tiny = IoAllocateIrp(1, FALSE);
    // Uses up the only location, so none is left for leaf. The call is then refused and reported,
    // and the IRP remains the caller's to free.
    IoSetNextIrpStackLocation(tiny);
    ViolationRecorder violations;
    EXPECT_EQ(IoCallDriver(leaf, tiny), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(violations.count(), 1u);
    IoFreeIrp(tiny);
    // IRPs are allocated from the pool under this tag, so failing the tag makes IoAllocateIrp
    // return null.
    PoolStats::failTag(MakeFourCC('I', 'r', 'p', ' '));
    EXPECT_EQ(IoAllocateIrp(2, FALSE), nullptr);
}

// The ULONG parameters lie 8 bytes apart, not 4, because each is aligned like a pointer on a
// 64-bit platform.
TEST(IrpLayout, StackLocationMatchesThePlatformLayout) {
    EXPECT_EQ(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.OutputBufferLength), 8u);
    EXPECT_EQ(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.InputBufferLength), 16u);
    EXPECT_EQ(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.IoControlCode), 24u);
    EXPECT_EQ(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.Type3InputBuffer), 32u);
    EXPECT_EQ(offsetof(IO_STACK_LOCATION, Parameters.Others.Argument1), 8u);
    // Device type 0x22 goes to bit 16 and the method, 3 for METHOD_NEITHER, to the lowest two
    // bits; function and access are 0, which gives 0x220003.
    EXPECT_EQ(CTL_CODE(0x22, 0, METHOD_NEITHER, FILE_ANY_ACCESS), 0x220003u);
}

}  // namespace
}  // namespace platform::kernel
