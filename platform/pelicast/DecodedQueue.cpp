#include "DecodedQueue.h"

DecodedQueue::DecodedQueue(size_t maxEntries, size_t maxBytes)
    : m_maxEntries(maxEntries)
    , m_maxBytes(maxBytes)
{
}

long DecodedQueue::Push(quint32 timestamp, std::unique_ptr<VariableRingBuffer> buffer, long* entriesDropped)
{
    if (!buffer)
        return 0;
    const size_t size = static_cast<size_t>(buffer->GetReadableSize());
    std::unique_lock<std::mutex> guard(m_lock);
    long dropped = 0;
    long count = 0;
    std::deque<Entry> old;  // freed outside the lock
    while (!m_entries.empty() && (m_entries.size() >= m_maxEntries || m_bytes + size > m_maxBytes)) {
        const size_t n = static_cast<size_t>(m_entries.front().buffer->GetReadableSize());
        m_bytes -= n;
        dropped += static_cast<long>(n);
        ++count;
        old.push_back(std::move(m_entries.front()));
        m_entries.pop_front();
    }
    m_bytes += size;
    m_entries.push_back({timestamp, std::move(buffer)});
    guard.unlock();
    if (entriesDropped)
        *entriesDropped = count;
    return dropped;
}

DecodedQueue::Entry DecodedQueue::Pop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_entries.empty())
        return {};
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    m_bytes -= static_cast<size_t>(entry.buffer->GetReadableSize());
    return entry;
}

void DecodedQueue::Clear()
{
    std::deque<Entry> old;
    std::lock_guard<std::mutex> guard(m_lock);
    old.swap(m_entries);
    m_bytes = 0;
}

size_t DecodedQueue::Size() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}
