#include "DanmuFrameCodec.h"

#include <zlib.h>

#include <cstring>

namespace {

void PutU16(char* p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}

void PutU32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

quint16 GetU16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}

quint32 GetU32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

} // namespace

void DanmuFrameCodec::EncodeHead(const DanmuPacketHead& head, char out[kHeadSize])
{
    PutU16(out + 0, head.code);
    PutU32(out + 2, head.raw_len);
    PutU32(out + 6, head.data_len);
    PutU16(out + 10, head.type);
}

DanmuPacketHead DanmuFrameCodec::DecodeHead(const char in[kHeadSize])
{
    DanmuPacketHead head;
    head.code = GetU16(in + 0);
    head.raw_len = GetU32(in + 2);
    head.data_len = GetU32(in + 6);
    head.type = GetU16(in + 10);
    return head;
}

QByteArray DanmuFrameCodec::Encode(quint16 type, quint16 code, const QByteArray& payload)
{
    DanmuPacketHead head;
    head.code = code;
    head.data_len = quint32(payload.size());
    head.type = type;
    QByteArray frame(kHeadSize + payload.size(), Qt::Uninitialized);
    EncodeHead(head, frame.data());
    if (!payload.isEmpty())
        std::memcpy(frame.data() + kHeadSize, payload.constData(), size_t(payload.size()));
    return frame;
}

QByteArray DanmuFrameCodec::EncodeCompressed(quint16 type, quint16 code, const QByteArray& payload)
{
    uLongf bound = compressBound(uLong(payload.size()));
    QByteArray frame(kHeadSize + int(bound), Qt::Uninitialized);
    const int rc = compress(reinterpret_cast<Bytef*>(frame.data() + kHeadSize), &bound,
                            reinterpret_cast<const Bytef*>(payload.constData()), uLong(payload.size()));
    if (rc != Z_OK)
        return QByteArray();
    frame.resize(kHeadSize + int(bound));
    DanmuPacketHead head;
    head.code = code;
    head.raw_len = quint32(payload.size());
    head.data_len = quint32(bound);
    head.type = type;
    EncodeHead(head, frame.data());
    return frame;
}

QByteArray DanmuFrameCodec::EncodeHeartbeat()
{
    DanmuPacketHead head;
    head.code = kHeartbeatCode;
    head.type = kHeartbeatType;
    QByteArray frame(kHeadSize, Qt::Uninitialized);
    EncodeHead(head, frame.data());
    return frame;
}

bool DanmuFrameCodec::Inflate(const char* data, quint32 size, quint32 raw_len, QByteArray* out, bool* zlib_error)
{
    *zlib_error = false;
    out->fill('\0', int(raw_len));
    uLongf out_len = raw_len;
    const int rc = uncompress(reinterpret_cast<Bytef*>(out->data()), &out_len,
                              reinterpret_cast<const Bytef*>(data), uLong(size));
    if (rc != Z_OK) {
        *zlib_error = true;
        return false;
    }
    return out_len == raw_len;
}

DanmuFrameCodec::Result DanmuFrameCodec::Decode(const QByteArray& buffer, int offset)
{
    Result result;
    const int available = buffer.size() - offset;
    if (available < kHeadSize)
        return result;

    const char* start = buffer.constData() + offset;
    const DanmuPacketHead head = DecodeHead(start);
    if (head.data_len > kMaxPayloadSize || head.raw_len > kMaxPayloadSize) {
        result.status = Status::Oversize;
        result.frame.head = head;
        return result;
    }
    const int frame_size = kHeadSize + int(head.data_len);
    if (available < frame_size)
        return result;

    result.consumed = frame_size;
    result.frame.head = head;
    if (head.raw_len == 0) {
        result.status = Status::Frame;
        if (head.data_len > 0)
            result.frame.payload = QByteArray::fromRawData(start + kHeadSize, int(head.data_len));
        return result;
    }

    bool zlib_error = false;
    if (Inflate(start + kHeadSize, head.data_len, head.raw_len, &result.frame.payload, &zlib_error)) {
        result.status = Status::Frame;
    } else {
        result.status = zlib_error ? Status::InflateError : Status::LengthMismatch;
        result.frame.payload.clear();
    }
    return result;
}
