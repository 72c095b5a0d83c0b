/*
 * Holds a mutex-guarded deque of (timestamp, buffer) entries plus a running byte total that must
 * equal the sum of their readable sizes. Push evicts from the front until both the entry bound and
 * the byte bound admit the new payload, then appends it. Pop takes the front and subtracts its
 * size. Buffers are assumed not to change size while queued. Entries that are evicted or cleared
 * are moved into a local deque and destroyed after the lock is released.
 */
#include "DecodedQueue.h"

DecodedQueue::DecodedQueue(size_t maxEntries, size_t maxBytes)
    : max_entries_(maxEntries)
    , max_bytes_(maxBytes)
{
}

long DecodedQueue::Push(quint32 timestamp, std::unique_ptr<VariableRingBuffer> buffer, long* entriesDropped)
{
    // A null buffer is ignored and reports nothing dropped.
    if (!buffer)
        return 0;
    const size_t size = static_cast<size_t>(buffer->GetReadableSize());
    std::unique_lock<std::mutex> guard(lock_);
    long dropped = 0;
    long count = 0;
    std::deque<Entry> old; // freed outside the lock
    // The loop stops once the queue is empty, so an oversized payload still goes in alone. For
    // example, with 1000 bytes max and 800 queued, pushing 300 evicts until at most 700 remain.
    while (!entries_.empty() && (entries_.size() >= max_entries_ || bytes_ + size > max_bytes_)) {
        const size_t n = static_cast<size_t>(entries_.front().buffer->GetReadableSize());
        bytes_ -= n;
        dropped += static_cast<long>(n);
        ++count;
        old.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    bytes_ += size;
    entries_.push_back({timestamp, std::move(buffer)});
    // The lock is released before the out-parameter is written; `old` frees the evicted buffers on
    // return, outside the lock.
    guard.unlock();
    if (entriesDropped)
        *entriesDropped = count;
    return dropped;
}

void DecodedQueue::SetMaxBytes(size_t maxBytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    max_bytes_ = maxBytes;
}

DecodedQueue::Entry DecodedQueue::Pop()
{
    std::lock_guard<std::mutex> guard(lock_);
    // An empty queue yields a default Entry: timestamp 0 and a null buffer.
    if (entries_.empty())
        return {};
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    bytes_ -= static_cast<size_t>(entry.buffer->GetReadableSize());
    return entry;
}

void DecodedQueue::Clear()
{
    // Declared before the guard so it is destroyed after the guard unlocks, freeing the old
    // buffers outside the lock.
    std::deque<Entry> old;
    std::lock_guard<std::mutex> guard(lock_);
    old.swap(entries_);
    bytes_ = 0;
}

size_t DecodedQueue::Size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}
