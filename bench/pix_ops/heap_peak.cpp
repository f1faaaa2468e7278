// The C allocator wrapped to count the bytes in use (by malloc_usable_size) and their peak.
#include "bench/pix_ops/heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

// glibc's own entry points, which the replacements at the end forward to so as not to call
// themselves.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {

std::atomic<int64_t> gInUse{0}, gPeak{0};

// Adds delta and raises the peak when the new total passes it; a lost race reloads peak and tries
// again until the stored peak is no longer behind.
void Count(int64_t delta) {
    const int64_t now = gInUse.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Usable size is used at both ends of a block's life, so free can subtract what was added without
// knowing the requested size.
void* Counted(void* p) {
    if (p) Count(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}

}  // namespace

namespace bench {

int64_t HeapInUse() {
    return gInUse.load();
}
void ResetHeapPeak() {
    gPeak.store(gInUse.load());
}
int64_t HeapPeak() {
    return gPeak.load();
}

}  // namespace bench

extern "C" void* malloc(size_t n) {
    return Counted(__libc_malloc(n));
}
extern "C" void* calloc(size_t n, size_t m) {
    return Counted(__libc_calloc(n, m));
}
extern "C" void free(void* p) {
    if (p) Count(-static_cast<int64_t>(malloc_usable_size(p)));
    __libc_free(p);
}
extern "C" void* realloc(void* p, size_t n) {
    const int64_t before = p ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, n);
    // A resize counts as the difference only; a null result changes the count only when n == 0
    // freed p.
    if (q)
        Count(static_cast<int64_t>(malloc_usable_size(q)) - before);
    else if (n == 0 && p)
        Count(-before);
    return q;
}
extern "C" void* memalign(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}
extern "C" int posix_memalign(void** out, size_t a, size_t n) {
    void* p = Counted(__libc_memalign(a, n));
    if (!p) return 12;
    *out = p;
    return 0;
}
extern "C" void* aligned_alloc(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}
