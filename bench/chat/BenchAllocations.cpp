/*
 * Replaces the process's malloc family with wrappers that forward to glibc's __libc_ functions and
 * keep relaxed atomic counts: every allocating call, bytes live by usable size, and their peak,
 * which AddLive updates together. Left out under AddressSanitizer.
 */
#include "BenchAllocations.h"

#include <malloc.h>

#include <cstddef>

std::atomic<long long> g_allocs{0};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

// The process's malloc family, replaced: glibc's own entry points do the work.
#ifndef __SANITIZE_ADDRESS__
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static void AddLive(long long delta)
{
    const long long now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once the peak is at least this thread's
    // total, even if another thread raised it first.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
extern "C" void* malloc(size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_malloc(n);
    if (p)
        AddLive(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
extern "C" void* calloc(size_t n, size_t m)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_calloc(n, m);
    if (p)
        AddLive(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
extern "C" void* realloc(void* old, size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    // If n is nonzero and realloc fails, old stays allocated and nothing changes; glibc's
    // realloc(old, 0) frees old and returns null, so its bytes leave the total.
    if (p)
        AddLive(static_cast<long long>(malloc_usable_size(p)) - before);
    else if (n == 0)
        AddLive(-before);
    return p;
}
extern "C" void free(void* p)
{
    // The size is read before freeing, since the block cannot be queried afterwards.
    if (p)
        AddLive(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}
#endif

