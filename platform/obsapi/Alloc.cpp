/*
 * A malloc-backed default heap that counts live blocks. A zero-size request takes one byte, so
 * size zero alone never yields null.
 */
#include "Alloc.h"

#include <cstdlib>

namespace {
Alloc g_defaultAllocator;
}

Alloc* MainAllocator = &g_defaultAllocator;

Alloc::~Alloc() = default;

void* Alloc::Allocate(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (block)
        ++live_;
    return block;
}

void Alloc::Free(void* block)
{
    if (!block)
        return;
    --live_;
    std::free(block);
}
