// Debug timers: the exported stopwatch (DbgTimer*) and the engine's scoped timer, both on a clock
// that tests can replace.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

// The stopwatch's block in the default heap.
struct DbgTimer {
    int32_t elapsed;  // milliseconds
    int32_t running;
    uint32_t start;  // tick in milliseconds
};
static_assert(sizeof(DbgTimer) == 12);

// The clocks behind both timers: a millisecond tick (CLOCK_MONOTONIC by default) and a
// high-resolution counter with its frequency.
struct DbgClock {
    uint32_t (*tickMs)();
    uint64_t (*counter)();
    uint64_t frequency;
};
DbgClock MonotonicClock();
// Replaces the clock; returns the previous one.
DbgClock SetDbgClock(const DbgClock& clock);

// Measures its own life and appends "<name> <ms>ms\r\n" to the file when it ends (nothing when the
// file could not be opened).
class ScopedTimer {
  public:
    ScopedTimer(const char* name, const char* fileName);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

  private:
    std::string name_;
    uint64_t start_;
    int fd_;
};

}  // namespace imaging::engine
