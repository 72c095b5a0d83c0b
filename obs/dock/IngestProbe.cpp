/*
 * Probes an RTMP ingest by opening a TCP connection and, for plain rtmp, sending C0 and C1 and
 * waiting for S0 and S1; an rtmps address counts as answered once connected. Start resets state
 * and wires the socket's signals. The timeout, a socket error or a full reply each end in Finish,
 * which closes the socket and queues the callback. run_, bumped by Cancel, lets a queued result of
 * an older probe be dropped.
 */
#include "IngestProbe.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>

IngestProbe::IngestProbe(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Finish(false, QStringLiteral("没有应答")); });
}

IngestProbe::~IngestProbe()
{
    CloseSocket();
}

void IngestProbe::Start(const QString& pushUrl, int timeoutMs, Done done)
{
    // Cancel clears done_ and bumps run_, so a result still queued from the previous probe finds a
    // different run_ and is dropped.
    Cancel();
    done_ = std::move(done);
    running_ = true;
    answer_.clear();
    const QUrl url(pushUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    tls_ = scheme == QLatin1String("rtmps");
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("rtmp") && !tls_)) {
        // Reported from the event loop, as every other result.
        const quint64 run = run_;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (run == run_)
                    Finish(false, QStringLiteral("推流地址无效"));
            },
            Qt::QueuedConnection);
        return;
    }
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &IngestProbe::HandleConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &IngestProbe::HandleReadable);
    connect(socket_, &QTcpSocket::errorOccurred, this, &IngestProbe::HandleError);
    timer_.start(timeoutMs);
    socket_->connectToHost(url.host(), quint16(url.port(tls_ ? 443 : 1935)));
}

void IngestProbe::Cancel()
{
    ++run_;
    running_ = false;
    done_ = nullptr;
    timer_.stop();
    CloseSocket();
}

void IngestProbe::HandleConnected()
{
    if (tls_) {
        Finish(true, QString());
        return;
    }
    // C0 (the version) and C1: four bytes of time, four zero bytes, random bytes to the end.
    QByteArray hello(1 + kHandshakeBytes, '\0');
    hello[0] = kRtmpVersion;
    // hello[0] is C0 and indices 1 to 8 are C1's time and zero fields, left zero from the fill;
    // random bytes start at index 9.
    for (int i = 9; i < hello.size(); ++i)
        hello[i] = char(QRandomGenerator::global()->bounded(256));
    socket_->write(hello);
}

void IngestProbe::HandleReadable()
{
    answer_ += socket_->readAll();
    // Replies can arrive in pieces, so answer_ accumulates until S0 plus S1 (1 + 1536 = 1537
    // bytes) are in; any S2 bytes beyond are not looked at.
    if (answer_.size() < 1 + kHandshakeBytes)
        return;
    if (answer_.at(0) != kRtmpVersion)
        Finish(false, QStringLiteral("对方不是 RTMP 服务器"));
    else
        Finish(true, QString());
}

void IngestProbe::HandleError()
{
    switch (socket_->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        Finish(false, QStringLiteral("连接被拒绝"));
        break;
    case QAbstractSocket::RemoteHostClosedError:
        Finish(false, QStringLiteral("连接被对方关闭"));
        break;
    case QAbstractSocket::HostNotFoundError:
        Finish(false, QStringLiteral("找不到服务器"));
        break;
    case QAbstractSocket::NetworkError:
        Finish(false, QStringLiteral("网络不通"));
        break;
    default:
        Finish(false, socket_->errorString());
        break;
    }
}

void IngestProbe::Finish(bool answered, const QString& why)
{
    if (!running_)
        return;
    timer_.stop();
    CloseSocket();
    // From the event loop, outside the socket's own signal: `done` may go on to work that runs a
    // while (OBS starting its stream).
    const quint64 run = run_;
    QMetaObject::invokeMethod(
        this,
        [this, run, answered, why] {
            // The first queued result to run clears running_, so a second one queued in the same
            // run returns here.
            if (run != run_ || !running_)
                return;
            running_ = false;
            Done done = std::move(done_);
            done_ = nullptr;
            if (done)
                done(answered, why);
        },
        Qt::QueuedConnection);
}

void IngestProbe::CloseSocket()
{
    if (!socket_)
        return;
    // Disconnecting first keeps abort's own error signal from re-entering HandleError; deleteLater
    // because this may run inside the socket's signal.
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
}
