/*
 * Rebuilds whole RTMP messages from a client's chunks and writes messages back out as chunks. Next
 * keeps per-chunk-stream state in streams_: the last message header begun and its partial payload.
 * It reads one chunk at a time and stores the chunk only once its whole header and payload are
 * present, so a NeedMore return leaves both *at and that state as they were and the caller can
 * retry with more bytes. held_ counts payload buffered for unfinished messages and drops when a
 * message completes or is aborted. AppendMessage goes the other way: one fmt 0 header, then fmt 3
 * continuations.
 */
#include "RtmpChunkReader.h"

#include <algorithm>

namespace {

// Reads n bytes big-endian; for example, bytes 00 01 02 give 258.
uint32_t BigEndian(const uchar* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

void PutBigEndian(QByteArray* out, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out->append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

constexpr uint32_t kExtended = 0xFFFFFF;

} // namespace

void RtmpChunkReader::Abort(uint32_t chunkStream)
{
    const auto it = streams_.find(chunkStream);
    // Aborting an unknown chunk stream, or one with no message in progress, changes nothing.
    if (it == streams_.end() || !it->inMessage)
        return;
    held_ -= it->payload.size();
    it->payload = QByteArray();
    it->inMessage = false;
}

RtmpChunkReader::Result RtmpChunkReader::Next(const char* data, int size, int* at, RtmpMessage* message, QString* why)
{
    const auto* p = reinterpret_cast<const uchar*>(data);
    for (;;) {
        int i = *at;
        if (size - i < 1)
            return Result::NeedMore;
        // The top two bits are the header format and the low six the chunk stream id.
        const int fmt = p[i] >> 6;
        uint32_t csid = p[i] & 0x3F;
        ++i;
        if (csid < 2) {
            const int extra = static_cast<int>(csid) + 1;
            if (size - i < extra)
                return Result::NeedMore;
            // Id 0 takes one more byte plus 64 (64..319). Id 1 takes two bytes little-endian plus
            // 64; for example, 10 01 gives 64 + 16 + 256 = 336.
            csid = 64 + p[i] + (csid == 1 ? p[i + 1] << 8 : 0);
            i += extra;
        }
        static const int kHeaderSize[4] = {11, 7, 3, 0};
        if (size - i < kHeaderSize[fmt])
            return Result::NeedMore;
        auto found = streams_.find(csid);
        if (fmt != 0 && found == streams_.end()) {
            *why = QStringLiteral("chunk of stream %1 continues a header never sent").arg(csid);
            return Result::Malformed;
        }
        if (fmt != 3 && found != streams_.end() && found->inMessage) {
            *why = QStringLiteral("new message header in the middle of a message");
            return Result::Malformed;
        }
        // Not yet stored: the chunk counts only once it is whole.
        const ChunkStream* before = found == streams_.end() ? nullptr : &found.value();
        // Fields this header leaves out keep the chunk stream's last values.
        RtmpMessage head = before ? before->last : RtmpMessage();
        uint32_t length = before ? before->length : 0;
        uint32_t timeField = before ? before->timeField : 0;
        // A fmt 3 chunk on a stream with no message in progress begins a new message with the last
        // one's type, length and time field.
        const bool starts = !before || !before->inMessage;
        if (fmt <= 2)
            timeField = BigEndian(p + i, 3);
        if (fmt <= 1) {
            length = BigEndian(p + i + 3, 3);
            head.type = p[i + 6];
        }
        if (fmt == 0)
            head.streamId = p[i + 7] | (p[i + 8] << 8) | (p[i + 9] << 16) | (uint32_t(p[i + 10]) << 24);
        i += kHeaderSize[fmt];
        uint32_t time = timeField;
        // For continuation chunks timeField is the one stored when the message began, so they
        // carry extended time exactly when that header did.
        if (timeField == kExtended) {
            if (size - i < 4)
                return Result::NeedMore;
            time = BigEndian(p + i, 4);
            i += 4;
        }
        const uint32_t have = starts ? 0 : static_cast<uint32_t>(before->payload.size());
        // For example, a 300-byte message in 128-byte chunks takes 128, 128 and then 44.
        const uint32_t take = std::min(chunk_size_, length - have);
        if (static_cast<uint32_t>(size - i) < take)
            return Result::NeedMore;

        ChunkStream& cs = streams_[csid];
        if (starts) {
            // fmt 0 time is absolute, and other formats add their time to the last message's. For
            // example, last at 1000 ms with a fmt 1 delta of 40 gives 1040.
            head.timestamp = fmt == 0 ? time : cs.last.timestamp + time;
            cs.last = head;
            cs.length = length;
            cs.timeField = timeField;
            cs.inMessage = true;
            cs.payload = QByteArray();
        }
        cs.payload.append(data + i, static_cast<int>(take));
        held_ += take;
        i += static_cast<int>(take);
        *at = i;
        // More chunks are read in the same call until a message completes or the bytes run out.
        if (static_cast<uint32_t>(cs.payload.size()) < cs.length)
            continue;
        // A completed message's bytes leave the held count before the payload moves to *message.
        held_ -= cs.payload.size();
        cs.inMessage = false;
        *message = cs.last;
        message->payload = cs.payload;
        cs.payload = QByteArray();
        return Result::Message;
    }
}

// The chunks written for a message:
//
//   csid          1 byte    fmt 0 (bits 7-6 zero), chunk stream 2..63
//   time stamp    3 bytes   BE; 0xFFFFFF when it does not fit, then extended time follows
//   length        3 bytes   BE
//   type          1 byte
//   stream id     4 bytes   LE
//   extended time 0/4 bytes BE
//   payload       up to chunkSize bytes
// then, while payload is left:
//   0xC0 | csid   1 byte    fmt 3, same chunk stream
//   extended time 0/4 bytes as in the first chunk
//   payload       up to chunkSize bytes
void AppendMessage(QByteArray* out, const RtmpMessage& message, uint32_t chunkSize, uint8_t chunkStream)
{
    // A time of 0xFFFFFF or more needs the 4-byte extended field in every chunk.
    const bool extended = message.timestamp >= kExtended;
    const int size = message.payload.size();
    // An empty payload still counts as one chunk, so its header gets written. For example, 300
    // bytes in 128-byte chunks make 3 chunks.
    const int chunks = size == 0 ? 1 : static_cast<int>((int64_t(size) + chunkSize - 1) / chunkSize);
    // 16 covers the 12-byte first header plus extended time. Each further chunk adds at most 1
    // basic header byte and 4 time bytes.
    out->reserve(out->size() + 16 + size + (chunks - 1) * 5);
    // fmt 0 leaves the top bits zero; only chunk streams 2..63 fit in this one-byte form.
    out->append(static_cast<char>(chunkStream & 0x3F));
    PutBigEndian(out, extended ? kExtended : message.timestamp, 3);
    PutBigEndian(out, static_cast<uint32_t>(size), 3);
    out->append(static_cast<char>(message.type));
    for (int b = 0; b < 4; ++b)
        out->append(static_cast<char>((message.streamId >> (8 * b)) & 0xFF));
    // The at == 0 condition runs the loop once for an empty payload, and the break below stops it
    // there.
    for (int at = 0; at < size || at == 0; at += static_cast<int>(chunkSize)) {
        if (at > 0)
            out->append(static_cast<char>(0xC0 | (chunkStream & 0x3F)));
        if (extended)
            PutBigEndian(out, message.timestamp, 4);
        out->append(message.payload.constData() + at, static_cast<int>(std::min<int64_t>(chunkSize, size - at)));
        if (size == 0)
            break;
    }
}

// Type 1 carrying kOutChunkSize as 4 bytes big-endian. Its 4-byte payload fits one chunk at the
// peer's starting size of 128.
QByteArray SetChunkSizeMessage()
{
    RtmpMessage m;
    m.type = 1;
    PutBigEndian(&m.payload, kOutChunkSize, 4);
    QByteArray out;
    AppendMessage(&out, m);
    return out;
}
