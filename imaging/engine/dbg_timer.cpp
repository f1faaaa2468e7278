// Debug timers: the stopwatch in a heap block, the scoped timer, their log lines and the clock.
#include "imaging/engine/dbg_timer.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// CLOCK_MONOTONIC does not jump when the wall clock is set, so differences stay meaningful.
uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The cut to 32 bits wraps after about 49.7 days. Unsigned subtraction still works across one
// wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
uint32_t monotonicMs() {
    return static_cast<uint32_t>(monotonicNs() / 1000000u);
}

DbgClock& dbgClock() {
    static DbgClock c = MonotonicClock();
    return c;
}

// The block behind a timer handle, locked; null for a dead handle or a block of another size.
DbgTimer* lockTimer(PixHandle timer) {
    if (!timer || pixHeapSize(0, timer) != sizeof(DbgTimer)) {
        return nullptr;
    }
    return static_cast<DbgTimer*>(pixHeapLock(0, timer, 0));
}

// write may take fewer bytes than offered, so the rest is sent again until none is left. A result
// of 0 or less gives up, possibly with part of the text written.
bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

DbgClock MonotonicClock() {
    return DbgClock{monotonicMs, monotonicNs, 1000000000u};
}

// Swap clocks while no timer is running: a start value read from the old clock would be subtracted
// from a reading of the new one.
DbgClock SetDbgClock(const DbgClock& c) {
    const DbgClock old = dbgClock();
    dbgClock() = c;
    return old;
}

ScopedTimer::ScopedTimer(const char* name, const char* fileName)
    : name_(name ? name : ""),
      start_(dbgClock().counter()),
      fd_(fileName ? open(fileName, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1) {}

ScopedTimer::~ScopedTimer() {
    // Read first, so that formatting and writing the line are not measured. At a frequency of
    // 1000000000, a difference of 2500000 logs as 2.500000ms.
    const uint64_t now = dbgClock().counter();
    const double ms = static_cast<double>(now - start_) * 1000.0 / static_cast<double>(dbgClock().frequency);
    if (fd_ >= 0) {
        char line[64];
        const int n = std::snprintf(line, sizeof(line), " %fms\r\n", ms);
        writeAll(fd_, name_.data(), name_.size());
        writeAll(fd_, line, static_cast<size_t>(n));
        close(fd_);
    }
}

}  // namespace imaging::engine

using namespace imaging::engine;

extern "C" {

PixHandle DbgTimerStart() noexcept {
    const PixHandle h = pixHeapAlloc(0, sizeof(DbgTimer), 0);
    // A handle of 0 yields null here, so a failed allocation is simply returned as 0.
    if (DbgTimer* t = lockTimer(h)) {
        *t = DbgTimer{0, 1, dbgClock().tickMs()};
        pixHeapUnlock(0, h, 1);
    }
    return h;
}

void DbgTimerPause(PixHandle timer) noexcept {
    if (DbgTimer* t = lockTimer(timer)) {
        // A second pause changes nothing, so the stored time stays that of the first.
        if (t->running) {
            t->running = 0;
            t->elapsed = static_cast<int32_t>(dbgClock().tickMs() - t->start);
        }
        pixHeapUnlock(0, timer, 1);
    }
}

void DbgTimerResume(PixHandle timer) noexcept {
    if (DbgTimer* t = lockTimer(timer)) {
        if (!t->running) {
            t->running = 1;
            t->start = dbgClock().tickMs();
        }
        pixHeapUnlock(0, timer, 1);
    }
}

int32_t DbgTimerWriteLog(PixHandle timer, const char* fileName, const char* text) noexcept {
    DbgTimer* t = lockTimer(timer);
    if (!t) {
        return 0;
    }
    // A running timer is brought up to date but keeps its start and goes on, so it can be logged
    // repeatedly. A paused one logs the time stored at the pause.
    if (t->running) {
        t->elapsed = static_cast<int32_t>(dbgClock().tickMs() - t->start);
    }
    // Copied out because t must not be used after the unlock; the block is thus not held during
    // file access.
    const int32_t elapsed = t->elapsed;
    pixHeapUnlock(0, timer, 1);
    const int fd = fileName ? open(fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    if (fd < 0) {
        return 0;
    }
    char line[32];
    const int n = std::snprintf(line, sizeof(line), ":\t%d(ms)\r\n", elapsed);
    const bool ok = writeAll(fd, text ? text : "", text ? std::strlen(text) : 0) &&
                    writeAll(fd, line, static_cast<size_t>(n));
    // close comes first in the condition so that the descriptor is closed even when a write
    // failed.
    return close(fd) == 0 && ok ? 1 : 0;
}

void DbgTimerClear(PixHandle timer) noexcept {
    if (lockTimer(timer)) {
        pixHeapFree(0, timer);
    }
}

}  // extern "C"
