/*
 * Routes heap allocation of every source through MainAllocator and turns its null result into
 * std::bad_alloc.
 */
#include "ImageSource.h"

#include "Alloc.h"

ImageSource::~ImageSource() = default;

void* ImageSource::operator new(size_t size)
{
    void* block = MainAllocator->Allocate(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void ImageSource::operator delete(void* block) noexcept
{
    MainAllocator->Free(block);
}
