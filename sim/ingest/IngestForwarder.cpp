/*
 * Forwards each accepted TCP connection to target_:target_port_ by pairing it with a new upstream
 * socket, all on the caller's thread. Every signal of either socket (data, written, connected,
 * closed, error) ends in Pump, which copies bytes both ways and decides when the pair goes. pairs_
 * owns the pairs; Drop is the only place one leaves it, and Pump first checks the pair is still
 * there. Listen sets the target before any connection is taken, since HandleNewConnection reads it
 * for each one.
 */
#include "IngestForwarder.h"

#include <QTcpSocket>

#include <algorithm>

struct IngestForwarder::Pair {
    QTcpSocket* client = nullptr;
    QTcpSocket* upstream = nullptr;
    bool clientClosed = false;
    bool upstreamClosed = false;
};

IngestForwarder::IngestForwarder(QObject* parent)
    : QObject(parent)
{
    connect(&listener_, &QTcpServer::newConnection, this, &IngestForwarder::HandleNewConnection);
}

IngestForwarder::~IngestForwarder()
{
    Close();
}

bool IngestForwarder::Listen(const QHostAddress& address, quint16 port, const QHostAddress& target, quint16 targetPort)
{
    target_ = target;
    target_port_ = targetPort;
    return listener_.listen(address, port);
}

void IngestForwarder::Close()
{
    listener_.close();
    // Drop erases the entry it is given, so taking the back each time empties the vector.
    while (!pairs_.empty())
        Drop(pairs_.back().get());
}

void IngestForwarder::HandleNewConnection()
{
    while (QTcpSocket* client = listener_.nextPendingConnection()) {
        ++connections_;
        auto pair = std::make_unique<Pair>();
        Pair* p = pair.get();
        p->client = client;
        p->upstream = new QTcpSocket(this);
        // Both sockets get this as parent, so any not yet dropped die with the forwarder.
        client->setParent(this);
        pairs_.push_back(std::move(pair));
        for (QTcpSocket* socket : {p->client, p->upstream}) {
            connect(socket, &QTcpSocket::readyRead, this, [this, p] { Pump(p); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, p] { Pump(p); });
            connect(socket, &QTcpSocket::disconnected, this, [this, p, socket] {
                (socket == p->client ? p->clientClosed : p->upstreamClosed) = true;
                Pump(p);
            });
            connect(socket, &QAbstractSocket::errorOccurred, this, [this, p, socket] {
                (socket == p->client ? p->clientClosed : p->upstreamClosed) = true;
                Pump(p);
            });
        }
        connect(p->upstream, &QTcpSocket::connected, this, [this, p] { Pump(p); });
        p->upstream->connectToHost(target_, target_port_);
    }
}

void IngestForwarder::Pump(Pair* pair)
{
    if (std::none_of(pairs_.begin(), pairs_.end(), [pair](const auto& p) { return p.get() == pair; }))
        return; // a late signal of a pair already dropped
    const bool upstreamReady = pair->upstream->state() == QAbstractSocket::ConnectedState;
    auto move = [this](QTcpSocket* from, QTcpSocket* to) {
        // Reads at most the room left under kMaxBuffered, capped at 64 KiB. For example, with
        // 1,000,000 bytes pending on `to`, the room is 1,048,576 - 1,000,000 = 48,576, so one
        // chunk is at most 48,576 bytes and the loop then stops.
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kMaxBuffered) {
            const QByteArray chunk = from->read(std::min<qint64>(64 * 1024, kMaxBuffered - to->bytesToWrite()));
            if (chunk.isEmpty())
                break;
            to->write(chunk);
            bytes_ += chunk.size();
        }
    };
    // Until the upstream is connected, the client's bytes wait in its own read buffer.
    if (upstreamReady) {
        move(pair->client, pair->upstream);
        move(pair->upstream, pair->client);
    }
    // One side gone: the other goes once what it still has to write is written.
    const bool clientDone = pair->clientClosed && pair->client->bytesAvailable() == 0;
    const bool upstreamDone = pair->upstreamClosed && pair->upstream->bytesAvailable() == 0;
    // The last case drops a pair whose upstream failed before it ever connected, such as a refused
    // target.
    if ((clientDone && pair->upstream->bytesToWrite() == 0) || (upstreamDone && pair->client->bytesToWrite() == 0)
        || (upstreamDone && !upstreamReady))
        Drop(pair);
}

void IngestForwarder::Drop(Pair* pair)
{
    auto it = std::find_if(pairs_.begin(), pairs_.end(), [pair](const auto& p) { return p.get() == pair; });
    if (it == pairs_.end())
        return;
    // The pair is taken out of pairs_ first, so a Pump reached during the teardown finds it gone.
    std::unique_ptr<Pair> owned = std::move(*it);
    pairs_.erase(it);
    for (QTcpSocket* socket : {owned->client, owned->upstream}) {
        // Disconnected first so the signals abort raises never reach Pump; deleteLater because
        // this may run inside one of the socket's own signals.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}
