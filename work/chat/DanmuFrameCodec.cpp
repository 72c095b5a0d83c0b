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

/// A zlib inflate state reused from stream to stream. Building one for every frame (what
/// uncompress() does) allocates some 40 KiB per frame, which costs more than the inflating itself.
class ReusedInflater {
public:
    ReusedInflater() = default;
    ReusedInflater(const ReusedInflater&) = delete;
    ReusedInflater& operator=(const ReusedInflater&) = delete;
    ~ReusedInflater()
    {
        if (ready_)
            inflateEnd(&stream_);
    }

    /// As uncompress(): Z_OK only when the whole stream ended within `*out_len` bytes, whose
    /// count is then in `*out_len`; any other value is a zlib error.
    int Uncompress(const char* in, quint32 in_len, char* out, quint32* out_len)
    {
        if (!ready_) {
            std::memset(&stream_, 0, sizeof stream_);
            const int rc = inflateInit(&stream_);
            if (rc != Z_OK)
                return rc;
            ready_ = true;
        } else if (inflateReset(&stream_) != Z_OK) {
            return Z_STREAM_ERROR;
        }
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        stream_.avail_in = in_len;
        stream_.next_out = reinterpret_cast<Bytef*>(out);
        stream_.avail_out = *out_len;
        int rc;
        do {
            rc = inflate(&stream_, Z_NO_FLUSH);  // Z_OK means progress; the input is finite
        } while (rc == Z_OK);
        *out_len = quint32(stream_.total_out);
        if (rc == Z_STREAM_END)
            return Z_OK;
        if (rc == Z_NEED_DICT || (rc == Z_BUF_ERROR && stream_.avail_out > 0))
            return Z_DATA_ERROR;  // a dictionary we do not have, or input that ends too early
        return rc;
    }

private:
    z_stream stream_;
    bool ready_ = false;
};

/// Largest inflate buffer a DanmuDecodeScratch keeps for the next frame.
constexpr int kKeptInflateCapacity = 1 << 20;

/// Deflate expands at most 1032:1 (a 258-byte match costs at least two bits, plus block
/// overhead), so a raw_len above this for data_len compressed bytes cannot be true. Checked before
/// any output is sized, so a small frame announcing megabytes costs nothing.
bool RawLenReachable(quint32 raw_len, quint32 data_len)
{
    return quint64(raw_len) <= 1032ull * data_len + 64;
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
    thread_local ReusedInflater inflater;
    *zlib_error = false;
    // Every byte up to raw_len is written by zlib or the frame is refused: no need to clear them.
    out->resize(int(raw_len));
    quint32 out_len = raw_len;
    const int rc = inflater.Uncompress(data, size, out->data(), &out_len);
    if (rc != Z_OK) {
        *zlib_error = true;
        return false;
    }
    return out_len == raw_len;
}

DanmuFrameCodec::Result DanmuFrameCodec::Decode(const QByteArray& buffer, int offset)
{
    return Decode(buffer, offset, nullptr);
}

DanmuFrameCodec::Result DanmuFrameCodec::Decode(const QByteArray& buffer, int offset, DanmuDecodeScratch* scratch)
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
        if (head.data_len == 0)
            return result;
        if (scratch) {
            // setRawData keeps the view's own header when nobody else holds it.
            scratch->view.setRawData(start + kHeadSize, head.data_len);
            result.frame.payload = scratch->view;
        } else {
            result.frame.payload = QByteArray::fromRawData(start + kHeadSize, int(head.data_len));
        }
        return result;
    }

    if (!RawLenReachable(head.raw_len, head.data_len)) {
        result.status = Status::LengthMismatch;
        return result;
    }
    QByteArray* inflated = &result.frame.payload;
    if (scratch) {
        if (scratch->inflated.capacity() > kKeptInflateCapacity && head.raw_len <= quint32(kKeptInflateCapacity))
            scratch->inflated = QByteArray();  // a past large frame gives its memory back
        inflated = &scratch->inflated;
    }
    bool zlib_error = false;
    if (Inflate(start + kHeadSize, head.data_len, head.raw_len, inflated, &zlib_error)) {
        result.status = Status::Frame;
        if (scratch)
            result.frame.payload = scratch->inflated;
    } else {
        result.status = zlib_error ? Status::InflateError : Status::LengthMismatch;
        result.frame.payload.clear();
    }
    return result;
}
