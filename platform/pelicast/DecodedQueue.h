#pragma once

#include "VariableRingBuffer.h"

#include <QtGlobal>

#include <deque>
#include <memory>
#include <mutex>

/// A bounded queue of decoded payloads between the decoder thread and the consumer. When full,
/// the oldest entries go first; what was dropped is counted for the log (the caller decides how
/// to report it). Thread-safe. With one entry at most it is a mailbox: the consumer always gets the
/// newest payload and never a backlog.
class DecodedQueue {
public:
    struct Entry {
        quint32 timestamp = 0;
        std::unique_ptr<VariableRingBuffer> buffer;
    };

    /// At most `maxEntries` entries and `maxBytes` payload bytes (an entry larger than maxBytes
    /// on its own is still kept, alone).
    DecodedQueue(size_t maxEntries, size_t maxBytes);

    /// Changes the byte bound (e.g. to a duration of sound once its format is known); takes effect
    /// from the next Push.
    void SetMaxBytes(size_t maxBytes);

    /// Appends; returns the payload bytes dropped to make room (0 usually).
    long Push(quint32 timestamp, std::unique_ptr<VariableRingBuffer> buffer, long* entriesDropped = nullptr);
    /// The oldest entry, or one with a null buffer when empty.
    Entry Pop();
    void Clear();
    size_t Size() const;

private:
    mutable std::mutex lock_;
    std::deque<Entry> entries_;
    size_t bytes_ = 0;
    const size_t max_entries_;
    size_t max_bytes_;
};
