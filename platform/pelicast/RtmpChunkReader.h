#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

/// One whole RTMP message as the decoder behind the relay would read it.
struct RtmpMessage {
    uint8_t type = 0;
    uint32_t timestamp = 0; // milliseconds, absolute
    uint32_t streamId = 0;  // message stream id
    QByteArray payload;
};

/// Puts a client's RTMP chunks back together into whole messages, by the rules of the decoder
/// behind the relay (FFmpeg 5.1's chunk reader) where those are sound, refusing the rest. The relay
/// hands on only messages read here, chunked anew by AppendMessage, so the decoder never reads a
/// byte of the client's chunking.
///
/// A chunk:
///
///   basic header  1-3 bytes   fmt (bits 7-6) | chunk stream id (bits 5-0; 0 -> next byte + 64,
///                             1 -> next two bytes little-endian + 64)
///   fmt 0         11 bytes    time stamp (3, big-endian), length (3, BE), type (1), stream id (4, LE)
///   fmt 1          7 bytes    time delta (3), length (3), type (1)
///   fmt 2          3 bytes    time delta (3)
///   fmt 3          0 bytes    everything as the chunk stream's last message
///   extended time  4 bytes    BE; when the header's 3-byte time field is 0xFFFFFF, and in fmt 3
///                             chunks when the header that began the message had it
///   payload        min(chunk size, what the message still lacks) bytes; chunk size starts at 128
///
/// The decoder's rules kept: a message's type, length, time and stream id are those of the header
/// that began it; fields a header leaves out come from the chunk stream's last message; fmt 1/2/3
/// times are deltas to that message's time. Refused where the decoder and a plain reading differ:
/// a fmt 0/1/2 header in the middle of a message, and a fmt 1/2/3 header on a chunk stream that
/// never had a fmt 0 one.
class RtmpChunkReader {
public:
    enum class Result { Message, NeedMore, Malformed };

    /// Reads chunks from data[*at, size) until one completes a message (Message, *message set),
    /// the bytes end inside a chunk (NeedMore) or a chunk is refused (Malformed, *why set).
    /// *at moves past whole chunks only, so the caller keeps the rest for the next call.
    Result Next(const char* data, int size, int* at, RtmpMessage* message, QString* why);

    /// From Set Chunk Size (1 .. 0x7FFFFFFF): the size of the chunks after it.
    void SetChunkSize(uint32_t size) { chunk_size_ = size; }
    /// From Abort: the chunk stream's unfinished message is dropped.
    void Abort(uint32_t chunkStream);
    /// Payload bytes held for unfinished messages.
    qint64 HeldBytes() const { return held_; }

private:
    struct ChunkStream {
        RtmpMessage last;       // type, length (payload size unused), time and stream id of the last message begun
        uint32_t length = 0;    // of the last message begun
        uint32_t timeField = 0; // the 3-byte time field of the header that began it
        bool inMessage = false;
        QByteArray payload; // collected so far
    };

    uint32_t chunk_size_ = 128;
    qint64 held_ = 0;
    QHash<uint32_t, ChunkStream> streams_;
};

/// The chunk size of the relay's chunks to the decoder (announced by SetChunkSizeMessage): every
/// message fits in one chunk.
constexpr uint32_t kOutChunkSize = 0xFFFFFF;

/// Appends `message` to `out` in chunks of `chunkSize` on `chunkStream` (2..63): a fmt 0 header,
/// then fmt 3 ones, with extended time in each when the time stamp needs it.
void AppendMessage(QByteArray* out, const RtmpMessage& message, uint32_t chunkSize = kOutChunkSize,
                   uint8_t chunkStream = 3);
/// The relay's Set Chunk Size message to the decoder, the first it sends after the handshake.
QByteArray SetChunkSizeMessage();
