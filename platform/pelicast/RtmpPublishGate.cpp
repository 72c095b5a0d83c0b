#include "RtmpPublishGate.h"

#include "Amf0Reader.h"

namespace {

uint32_t BigEndian(const uchar* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The part of an application or stream name before any query, without a trailing '/'.
QByteArray Bare(QByteArray name)
{
    const int query = name.indexOf('?');
    if (query >= 0)
        name.truncate(query);
    while (name.endsWith('/'))
        name.chop(1);
    return name;
}

// Compares without an early exit, so the time taken does not tell how much of a guessed key is right.
bool SameSecret(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    uchar diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<uchar>(a[i] ^ b[i]);
    return diff == 0;
}

constexpr uint32_t kMaxChunkSize = 0x7FFFFFFF;

} // namespace

RtmpPublishGate::RtmpPublishGate(QByteArray app, QByteArray streamKey)
    : app_(Bare(std::move(app)))
    , key_(std::move(streamKey))
{
}

RtmpPublishGate::Verdict RtmpPublishGate::Refuse(const QString& reason)
{
    if (verdict_ == Verdict::Pending) {
        verdict_ = Verdict::Refused;
        reason_ = reason;
        pending_.clear();
    }
    return verdict_;
}

RtmpPublishGate::Verdict RtmpPublishGate::Feed(const char* data, int n)
{
    if (n <= 0 || !data)
        return verdict_;
    fed_ += n;
    fed_bytes_.append(data, n);
    if (verdict_ == Verdict::Accepted) {
        forwardable_ = fed_;
        return verdict_;
    }
    if (verdict_ == Verdict::Refused)
        return verdict_;

    pending_.append(data, n);
    if (handshake_left_ > 0) {
        if (fed_ - n == 0 && static_cast<uchar>(pending_[0]) != 3)
            return Refuse(
                QStringLiteral("not a plain RTMP handshake (version %1)").arg(static_cast<uchar>(pending_[0])));
        const int take = std::min(handshake_left_, pending_.size());
        pending_.remove(0, take);
        handshake_left_ -= take;
        forwardable_ += take;
    }
    while (verdict_ == Verdict::Pending && handshake_left_ == 0 && !pending_.isEmpty()) {
        int used = 0;
        const qint64 before = forwardable_;
        if (!ParseChunk(&used) || used == 0)
            break;
        pending_.remove(0, used);
        if (verdict_ == Verdict::Pending && forwardable_ == before)
            forwardable_ += used;
    }
    if (verdict_ == Verdict::Accepted)
        forwardable_ = fed_;
    if (verdict_ == Verdict::Pending && fed_ > kMaxBytesBeforePublish)
        return Refuse(QStringLiteral("more than %1 bytes before publishing").arg(kMaxBytesBeforePublish));
    return verdict_;
}

bool RtmpPublishGate::ParseChunk(int* used)
{
    *used = 0;
    const auto* p = reinterpret_cast<const uchar*>(pending_.constData());
    const int size = pending_.size();
    int at = 1;
    if (size < 1)
        return false;
    const int fmt = p[0] >> 6;
    uint32_t csid = p[0] & 0x3F;
    if (csid == 0) {
        if (size < 2)
            return false;
        csid = 64 + p[1];
        at = 2;
    } else if (csid == 1) {
        if (size < 3)
            return false;
        csid = 64 + p[1] + (p[2] << 8);
        at = 3;
    }
    static const int kHeaderSize[4] = {11, 7, 3, 0};
    if (size < at + kHeaderSize[fmt])
        return false;
    ChunkStream& cs = streams_[csid];
    if (fmt != 0 && !cs.seen) {
        Refuse(QStringLiteral("chunk of stream %1 continues a header never sent").arg(csid));
        return false;
    }
    uint32_t timeField = 0;
    if (fmt <= 2)
        timeField = BigEndian(p + at, 3);
    if (fmt <= 1) {
        const uint32_t length = BigEndian(p + at + 3, 3);
        if (!cs.message.isEmpty() && length != cs.length) {
            Refuse(QStringLiteral("new message header in the middle of a message"));
            return false;
        }
        cs.length = length;
        cs.type = p[at + 6];
    }
    at += kHeaderSize[fmt];
    const bool extended = fmt <= 2 ? timeField == 0xFFFFFF : cs.extended;
    if (extended) {
        if (size < at + 4)
            return false;
        at += 4;
    }
    const uint32_t missing = cs.length - static_cast<uint32_t>(cs.message.size());
    const uint32_t payload = std::min(chunk_size_, missing);
    if (static_cast<qint64>(size) < static_cast<qint64>(at) + payload)
        return false;
    // The chunk is whole: from here on its header counts.
    cs.seen = true;
    cs.extended = extended;
    if (fmt <= 2)
        cs.timestamp = timeField;
    cs.message.append(pending_.constData() + at, static_cast<int>(payload));
    at += static_cast<int>(payload);
    *used = at;
    if (static_cast<uint32_t>(cs.message.size()) == cs.length) {
        const QByteArray message = cs.message;
        cs.message.clear();
        HandleMessage(cs.type, message);
    }
    return verdict_ != Verdict::Refused;
}

void RtmpPublishGate::HandleMessage(uint8_t type, const QByteArray& payload)
{
    const auto* p = reinterpret_cast<const uchar*>(payload.constData());
    switch (type) {
    case 1: // Set Chunk Size
        if (payload.size() < 4 || (BigEndian(p, 4) & kMaxChunkSize) == 0) {
            Refuse(QStringLiteral("bad chunk size"));
            return;
        }
        chunk_size_ = BigEndian(p, 4) & kMaxChunkSize;
        return;
    case 2: // Abort: the named chunk stream's partial message is dropped
        if (payload.size() >= 4)
            streams_[BigEndian(p, 4)].message.clear();
        return;
    case 8:
    case 9:
    case 15:
    case 18:
        Refuse(QStringLiteral("media before publishing"));
        return;
    case 17: // AMF3 command: a format byte, then AMF0
        HandleCommand(payload.mid(1));
        return;
    case 20:
        HandleCommand(payload);
        return;
    default: // acknowledgements, window sizes, user control: nothing to check
        return;
    }
}

void RtmpPublishGate::HandleCommand(const QByteArray& amf0)
{
    Amf0Reader reader(amf0);
    QByteArray name;
    double transaction = 0;
    if (!reader.ReadString(&name) || !reader.ReadNumber(&transaction)) {
        Refuse(QStringLiteral("malformed command"));
        return;
    }
    if (name == "connect") {
        QByteArray app;
        if (!reader.ReadObjectString("app", &app)) {
            Refuse(QStringLiteral("connect without an application name"));
            return;
        }
        if (Bare(app) != app_) {
            Refuse(QStringLiteral("connect to another application path"));
            return;
        }
        connected_ = true;
    } else if (name == "publish") {
        QByteArray stream;
        if (!connected_) {
            Refuse(QStringLiteral("publish before connect"));
            return;
        }
        if (!reader.SkipValue() || !reader.ReadString(&stream)) {
            Refuse(QStringLiteral("publish without a stream name"));
            return;
        }
        // Exactly the key: the decoder behind the relay expects the same name, query and all.
        if (!SameSecret(stream, key_)) {
            Refuse(QStringLiteral("wrong stream key"));
            return;
        }
        verdict_ = Verdict::Accepted;
    } else if (name == "play" || name == "play2") {
        Refuse(QStringLiteral("a client asked to play, not to publish"));
    }
}
