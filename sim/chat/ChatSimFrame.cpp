#include "ChatSimFrame.h"

#include "VelmarDanmuMessageDefine.h"

#include <QJsonDocument>

namespace {

constexpr quint16 kServerFrameType = 10000;

quint16 CodeOf(const QJsonObject& obj)
{
    return Singleton<VelmarDanmuMessageDefine>::Instance(true)->GetCode(obj.value(QStringLiteral("cmdid")).toString());
}

} // namespace

QByteArray ChatSimFrames::Frame(const QJsonObject& obj, ChatSimEncoding encoding)
{
    const QByteArray json = QJsonDocument(obj).toJson(QJsonDocument::Compact);
    if (encoding == ChatSimEncoding::Compressed)
        return DanmuFrameCodec::EncodeCompressed(kServerFrameType, CodeOf(obj), json);
    return DanmuFrameCodec::Encode(kServerFrameType, CodeOf(obj), json);
}

QByteArray ChatSimFrames::Frames(const QList<QJsonObject>& objects, ChatSimEncoding encoding)
{
    QByteArray out;
    for (const QJsonObject& obj : objects)
        out += Frame(obj, encoding);
    return out;
}

QByteArray ChatSimFrames::RawPayloadFrame(const QByteArray& text)
{
    return DanmuFrameCodec::Encode(kServerFrameType, 0, text);
}

QByteArray ChatSimFrames::BrokenCompressedFrame()
{
    const QByteArray junk("this is not a zlib stream at all");
    DanmuPacketHead head;
    head.raw_len = 100;
    head.data_len = quint32(junk.size());
    head.type = kServerFrameType;
    QByteArray out(DanmuFrameCodec::kHeadSize, Qt::Uninitialized);
    DanmuFrameCodec::EncodeHead(head, out.data());
    return out + junk;
}

QByteArray ChatSimFrames::WrongLengthCompressedFrame(const QJsonObject& obj, int delta)
{
    QByteArray frame = Frame(obj, ChatSimEncoding::Compressed);
    DanmuPacketHead head = DanmuFrameCodec::DecodeHead(frame.constData());
    head.raw_len = quint32(qint64(head.raw_len) + delta);
    DanmuFrameCodec::EncodeHead(head, frame.data());
    return frame;
}

QByteArray ChatSimFrames::HeaderOnly(quint32 data_len, quint32 raw_len)
{
    DanmuPacketHead head;
    head.raw_len = raw_len;
    head.data_len = data_len;
    head.type = kServerFrameType;
    QByteArray out(DanmuFrameCodec::kHeadSize, Qt::Uninitialized);
    DanmuFrameCodec::EncodeHead(head, out.data());
    return out;
}
