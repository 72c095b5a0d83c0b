#pragma once

#include "RtmpPublishGate.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>
#include <vector>

class QTcpSocket;

/// The clock the relay's time limits read, so a test can move time on instead of waiting for it.
class RelayClock {
public:
    virtual ~RelayClock() = default;
    /// Milliseconds on a monotonic scale; only differences between two readings mean anything.
    virtual qint64 Milliseconds() const = 0;
    /// The system's monotonic clock, one object for the whole process.
    static std::shared_ptr<const RelayClock> System();
};

/// How the relay answers a publish its gate let through, for an ingest that turns pushes down as a
/// real one may (a simulator's): accepted, or an onStatus error with `code` (e.g.
/// "NetStream.Publish.BadName"), or the connection closed without an answer, or closed right after
/// "NetStream.Publish.Start" (as nginx's "deny publish" does). A refused connection ends with the
/// answer flushed and counts as refused.
struct RelayRefusal {
    enum class Kind { None, Status, Close, CloseAfterStart };
    Kind kind = Kind::None;
    QByteArray code;
};

/// What the relay asks of and tells the server it belongs to.
struct RelayHooks {
    std::function<bool()> stopping;   // true: no new connection is taken
    std::function<void()> publishing; // a phone's push was accepted
    /// A connection ended, with the relay's reason (never the key); on the relay's thread.
    std::function<void(const QString&)> ended;
    /// Asked at each publish the gate accepted; none: every such publish is taken.
    std::function<RelayRefusal()> refusal;
};

/// The public side of the server: listens where phones push and relays one phone's push to the
/// decoder's private loopback port — only once RtmpPublishGate has seen the right application and
/// stream key, and only as the messages the gate let through, chunked anew.
///
/// Several connections may wait at once (kMaxPending, kMaxPendingPerAddress from one address), each
/// with its own gate and time limits, so one idle client on the network cannot keep a phone out.
/// Until a connection publishes, the relay answers it itself (handshake, connect, releaseStream,
/// FCPublish, createStream); the first one whose publish the gate accepts becomes the phone: the
/// relay then connects to the decoder, replays the accepted messages to it after a handshake of its
/// own, answers the phone's publish, and from then on passes on the gate's output and acknowledges
/// the phone's bytes. What the decoder sends back is read only for its handshake and otherwise
/// dropped (its acknowledgements count the relay's chunking, and the phone has had its answers). When the phone or the decoder
/// closes, the other is closed too and the state goes back to 5 (through the decoder). Lives in
/// RelayThread.
class RtmpRelay : public QObject {
    Q_OBJECT
public:
    RtmpRelay(RelayHooks hooks, QByteArray app, QByteArray streamKey, quint16 decoderPort,
              std::shared_ptr<const RelayClock> clock = RelayClock::System());
    ~RtmpRelay() override;

    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const { return listener_.serverPort(); }
    QString ErrorString() const { return listener_.errorString(); }

    /// Ends each connection whose time limit has passed by the clock. Runs every kCheckEveryMs; a
    /// test moves its clock and calls it.
    void CheckDeadlines();
    /// Connections that have not published (yet).
    int PendingCount() const;
    /// A phone's push was accepted and is being relayed.
    bool Publishing() const { return phone_ != nullptr; }
    /// From now on only `key` is accepted: every connection made under the old one, a push among
    /// them, ends ("key replaced"). The listener stays, so the port is never let go.
    void ReplaceKey(const QByteArray& key);

    /// How long a connection may take from connecting to "publish".
    static constexpr int kPublishDeadlineMs = 10000;
    /// How long any connection may stay silent before it is ended.
    static constexpr int kSilenceLimitMs = 10000;
    /// How long the decoder may take to listen again after a connection ended, and to answer the
    /// relay's handshake.
    static constexpr int kDecoderConnectMs = 5000;
    /// Bytes waiting for the decoder before the phone's socket is left unread.
    static constexpr qint64 kMaxBytesToDecoder = 2 << 20;
    /// Connections waiting to publish, in all and from one address.
    static constexpr int kMaxPending = 8;
    static constexpr int kMaxPendingPerAddress = 3;
    static constexpr int kCheckEveryMs = 250;

signals:
    /// A connection ended; `why` as logged (no key in it).
    void Ended(const QString& why);

private:
    struct Client;

    void HandleNewConnection();
    void HandleClientReadable(Client* client);
    void AnswerCommands(Client* client);
    void Promote(Client* client, uint32_t streamId);
    void ConnectDecoder();
    void HandleDecoderConnected();
    void HandleDecoderReadable();
    void HandleDecoderFailed();
    void PassToDecoder();
    /// Ends `client`'s connection; `graceful` lets what was written to it go out first.
    void End(Client* client, const QString& why, bool graceful = false);
    void Refuse(Client* client, uint32_t streamId, const RelayRefusal& refusal);

    RelayHooks hooks_;
    const QByteArray app_;
    QByteArray key_;
    const quint16 decoder_port_;
    const std::shared_ptr<const RelayClock> clock_;
    QTcpServer listener_;
    std::vector<std::unique_ptr<Client>> clients_; // every connection, the phone's too
    Client* phone_ = nullptr;                      // the connection whose push was accepted
    QPointer<QTcpSocket> decoder_;
    enum class Decoder { None, Connecting, Handshake, Flowing } decoder_state_ = Decoder::None;
    qint64 decoder_since_ = 0;
    QByteArray from_decoder_; // the decoder's handshake, while it comes
    QByteArray to_decoder_;   // the phone's gate output, not yet written to the decoder
    QTimer check_;
    QTimer retry_;
};

/// The thread of the relay: the relay is made, listens and is destroyed inside it.
class RelayThread : public QThread {
public:
    RelayThread(RelayHooks hooks, QHostAddress address, quint16 port, QByteArray app, QByteArray key,
                quint16 decoderPort);
    ~RelayThread() override;

    /// Starts the thread and waits until the relay listens or failed; the public port, or 0 with
    /// *error set.
    quint16 StartListening(QString* error);
    /// Ends the relay (closing any connection) and the thread; waits for it.
    void Shutdown();
    /// RtmpRelay::ReplaceKey on the relay's thread; returns once it is done. A relay that is not
    /// running (not started, failed to listen, shut down) is left as it is: false.
    bool ReplaceKey(const QByteArray& key);

protected:
    void run() override;

private:
    const RelayHooks hooks_;
    const QHostAddress address_;
    const quint16 port_;
    const QByteArray app_;
    const QByteArray key_;
    const quint16 decoder_port_;
    std::promise<std::pair<quint16, QString>> listening_;
    RtmpRelay* relay_ = nullptr; // set before StartListening returns, cleared once the loop has ended
};
