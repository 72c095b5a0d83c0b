#pragma once

#include "Pelicast.h"

#include <QtGlobal>

#include <mutex>
#include <vector>

/// Byte queue holding one decoded payload (a run of pictures or of PCM samples) handed from the
/// decoder thread to the consumer. Reads consume; the readable count shrinks as bytes are read.
/// Thread-safe: the decoder may append while the consumer reads.
class PELICAST_API VariableRingBuffer {
public:
    VariableRingBuffer() = default;
    explicit VariableRingBuffer(long capacityHint);

    /// Appends n bytes; grows as needed.
    void Write(const uchar* src, long n);

    /// Appends n bytes left for the caller to fill and returns where they start (null when n <= 0):
    /// the decoder converts a picture straight into its payload instead of copying it in. The
    /// pointer is valid until the next call on this buffer; fill it before handing the buffer on.
    uchar* Append(long n);

    /// Copies min(n, readable) bytes into *dst (a caller-owned buffer of at least n bytes) and
    /// consumes them; returns the count copied (0 when empty or on bad arguments).
    long Read(uchar** dst, long n);

    /// Copies every readable byte into *dst (caller-owned, at least GetReadableSize() bytes);
    /// returns the count copied.
    long ReadAll(uchar** dst);

    /// Bytes that a Read can return now.
    long GetReadableSize() const;

    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<uchar> bytes_;
    size_t head_ = 0;  // first unread byte in bytes_
};
