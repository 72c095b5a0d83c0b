#include "VariableRingBuffer.h"

#include <cstring>

VariableRingBuffer::VariableRingBuffer(long capacityHint)
{
    if (capacityHint > 0)
        m_bytes.reserve(static_cast<size_t>(capacityHint));
}

void VariableRingBuffer::Write(const uchar* src, long n)
{
    if (!src || n <= 0)
        return;
    uchar* at = Append(n);
    std::memcpy(at, src, static_cast<size_t>(n));
}

uchar* VariableRingBuffer::Append(long n)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (n <= 0)
        return nullptr;
    // Bytes already read are dropped before growing, so a buffer that is written and read in turn
    // stays at the size of what it holds.
    if (m_head > 0 && m_head == m_bytes.size()) {
        m_bytes.clear();
        m_head = 0;
    } else if (m_head > 0 && m_bytes.size() + static_cast<size_t>(n) > m_bytes.capacity()) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    const size_t at = m_bytes.size();
    m_bytes.resize(at + static_cast<size_t>(n));
    return m_bytes.data() + at;
}

long VariableRingBuffer::Read(uchar** dst, long n)
{
    if (!dst || !*dst || n <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t readable = m_bytes.size() - m_head;
    const size_t count = std::min(readable, static_cast<size_t>(n));
    if (count == 0)
        return 0;
    std::memcpy(*dst, m_bytes.data() + m_head, count);
    m_head += count;
    if (m_head == m_bytes.size()) {
        m_bytes.clear();
        m_head = 0;
    }
    return static_cast<long>(count);
}

long VariableRingBuffer::ReadAll(uchar** dst)
{
    if (!dst || !*dst)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t count = m_bytes.size() - m_head;
    if (count == 0)
        return 0;
    std::memcpy(*dst, m_bytes.data() + m_head, count);
    m_bytes.clear();
    m_head = 0;
    return static_cast<long>(count);
}

long VariableRingBuffer::GetReadableSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<long>(m_bytes.size() - m_head);
}

void VariableRingBuffer::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uchar>().swap(m_bytes);
    m_head = 0;
}
