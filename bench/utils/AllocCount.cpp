#include "AllocCount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ALLOC_COUNT_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOC_COUNT_OFF 1
#endif
#endif

namespace {

// One record per thread, handed out on the thread's first allocation and never given back, so the
// totals also keep what threads that ended allocated. Records are constant-initialised: malloc may
// run before any constructor of this file.
struct ThreadRecord {
    std::atomic<long long> count{0};
    std::atomic<long long> bytes{0};
    std::atomic<bool> left_out{false};
};

constexpr int kRecords = 1024;
ThreadRecord g_records[kRecords];
ThreadRecord g_overflow; // shared by the threads past the table
std::atomic<int> g_used{0};
// initial-exec: reaching a dynamic TLS block may itself call malloc.
__thread ThreadRecord* t_record __attribute__((tls_model("initial-exec"))) = nullptr;

ThreadRecord& Mine()
{
    if (!t_record) {
        const int i = g_used.fetch_add(1, std::memory_order_relaxed);
        t_record = i < kRecords ? &g_records[i] : &g_overflow;
    }
    return *t_record;
}

[[maybe_unused]] void Count(size_t bytes)
{
    ThreadRecord& record = Mine();
    record.count.fetch_add(1, std::memory_order_relaxed);
    record.bytes.fetch_add(static_cast<long long>(bytes), std::memory_order_relaxed);
}

} // namespace

#ifndef ALLOC_COUNT_OFF
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
void __libc_free(void*);

void* malloc(size_t n)
{
    Count(n);
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size)
{
    Count(n * size);
    return __libc_calloc(n, size);
}

void* realloc(void* old, size_t n)
{
    // Growing in place or by remapping is not a new block: only the growth counts.
    const size_t had = old ? malloc_usable_size(old) : 0;
    Count(n > had ? n - had : 0);
    return __libc_realloc(old, n);
}

void free(void* p)
{
    __libc_free(p);
}

void* memalign(size_t alignment, size_t n)
{
    Count(n);
    return __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n)
{
    Count(n);
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    Count(n);
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t n)
{
    Count(n);
    return __libc_valloc(n);
}

void* pvalloc(size_t n)
{
    Count(n);
    return __libc_pvalloc(n);
}
} // extern "C"
#endif

bool AllocCountAvailable()
{
#ifdef ALLOC_COUNT_OFF
    return false;
#else
    return true;
#endif
}

void AllocCountLeaveOutThisThread()
{
    Mine().left_out.store(true, std::memory_order_relaxed);
}

AllocTotals AllocCountTotals()
{
    AllocTotals totals;
    const int used = g_used.load(std::memory_order_relaxed);
    for (int i = 0; i < used && i < kRecords; ++i) {
        if (g_records[i].left_out.load(std::memory_order_relaxed))
            continue;
        totals.count += g_records[i].count.load(std::memory_order_relaxed);
        totals.bytes += g_records[i].bytes.load(std::memory_order_relaxed);
    }
    if (!g_overflow.left_out.load(std::memory_order_relaxed)) {
        totals.count += g_overflow.count.load(std::memory_order_relaxed);
        totals.bytes += g_overflow.bytes.load(std::memory_order_relaxed);
    }
    return totals;
}

#ifdef ALLOC_COUNT_REPORT_AT_EXIT
// Preloaded into another program (curl): "<count> <bytes>\n" into the file named by
// BENCH_ALLOC_COUNT_OUT when the program ends. Plain system calls: the allocator is being counted.
__attribute__((destructor)) static void AllocCountReportAtExit()
{
    const char* path = getenv("BENCH_ALLOC_COUNT_OUT");
    if (!path || !*path)
        return;
    const AllocTotals totals = AllocCountTotals();
    char line[64];
    const int n = snprintf(line, sizeof line, "%lld %lld\n", totals.count, totals.bytes);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (n > 0 && write(fd, line, size_t(n)) != n) {
        // nothing to do: the benchmark reports a missing figure
    }
    close(fd);
}
#endif
