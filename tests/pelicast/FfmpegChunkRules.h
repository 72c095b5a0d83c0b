#pragma once

// What the decoder behind the relay makes of the bytes it is sent: RTMP chunks read by the rules of
// FFmpeg 5.1's chunk reader (libavformat/rtmppkt.c), quirks included, so a test or fuzz target can
// check that only the messages the gate accepted come out of what the gate hands on. Written apart
// from the gate on purpose: it must not share the gate's mistakes.
//
// The rules, per chunk stream, where FFmpeg differs from a plain reading of the chunk format:
//   - a chunk's header fields that it leaves out come from the stream's history (all zero at first);
//   - the history's type, length and message stream id are replaced by every fmt 0/1 header, also
//     one in the middle of a message; the history's time field only by the header that starts one;
//   - a message keeps the type and time stamp its first chunk gave it, whatever later headers say;
//     a later header with another length ends the read with an error;
//   - 4 extended-time bytes follow any header whose own time field is 0xFFFFFF, and follow a fmt 3
//     header when the history's time field (that of the header that began the message) is 0xFFFFFF;
//   - time stamps of fmt 1/2/3 headers that start a message add to the last message's;
//   - a Set Chunk Size message (type 1) changes the chunk size for the chunks after it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace FfmpegChunkRules {

constexpr int kHandshakeBytes = 1 + 1536 + 1536;

struct Message {
    int type = 0;
    uint32_t timestamp = 0;
    QByteArray payload;
};

struct Reading {
    QList<Message> messages; // in the order they were completed
    QString error;           // empty when every chunk read cleanly
    int leftover = 0;        // bytes at the end that do not make a whole chunk
    bool unfinished = false; // a message was begun and not completed
};

/// Reads `bytes` (handshake first) as the decoder would.
inline Reading Read(const QByteArray& bytes)
{
    struct History {
        uint32_t size = 0;
        int type = 0;
        uint32_t tsField = 0;
        uint32_t timestamp = 0;
        bool reading = false; // a message is in progress
        int messageType = 0;
        uint32_t messageTimestamp = 0;
        QByteArray data;
    };
    Reading r;
    if (bytes.size() < kHandshakeBytes) {
        r.leftover = bytes.size();
        return r;
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int size = bytes.size();
    QHash<int, History> streams;
    int64_t chunkSize = 128;
    int at = kHandshakeBytes;
    auto be = [&](int from, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[from + i];
        return v;
    };
    int lastWhole = at;
    bool whole = true;
    while (at < size) {
        lastWhole = at;
        whole = true;
        auto take = [&](int n) {
            if (!whole || size - at < n) {
                whole = false;
                return -1;
            }
            const int from = at;
            at += n;
            return from;
        };
        const uchar hdr = p[take(1)];
        int channel = hdr & 0x3F;
        if (channel < 2) {
            const int from = take(channel + 1);
            if (!whole)
                break;
            channel = 64 + p[from] + (channel == 1 ? p[from + 1] << 8 : 0);
        }
        History& h = streams[channel];
        const int fmt = hdr >> 6;
        uint32_t size24 = h.size;
        int type = h.type;
        uint32_t tsField = h.tsField;
        if (fmt != 3) {
            const int ts = take(3);
            if (!whole)
                break;
            tsField = be(ts, 3);
            if (fmt != 2) {
                const int fields = take(fmt == 0 ? 8 : 4);
                if (!whole)
                    break;
                size24 = be(fields, 3);
                type = p[fields + 3];
            }
        }
        uint32_t timestamp = tsField;
        if (tsField == 0xFFFFFF) {
            const int ext = take(4);
            if (!whole)
                break;
            timestamp = be(ext, 4);
        }
        if (fmt != 0)
            timestamp += h.timestamp;
        if (h.reading && size24 != h.size) {
            r.error = QStringLiteral("message length changed in the middle of a message");
            return r;
        }
        const int64_t offset = h.reading ? h.data.size() : 0;
        const int toRead = static_cast<int>(std::min<int64_t>(int64_t(size24) - offset, chunkSize));
        const int payload = take(toRead);
        if (!whole)
            break;
        if (!h.reading) {
            h.data.clear();
            h.messageType = type;
            h.messageTimestamp = timestamp;
            h.tsField = tsField;
            h.timestamp = timestamp;
        }
        h.type = type;
        h.size = size24;
        h.data.append(bytes.constData() + payload, toRead);
        if (uint32_t(h.data.size()) < size24) {
            h.reading = true;
            continue;
        }
        h.reading = false;
        const Message m{h.messageType, h.messageTimestamp, h.data};
        r.messages.append(m);
        if (m.type == 1) {
            if (m.payload.size() < 4 || static_cast<int32_t>(be(payload, 4)) <= 0) {
                r.error = QStringLiteral("bad chunk size");
                return r;
            }
            chunkSize = static_cast<int32_t>(be(payload, 4));
        }
    }
    // A chunk that is not whole: the decoder waits for the rest.
    if (at < size || !whole)
        r.leftover = size - lastWhole;
    for (const History& h : qAsConst(streams))
        r.unfinished = r.unfinished || h.reading;
    return r;
}

/// The types of the messages read, chunk-size messages left out (each side sends its own), as
/// "20 20 9"; for table rows.
inline QString Types(const Reading& r)
{
    QStringList types;
    for (const Message& m : r.messages) {
        if (m.type != 1)
            types << QString::number(m.type);
    }
    return types.join(QLatin1Char(' '));
}

} // namespace FfmpegChunkRules
