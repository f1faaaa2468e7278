// Object references of event handles: lifetime, bad handles, types, modes and access.
#include "kernel_fixture.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/user_handles.h"

namespace platform::kernel {
namespace {

using ObjectTest = KernelTest;

TEST_F(ObjectTest, ReferenceKeepsTheEventAfterTheHandleCloses) {
    HANDLE h = createEventHandle();
    ASSERT_NE(h, nullptr);
    PVOID object = nullptr;
    OBJECT_HANDLE_INFORMATION info{};
    // Takes a reference of its own, separate from the handle's, so the event lives until both are
    // gone.
    ASSERT_EQ(ObReferenceObjectByHandle(h, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, &info),
              STATUS_SUCCESS);
    EXPECT_EQ(object, eventFromHandle(h));
    // Reports the access the handle was opened with, not the smaller EVENT_MODIFY_STATE asked for
    // in the call.
    EXPECT_EQ(info.GrantedAccess, EVENT_ALL_ACCESS);
    EXPECT_TRUE(closeHandle(h));
    EXPECT_FALSE(closeHandle(h));
    auto* event = static_cast<PKEVENT>(object);
    KeSetEvent(event, 0, FALSE);  // still valid: the reference holds it
    EXPECT_EQ(KeReadStateEvent(event), 1);
    // Drops the last reference, so event must not be used after this line.
    ObDereferenceObject(object);
    EXPECT_EQ(openHandleCount(), 0u);
}

TEST_F(ObjectTest, BadHandlesTypesModesAndAccess) {
    // Granted SYNCHRONIZE only, so a request for EVENT_MODIFY_STATE goes beyond it: denied for
    // UserMode, allowed for KernelMode in the cases below.
    HANDLE event = createEventHandle(SynchronizationEvent, FALSE, SYNCHRONIZE);
    UNICODE_STRING name = unicode(u"\\Registry\\Machine\\Software\\test");
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &oa, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    // The two key cases differ only in mode. From user mode the kernel handle counts as no handle
    // at all; from kernel mode it is found and then fails on its type.
    struct Case {
        HANDLE handle;
        ACCESS_MASK access;
        KPROCESSOR_MODE mode;
        NTSTATUS status;
    } cases[] = {
        {reinterpret_cast<HANDLE>(0x1234), EVENT_MODIFY_STATE, UserMode, STATUS_INVALID_HANDLE},
        {nullptr, EVENT_MODIFY_STATE, KernelMode, STATUS_INVALID_HANDLE},
        {key, EVENT_MODIFY_STATE, UserMode, STATUS_INVALID_HANDLE},  // a kernel handle from user mode
        {key, EVENT_MODIFY_STATE, KernelMode, STATUS_OBJECT_TYPE_MISMATCH},
        {event, EVENT_MODIFY_STATE, UserMode, STATUS_ACCESS_DENIED},
        {event, SYNCHRONIZE, UserMode, STATUS_SUCCESS},
        {event, EVENT_MODIFY_STATE, KernelMode, STATUS_SUCCESS},  // kernel callers are not access-checked
    };
    for (const Case& c : cases) {
        // A non-null start value, so the check below proves that a failed call writes null and
        // does not just leave the output alone.
        PVOID object = reinterpret_cast<PVOID>(1);
        EXPECT_EQ(ObReferenceObjectByHandle(c.handle, c.access, *ExEventObjectType, c.mode, &object, nullptr),
                  c.status);
        if (NT_SUCCESS(c.status)) {
            ObDereferenceObject(object);
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    ViolationRecorder violations;
    int notAnObject = 0;
    // The address of a plain int is no object: the call has to report one violation and return.
    ObDereferenceObject(&notAnObject);
    EXPECT_EQ(violations.count(), 1u);
    ZwClose(key);
    closeHandle(event);
}

TEST_F(ObjectTest, UserHandlesStayAboveTheUserModeTableAndDuplicate) {
    HANDLE a = createEventHandle();
    HANDLE b = createEventHandle();
    for (HANDLE h : {a, b}) {
        const auto v = reinterpret_cast<uintptr_t>(h);
        EXPECT_GE(v, kFirstUserHandle);
        EXPECT_EQ(v % 4, 0u);
        EXPECT_LE(v, uintptr_t{0xFFFFFFFF});  // fits the ULONG a driver request carries
    }
    // The copy is a separate handle with its own hold on the same event, so a and copy can be
    // closed in either order.
    HANDLE copy = duplicateHandle(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(eventFromHandle(copy), eventFromHandle(a));
    EXPECT_TRUE(closeHandle(a));
    KeSetEvent(eventFromHandle(copy), 0, FALSE);  // the copy keeps the event
    EXPECT_EQ(KeReadStateEvent(eventFromHandle(copy)), 1);
    EXPECT_TRUE(closeHandle(copy));
    EXPECT_TRUE(closeHandle(b));
    // a was closed above, and its old value must not lead back to the event even though b and copy
    // once shared it or its table.
    EXPECT_EQ(duplicateHandle(a), nullptr);

    UNICODE_STRING name = unicode(u"\\Registry\\Machine\\Software\\dup");
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &oa, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    // Both user-side calls refuse the kernel handle and must leave it open; the successful ZwClose
    // below shows that they did.
    EXPECT_FALSE(closeHandle(key));  // a kernel handle is not user mode's to close
    EXPECT_EQ(duplicateHandle(key), nullptr);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    EXPECT_EQ(openHandleCount(), 0u);
}

}  // namespace
}  // namespace platform::kernel
