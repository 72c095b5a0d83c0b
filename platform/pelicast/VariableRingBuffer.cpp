/*
 * A thread-shared byte queue backed by one vector and a read offset, head_: writers append at the
 * end, readers copy from head_ onward, and each call takes the mutex. Bytes already read are
 * reclaimed when the queue empties or when an append would outgrow the reserved capacity, so the
 * vector does not grow without bound under alternating writes and reads.
 */
#include "VariableRingBuffer.h"

#include <cstring>

VariableRingBuffer::VariableRingBuffer(long capacityHint)
{
    if (capacityHint > 0)
        bytes_.reserve(static_cast<size_t>(capacityHint));
}

void VariableRingBuffer::Write(const uchar* src, long n)
{
    // A null source or a non-positive count writes nothing.
    if (!src || n <= 0)
        return;
    uchar* at = Append(n);
    std::memcpy(at, src, static_cast<size_t>(n));
}

uchar* VariableRingBuffer::Append(long n)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (n <= 0)
        return nullptr;
    // Bytes already read are dropped before growing, so a buffer that is written and read in turn
    // stays at the size of what it holds.
    if (head_ > 0 && head_ == bytes_.size()) {
        bytes_.clear();
        head_ = 0;
    } else if (head_ > 0 && bytes_.size() + static_cast<size_t>(n) > bytes_.capacity()) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    const size_t at = bytes_.size();
    // The returned pointer stays valid only until the next call that resizes or clears bytes_.
    bytes_.resize(at + static_cast<size_t>(n));
    return bytes_.data() + at;
}

long VariableRingBuffer::Read(uchar** dst, long n)
{
    // dst points to the caller's buffer pointer, and that pointer is not advanced.
    if (!dst || !*dst || n <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(lock_);
    const size_t readable = bytes_.size() - head_;
    const size_t count = std::min(readable, static_cast<size_t>(n));
    if (count == 0)
        return 0;
    std::memcpy(*dst, bytes_.data() + head_, count);
    head_ += count;
    // Once everything is read, the offset goes back to the start, so the next Append reuses the
    // storage without erasing.
    if (head_ == bytes_.size()) {
        bytes_.clear();
        head_ = 0;
    }
    return static_cast<long>(count);
}

long VariableRingBuffer::ReadAll(uchar** dst)
{
    if (!dst || !*dst)
        return 0;
    std::lock_guard<std::mutex> guard(lock_);
    const size_t count = bytes_.size() - head_;
    if (count == 0)
        return 0;
    std::memcpy(*dst, bytes_.data() + head_, count);
    bytes_.clear();
    head_ = 0;
    return static_cast<long>(count);
}

long VariableRingBuffer::GetReadableSize() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<long>(bytes_.size() - head_);
}

void VariableRingBuffer::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Swapping with an empty vector releases the storage, including the constructor's reserve,
    // which clear() would keep.
    std::vector<uchar>().swap(bytes_);
    head_ = 0;
}
