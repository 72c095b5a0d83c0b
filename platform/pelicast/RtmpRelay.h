#pragma once

#include "RtmpPublishGate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <future>
#include <memory>

class QTcpSocket;
class RtmpServer;

/// The public side of the server: listens where phones push, takes one phone at a time, and relays
/// its bytes to the decoder's private loopback port only as far as RtmpPublishGate allows — so a
/// push to another application path or with another stream key never reaches the decoder. Once the
/// push is accepted the bytes flow both ways unchanged (state 6); when either side closes, the other
/// is closed too and the state goes back to 5. Lives in RelayThread.
class RtmpRelay : public QObject {
    Q_OBJECT
public:
    RtmpRelay(RtmpServer* server, QByteArray app, QByteArray streamKey, quint16 decoderPort);
    ~RtmpRelay() override;

    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const { return listener_.serverPort(); }
    QString ErrorString() const { return listener_.errorString(); }

    /// How long a phone may take from connecting to "publish".
    static constexpr int kPublishDeadlineMs = 10000;
    /// How long a connected phone may stay silent before its connection is ended (one phone at a
    /// time: a stalled one would keep every other out).
    static constexpr int kSilenceLimitMs = 10000;
    /// How long the decoder may take to listen again after a connection ended.
    static constexpr int kDecoderConnectMs = 5000;
    /// Bytes waiting for the decoder before the phone's socket is left unread.
    static constexpr qint64 kMaxBytesToDecoder = 2 << 20;

private:
    void HandleNewConnection();
    void HandlePhoneReadable();
    void HandleDecoderReadable();
    void ConnectDecoder();
    void HandleDecoderConnected();
    void HandleDecoderFailed();
    void PassHeldBytes();
    void EndSession(const QString& why);

    RtmpServer* server_;
    const QByteArray app_;
    const QByteArray key_;
    const quint16 decoder_port_;
    QTcpServer listener_;
    QPointer<QTcpSocket> phone_;
    QPointer<QTcpSocket> decoder_;
    bool decoder_up_ = false;
    std::unique_ptr<RtmpPublishGate> gate_;
    QByteArray held_;   // from the phone, not yet passed to the decoder
    qint64 passed_ = 0; // bytes passed to the decoder this connection
    qint64 taken_ = 0;  // bytes read from the phone this connection
    QTimer deadline_;
    QTimer silence_;
    QTimer retry_;
    QElapsedTimer connecting_;
    QString peer_;
};

/// The thread of the relay: the relay is made, listens and is destroyed inside it.
class RelayThread : public QThread {
public:
    RelayThread(RtmpServer* server, QHostAddress address, quint16 port, QByteArray app, QByteArray key,
                quint16 decoderPort);
    ~RelayThread() override;

    /// Starts the thread and waits until the relay listens or failed; the public port, or 0 with
    /// *error set.
    quint16 StartListening(QString* error);
    /// Ends the relay (closing any connection) and the thread; waits for it.
    void Shutdown();

protected:
    void run() override;

private:
    RtmpServer* server_;
    const QHostAddress address_;
    const quint16 port_;
    const QByteArray app_;
    const QByteArray key_;
    const quint16 decoder_port_;
    std::promise<std::pair<quint16, QString>> listening_;
};
