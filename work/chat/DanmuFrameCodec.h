#pragma once

#include "velmar_work_export.h"

#include <QByteArray>
#include <QtGlobal>

// The chat frame, the same in both directions. Twelve header bytes, little-endian, no padding,
// then the payload:
//
//   offset  size      field
//   0       2         code      message code; outgoing: from the payload's "cmdid" (0x010A in a heartbeat)
//   2       4         raw_len   0: plain payload; else zlib stream that inflates to exactly raw_len bytes
//   6       4         data_len  payload bytes after the header (the compressed size when raw_len != 0)
//   10      2         type      frame type; outgoing one of 1000, 10000, 10004, 10031, 10073
//   12      data_len  payload   one JSON object as UTF-8 text (none in a heartbeat)
//
// The codec does no I/O: the connection and the platform simulator feed it bytes and write what it
// builds.

struct DanmuPacketHead {
    quint16 code = 0;
    quint32 raw_len = 0;
    quint32 data_len = 0;
    quint16 type = 0;
};

/// One frame cut from a byte stream. `payload` is the plain JSON text (inflated when the frame was
/// compressed); it may point into the caller's buffer (see DanmuFrameCodec::Decode).
struct DanmuFrame {
    DanmuPacketHead head;
    QByteArray payload;
};

/// Storage a reader keeps from frame to frame, so that cutting frames out of a busy stream does not
/// allocate for every frame: plain payloads are shown through `view`, compressed ones are inflated
/// into `inflated`. Both belong to the codec; the reader only keeps the object alive.
struct DanmuDecodeScratch {
    QByteArray view;
    QByteArray inflated;
};

class VELMAR_WORK_EXPORT DanmuFrameCodec {
public:
    static constexpr int kHeadSize = 12;
    /// Largest `data_len` or `raw_len` accepted from a peer. A larger value cannot be a chat frame
    /// and would make the reader buffer or allocate without bound.
    static constexpr quint32 kMaxPayloadSize = 16u * 1024u * 1024u;

    static constexpr quint16 kHeartbeatCode = 0x010A;
    static constexpr quint16 kHeartbeatType = 10073;

    enum class Status {
        NeedMore,     ///< the bytes from `offset` do not hold a whole frame yet; nothing consumed
        Frame,        ///< one frame was cut; `consumed` bytes belong to it
        InflateError,    ///< a compressed frame zlib cannot inflate; `consumed` bytes belong to it
        LengthMismatch,  ///< a compressed frame that inflates to another length than raw_len;
                         ///< `consumed` bytes belong to it
        Oversize,     ///< the header announces more than kMaxPayloadSize: the stream is unusable
    };

    struct Result {
        Status status = Status::NeedMore;
        int consumed = 0;
        DanmuFrame frame;
    };

    /// Writes the 12 header bytes.
    static void EncodeHead(const DanmuPacketHead& head, char out[kHeadSize]);
    /// Reads 12 header bytes.
    static DanmuPacketHead DecodeHead(const char in[kHeadSize]);

    /// A plain frame: header (raw_len 0) followed by `payload`.
    static QByteArray Encode(quint16 type, quint16 code, const QByteArray& payload);
    /// A compressed frame as the servers send it: header with raw_len = payload size, zlib stream.
    static QByteArray EncodeCompressed(quint16 type, quint16 code, const QByteArray& payload);
    /// The 12-byte heartbeat frame.
    static QByteArray EncodeHeartbeat();

    /// Cuts the frame that starts at `offset` of `buffer`. A plain frame's payload shares the
    /// buffer's bytes (QByteArray::fromRawData): it is valid only while `buffer` is left unchanged.
    /// A frame whose header alone is present (data_len 0) is complete.
    static Result Decode(const QByteArray& buffer, int offset);
    /// The same cut, with the payload held in `scratch` (see DanmuDecodeScratch): it is valid only
    /// until the next call with the same scratch, and while `buffer` is left unchanged. Releasing
    /// the Result before the next call lets that call reuse the storage.
    static Result Decode(const QByteArray& buffer, int offset, DanmuDecodeScratch* scratch);

    /// Inflates a zlib stream into exactly `raw_len` bytes; false when zlib fails or the length
    /// differs (`zlib_error` tells which: true for a zlib failure). Same results as zlib's
    /// uncompress(), but the inflate state is kept per thread and reset for the next stream instead
    /// of being built and torn down for every frame.
    static bool Inflate(const char* data, quint32 size, quint32 raw_len, QByteArray* out, bool* zlib_error);
};
