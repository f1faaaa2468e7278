// Events, waits on the virtual clock, threads, critical sections and named mutexes across processes
// and users.
#include "platform/win32/sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/object.h"
#include "platform/kernel/user_handles.h"
#include "platform/win32/error.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"

using namespace platform::win32;

namespace {

// Runs `body` in a forked child and returns its exit code.
template <typename F>
int inChild(F body) {
    // The child gets a copy of the parent's memory and environment, so body can use captured names
    // and handles.
    pid_t pid = ::fork();
    // _exit ends the child here; returning would run the rest of the test a second time.
    if (pid == 0) _exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What CreateMutexW answered, as a small number a child can exit with.
int mutexAnswer(const char16_t* name, HANDLE* keep = nullptr) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name);
    // Read at once, since later calls may change the error. It matters on success too, where it
    // tells a new mutex from an existing one.
    DWORD e = GetLastError();
    // 0 is a new mutex, 1 an existing one, 2 access denied and 3 anything else. Without a handle
    // 10 is added, so a refusal for lack of access gives 12.
    int code = e == ERROR_SUCCESS ? 0 : e == ERROR_ALREADY_EXISTS ? 1 : e == ERROR_ACCESS_DENIED ? 2 : 3;
    if (!h) code += 10;
    // Without keep the handle stays open until the process ends, which suits a child that exits
    // with the answer.
    if (keep) *keep = h;
    return code;
}

// Sends global and session objects to two private folders by way of the environment, which forked
// children inherit. Build it before creating a named mutex; the destructor removes both folders.
class ObjectFolders {
  public:
    ObjectFolders() {
        // The process id keeps test runs at the same time out of each other's mutexes.
        base_ = "/tmp/kv-w32-objects-" + std::to_string(::getpid());
        ::setenv("KV_GLOBAL_OBJECTS_DIR", (base_ + "-global").c_str(), 1);
        ::setenv("KV_SESSION_OBJECTS_DIR", (base_ + "-session").c_str(), 1);
    }
    ~ObjectFolders() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(base_ + "-global", ec);
        std::filesystem::remove_all(base_ + "-session", ec);
    }

  private:
    std::string base_;
};

// The argument is the counter to raise, so a test can tell whether the thread ran; 42 must come
// back as its exit code.
DWORD WINAPI_Count(LPVOID p) {
    auto* n = static_cast<std::atomic<int>*>(p);
    ++*n;
    return 42;
}

// ExitThread does not return, so the exit code 7 comes from the call and not from a return value.
DWORD WINAPI_Exit(LPVOID) {
    ExitThread(7);
}

// Keeps a thread alive until the test sets the event passed in.
DWORD WINAPI_WaitOn(LPVOID p) {
    return WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
}

DWORD WINAPI_WaitThenSet(LPVOID p) {
    // The sleep is on the virtual clock, so a test can expect exactly 300 ms to pass.
    Sleep(300);
    SetEvent(static_cast<HANDLE>(p));
    return 0;
}

}  // namespace

TEST(Sync, EventsAndWaitsRunOnTheVirtualClock) {
    // In this mode waits move the clock forward without real time passing: the 5000 ms wait below
    // must add exactly 5000 ticks yet take under two real seconds.
    platform::kernel::setClockMode(platform::kernel::ClockMode::Automatic);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Auto-reset and set from the start, while the event above is manual-reset and starts unset.
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    DWORD t0 = GetTickCount();
    auto real = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(manual, 5000), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - t0, 5000u);
    EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(2));
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays signalled
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // reset by the wait
    HANDLE both[2] = {manual, automatic};
    SetEvent(automatic);
    // Only the second event is set, so the answer is index 1. This wait also resets it, which is
    // why waiting for both on the next line times out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7770), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A thread's Sleep(300) and a wait of 1000 on its event: the event wins, in 300 ms of clock time.
    t0 = GetTickCount();
    HANDLE setter = CreateThread(nullptr, 0, WINAPI_WaitThenSet, manual, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 1000), WAIT_OBJECT_0);
    // The 1000 ms limit must not show in the clock: the wait ends at the moment the event is set.
    EXPECT_EQ(GetTickCount() - t0, 300u);
    // Waits for the thread to finish before its handle and the event it uses are closed.
    EXPECT_EQ(WaitForSingleObject(setter, INFINITE), WAIT_OBJECT_0);
    CloseHandle(setter);
    CloseHandle(manual);
    CloseHandle(automatic);
}

// A win32 event is the kernel's event object: the driver side references it by handle and sets it,
// a program waits on it; each holder keeps it alive on its own.
TEST(Sync, EventsAreTheKernelsEventObjects) {
    platform::kernel::setClockMode(platform::kernel::ClockMode::Automatic);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // Event handles come from the kernel's own range, which starts at kFirstUserHandle.
    EXPECT_GE(reinterpret_cast<uintptr_t>(event), platform::kernel::kFirstUserHandle);
    PVOID body = nullptr;
    // Takes a reference to the object behind the handle, as a driver would. It is separate from
    // the handles and must be given back with ObDereferenceObject.
    ASSERT_EQ(
        ObReferenceObjectByHandle(event, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &body, nullptr),
        STATUS_SUCCESS);
    auto* kevent = static_cast<PKEVENT>(body);
    KeSetEvent(kevent, 0, FALSE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset by the wait

    // A duplicate names the same event; closing the original leaves it.
    HANDLE copy = nullptr;
    // Null is passed for both process handles, and the copy is made within this process.
    ASSERT_TRUE(DuplicateHandle(nullptr, event, nullptr, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_NE(copy, event);
    EXPECT_TRUE(CloseHandle(event));
    // A closed handle stays invalid for closing, setting and waiting, even while the copy keeps
    // the event alive.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_TRUE(SetEvent(copy));
    // The event was set through the copy and is read through the kernel pointer, which shows that
    // both reach one object.
    EXPECT_EQ(KeReadStateEvent(kevent), 1);

    // Every handle closed, the driver's reference still holds the event (freed at the dereference).
    EXPECT_TRUE(CloseHandle(copy));
    KeSetEvent(kevent, 0, FALSE);
    EXPECT_EQ(KeReadStateEvent(kevent), 1);
    // Gives back the last reference, so neither body nor kevent may be used after this line.
    ObDereferenceObject(body);

    // One wait over a thread of this layer's table and an event of the kernel's.
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread ends only once gate is set, so the test decides when its handle becomes
    // signalled.
    HANDLE waiter = CreateThread(nullptr, 0, WINAPI_WaitOn, gate, 0, nullptr);
    ASSERT_NE(waiter, nullptr);
    HANDLE both[2] = {waiter, manual};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    // The thread is still blocked on gate, so the event at index 1 ends the wait.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    SetEvent(gate);
    // Waiting for both succeeds because manual is not reset by the wait before it.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    // The first handle is valid and already set, yet the unknown second one must make the whole
    // call fail.
    HANDLE bad[2] = {manual, reinterpret_cast<HANDLE>(platform::kernel::kFirstUserHandle + 0x100000)};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(waiter);
    CloseHandle(gate);
    CloseHandle(manual);
}

TEST(Sync, ThreadsSuspendedResumedJoinedAndCancelled) {
    std::atomic<int> runs{0};
    DWORD id = 0;
    // Created suspended, the thread has an id and a handle but has run none of its code: the exit
    // code reads STILL_ACTIVE and the counter stays 0.
    HANDLE t = CreateThread(nullptr, 0, WINAPI_Count, &runs, CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    // The answer is the suspend count before the call, so 1 means that the thread now runs.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(TerminateThread(t, 1));  // it ran: never killed
    CloseHandle(t);

    // A thread that never started can be ended: it takes the given code 5, its handle becomes
    // signalled and the counter stays at 1.
    HANDLE never = CreateThread(nullptr, 0, WINAPI_Count, &runs, CREATE_SUSPENDED, nullptr);
    EXPECT_TRUE(TerminateThread(never, 5));
    EXPECT_EQ(WaitForSingleObject(never, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(never, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(runs.load(), 1);
    CloseHandle(never);

    HANDLE exits = CreateThread(nullptr, 0, WINAPI_Exit, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(exits, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(exits, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(exits);

    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // recursive
    // For the owner this succeeds and adds a third level, so three leaves are needed before the
    // section is free.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
    volatile LONG n = 0;
    // The answer is the value after the increment.
    EXPECT_EQ(InterlockedIncrement(&n), 1);
}

TEST(Sync, AnsiEventsAreTheWideOnesAndRefuseNames) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // manual reset stays set
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);

    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    CloseHandle(automatic);

    // Clears the last error, so the code checked below must come from the refused call.
    SetLastError(0);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Local\\shutter"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Sync, SuspendCountsNestAndPrioritiesAreAccepted) {
    std::atomic<int> runs{0};
    HANDLE t = CreateThread(nullptr, 0, WINAPI_Count, &runs, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    // Each call answers the count before it.
    EXPECT_EQ(SuspendThread(t), 1u);
    // The count starts at 1 for the suspended creation and is now 3, so it takes three resumes to
    // start the thread.
    EXPECT_EQ(SuspendThread(t), 2u);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(ResumeThread(t), 3u);
    EXPECT_EQ(ResumeThread(t), 2u);
    // Two resumes leave the count at 1, and the thread must still not have run.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));

    // Handles that are no thread.
    HANDLE notThreads[] = {nullptr, reinterpret_cast<HANDLE>(0x7FFF0000)};
    for (HANDLE h : notThreads) {
        SetLastError(0);
        // The failure value is -1 as a DWORD, since 0 is a valid count.
        EXPECT_EQ(SuspendThread(h), static_cast<DWORD>(-1));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(h, THREAD_PRIORITY_NORMAL));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(t);
}

TEST(NamedMutex, TwoProcessesSeeOneMutex) {
    ObjectFolders folders;
    for (const char16_t* name : {u"Global\\KvInstance", u"KvInstance"}) {
        SCOPED_TRACE(std::string(name[0] == u'G' ? "global" : "session"));
        HANDLE mine = nullptr;
        ASSERT_EQ(mutexAnswer(name, &mine), 0);
        // The child gets a handle to the parent's mutex with the notice that it exists, so the
        // answer is 1 and not 11.
        EXPECT_EQ(inChild([&] { return mutexAnswer(name); }), 1);
        // Ownership crosses processes too.
        ASSERT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);  // recursive for its owner
        EXPECT_EQ(inChild([&] {
                      HANDLE h = CreateMutexW(nullptr, FALSE, name);
                      // The order matters: the error is read right after ReleaseMutex fails, and
                      // && stops at the first step that goes wrong.
                      return h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT && !ReleaseMutex(h) &&
                                     GetLastError() == ERROR_NOT_OWNER
                                 ? 0
                                 : 1;
                  }),
                  0);
        // The mutex was taken twice, so two releases free it and a third has nothing to release.
        EXPECT_TRUE(ReleaseMutex(mine));
        EXPECT_TRUE(ReleaseMutex(mine));
        EXPECT_FALSE(ReleaseMutex(mine));
        // Now that the mutex is free, the same child code that timed out before can take it at
        // once.
        EXPECT_EQ(inChild([&] {
                      HANDLE h = CreateMutexW(nullptr, FALSE, name);
                      return h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0 ? 0 : 1;
                  }),
                  0);
        // A second handle in this process is the same mutex; closing both ends it.
        HANDLE again = CreateMutexW(nullptr, FALSE, name);
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        CloseHandle(mine);
        CloseHandle(again);
        // With both handles closed the name is gone, so the child creates the mutex anew and
        // answers 0.
        EXPECT_EQ(inChild([&] { return mutexAnswer(name); }), 0);
    }
    // After the prefix a name may not contain another backslash.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\a\\b"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
}

TEST(NamedMutex, AnotherUsersMutexIsAccessDenied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ObjectFolders folders;
    constexpr uid_t kOther = 65534;
    const char16_t* name = u"Global\\KvTray";
    // The group is changed first, because after setuid the process has no right to change it. The
    // code 99 tells a failed switch from the answers of mutexAnswer.
    auto asOther = [&](auto body) {
        return inChild([&] {
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) return 99;
            return body();
        });
    };
    // Ours first: the other user is refused.
    HANDLE mine = nullptr;
    ASSERT_EQ(mutexAnswer(name, &mine), 0);
    // 12 means access denied (2) and no handle (10).
    EXPECT_EQ(asOther([&] { return mutexAnswer(name); }), 12);
    CloseHandle(mine);
    // Theirs first (held while we ask): we are refused, though we are root.
    int ready[2], go[2];
    // Two pipes set the order: the child reports on ready once it holds the mutex, and waits on go
    // before it exits.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) _exit(99);
        // The handle is not kept, so it stays open until the child exits and the mutex lives that
        // long.
        int answer = mutexAnswer(name);
        char c = static_cast<char>(answer);
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        _exit(answer);
    }
    char c = 0;
    // Blocks until the child has its mutex, so the attempt below cannot come first.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // 0 shows that the child created the mutex and did not find one left over from the first half.
    EXPECT_EQ(c, 0);
    EXPECT_EQ(mutexAnswer(name), 12);
    (void)!::write(go[1], &c, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Gone with its last holder: ours again.
    EXPECT_EQ(mutexAnswer(name, &mine), 0);
    CloseHandle(mine);
    // The child closed its copies by exiting; these are the parent's four ends.
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}
