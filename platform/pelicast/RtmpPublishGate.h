#pragma once

#include "RtmpChunkReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// Decides, from the bytes a phone sends before its first picture, whether a push may reach the
/// decoder: the RTMP "connect" must name this server's application and the "publish" this run's
/// stream key. No I/O: bytes go in; a verdict, and the bytes the decoder may be sent, come out.
///
/// The gate is the only reader of the client's chunks for the connection's whole life: it puts
/// them together into whole messages (RtmpChunkReader, by the decoder's own rules), decides on each
/// whole message, and hands on the handshake as sent and then only the messages it let through,
/// chunked anew (AppendMessage). So the decoder never reads a byte the gate did not understand.
///
/// What a publishing client sends, in order (all it sends before "publish" is checked here):
///
///   C0            1 byte      version, 3 (6 = encrypted RTMPE: refused)
///   C1            1536 bytes  time, zero, random
///   C2            1536 bytes  echo of the server's S1
///   chunks        ...         until and including the "publish" command (see RtmpChunkReader)
///
/// Messages before "publish": 1 Set Chunk Size (4 bytes BE; read here, not handed on), 2 Abort
/// (chunk stream id; likewise), 3 Acknowledgement, 4 User Control, 5 Window Acknowledgement Size,
/// 6 Set Peer Bandwidth (handed on), 20 AMF0 command, 17 AMF3 command (a format byte 0, then
/// AMF0; handed on as 20). Any other type (audio, video, data, aggregate, ...) before "publish",
/// "play", a malformed chunk or command, or more than kMaxBytesBeforePublish bytes before
/// "publish": refused. After "publish" every message goes on (chunk size and abort still read here).
class RtmpPublishGate {
public:
    enum class Verdict { Pending, Accepted, Refused };

    /// Bytes a client may send before its "publish" is seen (connect and friends take < 1 KiB).
    static constexpr int kMaxBytesBeforePublish = 64 * 1024;
    /// Payload of unfinished messages held at any time (a message is at most 16 MiB).
    static constexpr qint64 kMaxHeldBytes = 32 << 20;

    RtmpPublishGate(QByteArray app, QByteArray streamKey);

    /// Takes the next bytes from the client. Refused stays; Accepted stays unless a later chunk or
    /// message is malformed (then Refused: the connection must end). Once Refused nothing is read.
    Verdict Feed(const char* data, int n);
    Verdict Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }

    Verdict GetVerdict() const { return verdict_; }
    /// The bytes for the decoder made since the last call: the handshake as the client sent it,
    /// then this gate's Set Chunk Size and each message let through, in this gate's chunking.
    QByteArray TakeOutput();
    /// The bytes TakeOutput would give now, left where they are.
    const QByteArray& Output() const { return output_; }
    /// A command let through, for the relay's answer to the client.
    struct Command {
        QByteArray name;
        double transaction = 0;
        uint32_t streamId = 0; // message stream
    };
    /// The commands let through since the last call, in order.
    QList<Command> TakeCommands();
    /// For tests and fuzzing: each message let through is also appended to *log (nullptr: none).
    void SetPassedLog(QList<RtmpMessage>* log) { passed_log_ = log; }
    /// Why the push was refused, for the log (never holds the expected or the offered key).
    QString Reason() const { return reason_; }

private:
    Verdict Refuse(const QString& reason);
    void HandleMessage(RtmpMessage message);
    bool CheckCommand(const QByteArray& amf0, uint32_t streamId);

    QByteArray app_;
    QByteArray key_;
    QByteArray input_; // fed bytes not yet read: the start of a chunk
    qint64 read_ = 0;  // bytes read in all (handshake and whole chunks)
    int handshake_left_ = 1 + 1536 + 1536;
    bool connected_ = false;
    RtmpChunkReader reader_;
    QByteArray output_;
    QList<Command> commands_;
    QList<RtmpMessage>* passed_log_ = nullptr;
    Verdict verdict_ = Verdict::Pending;
    QString reason_;
};
