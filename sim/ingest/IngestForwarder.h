#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;

/// The acceleration service's access point in the simulator: a plain TCP forwarder (one thread,
/// the caller's) from its own address to the ingest. Each side reads only while the other side has
/// less than kMaxBuffered bytes waiting to be written, so a slow side slows the other instead of
/// filling memory. When one side closes, the other is closed once its bytes are written.
class IngestForwarder : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBuffered = 1 << 20;

    explicit IngestForwarder(QObject* parent = nullptr);
    ~IngestForwarder() override;

    /// Listens on `address` (port 0: a free one) and forwards every connection to target:targetPort.
    bool Listen(const QHostAddress& address, quint16 port, const QHostAddress& target, quint16 targetPort);
    void Close();
    QHostAddress Address() const { return listener_.serverAddress(); }
    quint16 Port() const { return listener_.serverPort(); }
    int Connections() const { return connections_; }
    qint64 BytesForwarded() const { return bytes_; }

private:
    struct Pair;
    void HandleNewConnection();
    void Pump(Pair* pair);
    void Drop(Pair* pair);

    QTcpServer listener_;
    QHostAddress target_;
    quint16 target_port_ = 0;
    std::vector<std::unique_ptr<Pair>> pairs_;
    int connections_ = 0;
    qint64 bytes_ = 0;
};
