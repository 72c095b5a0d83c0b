#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>

class QUdpSocket;

/// A tiny authoritative DNS server over UDP for the speed test's probe names: answers A queries for
/// names under its zone with one address (time to live 0), AAAA queries there with no address, and
/// everything else with "no such name". Records every name asked. Lives on the thread that created
/// it and answers from that thread's event loop.
class SimDnsServer : public QObject {
    Q_OBJECT
public:
    /// `zone`: e.g. "probe.test" (names equal to it or ending in ".probe.test" are answered).
    SimDnsServer(const QString& zone, const QHostAddress& answer, QObject* parent = nullptr);
    ~SimDnsServer() override;

    /// Binds `address`:`port` (53 for a resolver named in resolv.conf).
    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;

    /// Names asked so far (lower case, without the final dot), in order, one per query.
    QStringList Asked() const { return asked_; }
    void ClearAsked() { asked_.clear(); }

    /// The answer to one query message; empty when `query` is not a query this server can read.
    /// Pure: for the server and its tests.
    static QByteArray Answer(const QByteArray& query, const QString& zone, const QHostAddress& answer,
                             QString* name = nullptr);

private:
    void HandleReadyRead();

    QString zone_;
    QHostAddress answer_;
    QUdpSocket* socket_;
    QStringList asked_;
};
