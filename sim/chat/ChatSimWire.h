#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The simulator's own reading and writing of the chat frame, kept apart from the client's codec on
// purpose: the end-to-end tests pit the client against this code, so a mistake in the client's
// codec shows up as a disagreement instead of being made the same way on both ends. Written from
// the wire layout alone, with a different technique (QDataStream writes the header, qFromLittleEndian
// reads it, zlib's one-shot calls carry the payload); do not share code with DanmuFrameCodec.
//
//   offset  size      field (all little-endian)
//   0       2         code      message code
//   2       4         raw_len   0: plain payload; else the inflated length of a zlib stream
//   6       4         data_len  payload bytes on the wire
//   10      2         type      frame type (10073 with no payload: heartbeat)
//   12      data_len  payload   JSON text, or its zlib stream when raw_len != 0

struct ChatSimHead {
    quint16 code = 0;
    quint32 raw_len = 0;
    quint32 data_len = 0;
    quint16 type = 0;
};

namespace ChatSimWire {

constexpr int kHeadBytes = 12;
constexpr quint16 kHeartbeatCode = 0x010A;
constexpr quint16 kHeartbeatType = 10073;
/// Largest payload the simulator accepts from a client; a larger announcement breaks the stream.
constexpr quint32 kMaxPayload = 16u * 1024u * 1024u;

QByteArray WriteHead(const ChatSimHead& head);
/// Reads the header at `offset`; the caller makes sure 12 bytes are there.
ChatSimHead ReadHead(const QByteArray& bytes, int offset);

/// A whole frame: the header with the lengths filled in, then `payload` (zlib-compressed when
/// `compressed`, with raw_len = the plain length). Empty when compression fails.
QByteArray Build(quint16 type, quint16 code, const QByteArray& payload, bool compressed);

enum class CutStatus { NeedMore, Frame, BadPayload, Oversize };

struct Cut {
    CutStatus status = CutStatus::NeedMore;
    int size = 0;          ///< bytes of the frame, header included (Frame and BadPayload)
    ChatSimHead head;
    QByteArray payload;    ///< plain text of the payload (inflated when compressed)
};

/// Cuts the frame starting at `offset` of `bytes`.
Cut CutFrame(const QByteArray& bytes, int offset);

/// The login signature a server expects in "ssid": Base64 of the lowercase hex MD5 of the decimal
/// uid, gid, the salt and the decimal timestamp written one after the other (UTF-8).
QString LoginSignature(qint64 uid, qint64 gid, const QString& salt, qint64 timestamp);

/// The login salt as the platform's server knows it: the tool's setting "chat/login_salt" under
/// "Velmar"/"Tool" (native settings of the current user) when present and not empty, else the
/// platform's built-in salt. Read here, not through the client's ChatSettings, so that a client
/// reading the wrong key or holding a wrong default is refused.
QString LoginSalt();

} // namespace ChatSimWire
