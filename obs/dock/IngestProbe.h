#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QTcpSocket;

/// Asks an RTMP ingest whether it answers, without publishing anything: a TCP connection and the
/// first half of the RTMP handshake (C0 and C1 out, S0 and S1 back), then the connection is closed.
/// Nothing of the address's path, the stream key least of all, is ever sent. An rtmps address is
/// only connected to (its handshake is inside TLS).
///
/// Through the tunnel agent the answer comes from the far end (the agent relays the handshake), so
/// an ingest behind a tunnel that cannot reach it does not answer either.
///
/// Lives on the GUI thread; the result comes from the event loop, never from inside Start.
class IngestProbe : public QObject {
    Q_OBJECT
public:
    /// `answered` true: the ingest spoke RTMP. Otherwise `why` is a short sentence for people
    /// ("连接被拒绝"), with no part of the address in it.
    using Done = std::function<void(bool answered, const QString& why)>;

    explicit IngestProbe(QObject* parent = nullptr);
    ~IngestProbe() override;

    /// Probes the host and port of `pushUrl` (rtmp://host[:port]/..., port 1935 by default; rtmps
    /// 443). A probe under way is dropped. `done` runs once, unless Cancel or the probe's
    /// destruction comes first; after `timeoutMs` without an answer it runs with "没有应答".
    void Start(const QString& pushUrl, int timeoutMs, Done done);
    /// Drops the probe under way; its `done` never runs.
    void Cancel();
    /// Between Start and its `done` (or Cancel).
    bool Running() const { return running_; }

    /// C1 and S1 of the RTMP handshake, in bytes; C0 and S0 are one byte, the version 3.
    static constexpr int kHandshakeBytes = 1536;
    static constexpr char kRtmpVersion = 3;

private:
    void HandleConnected();
    void HandleReadable();
    void HandleError();
    void Finish(bool answered, const QString& why);
    void CloseSocket();

    QTcpSocket* socket_ = nullptr;
    QTimer timer_;
    Done done_;
    QByteArray answer_;
    bool tls_ = false;
    bool running_ = false;
    quint64 run_ = 0; ///< bumped by Start and Cancel: a result of an older probe is dropped
};
