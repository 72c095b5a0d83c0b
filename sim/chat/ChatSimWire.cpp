/*
 * Encodes and decodes the 12-byte little-endian chat frame header, builds whole frames with
 * optional zlib compression, and cuts one frame at a time from a received buffer, inflating
 * compressed payloads and checking their announced size. Also computes the login signature and
 * reads the login salt from user settings, with a built-in fallback.
 */
#include "ChatSimWire.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QSettings>
#include <QtEndian>

#include <zlib.h>

QByteArray ChatSimWire::WriteHead(const ChatSimHead& head)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    // The field types give 2 + 4 + 4 + 2 = 12 bytes in wire order.
    stream << head.code << head.raw_len << head.data_len << head.type;
    return out;
}

// No bounds check is made here; CutFrame checks for kHeadBytes first.
ChatSimHead ChatSimWire::ReadHead(const QByteArray& bytes, int offset)
{
    // Read in place: the burst writer reads the header of every frame it sends, and a copy plus a
    // stream object per frame made the simulated server the costly side of a busy loopback.
    const char* at = bytes.constData() + offset;
    ChatSimHead head;
    head.code = qFromLittleEndian<quint16>(at);
    head.raw_len = qFromLittleEndian<quint32>(at + 2);
    head.data_len = qFromLittleEndian<quint32>(at + 6);
    head.type = qFromLittleEndian<quint16>(at + 10);
    return head;
}

QByteArray ChatSimWire::Build(quint16 type, quint16 code, const QByteArray& payload, bool compressed)
{
    ChatSimHead head;
    head.code = code;
    head.type = type;
    QByteArray body = payload;
    // Without compression, raw_len stays 0, which marks the payload as plain.
    if (compressed) {
        uLongf size = compressBound(uLong(payload.size()));
        body = QByteArray(int(size), '\0');
        // compressBound sizes the buffer for the worst case; on success size holds the real
        // compressed length, used for truncation.
        if (compress2(reinterpret_cast<Bytef*>(body.data()), &size, reinterpret_cast<const Bytef*>(payload.constData()),
                      uLong(payload.size()), Z_DEFAULT_COMPRESSION)
            != Z_OK)
            return QByteArray();
        body.truncate(int(size));
        head.raw_len = quint32(payload.size());
    }
    head.data_len = quint32(body.size());
    return WriteHead(head) + body;
}

ChatSimWire::Cut ChatSimWire::CutFrame(const QByteArray& bytes, int offset)
{
    Cut cut;
    // Fewer than 12 bytes leaves the default NeedMore status.
    if (bytes.size() - offset < kHeadBytes)
        return cut;
    cut.head = ReadHead(bytes, offset);
    // Oversize is decided from the header alone, before waiting for the body, so a huge
    // announcement breaks the stream instead of stalling it.
    if (cut.head.data_len > kMaxPayload || cut.head.raw_len > kMaxPayload) {
        cut.status = CutStatus::Oversize;
        return cut;
    }
    // The 64-bit sum keeps a data_len near the limit from overflowing int.
    if (qint64(bytes.size()) - offset < qint64(kHeadBytes) + cut.head.data_len)
        return cut;
    cut.size = kHeadBytes + int(cut.head.data_len);
    const QByteArray body = bytes.mid(offset + kHeadBytes, int(cut.head.data_len));
    if (cut.head.raw_len == 0) {
        cut.status = CutStatus::Frame;
        cut.payload = body;
        return cut;
    }
    // One byte more than announced, so that a stream inflating to more than raw_len is caught.
    uLongf size = uLongf(cut.head.raw_len) + 1;
    QByteArray plain(int(size), '\0');
    const int rc = uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                              reinterpret_cast<const Bytef*>(body.constData()), uLong(body.size()));
    // A zlib error or an inflated length other than raw_len gives BadPayload. size is still set,
    // so the caller can skip the frame.
    if (rc != Z_OK || size != cut.head.raw_len) {
        cut.status = CutStatus::BadPayload;
        return cut;
    }
    plain.truncate(int(size));
    cut.status = CutStatus::Frame;
    cut.payload = plain;
    return cut;
}

QString ChatSimWire::LoginSignature(qint64 uid, qint64 gid, const QString& salt, qint64 timestamp)
{
    // The parts are joined with no separator. Example: uid 12, gid 34 and timestamp 56 hash the
    // text "1234", then the salt, then "56".
    const QString text = QString::number(uid) + QString::number(gid) + salt + QString::number(timestamp);
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toBase64());
}

QString ChatSimWire::LoginSalt()
{
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                             QStringLiteral("Tool"));
    const QString value = settings.value(QStringLiteral("chat/login_salt")).toString();
    // An empty or missing setting falls back to the built-in salt.
    return value.isEmpty() ? QStringLiteral("Kp7#vQ2mX!rT9&zL4wN^bY6sD(eH3") : value;
}
