/*
 * Builds frames the way the platform's servers send them: type 10000, a code looked up from the
 * message's cmdid, and the compact JSON as payload, either plain or compressed. It also makes
 * malformed frames (a fake compressed payload, a wrong raw_len, a bare header) for testing how a
 * client handles bad input.
 */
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
    return ChatSimWire::Build(kServerFrameType, CodeOf(obj), json, encoding == ChatSimEncoding::Compressed);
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
    return ChatSimWire::Build(kServerFrameType, 0, text, false);
}

QByteArray ChatSimFrames::BrokenCompressedFrame()
{
    // data_len matches the junk exactly, so the framing itself is intact. A nonzero raw_len marks
    // the frame as compressed, so only the inflate step fails.
    const QByteArray junk("this is not a zlib stream at all");
    ChatSimHead head;
    head.raw_len = 100;
    head.data_len = quint32(junk.size());
    head.type = kServerFrameType;
    return ChatSimWire::WriteHead(head) + junk;
}

QByteArray ChatSimFrames::WrongLengthCompressedFrame(const QJsonObject& obj, int delta)
{
    QByteArray frame = Frame(obj, ChatSimEncoding::Compressed);
    ChatSimHead head = ChatSimWire::ReadHead(frame, 0);
    // The sum is done in qint64, so a negative delta works: raw_len 50 with delta -3 gives 47.
    head.raw_len = quint32(qint64(head.raw_len) + delta);
    // Only the header is rewritten. The compressed payload stays valid.
    frame.replace(0, ChatSimWire::kHeadBytes, ChatSimWire::WriteHead(head));
    return frame;
}

QByteArray ChatSimFrames::HeaderOnly(quint32 data_len, quint32 raw_len)
{
    ChatSimHead head;
    head.raw_len = raw_len;
    head.data_len = data_len;
    head.type = kServerFrameType;
    return ChatSimWire::WriteHead(head);
}
