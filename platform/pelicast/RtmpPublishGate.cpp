#include "RtmpPublishGate.h"

#include "Amf0Reader.h"

#include <QtEndian>

#include <algorithm>

namespace {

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

// Messages a publisher sends before "publish" that the decoder may see: control and commands.
bool ControlMessage(uint8_t type)
{
    return type >= 3 && type <= 6;
}

} // namespace

RtmpPublishGate::RtmpPublishGate(QByteArray app, QByteArray streamKey)
    : app_(Bare(std::move(app)))
    , key_(std::move(streamKey))
{
}

RtmpPublishGate::Verdict RtmpPublishGate::Refuse(const QString& reason)
{
    if (verdict_ != Verdict::Refused) {
        verdict_ = Verdict::Refused;
        reason_ = reason;
        input_ = QByteArray();
    }
    return verdict_;
}

QList<RtmpPublishGate::Command> RtmpPublishGate::TakeCommands()
{
    QList<Command> out;
    out.swap(commands_);
    return out;
}

QByteArray RtmpPublishGate::TakeOutput()
{
    QByteArray out;
    out.swap(output_);
    return out;
}

RtmpPublishGate::Verdict RtmpPublishGate::Feed(const char* data, int n)
{
    if (n <= 0 || !data || verdict_ == Verdict::Refused)
        return verdict_;
    if (read_ == 0 && input_.isEmpty() && static_cast<uchar>(data[0]) != 3)
        return Refuse(QStringLiteral("not a plain RTMP handshake (version %1)").arg(static_cast<uchar>(data[0])));
    input_.append(data, n);
    // Read from an offset and drop what was read once at the end: a read of many small chunks
    // costs in proportion to its size.
    int at = 0;
    if (handshake_left_ > 0) {
        const int take = std::min(handshake_left_, input_.size());
        output_.append(input_.constData(), take);
        handshake_left_ -= take;
        at = take;
        if (handshake_left_ == 0)
            output_ += SetChunkSizeMessage();
    }
    while (handshake_left_ == 0 && verdict_ != Verdict::Refused) {
        // Before "publish", no chunk is read past the byte limit.
        int end = input_.size();
        if (verdict_ == Verdict::Pending)
            end = static_cast<int>(std::min<qint64>(end, kMaxBytesBeforePublish - read_));
        RtmpMessage message;
        QString why;
        const RtmpChunkReader::Result result = reader_.Next(input_.constData(), std::max(end, at), &at, &message, &why);
        if (result == RtmpChunkReader::Result::Malformed) {
            Refuse(why);
            break;
        }
        if (reader_.HeldBytes() > kMaxHeldBytes) {
            Refuse(QStringLiteral("more than %1 bytes of unfinished messages").arg(kMaxHeldBytes));
            break;
        }
        if (result == RtmpChunkReader::Result::NeedMore) {
            if (end < input_.size())
                Refuse(QStringLiteral("more than %1 bytes before publishing").arg(kMaxBytesBeforePublish));
            break;
        }
        HandleMessage(std::move(message));
    }
    if (verdict_ == Verdict::Refused)
        return verdict_;
    read_ += at;
    input_.remove(0, at);
    if (verdict_ == Verdict::Pending && read_ + input_.size() > kMaxBytesBeforePublish)
        return Refuse(QStringLiteral("more than %1 bytes before publishing").arg(kMaxBytesBeforePublish));
    return verdict_;
}

void RtmpPublishGate::HandleMessage(RtmpMessage message)
{
    const auto* p = reinterpret_cast<const uchar*>(message.payload.constData());
    const int size = message.payload.size();
    switch (message.type) {
    case 1: { // Set Chunk Size: 31 bits, not 0
        const uint32_t chunkSize = size >= 4 ? qFromBigEndian<quint32>(p) : 0;
        if (chunkSize == 0 || chunkSize > 0x7FFFFFFF) {
            Refuse(QStringLiteral("bad chunk size"));
            return;
        }
        reader_.SetChunkSize(chunkSize);
        return;
    }
    case 2: // Abort: the named chunk stream's unfinished message is dropped
        if (size < 4) {
            Refuse(QStringLiteral("bad abort message"));
            return;
        }
        reader_.Abort(qFromBigEndian<quint32>(p));
        return;
    default:
        break;
    }
    if (verdict_ == Verdict::Pending) {
        if (ControlMessage(message.type)) {
            // The decoder refuses the connection on shorter ones.
            if (size < (message.type == 4 ? 2 : 4)) {
                Refuse(QStringLiteral("short control message of type %1").arg(message.type));
                return;
            }
        } else if (message.type == 17 || message.type == 20) {
            if (message.type == 17) {
                // AMF3 command: a format byte 0, then AMF0; the decoder reads only type 20.
                if (size < 1 || p[0] != 0) {
                    Refuse(QStringLiteral("malformed command"));
                    return;
                }
                message.payload.remove(0, 1);
                message.type = 20;
            }
            if (!CheckCommand(message.payload, message.streamId))
                return;
        } else if (message.type == 8 || message.type == 9 || message.type == 15 || message.type == 18
                   || message.type == 22) {
            Refuse(QStringLiteral("media before publishing"));
            return;
        } else {
            Refuse(QStringLiteral("message of type %1 before publishing").arg(message.type));
            return;
        }
    }
    AppendMessage(&output_, message);
    if (passed_log_)
        passed_log_->append(message);
}

// False when refused.
bool RtmpPublishGate::CheckCommand(const QByteArray& amf0, uint32_t streamId)
{
    Amf0Reader reader(amf0);
    QByteArray name;
    double transaction = 0;
    if (!reader.ReadString(&name) || !reader.ReadNumber(&transaction)) {
        Refuse(QStringLiteral("malformed command"));
        return false;
    }
    if (name == "connect") {
        QByteArray app;
        if (!reader.ReadObjectString("app", &app)) {
            Refuse(QStringLiteral("connect without an application name"));
            return false;
        }
        if (Bare(app) != app_) {
            Refuse(QStringLiteral("connect to another application path"));
            return false;
        }
        connected_ = true;
    } else if (name == "publish") {
        QByteArray stream;
        if (!connected_) {
            Refuse(QStringLiteral("publish before connect"));
            return false;
        }
        if (!reader.SkipValue() || !reader.ReadString(&stream)) {
            Refuse(QStringLiteral("publish without a stream name"));
            return false;
        }
        // Exactly the key: the decoder behind the relay expects the same name, query and all.
        if (!SameSecret(stream, key_)) {
            Refuse(QStringLiteral("wrong stream key"));
            return false;
        }
        verdict_ = Verdict::Accepted;
    } else if (name == "play" || name == "play2") {
        Refuse(QStringLiteral("a client asked to play, not to publish"));
        return false;
    }
    commands_.append(Command{name, transaction, streamId});
    return true;
}
