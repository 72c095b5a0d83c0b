#pragma once

#include "ObsTypes.h"

#include <atomic>
#include <cstddef>

/// The host's heap. Every object a plug-in creates for the host (sources, their buffers) is taken
/// from and given back to `MainAllocator`, so that the host can free what a plug-in allocated.
class OBSAPI_EXPORT Alloc {
public:
    virtual ~Alloc();
    /// A block of at least `size` bytes aligned for any type, or null when memory is exhausted.
    virtual void* Allocate(size_t size);
    /// Gives back a block from Allocate; null is ignored.
    virtual void Free(void* block);

    /// Blocks handed out and not yet freed (for leak checks in the host).
    long LiveBlocks() const { return live_.load(); }

private:
    std::atomic<long> live_{0};
};

/// The allocator the host installed; never null (a malloc-based one by default).
OBSAPI_EXPORT extern Alloc* MainAllocator;
