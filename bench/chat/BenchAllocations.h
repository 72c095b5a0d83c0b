#pragma once
// Allocation counting for the receive benchmark (glibc): every malloc/calloc/realloc of the
// process, and the bytes live on the heap (usable sizes) with their peak. Not in a sanitizer
// build, whose allocator must stay in charge (the counts then read 0).

#include <atomic>

extern std::atomic<long long> g_allocs; ///< allocations so far
extern std::atomic<long long> g_live;   ///< bytes live on the heap
extern std::atomic<long long> g_peak;   ///< highest g_live seen (a caller may lower it to start over)
