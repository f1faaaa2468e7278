// Mutex objects behind handles, internal to platform/win32 (waits and thread code share them).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/handles.h"

namespace platform::win32::detail {

// In-process ownership (thread, recursion count) plus, for a named mutex, the lock file whose
// first-byte write lock is held while this process owns it.
class MutexObject final : public Object {
  public:
    ~MutexObject() override;
    DWORD acquire(DWORD milliseconds);
    bool release();

    int fd = -1;
    pid_t pid = 0;  // the process that opened fd (a forked child must not use its parent's)
    std::string file;

    // Named mutexes open in this process, by lock file.
    static std::mutex& registryMutex();
    static std::map<std::string, std::weak_ptr<MutexObject>>& registry();

  private:
    std::mutex m;
    std::condition_variable released;
    std::thread::id owner;
    int count = 0;
};

}  // namespace platform::win32::detail
