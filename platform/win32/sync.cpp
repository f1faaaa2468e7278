// Events and waits over kernel dispatcher objects; critical sections; named mutexes as lock files.
#include "platform/win32/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/kernel/dispatcher.h"
#include "platform/win32/clock_idle.h"
#include "platform/win32/error.h"
#include "platform/win32/paths.h"
#include "platform/win32/sync_objects.h"

namespace platform::win32 {

namespace detail {

// Marks the calling thread busy or idle for the dispatcher's clock. In this file, blocking code
// calls it with false just before a system wait and with true straight after, so the two calls
// must stay paired on every path.
void setClockBusy(bool busy) {
    auto& d = platform::kernel::detail::Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    d.setThreadBusyLocked(busy);
}

}  // namespace detail

ClockIdleScope::ClockIdleScope() {
    auto& d = platform::kernel::detail::Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    // The previous state is kept so that nested scopes work: an inner scope that found the thread
    // already idle leaves it idle when it ends.
    wasBusy_ = d.setThreadBusyLocked(false);
}

ClockIdleScope::~ClockIdleScope() {
    auto& d = platform::kernel::detail::Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    d.setThreadBusyLocked(wasBusy_);
}

namespace {

// The returned pointer refers to the caller's storage, which must outlive the wait. Null means
// wait without limit.
LARGE_INTEGER* timeoutFor(DWORD ms, LARGE_INTEGER& storage) {
    if (ms == INFINITE) return nullptr;
    // A negative value is a relative time for kernel waits. The cast to a signed 64-bit type comes
    // first, because negating the unsigned DWORD would wrap.
    storage.QuadPart = -static_cast<LONGLONG>(ms) * platform::kernel::kTicksPerMillisecond;
    return &storage;
}

// ---- named mutexes -------------------------------------------------------------------------------

void makeFolder(const std::string& path, mode_t mode) {
    // Creates each prefix in turn: "/a/b" makes "/a" with 0700, then "/a/b" with the requested
    // mode. Starting at 1 keeps the leading slash from counting as an empty part. Failures are not
    // reported here; they surface when a file in the folder is opened.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            // mkdir's mode is cut down by the umask, so the last folder gets an explicit chmod,
            // but only when this call created it. An existing folder keeps its mode.
            if (::mkdir(part.c_str(), i == path.size() ? mode : 0700) == 0 && i == path.size())
                ::chmod(part.c_str(), mode);
        }
    }
}

std::string globalFolder() {
    // An override counts only when it is an absolute path; a relative one would name a different
    // folder in each working directory.
    if (const char* v = std::getenv("KV_GLOBAL_OBJECTS_DIR"); v && *v == '/') return v;
    return "/dev/shm/kovrid-objects";
}

std::string sessionFolder() {
    if (const char* v = std::getenv("KV_SESSION_OBJECTS_DIR"); v && *v == '/') return v;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/')
        return std::string(r) + "/kovrid-objects";
    // The user id in the name gives each user a separate folder under the shared /tmp.
    return "/tmp/kovrid-objects-" + std::to_string(::geteuid());
}

// File of a mutex name; empty (with the error) for a bad name.
std::string lockFileFor(std::u16string_view name, DWORD& error) {
    bool global = false;
    if (name.substr(0, 7) == u"Global\\") {
        global = true;
        name.remove_prefix(7);
    } else if (name.substr(0, 6) == u"Local\\") {
        name.remove_prefix(6);
    }
    // The length is checked after the prefix is removed, so "Global\" and "Local\" do not count
    // towards the limit.
    if (name.size() >= MAX_PATH) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return {};
    }
    // Only the one leading prefix may contain a backslash.
    if (name.find(u'\\') != std::u16string_view::npos) {
        error = ERROR_BAD_PATHNAME;
        return {};
    }
    std::string file;
    static const char* hex = "0123456789abcdef";
    for (char16_t c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
            c == u'-' || c == u'.') {
            file.push_back(static_cast<char>(c));
        } else {
            // Other units become % and four hex digits, so "My App" gives "My%0020App". As % is
            // itself escaped, two different names cannot share a file, and no slash can reach the
            // path.
            file += '%';
            for (int s = 12; s >= 0; s -= 4) file.push_back(hex[(c >> s) & 15]);
        }
    }
    std::string folder = global ? globalFolder() : sessionFolder();
    // The global folder is writable by every user, and the sticky bit stops users from removing
    // each other's files. The session folder is private to its owner.
    makeFolder(folder, global ? 01777 : 0700);
    return folder + "/" + file + ".mutex";
}

// Serialises creation and removal of lock files in one folder between processes.
class FolderGuard {
  public:
    explicit FolderGuard(const std::string& file) {
        std::string folder = file.substr(0, file.rfind('/'));
        fd_ = ::open((folder + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            ::fchmod(fd_, 0666);  // every user of the folder must be able to take it
            // flock can be interrupted by a signal; only that case is retried.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        } else {
            // A user who may not write the guard file can still lock it, as flock works on a
            // read-only descriptor.
            fd_ = ::open((folder + "/.guard").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ >= 0) {
                while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
                }
            }
        }
    }
    ~FolderGuard() {
        // Closing the descriptor also gives up the flock.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

  private:
    int fd_ = -1;
};

// Takes or drops a record lock on the first byte of the file, which marks ownership between
// processes. Such locks belong to the whole process, so they do not keep its own threads apart;
// count and owner in MutexObject do that. The system drops the lock when the process ends. Without
// wait, a byte held elsewhere gives false at once.
bool setOwnerLock(int fd, bool take, bool wait) {
    struct flock fl {};
    fl.l_type = take ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    while (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

std::string sessionObjectsFolder() {
    std::string folder = sessionFolder();
    makeFolder(folder, 0700);
    return folder;
}

namespace detail {

MutexObject::~MutexObject() {
    // An unnamed mutex has no file and no registry entry, so there is nothing to undo.
    if (fd < 0) return;
    if (pid != ::getpid()) {
        ::close(fd);  // a forked copy: the file is its parent's business
        return;
    }
    // Held until the file is gone, so no other process can open it between the test for other
    // holders and the unlink.
    FolderGuard guard(file);
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(file);
        // The weak reference expires before this destructor runs, so a new object may already have
        // been registered under the same file. Only an expired entry is erased.
        if (it != registry().end() && it->second.lock().get() == nullptr) registry().erase(it);
    }
    // The last holder anywhere removes the file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(file.c_str());
    ::close(fd);
}

std::mutex& MutexObject::registryMutex() {
    // Allocated once and never destroyed, so mutex objects released during program exit can still
    // use it. The registry below is kept the same way.
    static std::mutex* m = new std::mutex;
    return *m;
}

std::map<std::string, std::weak_ptr<MutexObject>>& MutexObject::registry() {
    static auto* r = new std::map<std::string, std::weak_ptr<MutexObject>>;
    return *r;
}

// Ownership has two levels: count and owner, guarded by m, settle it between threads of this
// process, and the record lock settles it between processes. A thread needs both, except that an
// unnamed mutex has only the first.
DWORD MutexObject::acquire(DWORD ms) {
    std::unique_lock<std::mutex> lk(m);
    auto me = std::this_thread::get_id();
    if (count > 0 && owner == me) {
        // A nested acquire never touches the file; it only has to be matched by one more release.
        ++count;
        return WAIT_OBJECT_0;
    }
    ULONGLONG start = GetTickCount64();
    for (;;) {
        if (count == 0) {
            if (fd < 0 || setOwnerLock(fd, true, false)) {
                owner = me;
                count = 1;
                return WAIT_OBJECT_0;
            }
            if (ms == INFINITE) {
                // Another process owns it: block in the system without holding the clock still.
                lk.unlock();
                setClockBusy(false);
                bool ok = setOwnerLock(fd, true, true);
                setClockBusy(true);
                lk.lock();
                // m was free during the blocking call, so another thread may have become owner
                // meanwhile; count has to be read again.
                if (ok && count == 0) {
                    owner = me;
                    count = 1;
                    return WAIT_OBJECT_0;
                }
                if (ok) setOwnerLock(fd, false, false);
                continue;
            }
        }
        ULONGLONG waited = GetTickCount64() - start;
        // With ms 0 the first failed try ends here, since 0 >= 0, so the call never sleeps.
        if (ms != INFINITE && waited >= ms) return WAIT_TIMEOUT;
        lk.unlock();
        if (count == 0 && fd >= 0) {
            Sleep(1);  // another process owns it: poll on the clock
        } else {
            setClockBusy(false);
            lk.lock();
            // Waits in slices of a millisecond at most, so the time limit above is checked again
            // even when no release is signalled.
            released.wait_for(lk, std::chrono::milliseconds(1));
            lk.unlock();
            setClockBusy(true);
        }
        lk.lock();
    }
}

bool MutexObject::release() {
    std::lock_guard<std::mutex> lk(m);
    // Only the owning thread may release; ReleaseMutex turns false into ERROR_NOT_OWNER.
    if (count == 0 || owner != std::this_thread::get_id()) return false;
    // After three acquires, two releases bring count to 1 and the mutex stays owned. The third
    // gives the byte back to other processes and wakes threads waiting here.
    if (--count == 0) {
        if (fd >= 0) setOwnerLock(fd, false, false);
        released.notify_all();
    }
    return true;
}

}  // namespace detail

namespace {

// What a wait blocks on: an object of this layer's table, or a kernel event referenced for the length
// of the wait (so closing its handle meanwhile cannot free it).
struct Waitable {
    std::shared_ptr<detail::Object> object;
    PVOID event = nullptr;
    DISPATCHER_HEADER* header = nullptr;
    Waitable() = default;
    // A copy would drop the event's reference twice.
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    ~Waitable() {
        if (event) ObDereferenceObject(event);
    }
};

bool waitableOf(HANDLE h, Waitable& w) {
    if (auto o = detail::lookupHandle(h)) {
        // The header is read before the move, which leaves o empty. A null header means the object
        // cannot be waited on.
        w.header = o->waitHeader();
        w.object = std::move(o);
        return w.header != nullptr;
    }
    PVOID body = nullptr;
    if (!NT_SUCCESS(ObReferenceObjectByHandle(h, SYNCHRONIZE, *ExEventObjectType, UserMode, &body, nullptr)))
        return false;
    // From here on the destructor of w owns the reference, whatever path the caller leaves by.
    w.event = body;
    w.header = &static_cast<PKEVENT>(body)->Header;
    return true;
}

// The kernel event behind an event handle, referenced for `access`; null with ERROR_INVALID_HANDLE.
PKEVENT referenceEvent(HANDLE h, ACCESS_MASK access) {
    // On success the caller holds a reference and must end it with ObDereferenceObject.
    PVOID body = nullptr;
    if (!NT_SUCCESS(ObReferenceObjectByHandle(h, access, *ExEventObjectType, UserMode, &body, nullptr))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<PKEVENT>(body);
}

HANDLE createMutex(BOOL initialOwner, LPCWSTR name) {
    if (!name) {
        auto m = std::make_shared<detail::MutexObject>();
        // Nobody else can see the new object yet, so a zero timeout is enough.
        if (initialOwner) m->acquire(0);
        SetLastError(ERROR_SUCCESS);
        return detail::insertHandle(std::move(m));
    }
    DWORD error = ERROR_SUCCESS;
    std::string file = lockFileFor(name, error);
    if (file.empty()) {
        SetLastError(error);
        return nullptr;
    }
    {
        // Another handle in this process: the same object.
        std::lock_guard<std::mutex> lock(detail::MutexObject::registryMutex());
        auto it = detail::MutexObject::registry().find(file);
        if (it != detail::MutexObject::registry().end()) {
            // After a fork the child inherits the registry, but not the parent's record locks, so
            // an entry with another pid is passed over and the child opens the file itself.
            if (auto existing = it->second.lock(); existing && existing->pid == ::getpid()) {
                SetLastError(ERROR_ALREADY_EXISTS);
                // Both handles share one object, so count covers acquires through either.
                // initialOwner has no effect on an existing mutex.
                return detail::insertHandle(existing);
            }
        }
    }
    // Stays locked until the function returns, so the file cannot be removed between being opened
    // and being marked as in use by the shared lock.
    FolderGuard guard(file);
    int fd = -1;
    // The second attempt is for creating the file afresh after a stale one was removed.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        // Readable by all, so another user can tell a held mutex from a stale file.
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Another user's file may refuse writing, so it is opened read-only just to examine its
        // owner and lock.
        int probe = fd >= 0 ? fd : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        bool foreign =
            probe >= 0 && ::fstat(probe, &st) == 0 && (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode));
        if (probe < 0 || (!foreign && fd >= 0)) break;
        // Another user's file: held means denied; left behind by a process that ended means gone.
        bool stale = ::flock(probe, LOCK_EX | LOCK_NB) == 0 && ::unlink(file.c_str()) == 0;
        ::close(probe);
        fd = -1;
        if (!stale) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    if (fd < 0) {
        // ELOOP is what O_NOFOLLOW gives when the name is a symbolic link.
        SetLastError(errno == EACCES || errno == EPERM || errno == ELOOP ? ERROR_ACCESS_DENIED
                                                                         : errorFromErrno(errno));
        return nullptr;
    }
    // Each holder keeps a shared flock as long as its object lives, so getting the exclusive one
    // proves that nobody else has the mutex open. The destructor uses the same test before
    // removing the file.
    bool created = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::flock(fd, LOCK_SH);  // converts, or joins the other holders
    auto m = std::make_shared<detail::MutexObject>();
    m->pid = ::getpid();
    m->fd = fd;
    m->file = file;
    {
        std::lock_guard<std::mutex> lock(detail::MutexObject::registryMutex());
        // The registry holds a weak reference, so only handles and running calls keep the mutex
        // alive.
        detail::MutexObject::registry()[file] = m;
    }
    if (created && initialOwner) m->acquire(0);
    HANDLE h = detail::insertHandle(std::move(m));
    // Set last, so that nothing done while inserting the handle can overwrite what the caller
    // reads to tell a new mutex from an existing one.
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // A notification event stays signalled until it is reset; a synchronization event lets one
    // waiter through and resets itself.
    HANDLE h = platform::kernel::createEventHandle(manualReset ? NotificationEvent : SynchronizationEvent,
                                                   initialState ? TRUE : FALSE, EVENT_ALL_ACCESS);
    SetLastError(h ? ERROR_SUCCESS : ERROR_NO_SYSTEM_RESOURCES);
    return h;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // The name is known to be null here, so no text needs converting.
    return CreateEventW(sa, manualReset, initialState, nullptr);
}

BOOL SetEvent(HANDLE h) {
    // The reference keeps the event alive through the call even if another thread closes the
    // handle.
    PKEVENT e = referenceEvent(h, EVENT_MODIFY_STATE);
    if (!e) return FALSE;
    KeSetEvent(e, 0, FALSE);
    ObDereferenceObject(e);
    return TRUE;
}

BOOL ResetEvent(HANDLE h) {
    PKEVENT e = referenceEvent(h, EVENT_MODIFY_STATE);
    if (!e) return FALSE;
    KeClearEvent(e);
    ObDereferenceObject(e);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    // Mutexes are not kernel dispatcher objects here and run their own wait, so they are handled
    // before the general path.
    if (auto m = detail::lookup<detail::MutexObject>(h)) return m->acquire(ms);
    Waitable w;
    if (!waitableOf(h, w)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    LARGE_INTEGER t;
    NTSTATUS s = KeWaitForSingleObject(w.header, UserRequest, UserMode, FALSE, timeoutFor(ms, t));
    // STATUS_TIMEOUT is not an error status, so it needs its own test.
    if (s == STATUS_TIMEOUT) return WAIT_TIMEOUT;
    if (w.object) w.object->acquired();
    return WAIT_OBJECT_0;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Sized up front because a Waitable can be neither copied nor moved. Leaving the function by
    // any path drops the references gathered so far.
    std::vector<Waitable> waitables(count);
    std::vector<PVOID> headers;
    for (DWORD i = 0; i < count; ++i) {
        // A mutex has no header to hand to the kernel wait, so a list containing one is refused as
        // a whole.
        if (detail::lookup<detail::MutexObject>(handles[i]) || !waitableOf(handles[i], waitables[i])) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        headers.push_back(waitables[i].header);
    }
    // The kernel wait needs one block per object, and they must live until it returns.
    std::vector<KWAIT_BLOCK> blocks(count);
    LARGE_INTEGER t;
    NTSTATUS s = KeWaitForMultipleObjects(count, headers.data(), waitAll ? WaitAll : WaitAny, UserRequest,
                                          UserMode, FALSE, timeoutFor(ms, t), blocks.data());
    if (s == STATUS_TIMEOUT) return WAIT_TIMEOUT;
    // For a wait on any object the status is the index of the one that ended it: the third handle
    // gives 2, which equals WAIT_OBJECT_0 + 2.
    return static_cast<DWORD>(s);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    return createMutex(initialOwner, name);
}

BOOL ReleaseMutex(HANDLE h) {
    auto m = detail::lookup<detail::MutexObject>(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

// The lock lives on the heap behind impl, so each initialised section needs one
// DeleteCriticalSection.
void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    *cs = CRITICAL_SECTION{new std::recursive_mutex, -1, 0, nullptr, nullptr, 0};
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    auto* m = static_cast<std::recursive_mutex*>(cs->impl);
    // A free section, or one this thread already holds, is entered without touching the
    // dispatcher. Only a contended entry marks the thread idle while it blocks.
    if (!m->try_lock()) {
        detail::setClockBusy(false);
        m->lock();
        detail::setClockBusy(true);
    }
    // Changed only while the lock is held, which is why LeaveCriticalSection lowers it before
    // unlocking.
    ++cs->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (!static_cast<std::recursive_mutex*>(cs->impl)->try_lock()) return FALSE;
    ++cs->RecursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    --cs->RecursionCount;
    static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

}  // namespace platform::win32
