#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

/// Decides, from the bytes a phone sends before its first picture, whether a push may reach the
/// decoder: the RTMP "connect" must name this server's application and the "publish" this run's
/// stream key. No I/O: bytes go in, a verdict and how many of the bytes may be passed on come out.
///
/// What a publishing client sends, in order (all it sends before "publish" is checked here):
///
///   C0            1 byte      version, 3 (6 = encrypted RTMPE: refused)
///   C1            1536 bytes  time, zero, random
///   C2            1536 bytes  echo of the server's S1
///   chunks        ...         until and including the "publish" command
///
/// A chunk:
///
///   basic header  1-3 bytes   fmt (bits 7-6) | chunk stream id (bits 5-0; 0 -> next byte + 64,
///                             1 -> next two bytes little-endian + 64)
///   fmt 0         11 bytes    time stamp (3, big-endian), length (3, BE), type (1), stream id (4, LE)
///   fmt 1          7 bytes    time delta (3), length (3), type (1)
///   fmt 2          3 bytes    time delta (3)
///   fmt 3          0 bytes    everything as the stream's last chunk
///   extended time  4 bytes    when the 3-byte time field is 0xFFFFFF (and in fmt 3 chunks after one)
///   payload        min(chunk size, what the message still lacks) bytes; chunk size starts at 128
///
/// Messages read: 1 Set Chunk Size (4 bytes BE), 2 Abort (chunk stream id), 20 AMF0 command,
/// 17 AMF3 command (one format byte, then AMF0). Audio, video or data before "publish", "play",
/// a malformed chunk or command, or more than the byte and time limits before "publish": refused.
class RtmpPublishGate {
public:
    enum class Verdict { Pending, Accepted, Refused };

    /// Bytes a client may send before its "publish" is seen (connect and friends take < 1 KiB).
    static constexpr int kMaxBytesBeforePublish = 64 * 1024;

    RtmpPublishGate(QByteArray app, QByteArray streamKey);

    /// Takes the next bytes from the client. Once Accepted or Refused the verdict stays.
    Verdict Feed(const char* data, int n);
    Verdict Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }

    Verdict GetVerdict() const { return verdict_; }
    /// Of all bytes fed so far, how many (counted from the first) may go to the decoder now: whole
    /// chunks whose message is harmless or not yet complete; everything once Accepted.
    qint64 Forwardable() const { return forwardable_; }
    /// The bytes for the decoder cleared since the last call.
    QByteArray TakeOutput()
    {
        const QByteArray out = fed_bytes_.mid(static_cast<int>(taken_), static_cast<int>(forwardable_ - taken_));
        taken_ = forwardable_;
        return out;
    }
    /// Why the push was refused, for the log (never holds the expected or the offered key).
    QString Reason() const { return reason_; }

private:
    struct ChunkStream {
        uint32_t timestamp = 0;
        uint32_t length = 0;
        uint8_t type = 0;
        bool extended = false;
        bool seen = false;
        QByteArray message; // payload collected so far
    };

    Verdict Refuse(const QString& reason);
    bool ParseChunk(int* used); // false: malformed (verdict_ set) or incomplete (*used == 0)
    void HandleMessage(uint8_t type, const QByteArray& payload);
    void HandleCommand(const QByteArray& amf0);

    QByteArray app_;
    QByteArray key_;
    QByteArray pending_; // fed bytes not yet parsed
    qint64 fed_ = 0;     // bytes fed in all
    QByteArray fed_bytes_;
    qint64 taken_ = 0;
    qint64 forwardable_ = 0;
    int handshake_left_ = 1 + 1536 + 1536;
    uint32_t chunk_size_ = 128;
    bool connected_ = false;
    QHash<uint32_t, ChunkStream> streams_;
    Verdict verdict_ = Verdict::Pending;
    QString reason_;
};
