// The heap this benchmark's process holds and the peak since the last reset, counted by wrapping the C
// allocator.
#pragma once

#include <cstdint>

namespace bench {

int64_t HeapInUse();
// Starts a new peak at the heap in use now.
void ResetHeapPeak();
int64_t HeapPeak();

}  // namespace bench
