#pragma once

// Allocation counting for benchmarks (glibc only). AllocCount.cpp replaces malloc, calloc, realloc
// and the aligned forms for the whole process it is linked into (or preloaded into, built as the
// bench_alloc_count module, which then writes its totals at exit: see AllocCountReportAtExit). Each
// thread counts into its own record, so a benchmark can leave out the threads of a server that
// shares its process. In a sanitizer build the sanitizer's allocator stays in charge and nothing
// is counted.

struct AllocTotals {
    long long count = 0; ///< calls that allocate (malloc, calloc, realloc, aligned forms)
    long long bytes = 0; ///< bytes asked for by those calls (for realloc, only the growth)
};

/// False in a sanitizer build, where the counts stay 0.
bool AllocCountAvailable();
/// Leaves the calling thread out of AllocCountTotals, with everything it allocated before and after.
void AllocCountLeaveOutThisThread();
/// Totals since the start of the process over the threads that were not left out.
AllocTotals AllocCountTotals();
