// A recursive mutex whose waits are platform kernel waits (so the platform clock sees them as idle).
#pragma once

#include <atomic>
#include <thread>

#include "platform/kernel/sync.h"

namespace platform::ks {

class KsMutex {
  public:
    KsMutex() { KeInitializeEvent(&event_, SynchronizationEvent, TRUE); }
    KsMutex(const KsMutex&) = delete;
    KsMutex& operator=(const KsMutex&) = delete;

    void lock() {
        auto me = std::this_thread::get_id();
        if (owner_.load() == me) {
            ++depth_;
            return;
        }
        KeWaitForSingleObject(&event_, Executive, KernelMode, FALSE, nullptr);
        owner_.store(me);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ == 0) {
            owner_.store(std::thread::id());
            KeSetEvent(&event_, 0, FALSE);
        }
    }

  private:
    KEVENT event_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

}  // namespace platform::ks
