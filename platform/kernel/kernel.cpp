// Test reset of the kernel executive substitute.
#include "platform/kernel/kernel.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/kernel/dispatcher.h"

namespace platform::kernel {

namespace {

// Puts the kernel substitute back to a known state between tests and gives it a fresh temporary
// folder. The folder's path is shared between reset and an exit handler, so a mutex guards it.
// Each reset deletes the previous folder before making the next.
struct TempState {
    std::mutex m;
    std::string folder;
};
TempState& tempState() {
    // Never destroyed, so the exit handler can still use it.
    static TempState* t = new TempState;
    return *t;
}

void removeTempFolder() {
    TempState& t = tempState();
    std::lock_guard<std::mutex> lock(t.m);
    if (!t.folder.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed delete from throwing out of the exit handler.
        std::filesystem::remove_all(t.folder, ec);
        t.folder.clear();
    }
}

std::string makeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    // A relative or empty TMPDIR falls back to /tmp. mkdtemp then overwrites the six X characters
    // in place.
    std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/kv-kernel-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

void reset() {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) KeLowerIrql(PASSIVE_LEVEL);
    setViolationHook({});
    drainWorkQueues();
    {
        detail::Dispatcher& d = detail::Dispatcher::get();
        std::lock_guard<std::mutex> lock(d.m);
        d.resetClockLocked();
    }
    PoolStats::clearFailures();
    PoolStats::resetAllocationCounter();

    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(removeTempFolder); });
    removeTempFolder();
    std::string folder = makeTempFolder();
    {
        TempState& t = tempState();
        std::lock_guard<std::mutex> lock(t.m);
        t.folder = folder;
    }
    if (!folder.empty()) {
        setStateDirectory(folder);
        setFileRoot(folder + "/files");
    }
}

}  // namespace platform::kernel
