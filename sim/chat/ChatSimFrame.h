#pragma once

#include "ChatSimWire.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

/// One frame a simulated server received from a client, as it was on the wire.
struct ChatSimFrame {
    ChatSimHead head;
    QByteArray bytes;    ///< header and payload exactly as received
    QByteArray payload;  ///< the JSON text (inflated when it came compressed)
    QJsonObject json;    ///< the payload's object; empty for a heartbeat or unreadable JSON

    bool IsHeartbeat() const
    {
        return head.type == ChatSimWire::kHeartbeatType && head.data_len == 0;
    }
    QString Cmdid() const { return json.value(QStringLiteral("cmdid")).toString(); }
};

/// How a scripted message is put on the wire.
enum class ChatSimEncoding {
    Plain,       ///< raw_len 0, JSON text as payload
    Compressed,  ///< zlib stream, raw_len = JSON length
};

/// Frames as the platform's servers send them (the code and type of server frames are not read by
/// the client; these carry the message's code from the code table and type 10000).
namespace ChatSimFrames {

QByteArray Frame(const QJsonObject& obj, ChatSimEncoding encoding = ChatSimEncoding::Plain);
/// Several messages back to back, to go out in one write.
QByteArray Frames(const QList<QJsonObject>& objects, ChatSimEncoding encoding = ChatSimEncoding::Plain);
/// A frame whose payload is `text` as it stands (garbage, truncated JSON, empty ...).
QByteArray RawPayloadFrame(const QByteArray& text);
/// A frame claiming compression whose payload is not a zlib stream.
QByteArray BrokenCompressedFrame();
/// A compressed frame whose raw_len is `delta` bytes off the true inflated length.
QByteArray WrongLengthCompressedFrame(const QJsonObject& obj, int delta);
/// A bare header announcing `data_len` payload bytes (for size-limit checks); no payload follows.
QByteArray HeaderOnly(quint32 data_len, quint32 raw_len = 0);

} // namespace ChatSimFrames
